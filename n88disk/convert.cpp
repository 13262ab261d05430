// n88disk convert, split and join: a disk from one shape to another (D88, HFE, raw), a container
// apart into one file per image, and containers together into one.
#include <cctype>
#include <cstdio>

#include "common.h"
#include "diskimage.h"
#include "hfe.h"

// Printed to standard output for --help, and after the message of any usage error that RunConvert
// finds.
const char kConvertUsage[] =
    "Usage: n88disk convert [--image N] [--name DISKNAME] [--raw] [--double-step] [--force]\n"
    "                       SOURCE TARGET\n"
    "Writes the disk of SOURCE as TARGET, each a D88 container (.d88, .d77, .d68, .d98), an HFE\n"
    "file for drive emulators such as the Gotek (.hfe) or a raw 2D image (.2d), as its name\n"
    "ends. Any disk, not only N88-BASIC ones: every stored sector with its identification.\n"
    "  --image N         the image of a D88 SOURCE that holds several\n"
    "  --name DISKNAME   the disk name of a D88 TARGET (else SOURCE's name without its ending)\n"
    "  --raw             store DISKNAME's bytes as they are\n"
    "  --double-step     an HFE for an 80-track drive that steps twice a cylinder\n"
    "  --force           replace TARGET if it exists\n";
const char kSplitUsage[] =
    "Usage: n88disk split [-o DIR] CONTAINER\n"
    "Writes each image of CONTAINER as a container of its own, NAME-000.d88, NAME-001.d88, ...\n"
    "(NAME the container's name without its ending), into DIR or the current folder. No file is\n"
    "replaced.\n";
const char kJoinUsage[] =
    "Usage: n88disk join [--force] TARGET CONTAINER...\n"
    "Writes TARGET, a container of every image of the CONTAINERs in order (at most 64), each\n"
    "image's bytes as they are.\n"
    "  --force   replace TARGET if it exists\n";

namespace {

// Chosen only by the ending of a path's name. Unknown makes convert refuse that operand as a usage
// error.
enum class Kind { D88, Hfe, Raw, Unknown };

// The file's name after its folder.
std::string BaseName(const std::string& path) {
#ifdef _WIN32
    // On Windows either slash ends the folder, so "A:\DISKS/GAME.D88" gives "GAME.D88".
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    // A path with no separator is its own name. One that ends in a separator gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its ending (GAME.D88 gives GAME), and the ending in lower case.
std::string Stem(const std::string& path, std::string* ending = nullptr) {
    // Only the base name is split, so a dot in a folder name ("old.v2/GAME") never starts an
    // ending.
    const std::string name = BaseName(path);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts no ending: ".d88" has the stem ".d88" and the ending "", so
    // KindOf takes it as Unknown.
    if (ending) {
        *ending = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
        // Lower case lets GAME.D88 and game.d88 both match in KindOf.
        for (char& c : *ending)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// "DISK.D77" gives "d77", which is D88. "disk" (no dot) and "disk.img" are Unknown.
Kind KindOf(const std::string& path) {
    std::string ending;
    Stem(path, &ending);
    if (ending == "d88" || ending == "d77" || ending == "d68" || ending == "d98") return Kind::D88;
    if (ending == "hfe") return Kind::Hfe;
    if (ending == "2d") return Kind::Raw;
    return Kind::Unknown;
}

// Writes `bytes` as `path`, whole or not at all, replacing a file only with `force`: the status.
int WriteTarget(const std::string& path, const std::vector<unsigned char>& bytes, bool force) {
    // The target is claimed first, so a target that cannot be written, or that exists without
    // force, is refused before any bytes reach Replace.
    FileReplacement claim;
    const ReplaceResult claimed = claim.Claim(path);
    if (claimed == ReplaceResult::Failed) return Report(path, "cannot be written");
    // Claim reports success as Replaced. Any other result is described and ends the command.
    if (claimed != ReplaceResult::Replaced) return Report(path, Describe(claimed));
    if (claim.Existed() && !force) return Report(path, "exists already: --force replaces it");
    const ReplaceResult written = claim.Replace(bytes.data(), bytes.size());
    return written == ReplaceResult::Replaced ? kDone : Report(path, Describe(written));
}

}  // namespace

// Checks run in order: options, then operand count, then the endings, then options that do not fit
// the kinds. Each check runs only while no message has been found, and --help skips all but the
// first.
int RunConvert(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong =
        ParseArguments(argv, {"--image", "--name", "--raw", "--double-step", "--force"}, arguments);
    if (wrong.empty() && !arguments.help) wrong = OperandsWrong(arguments, 2, 2, "SOURCE TARGET");
    const std::string kinds =
        ": the kind is told by the name's ending: .d88 (.d77, .d68, .d98), "
        ".hfe or .2d";
    if (wrong.empty() && !arguments.help) {
        for (const std::string& path : arguments.operands) {
            // Only the first operand with an unknown ending is reported, because `wrong` is filled
            // once.
            if (KindOf(path) == Kind::Unknown && wrong.empty()) wrong = path + kinds;
        }
    }
    if (wrong.empty() && !arguments.help) {
        const Kind from = KindOf(arguments.operands[0]), to = KindOf(arguments.operands[1]);
        // These three checks do not test `wrong`, so the last one that applies wins. For example,
        // `--name X --image 1 a.hfe b.2d` reports "--image is for a D88 SOURCE".
        if (arguments.doubleStep && to != Kind::Hfe) wrong = "--double-step is for an HFE TARGET";
        if (!arguments.name.empty() && to != Kind::D88) wrong = "--name is for a D88 TARGET";
        if (arguments.image >= 0 && from != Kind::D88) wrong = "--image is for a D88 SOURCE";
    }
    if (!wrong.empty()) return UsageError(wrong, kConvertUsage);
    if (arguments.help) {
        std::fputs(kConvertUsage, stdout);
        return kDone;
    }
    const std::string& source = arguments.operands[0];
    const std::string& target = arguments.operands[1];
    const Kind from = KindOf(source), to = KindOf(target);
    // Checked before anything is read, so converting a file onto itself is refused instead of
    // replacing the bytes being read.
    if (SameFile(source, target))
        return Report(target, "is the source being read: nothing written");

    DiskImage image;
    if (from == Kind::D88) {
        // Mapped, not copied: a conversion writes only its target.
        const std::unique_ptr<LoadedContainer> loaded = LoadContainer(source, false);
        if (!loaded) return kFailed;
        const D88Container* container = loaded->container.get();
        const int count = static_cast<int>(container->Disks().size());
        // A container of one image needs no --image. With 3 images and no --image, the command
        // ends with kUsageError and asks for one.
        if (arguments.image < 0 && count != 1) {
            return Report(source,
                          "holds " + std::to_string(count) + " images: name one with --image N",
                          kUsageError);
        }
        const int index = arguments.image < 0 ? 0 : arguments.image;
        // Images are numbered from 0, so --image 2 on a two-image container gives "has no image
        // 2".
        if (index >= count) {
            return Report(source, "has no image " + std::to_string(index), kUsageError);
        }
        image = ImageOf(*container, index);
    } else {
        std::vector<unsigned char> bytes;
        // The read is cut off at the limit for the kind: kRawSize for a raw 2D image,
        // D88Container::MaxSize for HFE.
        const std::size_t limit = from == Kind::Raw ? kRawSize : D88Container::MaxSize;
        const ReadResult read = ReadInput(source, limit, bytes);
        if (read == ReadResult::Unreadable) return Report(source, "cannot be read");
        std::string error;
        // A decoder runs only on input read whole. A Cut read skips it and leaves `decoded` false.
        const bool decoded =
            from == Kind::Raw
                ? read == ReadResult::Read && ImageFromRaw(bytes.data(), bytes.size(), image, error)
                : read == ReadResult::Read &&
                      ImageFromHfe(bytes.data(), bytes.size(), image, error);
        if (!decoded) {
            // For a Cut input the size message replaces the empty decoder error. Otherwise the
            // decoder's own `error` is reported.
            if (read == ReadResult::Cut) {
                error = from == Kind::Raw
                            ? "holds more than " + std::to_string(kRawSize) +
                                  " bytes: a raw 2D image holds " + std::to_string(kRawSize)
                            : "larger than 128 MiB";
            }
            return Report(source, error);
        }
        // An HFE or raw source gets its disk name from its path, the way a D88 target would
        // otherwise lack one.
        image.name = DiskNameOf(source);
    }

    std::vector<unsigned char> bytes;
    std::vector<std::string> warnings;
    if (to == Kind::D88) {
        // --name applies only to a D88 target (others were refused above). With --raw its bytes
        // are kept as given, and a name that cannot be a label ends the command with kUsageError.
        if (!arguments.name.empty()) {
            std::string error;
            if (!DiskLabel(arguments.name, arguments.raw, image.name, error)) {
                return Report(arguments.name, error, kUsageError);
            }
        }
        bytes = D88Bytes(image);
    } else if (to == Kind::Hfe) {
        // HFE warnings are kept and reported only after the target is written.
        HfeResult hfe = HfeBytes(image, arguments.doubleStep);
        bytes = std::move(hfe.bytes);
        warnings = std::move(hfe.warnings);
    } else {
        std::string error;
        // A raw target can fail outright; the message names the source whose disk cannot be stored
        // that way.
        if (!RawBytes(image, bytes, warnings, error)) return Report(source, error);
    }
    const int status = WriteTarget(target, bytes, arguments.force);
    if (status == kDone) {
        // Report returns kFailed, but its value is dropped here: a warning never changes the
        // status of a conversion that was written.
        for (const std::string& warning : warnings)
            Report(target, warning);
    }
    return status;
}

int RunSplit(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong = ParseArguments(argv, {"-o"}, arguments);
    if (wrong.empty() && !arguments.help) wrong = OperandsWrong(arguments, 1, 1, "CONTAINER");
    if (!wrong.empty()) return UsageError(wrong, kSplitUsage);
    if (arguments.help) {
        std::fputs(kSplitUsage, stdout);
        return kDone;
    }
    const std::string& path = arguments.operands[0];
    // Without -o the images go into the current folder.
    const std::string folder = arguments.outputGiven ? arguments.output : ".";
    // The folder is checked before the container is loaded, so a wrong -o costs no read.
    if (!IsFolder(folder)) return Report(folder, "is no folder");
    const std::unique_ptr<LoadedContainer> loaded = LoadContainer(path, false);
    if (!loaded) return kFailed;
    const D88Container* container = loaded->container.get();
    // Every name is free before any file is written.
    std::vector<std::string> names;
    // For "disks/GAME.d88" with 3 images and -o out, the names are out/GAME-000.d88,
    // out/GAME-001.d88 and out/GAME-002.d88. The container's own folder is dropped by Stem.
    for (std::size_t k = 0; k < container->Disks().size(); ++k) {
        char number[24];
        std::snprintf(number, sizeof number, "-%03zu", k);
        names.push_back(folder + "/" + Stem(path) + number + ".d88");
        // Every name is checked before the first write, so a single clash writes nothing.
        if (NameTaken(names.back())) {
            return Report(names.back(), "exists already: nothing written");
        }
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::vector<unsigned char> bytes = ImageBytes(*container, static_cast<int>(k));
        // WriteNewFile still refuses a name taken since the check. Files written earlier in this
        // loop stay in place when a later one fails.
        const NewFileResult written = WriteNewFile(names[k], bytes.data(), bytes.size());
        if (written == NewFileResult::Exists) return Report(names[k], "exists already");
        if (written == NewFileResult::Failed) return Report(names[k], "cannot be written");
    }
    return kDone;
}

int RunJoin(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong = ParseArguments(argv, {"--force"}, arguments);
    if (wrong.empty() && !arguments.help) {
        // TARGET plus at least one container; SIZE_MAX sets no upper bound on containers.
        wrong = OperandsWrong(arguments, 2, SIZE_MAX, "TARGET CONTAINER...");
    }
    if (!wrong.empty()) return UsageError(wrong, kJoinUsage);
    if (arguments.help) {
        std::fputs(kJoinUsage, stdout);
        return kDone;
    }
    std::vector<unsigned char> joined;
    int images = 0;
    // Operand 0 is the target, so the containers start at 1. Each is loaded in turn and released
    // at the end of its pass.
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& path = arguments.operands[k];
        const std::unique_ptr<LoadedContainer> loaded = LoadContainer(path, false);
        if (!loaded) return kFailed;
        const D88Container* container = loaded->container.get();
        for (std::size_t i = 0; i < container->Disks().size(); ++i) {
            const std::vector<unsigned char> bytes = ImageBytes(*container, static_cast<int>(i));
            // The count rises before it is tested: the 64th image passes and the 65th ends the
            // command. The size test keeps the joined bytes within MaxSize. Both return before
            // WriteTarget, so nothing is written.
            if (++images > D88Container::MaxDisks ||
                joined.size() + bytes.size() > D88Container::MaxSize) {
                return Report(arguments.operands[0],
                              "would hold more than 64 images or 128 MiB: nothing written");
            }
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
    }
    return WriteTarget(arguments.operands[0], joined, arguments.force);
}
