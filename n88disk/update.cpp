// Changing a container: claimed, read, checked before and after, written back whole.
#include <algorithm>
#include <cstdio>

#include "common.h"

// Takes decimal, or hex after 0x or &H. For example "&HC000" gives 49152 and "65535" gives 0xFFFF.
// A bare "0x" is not taken as hex, because it has only two characters, so it fails on the x.
bool ParseAddress(const std::string& text, unsigned& address) {
    const bool hex = text.size() > 2 && ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
                                         (text[0] == '&' && (text[1] == 'H' || text[1] == 'h')));
    const std::size_t first = hex ? 2 : 0;
    // With no prefix this is true only for an empty text, which is refused.
    if (first >= text.size()) return false;
    unsigned long value = 0;
    for (std::size_t k = first; k < text.size(); ++k) {
        const char c = text[k];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;  // signs, spaces, a second prefix
        }
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        // The limit is checked after every digit, so a long run of digits is refused before it can
        // overflow; leading zeros are still allowed, so "00001" gives 1.
        if (value > 0xFFFF) return false;
    }
    address = static_cast<unsigned>(value);
    return true;
}

// Returns -1 when the container is claimed, mapped and recognised; otherwise it returns the exit
// status from Report.
int ContainerUpdate::Open(const std::string& target) {
    path = target;
    const ReplaceResult claimed = claim.Claim(path);
    // A claim that failed outright is reported as unreadable; any other result that is not
    // Replaced is described by Describe.
    if (claimed == ReplaceResult::Failed) return Report(path, "cannot be read");
    if (claimed != ReplaceResult::Replaced) return Report(path, Describe(claimed));
    if (!claim.Existed()) return Report(path, "does not exist: n88disk new makes a container");
    // Mapped, not copied: the changes are kept beside the container's bytes and written over a
    // copy of them that the system makes.
    const ReadResult read = claim.MapClaimed(D88Container::MaxSize, original, originalSize);
    if (read == ReadResult::Unreadable) return Report(path, "cannot be read");
    if (read == ReadResult::Cut) return Report(path, "larger than 128 MiB");
    // The bytes are recognised as a D88 container before D88Container is built over them.
    if (!D88Container::Recognised(original, originalSize)) {
        return Report(path, "not a D88 container");
    }
    container = std::make_unique<D88Container>(original, originalSize);
    // -1 means "carry on", which matches the callers' test of status >= 0.
    return -1;
}

// Without --image (a negative image) only a container of one image is accepted; one of 3 images
// gives "holds 3 images: name one with --image N".
int ContainerUpdate::ChooseImage(const CommandLine& arguments) {
    const int count = static_cast<int>(container->Disks().size());
    if (arguments.image < 0 && count != 1) {
        Report(path, "holds " + std::to_string(count) + " images: name one with --image N");
        return -1;
    }
    // Images are numbered from 0, so --image 3 on a container of 3 images is refused.
    const int image = arguments.image < 0 ? 0 : arguments.image;
    if (image >= count) {
        Report(path, "has no image " + std::to_string(image));
        // The problem is already printed, so the caller turns -1 into kUsageError without
        // reporting again.
        return -1;
    }
    return image;
}

int ContainerUpdate::Before(int image, bool force) {
    std::vector<std::string> overridden;
    // check.Before records the disk as it stands; each problem that --force overrides is printed,
    // and a non-empty refusal stops the change.
    const std::string refusal = check.Before(*container, image, force, overridden);
    for (const std::string& problem : overridden)
        Report(path, "overriding, as --force asks: " + problem);
    return refusal.empty() ? -1 : Report(path, refusal);
}

int ContainerUpdate::Commit(int image, bool backup) {
    // check.After compares the changed disk with what Before recorded, and refuses if the change
    // has made things worse.
    const std::string refusal = check.After(*container, image);
    if (!refusal.empty()) return Report(path, refusal);
    const std::string backupPath = path + ".bak";
    const ReplaceResult written =
        claim.ReplaceChanged(container->Changes(), backup ? backupPath : std::string());
    if (written == ReplaceResult::Replaced) return kDone;
    if (written == ReplaceResult::BackupExists) return Report(backupPath, "exists already");
    return Report(path, Describe(written));
}

// The shared start of rename and rm: parse, print help, open, choose the image, then check. Only a
// negative return means the container is ready to change.
int OpenForChange(const std::vector<std::string>& argv, const std::vector<std::string>& known,
                  const char* usage, std::size_t least, std::size_t most, const char* wanted,
                  CommandLine& arguments, ContainerUpdate& update, int& image) {
    std::string wrong = ParseArguments(argv, known, arguments);
    if (wrong.empty() && !arguments.help) wrong = OperandsWrong(arguments, least, most, wanted);
    if (!wrong.empty()) return UsageError(wrong, usage);
    if (arguments.help) {
        std::fputs(usage, stdout);
        return kDone;
    }
    const int status = update.Open(arguments.operands[0]);
    if (status >= 0) return status;
    image = update.ChooseImage(arguments);
    // ChooseImage has already printed the problem.
    if (image < 0) return kUsageError;
    return update.Before(image, arguments.force);
}
