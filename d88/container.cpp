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

namespace {

// Walks the sectors of a track by their headers, as far as a place asked for, to tell whether
// that place lies inside one of them.
class TrackWalk {
  public:
    TrackWalk(const unsigned char* data, std::size_t start, std::size_t imageEnd)
        : data(data), position(start), imageEnd(imageEnd) {
#if defined(__GNUC__)
        // The headers where a track of sectors alike has them, fetched at once rather than each
        // when the one before says where it is.
        if (start + kSectorHeaderSize <= imageEnd) {
            const std::size_t step = kSectorHeaderSize + Le16(data + start + 14);
            const std::size_t count = std::min<std::size_t>(Le16(data + start + 4), 32);
            for (std::size_t i = 1; i < count && start + i * step < imageEnd; ++i)
                __builtin_prefetch(data + start + i * step);
        }
#endif
    }

    // Whether `place` (past the track's start, and past every place asked before) lies inside a
    // sector's header or data; false when it lies where a sector begins or past the track's end.
    bool Inside(std::size_t place) {
        while (!ended && position < place) {
            if (position + kSectorHeaderSize > imageEnd) break;
            const unsigned count = Le16(data + position + 4);
            if (count == 0) break;  // an unformatted track ends here
            const std::size_t sectorEnd = position + kSectorHeaderSize + Le16(data + position + 14);
            if (place < sectorEnd) return true;
            position = sectorEnd;
            ended = ++seen >= count;
        }
        ended = ended || position < place;
        return false;
    }

  private:
    const unsigned char* data;
    std::size_t position, imageEnd;
    unsigned seen = 0;
    bool ended = false;
};

}  // namespace

void D88Container::ParseDisk(D88Disk& disk) const {
    const unsigned char* header = data + disk.offset;
    const void* zero = std::memchr(header, 0, kNameLength - 1);
    disk.name.assign(reinterpret_cast<const char*>(header),
                     zero ? static_cast<const unsigned char*>(zero) - header : kNameLength - 1);
    disk.writeProtected = header[kWriteProtectOffset] != 0;
    disk.media = header[kMediaOffset];
    for (int t = 0; t < D88Disk::TrackCount; ++t)
        disk.trackOffsets[t] = Le32(header + kTrackTableOffset + 4 * t);
    // Old writers end the table after 160 entries and put the first track right after it: the
    // four words after those are then that track's first sector header, not entries.
    disk.trackEntries = D88Disk::TrackCount;
    for (int t = 0; t < kCheckedTracks; ++t) {
        if (disk.trackOffsets[t] == kOldHeaderSize) disk.trackEntries = kCheckedTracks;
    }
    const std::size_t headerEnd =
        disk.trackEntries == kCheckedTracks ? kOldHeaderSize : D88Disk::HeaderSize;

    // Each entry on its own: no track, past the image, inside the header, or a place to look at.
    std::vector<std::pair<std::uint32_t, int>> places;  // offset, track
    for (int t = 0; t < disk.trackEntries; ++t) {
        const std::uint32_t offset = disk.trackOffsets[t];
        D88Track& track = disk.tracks[t];
        if (offset == 0 || offset == disk.size || offset == disk.sizeField) {
            track.entry = TrackEntry::Empty;
        } else if (offset > disk.size) {
            track.entry = TrackEntry::PastImage;
        } else if (offset < headerEnd) {
            track.entry = TrackEntry::InHeader;
        } else {
            places.emplace_back(offset, t);
        }
    }
    // In the order they lie: a place inside a sector of the track before it is no track's start
    // (tracks that share an offset share its sectors); each track runs to the next one's start.
    std::sort(places.begin(), places.end());
    const std::size_t imageEnd = disk.offset + disk.size;
    std::vector<std::size_t> starts;              // of the stored tracks, distinct, ascending
    TrackWalk walk(data, disk.offset, imageEnd);  // the track before the place looked at
    for (const auto& [offset, t] : places) {
        const std::size_t at = disk.offset + offset;
        if (!starts.empty() && starts.back() != at && walk.Inside(at)) {
            disk.tracks[t].entry = TrackEntry::OverTrack;
            continue;
        }
        if (starts.empty() || starts.back() != at) {
            starts.push_back(at);
            walk = TrackWalk(data, at, imageEnd);
        }
        disk.tracks[t].entry = TrackEntry::Stored;
        disk.tracks[t].start = at;
    }
    for (D88Track& track : disk.tracks) {
        if (track.entry != TrackEntry::Stored) continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), track.start);
        track.end = next == starts.end() ? imageEnd : *next;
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

// A track whose headers all give the same sector count and size, as nearly every track of every
// image does: its headers lie at known places and are read side by side, not each waiting for the
// one before to say where it is. False when the track is not like that; nothing is added then.
bool ParseUniformTrack(const unsigned char* data, std::size_t position, std::size_t end,
                       std::vector<D88Sector>& sectors) {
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
void ParseTrack(const unsigned char* data, std::size_t position, std::size_t end,
                std::vector<D88Sector>& sectors) {
    while (position + kSectorHeaderSize <= end) {
        const D88Sector sector = SectorAt(data, position, end);
        if (sector.sectorCount == 0) break;
        sectors.push_back(sector);
        if (sectors.size() >= sector.sectorCount) break;
        position = sector.DataAt() + sector.dataSize;
    }
}

}  // namespace

std::vector<D88Sector> D88Container::Sectors(int disk, int track) const {
    std::vector<D88Sector> sectors;
    Sectors(disk, track, sectors);
    return sectors;
}

void D88Container::Sectors(int disk, int track, std::vector<D88Sector>& sectors) const {
    sectors.clear();
    if (disk < 0 || disk >= static_cast<int>(disks.size()) || track < 0 ||
        track >= D88Disk::TrackCount) {
        return;
    }
    const D88Disk& d = disks[disk];
    const D88Track& t = d.tracks[track];
    if (t.entry != TrackEntry::Stored) return;
    if (ParseUniformTrack(data, t.start, t.end, sectors)) {
#if defined(__GNUC__)
        // The headers of the next track, where a track like this one has them, are fetched now:
        // reading headers waits on memory, not on work, and tracks are mostly read in order.
        if (track + 1 < D88Disk::TrackCount && d.tracks[track + 1].entry == TrackEntry::Stored) {
            const D88Track& next = d.tracks[track + 1];
            const std::size_t step = sectors.size() > 1 ? sectors[1].headerAt - sectors[0].headerAt
                                                        : next.end - next.start;
            for (std::size_t at = next.start; at < next.end && at - next.start < 64 * step;
                 at += step) {
                __builtin_prefetch(data + at);
            }
        }
#endif
    } else {
        ParseTrack(data, t.start, t.end, sectors);
    }
    if (!marks.empty()) {
        for (D88Sector& sector : sectors) {
            if (marks.count(std::size_t{sector.headerAt} + kDeletedMarkOffset)) {
                sector.deletedMark = sector.status = 0;
            }
        }
    }
}

bool D88Container::Recognised(const unsigned char* data, std::size_t size) {
    if (size < D88Disk::HeaderSize) return false;
    const std::uint32_t diskSize = Le32(data + kDiskSizeOffset);
    if (diskSize < D88Disk::HeaderSize || diskSize > MaxSize) return false;
    const unsigned char media = data[kMediaOffset];
    if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) {
        return false;
    }
    return std::memchr(data, 0, kWriteProtectOffset) != nullptr;
}

unsigned char* D88Container::MutableData(const D88Sector& sector) {
    if (sector.deletedMark != 0 || sector.status != 0) {
        // The header as a normal write leaves it; Sectors reads it so from now on.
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
