// n88disk get: files of a disk as host files, as their chains give them.
#include <cstdio>
#include <string>

#include "common.h"
#include "host.h"

namespace {

// Whether the name a file was asked by can name a file in the current folder.
bool PlainFileName(const std::string& name) {
#ifdef _WIN32
    const char* separators = "/\\";
#else
    const char* separators = "/";
#endif
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(separators) == std::string::npos;
}

std::string Sectors(const DiskFile& file) {
    std::string list;
    for (const auto& [track, record] : file.unreadable) {
        list += (list.empty() ? "" : ", ") + std::string("track ") + std::to_string(track) +
                " record " + std::to_string(record);
    }
    return list;
}

}  // namespace

int RunGet(const std::vector<std::string>& argv) {
    CommandLine arguments;
    if (!ParseArguments(argv, {"--image", "--trim", "-o"}, arguments) ||
        (!arguments.help && (arguments.operands.size() < 2 ||
                             (arguments.outputGiven && arguments.operands.size() != 2)))) {
        std::fputs(kGetUsage, stderr);
        return kUsageError;
    }
    if (arguments.help) {
        std::fputs(kGetUsage, stdout);
        return kDone;
    }
    const std::string& path = arguments.operands[0];
    const bool toOutput = arguments.outputGiven && arguments.output == "-";
    // A file is no text: a terminal would take its bytes for commands.
    if (toOutput && OutputIsTerminal()) {
        return Report("standard output", "is a terminal: write the file with -o OUT or redirect it",
                      kUsageError);
    }
    const auto loaded = LoadContainer(path, true);
    if (!loaded) return kFailed;
    const D88Container* container = loaded->container.get();
    const int count = static_cast<int>(container->Disks().size());
    if (arguments.image < 0 && count != 1) {
        return Report(path, "holds " + std::to_string(count) + " images: name one with --image N",
                      kUsageError);
    }
    const int image = arguments.image < 0 ? 0 : arguments.image;
    if (image >= count) return Report(path, "has no image " + std::to_string(image), kUsageError);
    const Volume volume(*container, image);
    if (!volume.IsN88()) {
        return Report(path, "image " + std::to_string(image) + " is not an N88-BASIC 2D disk");
    }

    // Every name is found, and can be written under, before anything is written.
    std::vector<const DiskFile*> files;
    bool missing = false;
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& name = arguments.operands[k];
        const DiskFile* file = FindFile(volume, name);
        if (!file) {
            Report(name, "no such file on image " + std::to_string(image));
            missing = true;
        } else if (!arguments.outputGiven && !PlainFileName(name)) {
            Report(name, "cannot name a file in this folder: write it with -o OUT");
            missing = true;
        } else if (!toOutput && SameFile(arguments.outputGiven ? arguments.output : name, path)) {
            Report(arguments.outputGiven ? arguments.output : name,
                   "is the container being read: nothing written");
            missing = true;
        }
        files.push_back(file);
    }
    if (missing) return kFailed;

    int status = kDone;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const DiskFile& file = *files[k];
        const std::string& name = arguments.operands[k + 1];
        std::vector<unsigned char> bytes = volume.FileBytes(file);
        if (arguments.trim && file.lengthKnown) bytes.resize(file.length);
        if (toOutput) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                return Report("standard output", "cannot be written");
            }
        } else {
            const std::string out = arguments.outputGiven ? arguments.output : name;
            FileReplacement replacement;
            ReplaceResult result = replacement.Claim(out);
            if (result == ReplaceResult::Replaced)
                result = replacement.Replace(bytes.data(), bytes.size());
            if (result != ReplaceResult::Replaced) {
                status = Report(out, Describe(result));
                continue;
            }
        }
        if (!file.unreadable.empty()) {
            status =
                Report(name, std::to_string(file.unreadable.size()) +
                                 " sectors could not be read and are zero bytes: " + Sectors(file));
        }
        if (file.fault != ChainFault::None) {
            status = Report(name, "its cluster chain is damaged: written as far as it goes");
        }
    }
    return status;
}
