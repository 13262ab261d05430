// The N88-Disk BASIC 2D disk: 80 tracks of 16 sectors of 256 bytes, the directory and the
// allocation table on track 37 (cylinder 18, head 1), files stored as chains of 2048-byte clusters.
#pragma once

#include <string>
#include <vector>

#include "d88image.h"

constexpr int DirectorySize = 12 * 256;  // records 1 to 12 of the system track
constexpr int TableSize = 256;           // record 14 of the system track
constexpr int DiskSize = 80 * 16 * 256;  // the whole disk, track after track
constexpr int ClusterSize = 2048;        // 8 sectors
constexpr int ClusterCount = DiskSize / ClusterSize;
constexpr int EntrySize = 16;
constexpr int MemberNameSize = 11;  // 6 name bytes, a dot, 3 extension bytes and a zero

// The buffers the selected disk is loaded into; they live for the whole run and are reused, never
// cleared, for every image.
struct VolumeBuffers {
    unsigned char directory[DirectorySize];
    unsigned char table[TableSize];
    unsigned char disk[DiskSize];
};

// Empties the buffers, as they are when a run starts: for a caller that extracts more than one
// container in one process (the web page), so that nothing of one container shows in the next.
void StartRun();

// Reads the directory, the allocation table and all 80 tracks of the selected image of `reader`,
// whose sector range must be 1 to 16. A sector that is missing or stored short leaves the rest of
// its read (the rest of the directory or of the track) as the buffers held it before.
void LoadVolume(D88Image& reader);

// The loaded directory, and the bytes of the file whose entry is `entry` as its cluster chain
// gives them from the loaded disk: what ExtractMembers writes for it.
const unsigned char* LoadedDirectory();
std::vector<unsigned char> MemberBytes(int entry);

// Writes every file of the loaded directory into the current folder under the name MemberNames
// gives it, printing each name on standard output. False at the first file that cannot be created
// under its name (one that would leave the folder, or that is the container itself), written or
// closed.
bool ExtractMembers();

// The host file name of one 16-byte directory entry: the name field and, when the extension
// field does not begin with a space, a dot and the extension, each cut at its first space.
void MemberName(const unsigned char* entry, char (&name)[MemberNameSize]);

// The full name of one directory entry: the name field and, when the extension field holds more
// than spaces, a dot and the extension, each without its trailing spaces; a zero byte ends it.
// "VOICE " with " 1 " gives "VOICE. 1", "A B   " with "X  " gives "A B.X".
void FullName(const unsigned char* entry, char (&name)[MemberNameSize]);

// A live directory entry and the host file name it is written under.
struct Member {
    int entry;  // its position in the directory
    std::string name;
};

// The live entries of the `count` entries at `directory` (up to the first whose first byte is
// 0xFF, skipping those whose first byte is 0x00), in directory order, each with its host name:
// the MemberName, unless another live entry with other name bytes (bytes 0 to 8 up to a zero byte)
// has the same MemberName; then the FullName, so that no file of the disk is lost to another.
std::vector<Member> MemberNames(const unsigned char* directory, int count);

// Whether printed names show the bytes that steer a terminal (0x00 to 0x1F and 0x7F) as '?', so
// that a name cannot move the cursor, clear the screen or retitle the window of whoever reads the
// listing. Off until set; bytes of 0x80 and above are never touched.
void MaskControlBytes(bool mask);
// `name` as it is printed.
std::string ShownName(const char* name);
