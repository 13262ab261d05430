/*
 * Reads one image of a D88 container as an N88-BASIC disk: its sectors placed by track and record,
 * its three allocation-table copies, its directory, and the cluster chain of each file. The
 * constructor does all the reading in order. It places the sectors first, because the tables and
 * the directory are taken only from sectors in a good state. It then chooses the table copy to
 * follow and reads the entries, whose chains ReadFile walks in that copy. LayoutSector pointers
 * point into the found vector held by the volume. Takeable and FreeClusters judge free space over
 * every readable copy, and FileBytes rebuilds a file with zeros where its sectors cannot be read.
 */
#include "volume.h"

#include <algorithm>
#include <cstring>

#include "listing.h"

const Geometry k2D = {"2D", 0x00, 2, 80, 16, 256, 1, 37, 12, 13, {14, 15, 16}, 8, 160, {74, 75}};

namespace table {
// A byte is a table value when it names a cluster of the disk, falls in the last-cluster range, or
// is kReserved or above; any other byte counts as damage.
bool Meaningful(unsigned char value, int clusterCount) {
    return value < clusterCount || (value >= kLastFirst && value <= kLastEnd) || value >= kReserved;
}
}  // namespace table

namespace {

// The least number of the 160 table bytes that must hold table values for a disk to be taken for
// an N88-BASIC disk: a few may be damaged, random bytes or a CP/M disk's 0xE5 fill are not.
constexpr int kRecognisedTableBytes = 152;

std::string Trimmed(const unsigned char* bytes, int length) {
    // Only trailing spaces are dropped; leading and inner spaces stay.
    while (length > 0 && bytes[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

std::string FileName(const unsigned char* entry) {
    // The 6 name bytes and the 3 extension bytes are trimmed separately, and the dot is added only
    // with an extension: GAME, two spaces, BAS gives GAME.BAS; DATA followed by five spaces gives
    // DATA.
    const std::string extension = Trimmed(entry + 6, 3);
    return Trimmed(entry, 6) + (extension.empty() ? "" : "." + extension);
}

Volume::Volume(const D88Container& container, int disk, const Geometry& geometry)
    : container(container), image(container.Disks()[disk]), geometry_(geometry) {
    const Geometry& g = geometry_;
    sectors.resize(static_cast<std::size_t>(g.tracks) * g.sectorsPerTrack);
    // Never more than one a layout sector, so the pointers into it stay where they are.
    found.reserve(sectors.size());
    std::vector<D88Sector> stored;
    // Tracks are read only up to the lesser of the layout's count and D88Disk::TrackCount.
    for (int track = 0; track < g.tracks && track < D88Disk::TrackCount; ++track) {
        // Each sector of the track once, wherever it lies: the first with a C/H/R counts.
        container.Sectors(disk, track, stored);
        for (const D88Sector& sector : stored) {
            // A sector belongs here only when its C and H match the track and its R is from 1 to
            // sectorsPerTrack; with 2 heads, track 5 needs C 2 and H 1. Any other sector is
            // ignored.
            if (sector.c != track / g.heads || sector.h != track % g.heads || sector.r < 1 ||
                sector.r > g.sectorsPerTrack) {
                continue;
            }
            LayoutSector& s = sectors[track * g.sectorsPerTrack + sector.r - 1];
            // A later sector with the same record only raises duplicates; the first one stays the
            // sector that is read.
            if (s.sector) {
                ++s.duplicates;
            } else {
                found.push_back(sector);
                s.sector = &found.back();
            }
        }
        for (int record = 1; record <= g.sectorsPerTrack; ++record) {
            LayoutSector& s = sectors[track * g.sectorsPerTrack + record - 1];
            // The tests run in order, so a sector of the wrong size that also has a bad status is
            // Short, not Error.
            if (!s.sector) {
                s.state = SectorState::Missing;
            } else if (s.sector->n != g.sizeCode ||
                       s.sector->dataLength < static_cast<std::size_t>(g.sectorSize)) {
                s.state = SectorState::Short;
            } else if (s.sector->status != 0x00 && s.sector->status != 0x10) {
                s.state = SectorState::Error;  // 0x10 is a good read of a deleted-data sector
            } else {
                s.state = SectorState::Good;
            }
        }
    }
    // Only Good sectors are copied; any other state returns false and leaves out untouched.
    const auto read = [&](int track, int record, unsigned char* out) {
        const LayoutSector& s = Sector(track, record);
        if (s.state != SectorState::Good) return false;
        std::copy_n(container.Data(*s.sector), g.sectorSize, out);
        return true;
    };

    int first = -1, readCount = 0;
    for (int k = 0; k < 3; ++k) {
        // A copy that cannot be read stays all zeros and is flagged in tableRead.
        tables[k].assign(g.sectorSize, 0);
        tableRead[k] = read(g.systemTrack, g.tableRecords[k], tables[k].data());
        if (!tableRead[k]) continue;
        if (first < 0) first = k;
        ++readCount;
    }
    // The fallback is the first readable copy, or copy 0 when none can be read.
    tableUsed = first < 0 ? 0 : first;
    for (int k = 0; k < 3; ++k) {
        if (!tableRead[k]) continue;
        int agreeing = 0;
        // Each copy counts itself, and only the first clusterCount bytes are compared. With three
        // copies read and copies 1 and 2 equal, copy 0 has 1 of 3; copy 1 has 2, and 4 > 3 picks
        // it. With two copies read that differ, neither has a majority, so the first stays.
        for (int other = 0; other < 3; ++other) {
            agreeing += tableRead[other] &&
                        std::equal(tables[k].begin(), tables[k].begin() + g.clusterCount,
                                   tables[other].begin());
        }
        if (2 * agreeing > readCount) {
            tableUsed = k;
            break;
        }
    }
    // Judged on the copy the chains follow, which is the one a change writes into all three.
    const int meaningful = static_cast<int>(
        std::count_if(Table().begin(), Table().begin() + g.clusterCount,
                      [&](unsigned char v) { return table::Meaningful(v, g.clusterCount); }));
    // A disk is taken as N88 only when its media byte matches, at least one table copy was read,
    // and the copy in use has at least 152 meaningful bytes.
    n88 = image.media == g.media && first >= 0 && meaningful >= kRecognisedTableBytes;

    directory.assign(static_cast<std::size_t>(g.directoryRecords) * g.sectorSize, 0);
    entryRead.assign(g.EntryCount(), false);
    const int perSector = g.sectorSize / 16;
    for (int record = 1; record <= g.directoryRecords; ++record) {
        // A directory sector that cannot be read stays zero, and its entries stay flagged as
        // unread.
        if (!read(g.systemTrack, record, &directory[(record - 1) * g.sectorSize])) continue;
        for (int k = 0; k < perSector; ++k)
            entryRead[(record - 1) * perSector + k] = true;
    }
    // A disk that is not N88 keeps its directory bytes but lists no files.
    if (!n88) return;
    for (int k = 0; k < g.EntryCount(); ++k) {
        if (!entryRead[k]) continue;  // an entry that cannot be read says nothing of the others
        const unsigned char* entry = Entry(k);
        // 0xFF ends the directory; 0x00 only marks an empty entry, and the scan goes on.
        if (entry[0] == 0xFF) break;
        if (entry[0] == 0x00) continue;
        DiskFile file;
        file.entry = k;
        file.nameBytes.assign(reinterpret_cast<const char*>(entry), 9);
        file.name = FileName(entry);
        file.attribute = entry[9];
        // Bit 0x01 wins over 0x80, so an attribute of 0x81 is Binary.
        file.type = entry[9] & 0x01   ? FileType::Binary
                    : entry[9] & 0x80 ? FileType::Basic
                                      : FileType::Ascii;
        file.writeProtected = entry[9] & 0x10;
        file.encrypted = entry[9] & 0x20;
        file.readAfterWrite = entry[9] & 0x40;
        ReadFile(file);
        files.push_back(std::move(file));
    }
}

const LayoutSector& Volume::Sector(int track, int record) const {
    return sectors[static_cast<std::size_t>(track) * geometry_.sectorsPerTrack + record - 1];
}

// A reserved cluster is never takeable. Any other cluster is takeable only when every readable
// copy marks it free, and no cluster is takeable when no copy could be read.
bool Volume::Takeable(int cluster) const {
    for (const int reserved : geometry_.reservedClusters) {
        if (cluster == reserved) return false;
    }
    bool read = false;
    for (int k = 0; k < 3; ++k) {
        if (!tableRead[k]) continue;
        if (tables[k][cluster] != table::kFree) return false;
        read = true;
    }
    return read;
}

int Volume::FreeClusters() const {
    // No free space is counted on a disk that is not N88.
    if (!n88) return 0;
    int free = 0;
    for (int c = 0; c < geometry_.clusterCount; ++c)
        free += Takeable(c);
    return free;
}

void Volume::ReadFile(DiskFile& file) const {
    const Geometry& g = geometry_;
    const std::vector<unsigned char>& t = Table();
    std::vector<bool> held(g.clusterCount);
    // The chain starts at entry byte 10. previous stays -1 until a cluster is accepted, so
    // faultCluster is -1 when the first cluster is already out of range.
    int cluster = Entry(file.entry)[10], previous = -1;
    for (;;) {
        // Each fault stops the walk and keeps the clusters taken so far in file.clusters.
        if (cluster >= g.clusterCount) {
            file.fault = ChainFault::OutOfRange;
            file.faultCluster = previous;
            break;
        }
        // held marks the clusters already taken, so a chain that comes back to one stops as a Loop
        // instead of running forever.
        if (held[cluster]) {
            file.fault = ChainFault::Loop;
            file.faultCluster = previous;
            break;
        }
        // The system track holds the directory and the tables, never a file's bytes.
        if (cluster == g.reservedClusters[0] || cluster == g.reservedClusters[1]) {
            file.fault = ChainFault::System;
            file.faultCluster = previous < 0 ? cluster : previous;
            break;
        }
        const unsigned char value = t[cluster];
        // A0-BF name clusters past the disk: met as such at the next step.
        const bool pastDisk = value >= g.clusterCount && value < 0xC0;
        if (!pastDisk && (value == table::kFree || value == table::kReserved ||
                          !table::Meaningful(value, g.clusterCount))) {
            file.fault = ChainFault::Free;
            file.faultCluster = previous < 0 ? cluster : previous;
            break;
        }
        held[cluster] = true;
        file.clusters.push_back(cluster);
        // A last-cluster value ends the chain, and its low four bits give the sectors used there.
        // With 8 sectors a cluster, a two-cluster chain whose last value has low bits 3 holds 8 +
        // 3 = 11 sectors.
        if (value >= table::kLastFirst) {
            file.sectors += value & 0x0F;
            break;
        }
        file.sectors += g.sectorsPerCluster;
        previous = cluster;
        cluster = value;
    }
    // The sectors of the file that cannot be read.
    int left = file.sectors;
    for (const int c : file.clusters) {
        for (int k = 0; k < g.sectorsPerCluster && left > 0; ++k, --left) {
            const int track = g.ClusterTrack(c), record = g.ClusterFirstRecord(c) + k;
            if (Sector(track, record).state != SectorState::Good) {
                file.unreadable.emplace_back(track, record);
            }
        }
    }

    switch (file.type) {
        case FileType::Basic:
            // An encrypted program is not decoded, so no length is set for it.
            if (!file.encrypted) {
                const std::vector<unsigned char> bytes = FileBytes(file);
                const Listing listing = ListProgram(bytes.data(), bytes.size());
                if (listing.form == ProgramForm::Tokenized && listing.damage == Damage::None) {
                    file.lengthKnown = true;
                    file.length = listing.end;
                }
            }
            break;
        case FileType::Ascii: {
            // Up to the first 0x1A, found in the sectors where they lie.
            file.lengthKnown = true;
            // The length starts as the whole chain's size and is cut at the first 0x1A. A sector
            // that cannot be read is skipped, so a 0x1A in it is not seen.
            file.length = file.Size();
            std::size_t at = 0;
            for (std::size_t k = 0; k < file.clusters.size() && at < file.length; ++k) {
                const int c = file.clusters[k];
                // at steps 256 bytes a sector. A 0x1A at offset 10 of the second sector gives 266,
                // and at then passes the length, so the scan ends there.
                for (int r = 0; r < g.sectorsPerCluster && at < file.length; ++r, at += 256) {
                    const LayoutSector& s = Sector(g.ClusterTrack(c), g.ClusterFirstRecord(c) + r);
                    if (s.state != SectorState::Good) continue;  // read as zero bytes
                    const unsigned char* data = container.Data(*s.sector);
                    const void* end = std::memchr(data, 0x1A, g.sectorSize);
                    if (end) file.length = at + (static_cast<const unsigned char*>(end) - data);
                }
            }
            break;
        }
        case FileType::Binary:
            // The header comes from the first sector, as zeros when that sector cannot be read,
            // and hasAddresses is set in either case.
            if (file.sectors > 0) {
                unsigned char bytes[4] = {};
                const int c = file.clusters[0];
                const LayoutSector& s = Sector(g.ClusterTrack(c), g.ClusterFirstRecord(c));
                if (s.state == SectorState::Good) std::copy_n(container.Data(*s.sector), 4, bytes);
                file.hasAddresses = true;
                file.load = bytes[0] | bytes[1] << 8;
                file.end = bytes[2] | bytes[3] << 8;
                // The length counts only when load is not past end and the result fits the chain:
                // load 0xC000 and end 0xC100 give 4 + 0x100 = 260 bytes.
                if (file.load <= file.end && 4 + (file.end - file.load) <= file.Size()) {
                    file.lengthKnown = true;
                    file.length = 4 + (file.end - file.load);
                }
            }
            break;
    }
}

std::vector<unsigned char> Volume::FileBytes(const DiskFile& file) const {
    const Geometry& g = geometry_;
    // The buffer starts as zeros, so sectors that cannot be read stay zero in the result.
    std::vector<unsigned char> bytes(file.Size(), 0);
    int sector = 0;
    for (const int c : file.clusters) {
        // sector counts across clusters up to file.sectors, and the file's sector k is copied to
        // byte k times sectorSize.
        for (int k = 0; k < g.sectorsPerCluster && sector < file.sectors; ++k, ++sector) {
            const LayoutSector& s = Sector(g.ClusterTrack(c), g.ClusterFirstRecord(c) + k);
            if (s.state == SectorState::Good) {
                std::copy_n(container.Data(*s.sector), g.sectorSize,
                            bytes.begin() + static_cast<std::ptrdiff_t>(sector) * g.sectorSize);
            }
        }
    }
    return bytes;
}
