// n88disk get: files of a disk as host files, as their chains give them.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "charset.h"
#include "common.h"
#include "host.h"
#include "report.h"

namespace {

// Whether the name a file was asked by can name a file in the current folder.
bool PlainFileName(const std::string& name) {
#ifdef _WIN32
    // Windows also takes a backslash as a separator, so "A\B" cannot name a file in the current
    // folder there.
    const char* separators = "/\\";
#else
    const char* separators = "/";
#endif
    // "", "." and ".." are refused, as is any name with a separator, such as "DATA/1". This keeps
    // a disk's file name from reaching outside the current folder or -o DIR.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(separators) == std::string::npos;
}

// Lists the unreadable sectors as "track 3 record 5, track 3 record 6", in the order `unreadable`
// holds them.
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
    std::string wrong = ParseArguments(argv, {"--image", "--trim", "--force", "-o"}, arguments);
    if (wrong.empty() && !arguments.help) {
        wrong = OperandsWrong(arguments, 2, SIZE_MAX, "CONTAINER NAME...");
    }
    if (!wrong.empty()) return UsageError(wrong, kGetUsage);
    if (arguments.help) {
        std::fputs(kGetUsage, stdout);
        return kDone;
    }
    const std::string& path = arguments.operands[0];
    // -o - means standard output, -o DIR puts each file into DIR, and any other -o names the one
    // host file.
    const bool toOutput = arguments.outputGiven && arguments.output == "-";
    const bool intoFolder = arguments.outputGiven && !toOutput && IsFolder(arguments.output);
    // With writesFiles true the container is read rather than mapped, since a host file written
    // here could be the container.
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

    // Every name is found, and its host file claimed, before anything is written.
    struct Wanted {
        const DiskFile* file;
        std::string asked;  // the name it was asked by, or its own for a pattern's match
        std::string out;    // the host file, or "" for standard output
    };
    std::vector<Wanted> wanted;
    bool missing = false;
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& name = arguments.operands[k];
        // A name with no match is reported, but the loop goes on so every missing name is reported
        // before the command fails.
        const std::vector<const DiskFile*> files = FindFiles(volume, name);
        if (files.empty()) {
            Report(name, "no such file on image " + std::to_string(image));
            missing = true;
        }
        for (const DiskFile* file : files) {
            // A name that FindFile matches alone keeps the spelling typed. Typing "game" for the
            // file GAME writes "game". A pattern's matches take their own names.
            std::string asked = files.size() == 1 && FindFile(volume, name) ? name : file->name;
            // A damaged directory may name two files alike: the second is written as NAME~1
            // (the third as NAME~2, ...), said so below, never in place of the first.
            int twin = 0;
            for (const Wanted& w : wanted) {
                // Counts earlier entries for other files with the same name bytes. The third file
                // named X, after two others, becomes X~2.
                twin += w.file != file && w.file->nameBytes == file->nameBytes;
            }
            // The suffix is added only when names become host files in a folder. A single -o FILE
            // or standard output takes none.
            if (twin > 0 && !(arguments.outputGiven && !intoFolder)) {
                asked += "~" + std::to_string(twin);
            }
            // Tested on `asked`, with its suffix, because that string becomes the path under the
            // folder.
            if ((!arguments.outputGiven || intoFolder) && !PlainFileName(asked)) {
                Report(asked, "cannot name a file in this folder: write it with -o OUT");
                missing = true;
            }
            const std::string out = toOutput                ? ""
                                    : intoFolder            ? arguments.output + "/" + asked
                                    : arguments.outputGiven ? arguments.output
                                                            : asked;
            // The same file for the same target is kept once: `get C GAME GAME` writes GAME one
            // time.
            const bool again = std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) {
                return w.file == file && w.out == out;
            });
            if (!again) wanted.push_back({file, asked, out});
        }
    }
    // Checked after every name is resolved, because a pattern or a list can match more than one
    // file.
    if (arguments.outputGiven && !intoFolder && wanted.size() > 1) {
        return UsageError("-o takes one FILE (or a folder for several)", kGetUsage);
    }
    // One claim per entry, even for standard output or after a failure, so claims[k] always
    // belongs to wanted[k].
    std::vector<std::unique_ptr<FileReplacement>> claims;
    for (const Wanted& w : wanted) {
        claims.push_back(std::make_unique<FileReplacement>());
        // After the first failure no more files are claimed, because nothing will be written.
        if (w.out.empty() || missing) continue;
        if (SameFile(w.out, path)) {
            Report(w.out, "is the container being read: nothing written");
            missing = true;
            continue;
        }
        // A link in the folder is a file that exists: replaced itself (--force), never followed.
        const ReplaceResult claimed = claims.back()->Claim(w.out, Links::Replace);
        if (claimed != ReplaceResult::Replaced) {
            Report(w.out, Describe(claimed));
            missing = true;
        } else if (claims.back()->Existed() && !arguments.force) {
            Report(w.out, "exists already: --force replaces it");
            missing = true;
        }
    }
    // Nothing is written if any name is missing, cannot be a host file, or cannot be claimed.
    if (missing) return kFailed;
    // A file is no text: a terminal would take its bytes for commands. A text file is shown.
    const bool terminal = toOutput && OutputIsTerminal();
    // With standard output, -o takes one file, and wanted cannot be empty when nothing is missing.
    // So wanted[0] is the only file to test.
    if (terminal && wanted[0].file->type != FileType::Ascii) {
        return Report("standard output", "is a terminal: write the file with -o OUT or redirect it",
                      kUsageError);
    }

    int status = kDone;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        const DiskFile& file = *wanted[k].file;
        std::vector<unsigned char> bytes = volume.FileBytes(file);
        // --trim cuts the chain's bytes to the length the file records, but only when that length
        // is known.
        if (arguments.trim && file.lengthKnown) bytes.resize(file.length);
        if (terminal) {
            const std::string text = TextOnScreen(bytes, TerminalTakesUtf8());
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else if (toOutput) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        }
        if (toOutput) {
            // Flushed after each file, so a failed write to standard output ends the command at
            // once.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                return Report("standard output", "cannot be written");
            }
        } else {
            // A file that cannot be written is reported, and the remaining files are still
            // written.
            const ReplaceResult result = claims[k]->Replace(bytes.data(), bytes.size());
            if (result != ReplaceResult::Replaced) {
                status = Report(wanted[k].out, Describe(result));
                continue;
            }
        }
        // The file is still written with zeros in place of those sectors, but the command ends as
        // failed.
        if (!file.unreadable.empty()) {
            status = Report(wanted[k].asked,
                            std::to_string(file.unreadable.size()) +
                                " sectors could not be read and are zero bytes: " + Sectors(file));
        }
        // Matches names that carry the "~N" suffix added above. The note does not change the
        // status.
        if (wanted[k].asked != file.name && wanted[k].asked.rfind(file.name + "~", 0) == 0) {
            Report(file.name,
                   "another file of this name comes first: written as " + wanted[k].asked);
        }
        // A damaged chain leaves the bytes that `FileBytes` could follow written, and the command
        // ends as failed.
        if (file.fault != ChainFault::None) {
            status =
                Report(wanted[k].asked, "its cluster chain is damaged: written as far as it goes");
        }
    }
    return status;
}
