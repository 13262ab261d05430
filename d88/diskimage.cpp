/*
 * Converts between a D88 container and a DiskImage, in both directions, and copies one stored
 * image out whole. ImageOf copies the sectors of every track slot of one image, with their
 * identification, marks, status and data. D88Bytes builds a standalone D88 image from a DiskImage:
 * a zeroed header, then each non-empty track with a 16-byte header before each sector. ImageBytes
 * copies an image's stored bytes as they are, apart from the size field.
 */
#include "diskimage.h"

#include <algorithm>

namespace {

void PutLe16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(std::vector<unsigned char>& out, std::size_t at, std::size_t value) {
    for (int k = 0; k < 4; ++k)
        out[at + k] = static_cast<unsigned char>(value >> 8 * k);
}

}  // namespace

// `disk` must be a valid index into Disks(); the same `stored` vector is passed to Sectors for
// every track.
DiskImage ImageOf(const D88Container& container, int disk) {
    DiskImage image;
    const D88Disk& d = container.Disks()[disk];
    image.name = d.name;
    image.writeProtected = d.writeProtected;
    image.media = d.media;
    std::vector<D88Sector> stored;
    for (int t = 0; t < DiskImage::TrackCount; ++t) {
        container.Sectors(disk, t, stored);
        for (const D88Sector& s : stored) {
            SectorImage sector;
            sector.c = s.c;
            sector.h = s.h;
            sector.r = s.r;
            sector.n = s.n;
            sector.density = s.density;
            sector.deletedMark = s.deletedMark;
            sector.status = s.status;
            const unsigned char* data = container.Data(s);
            sector.data.assign(data, data + s.dataLength);
            image.tracks[t].push_back(std::move(sector));
        }
    }
    return image;
}

std::vector<unsigned char> D88Bytes(const DiskImage& image) {
    // Header fields not set below stay 0, so a track with no sectors keeps offset 0 in the table.
    std::vector<unsigned char> out(D88Disk::HeaderSize, 0);
    std::copy_n(image.name.begin(), std::min<std::size_t>(image.name.size(), 16), out.begin());
    out[0x1A] = image.writeProtected ? 0x10 : 0x00;
    out[0x1B] = image.media;
    for (int t = 0; t < DiskImage::TrackCount; ++t) {
        const std::vector<SectorImage>& track = image.tracks[t];
        if (track.empty()) continue;
        // The track's offset is where its first sector header is about to be appended, that is the
        // current length of the output.
        PutLe32(out, 0x20 + 4 * t, out.size());
        for (const SectorImage& s : track) {
            const std::size_t at = out.size();
            out.resize(at + 16, 0);
            out[at] = s.c;
            out[at + 1] = s.h;
            out[at + 2] = s.r;
            out[at + 3] = s.n;
            // Every sector header of a track carries that track's full sector count.
            PutLe16(out, at + 4, static_cast<unsigned>(track.size()));
            out[at + 6] = s.density;
            out[at + 7] = s.deletedMark;
            out[at + 8] = s.status;
            PutLe16(out, at + 14, static_cast<unsigned>(s.data.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
    }
    // The size field is written only once every track is appended, so it holds the length of the
    // whole image.
    PutLe32(out, 0x1C, out.size());
    return out;
}

std::vector<unsigned char> ImageBytes(const D88Container& container, int disk) {
    const D88Disk& d = container.Disks()[disk];
    std::vector<unsigned char> out(container.Bytes() + d.offset,
                                   container.Bytes() + d.offset + d.size);
    // Only the copy's size field is changed, and only when it differs from the size used for the
    // copy, so the copy's header agrees with its length.
    if (d.sizeField != d.size) PutLe32(out, 0x1C, d.size);
    return out;
}
