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
constexpr std::size_t kDeletedMarkOffset = 7;  // then the status, at 8
// Old writers end the track table after 160 tracks; the 4 entries after them hold sector bytes.
constexpr int kCheckedTracks = 160;
constexpr std::size_t kOldHeaderSize = kTrackTableOffset + 4 * kCheckedTracks;

unsigned Le16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

D88Container::D88Container(std::vector<unsigned char> bytes)
    : owned(std::move(bytes)), data(owned.data()), size(owned.size()) {
    Parse();
}

D88Container::D88Container(const unsigned char* data, std::size_t size) : data(data), size(size) {
    Parse();
}

void D88Container::Parse() {
    std::size_t position = 0;
    while (disks.size() < MaxDisks && position + D88Disk::HeaderSize <= size) {
        D88Disk disk;
        disk.offset = position;
        disk.sizeField = Le32(data + position + kDiskSizeOffset);
        const std::size_t stored = disk.sizeField;
        const std::size_t left = size - position;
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
    const unsigned char* header = data + disk.offset;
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
    disk.sectors.reserve(disk.size / (kSectorHeaderSize + 256) + 16);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = disk.offset + (k + 1 < starts.size() ? starts[k + 1] : disk.size);
        const std::size_t first = disk.offset + starts[k];
        parsed[k].firstSector = disk.sectors.size();
#if defined(__GNUC__)
        // The headers of the track after the next, where a track like this one would have them,
        // are fetched while this one is read: reading headers waits on memory, not on work.
        if (k + 2 < starts.size() && first + kSectorHeaderSize <= end) {
            const std::size_t next = disk.offset + starts[k + 2];
            const std::size_t step = kSectorHeaderSize + Le16(data + first + 14);
            const std::size_t count = std::min<std::size_t>(Le16(data + first + 4), 32);
            const std::size_t limit = disk.offset + disk.size;
            for (std::size_t i = 0; i < count && next + i * step < limit; ++i)
                __builtin_prefetch(data + next + i * step);
        }
#endif
        if (!ParseUniformTrack(first, end, disk.sectors)) ParseTrack(first, end, disk.sectors);
        parsed[k].sectorCount = disk.sectors.size() - parsed[k].firstSector;
    }
    for (int t = 0; t < D88Disk::TrackCount; ++t) {
        const auto found = std::lower_bound(starts.begin(), starts.end(), disk.trackOffsets[t]);
        if (found != starts.end() && *found == disk.trackOffsets[t]) {
            disk.tracks[t] = parsed[found - starts.begin()];
        }
    }
}

namespace {

D88Sector SectorAt(const unsigned char* data, std::size_t position, std::size_t end) {
    const unsigned char* h = data + position;
    D88Sector sector;
    sector.c = h[0];
    sector.h = h[1];
    sector.r = h[2];
    sector.n = h[3];
    sector.sectorCount = static_cast<std::uint16_t>(Le16(h + 4));
    sector.density = h[6];
    sector.deletedMark = h[7];
    sector.status = h[8];
    sector.dataSize = static_cast<std::uint16_t>(Le16(h + 14));
    sector.headerAt = static_cast<std::uint32_t>(position);
    sector.dataLength =
        static_cast<std::uint32_t>(std::min<std::size_t>(sector.dataSize, end - sector.DataAt()));
    return sector;
}

}  // namespace

// A track whose headers all give the same sector count and size, as nearly every track of every
// image does: its headers lie at known places and are read side by side, not each waiting for the
// one before to say where it is. False when the track is not like that; nothing is added then.
bool D88Container::ParseUniformTrack(std::size_t position, std::size_t end,
                                     std::vector<D88Sector>& sectors) const {
    if (position + kSectorHeaderSize > end) return false;
    const unsigned count = Le16(data + position + 4), size = Le16(data + position + 14);
    const std::size_t step = kSectorHeaderSize + size;
    if (count == 0 || position + (count - 1) * step + kSectorHeaderSize > end) return false;
    for (unsigned i = 1; i < count; ++i) {
        const unsigned char* h = data + position + i * step;
        if (Le16(h + 4) != count || Le16(h + 14) != size) return false;
    }
    for (unsigned i = 0; i < count; ++i)
        sectors.push_back(SectorAt(data, position + i * step, end));
    return true;
}

// Any other track, header by header: up to a header whose sector count is 0 (an unformatted
// track), after the header whose count says it is the last, or at the end of the track's bytes.
void D88Container::ParseTrack(std::size_t position, std::size_t end,
                              std::vector<D88Sector>& sectors) const {
    const std::size_t first = sectors.size();
    while (position + kSectorHeaderSize <= end) {
        const D88Sector sector = SectorAt(data, position, end);
        if (sector.sectorCount == 0) break;
        sectors.push_back(sector);
        if (sectors.size() - first >= sector.sectorCount) break;
        position = sector.DataAt() + sector.dataSize;
    }
}

bool D88Container::Recognised(const unsigned char* data, std::size_t size) {
    if (size < D88Disk::HeaderSize) return false;
    const std::uint32_t diskSize = Le32(data + kDiskSizeOffset);
    if (diskSize < D88Disk::HeaderSize || diskSize > MaxSize) return false;
    for (int t = 0; t < kCheckedTracks; ++t) {
        const std::uint32_t offset = Le32(data + kTrackTableOffset + 4 * t);
        if (offset != 0 && (offset < kOldHeaderSize || offset >= diskSize)) return false;
    }
    return true;
}

unsigned char* D88Container::MutableData(const D88Sector& sector) {
    if (sector.deletedMark != 0 || sector.status != 0) {
        // The header as a normal write leaves it. The sector is one of this container's own (the
        // references handed out point into `disks`), so its record is changed to match.
        D88Sector& written = const_cast<D88Sector&>(sector);
        written.deletedMark = 0;
        written.status = 0;
        const std::size_t at = std::size_t{sector.headerAt} + kDeletedMarkOffset;
        if (!owned.empty()) {
            owned[at] = owned[at + 1] = 0;
        } else {
            marks[at] = {0, 0};
        }
    }
    if (!owned.empty()) return &owned[sector.DataAt()];
    auto changed = changes.find(sector.DataAt());
    if (changed == changes.end()) {
        const unsigned char* stored = data + sector.DataAt();
        changed = changes
                      .emplace(sector.DataAt(),
                               std::vector<unsigned char>(stored, stored + sector.dataLength))
                      .first;
    }
    return changed->second.data();
}

std::map<std::size_t, std::vector<unsigned char>> D88Container::Changes() const {
    std::map<std::size_t, std::vector<unsigned char>> all = marks;
    for (const auto& [at, bytes] : changes)
        all[at] = bytes;
    return all;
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
