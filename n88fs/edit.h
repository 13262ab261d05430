// Changes to the N88-BASIC file system of one image, made in a container held in memory: storing,
// removing and renaming files and setting their flags, as the machine's SAVE, KILL, NAME and SET
// leave a disk. Only the data of the directory sectors, the three table sectors and the file's own
// sectors change; every other byte of the container stays as it was. Nothing here writes a file
// or prints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "container.h"
#include "volume.h"

// A freshly formatted 2D data disk as the emulators format it, as one D88 image: 80 tracks of 16
// sectors of 256 bytes in order, every data byte FF but the ID sector (00) and the reserved
// clusters 74 and 75 (FE) in the three table copies; the disk name (at most 16 bytes) in its
// header. 348,848 bytes.
std::vector<unsigned char> FormatImage(const std::string& diskName);

// The 9 name bytes of an entry for `name` (PC-8801 characters): split at the first dot into at
// most 6 and 3 characters, each padded with spaces. False, with `error` set, for a name the
// directory cannot hold (see ValidEntryName), empty or too long.
bool EntryName(const std::string& name, std::string& bytes, std::string& error);
// Whether the 9 bytes can name a file: none of 0x00-0x1F, 0x7F or ':', and a first byte that is
// neither the end mark 0xFF nor a space. False, with `error` set, when not.
bool ValidEntryName(const std::string& bytes, std::string& error);

// The clusters a new file of `count` clusters takes from the free ones of `table` (never those of
// the system track, whatever the table says of them), in the machine's order: the first nearest the
// system track (the side-tracks below and above it in turn), each next one in the cylinder of the
// one before or the nearest cylinder farther from the system track, then on the other side. Empty
// when there are not enough.
std::vector<int> AllocateClusters(const std::vector<unsigned char>& table, int count,
                                  const Geometry& geometry = k2D);

class DiskEditor {
  public:
    // Edits image `disk` of `container`, which must own its bytes.
    DiskEditor(D88Container& container, int disk, const Geometry& geometry = k2D);

    // Stores `contents` (padded with 00 to its last sector; at least one sector) under the 9
    // `nameBytes` with `attribute`. A file of that name is replaced only with `replace`, and never
    // when it is write-protected. Its clusters are free in every table copy that was read and lie
    // on sectors that can be written; the chains of the copy the volume follows are written into
    // all three. False, with `error` set, and nothing changed, when the file cannot be stored: a
    // name no file can have, no free directory slot, not enough such clusters, a directory or
    // table sector it would be written into cannot be read. Every sector written gets a normal
    // data mark.
    bool Put(const std::string& nameBytes, unsigned char attribute,
             const std::vector<unsigned char>& contents, bool replace, std::string& error);
    // Removes the file: 00 in the first byte of its entry, its clusters free in all three table
    // copies; its data stays. Never a write-protected file.
    bool Remove(const DiskFile& file, std::string& error);
    // Sets and clears attribute bits of the file's entry.
    bool SetAttribute(const DiskFile& file, unsigned char set, unsigned char clear,
                      std::string& error);
    // Gives the file the 9 name bytes `nameBytes`, unless another file has them.
    bool Rename(const DiskFile& file, const std::string& nameBytes, std::string& error);

  private:
    // Reads the image afresh, as the last change left it.
    void Refresh();
    // Whether the sector can be read, and so written: nothing is written into one that is
    // missing, short or read with an error status. Every check is made before anything is
    // written, so a refused change changes nothing.
    bool Good(int track, int record) const;
    bool ClusterWritable(int cluster) const;
    bool EntryWritable(int entry, std::string& error) const;
    bool TableWritable(std::string& error) const;
    // The data of a good sector (or entry), to change in place.
    unsigned char* Write(int track, int record);
    unsigned char* EntryBytes(int entry);
    // Writes the table bytes of the 160 clusters into all three copies.
    void WriteTable(const std::vector<unsigned char>& table);
    const DiskFile* Named(const std::string& nameBytes, const Volume& volume) const;

    D88Container& container;
    int disk;
    const Geometry& g;
    std::unique_ptr<Volume> volume;
};
