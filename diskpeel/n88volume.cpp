#include "n88volume.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace {

constexpr int kSystemTrack = 37;
constexpr int kSystemCylinder = 18;
constexpr int kSystemHead = 1;
constexpr int kTableRecord = 14;
constexpr int kSectorSize = 256;
constexpr int kSizeCode = 1;  // 128 << 1 = 256
constexpr int kTrackSize = 16 * kSectorSize;
constexpr int kTrackCount = DiskSize / kTrackSize;
constexpr int kEntryCount = DirectorySize / EntrySize;
constexpr int kSectorsPerCluster = ClusterSize / kSectorSize;

constexpr unsigned char kEntryFree = 0x00;
constexpr unsigned char kDirectoryEnd = 0xFF;
constexpr int kFirstClusterOffset = 10;
constexpr int kLastCluster = 0xC0;  // table values from here on end a chain

bool maskControlBytes = false;
VolumeBuffers volume;
unsigned char gathered[DiskSize];  // one member file, as it goes out

// Gathers the file whose chain starts at `cluster` into `file`, so that it is written in one go:
// the number of bytes. The walk stays on the disk and always ends: a cluster number past the disk
// or a cluster this file already holds ends the file there, and a last cluster that claims more
// than 8 sectors gives its whole 8. A file thus holds each cluster at most once.
size_t GatherChain(int cluster, unsigned char (&file)[DiskSize]) {
    std::bitset<ClusterCount> taken;
    size_t length = 0;
    while (cluster < ClusterCount && !taken[cluster]) {
        taken[cluster] = true;
        const int next = volume.table[cluster];
        size_t piece = ClusterSize;
        if (next >= kLastCluster && (next & 0x0F) <= kSectorsPerCluster) {
            piece = (next & 0x0F) * size_t{kSectorSize};
        }
        std::memcpy(file + length, volume.disk + cluster * ClusterSize, piece);
        length += piece;
        if (next >= kLastCluster) break;
        cluster = next;
    }
    return length;
}

// The name bytes of an entry: bytes 0 to 8, up to the first zero byte.
std::string_view NameBytes(const unsigned char* entry) {
    const char* bytes = reinterpret_cast<const char*>(entry);
    return std::string_view(bytes, std::find(bytes, bytes + 9, 0) - bytes);
}

}  // namespace

void MaskControlBytes(bool mask) {
    maskControlBytes = mask;
}

std::string ShownName(const char* name) {
    std::string shown = name;
    if (!maskControlBytes) return shown;
    for (char& byte : shown) {
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) byte = '?';
    }
    return shown;
}

void LoadVolume(D88Image& reader) {
    reader.ReadSectors(kSystemTrack, kSystemCylinder, kSystemHead, 1, kSizeCode, volume.directory,
                       DirectorySize);
    reader.ReadSectors(kSystemTrack, kSystemCylinder, kSystemHead, kTableRecord, kSizeCode,
                       volume.table, TableSize);
    for (int track = 0; track < kTrackCount; ++track) {
        reader.ReadSectors(track, track / 2, track % 2, 1, kSizeCode,
                           volume.disk + track * kTrackSize, kTrackSize);
    }
}

void MemberName(const unsigned char* entry, char (&name)[MemberNameSize]) {
    int length = 0;
    for (int i = 0; i < 6 && entry[i] != ' '; ++i) {
        name[length++] = static_cast<char>(entry[i]);
    }
    if (entry[6] != ' ') {
        name[length++] = '.';
        for (int i = 6; i < 9 && entry[i] != ' '; ++i) {
            name[length++] = static_cast<char>(entry[i]);
        }
    }
    name[length] = 0;
}

void FullName(const unsigned char* entry, char (&name)[MemberNameSize]) {
    const std::string_view key = NameBytes(entry);
    std::string_view base = key.substr(0, 6),
                     extension = key.substr(std::min<size_t>(6, key.size()));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    while (!extension.empty() && extension.back() == ' ')
        extension.remove_suffix(1);
    size_t length = base.copy(name, base.size());
    if (!extension.empty()) {
        name[length++] = '.';
        length += extension.copy(name + length, extension.size());
    }
    name[length] = 0;
}

std::vector<Member> MemberNames(const unsigned char* directory, int count) {
    std::vector<Member> members;
    for (int k = 0; k < count; ++k) {
        const unsigned char* entry = directory + k * EntrySize;
        if (entry[0] == kEntryFree) continue;
        if (entry[0] == kDirectoryEnd) break;
        char name[MemberNameSize];
        MemberName(entry, name);
        members.push_back({k, name});
    }
    // Names the rule gives to entries that differ: each of those entries takes its full name. A
    // directory holds at most 192 entries, so every pair is looked at.
    std::vector<bool> full(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        for (size_t j = i + 1; j < members.size(); ++j) {
            if (members[i].name == members[j].name &&
                NameBytes(directory + members[i].entry * EntrySize) !=
                    NameBytes(directory + members[j].entry * EntrySize)) {
                full[i] = full[j] = true;
            }
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!full[i]) continue;
        char name[MemberNameSize];
        FullName(directory + members[i].entry * EntrySize, name);
        members[i].name = name;
    }
    return members;
}

const unsigned char* LoadedDirectory() {
    return volume.directory;
}

void StartRun() {
    volume = VolumeBuffers();
    std::fill(std::begin(gathered), std::end(gathered), 0);
}

std::vector<unsigned char> MemberBytes(int entry) {
    const size_t length =
        GatherChain(volume.directory[entry * EntrySize + kFirstClusterOffset], gathered);
    return std::vector<unsigned char>(gathered, gathered + length);
}

bool ExtractMembers() {
    for (const Member& member : MemberNames(volume.directory, kEntryCount)) {
        const unsigned char* entry = volume.directory + member.entry * EntrySize;
        const char* name = member.name.c_str();
        // A name that would reach outside the current folder or that names no file of its own is
        // never handed to the file system, and the container itself is never written over.
        std::FILE* out = CreateMemberFile(name);
        std::printf("%-9s\n", ShownName(name).c_str());
        if (!out) return false;
        std::setvbuf(out, nullptr, _IONBF, 0);  // the file goes out in one write
        const size_t length = GatherChain(entry[kFirstClusterOffset], gathered);
        if (std::fwrite(gathered, 1, length, out) != length) {
            std::fclose(out);
            return false;
        }
        if (std::fclose(out) != 0) return false;
    }
    return true;
}
