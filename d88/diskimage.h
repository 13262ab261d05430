// One disk image as sectors, track by track, apart from any container: what a conversion between
// a D88 image and the images drive emulators take (HFE, raw) carries from one to the other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "container.h"

struct SectorImage {
    unsigned char c = 0, h = 0, r = 1, n = 1;
    unsigned char density = 0x00;      // 0x00 double (MFM), 0x40 single (FM)
    unsigned char deletedMark = 0x00;  // 0x10: written with a deleted-data address mark
    unsigned char status = 0x00;       // the controller's result: 0xB0 a data CRC error, ...
    std::vector<unsigned char> data;   // as stored (128 << n bytes unless the disk is protected)
};

struct DiskImage {
    static constexpr int TrackCount = D88Disk::TrackCount;

    std::string name;  // the disk name of a D88 header, at most 16 bytes
    bool writeProtected = false;
    unsigned char media = 0x00;  // 0x00 2D, 0x10 2DD, 0x20 2HD
    // Track cylinder * 2 + head, its sectors in the order they lie; a track with none is not
    // stored.
    std::vector<std::vector<SectorImage>> tracks =
        std::vector<std::vector<SectorImage>>(TrackCount);
};

// Image `disk` of the container, every stored sector as it is (the bytes its track holds).
DiskImage ImageOf(const D88Container& container, int disk);

// The image as one D88 image: its header (name, protection, media, the offset of each stored
// track, its size) and each stored track's sectors, each with its header (the sector count of its
// track, its data size).
std::vector<unsigned char> D88Bytes(const DiskImage& image);

// The bytes of image `disk` of a container exactly as they are stored, header included (its size
// field set to its length when it is the last image and the field says otherwise).
std::vector<unsigned char> ImageBytes(const D88Container& container, int disk);
