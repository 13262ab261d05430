// What n88disk's ls and check report of a container, as text and as JSON, and what a text file
// looks like on a screen: the same bytes for the program and the web page. Nothing here prints.
#pragma once

#include <string>
#include <vector>

#include "container.h"
#include "volume.h"

// How names and file contents are shown: as UTF-8 (the PC-8801 characters mapped) or as the
// disk's bytes; on a terminal, the bytes that steer it as '?': 0x00-0x1F and 0x7F, and where the
// bytes go out as they are, 0x80-0x9F too (a terminal that takes 8-bit controls obeys 0x9B as it
// obeys ESC [).
struct Presentation {
    bool utf8 = false;
    bool terminal = false;
};

// The media byte as a word: 2D, 2DD, 2HD, 1D, 1DD, or its hex value.
std::string MediaName(unsigned char media);

// A disk's name or file name as it is shown.
std::string Shown(const std::string& bytes, const Presentation& how);

// A message for standard error that may hold a disk's names and the names the user typed: UTF-8
// kept where the terminal takes UTF-8 (the disk's bytes that are not UTF-8 shown as Shown shows
// them); nothing that steers a terminal, neither 0x00-0x1F, 0x7F nor a C1 control (0x80-0x9F, or
// U+0080-U+009F in UTF-8), whatever the messages go to.
std::string MessageText(const std::string& text, bool utf8);

// JSON text: a string with its escapes (UTF-8 of the PC-8801 characters), hex bytes.
std::string JsonString(const std::string& pc8801);
// The same of text that is UTF-8 already.
std::string JsonText(const std::string& utf8);
std::string HexBytes(const std::string& bytes);

// ls: per image a heading and a row per file, then the files and free space.
std::string ListingText(const D88Container& container, const std::vector<int>& images,
                        const Presentation& how);
// ls --json: one JSON document of the same, with more fields.
std::string ListingJson(const D88Container& container, const std::vector<int>& images);

// check, as text or as one JSON document; `anyError` tells whether an error was found.
std::string CheckText(const D88Container& container, const std::vector<int>& images,
                      const Presentation& how, bool& anyError);
std::string CheckJson(const D88Container& container, const std::vector<int>& images,
                      bool& anyError);

// A text file as a screen shows it: up to its first 0x1A, every line ended by a newline (LF),
// the bytes that steer a terminal as '?' (tab stays; 0x80-0x9F too unless in UTF-8), in UTF-8
// when asked.
std::string TextOnScreen(const std::vector<unsigned char>& bytes, bool utf8);

// Who holds each of the image's clusters, for a map of the disk: a file's index in
// Volume::Files(), or one of these.
namespace cluster {
constexpr int kFree = -1;       // free in the table
constexpr int kSystem = -2;     // the system track's
constexpr int kInUse = -3;      // marked in use, but no file reaches it
constexpr int kDamaged = -4;    // a sector of it cannot be read, and no file holds it
constexpr int kNotStored = -5;  // free, and none of its sectors is stored in the image
}  // namespace cluster
std::vector<int> ClusterOwners(const Volume& volume);
// The same as JSON, with the clusters that have a sector that cannot be read:
// {"owners": [...160 numbers], "unreadable": [clusters]}.
std::string ClusterMapJson(const Volume& volume);
