// A whole D88 container in memory: every image with its header and where each of its tracks lies,
// and the sectors of a track, found by their headers when they are asked for; the original bytes
// kept, so that sector data can be changed and everything else written back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One sector header (16 bytes) and where its data lies in the container.
struct D88Sector {
    unsigned char c, h, r, n;
    std::uint16_t sectorCount;  // as stored in this header
    std::uint16_t dataSize;     // as stored in this header
    unsigned char density;
    unsigned char deletedMark;  // 0x10: written with a deleted-data address mark
    unsigned char status;       // the disk controller's result when it was read; 0x00 is good
    std::uint32_t headerAt;     // container offset of the header; its data follows it
    std::uint32_t dataLength;  // bytes of data actually there (the file or the track may end first)

    std::size_t DataAt() const { return std::size_t{headerAt} + 16; }
};

// What an image's header says of a track, judged entry by entry: writers of old left entries of
// tracks that hold nothing pointing anywhere, and emulators read such disks all the same.
enum class TrackEntry : unsigned char {
    Empty,      // 0, or the image's size (as one family of writers marks every unused track)
    Stored,     // the track's sectors lie at the entry
    PastImage,  // the entry lies past the end of the image: the track is not stored
    InHeader,   // the entry lies inside the image's header: the track is not stored
    OverTrack,  // the entry lies inside another track's sector: the track is not stored
};

struct D88Track {
    TrackEntry entry = TrackEntry::Empty;
    std::size_t start = 0, end = 0;  // container offsets of the track's bytes, when stored
};

struct D88Disk {
    static constexpr int HeaderSize = 688;
    static constexpr int TrackCount = 164;

    std::size_t offset = 0;       // of its header in the container
    std::size_t size = 0;         // the bytes that belong to it, header included
    std::uint32_t sizeField = 0;  // the disk size its header gives (size differs for the last)
    std::string name;             // up to 16 bytes, up to the first zero
    bool writeProtected = false;
    unsigned char media = 0;        // 0x00 2D, 0x10 2DD, 0x20 2HD
    int trackEntries = TrackCount;  // 160 when an old writer ended the table there
    std::uint32_t trackOffsets[TrackCount] = {};
    D88Track tracks[TrackCount];
};

class D88Container {
  public:
    static constexpr std::size_t MaxSize = 128u << 20;
    static constexpr int MaxDisks = 64;

    // Finds every image of `bytes`, which it keeps, and where each track lies. Any bytes give a
    // result in time linear in their size and memory that does not grow with the number of
    // sectors: images follow one another as their sizes say (an image whose size is too small to
    // hold its header ends the container), and a track runs from its offset to the next stored
    // track's, or to the end of its image.
    explicit D88Container(std::vector<unsigned char> bytes);
    // The same over `size` bytes at `data` that the caller keeps, for reading only.
    D88Container(const unsigned char* data, std::size_t size);
    D88Container(const D88Container&) = delete;
    D88Container& operator=(const D88Container&) = delete;

    const unsigned char* Bytes() const { return data; }
    std::size_t Size() const { return size; }
    const std::vector<D88Disk>& Disks() const { return disks; }

    // Whether `size` bytes at `data` begin as a D88 container does: a whole image header whose
    // disk size holds the header and at most MaxSize bytes, whose media byte is one of the five
    // known (2D, 2DD, 2HD, 1D, 1DD), and whose name field ends with a zero byte within the 26
    // bytes before the write-protect flag. What the track entries say is judged track by track
    // (TrackEntry), never against the whole container. An empty file, text, a picture or random
    // bytes are not a container.
    static bool Recognised(const unsigned char* data, std::size_t size);

    // The sectors of track `track` of image `disk`, in stored order, read from their headers (with
    // the marks of the sectors written since): up to a header whose sector count is 0 (an
    // unformatted track), after the header whose count says it is the last, or at the end of the
    // track's bytes. None for a track that is not stored.
    std::vector<D88Sector> Sectors(int disk, int track) const;
    // The same into `sectors`, whose room is used again.
    void Sectors(int disk, int track, std::vector<D88Sector>& sectors) const;
    // The sector's data: as stored (dataLength bytes), or as changed.
    const unsigned char* Data(const D88Sector& sector) const {
        if (!changes.empty()) {
            const auto changed = changes.find(sector.DataAt());
            if (changed != changes.end()) return changed->second.data();
        }
        return data + sector.DataAt();
    }
    // The sector's data to change in place. A container that owns its bytes changes them; one
    // over the caller's bytes keeps the changed sectors beside them (Changes), so that a large
    // container is never copied to change a few sectors. The size and layout never change. The
    // sector is written as the machine's write command writes one, with a normal data mark: its
    // header's deleted-data mark and status become 00 (as Sectors gives it from then on).
    unsigned char* MutableData(const D88Sector& sector);
    // The changed bytes of a container over the caller's bytes, offset -> new bytes: the data of
    // the sectors written, and the mark and status of those whose header changed.
    std::map<std::size_t, std::vector<unsigned char>> Changes() const;

  private:
    void Parse();
    void ParseDisk(D88Disk& disk) const;

    std::vector<unsigned char> owned;
    std::map<std::size_t, std::vector<unsigned char>> changes;  // sector data, by DataAt
    std::map<std::size_t, std::vector<unsigned char>> marks;    // header bytes, apart from the
                                                                // data so no lookup meets them
    const unsigned char* data;
    std::size_t size;
    std::vector<D88Disk> disks;
};
