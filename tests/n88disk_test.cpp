// The file system reader and its checks on crafted disks, and runs of the built n88disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "basic_writer.h"
#include "check.h"
#include "d88writer.h"
#include "run_program.h"
#include "sample.h"
#include "volume.h"

using fixture::Bytes;
using fixture::N88Disk;
using namespace std::string_literals;

namespace {

// Copies a string's bytes into Bytes. Callers that need zero bytes pass a literal ending in the s
// suffix, which applies to the whole concatenated literal, so the string keeps its length past
// each 0x00.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Builds the container bytes with the fixture writer and parses them back, so each Volume test
// reads through the same D88Container parser that real files go through.
D88Container Container(const std::vector<fixture::Image>& images) {
    return D88Container(fixture::BuildContainer(images));
}

// A small program, its true length, and the file as SAVE leaves it: padded to its sector.
const Bytes kProgram = fixture::TokenizedProgram({{10, B("\x91\"HI\"")}, {20, B("\x81")}});

// Files are added in directory order, so volume.Files()[k] is compared with expected[k]. Each file
// fits in one cluster, which the free-cluster count at the end relies on.
TEST(Volume, FileTypesLengthsAndAddresses) {
    N88Disk disk;
    Bytes padded = kProgram;
    // The bytes after the program are not part of it. The expected length is kProgram.size(), so
    // the reader must find the program's end itself rather than use the 300 bytes stored.
    padded.resize(300, 0x55);  // what was left in memory after the end
    disk.AddFile("PROG", "BAS", padded, 0x80);
    // 0xA0 is PROG's 0x80 plus 0x20. The test below expects this file, and only this one, to be
    // encrypted, with no known length.
    disk.AddFile("LOCKED", "BAS", padded, 0xA0);  // saved with ,P: it does not decode
    // An ASCII file ends at its first 0x1A: "10 PRINT" is 8 bytes, plus CR LF, so the length is 10
    // and " junk" is ignored.
    disk.AddFile("TEXT", "", B("10 PRINT\r\n\x1A junk"), 0x00);
    // With no 0x1A anywhere, the whole stored size counts: 512 bytes.
    disk.AddFile("DATA", "", Bytes(512, 'D'), 0x00);  // no 0x1A: all of it
    // A 4-byte little-endian header: load 0xC000, end 0xC005. The length is 4 + (0xC005 - 0xC000)
    // = 9, which matches the 4 header bytes plus "ABCDE".
    disk.AddFile("CODE", "BIN",
                 B("\x00\xC0\x05\xC0"
                   "ABCDE"s),
                 0x01);
    // The addresses are still reported, but an end below the load address gives no known length.
    disk.AddFile("BACK", "BIN",
                 B("\x05\xC0\x00\xC0"
                   "ABCDE"s),
                 0x01);  // end before start
    // The header claims 4 + 0x200 = 516 bytes, more than the file's single 256-byte sector holds,
    // so the length is unknown.
    disk.AddFile("LONG", "BIN",
                 B("\x00\xC0\x00\xC2"
                   "ABCDE"s),
                 0x01);                          // past the sector
    // 0xD1 is 0x80 | 0x40 | 0x10 | 0x01, and the type comes out Binary, not Basic. After 0x1A the
    // sector holds the writer's 0xFF fill, so the header reads load 0xFF1A, end 0xFFFF. That gives
    // a length of 4 + 0xE5 = 233, which fits in the sector. The 0x20 bit is clear, so it is not
    // encrypted.
    disk.AddFile("FLAGS", "", B("\x1A"), 0xD1);  // machine code (0x01 first), P and R
    // The boundary case: 4 + 0xFC = 256 bytes exactly, one full sector, is accepted as a known
    // length.
    Bytes exact = B("\x00\xC0\xFC\xC0"s);        // 252 bytes after the header: one whole sector
    exact.resize(256, 'X');
    disk.AddFile("EXACT", "BIN", exact, 0x01);
    const D88Container container = Container({disk.ToImage("TYPES")});
    const Volume volume(container, 0);
    ASSERT_TRUE(volume.IsN88());
    struct Expected {
        const char* name;
        FileType type;
        bool lengthKnown;
        std::size_t length;
        bool addresses;
        unsigned load, end;
    } expected[] = {
        {"PROG.BAS", FileType::Basic, true, kProgram.size(), false, 0, 0},
        {"LOCKED.BAS", FileType::Basic, false, 0, false, 0, 0},
        {"TEXT", FileType::Ascii, true, 10, false, 0, 0},
        {"DATA", FileType::Ascii, true, 512, false, 0, 0},
        {"CODE.BIN", FileType::Binary, true, 9, true, 0xC000, 0xC005},
        {"BACK.BIN", FileType::Binary, false, 0, true, 0xC005, 0xC000},
        {"LONG.BIN", FileType::Binary, false, 0, true, 0xC000, 0xC200},
        // Its header is the sector's fill: 1A FF, FF FF.
        {"FLAGS", FileType::Binary, true, 4 + 0xFFFF - 0xFF1A, true, 0xFF1A, 0xFFFF},
        {"EXACT.BIN", FileType::Binary, true, 256, true, 0xC000, 0xC0FC},
    };
    // Nine entries, so the reader must list files that are damaged in content or encrypted rather
    // than drop them.
    ASSERT_EQ(volume.Files().size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const DiskFile& file = volume.Files()[k];
        const Expected& e = expected[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(file.name, e.name);
        EXPECT_EQ(file.type, e.type);
        EXPECT_EQ(file.lengthKnown, e.lengthKnown);
        if (e.lengthKnown) {
            EXPECT_EQ(file.length, e.length);
        }
        EXPECT_EQ(file.hasAddresses, e.addresses);
        EXPECT_EQ(file.load, e.load);
        EXPECT_EQ(file.end, e.end);
        EXPECT_FALSE(file.Damaged());
    }
    const DiskFile& flags = volume.Files()[7];
    EXPECT_TRUE(flags.writeProtected && flags.readAfterWrite && !flags.encrypted);
    EXPECT_TRUE(volume.Files()[1].encrypted);
    // An empty disk has 158 free clusters, and each of the nine files takes one.
    EXPECT_EQ(volume.FreeClusters(), 158 - 9);
}

// Overwriting table bytes 10 onward with 0xE5: damaging 8 leaves 152 meaningful bytes and is still
// accepted; damaging 9 leaves 151 and is rejected.
TEST(Volume, RecognisedByItsTable) {
    // 152 of the 160 table bytes that mean something make an N88 disk; 151 do not.
    for (const int damaged : {8, 9}) {
        N88Disk disk;
        std::fill_n(&disk.Table(10), damaged, 0xE5);
        const D88Container container = Container({disk.ToImage("EDGE")});
        EXPECT_EQ(Volume(container, 0).IsN88(), damaged == 8) << damaged;
    }
}

// The problems of image `image` in short: code, track or tracks, E or W, and the files named.
std::vector<std::string> Summary(const D88Container& container, int image) {
    std::vector<std::string> lines;
    for (const Problem& p : CheckVolume(Volume(container, image))) {
        std::string line = p.code + " " + std::to_string(p.track);
        if (p.lastTrack > p.track) line += "-" + std::to_string(p.lastTrack);
        line += p.severity == Severity::Error ? " E" : " W";
        for (const std::string& file : p.files)
            line += " " + file;
        lines.push_back(line);
    }
    return lines;
}

// Reads a little-endian 32-bit word. The top byte is widened to uint32_t before its 24-bit shift,
// so a byte of 0x80 or more does not reach int's sign bit.
std::uint32_t Le32At(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Writes value as four little-endian bytes at `at`; the mirror of Le32At.
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<unsigned char>(value >> 8 * k);
}

// Track entries as old writers left them, each judged on its own: the container is read, a track
// whose entry leads nowhere is taken as not stored, and check names it (an error only where the
// disk needs the track); the file on track 36 reads back whenever its track is stored.
TEST(Volume, TrackEntriesJudgedOneByOne) {
    // A starts on cluster 0. B is then moved by hand to cluster 72; at two clusters per track,
    // that is track 36.
    N88Disk disk;
    disk.AddFile("A", "", fixture::Pattern(300, 1));  // cluster 0, track 0
    disk.AddFile("B", "", fixture::Pattern(300, 2));  // cluster 1
    // Byte 10 of the entry, which SetEntry's last argument fills, is the start cluster. The table
    // must follow: cluster 1 freed with 0xFF, cluster 72 marked 0xC2, and B's two sectors copied
    // there.
    disk.SetEntry(1, "B", "", 72);                    // moved to cluster 72, track 36
    disk.Table(1) = 0xFF;
    disk.Table(72) = 0xC2;
    std::copy_n(fixture::Pattern(512, 2).begin(), 512, disk.Cluster(72));
    const Bytes plain = fixture::BuildImage(disk.ToImage("OLD"));
    const std::uint32_t size = static_cast<std::uint32_t>(plain.size());
    // Track t's offset is stored at 0x20 + 4 * t, so this is where track 4's data begins; one case
    // points track 5 inside it.
    const std::uint32_t track4 = Le32At(plain, 0x20 + 4 * 4);
    struct Case {
        const char* what;
        std::map<int, std::uint32_t> entries;
        std::vector<std::string> problems;
        bool fileOnTrack36 = true;
        // 0x7FFFFFF0 lies past any image and draws one warning for the whole unused range. The
        // image's own size means "not stored" and draws nothing.
        std::uint32_t unused = 0;  // given to entries 80 to 163 when not 0
    } cases[] = {
        {"unused entries past the image", {}, {"track-entry 80-163 W"}, true, 0x7FFFFFF0},
        {"unused entries at the image's size", {}, {}, true, size},
        {"an entry in the header", {{90, 0x100}}, {"track-entry 90 W"}},
        {"an entry in the track table itself", {{91, 0x20}}, {"track-entry 91 W"}},
        {"an entry inside another track's sector",
         {{5, track4 + 100}},
         {"track-entry 5 W", "sector-missing 5 W"}},
        {"a file's track past the image",
         {{36, 0x7FFFFFF0}},
         {"track-entry 36 E B", "sector-missing 36 E B"},
         false},
        {"the system track in the header",
         {{37, 0x2A8}},
         {"not-n88 -1 E", "track-entry 37 W"},
         false},
    };
    // Each case starts from the untouched bytes, so entries changed by one case never carry into
    // the next.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = plain;
        // The `c.unused` test stops the loop at once when it is 0, leaving entries 80 to 163 as
        // written.
        for (int t = 80; t < 164 && c.unused; ++t)
            PutLe32(bytes, 0x20 + 4 * t, c.unused);
        for (const auto& [track, offset] : c.entries)
            PutLe32(bytes, 0x20 + 4 * track, offset);
        // A bad track entry must never stop the container from being recognised; only the track it
        // names is lost.
        ASSERT_TRUE(D88Container::Recognised(bytes.data(), bytes.size()));
        const D88Container container(bytes);
        EXPECT_EQ(Summary(container, 0), c.problems);
        // Only the case that moves track 36 past the image has an entry for 36, and that problem
        // sorts first.
        if (c.entries.count(36)) {
            EXPECT_EQ(CheckVolume(Volume(container, 0))[0].message,
                      "track entry 0x7FFFFFF0 lies past the end of the image: the track is taken "
                      "as not stored");
        }
        const Volume volume(container, 0);
        // When track 36 or the directory is lost, B cannot be read back, so the byte comparison is
        // skipped.
        if (!c.fileOnTrack36) continue;
        ASSERT_EQ(volume.Files().size(), 2u);
        // Files()[1] is B. The 0xC2 on its last cluster gives two sectors, so 512 bytes are read
        // from cluster 72.
        EXPECT_EQ(volume.FileBytes(volume.Files()[1]), fixture::Pattern(512, 2));
    }

    // An old writer's 160-entry table: the first track right after it, at 0x2A0, and the four
    // words after the table that image's first sector header, not entries.
    Bytes old(plain.begin(), plain.begin() + 0x2A0);
    // Dropping bytes 0x2A0 to 0x2AF removes entries 160 to 163, which makes the image's header 16
    // bytes shorter.
    old.insert(old.end(), plain.begin() + 0x2B0, plain.end());
    // The size word at 0x1C and every stored offset are moved down by those 16 bytes. Zero entries
    // stay zero, because 0 means the track is not stored.
    PutLe32(old, 0x1C, size - 16);
    for (int t = 0; t < 160; ++t) {
        if (const std::uint32_t offset = Le32At(old, 0x20 + 4 * t))
            PutLe32(old, 0x20 + 4 * t, offset - 16);
    }
    // Track 0 now begins right after a 160-entry table, and the parser must take the table's
    // length from that. It must not read the four words at 0x2A0 as entries.
    ASSERT_EQ(Le32At(old, 0x20), 0x2A0u);
    const D88Container container(old);
    EXPECT_EQ(container.Disks()[0].trackEntries, 160);
    EXPECT_EQ(Summary(container, 0), std::vector<std::string>{});
    // File A (300 bytes, two sectors) reads back as 512 bytes under the shorter table too.
    EXPECT_EQ(Volume(container, 0).FileBytes(Volume(container, 0).Files()[0]).size(), 512u);

    // What the first header must be: a size that holds it, a known media byte, a name that ends.
    const auto recognised = [&](std::size_t at, unsigned char value) {
        Bytes changed = plain;
        changed[at] = value;
        return D88Container::Recognised(changed.data(), changed.size());
    };
    // The media byte at 0x1B: 0x40 is accepted, 0x50 is not.
    EXPECT_TRUE(recognised(0x1B, 0x40));   // 1DD
    EXPECT_FALSE(recognised(0x1B, 0x50));  // no media
    // 0x1F is the top byte of the size at 0x1C. A value of 0x10 makes the size 256 MiB, beyond the
    // 128 MiB limit.
    EXPECT_FALSE(recognised(0x1F, 0x10));  // a size past 128 MiB
    Bytes nameless = plain;
    std::fill_n(nameless.begin(), 0x1A, 'N');
    // Bytes 0 to 0x19 with no zero byte mean the name never ends, and the header is refused. A
    // zero at 0x19, the last of them, is enough.
    EXPECT_FALSE(D88Container::Recognised(nameless.data(), nameless.size()));
    nameless[0x19] = 0;
    EXPECT_TRUE(D88Container::Recognised(nameless.data(), nameless.size()));
}

// With 13 odd and coprime to 16, k * 13 % 16 visits each index 0 to 15 once. Every sector is kept,
// only in another order.
TEST(Volume, SectorsFoundWhereverTheyLie) {
    // Records stored in the order 1, 14, 11, 8, ... on every track, as some dumps store them;
    // a second image without its system track is no N88 disk, whatever the first held.
    N88Disk disk;
    disk.AddFile("BIG", "", fixture::Pattern(5000, 1));
    fixture::Image interleaved = disk.ToImage("MIXED");
    for (auto& [track, sectors] : interleaved.tracks) {
        std::vector<fixture::Sector> reordered;
        for (int k = 0; k < 16; ++k)
            reordered.push_back(sectors[k * 13 % 16]);
        sectors = reordered;
    }
    fixture::Image bare = disk.ToImage("BARE");
    // Without track 37 the second image has no directory or table, so it is no N88 disk even
    // though it comes from the same disk as the first.
    bare.tracks.erase(37);
    const D88Container container = Container({interleaved, bare});
    const Volume first(container, 0), second(container, 1);
    ASSERT_TRUE(first.IsN88());
    ASSERT_EQ(first.Files().size(), 1u);
    Bytes expected = fixture::Pattern(5000, 1);
    // 5000 bytes take 20 sectors. The reader returns them whole, including the writer's 0xFF fill
    // up to 5120.
    expected.resize(5120, 0xFF);
    EXPECT_EQ(first.FileBytes(first.Files()[0]), expected);
    EXPECT_FALSE(second.IsN88());
    EXPECT_TRUE(second.Files().empty());
}

// The codes, severities and files of a disk's problems.
std::vector<std::string> Codes(const std::vector<Problem>& problems) {
    std::vector<std::string> codes;
    for (const Problem& p : problems) {
        std::string code = p.code + (p.severity == Severity::Error ? " error" : " warning");
        for (const std::string& file : p.files)
            code += " " + file;
        codes.push_back(code);
    }
    return codes;
}

// A disk of three files: A (one sector, cluster 0: track 0 record 1), B (clusters 1 and 2:
// track 0 records 9-16, track 1 records 1-2), C (one sector, cluster 3: track 1 record 9); what
// each case does to it.
struct Disk {
    N88Disk disk;
    fixture::Image image;
    Disk() {
        disk.AddFile("A", "", fixture::Pattern(256, 1));
        disk.AddFile("B", "", fixture::Pattern(2048 + 512, 2));
        disk.AddFile("C", "", fixture::Pattern(256, 3));
    }
    // Finds the first stored sector with record r. The result is dereferenced without a check, so
    // the record must be on the track.
    fixture::Sector& SectorAt(int track, int record) {
        auto& sectors = image.tracks[track];
        return *std::find_if(sectors.begin(), sectors.end(),
                             [&](const fixture::Sector& s) { return s.r == record; });
    }
};

TEST(Check, OneCraftedDiskPerProblem) {
    struct Case {
        const char* what;
        std::function<void(N88Disk&)> onDisk;
        std::function<void(Disk&)> onImage;
        std::vector<std::string> codes;
    } cases[] = {
        {"a clean disk", {}, {}, {}},
        {"not an N88 disk",
         [](N88Disk& d) { std::fill_n(&d.Table(0), 256, 0xE5); },
         {},
         {"not-n88 error"}},
        {"a file's sector missing",
         {},
         [](Disk& d) {
             // The first stored sector of track 0 is record 1, A's only sector, so the error names
             // A.
             auto& s = d.image.tracks[0];
             s.erase(s.begin());
         },
         {"sector-missing error A"}},
        {"a free cluster's sector missing",
         {},
         [](Disk& d) {
             // Track 10 holds only free clusters here, so a missing sector there is only a
             // warning.
             auto& s = d.image.tracks[10];
             s.erase(s.begin() + 3);
         },
         {"sector-missing warning"}},
        {"the directory's sector missing",
         {},
         [](Disk& d) {
             auto& s = d.image.tracks[37];
             s.erase(s.begin() + 5);
         },
         {"sector-missing error"}},
        {"a whole free track not stored",
         {},
         [](Disk& d) { d.image.tracks.erase(50); },
         {"sector-missing warning"}},
        {"free tracks not stored, then one that holds a file",
         [](N88Disk& d) {
             // Entry 3 places file D on cluster 20 (track 10) as its last cluster. Erasing tracks
             // 7 to 10 leaves three free tracks, which give one warning, and D's track, which
             // gives an error naming D.
             d.SetEntry(3, "D", "", 20);  // cluster 20: track 10
             d.Table(20) = 0xC1;
         },
         [](Disk& d) {
             for (int track = 7; track <= 10; ++track)
                 d.image.tracks.erase(track);
         },
         {"sector-missing warning", "sector-missing error D"}},
        {"a short sector",
         {},
         [](Disk& d) { d.SectorAt(1, 1).data.resize(100); },
         {"sector-short error B"}},
        {"another size code",
         {},
         [](Disk& d) { d.SectorAt(1, 2).n = 2; },
         {"sector-short error B"}},
        {"a data CRC error",
         {},
         [](Disk& d) { d.SectorAt(1, 9).status = 0xB0; },
         {"sector-error error C"}},
        {"a bad sector right after a file's last, in its last cluster",
         {},
         [](Disk& d) { d.SectorAt(0, 2).status = 0xB0; },
         {"sector-error warning"}},
        {"the last directory record unreadable",
         {},
         [](Disk& d) { d.SectorAt(37, 12).status = 0xB0; },
         {"sector-error error"}},
        {"a deleted-data mark",
         {},
         [](Disk& d) { d.SectorAt(20, 1).deletedMark = 0x10; },
         {"sector-deleted warning"}},
        {"two sectors with one C/H/R",
         {},
         [](Disk& d) { d.image.tracks[20].push_back(d.SectorAt(20, 4)); },
         {"sector-duplicate warning"}},
        {"table copies that differ",
         [](N88Disk& d) {
             // With ownTableCopies set, ToImage keeps the copies as given. Both copies start equal
             // to the table, then exactly one byte differs.
             d.ownTableCopies = true;
             for (int copy = 1; copy < 3; ++copy)
                 std::copy_n(&d.Table(0), 256, &d.TableCopy(copy, 0));
             d.TableCopy(2, 100) = 0xC1;
         },
         {},
         {"table-copies-differ error"}},
        {"copies that differ at the last cluster only",
         [](N88Disk& d) {
             d.ownTableCopies = true;
             for (int copy = 1; copy < 3; ++copy)
                 std::copy_n(&d.Table(0), 256, &d.TableCopy(copy, 0));
             // The last cluster, 159, must be compared too, not just the earlier ones.
             d.TableCopy(1, 159) = 0xC1;
         },
         {},
         {"table-copies-differ error"}},
        {"a system cluster free",
         [](N88Disk& d) { d.Table(75) = 0xFF; },
         {},
         {"system-not-reserved warning"}},
        {"a table value that means nothing",
         [](N88Disk& d) { d.Table(100) = 0xC0; },
         {},
         {"table-invalid error"}},
        {"a next cluster of A0, the first past the disk",
         [](N88Disk& d) { d.Table(100) = 0xA0; },
         {},
         {"table-invalid error"}},
        {"a chain that leaves the disk",
         [](N88Disk& d) { d.Entry(2)[10] = 170; },
         {},
         {"chain-out-of-range error C", "cluster-orphan warning"}},
        {"a next cluster past the disk",
         [](N88Disk& d) { d.Table(2) = 0xA5; },
         {},
         {"table-invalid error B", "chain-out-of-range error B"}},
        {"a chain that comes back", [](N88Disk& d) { d.Table(2) = 1; }, {}, {"chain-loop error B"}},
        {"a chain into a free cluster",
         [](N88Disk& d) { d.Table(2) = 90; },
         {},
         {"chain-free error B"}},
        {"a chain into the system track",
         [](N88Disk& d) { d.Table(2) = 74; },
         {},
         {"chain-system error B"}},
        {"a chain into the system track, whose table bytes say a last cluster",
         [](N88Disk& d) {
             // The system cluster's own byte claims a last cluster, which adds a reserved-cluster
             // warning and an orphan to the chain error.
             d.Table(2) = 75;
             d.Table(75) = 0xC1;
         },
         {},
         {"system-not-reserved warning", "chain-system error B", "cluster-orphan warning"}},
        {"two files on one cluster",
         [](N88Disk& d) { d.Entry(2)[10] = 0; },
         {},
         {"cluster-shared error A C", "cluster-orphan warning"}},
        {"a cluster that no file reaches",
         [](N88Disk& d) { d.Table(120) = 0xC3; },
         {},
         {"cluster-orphan warning"}},
        {"a live entry after the end",
         [](N88Disk& d) { d.SetEntry(5, "LATE", "", 4); },
         {},
         {"entry-after-end warning LATE"}},
        {"reserved attribute bits",
         [](N88Disk& d) { d.Entry(0)[9] = 0x08; },
         {},
         {"attribute-reserved warning A"}},
        {"the other reserved attribute bit",
         [](N88Disk& d) { d.Entry(1)[9] = 0x04; },
         {},
         {"attribute-reserved warning B"}},
        {"two entries of one name",
         [](N88Disk& d) { std::copy_n(d.Entry(0), 9, d.Entry(2)); },
         {},
         {"name-duplicate warning A"}},
    };
    // onDisk runs before ToImage and onImage after it, so each kind of change lands where it is
    // meant to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d;
        if (c.onDisk) c.onDisk(d.disk);
        d.image = d.disk.ToImage("CHECK");
        if (c.onImage) c.onImage(d);
        const D88Container container = Container({d.image});
        EXPECT_EQ(Codes(CheckVolume(Volume(container, 0))), c.codes);
    }
}

// With 16 entries of 16 bytes, record 1 of track 37 holds F0 to F15 and record 2 holds F16. F16's
// cluster 16 is on track 8, whose first sector is F16's only one.
TEST(Check, AnUnreadableDirectorySectorHidesOnlyItsOwnEntries) {
    // Seventeen files: the first sixteen fill record 1, which cannot be read; the last, in
    // record 2, is listed and checked (one of its sectors is bad too).
    N88Disk disk;
    for (int k = 0; k < 17; ++k)
        disk.AddFile("F" + std::to_string(k), "", Bytes(256, static_cast<unsigned char>('a' + k)));
    fixture::Image image = disk.ToImage("DIR");
    image.tracks[37][0].status = 0xB0;
    image.tracks[8][0].status = 0xB0;  // F16, on cluster 16
    const D88Container container = Container({image});
    const Volume volume(container, 0);
    ASSERT_EQ(volume.Files().size(), 1u);
    EXPECT_EQ(volume.Files()[0].name, "F16");
    const std::vector<std::string> codes = Codes(CheckVolume(volume));
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], "sector-error error F16");
    EXPECT_EQ(codes[1], "sector-error error");  // the directory's
    // The clusters of the sixteen unlisted files are reached by no listed file, so each is
    // reported as an orphan.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "cluster-orphan warning"), 16);
}

// Every problem of both sample images must be a missing-sector warning; anything else means the
// sample and the writer disagree.
TEST(Check, TheSampleAndTheWriterAgree) {
    // The shipped sample stores only the tracks in use: warnings, no error.
    const D88Container container(SampleContainer());
    for (int image = 0; image < 2; ++image) {
        const std::vector<Problem> problems = CheckVolume(Volume(container, image));
        ASSERT_FALSE(problems.empty());
        for (const Problem& p : problems) {
            EXPECT_EQ(p.code, "sector-missing");
            EXPECT_EQ(p.severity, Severity::Warning);
        }
    }
}

}  // namespace

namespace {

// Puts the program name first as argv[0] and runs n88disk with the given folder as its working
// folder.
RunResult Disk88(const TempFolder& folder, std::vector<std::string> args,
                 Output output = Output::Captured, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "n88disk");
    return RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, folder.path(), -1, env, output);
}

// A folder holding a container of a full disk (a program, a BSAVE file, a text file and one
// with katakana in its name) and a damaged disk, and diskpeel's files of both.
struct Files {
    TempFolder folder;
    Files() {
        N88Disk good, bad;
        good.AddFile("GAME", "BAS", kProgram, 0x80);
        // 0x91 is 0x80 | 0x10 | 0x01: binary with P, which ls shows as "BIN P".
        good.AddFile("TITLE", "BIN",
                     B("\x00\xC0\x05\xC0"
                       "ABCDE"s),
                     0x91);
        good.AddFile("README", "", B("HELLO\r\n\x1A"));
        good.AddFile("\xB9\xDE\xB0\xD1", "", B("KANA\x1A"));
        bad.AddFile("BROKEN", "", fixture::Pattern(2048 + 256, 4));
        bad.AddFile("FINE", "", B("OK\x1A"));
        fixture::Image damaged = bad.ToImage("BAD");
        // Track 0's fourth stored sector is record 4, within BROKEN's first cluster.
        damaged.tracks[0][3].status = 0xB0;  // BROKEN's fourth sector
        fixture::WriteFile(folder / "one.d88", fixture::BuildImage(good.ToImage("GOOD")));
        fixture::WriteFile(folder / "two.d88",
                           fixture::BuildContainer({good.ToImage("GOOD"), damaged}));
    }
};

TEST(N88disk, ListsFiles) {
    Files files;
    // LC_ALL=C keeps the expected table in the C locale. 154 free clusters is 158 - 4, and 315392
    // bytes is 154 * 2048. Size is the stored sectors; Length is the file's own length, for
    // example 7 for "HELLO\r\n".
    RunResult result = Disk88(files.folder, {"ls", "one.d88"}, Output::Captured, {"LC_ALL=C"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "[GOOD] image 0: 2D, N88-BASIC\n"
              "Name        Type       Size  Length  Load  End   First  Clusters\n"
              "GAME.BAS    BAS         256      18                  0         1\n"
              "TITLE.BIN   BIN P       256       9  C000  C005      1         1\n"
              "README      ASC         256       7                  2         1\n"
              "\xB9\xDE\xB0\xD1        ASC         256       4                  3         1\n"
              "4 files, 154 free clusters (315392 bytes)\n");
    result = Disk88(files.folder, {"ls", "--json", "--image", "1", "two.d88"});
    EXPECT_EQ(result.status, 0);
    // BAD uses three clusters (BROKEN's two and FINE's one), which leaves 155 free, or 317440
    // bytes. nameBytes gives the stored name in hex, padded with spaces to nine bytes.
    EXPECT_EQ(result.out,
              "{\"images\": [\n"
              "  {\"index\": 1, \"name\": \"BAD\", \"nameBytes\": \"424144\", \"media\": \"2D\", "
              "\"writeProtected\": false, \"n88\": true, \"freeClusters\": 155, \"freeBytes\": "
              "317440, \"files\": [\n"
              "    {\"entry\": 0, \"name\": \"BROKEN\", \"nameBytes\": \"42524f4b454e202020\", "
              "\"type\": \"ascii\", \"attribute\": 0, \"writeProtected\": false, "
              "\"readAfterWrite\": false, \"encrypted\": false, \"clusters\": [0, 1], \"sectors\": "
              "9, \"size\": 2304, \"length\": 186, \"damaged\": true},\n"
              "    {\"entry\": 1, \"name\": \"FINE\", \"nameBytes\": \"46494e452020202020\", "
              "\"type\": \"ascii\", \"attribute\": 0, \"writeProtected\": false, "
              "\"readAfterWrite\": false, \"encrypted\": false, \"clusters\": [2], \"sectors\": 1, "
              "\"size\": 256, \"length\": 2, \"damaged\": false}\n"
              "  ]}\n"
              "]}\n");
    // The katakana name as UTF-8, and in JSON.
    result = Disk88(files.folder, {"ls", "--utf8", "one.d88"});
    // Each of the four single-byte characters becomes three UTF-8 bytes. The eight spaces that
    // follow are the same as in the byte listing, so the column is padded by characters, not
    // bytes.
    EXPECT_NE(result.out.find("\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91        ASC"),
              std::string::npos);
}

TEST(N88disk, ChecksEachImage) {
    Files files;
    RunResult result = Disk88(files.folder, {"check", "two.d88"});
    EXPECT_EQ(result.status, 1);
    // The status is 1 when any image has an error, even though image 0 is clean.
    EXPECT_EQ(result.out,
              "image 0: clean\n"
              "image 1: error: sector-error: track 0 record 4, cluster 0: sector read with status "
              "0xB0 (BROKEN)\n"
              "image 1: 1 error, 0 warnings\n");
    result = Disk88(files.folder, {"check", "--image", "0", "two.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "image 0: clean\n");
    result = Disk88(files.folder, {"check", "--json", "--image", "1", "two.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.out,
        "{\"images\": [\n"
        "  {\"index\": 1, \"problems\": [\n"
        "    {\"code\": \"sector-error\", \"severity\": \"error\", \"message\": \"sector read "
        "with status 0xB0\", \"track\": 0, \"record\": 4, \"cluster\": 0, \"files\": "
        "[\"BROKEN\"]}\n"
        "  ], \"errors\": 1, \"warnings\": 0}\n"
        "]}\n");
}

TEST(N88disk, GetsWhatDiskpeelWrites) {
    Files files;
    RunResult result = Disk88(files.folder, {"get", "one.d88", "GAME.BAS", "TITLE.BIN", "README"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    // Without --trim, get writes whole sectors, so the program is followed by the writer's 0xFF
    // fill up to 256 bytes.
    Bytes game = kProgram;
    game.resize(256, 0xFF);
    EXPECT_EQ(fixture::ReadFile(files.folder / "GAME.BAS"), game);
    EXPECT_EQ(fixture::ReadFile(files.folder / "README").size(), 256u);
    // Cut to the true length; to a named file; to standard output; katakana typed as UTF-8.
    result = Disk88(files.folder, {"get", "--trim", "one.d88", "game.bas", "-o", "G.BAS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::ReadFile(files.folder / "G.BAS"), kProgram);
    result = Disk88(files.folder, {"get", "--trim", "one.d88", "TITLE.BIN", "-o", "-"});
    EXPECT_EQ(result.out,
              "\x00\xC0\x05\xC0"
              "ABCDE"s);
    result = Disk88(files.folder, {"get", "--trim", "one.d88",
                                   "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91", "-o", "K"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::ReadFile(files.folder / "K"), B("KANA"));
}

TEST(N88disk, AgreesWithDiskpeel) {
    // Every file of the sample, as diskpeel writes it and as get writes it.
    TempFolder folder;
    fixture::WriteFile(folder / "sample.d88", SampleContainer());
    const RunResult peeled =
        RunUnderTest(DISKPEEL_PATH, "DISKPEEL_EXE", {"diskpeel", "sample.d88"}, folder.path());
    ASSERT_EQ(peeled.status, 0);
    const D88Container container(SampleContainer());
    for (int image = 0; image < 2; ++image) {
        const Volume volume(container, image);
        char number[8];
        std::snprintf(number, sizeof number, "%03d", image);
        // In a folder of its own beside the container.
        const std::string out = folder / ("got" + std::to_string(image));
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {"n88disk", "get", "--image", std::to_string(image),
                                         "../sample.d88"};
        for (const DiskFile& file : volume.Files())
            args.push_back(file.name);
        const RunResult got = RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, out);
        EXPECT_EQ(got.status, 0);
        for (const DiskFile& file : volume.Files()) {
            SCOPED_TRACE(file.name);
            // diskpeel writes image N's files into a folder named with three digits, such as 000.
            EXPECT_EQ(fixture::ReadFile(out + "/" + file.name),
                      fixture::ReadFile(folder / (std::string(number) + "/" + file.name)));
        }
    }
}

TEST(N88disk, GetFailures) {
    Files files;
    const auto before = ListFiles(files.folder.path());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"get", "one.d88", "GAME.BAS", "NONE"}, 1, "n88disk: NONE: no such file on image 0\n"},
        {{"get", "two.d88", "GAME.BAS"},
         2,
         "n88disk: two.d88: holds 2 images: name one with --image N\n"},
        {{"get", "--image", "2", "two.d88", "GAME.BAS"}, 2, "n88disk: two.d88: has no image 2\n"},
        {{"get", "none.d88", "GAME.BAS"}, 1, "n88disk: none.d88: cannot be read\n"},
        {{"get", "one.d88", "GAME.BAS", "README", "-o", "X"},
         2,
         "-o takes one FILE (or a folder for several)"},
        {{"get", "one.d88"}, 2, "missing operands: CONTAINER NAME..."},
        {{"get", "one.d88", "GAME.BAS", "-o"}, 2, "-o needs a file name"},
        {{"get", "--image", "x", "one.d88", "GAME.BAS"},
         2,
         "--image needs a number from 0 to 63: x"},
        {{"get", "--image", "64", "one.d88", "GAME.BAS"},
         2,
         "--image needs a number from 0 to 63: 64"},
        {{"ls"}, 2, "missing operands: CONTAINER"},
        {{"ls", "one.d88", "two.d88"}, 2, "one operand too many (two.d88): CONTAINER"},
        {{"ls", "--trim", "one.d88"}, 2, "unknown option --trim"},
        {{"ls", "--imag", "0", "one.d88"}, 2, "unknown option --imag"},
        {{"lst", "one.d88"}, 2, "unknown command lst"},
        {{"put", "--text", "--tokenize", "one.d88", "A"},
         2,
         "--tokenize and --text cannot be combined"},
        {{"put", "--type", "program", "one.d88", "A"},
         2,
         "--type is basic, ascii or binary: program"},
        {{"put", "--name", "A", "--name", "B", "one.d88", "A"}, 2, "--name given twice"},
        {{"rename", "one.d88", "A"}, 2, "missing operands: CONTAINER OLD NEW"},
        {{"attr", "one.d88", "GAME.BAS", "+X"}, 2, "a flag is +P, -P, +R or -R: +X"},
        {{}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        const RunResult result = Disk88(files.folder, c.args);
        EXPECT_EQ(result.status, c.status);
        // Errors without the "n88disk: " prefix are usage errors: the message, if any, then the
        // usage text. The empty-argument case expects the usage text alone.
        if (c.status == 2 && c.err.rfind("n88disk: ", 0) != 0) {
            // A usage error: what was wrong, then the usage text.
            const std::string said = c.err.empty() ? "" : "n88disk: " + c.err + "\n";
            EXPECT_EQ(result.err.substr(0, said.size()), said);
            EXPECT_EQ(result.err.compare(said.size(), 15, "Usage: n88disk "), 0) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        // A failed command must leave the folder exactly as it was, with no partly written file.
        EXPECT_EQ(ListFiles(files.folder.path()), before);
    }
    // A file with a sector that cannot be read comes out all the same, that sector zero.
    const RunResult result = Disk88(files.folder, {"get", "--image", "1", "two.d88", "BROKEN"});
    // Status 1, but the file is still written, with the unreadable sector as zeros.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        "n88disk: BROKEN: 1 sectors could not be read and are zero bytes: track 0 record 4\n");
    Bytes expected = fixture::Pattern(2048 + 256, 4);
    // Record 4 is the file's fourth sector, bytes 768 to 1023.
    std::fill_n(expected.begin() + 3 * 256, 256, 0);
    EXPECT_EQ(fixture::ReadFile(files.folder / "BROKEN"), expected);
}

TEST(N88disk, HelpAndVersion) {
    Files files;
    for (const char* command : {"ls", "check", "get"}) {
        const RunResult result = Disk88(files.folder, {command, "--help"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind("Usage: n88disk "s + command, 0), 0u);
    }
    EXPECT_EQ(Disk88(files.folder, {"--version"}).out, "n88disk 0.1\n");
    EXPECT_EQ(Disk88(files.folder, {"--help"}).out.rfind("Usage: n88disk ls", 0), 0u);
}

}  // namespace
