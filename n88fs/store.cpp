/*
 * Turns host files and typed names into what an N88-BASIC disk stores, and guards each change of
 * an image. PrepareFile picks the bytes and attribute by StoreAs: it tokenizes a program, rewrites
 * text with CR LF and a closing 0x1A, puts a BSAVE header before machine code, or guesses the type
 * of bytes stored as they are; a type given by name overrides that choice. ChangeCheck needs
 * Before on the unchanged container and then After on the changed one. Before records every
 * problem that check reports, keyed by code and place, and After refuses any problem outside that
 * set.
 */
#include "store.h"

#include <cstdio>

#include "charset.h"
#include "check.h"
#include "edit.h"
#include "listing.h"
#include "tokenize.h"

// find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, so a bare name is
// kept whole; "dir/GAME.BAS" gives "GAME.BAS".
bool DiskName(const std::string& host, std::string& bytes, std::string& error) {
    std::string name = host.substr(host.find_last_of("/\\") + 1);
    std::string mapped;
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Only a name with a byte of 0x80 or above is decoded as UTF-8, and the converter's own error
    // is replaced by the one message below.
    if (!ascii) {
        if (!FromUtf8(name, mapped, error)) {
            error = "a file name holds ASCII and half-width katakana only";
            return false;
        }
        for (const char c : mapped) {
            const unsigned char u = static_cast<unsigned char>(c);
            // After mapping, the only high bytes allowed are 0xA1-0xDF; any other byte of 0x80 or
            // above is refused.
            if (u >= 0x80 && (u < 0xA1 || u > 0xDF)) {
                error = "a file name holds ASCII and half-width katakana only";
                return false;
            }
        }
        name = mapped;
    }
    return EntryName(name, bytes, error);
}

namespace {

// Text as SAVE "name",A stores it: up to its first 0x1A, every line ended by CR LF, one 0x1A.
std::vector<unsigned char> SavedText(const std::string& text) {
    std::vector<unsigned char> out;
    // A CR LF pair, a lone CR and a lone LF each become one CR LF, so A CR B LF C CR LF gives A CR
    // LF B CR LF C CR LF and the 0x1A; everything from a first 0x1A on is dropped.
    for (std::size_t k = 0; k < text.size() && text[k] != 0x1A; ++k) {
        if (text[k] == '\r' || text[k] == '\n') {
            if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
            out.push_back('\r');
            out.push_back('\n');
        } else {
            out.push_back(static_cast<unsigned char>(text[k]));
        }
    }
    // The 0x1A is added even to empty text, which is stored as that one byte.
    out.push_back(0x1A);
    return out;
}

// The attribute of bytes stored as they are.
unsigned char Guessed(const std::vector<unsigned char>& bytes) {
    const Listing listing = ListProgram(bytes.data(), bytes.size());
    // The tokenized test comes first, so bytes that pass both tests are basic.
    if (listing.form == ProgramForm::Tokenized && listing.damage == Damage::None) return 0x80;
    if (bytes.size() >= 4) {
        // The start and end are little-endian: 00 C0 02 C0 followed by two bytes gives 4 + 2 = 6,
        // the whole length, so the bytes are binary.
        const unsigned start = bytes[0] | bytes[1] << 8, end = bytes[2] | bytes[3] << 8;
        if (start <= end && 4 + (end - start) == bytes.size()) return 0x01;
    }
    return 0x00;
}

// A problem as it is compared before and after a change: what and where, not which files.
std::string Key(const Problem& p) {
    // The message is left out, so the same problem reported in other words or with other files
    // still matches.
    return p.code + " " + std::to_string(p.track) + " " + std::to_string(p.record) + " " +
           std::to_string(p.cluster) + " " + std::to_string(p.entry);
}

// Errors that make a change unsafe: the directory, the table or the system track cannot be
// trusted.
bool Structural(const Problem& p, const Geometry& g) {
    if (p.severity != Severity::Error) return false;
    // rfind from position 0 tests only a prefix, so every code that begins with chain- counts.
    return p.track == g.systemTrack || p.code == "table-copies-differ" ||
           p.code == "table-invalid" || p.code.rfind("chain-", 0) == 0 ||
           p.code == "cluster-shared";
}

}  // namespace

FileForDisk PrepareFile(std::vector<unsigned char> contents, StoreAs how, unsigned load,
                        const std::string& type, bool raw) {
    FileForDisk file;
    const std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
    switch (how) {
        case StoreAs::Program: {
            const Tokenized program =
                TokenizeProgram(contents.data(), contents.size(), !raw && IsUtf8Text(text));
            if (!program.error.empty()) {
                // An error returns before the type override, with bytes left empty.
                file.error = "line " + std::to_string(program.errorLine) + ": " + program.error;
                return file;
            }
            file.bytes = program.bytes;
            file.attribute = 0x80;
            break;
        }
        case StoreAs::Text:
            file.bytes = SavedText(raw ? std::string(text) : MachineText(text));
            break;
        case StoreAs::MachineCode: {
            // With load 0xFF00 and 0x100 bytes the sum is 0x10000 and the file is refused. Load
            // 0xC000 with 0x100 bytes gives the header 00 C0 00 C1 and 0x104 bytes, which Guessed
            // reads back as binary.
            if (load + contents.size() > 0xFFFF) {
                char address[8];
                std::snprintf(address, sizeof address, "0x%04X", load);
                file.error = std::string("does not fit in memory when loaded at ") + address;
                return file;
            }
            const unsigned end = load + static_cast<unsigned>(contents.size());
            const unsigned char header[] = {
                static_cast<unsigned char>(load), static_cast<unsigned char>(load >> 8),
                static_cast<unsigned char>(end), static_cast<unsigned char>(end >> 8)};
            contents.insert(contents.begin(), header, header + 4);
            file.bytes = std::move(contents);
            file.attribute = 0x01;
            break;
        }
        case StoreAs::Bytes:
            file.attribute = Guessed(contents);
            file.bytes = std::move(contents);
            break;
    }
    // Because it is applied last, a named type replaces the attribute of any StoreAs, including a
    // guess or a program's 0x80; an empty or unknown type keeps it.
    if (type == "basic") file.attribute = 0x80;
    if (type == "ascii") file.attribute = 0x00;
    if (type == "binary") file.attribute = 0x01;
    return file;
}

std::string ChangeCheck::Before(const D88Container& container, int image, bool force,
                                std::vector<std::string>& overridden) {
    const std::string which = "image " + std::to_string(image);
    // Write protection and the disk's kind are tested before any problem is recorded, so a refusal
    // here leaves the set unchanged.
    if (container.Disks()[image].writeProtected) return which + " is write-protected";
    const Volume volume(container, image);
    if (!volume.IsN88()) return which + " is not an N88-BASIC 2D disk";
    bool refused = false;
    for (const Problem& p : CheckVolume(volume)) {
        // Every problem is recorded, whatever its severity, so After passes over any problem the
        // image already had; only the structural ones decide a refusal.
        before.insert(Key(p));
        if (!Structural(p, volume.geometry())) continue;
        // With force, each structural error is listed and the change goes on. Without it, the loop
        // still runs to the end so the set is complete.
        if (force) {
            overridden.push_back(p.code + ": " + p.message);
        } else {
            refused = true;
        }
    }
    if (!refused) return "";
    return which + " has errors in its directory, allocation table or system track (n88disk " +
           "check shows them): nothing written; --force writes all the same";
}

std::string ChangeCheck::After(const D88Container& container, int image) const {
    // The volume is rebuilt from the changed container. The first problem whose key Before did not
    // record gives the refusal, so Before must have run on the unchanged image.
    for (const Problem& p : CheckVolume(Volume(container, image))) {
        if (before.count(Key(p))) continue;
        return "the change would add a problem (" + p.code + ": " + p.message +
               "): nothing written";
    }
    return "";
}

bool DiskLabel(const std::string& typed, bool raw, std::string& bytes, std::string& error) {
    bytes = raw ? typed : MachineText(typed);
    // The limit is counted on the converted bytes, so 16 ASCII characters pass and 17 are refused.
    if (bytes.size() <= 16) return true;
    error = "a disk name has at most 16 bytes";
    return false;
}

std::string AppendRefusal(const unsigned char* bytes, std::size_t size) {
    // The bytes are recognised first, because the container is built from them only after this
    // test.
    if (!D88Container::Recognised(bytes, size)) return "not a D88 container";
    const D88Container container(bytes, size);
    const auto& disks = container.Disks();
    if (disks.size() >= D88Container::MaxDisks) return "holds 64 images already";
    const D88Disk& last = disks.back();
    // The last image must end exactly at the container's end, and its size field must agree with
    // that size, for an image written after it to be found.
    if (last.offset + last.size != size)
        return "holds bytes after its last image: nothing appended";
    if (last.sizeField != last.size) {
        return "its last image says it has " + std::to_string(last.sizeField) + " bytes but has " +
               std::to_string(last.size) + ": nothing appended";
    }
    return "";
}

std::string DiskNameOf(const std::string& fileName) {
    std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
    const std::size_t dot = name.rfind('.');
    // Only the last dot starts the ending, and a dot at the very start is kept:
    // "games/Star.Trek.d88" gives "Star.Trek", and ".d88" stays ".d88".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // The cut is made after conversion, to the 16 bytes a header holds.
    return MachineText(name).substr(0, 16);
}
