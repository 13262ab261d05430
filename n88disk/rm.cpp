// n88disk rm: files off a disk, as KILL removes them.
#include <algorithm>

#include "common.h"
#include "edit.h"

// Printed to stdout for --help, and passed to UsageError with each usage error.
const char kRmUsage[] =
    "Usage: n88disk rm [--image N] [--force] [--backup] CONTAINER NAME...\n"
    "Removes each named file as KILL does: 00 in the first byte of its entry, its clusters free;\n"
    "its data stays. A write-protected file is never removed. A NAME with * or ? takes every\n"
    "file it matches, as the shell matches names.\n"
    "  --force       write to a disk whose directory or table has errors\n"
    "  --backup      keep the container as it was as CONTAINER.bak\n";

int RunRm(const std::vector<std::string>& argv) {
    CommandLine arguments;
    ContainerUpdate update;
    int image = 0;
    // The command takes CONTAINER and at least one NAME, with no upper limit.
    const int status = OpenForChange(argv, {"--image", "--force", "--backup"}, kRmUsage, 2,
                                     SIZE_MAX, "CONTAINER NAME...", arguments, update, image);
    if (status >= 0) return status;
    // Every name is found on the disk as it was, and each file removed once however many names
    // take it.
    const Volume volume(update.Container(), image);
    // The distinct files to remove, in the order their names first took them.
    std::vector<const DiskFile*> removed;
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& name = arguments.operands[k];
        const std::vector<const DiskFile*> files = FindFiles(volume, name);
        // A name that matches nothing stops the command before any file is removed.
        if (files.empty()) return Report(name, "no such file on image " + std::to_string(image));
        for (const DiskFile* file : files) {
            // The search compares pointers, so "rm C A* AB" removes AB once even though two names
            // take it.
            if (std::find(removed.begin(), removed.end(), file) == removed.end()) {
                removed.push_back(file);
            }
        }
    }
    DiskEditor editor(update.Container(), image);
    for (const DiskFile* file : removed) {
        std::string error;
        // A removal the editor refuses returns before Commit, so the files removed earlier in this
        // loop are not written back either.
        if (!editor.Remove(*file, error)) return Report(file->name, error);
    }
    return update.Commit(image, arguments.backup);
}
