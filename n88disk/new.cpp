// n88disk new: a container of one freshly formatted disk, or one more disk at its end.
#include <cstdio>

#include "common.h"
#include "edit.h"
#include "store.h"

// Printed to stdout for --help, and passed to UsageError when the arguments are wrong.
const char kNewUsage[] =
    "Usage: n88disk new [--name DISKNAME] [--raw] [--append] CONTAINER\n"
    "Writes a container holding one freshly formatted N88-BASIC 2D data disk. CONTAINER must not\n"
    "exist, unless --append adds the disk as a new image at its end (at most 64).\n"
    "  --name DISKNAME   the disk name in the image's header (at most 16 bytes; UTF-8 is stored\n"
    "                    as the machine's characters)\n"
    "  --raw             store DISKNAME's bytes as they are\n";

int RunNew(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong = ParseArguments(argv, {"--name", "--append", "--raw"}, arguments);
    // Operands are counted only when parsing succeeded and no help was asked for, so "new --help"
    // works without a CONTAINER; exactly one operand is allowed.
    if (wrong.empty() && !arguments.help) wrong = OperandsWrong(arguments, 1, 1, "CONTAINER");
    if (!wrong.empty()) return UsageError(wrong, kNewUsage);
    if (arguments.help) {
        std::fputs(kNewUsage, stdout);
        return kDone;
    }
    const std::string& path = arguments.operands[0];
    std::string name, error;
    // The disk name is converted, or taken as it is with --raw, before the container is touched; a
    // bad name exits with kUsageError.
    if (!DiskLabel(arguments.name, arguments.raw, name, error)) {
        return Report(arguments.name, error, kUsageError);
    }
    const std::vector<unsigned char> image = FormatImage(name);
    // A folder is refused before any claim is taken on the path.
    if (IsFolder(path)) return Report(path, "is a folder: name the container file");
    FileReplacement claim;
    // The claim is taken whether or not the path exists; Existed() then decides which of the two
    // modes is allowed.
    const ReplaceResult claimed = claim.Claim(path);
    if (claimed != ReplaceResult::Replaced) return Report(path, Describe(claimed));
    std::vector<unsigned char> bytes;
    if (!arguments.append) {
        // Without --append an existing file is never overwritten.
        if (claim.Existed()) return Report(path, "exists already: --append adds a disk to it");
        bytes = image;
    } else {
        if (!claim.Existed()) return Report(path, "does not exist: n88disk new makes a container");
        // Reading stops at D88Container::MaxSize; both a failed read and a cut one are reported as
        // unreadable.
        const ReadResult read = claim.ReadClaimed(D88Container::MaxSize, bytes);
        if (read != ReadResult::Read) return Report(path, "cannot be read");
        // A non-empty refusal is the reason the existing bytes cannot take another image, and it
        // is printed as it stands.
        const std::string refusal = AppendRefusal(bytes.data(), bytes.size());
        if (!refusal.empty()) return Report(path, refusal);
        // The new image goes after the old bytes, which are left unchanged.
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    // The whole container is written back through the same claim in a single Replace.
    const ReplaceResult written = claim.Replace(bytes.data(), bytes.size());
    if (written != ReplaceResult::Replaced) return Report(path, Describe(written));
    return kDone;
}
