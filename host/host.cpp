/*
 * Turns each ReplaceResult into a message, builds temporary names beside a path that fit within
 * kNameMax, and reads a file or standard input up to a byte limit. TemporaryPrefix takes its
 * suffix from programName, so a change to programName affects every temporary name made after it.
 */
#include "host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "system.h"

namespace host {

std::string programName = "n88";

}  // namespace host

// Failed, like any value the switch does not list, ends with the generic text.
const char* Describe(ReplaceResult result) {
    switch (result) {
        case ReplaceResult::Replaced:
            return "replaced";
        case ReplaceResult::Busy:
            return "in use by another program";
        case ReplaceResult::Failed:
            break;
        case ReplaceResult::ReadOnly:
            return "is read-only for this user: nothing written";
        case ReplaceResult::OtherOwner:
            return "its owner and group cannot be kept: nothing written";
        case ReplaceResult::Linked:
            return "has other names (hard links), which a new file would not keep: nothing written";
        case ReplaceResult::BackupExists:
            return "its backup exists already: nothing written";
        case ReplaceResult::AppendOnly:
            return "lies in an append-only folder, where no file can be replaced: nothing written";
        case ReplaceResult::Attributes:
            return "its access control list or extended attributes cannot be kept: nothing "
                   "written";
    }
    return "cannot be written";
}

namespace host {

std::string TemporaryPrefix(const std::string& path, const std::string& kind) {
    const std::size_t start = NameStart(path);
    const std::string folder = path.substr(0, start);
    const std::string suffix = "." + programName + "-" + kind;
    std::string name = path.substr(start);
    // Six characters are kept free past the suffix. An over-long name is cut to leave room for the
    // 9-character tag (~ and 8 hex digits), so that name, suffix and those 6 then fill exactly
    // kNameMax.
    if (name.size() + suffix.size() + 6 > kNameMax) {
        // FNV-1a of the whole name, in 8 hex digits after a ~.
        std::uint32_t hash = 2166136261u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char tag[16];
        std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(hash));
        name.resize(kNameMax - suffix.size() - 6 - 9);
        name += tag;
    }
    return folder + name + suffix;
}

}  // namespace host

ReadResult ReadInput(const std::string& path, std::size_t limit,
                     std::vector<unsigned char>& bytes) {
    // "-" means standard input, which is never closed here.
    std::FILE* file = path == "-" ? stdin : OpenFile(path.c_str());
    if (!file) return ReadResult::Unreadable;
    // In pieces that grow, so that a small file costs little and a huge one stops at the limit;
    // a file that says how long it is in one piece, so that no copy is made as the buffer grows.
    bytes.clear();
    std::size_t first = 64 * 1024;
    // Sizing works only on a seekable stream and counts from the current position; where ftell
    // fails, as on a pipe, reading starts with 64 KiB.
    const long at = std::ftell(file);
    if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > at)
            first = std::max(first, std::min(static_cast<std::size_t>(end - at), limit) + 1);
        if (std::fseek(file, at, SEEK_SET) != 0) {
            if (file != stdin) std::fclose(file);
            return ReadResult::Unreadable;
        }
    }
    std::size_t got = 0;
    // The buffer never exceeds limit + 1, so got > limit only for longer input. With 100 bytes and
    // limit 1000, the buffer becomes min(65536, 1001) = 1001, 100 bytes are read, and that short
    // read ends the loop.
    for (std::size_t piece = first; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        const std::size_t read = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
        got += read;
        if (got < bytes.size()) break;
    }
    const bool failed = std::ferror(file);
    if (file != stdin) std::fclose(file);
    if (failed) return ReadResult::Unreadable;
    bytes.resize(std::min(got, limit));
    // Cut means bytes holds the first limit bytes of a longer input.
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}
