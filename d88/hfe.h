// Disk images as a drive sees their tracks: the cells of each track (MFM or FM, with the address
// marks, CRCs and gaps of the ISO/IBM layout), in the HFE file (version 1) that drive emulators
// such as the Gotek's firmware take; and back, every sector a track holds found again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskimage.h"

// CRC-16-CCITT (polynomial 0x1021) of `size` bytes, from `crc`: the CRC of the ID and data
// fields of a track (from 0xFFFF over the A1 marks in MFM).
std::uint16_t TrackCrc(const unsigned char* bytes, std::size_t size, std::uint16_t crc = 0xFFFF);

struct HfeResult {
    std::vector<unsigned char> bytes;   // the HFE file; empty when nothing could be written
    std::vector<std::string> warnings;  // what could not be written as it is, track by track
};

// The image as an HFE file: cylinders and rate by the media byte (2D: 40 cylinders at 300 rpm and
// 250 kbit/s; 2DD: 80; 2HD: 77 at 360 rpm and 500 kbit/s; more where the image stores more),
// two sides, each track in the density of its first sector (FM stored at the double rate: each
// cell twice), its sectors in the order stored: C, H, R, N from the sector, the deleted-data mark
// (F8) where it has one, status B0 as a data field with a wrong CRC, A0 as an ID field with a
// wrong CRC, F0 as an ID without its data, E0 as no ID at all. Gap 3 is the usual for N where the
// track fits in one revolution, else the largest that fits; a track that does not fit even so
// is written whole, longer than a revolution, and named in a warning, as is a sector whose data
// is not 128 << N bytes (written as stored) and a status no track can show. Tracks the image
// does not store are unformatted. `doubleStep` marks the file for an 80-track drive stepping
// twice per cylinder.
HfeResult HfeBytes(const DiskImage& image, bool doubleStep);

// The image an HFE file holds: every track decoded (MFM, and FM at the file's rate or at double
// rate where no MFM sector is found), every ID address mark with its data: C, H, R, N, the
// density, the deleted-data mark, status A0 for an ID CRC error, B0 for a data CRC error, F0 for
// an ID with no data mark after it (and no data); the media from the rate and cylinder count.
// False, with `error` set, for what is no HFE file of version 1: "not an HFE file", a version 3
// file, a track list or a track that runs past the end of the file.
bool ImageFromHfe(const unsigned char* bytes, std::size_t size, DiskImage& image,
                  std::string& error);

// A raw 2D image: 40 cylinders x 2 heads x 16 sectors of 256 bytes, cylinder, head, sector order.
constexpr std::size_t kRawSize = 40 * 2 * 16 * 256;

// The image of a raw 2D file: every sector good, in MFM, R 1 to 16. False, with `error` set, for
// any other size.
bool ImageFromRaw(const unsigned char* bytes, std::size_t size, DiskImage& image,
                  std::string& error);

// The raw bytes of a 2D image whose sectors are all of 256 bytes; a sector the image does not
// hold, or holds cut short, is zero bytes, named in a warning. False, with `error` set, for an
// image of another geometry.
bool RawBytes(const DiskImage& image, std::vector<unsigned char>& bytes,
              std::vector<std::string>& warnings, std::string& error);
