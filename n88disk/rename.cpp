// n88disk rename: a file's name fields, as NAME changes them.
#include <cstdio>

#include "common.h"
#include "edit.h"

const char kRenameUsage[] =
    "Usage: n88disk rename [--image N] [--force] [--backup] CONTAINER OLD NEW\n"
    "Gives the file OLD the name NEW (at most 6 characters, a dot and 3 more).\n"
    "  --force       write to a disk whose directory or table has errors\n"
    "  --backup      keep the container as it was as CONTAINER.bak\n";

// OpenForChange parses the arguments, opens the container, chooses the image and checks it; a
// status of zero or more has already been reported.
int RunRename(const std::vector<std::string>& argv) {
    CommandLine arguments;
    ContainerUpdate update;
    int image = 0;
    // The command takes exactly three operands: CONTAINER, OLD and NEW.
    int status = OpenForChange(argv, {"--image", "--force", "--backup"}, kRenameUsage, 3, 3,
                               "CONTAINER OLD NEW", arguments, update, image);
    if (status >= 0) return status;
    const std::string& old = arguments.operands[1];
    const std::string& name = arguments.operands[2];
    std::string nameBytes, error;
    // NEW is converted to the disk's name bytes before OLD is looked up, so a bad new name fails
    // before the disk is searched.
    if (!DiskName(name, nameBytes, error)) return Report(name, error);
    const Volume volume(update.Container(), image);
    // A null result means no file on this image matches OLD, and the report names the image
    // number.
    const DiskFile* file = FindFile(volume, old);
    if (!file) return Report(old, "no such file on image " + std::to_string(image));
    DiskEditor editor(update.Container(), image);
    // A rename the editor refuses is reported under the new name, and nothing is committed.
    if (!editor.Rename(*file, nameBytes, error)) return Report(name, error);
    return update.Commit(image, arguments.backup);
}
