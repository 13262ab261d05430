#include "container.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kNameLength = 17;
constexpr std::size_t kWriteProtectOffset = 0x1A;
constexpr std::size_t kMediaOffset = 0x1B;
constexpr std::size_t kDiskSizeOffset = 0x1C;
constexpr std::size_t kTrackTableOffset = 0x20;
constexpr std::size_t kSectorHeaderSize = 16;

unsigned Le16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

D88Container::D88Container(std::vector<unsigned char> data) : bytes(std::move(data)) {
    std::size_t position = 0;
    while (disks.size() < MaxDisks && position + D88Disk::HeaderSize <= bytes.size()) {
        D88Disk disk;
        disk.offset = position;
        const std::size_t stored = Le32(&bytes[position + kDiskSizeOffset]);
        const std::size_t left = bytes.size() - position;
        // A size that cannot even hold the header says nothing: the image is taken to the end.
        const bool last = stored < D88Disk::HeaderSize || stored >= left;
        disk.size = last ? left : stored;
        ParseDisk(disk);
        disks.push_back(std::move(disk));
        if (last) break;
        position += stored;
    }
}

void D88Container::ParseDisk(D88Disk& disk) {
    const unsigned char* header = &bytes[disk.offset];
    const void* zero = std::memchr(header, 0, kNameLength - 1);
    disk.name.assign(reinterpret_cast<const char*>(header),
                     zero ? static_cast<const unsigned char*>(zero) - header : kNameLength - 1);
    disk.writeProtected = header[kWriteProtectOffset] != 0;
    disk.media = header[kMediaOffset];
    std::vector<std::uint32_t> starts;
    for (int t = 0; t < D88Disk::TrackCount; ++t) {
        const std::uint32_t offset = Le32(header + kTrackTableOffset + 4 * t);
        disk.trackOffsets[t] = offset;
        if (offset >= kTrackTableOffset && offset < disk.size) starts.push_back(offset);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    // Each distinct track start once: tracks that share an offset share its sectors.
    std::vector<D88Track> parsed(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = disk.offset + (k + 1 < starts.size() ? starts[k + 1] : disk.size);
        std::size_t position = disk.offset + starts[k];
        parsed[k].firstSector = disk.sectors.size();
        while (position + kSectorHeaderSize <= end) {
            const unsigned char* h = &bytes[position];
            D88Sector sector;
            sector.c = h[0];
            sector.h = h[1];
            sector.r = h[2];
            sector.n = h[3];
            sector.sectorCount = Le16(h + 4);
            if (sector.sectorCount == 0) break;  // an unformatted track
            sector.density = h[6];
            sector.deletedMark = h[7];
            sector.status = h[8];
            sector.dataSize = Le16(h + 14);
            sector.headerAt = position;
            sector.dataAt = position + kSectorHeaderSize;
            sector.dataLength = std::min<std::size_t>(sector.dataSize, end - sector.dataAt);
            disk.sectors.push_back(sector);
            if (disk.sectors.size() - parsed[k].firstSector >= sector.sectorCount) break;
            position = sector.dataAt + sector.dataSize;
        }
        parsed[k].sectorCount = disk.sectors.size() - parsed[k].firstSector;
    }
    for (int t = 0; t < D88Disk::TrackCount; ++t) {
        const auto found = std::lower_bound(starts.begin(), starts.end(), disk.trackOffsets[t]);
        if (found != starts.end() && *found == disk.trackOffsets[t]) {
            disk.tracks[t] = parsed[found - starts.begin()];
        }
    }
}

const D88Sector* D88Container::Find(int disk, int track, int c, int h, int r,
                                    int* duplicates) const {
    if (duplicates) *duplicates = 0;
    if (disk < 0 || disk >= static_cast<int>(disks.size()) || track < 0 ||
        track >= D88Disk::TrackCount) {
        return nullptr;
    }
    const D88Disk& d = disks[disk];
    const D88Track& t = d.tracks[track];
    const D88Sector* found = nullptr;
    for (std::size_t k = t.firstSector; k < t.firstSector + t.sectorCount; ++k) {
        const D88Sector& sector = d.sectors[k];
        if (sector.c != c || sector.h != h || sector.r != r) continue;
        if (!found) {
            found = &sector;
            if (!duplicates) break;
        } else {
            ++*duplicates;
        }
    }
    return found;
}
