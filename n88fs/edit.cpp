/*
 * Makes the changes DiskEditor offers, plus the helpers they rely on: a blank 2D image, checks on
 * entry names and the machine's order for choosing clusters. Each public edit first calls Refresh,
 * so it sees the disk as the last edit left it. It then makes every check it needs (readable
 * sectors, a directory slot, the table copies) before it writes anything. Only then does it change
 * bytes in place through Write, which returns the container's own sector data. The Volume that
 * Refresh builds supplies the table, the directory entries and the files that Put, Remove,
 * SetAttribute and Rename work from.
 */
#include "edit.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian, as the D88 header and the sector headers store their numbers: 0x1234 goes out as
// 34 12.
void PutLe16(unsigned char* at, unsigned value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
// Four bytes, lowest first.
void PutLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A directory entry: 9 name bytes, the attribute at byte 9, the first cluster at byte 10, and FF
// in bytes 11-15 as Put writes it.
constexpr int kEntrySize = 16;
// kDeleted in an entry's first byte marks a removed entry; kEnd there ends the directory.
constexpr unsigned char kDeleted = 0x00, kEnd = 0xFF;

}  // namespace

std::vector<unsigned char> FormatImage(const std::string& diskName) {
    const Geometry& g = k2D;
    const std::size_t sectorBytes = 16 + g.sectorSize;
    // The header, then 80 tracks of 16 sectors, each sector being a 16-byte sector header followed
    // by its data.
    const std::size_t size = D88Disk::HeaderSize + std::size_t{80} * 16 * sectorBytes;
    std::vector<unsigned char> image(size, 0x00);
    // The name is cut to 16 bytes; a shorter name is followed by the zeroes the image starts with.
    std::copy_n(diskName.begin(), std::min<std::size_t>(diskName.size(), 16), image.begin());
    image[0x1B] = g.media;
    // The media byte goes at 0x1B and the size of the whole image at 0x1C; each track's offset
    // goes in the table from 0x20.
    PutLe32(&image[0x1C], static_cast<std::uint32_t>(size));
    std::size_t at = D88Disk::HeaderSize;
    for (int track = 0; track < g.tracks; ++track) {
        // `at` runs on through every sector, so the track offsets follow one another with no gaps.
        PutLe32(&image[0x20 + 4 * track], static_cast<std::uint32_t>(at));
        for (int record = 1; record <= g.sectorsPerTrack; ++record, at += sectorBytes) {
            unsigned char* h = &image[at];
            // Cylinder and head come from the track number: with 2 heads, track 5 is cylinder 2,
            // head 1.
            h[0] = static_cast<unsigned char>(track / g.heads);
            h[1] = static_cast<unsigned char>(track % g.heads);
            h[2] = static_cast<unsigned char>(record);
            h[3] = static_cast<unsigned char>(g.sizeCode);
            // The number of sectors on the track goes at byte 4 and the data length at byte 14;
            // the other header bytes stay 00.
            PutLe16(h + 4, static_cast<unsigned>(g.sectorsPerTrack));
            PutLe16(h + 14, static_cast<unsigned>(g.sectorSize));
            unsigned char* data = h + 16;
            const bool system = track == g.systemTrack;
            // Data sectors start as FF; only the ID sector of the system track starts as 00.
            std::fill_n(data, g.sectorSize, system && record == g.idRecord ? 0x00 : 0xFF);
            // Only the table records of the system track mark the reserved clusters, because the
            // byte index in a table sector is the cluster number.
            for (const int copy : g.tableRecords) {
                if (!system || record != copy) continue;
                for (const int cluster : g.reservedClusters)
                    data[cluster] = table::kReserved;
            }
        }
    }
    return image;
}

// Splits at the first dot only, so any later dots stay in the extension. "PROG.BAS" gives "PROG
// BAS" and "PROG" gives "PROG" followed by five spaces. The lengths are checked before padding, so
// 6 - size and 3 - size never go below zero.
bool EntryName(const std::string& name, std::string& bytes, std::string& error) {
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty()) {
        error = "a file name must not be empty";
        return false;
    }
    if (base.size() > 6 || extension.size() > 3) {
        error = "a file name has at most 6 characters, a dot and 3 more";
        return false;
    }
    bytes = base + std::string(6 - base.size(), ' ') + extension +
            std::string(3 - extension.size(), ' ');
    return ValidEntryName(bytes, error);
}

bool ValidEntryName(const std::string& bytes, std::string& error) {
    // The size is checked first, so bytes[0] below always exists.
    if (bytes.size() != 9) {
        error = "a file name is stored in 9 bytes";
        return false;
    }
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ':') {
            error = "a file name cannot hold control characters or ':'";
            return false;
        }
    }
    // A first byte of FF would end the directory there; a name field that is blank or begins
    // with a space names no file the machine or diskpeel can open.
    if (static_cast<unsigned char>(bytes[0]) == kEnd) {
        error = "a file name cannot begin with the character 0xFF";
        return false;
    }
    if (bytes[0] == ' ') {
        error = "a file name cannot begin with a space";
        return false;
    }
    return true;
}

std::vector<int> AllocateClusters(const std::vector<unsigned char>& table, int count,
                                  const Geometry& g) {
    // `taken` marks clusters that are no longer on offer: the reserved ones and each one already
    // chosen. This way no cluster is handed out twice.
    std::vector<unsigned char> taken(g.clusterCount, 0);
    // The system track is never a file's, whatever its table bytes say.
    for (const int c : g.reservedClusters)
        taken[c] = 1;
    // A cluster is on offer only when it is in range, free in the table and not yet taken.
    const auto available = [&](int c) {
        return c >= 0 && c < g.clusterCount && table[c] == table::kFree && !taken[c];
    };
    // Clusters are numbered track by track, so cylinder n holds clusters n*perCylinder to
    // (n+1)*perCylinder-1.
    const int perCylinder = g.ClustersPerTrack() * g.heads;
    const int systemCylinder = g.systemTrack / g.heads;
    const int cylinders = g.tracks / g.heads;
    std::vector<int> clusters;
    // The first: the side-tracks nearest the system track, below and above in turn.
    for (int distance = 1; clusters.empty() && distance < g.tracks; ++distance) {
        for (const int track : {g.systemTrack - distance, g.systemTrack + distance}) {
            for (int k = 0;
                 clusters.empty() && track >= 0 && track < g.tracks && k < g.ClustersPerTrack();
                 ++k) {
                const int c = track * g.ClustersPerTrack() + k;
                if (available(c)) clusters.push_back(c);
            }
            if (!clusters.empty()) break;
        }
    }
    // Finding no first cluster means that no cluster is free at all.
    if (clusters.empty() && count > 0) return {};
    if (!clusters.empty()) taken[clusters[0]] = 1;
    // Each next: the cylinder of the one before, then farther from the system track, then the
    // other side from the system track on.
    while (static_cast<int>(clusters.size()) < count) {
        // `away` is -1 when the last cluster lies below the system cylinder and +1 otherwise; the
        // system cylinder itself counts as above.
        const int current = clusters.back() / perCylinder;
        const int away = current < systemCylinder ? -1 : 1;
        int found = -1;
        // Scans whole cylinders from `from` in steps of `step`, lowest cluster first within each,
        // and stops at the first cluster on offer.
        const auto search = [&](int from, int step) {
            for (int cylinder = from; found < 0 && cylinder >= 0 && cylinder < cylinders;
                 cylinder += step) {
                for (int c = cylinder * perCylinder; found < 0 && c < (cylinder + 1) * perCylinder;
                     ++c) {
                    if (available(c)) found = c;
                }
            }
        };
        // Searches the current cylinder and beyond it first. Next it goes from the system cylinder
        // outward on the other side. Last it goes from the system cylinder back out on this side,
        // which reaches the cylinders between the system cylinder and the current one.
        search(current, away);
        if (found < 0) search(systemCylinder, -away);
        if (found < 0) search(systemCylinder, away);
        if (found < 0) return {};
        taken[found] = 1;
        clusters.push_back(found);
    }
    return clusters;
}

// Keeps references, so the container and the geometry must outlive the editor. `volume` stays null
// until Refresh, which every public edit calls first.
DiskEditor::DiskEditor(D88Container& container, int disk, const Geometry& geometry)
    : container(container), disk(disk), g(geometry) {}

void DiskEditor::Refresh() {
    volume = std::make_unique<Volume>(container, disk, g);
}

bool DiskEditor::Good(int track, int record) const {
    return volume->Sector(track, record).state == SectorState::Good;
}

// The sector must exist, which Good checks, because its sector pointer is dereferenced here.
unsigned char* DiskEditor::Write(int track, int record) {
    return container.MutableData(*volume->Sector(track, record).sector);
}

unsigned char* DiskEditor::EntryBytes(int entry) {
    const int perSector = g.sectorSize / kEntrySize;
    // With 256-byte sectors, 16 entries share a sector: entry 37 lies in record 3 at offset 80.
    return Write(g.systemTrack, 1 + entry / perSector) + entry % perSector * kEntrySize;
}

bool DiskEditor::EntryWritable(int entry, std::string& error) const {
    if (volume->EntryRead(entry)) return true;
    error = "a directory sector cannot be read, so it is not written";
    return false;
}

bool DiskEditor::ClusterWritable(int cluster) const {
    // A cluster is writable only when every one of its sectors is Good.
    for (int k = 0; k < g.sectorsPerCluster; ++k) {
        if (!Good(g.ClusterTrack(cluster), g.ClusterFirstRecord(cluster) + k)) return false;
    }
    return true;
}

// Needs an exact match of all 9 bytes; the returned pointer is valid only as long as the Volume
// passed in.
const DiskFile* DiskEditor::Named(const std::string& nameBytes, const Volume& volume) const {
    for (const DiskFile& file : volume.Files()) {
        if (file.nameBytes == nameBytes) return &file;
    }
    return nullptr;
}

bool DiskEditor::TableWritable(std::string& error) const {
    // Reports the first copy that cannot be read. Any single unreadable copy stops the edit, since
    // all three copies are written.
    for (const int record : g.tableRecords) {
        if (Good(g.systemTrack, record)) continue;
        error = "table copy in record " + std::to_string(record) +
                " cannot be read, so it is not written";
        return false;
    }
    return true;
}

void DiskEditor::WriteTable(const std::vector<unsigned char>& table) {
    // The bytes of the clusters; what follows them in each copy stays as it is.
    for (const int record : g.tableRecords)
        std::copy_n(table.begin(), g.clusterCount, Write(g.systemTrack, record));
}

bool DiskEditor::Put(const std::string& nameBytes, unsigned char attribute,
                     const std::vector<unsigned char>& contents, bool replace, std::string& error) {
    // Reads the image afresh, so a file to be replaced, or one changed by an earlier edit, is seen
    // as it now stands.
    Refresh();
    const Volume& volume = *this->volume;
    if (!volume.IsN88()) {
        error = "not an N88-BASIC 2D disk";
        return false;
    }
    if (!ValidEntryName(nameBytes, error)) return false;
    const DiskFile* old = Named(nameBytes, volume);
    // Bit 0x10 of the attribute is the one this code treats as the P flag.
    if (old && (old->attribute & 0x10)) {
        error = "on the disk and write-protected: clear its P flag first";
        return false;
    }
    if (old && !replace) {
        error = "on the disk already: give --replace to replace it";
        return false;
    }
    // What the disk holds once the old file is gone, and the clusters the new one may take: free
    // in every table copy that was read (or the old file's, where every copy agrees on them),
    // never the system track's, and with every sector there to be written.
    std::vector<unsigned char> table(volume.Table().begin(), volume.Table().end());
    // `candidates` starts with every cluster reserved, so AllocateClusters sees only the clusters
    // cleared below as free.
    std::vector<unsigned char> candidates(g.clusterCount, table::kReserved);
    int free = 0, writable = 0;
    for (int c = 0; c < g.clusterCount; ++c) {
        const bool freed =
            old && std::find(old->clusters.begin(), old->clusters.end(), c) != old->clusters.end();
        // A cluster of the old file counts as free only when each table copy that was read holds
        // the same byte for it as the table the volume follows; a copy that was not read does not
        // object.
        bool agreed = freed;
        for (int k = 0; k < 3 && agreed; ++k) {
            agreed = !volume.TableCopyRead(k) || volume.TableCopy(k)[c] == volume.Table()[c];
        }
        // `table` is what gets written, and the old file's clusters are freed in it whatever the
        // copies say.
        if (freed) table[c] = table::kFree;
        // `free` counts the clusters that may be taken, and `writable` counts those among them
        // whose sectors are all Good. Only the writable ones become candidates.
        if (!volume.Takeable(c) && !agreed) continue;
        ++free;
        if (!ClusterWritable(c)) continue;
        ++writable;
        candidates[c] = table::kFree;
    }
    // Counts sectors of 256 bytes, at least one even for empty contents. For example, 1000 bytes
    // give 4 sectors, which need 1 cluster when a cluster holds 8 sectors.
    const int sectors = std::max<int>(1, static_cast<int>((contents.size() + 255) / 256));
    const int count = (sectors + g.sectorsPerCluster - 1) / g.sectorsPerCluster;
    const std::vector<int> clusters = AllocateClusters(candidates, count, g);
    if (clusters.empty()) {
        // Two clusters are reserved on every disk, so a file that needs more than the rest can
        // never fit. Otherwise the message says whether unreadable sectors are what left too few
        // clusters.
        const int capacity = g.clusterCount - 2;
        const std::string needed =
            std::to_string(count) + (count == 1 ? " cluster needed, " : " clusters needed, ");
        if (count > capacity) {
            error = "larger than a disk: " + needed + "a disk holds " + std::to_string(capacity);
        } else if (writable < free) {
            error = "the disk is full: " + needed + std::to_string(writable) +
                    " free that can be written (" + std::to_string(free - writable) +
                    " more lie on sectors that cannot be read)";
        } else {
            error = "the disk is full: " + needed + std::to_string(free) + " free";
        }
        return false;
    }
    int slot = -1;
    // Takes the first readable entry that is deleted, holds the end mark, or is the old file's own
    // entry; if the old entry comes first, it is reused in place.
    for (int k = 0; k < g.EntryCount() && slot < 0; ++k) {
        const unsigned char first = volume.Entry(k)[0];
        if (volume.EntryRead(k) &&
            (first == kDeleted || first == kEnd || (old && old->entry == k))) {
            slot = k;
        }
    }
    if (slot < 0) {
        error = "the directory is full";
        return false;
    }
    // Every sector this writes must be there to be written, before anything is.
    const bool endMark = volume.Entry(slot)[0] == kEnd;
    const bool nextSlot = endMark && slot + 1 < g.EntryCount();
    if ((nextSlot && !EntryWritable(slot + 1, error)) || !TableWritable(error)) return false;

    // Each cluster's table byte names the next cluster, and the last one gets 0xC0 plus the number
    // of sectors used in it. With 8 sectors per cluster, 20 sectors take 3 clusters, and the last
    // byte is 0xC4 (20 - 16 = 4).
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const bool last = k + 1 == clusters.size();
        const int used = sectors - static_cast<int>(k) * g.sectorsPerCluster;
        table[clusters[k]] = static_cast<unsigned char>(
            last ? 0xC0 + std::min(used, g.sectorsPerCluster) : clusters[k + 1]);
    }
    WriteTable(table);
    // Sector k lies in cluster k / sectorsPerCluster, at that cluster's first record plus the
    // remainder. `from` is clamped, so empty contents still write one zeroed sector.
    for (int k = 0; k < sectors; ++k) {
        const int c = clusters[k / g.sectorsPerCluster];
        unsigned char* data =
            Write(g.ClusterTrack(c), g.ClusterFirstRecord(c) + k % g.sectorsPerCluster);
        const std::size_t from =
            std::min(static_cast<std::size_t>(k) * g.sectorSize, contents.size());
        const std::size_t length = std::min<std::size_t>(g.sectorSize, contents.size() - from);
        std::fill_n(data, g.sectorSize, 0x00);
        std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(from), length, data);
    }
    // When a different slot was taken, the old entry is deleted, so the name appears only once.
    if (old && old->entry != slot) EntryBytes(old->entry)[0] = kDeleted;
    unsigned char* entry = EntryBytes(slot);
    std::copy_n(nameBytes.begin(), 9, entry);
    entry[9] = attribute;
    // The entry holds only the first cluster; the rest follow from the chain just written.
    entry[10] = static_cast<unsigned char>(clusters[0]);
    std::fill_n(entry + 11, 5, 0xFF);
    // The end mark moves on to the next slot, so that no old entry there comes back to life.
    if (nextSlot && volume.Entry(slot + 1)[0] != kEnd) EntryBytes(slot + 1)[0] = kEnd;
    return true;
}

bool DiskEditor::Remove(const DiskFile& file, std::string& error) {
    Refresh();
    if (file.attribute & 0x10) {
        error = "write-protected: clear its P flag first";
        return false;
    }
    if (!EntryWritable(file.entry, error) || !TableWritable(error)) return false;
    // The table the volume follows, with the file's clusters freed, goes into all three copies;
    // the file's data sectors are left untouched.
    std::vector<unsigned char> table(volume->Table().begin(), volume->Table().end());
    for (const int c : file.clusters)
        table[c] = table::kFree;
    WriteTable(table);
    EntryBytes(file.entry)[0] = kDeleted;
    return true;
}

bool DiskEditor::SetAttribute(const DiskFile& file, unsigned char set, unsigned char clear,
                              std::string& error) {
    Refresh();
    if (!EntryWritable(file.entry, error)) return false;
    unsigned char* entry = EntryBytes(file.entry);
    // Clear is applied after set, so a bit given in both ends up clear.
    entry[9] = static_cast<unsigned char>((entry[9] | set) & ~clear);
    return true;
}

bool DiskEditor::Rename(const DiskFile& file, const std::string& nameBytes, std::string& error) {
    Refresh();
    if (!ValidEntryName(nameBytes, error)) return false;
    const DiskFile* other = Named(nameBytes, *volume);
    // Renaming a file to its own name is allowed; only another entry that already holds the name
    // makes the rename fail.
    if (other && other->entry != file.entry) {
        error = "another file has that name";
        return false;
    }
    if (!EntryWritable(file.entry, error)) return false;
    std::copy_n(nameBytes.begin(), 9, EntryBytes(file.entry));
    return true;
}
