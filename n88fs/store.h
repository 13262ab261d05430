// How a host file becomes a file of a disk, and the checks every change of a disk passes: what
// n88disk put and the web page do alike. Nothing here reads a host file or prints.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "container.h"

// The 9 name bytes of an entry for a host file's name or a typed name: its last part (after the
// last / or \), ASCII and half-width katakana typed as UTF-8. False, with `error` set, for a name
// a disk cannot hold.
bool DiskName(const std::string& host, std::string& bytes, std::string& error);

enum class StoreAs {
    Bytes,        // as they are; the type guessed
    Program,      // program text, tokenized as n88tok does (basic)
    Text,         // text as SAVE ,A stores it: up to its first 0x1A, CR LF, one 0x1A (ascii)
    MachineCode,  // behind a BSAVE header for the load address (binary)
};

struct FileForDisk {
    std::vector<unsigned char> bytes;
    unsigned char attribute = 0x00;
    std::string error;  // why the file cannot be stored; empty when it can
};

// The bytes and attribute a put stores for `contents`. Text is read by the one rule for text
// (UTF-8 when it is UTF-8 text) unless `raw`; `type` ("basic", "ascii", "binary", or empty)
// sets the type whatever the contents. Bytes put as they are are basic when they decode as a
// tokenized program, binary when they begin with a BSAVE header whose addresses give exactly
// their length, else ascii.
FileForDisk PrepareFile(std::vector<unsigned char> contents, StoreAs how, unsigned load,
                        const std::string& type, bool raw);

// The checks of a change of one image: before it, an image that is write-protected or no N88
// disk is refused, and so is one whose directory, table copies or system track have errors,
// unless `force`; after it, the change must add no problem that check would report.
class ChangeCheck {
  public:
    // Empty when image `image` may be changed; else why not. `overridden` receives, with
    // `force`, each error it overrides ("sector-error: sector read with status 0xB0").
    std::string Before(const D88Container& container, int image, bool force,
                       std::vector<std::string>& overridden);
    // Empty when the image as changed has no problem it did not have before; else the refusal.
    std::string After(const D88Container& container, int image) const;

  private:
    std::set<std::string> before;  // the problems the image had, by what and where
};

// The bytes of a disk's name as its image's header stores them, from the name as typed (UTF-8 by
// the one rule for text unless `raw`). False, with `error` set, when they are more than the 16
// the header holds.
bool DiskLabel(const std::string& typed, bool raw, std::string& bytes, std::string& error);

// The disk name a file's name gives a disk converted from it: the name after its folder (the
// last / or \) and without its ending, as the machine's characters by the one rule for text,
// cut to the 16 bytes a header holds.
std::string DiskNameOf(const std::string& fileName);

// Why a fresh image cannot be appended to the container `bytes`, or empty when it can: a
// container must be one, hold fewer than 64 images, and end where its last image does by its
// size field, or the new image would not be found where it is.
std::string AppendRefusal(const unsigned char* bytes, std::size_t size);
