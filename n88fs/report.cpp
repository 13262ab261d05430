/*
 * Turns what Volume and CheckVolume find into output, either as text for a terminal or plain
 * stream, or as JSON. Disk bytes are PC-8801 characters. Shown, MessageText and TextOnScreen
 * convert them with ToUtf8 when UTF-8 is wanted and replace any byte that would steer a terminal
 * with '?'. The JSON writers convert with JsonString and escape instead. Check walks each image's
 * problems once, builds the text and JSON forms side by side, returns the one asked for, and sets
 * anyError when any image has an error. ClusterOwners and ClusterMapJson give each cluster an
 * owner: a file index or one of the cluster:: marks.
 */
#include "report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "charset.h"
#include "check.h"

// Names the D88 media byte; any other value shows as hex, so 0x50 becomes "0x50".
std::string MediaName(unsigned char media) {
    switch (media) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", media);
    return text;
}

namespace {

// Whether the byte steers a terminal when it goes out as it is.
bool Steers(unsigned char byte, bool utf8) {
    // C0 controls and DEL always count. C1 controls (0x80-0x9F) count only in single-byte output,
    // because in UTF-8 output those bytes are parts of multi-byte characters.
    return byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte < 0xA0);
}

// The length of the valid UTF-8 character at `text[at]` that is no C1 control, or 0.
std::size_t Utf8Character(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    // The lead byte decides the length: F0-F4 gives four bytes, E0 and above three, C2-DF two.
    // ASCII, continuation bytes and other leads give 0.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0                 ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // 0x7F >> length keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(k) & 0x3F);
    }
    // Rejects overlong forms (below the least code for the length), values past the end of
    // Unicode, surrogates and C1 controls, so C2 85 gives 0.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) ||
        (code >= 0x80 && code < 0xA0)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string Shown(const std::string& bytes, const Presentation& how) {
    // In terminal mode each byte is checked on its own. After ToUtf8, bytes of 0x80 and up belong
    // to multi-byte characters, and Steers lets them pass.
    std::string shown = how.utf8 ? ToUtf8(bytes) : bytes;
    if (how.terminal) {
        for (char& c : shown) {
            if (Steers(static_cast<unsigned char>(c), how.utf8)) c = '?';
        }
    }
    return shown;
}

std::string MessageText(const std::string& text, bool utf8) {
    std::string shown;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        // An ASCII byte, or any byte when the output is not UTF-8, is kept unless it steers.
        if (c < 0x80 || !utf8) {
            shown += Steers(c, utf8) ? '?' : static_cast<char>(c);
            continue;
        }
        // Text that is already valid UTF-8 is copied a whole character at a time, and k skips the
        // rest of that character.
        if (const std::size_t length = Utf8Character(text, k)) {
            shown.append(text, k, length);
            k += length - 1;
            continue;
        }
        // A byte of the disk's own: the PC-8801 character, as ls shows it.
        const std::string character = ToUtf8(std::string(1, static_cast<char>(c)));
        // The conversion is used only when it is exactly one whole character that Utf8Character
        // accepts; anything else becomes '?'.
        shown += Utf8Character(character, 0) == character.size() ? character : "?";
    }
    return shown;
}

std::string JsonText(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonString(const std::string& pc8801) {
    return JsonText(ToUtf8(pc8801));
}

// Writes two lowercase digits per byte, high nibble first: "A" gives "41".
std::string HexBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[c & 15];
    }
    return out;
}

namespace {

// Ascii, and any value not named here, falls through to ascii or ASC.
const char* TypeWord(FileType type, bool json) {
    switch (type) {
        case FileType::Basic:
            return json ? "basic" : "BAS";
        case FileType::Binary:
            return json ? "binary" : "BIN";
        case FileType::Ascii:
            break;
    }
    return json ? "ascii" : "ASC";
}

// `text` padded with spaces to `width` characters: code points of UTF-8, else bytes.
std::string Padded(const std::string& text, std::size_t width, bool utf8) {
    std::size_t characters = 0;
    for (const char c : text)
        characters += !utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Always adds at least one space, so a name as wide as the column or wider stays apart from
    // the next column. "ABC" at width 12 gets 9 spaces, and a 12-character name gets one.
    return characters < width ? text + std::string(width - characters, ' ') : text + " ";
}

// printf's checks of the format (mingw's C++ library prints as the GNU one does).
#if defined(__MINGW32__)
std::string Printed(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#elif defined(__GNUC__)
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string Printed(const char* format, ...) {
    // Output longer than 511 bytes is cut. vsnprintf returns the length it wanted, so that length
    // is clamped, and a negative return gives an empty string.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return std::string(text, length < 0 ? 0 : std::min<std::size_t>(length, sizeof text - 1));
}

std::string Hex4(unsigned value) {
    // Gives four uppercase hex digits, zero-padded: 0xC000 gives "C000", and larger values print
    // more digits.
    return Printed("%04X", value);
}

std::string Where(const Problem& p) {
    std::string where;
    // Joins the parts with ", ". Track 3 with lastTrack 5 and cluster 7 gives "tracks 3-5, cluster
    // 7", and a record shows as "track 3 record 2". A lastTrack that is not above track is
    // ignored.
    const auto add = [&](const std::string& part) { where += (where.empty() ? "" : ", ") + part; };
    if (p.track >= 0) {
        add((p.lastTrack > p.track
                 ? "tracks " + std::to_string(p.track) + "-" + std::to_string(p.lastTrack)
                 : "track " + std::to_string(p.track)) +
            (p.record >= 0 ? " record " + std::to_string(p.record) : ""));
    }
    if (p.cluster >= 0) add("cluster " + std::to_string(p.cluster));
    if (p.entry >= 0) add("entry " + std::to_string(p.entry));
    return where;
}

std::string Counted(int count, const char* word) {
    // Counted(1, "error") gives "1 error" and Counted(0, "error") gives "0 errors".
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::string ListingText(const D88Container& container, const std::vector<int>& images,
                        const Presentation& how) {
    std::string out;
    bool first = true;
    for (const int index : images) {
        const D88Disk& disk = container.Disks()[index];
        // Each image is read afresh. An image that is not N88 gets only its header line, and
        // images are set apart by a blank line.
        const Volume volume(container, index);
        out += (first ? "" : "\n") + std::string("[") + Shown(disk.name, how) + "] image " +
               std::to_string(index) + ": " + MediaName(disk.media) +
               (disk.writeProtected ? ", write-protected" : "") + ", " +
               (volume.IsN88() ? "N88-BASIC" : "not an N88-BASIC 2D disk") + "\n";
        first = false;
        if (!volume.IsN88()) continue;
        if (!volume.Files().empty()) {
            out += "Name        Type       Size  Length  Load  End   First  Clusters\n";
        }
        for (const DiskFile& file : volume.Files()) {
            // The type comes first, then the flags after one space, e.g. "BAS PE" for a
            // write-protected, encrypted BASIC file; there is no space when no flag is set.
            std::string type = TypeWord(file.type, false);
            type += file.writeProtected || file.readAfterWrite || file.encrypted ? " " : "";
            if (file.writeProtected) type += "P";
            if (file.readAfterWrite) type += "R";
            if (file.encrypted) type += "E";
            // The temporaries from std::to_string and Hex4 live until the end of the full
            // expression, so their c_str pointers stay valid through the call to Printed.
            out += Padded(Shown(file.name, how), 12, how.utf8) +
                   Printed("%-8s %6zu  %6s  %-4s  %-4s  %5s  %8zu%s\n", type.c_str(), file.Size(),
                           file.lengthKnown ? std::to_string(file.length).c_str() : "-",
                           file.hasAddresses ? Hex4(file.load).c_str() : "",
                           file.hasAddresses ? Hex4(file.end).c_str() : "",
                           file.clusters.empty() ? "-" : std::to_string(file.clusters[0]).c_str(),
                           file.clusters.size(), file.Damaged() ? "  damaged" : "");
        }
        const int free = volume.FreeClusters();
        // Free bytes are the free clusters times the sectors per cluster times the sector size.
        out += Printed("%zu file%s, %d free cluster%s (%d bytes)\n", volume.Files().size(),
                       volume.Files().size() == 1 ? "" : "s", free, free == 1 ? "" : "s",
                       free * volume.geometry().sectorsPerCluster * volume.geometry().sectorSize);
    }
    return out;
}

std::string ListingJson(const D88Container& container, const std::vector<int>& images) {
    std::string out = "{\"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const D88Disk& disk = container.Disks()[images[i]];
        const Volume volume(container, images[i]);
        const Geometry& g = volume.geometry();
        out += i ? ",\n  " : "\n  ";
        // Names go out both as UTF-8 text and as hex of the raw bytes, so the exact disk bytes
        // survive the character conversion.
        out += "{\"index\": " + std::to_string(images[i]) + ", \"name\": " + JsonString(disk.name) +
               ", \"nameBytes\": \"" + HexBytes(disk.name) + "\", \"media\": \"" +
               MediaName(disk.media) +
               "\", \"writeProtected\": " + (disk.writeProtected ? "true" : "false") +
               ", \"n88\": " + (volume.IsN88() ? "true" : "false");
        // Free space is written only for an N88 volume.
        if (volume.IsN88()) {
            const int free = volume.FreeClusters();
            out += ", \"freeClusters\": " + std::to_string(free) +
                   ", \"freeBytes\": " + std::to_string(free * g.sectorsPerCluster * g.sectorSize);
        }
        out += ", \"files\": [";
        for (std::size_t k = 0; k < volume.Files().size(); ++k) {
            const DiskFile& f = volume.Files()[k];
            out += k ? ",\n    " : "\n    ";
            out += "{\"entry\": " + std::to_string(f.entry) + ", \"name\": " + JsonString(f.name) +
                   ", \"nameBytes\": \"" + HexBytes(f.nameBytes) + "\", \"type\": \"" +
                   TypeWord(f.type, true) + "\", \"attribute\": " + std::to_string(f.attribute) +
                   ", \"writeProtected\": " + (f.writeProtected ? "true" : "false") +
                   ", \"readAfterWrite\": " + (f.readAfterWrite ? "true" : "false") +
                   ", \"encrypted\": " + (f.encrypted ? "true" : "false") + ", \"clusters\": [";
            for (std::size_t c = 0; c < f.clusters.size(); ++c)
                out += (c ? ", " : "") + std::to_string(f.clusters[c]);
            // `length` is null when it is not known; load and end appear only for files that have
            // addresses.
            out += "], \"sectors\": " + std::to_string(f.sectors) +
                   ", \"size\": " + std::to_string(f.Size()) +
                   ", \"length\": " + (f.lengthKnown ? std::to_string(f.length) : "null");
            if (f.hasAddresses) {
                out +=
                    ", \"load\": " + std::to_string(f.load) + ", \"end\": " + std::to_string(f.end);
            }
            out += ", \"damaged\": " + std::string(f.Damaged() ? "true" : "false") + "}";
        }
        // The first element follows "\n  " and later ones follow ",\n  "; an empty list closes as
        // [] on the same line.
        out += volume.Files().empty() ? "]}" : "\n  ]}";
    }
    out += images.empty() ? "]}\n" : "\n]}\n";
    return out;
}

namespace {

// Both forms at once: they walk the same problems.
std::string Check(const D88Container& container, const std::vector<int>& images,
                  const Presentation& how, bool json, bool& anyError) {
    // Both `text` and `out` are built whatever `json` says, and only one of them is returned.
    anyError = false;
    std::string text, out = "{\"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Volume volume(container, images[i]);
        const std::vector<Problem> problems = CheckVolume(volume);
        int errors = 0, warnings = 0;
        out += (i ? ",\n  " : "\n  ") + std::string("{\"index\": ") + std::to_string(images[i]) +
               ", \"problems\": [";
        for (std::size_t k = 0; k < problems.size(); ++k) {
            const Problem& p = problems[k];
            const bool error = p.severity == Severity::Error;
            (error ? errors : warnings)++;
            if (json) {
                out += (k ? ",\n    " : "\n    ") + std::string("{\"code\": \"") + p.code +
                       "\", \"severity\": \"" + (error ? "error" : "warning") +
                       "\", \"message\": " + JsonString(p.message);
                if (p.track >= 0) out += ", \"track\": " + std::to_string(p.track);
                // lastTrack appears only when it goes past track, just as Where shows it.
                if (p.lastTrack > p.track) out += ", \"lastTrack\": " + std::to_string(p.lastTrack);
                if (p.record >= 0) out += ", \"record\": " + std::to_string(p.record);
                if (p.cluster >= 0) out += ", \"cluster\": " + std::to_string(p.cluster);
                if (p.entry >= 0) out += ", \"entry\": " + std::to_string(p.entry);
                out += ", \"files\": [";
                for (std::size_t f = 0; f < p.files.size(); ++f)
                    out += (f ? ", " : "") + JsonString(p.files[f]);
                out += "]}";
                continue;
            }
            std::string files;
            for (const std::string& name : p.files)
                files += (files.empty() ? " (" : ", ") + Shown(name, how);
            const std::string where = Where(p);
            // A text line reads, for example, "image 0: error: chain-loop: cluster 12: message (A,
            // B)". The files touched go in parentheses, and the location and its colon are left
            // out when empty.
            text += "image " + std::to_string(images[i]) + ": " + (error ? "error" : "warning") +
                    ": " + p.code + ": " + where + (where.empty() ? "" : ": ") + p.message +
                    (files.empty() ? "" : files + ")") + "\n";
        }
        out += problems.empty() ? "]" : "\n  ]";
        out += ", \"errors\": " + std::to_string(errors) +
               ", \"warnings\": " + std::to_string(warnings) + "}";
        // After each image's problems comes one summary line: "clean", or both counts, e.g. "1
        // error, 0 warnings".
        text += "image " + std::to_string(images[i]) + ": " +
                (errors + warnings == 0
                     ? "clean"
                     : Counted(errors, "error") + ", " + Counted(warnings, "warning")) +
                "\n";
        anyError = anyError || errors > 0;
    }
    out += images.empty() ? "]}\n" : "\n]}\n";
    return json ? out : text;
}

}  // namespace

std::string CheckText(const D88Container& container, const std::vector<int>& images,
                      const Presentation& how, bool& anyError) {
    return Check(container, images, how, false, anyError);
}

std::string CheckJson(const D88Container& container, const std::vector<int>& images,
                      bool& anyError) {
    // JSON escapes its own text, so a default Presentation is enough.
    return Check(container, images, Presentation(), true, anyError);
}

std::string TextOnScreen(const std::vector<unsigned char>& bytes, bool utf8) {
    std::string text;
    // Stops at the first 1A byte, which is taken as the end of the text.
    for (std::size_t k = 0; k < bytes.size() && bytes[k] != 0x1A; ++k) {
        const char c = static_cast<char>(bytes[k]);
        // A CR LF pair becomes one newline because the CR is skipped, and a lone CR or LF also
        // becomes one. Tabs are kept and other steering bytes become '?'. "A\r\nB\rC" gives
        // "A\nB\nC\n".
        if (c == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') continue;
        if (c == '\r' || c == '\n') {
            text += '\n';
        } else if (c != '\t' && Steers(static_cast<unsigned char>(c), utf8)) {
            text += '?';
        } else {
            text += c;
        }
    }
    // A last line without a newline gets one, so any non-empty output ends a line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Steers was applied to the raw disk bytes, before this conversion.
    return utf8 ? ToUtf8(text) : text;
}

std::string ClusterMapJson(const Volume& volume) {
    const Geometry& g = volume.geometry();
    const std::vector<int> owners = ClusterOwners(volume);
    std::string out = "{\"owners\": [", unreadable;
    for (int c = 0; c < g.clusterCount; ++c) {
        out += (c ? ", " : "") + std::to_string(owners[c]);
        // A cluster is listed as unreadable only once, at its first sector that is not Good.
        for (int k = 0; k < g.sectorsPerCluster; ++k) {
            if (volume.Sector(g.ClusterTrack(c), g.ClusterFirstRecord(c) + k).state !=
                SectorState::Good) {
                unreadable += (unreadable.empty() ? "" : ", ") + std::to_string(c);
                break;
            }
        }
    }
    return out + "], \"unreadable\": [" + unreadable + "]}";
}

std::vector<int> ClusterOwners(const Volume& volume) {
    const Geometry& g = volume.geometry();
    // Every cluster starts as kFree, and on a disk that is not N88 they all stay that way.
    std::vector<int> owners(g.clusterCount, cluster::kFree);
    if (!volume.IsN88()) return owners;
    for (int c = 0; c < g.clusterCount; ++c) {
        bool readable = true, stored = false;
        for (int k = 0; k < g.sectorsPerCluster; ++k) {
            const SectorState state =
                volume.Sector(g.ClusterTrack(c), g.ClusterFirstRecord(c) + k).state;
            // `readable` needs every sector Good; `stored` needs at least one sector present at
            // all.
            readable = readable && state == SectorState::Good;
            stored = stored || state != SectorState::Missing;
        }
        const unsigned char value = volume.Table()[c];
        // Tests run in this order. The two reserved clusters belong to the system whatever the
        // table holds. A free table byte over sectors that are all missing means not stored, and
        // over any unreadable sector means damaged. A used byte belongs to the system if it is the
        // reserved mark; otherwise the cluster is in use with no file owning it.
        if (c == g.reservedClusters[0] || c == g.reservedClusters[1]) {
            owners[c] = cluster::kSystem;
        } else if (!stored && value == table::kFree) {
            owners[c] = cluster::kNotStored;
        } else if (!readable && value == table::kFree) {
            owners[c] = cluster::kDamaged;
        } else if (value != table::kFree) {
            owners[c] = value == table::kReserved ? cluster::kSystem : cluster::kInUse;
        }
    }
    // Last, each file's chain overwrites these marks with the file's index in Files(). A cluster
    // that lies in two chains ends up with the later file's index.
    for (std::size_t k = 0; k < volume.Files().size(); ++k) {
        for (const int c : volume.Files()[k].clusters)
            owners[c] = static_cast<int>(k);
    }
    return owners;
}
