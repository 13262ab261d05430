/*
 * Builds D88 image bytes for the tests. BuildImage lays out a 688-byte header (name, protection,
 * media type, total size and a table of track offsets), then each track's sectors as 16-byte
 * headers followed by their data. BuildContainer joins such images end to end. N88Disk holds a
 * flat 80-track disk whose directory and allocation table sit on track 37: AddFile fills clusters
 * and entries, and ToImage or ToSparseImage turn the disk into an Image for BuildImage.
 * WriteLongChainContainer instead writes its file directly by seeking.
 */
#include "d88writer.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

namespace fixture {

namespace {

// Little-endian, low byte first. Bits above 16 are dropped, so 0xFFFF and -1 store the same bytes.
void PutLe16(Bytes& out, size_t at, int value) {
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Goes through uint32_t so a negative value stores its two's-complement bytes, e.g. -1 as FF FF FF
// FF.
void PutLe32(Bytes& out, size_t at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

// 32 bytes of name and fields, then 164 four-byte track offsets: (688 - 32) / 4.
constexpr int kHeaderSize = 688;
// Track 37, the directory track, at two 2048-byte clusters per track.
constexpr int kSystemClusters[] = {74, 75};
constexpr unsigned char kFree = 0xFF, kReserved = 0xFE;

}  // namespace

// Offsets are relative to this image's own start, since out begins here. Track slots must be 0 to
// 163 to land in the offset table, and a slot with no track keeps offset 0.
Bytes BuildImage(const Image& image) {
    Bytes out(kHeaderSize, 0);
    for (size_t i = 0; i < image.name.size() && i < 16; ++i)
        out[i] = image.name[i];
    out[0x1A] = image.writeProtected ? 0x10 : 0x00;
    out[0x1B] = static_cast<unsigned char>(image.mediaType);
    for (const auto& [track, sectors] : image.tracks) {
        // A track's offset is where its first sector header goes. A track with no sectors still
        // gets one, equal to the next track's offset.
        PutLe32(out, 0x20 + 4 * track, static_cast<std::int32_t>(out.size()));
        for (const Sector& s : sectors) {
            const size_t at = out.size();
            out.resize(at + 16, 0);
            out[at] = static_cast<unsigned char>(s.c);
            out[at + 1] = static_cast<unsigned char>(s.h);
            out[at + 2] = static_cast<unsigned char>(s.r);
            out[at + 3] = static_cast<unsigned char>(s.n);
            // The default count is the track's sector count, e.g. 16 for every track that
            // N88Disk::ToImage makes.
            PutLe16(out, at + 4, s.count >= 0 ? s.count : static_cast<int>(sectors.size()));
            out[at + 6] = s.density;
            out[at + 7] = s.deletedMark;
            out[at + 8] = s.status;
            // The stored size may differ from the bytes appended, so a header can claim more or
            // less data than follows it.
            PutLe16(out, at + 14,
                    s.storedSize >= 0 ? s.storedSize : static_cast<int>(s.data.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
    }
    // Applied after the layout, so they replace computed offsets, including offsets for slots that
    // hold no track.
    for (const auto& [track, offset] : image.offsetOverrides)
        PutLe32(out, 0x20 + 4 * track, offset);
    // Written last, after all data is appended, so the default is the image's full length.
    PutLe32(out, 0x1C,
            image.overrideDiskSize ? image.diskSize : static_cast<std::int32_t>(out.size()));
    return out;
}

Bytes BuildContainer(const std::vector<Image>& images) {
    Bytes out;
    for (const Image& image : images) {
        const Bytes one = BuildImage(image);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Headers are written first, one every kStep bytes. Each image then goes into the data area of a
// header, and its 688 bytes fit inside the 65,535 bytes that header claims, so no image overwrites
// a header.
void WriteLongChainContainer(const std::string& path) {
    constexpr int kHeaders = 65534, kImages = 64;
    constexpr std::int64_t kStep = 16 + 65535;  // a header and the largest data it can claim
    constexpr std::int64_t kChainStart = kHeaderSize;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto put = [&out](std::int64_t at, const Bytes& bytes) {
        out.seekp(at);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    // Sector headers of C H R N = 0xFF: never asked for; count 65535: never the last.
    Bytes header(16, 0);
    header[0] = header[1] = header[2] = header[3] = 0xFF;
    PutLe16(header, 4, 0xFFFF);
    PutLe16(header, 14, 0xFFFF);
    for (int k = 0; k < kHeaders; ++k)
        put(kChainStart + k * kStep, header);
    // Image i lies in the data of chain header 512 * i (image 0 at the start of the file), and
    // its tracks start at the headers that follow it.
    for (int i = 0; i < kImages; ++i) {
        const std::int64_t at = i == 0 ? 0 : kChainStart + 512 * i * kStep + 16;
        const std::int64_t next = kChainStart + 512 * (i + 1) * kStep + 16;
        // Image 0 has no header in front of it, so its tracks start at header 0, right after its
        // 688 bytes. The other images skip the header they sit in. Example for i = 1: track 0 is
        // header 513. The last image's tracks end at header 32,420.
        const std::int64_t firstTrack = kChainStart + (512 * i + (i == 0 ? 0 : 1)) * kStep;
        Bytes image(kHeaderSize, 0);
        const std::string name = "CHAIN" + std::to_string(i);
        std::copy(name.begin(), name.end(), image.begin());
        // The last image's size reaches past the end of the file, so it still counts.
        PutLe32(image, 0x1C, static_cast<std::int32_t>(i + 1 < kImages ? next - at : INT32_MAX));
        for (int t = 0; t < 164; ++t)
            PutLe32(image, 0x20 + 4 * t, static_cast<std::int32_t>(firstTrack + t * kStep - at));
        put(at, image);
    }
}

Bytes Pattern(size_t size, int seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(i * 7 + seed + i / 251);
    return out;
}

// The ID sector is record 13 of track 37. The table is record 14, right after it.
N88Disk::N88Disk() : bytes(80 * kTrackSize, 0xFF) {
    std::fill_n(bytes.begin() + kDirectoryStart + 12 * 256, 256, 0x00);  // the ID sector
    for (int cluster : kSystemClusters)
        Table(cluster) = kReserved;
}

// Longer names and extensions are cut to 6 and 3 bytes. The first cluster is stored in one byte.
void N88Disk::SetEntry(int k, const std::string& name, const std::string& ext, int firstCluster,
                       unsigned char attribute) {
    unsigned char* entry = Entry(k);
    for (int i = 0; i < 16; ++i)
        entry[i] = 0xFF;
    entry[9] = attribute;
    for (int i = 0; i < 6; ++i)
        entry[i] = i < static_cast<int>(name.size()) ? name[i] : ' ';
    for (int i = 0; i < 3; ++i)
        entry[6 + i] = i < static_cast<int>(ext.size()) ? ext[i] : ' ';
    entry[10] = static_cast<unsigned char>(firstCluster);
}

int N88Disk::AddFile(const std::string& name, const std::string& ext, const Bytes& contents,
                     unsigned char attribute) {
    // An entry counts as unused while its first byte is FF, as the fresh directory leaves it.
    int k = 0;
    while (Entry(k)[0] != 0xFF)
        ++k;
    int first = -1, previous = -1;
    size_t done = 0;
    // A do-while, so an empty file still takes one cluster, marked C0 with no sectors.
    do {
        int cluster = 0;
        // Scans from cluster 0 each time. The cluster just filled is already marked, so it is not
        // picked again.
        while (Table(cluster) != kFree)
            ++cluster;
        const size_t piece = std::min<size_t>(contents.size() - done, kClusterSize);
        std::copy(contents.begin() + done, contents.begin() + done + piece, Cluster(cluster));
        done += piece;
        // The low bits count the sectors used: 512 bytes give C2, a full cluster C8. When another
        // cluster follows, the next pass replaces this byte with that cluster's number. Example:
        // on a fresh disk, 2560 bytes take clusters 0 and 1, with table bytes 01 and C2.
        Table(cluster) = static_cast<unsigned char>(0xC0 | (piece + 255) / 256);
        if (previous >= 0) Table(previous) = static_cast<unsigned char>(cluster);
        if (first < 0) first = cluster;
        previous = cluster;
    } while (done < contents.size());
    SetEntry(k, name, ext, first, attribute);
    return first;
}

// Track 37 always counts as used. Elsewhere, any table byte other than FF, the reserved FE
// included, marks the track used. Reads bytes directly because Table is not const.
bool N88Disk::TrackInUse(int track) const {
    if (track == 37) return true;
    for (int cluster = 2 * track; cluster < 2 * track + 2; ++cluster) {
        if (bytes[kTableStart + cluster] != kFree) return true;
    }
    return false;
}

Image N88Disk::ToImage(const std::string& diskName) const {
    Image image;
    image.name = diskName;
    // Works on a copy, so writing the table copies leaves the disk object unchanged.
    Bytes disk = bytes;
    if (!ownTableCopies) {
        for (int copy = 1; copy < 3; ++copy)
            std::copy_n(disk.begin() + kTableStart, 256, disk.begin() + kTableStart + 256 * copy);
    }
    for (int track = 0; track < 80; ++track) {
        std::vector<Sector>& sectors = image.tracks[track];
        for (int r = 1; r <= 16; ++r) {
            const auto start = disk.begin() + track * kTrackSize + (r - 1) * 256;
            // Track t is cylinder t / 2 and side t % 2, with N 1 for 256-byte records; e.g. slot
            // 75 is C 37 H 1.
            sectors.push_back({track / 2, track % 2, r, 1, Bytes(start, start + 256)});
        }
    }
    return image;
}

Image N88Disk::ToSparseImage(const std::string& diskName) const {
    // Erased slots get no sectors and keep offset 0 in BuildImage's table.
    Image image = ToImage(diskName);
    for (int track = 0; track < 80; ++track) {
        if (!TrackInUse(track)) image.tracks.erase(track);
    }
    return image;
}

}  // namespace fixture
