// The N88-BASIC file system of one disk image: its layout as data, the sectors of that layout and
// their state, the directory, the three copies of the allocation table, and each file with its
// chain, type, flags, size and true length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "container.h"

// Where everything lies on one kind of disk. The 2D disk is the one known well; the others of the
// family (2DD, 2HD) differ only in these numbers.
struct Geometry {
    const char* name;
    unsigned char media;  // the container's media byte
    int heads, tracks, sectorsPerTrack, sectorSize, sizeCode;
    int systemTrack;       // container track index: cylinder * heads + head
    int directoryRecords;  // records 1 to this hold the directory
    int idRecord;          // the ID sector
    int tableRecords[3];   // the three copies of the allocation table
    int sectorsPerCluster, clusterCount;
    int reservedClusters[2];  // the system track's clusters, 0xFE on every disk

    int EntryCount() const { return directoryRecords * sectorSize / 16; }
    int ClustersPerTrack() const { return sectorsPerTrack / sectorsPerCluster; }
    int ClusterTrack(int cluster) const { return cluster / ClustersPerTrack(); }
    int ClusterFirstRecord(int cluster) const {
        return 1 + cluster % ClustersPerTrack() * sectorsPerCluster;
    }
    int ClusterOf(int track, int record) const {
        return track * ClustersPerTrack() + (record - 1) / sectorsPerCluster;
    }
};

// 40 cylinders, 2 heads, 16 sectors of 256 bytes; the system track is cylinder 18 head 1.
extern const Geometry k2D;

// Allocation table values.
namespace table {
constexpr unsigned char kFree = 0xFF;
constexpr unsigned char kReserved = 0xFE;
constexpr unsigned char kLastFirst = 0xC1, kLastEnd = 0xC8;  // last cluster: C0 + its sectors
// Whether a table byte means anything: a next cluster, a last cluster, free or reserved.
bool Meaningful(unsigned char value, int clusterCount);
}  // namespace table

enum class SectorState { Good, Missing, Short, Error };

// One sector of the layout as found in the image.
struct LayoutSector {
    const D88Sector* sector = nullptr;  // the volume's copy of its header; null when missing
    SectorState state = SectorState::Missing;
    int duplicates = 0;  // more sectors of its track with the same C/H/R
};

enum class FileType { Basic, Ascii, Binary };

enum class ChainFault {
    None,
    OutOfRange,  // a cluster number past the disk
    Loop,        // the chain comes back to a cluster it holds
    Free,        // the chain reaches a cluster marked free or reserved, or a meaningless value
    System,      // the chain reaches a cluster of the system track, whatever the table says there
};

struct DiskFile {
    int entry = 0;          // position in the directory, from 0
    std::string nameBytes;  // the 9 bytes of name and extension
    std::string name;       // the fields without trailing spaces, joined by a dot
    unsigned char attribute = 0;
    FileType type = FileType::Ascii;
    bool writeProtected = false, readAfterWrite = false, encrypted = false;
    std::vector<int> clusters;  // in chain order
    int sectors = 0;            // the sectors that belong to it
    ChainFault fault = ChainFault::None;
    int faultCluster = -1;  // the cluster whose table value the fault was met at
    std::vector<std::pair<int, int>> unreadable;  // track and record of each sector not read
    bool lengthKnown = false;
    std::size_t length = 0;      // the true length, when known
    bool hasAddresses = false;   // a machine-code file of 4 bytes or more
    unsigned load = 0, end = 0;  // its BSAVE header: start, and end (exclusive)

    std::size_t Size() const { return static_cast<std::size_t>(sectors) * 256; }
    bool Damaged() const { return fault != ChainFault::None || !unreadable.empty(); }
};

class Volume {
  public:
    // Reads image `disk` of the container, fresh: nothing is carried over from another image.
    Volume(const D88Container& container, int disk, const Geometry& geometry = k2D);
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const Geometry& geometry() const { return geometry_; }
    // The image's header as the container read it: its name, media and track entries.
    const D88Disk& Image() const { return image; }
    // Whether the image is an N88-BASIC disk of this geometry: its media byte says so and the
    // copy of the allocation table that the chains follow holds table values in at least 152 of
    // its 160 bytes (a CP/M or Hu-BASIC disk holds 0xE5 there).
    bool IsN88() const { return n88; }
    const LayoutSector& Sector(int track, int record) const;
    // The table bytes of copy k (0 to 2) as read, and whether that copy could be read.
    const std::vector<unsigned char>& TableCopy(int k) const { return tables[k]; }
    bool TableCopyRead(int k) const { return tableRead[k]; }
    // The copy the chains are walked in: the one that a majority of the copies that were read
    // agree with in the bytes of the clusters, else the first that was read; so one damaged copy
    // never outvotes two good ones.
    const std::vector<unsigned char>& Table() const { return tables[tableUsed]; }
    int TableUsed() const { return tableUsed; }
    // Whether a change may take the cluster: not one of the system track's, and free in every
    // copy of the table that was read.
    bool Takeable(int cluster) const;
    // The directory's 16-byte entries, those of unreadable sectors zero, and whether entry k was
    // read.
    const unsigned char* Entry(int k) const { return &directory[16 * k]; }
    bool EntryRead(int k) const { return entryRead[k]; }
    // The live files: entries before the first end mark (0xFF) that are not deleted (0x00).
    const std::vector<DiskFile>& Files() const { return files; }
    // The clusters a change may take (see Takeable).
    int FreeClusters() const;
    // The bytes of a file as its chain gives them; sectors that cannot be read are zero bytes.
    std::vector<unsigned char> FileBytes(const DiskFile& file) const;

  private:
    void ReadFile(DiskFile& file) const;

    const D88Container& container;
    const D88Disk& image;
    const Geometry& geometry_;
    bool n88 = false;
    std::vector<LayoutSector> sectors;  // tracks * sectorsPerTrack
    std::vector<D88Sector> found;       // the headers they point to, one per layout sector
    std::vector<unsigned char> tables[3];
    bool tableRead[3] = {};
    int tableUsed = 0;
    std::vector<unsigned char> directory;
    std::vector<bool> entryRead;
    std::vector<DiskFile> files;
};

// The name as `ls` shows it, from the 9 name bytes of an entry.
std::string FileName(const unsigned char* entry);
