/*
 * Converts a DiskImage to and from an HFE file, which keeps each track as flux cells with both
 * sides interleaved in 512-byte blocks, and to and from a raw 2D image. To write, HfeBytes picks
 * drive parameters from the media byte and fills the header and track list. EncodeTrack lays out
 * each track's sectors in ISO/IBM form through TrackWriter, which turns bytes into MFM cells or
 * doubled FM cells in HFE's least-significant-first order. To read, ImageFromHfe separates each
 * side and DecodeTrack unpacks its cells for TrackReader, which finds address marks and checks
 * fields with TrackCrc. Problems that still allow a result go into warning strings, and fatal ones
 * into an error string.
 */
#include "hfe.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Each block holds 256 bytes of side 0 followed by 256 bytes of side 1 of the same cylinder.
constexpr std::size_t kBlock = 512;
// A side that is missing or shorter is padded with it, and a side made only of it decodes as empty
// because DecodeTrack treats identical bytes all round as unformatted.
constexpr unsigned char kUnformatted = 0x88;  // cells of a track nothing was written on

// What a drive turns at: cylinders, revolutions per minute, the MFM data rate (kbit/s), the
// bytes of one MFM track, and the HFE interface mode.
struct Drive {
    int cylinders, rpm, rate, mfmBytes;
    unsigned char mode;
};

// mfmBytes is one revolution at the data rate: 250 kbit/s at 300 rpm gives 50000 bits in 0.2 s, or
// 6250 bytes, and 500 kbit/s at 360 rpm gives 83333 bits, or 10416 bytes. Any media byte other
// than 0x10 or 0x20 gets the 40-cylinder drive.
Drive DriveOf(unsigned char media) {
    if (media == 0x20) return {77, 360, 500, 10416, 1};  // IBM PC HD: the high-density drive
    if (media == 0x10) return {80, 300, 250, 6250, 7};   // generic Shugart DD
    return {40, 300, 250, 6250, 7};
}

// Usual gap 3 by N (0-3), MFM and FM.
constexpr int kGap3[2][4] = {{32, 54, 84, 116}, {27, 42, 58, 138}};

// Byte counts of the fixed parts of a track: gap 4a before the index mark, the sync zeros before
// each mark, gap 1 after the index mark, gap 2 between an ID and its data field, and the byte the
// gaps are filled with.
struct Layout {
    int gap4a, sync, gap1, gap2, gapByte;
};
// The FM counts are about half the MFM ones because FM bytes take twice the cells.
constexpr Layout kMfm = {80, 12, 50, 22, 0x4E};
constexpr Layout kFm = {40, 6, 26, 11, 0xFF};

// Bytes in the order cells are sent, most significant first, turned into the order HFE keeps
// them: least significant first.
const std::array<unsigned char, 256>& Reversed() {
    // Bit k moves to bit 7 - k, so 0x01 becomes 0x80 and 0xA0 becomes 0x05.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int k = 0; k < 8; ++k)
                r |= (b >> k & 1) << (7 - k);
            t[b] = static_cast<unsigned char>(r);
        }
        return t;
    }();
    return table;
}

// The 16 cells of an MFM byte after a data bit `previous`: a clock cell before each data bit, 1
// only between two 0 bits.
std::uint16_t MfmCells(unsigned char byte, bool previous) {
    std::uint16_t cells = 0;
    for (int k = 7; k >= 0; --k) {
        const bool bit = byte >> k & 1;
        // Each step appends a clock cell, then the data cell. For example, 0x00 after a 0 bit
        // gives 0xAAAA, and after a 1 bit it gives 0x2AAA, because the first clock cell is
        // suppressed.
        cells = static_cast<std::uint16_t>(cells << 2 | (!previous && !bit) << 1 | bit);
        previous = bit;
    }
    return cells;
}

// The 16 cells of an FM byte with its clock byte (FF for data, C7 for an address mark).
std::uint16_t FmCells(unsigned char byte, unsigned char clock) {
    // Clock and data bits alternate, the clock first. With clock FF, byte 0x00 gives 0xAAAA.
    std::uint16_t cells = 0;
    for (int k = 7; k >= 0; --k)
        cells = static_cast<std::uint16_t>(cells << 2 | (clock >> k & 1) << 1 | (byte >> k & 1));
    return cells;
}

// The two file bytes of each byte after a last data bit of 0 (0-255) or 1 (256-511).
const std::array<std::array<unsigned char, 2>, 512>& MfmTable() {
    static const std::array<std::array<unsigned char, 2>, 512> table = [] {
        std::array<std::array<unsigned char, 2>, 512> t{};
        for (int k = 0; k < 512; ++k) {
            // Bits 0 to 7 of k are the byte and bit 8 is the data bit before it. The 16-cell word
            // is split high half first, the order the cells go out, and each half is reversed into
            // HFE order.
            const std::uint16_t cells = MfmCells(static_cast<unsigned char>(k & 0xFF), k >> 8);
            t[k] = {Reversed()[cells >> 8], Reversed()[cells & 0xFF]};
        }
        return t;
    }();
    return table;
}

// One track's cells as HFE keeps them, byte by byte before encoding.
class TrackWriter {
  public:
    // One revolution of file bytes is reserved up front, so a track that fits needs no
    // reallocation.
    TrackWriter(bool fm, std::size_t revolution) : fm(fm) { out.reserve(revolution); }

    void Byte(unsigned char byte) {
        if (fm) {
            Fm(FmCells(byte, 0xFF));
            return;
        }
        const std::array<unsigned char, 2>& cells = MfmTable()[(previous ? 256 : 0) + byte];
        out.push_back(cells[0]);
        out.push_back(cells[1]);
        // The byte's bit 0 is the last data bit sent, so it decides the first clock cell of the
        // next byte.
        previous = byte & 1;
    }
    void Bytes(const unsigned char* bytes, std::size_t size) {
        if (fm) {
            for (std::size_t k = 0; k < size; ++k)
                Byte(bytes[k]);
            return;
        }
        // A sector's data in one pass into room made for it.
        const std::size_t at = out.size();
        out.resize(at + 2 * size);
        unsigned char* to = out.data() + at;
        const auto& table = MfmTable();
        // `last` carries the previous data bit as a table offset of 0 or 256, which matches
        // calling Byte for each byte.
        unsigned last = previous ? 256 : 0;
        for (std::size_t k = 0; k < size; ++k) {
            const std::array<unsigned char, 2>& cells = table[last + bytes[k]];
            to[2 * k] = cells[0];
            to[2 * k + 1] = cells[1];
            last = (bytes[k] & 1u) << 8;
        }
        // With an empty sector the previous bit is left as it was.
        if (size) previous = bytes[size - 1] & 1;
    }
    // A count of 0 or less writes nothing.
    void Repeat(unsigned char byte, int count) {
        if (fm || count < 2) {
            for (int k = 0; k < count; ++k)
                Byte(byte);
            return;
        }
        // After its first, each byte of a run follows the same last bit: the same two bytes.
        Byte(byte);
        // These are the two file bytes the first byte of the run produced. Every later byte
        // follows that byte's own last bit, so it encodes the same way.
        const unsigned char first = out[out.size() - 2], second = out[out.size() - 1];
        for (int k = 1; k < count; ++k) {
            out.push_back(first);
            out.push_back(second);
        }
    }
    // An address mark: in MFM three A1 (or C2, for the index) with a clock cell missing, then
    // the mark byte; in FM the mark byte with clock C7 (D7 for the index).
    void Mark(unsigned char mark) {
        if (fm) {
            Fm(FmCells(mark, mark == 0xFC ? 0xD7 : 0xC7));
            return;
        }
        const bool index = mark == 0xFC;
        for (int k = 0; k < 3; ++k) {
            // The fixed 16-cell sync word is written as it stands, not through MfmTable, so its
            // missing clock cell is kept.
            Cells(index ? 0x5224 : 0x4489);
            previous = !index;  // A1 ends in a 1, C2 in a 0
        }
        Byte(mark);
    }
    std::size_t Size() const { return out.size(); }
    // Moves the cells out, leaving the writer empty.
    std::vector<unsigned char> Take() { return std::move(out); }

  private:
    // The high eight cells go first, each half reversed into HFE order.
    void Cells(std::uint16_t cells) {
        out.push_back(Reversed()[cells >> 8]);
        out.push_back(Reversed()[cells & 0xFF]);
    }
    // An FM cell at the file's rate, which is the MFM one: each cell twice.
    void Fm(std::uint16_t cells) {
        // Each cell becomes two: 1 becomes 11 and 0 becomes 00. A 16-cell FM byte therefore takes
        // 32 file cells, or four file bytes.
        std::uint32_t doubled = 0;
        for (int k = 15; k >= 0; --k)
            doubled = doubled << 2 | (cells >> k & 1) * 3u;
        Cells(static_cast<std::uint16_t>(doubled >> 16));
        Cells(static_cast<std::uint16_t>(doubled));
    }

    bool fm;
    bool previous = false;
    std::vector<unsigned char> out;
};

// For example, track 5 gives "track 5 (cylinder 2 head 1)".
std::string TrackName(int track) {
    return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / 2) + " head " +
           std::to_string(track % 2) + ")";
}

// The cells of one track side: its sectors laid out as the ISO/IBM format does.
std::vector<unsigned char> EncodeTrack(const std::vector<SectorImage>& sectors, int track,
                                       const Drive& drive, std::vector<std::string>& warnings) {
    // The first sector's density decides the encoding of the whole track. front() needs a
    // non-empty track, and HfeBytes passes only those.
    const bool fm = sectors.front().density == 0x40;
    const Layout& g = fm ? kFm : kMfm;
    const int markBytes = fm ? 1 : 4;
    // Each MFM byte is 16 cells, which is two file bytes, so 6250 bytes need 12500 file bytes.
    const std::size_t revolution = static_cast<std::size_t>(drive.mfmBytes) * 2;  // file bytes
    // An FM byte takes four file bytes after doubling, so only half as many bytes fit in a
    // revolution.
    const int trackBytes = fm ? drive.mfmBytes / 2 : drive.mfmBytes;
    // What the track needs without gap 3, to choose it.
    int fixed = g.gap4a + g.sync + markBytes + g.gap1;
    int usual = 0;
    for (const SectorImage& s : sectors) {
        // A sector with status E0 takes no room because it is never written. Each other sector
        // takes an ID field of CHRN plus two CRC bytes.
        if (s.status == 0xE0) continue;
        fixed += g.sync + markBytes + 6 + g.gap2;
        // A sector with status F0 has only its ID, and each other sector also gets a data field
        // with two CRC bytes.
        if (s.status != 0xF0) fixed += g.sync + markBytes + static_cast<int>(s.data.size()) + 2;
        usual += kGap3[fm][std::min<int>(s.n, 3)];
    }
    const int count = static_cast<int>(sectors.size());
    const bool fits = fixed + usual <= trackBytes;
    // For example, MFM with 16 sectors of 256 bytes: fixed is 146 + 16 * (44 + 274) = 5234, and
    // usual is 16 * 54 = 864. The total of 6098 is within 6250, so gap3 stays -1 and each sector
    // gets its usual gap 3. Otherwise the room left is split evenly over the sectors, at least 0
    // each.
    const int gap3 = fits ? -1 : std::max(0, (trackBytes - fixed) / std::max(count, 1));
    // Only when even a gap 3 of 0 leaves too much does the track run past one revolution. The
    // padding loop then adds nothing.
    if (!fits && fixed + gap3 * count > trackBytes) {
        warnings.push_back(TrackName(track) +
                           ": its sectors do not fit in one revolution: written longer than one");
    }
    TrackWriter w(fm, revolution);
    // The start of the track: gap 4a, sync, index mark, gap 1.
    w.Repeat(static_cast<unsigned char>(g.gapByte), g.gap4a);
    w.Repeat(0x00, g.sync);
    w.Mark(0xFC);
    w.Repeat(static_cast<unsigned char>(g.gapByte), g.gap1);
    for (const SectorImage& s : sectors) {
        // The shift uses n & 7, so a size code above 7 cannot shift too far.
        if (s.data.size() != static_cast<std::size_t>(128) << (s.n & 7)) {
            warnings.push_back(TrackName(track) + ": sector " + std::to_string(s.r) + " holds " +
                               std::to_string(s.data.size()) + " bytes, not the " +
                               std::to_string(128 << (s.n & 7)) +
                               " its size code says: written as stored");
        }
        if (s.status == 0xE0) {
            warnings.push_back(TrackName(track) + ": sector " + std::to_string(s.r) +
                               " has no ID address mark (status E0): not written");
            continue;
        }
        // These statuses can be reproduced on the track by what is written below. Any other status
        // is written as a good sector.
        const bool shown = s.status == 0x00 || s.status == 0x10 || s.status == 0xA0 ||
                           s.status == 0xB0 || s.status == 0xF0;
        if (!shown) {
            char status[8];
            std::snprintf(status, sizeof status, "0x%02X", s.status);
            warnings.push_back(TrackName(track) + ": sector " + std::to_string(s.r) +
                               " was read with status " + status +
                               ", which no track shows: written as a good sector");
        }
        const unsigned char a1[] = {0xA1, 0xA1, 0xA1};
        // In MFM the CRC covers the three A1 bytes that Mark writes, so it starts from their CRC.
        // FM starts from 0xFFFF.
        const std::uint16_t start = fm ? 0xFFFF : TrackCrc(a1, 3);
        const unsigned char id[] = {0xFE, s.c, s.h, s.r, s.n};
        std::uint16_t crc = TrackCrc(id, 5, start);
        // The ID CRC of an A0 sector is written inverted, so it reads back as bad, and TrackReader
        // gives a bad ID CRC status A0.
        if (s.status == 0xA0) crc = static_cast<std::uint16_t>(~crc);
        w.Repeat(0x00, g.sync);
        w.Mark(0xFE);
        // Mark has already written FE, so only CHRN follows.
        w.Bytes(id + 1, 4);
        w.Byte(static_cast<unsigned char>(crc >> 8));
        w.Byte(static_cast<unsigned char>(crc));
        w.Repeat(static_cast<unsigned char>(g.gapByte), g.gap2);
        // An F0 sector gets no data field, and TrackReader gives F0 to an ID that finds no data.
        if (s.status != 0xF0) {
            const unsigned char mark = s.deletedMark ? 0xF8 : 0xFB;
            // The data CRC covers the mark byte, then the data, chained on from the same start as
            // the ID.
            crc = TrackCrc(s.data.data(), s.data.size(), TrackCrc(&mark, 1, start));
            if (s.status == 0xB0) crc = static_cast<std::uint16_t>(~crc);
            w.Repeat(0x00, g.sync);
            w.Mark(mark);
            w.Bytes(s.data.data(), s.data.size());
            w.Byte(static_cast<unsigned char>(crc >> 8));
            w.Byte(static_cast<unsigned char>(crc));
        }
        // A gap3 of -1 means each sector takes the usual gap 3 for its size code.
        w.Repeat(static_cast<unsigned char>(g.gapByte),
                 gap3 < 0 ? kGap3[fm][std::min<int>(s.n, 3)] : gap3);
    }
    while (w.Size() < revolution)
        w.Byte(static_cast<unsigned char>(g.gapByte));
    return w.Take();
}

void PutLe16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

unsigned Le16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

// A decoded address mark or field of a track: where it begins, in cells.
struct Found {
    std::size_t at;
    SectorImage sector;
    bool haveData = false;
};

// The sectors of a track from its cells (one cell a byte), in MFM or FM: each ID address mark
// with the data field that follows it within `window` cells.
class TrackReader {
  public:
    // One cell per byte, each 0 or 1. The vector is held by reference, so it must outlive the
    // reader.
    TrackReader(const std::vector<unsigned char>& cells, bool fm) : cells(cells), fm(fm) {}

    // goodIds counts the IDs whose CRC checks. DecodeTrack uses it to choose between FM phases.
    std::vector<SectorImage> Read(int& goodIds) {
        std::vector<SectorImage> sectors;
        goodIds = 0;
        bool open = false;  // the last ID still waits for its data
        std::size_t idEnd = 0;
        std::uint16_t shift = 0;
        // A data field belongs to the last ID only if its mark starts within 40 FM or 60 MFM bytes
        // (16 cells each) after that ID ends.
        const std::size_t window = (fm ? 40 : 60) * 16;
        const auto close = [&] {
            // An ID left without data gets F0, unless its status is already set, as A0 is by a bad
            // ID CRC.
            if (open) sectors.back().status = sectors.back().status ? sectors.back().status : 0xF0;
            open = false;
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // shift holds the last 16 cells read, the newest lowest.
            shift = static_cast<std::uint16_t>(shift << 1 | cells[i]);
            unsigned char mark = 0;
            std::size_t p = i + 1;
            int a1 = 0;
            if (fm) {
                // FM marks are recognized by their 16-cell pattern with clock C7. The index mark
                // is not looked for.
                for (const unsigned char m : {0xFE, 0xFB, 0xF8}) {
                    if (shift == FmCells(m, 0xC7)) mark = m;
                }
                if (!mark) continue;
            } else {
                // In MFM a mark starts with a 0x4489 sync word, and further sync words right after
                // it are counted.
                if (shift != 0x4489) continue;
                a1 = 1;
                while (p + 16 <= cells.size() && Word(p) == 0x4489) {
                    p += 16;
                    ++a1;
                }
                if (p + 16 > cells.size()) break;
                mark = Byte(p);
                p += 16;
                // Any other byte after the syncs is skipped together with them. Clearing shift
                // keeps their cells from matching again.
                if (mark != 0xFE && mark != 0xFB && mark != 0xF8) {
                    i = p - 1;
                    shift = 0;
                    continue;
                }
            }
            std::vector<unsigned char> field;
            // At most three A1 bytes are put before the mark, as EncodeTrack's CRC start assumes.
            // A good field, CRC bytes included, then has a CRC of 0.
            for (int k = 0; k < std::min(a1, 3); ++k)
                field.push_back(0xA1);
            field.push_back(mark);
            if (mark == 0xFE) {
                close();
                // An ID cut off by the end of the track ends the scan.
                if (!Read(p, 6, field)) break;
                SectorImage s;
                // The last six bytes of the field are C, H, R, N, then the CRC.
                s.c = field[field.size() - 6];
                s.h = field[field.size() - 5];
                s.r = field[field.size() - 4];
                s.n = field[field.size() - 3];
                s.density = fm ? 0x40 : 0x00;
                const bool good = TrackCrc(field.data(), field.size()) == 0;
                s.status = good ? 0x00 : 0xA0;
                goodIds += good;
                sectors.push_back(std::move(s));
                open = true;
                p += 6 * 16;
                // The data window is counted from here, the end of the ID field.
                idEnd = p;
            } else if (open && p - idEnd <= window) {
                SectorImage& s = sectors.back();
                // The size code is capped at 7. For example, N = 1 reads 256 data bytes and 2 CRC
                // bytes.
                const std::size_t length = static_cast<std::size_t>(128) << std::min<int>(s.n, 7);
                const std::size_t before = field.size();
                const bool whole = Read(p, length + 2, field);
                s.data.assign(field.begin() + static_cast<std::ptrdiff_t>(before),
                              field.end() - (whole ? 2 : 0));
                if (mark == 0xF8) s.deletedMark = 0x10;
                // A status is set here only when the ID was good, so a bad-ID sector keeps A0. A
                // cut or bad data field gives B0, and a good deleted one gives 10.
                if (s.status == 0x00) {
                    const bool good = whole && TrackCrc(field.data(), field.size()) == 0;
                    s.status = !good ? 0xB0 : mark == 0xF8 ? 0x10 : 0x00;
                }
                open = false;
                // Moves past every byte read, 16 cells each.
                p += (field.size() - before) * 16;
            } else {
                // Unlike the cases above, p, i and shift are left as they are, so the scan goes on
                // from the cell after the mark.
                continue;  // a data mark of no ID: passed over
            }
            // The scan resumes at the first cell after the field.
            i = p - 1;
            shift = 0;
        }
        // The last ID may still be waiting for its data.
        close();
        return sectors;
    }

  private:
    std::uint16_t Word(std::size_t at) const {
        std::uint16_t w = 0;
        for (std::size_t k = 0; k < 16; ++k)
            w = static_cast<std::uint16_t>(w << 1 | cells[at + k]);
        return w;
    }
    // Reads the data cells at the odd offsets and skips the clock cells between them, giving 8
    // bits, most significant first.
    unsigned char Byte(std::size_t at) const {
        unsigned b = 0;
        for (std::size_t k = 1; k < 16; k += 2)
            b = b << 1 | cells[at + k];
        return static_cast<unsigned char>(b);
    }
    // `count` bytes from cell `at` onto `out`: false when the track ends first (what there is
    // is added).
    bool Read(std::size_t at, std::size_t count, std::vector<unsigned char>& out) const {
        for (std::size_t k = 0; k < count; ++k, at += 16) {
            // A byte needs 16 cells, so a part of a byte at the end of the track is not taken.
            if (at + 16 > cells.size()) return false;
            out.push_back(Byte(at));
        }
        return true;
    }

    const std::vector<unsigned char>& cells;
    bool fm;
};

// The sectors of one side of a track, as HFE keeps its cells (least significant bit first): in
// MFM, else in FM at the double rate or at the file's own, whichever finds more good IDs.
std::vector<SectorImage> DecodeTrack(const std::vector<unsigned char>& bytes) {
    // An unformatted track, the same cells all round, holds nothing.
    if (std::all_of(bytes.begin(), bytes.end(), [&](unsigned char b) { return b == bytes[0]; })) {
        return {};
    }
    // Cells are unpacked from bit 0 of each byte up, the order HFE keeps them.
    std::vector<unsigned char> cells(bytes.size() * 8);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        for (int b = 0; b < 8; ++b)
            cells[8 * k + b] = bytes[k] >> b & 1;
    }
    int good = 0;
    // MFM is tried first, and finding any sector at all settles the track as MFM.
    std::vector<SectorImage> best = TrackReader(cells, false).Read(good);
    if (!best.empty()) return best;
    int bestGood = -1;
    // An FM track written at the file's double rate holds each cell twice, so phases 0 and 1 take
    // every second cell from either start. Phase -1 reads the cells as they are, for FM at the
    // file's own rate.
    for (const int phase : {0, 1, -1}) {
        std::vector<unsigned char> fm;
        if (phase < 0) {
            fm = cells;
        } else {
            for (std::size_t k = static_cast<std::size_t>(phase); k < cells.size(); k += 2)
                fm.push_back(cells[k]);
        }
        std::vector<SectorImage> found = TrackReader(fm, true).Read(good);
        // Because the comparison is strict, the earlier phase wins a tie. A bestGood of -1 means
        // the first result is kept even with no good ID.
        if (good > bestGood) {
            bestGood = good;
            best = std::move(found);
        }
    }
    return best;
}

}  // namespace

// A CRC-16 with polynomial 0x1021, most significant bit first, taken one byte at a time from a
// table of each byte value's CRC. Passing one result as the `crc` of the next call gives the same
// value as a single call over both runs, as the data field CRC relies on.
std::uint16_t TrackCrc(const unsigned char* bytes, std::size_t size, std::uint16_t crc) {
    // A byte at a time, from the CRC of each byte value worked out once.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            std::uint16_t c = static_cast<std::uint16_t>(v << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<std::uint16_t>(c & 0x8000 ? c << 1 ^ 0x1021 : c << 1);
            t[v] = c;
        }
        return t;
    }();
    for (std::size_t k = 0; k < size; ++k)
        crc = static_cast<std::uint16_t>(crc << 8 ^ table[(crc >> 8 ^ bytes[k]) & 0xFF]);
    return crc;
}

HfeResult HfeBytes(const DiskImage& image, bool doubleStep) {
    HfeResult result;
    const Drive drive = DriveOf(image.media);
    int cylinders = drive.cylinders;
    bool allFm = true, any = false;
    for (int t = 0; t < DiskImage::TrackCount; ++t) {
        if (image.tracks[t].empty()) continue;
        // The drive's cylinder count is raised to cover the highest stored track: a 2D image that
        // stores track 83 gets 42 cylinders.
        cylinders = std::max(cylinders, t / 2 + 1);
        // Only the first sector of each stored track is checked, since EncodeTrack encodes a whole
        // track by it.
        allFm = allFm && image.tracks[t].front().density == 0x40;
        any = true;
    }
    // Two blocks filled with 0xFF: the header, then the track list at block 1, which the field at
    // offset 18 names.
    std::vector<unsigned char> out(2 * kBlock, 0xFF);
    std::memcpy(out.data(), "HXCPICFE", 8);
    out[8] = 0;
    out[9] = static_cast<unsigned char>(cylinders);
    out[10] = 2;
    // Encoding 2 is written only when there is at least one stored track and all of them are FM,
    // otherwise 0.
    out[11] = any && allFm ? 2 : 0;
    PutLe16(out, 12, static_cast<unsigned>(drive.rate));
    PutLe16(out, 14, static_cast<unsigned>(drive.rpm));
    out[16] = drive.mode;
    out[17] = 1;
    PutLe16(out, 18, 1);
    out[20] = 0xFF;
    // This byte is 0x00 for double stepping, otherwise 0xFF.
    out[21] = doubleStep ? 0x00 : 0xFF;
    for (int side = 0; side < 2; ++side) {
        const std::vector<SectorImage>& track0 = image.tracks[side];
        // A side of track 0 whose density differs from the disk's encoding gets an entry of its
        // own: 0x00, then the opposite encoding.
        const bool other = !track0.empty() && (track0.front().density == 0x40) != (out[11] == 2);
        out[22 + 2 * side] = other ? 0x00 : 0xFF;
        out[23 + 2 * side] = other ? (out[11] == 2 ? 0 : 2) : 0xFF;
    }
    const std::size_t revolution = static_cast<std::size_t>(drive.mfmBytes) * 2;
    for (int c = 0; c < cylinders; ++c) {
        std::vector<unsigned char> sides[2];
        for (int h = 0; h < 2; ++h) {
            const int t = c * 2 + h;
            if (t < DiskImage::TrackCount && !image.tracks[t].empty()) {
                sides[h] = EncodeTrack(image.tracks[t], t, drive, result.warnings);
            }
        }
        // Every cylinder takes at least one revolution, and both of its sides are padded to the
        // same length.
        std::size_t length = std::max({revolution, sides[0].size(), sides[1].size()});
        // The cap is there because the track list stores 2 * length in 16 bits.
        if (length > 0x7FFF) {
            result.warnings.push_back("cylinder " + std::to_string(c) +
                                      ": longer than an HFE track can be: cut");
            length = 0x7FFF;
        }
        for (std::vector<unsigned char>& side : sides)
            side.resize(length, kUnformatted);
        // The output always grows by whole 512-byte blocks, so every cylinder starts on a block
        // boundary.
        const std::size_t first = out.size() / kBlock;
        PutLe16(out, kBlock + 4 * static_cast<std::size_t>(c), static_cast<unsigned>(first));
        PutLe16(out, kBlock + 4 * static_cast<std::size_t>(c) + 2,
                static_cast<unsigned>(2 * length));
        // Each 256-byte piece of side 0 is followed by the same piece of side 1. A short last
        // piece is padded to 256 bytes with 0x88.
        for (std::size_t at = 0; at < length; at += 256) {
            for (const std::vector<unsigned char>& side : sides) {
                const std::size_t piece = std::min<std::size_t>(256, length - at);
                out.insert(out.end(), side.begin() + static_cast<std::ptrdiff_t>(at),
                           side.begin() + static_cast<std::ptrdiff_t>(at + piece));
                out.resize(out.size() + 256 - piece, kUnformatted);
            }
        }
    }
    result.bytes = std::move(out);
    return result;
}

bool ImageFromHfe(const unsigned char* bytes, std::size_t size, DiskImage& image,
                  std::string& error) {
    // The version 3 signature is checked first so that it gets its own message.
    if (size >= 8 && std::memcmp(bytes, "HXCHFEV3", 8) == 0) {
        error = "an HFE file of version 3, which is not read";
        return false;
    }
    // The file must be at least one block, with the version 0 signature, one or two sides and at
    // least one cylinder.
    if (size < kBlock || std::memcmp(bytes, "HXCPICFE", 8) != 0 || bytes[8] != 0 || bytes[10] < 1 ||
        bytes[10] > 2 || bytes[9] == 0) {
        error = "not an HFE file";
        return false;
    }
    const int cylinders = bytes[9], sides = bytes[10];
    const unsigned rate = Le16(bytes + 12);
    // The offset of the track list is stored in blocks.
    const std::size_t list = static_cast<std::size_t>(Le16(bytes + 18)) * kBlock;
    if (list + 4 * static_cast<std::size_t>(cylinders) > size) {
        error = "not an HFE file: its track list runs past its end";
        return false;
    }
    // If a later check fails, the image keeps the cylinders decoded so far.
    image = DiskImage();
    // The media is guessed: a rate of 400 kbit/s or more is 2HD, more than 45 cylinders is 2DD,
    // anything else is 2D.
    image.media = rate >= 400 ? 0x20 : cylinders > 45 ? 0x10 : 0x00;
    for (int c = 0; c < cylinders; ++c) {
        const std::size_t first = static_cast<std::size_t>(Le16(bytes + list + 4 * c)) * kBlock;
        // The stored length counts both sides, so one side gets half of it.
        const std::size_t length = Le16(bytes + list + 4 * c + 2) / 2;
        if (length == 0) continue;
        // This is the file position of the last byte this cylinder reads. For example, with two
        // sides and length 12500, it is first + 48 * 512 + 256 + 211.
        const std::size_t last =
            first + (length - 1) / 256 * kBlock + 256 * (sides - 1) + (length - 1) % 256;
        if (last >= size) {
            error = "not an HFE file: cylinder " + std::to_string(c) + " runs past its end";
            return false;
        }
        // Sides that would fall beyond the last track slot are not decoded.
        for (int h = 0; h < sides && c * 2 + h < DiskImage::TrackCount; ++h) {
            std::vector<unsigned char> side(length);
            for (std::size_t k = 0; k < length; ++k)
                side[k] = bytes[first + k / 256 * kBlock + 256 * h + k % 256];
            image.tracks[c * 2 + h] = DecodeTrack(side);
        }
    }
    return true;
}

bool ImageFromRaw(const unsigned char* bytes, std::size_t size, DiskImage& image,
                  std::string& error) {
    // Only an image of exactly this size is taken.
    if (size != kRawSize) {
        error = "holds " + std::to_string(size) + " bytes: a raw 2D image holds " +
                std::to_string(kRawSize) + " (40 cylinders, 2 heads, 16 sectors of 256 bytes)";
        return false;
    }
    image = DiskImage();
    // The default SectorImage gives N = 1 and MFM density, so each sector is 256 bytes in double
    // density.
    for (int t = 0; t < 80; ++t) {
        for (int r = 1; r <= 16; ++r) {
            SectorImage s;
            s.c = static_cast<unsigned char>(t / 2);
            s.h = static_cast<unsigned char>(t % 2);
            s.r = static_cast<unsigned char>(r);
            // Sectors follow one another in track order, then record order. For example, track 3
            // record 5 starts at (3 * 16 + 4) * 256 = 13312.
            const unsigned char* data = bytes + (static_cast<std::size_t>(t) * 16 + r - 1) * 256;
            s.data.assign(data, data + 256);
            image.tracks[t].push_back(std::move(s));
        }
    }
    return true;
}

bool RawBytes(const DiskImage& image, std::vector<unsigned char>& bytes,
              std::vector<std::string>& warnings, std::string& error) {
    // Sectors never written stay as zero bytes.
    bytes.assign(kRawSize, 0);
    std::vector<int> missing;  // tracks with a sector not there or cut short
    for (int t = 0; t < DiskImage::TrackCount; ++t) {
        bool seen[17] = {}, whole = true;
        for (const SectorImage& s : image.tracks[t]) {
            // Any sector outside 80 tracks of 16 records with size code 1, or whose C and H differ
            // from its track slot, makes the whole conversion fail.
            if (t >= 80 || s.n != 1 || s.r < 1 || s.r > 16 || s.c != t / 2 || s.h != t % 2) {
                error = "is no 2D disk of 16 sectors of 256 bytes (" + TrackName(t) +
                        " holds sector C=" + std::to_string(s.c) + " H=" + std::to_string(s.h) +
                        " R=" + std::to_string(s.r) + " N=" + std::to_string(s.n) +
                        "): a raw image holds only those";
                return false;
            }
            // When a record appears twice, only its first copy is written.
            if (seen[s.r]) continue;  // the first of two alike, as a drive finds it
            seen[s.r] = true;
            std::copy_n(s.data.begin(), std::min<std::size_t>(s.data.size(), 256),
                        bytes.begin() + (static_cast<std::ptrdiff_t>(t) * 16 + s.r - 1) * 256);
            // A sector shorter than 256 bytes is copied as far as it goes and marks its track as
            // cut short.
            whole = whole && s.data.size() >= 256;
        }
        // A track among the first 80 with any record from 1 to 16 missing counts, so an empty
        // track counts too.
        if (t < 80 && (!whole || std::count(seen + 1, seen + 17, false) > 0)) missing.push_back(t);
    }
    if (missing.empty()) return true;
    // Runs of tracks as one: "tracks 3-36, 38-79".
    std::string list;
    // Runs of consecutive tracks are joined: 3, 4, 5 and 9 give "3-5, 9".
    for (std::size_t k = 0; k < missing.size();) {
        std::size_t last = k;
        while (last + 1 < missing.size() && missing[last + 1] == missing[last] + 1)
            ++last;
        list += (list.empty() ? "" : ", ") + std::to_string(missing[k]) +
                (last > k ? "-" + std::to_string(missing[last]) : "");
        k = last + 1;
    }
    warnings.push_back(std::string(missing.size() > 1 ? "tracks " : "track ") + list +
                       ": sectors missing or cut short, written as zero bytes");
    return true;
}
