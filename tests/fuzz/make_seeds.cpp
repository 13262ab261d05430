// Writes the fuzzers' seeds: containers into FOLDER/corpus, BASIC programs into FOLDER/list-corpus,
// program text into FOLDER/tok-corpus.
//   make_seeds tests/fuzz
#include <cstdint>
#include <cstdio>
#include <string>

#include "basic_writer.h"
#include "charset.h"
#include "d88writer.h"
#include "hfe.h"
#include "listing.h"
#include "sample.h"

namespace {

using fixture::Bytes;
using fixture::Image;
using fixture::N88Disk;

N88Disk Files(int seed) {
    N88Disk disk;
    disk.AddFile("HELLO", "BAS", fixture::Pattern(300, seed));
    disk.AddFile("DATA", "", fixture::Pattern(5000, seed + 1));
    disk.AddFile("EMPTY", "", {});
    return disk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 1;
    }
    const std::string lists = std::string(argv[1]) + "/list-corpus";
    fixture::WriteFile(lists + "/guess.bas", SampleProgram());
    std::string text = "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n\x1A";
    fixture::WriteFile(lists + "/text.bas", Bytes(text.begin(), text.end()));
    // Saved from 0x8001, with a line pointer as RUN leaves it and bytes no token has.
    fixture::WriteFile(
        lists + "/pointer.bas",
        fixture::TokenizedProgram(
            {{10, {0x89, 0x0D, 0x0A, 0x80}}, {20, {0xB2, 0xFF, 0xAA, 0x22, 0x91}}}, 0x8001));

    // The sample program's listing, as the machine's characters and as UTF-8, and text that
    // holds labels, every kind of constant, DATA, lines out of order, replaced and deleted.
    const std::string texts = std::string(argv[1]) + "/tok-corpus";
    const Bytes guess = SampleProgram();
    const Listing listing = ListProgram(guess.data(), guess.size());
    std::string plain, utf8;
    for (std::size_t k = 0; k < listing.LineCount(); ++k) {
        plain += std::string(listing.Line(k)) + "\r\n";
        utf8 += ToUtf8(listing.Line(k)) + "\n";
    }
    fixture::WriteFile(texts + "/guess.txt", Bytes(plain.begin(), plain.end()));
    fixture::WriteFile(texts + "/guess-utf8.txt", Bytes(utf8.begin(), utf8.end()));
    const std::string mixed =
        "30 *LOOP:ON A GOTO *LOOP,40:IF ERL=30 THEN RESUME 40 ELSE 50\n"
        "10 A=&H7FFF+&O17+1.5E-3+3.14159265#+65536!+10%:B$=\"\xB1\":' note\r"
        "20 DATA 1,\"2:3\",4:LIST 10-20\r\n40 A=1D+38\n20\n50 print fnA(x)\x1A junk";
    fixture::WriteFile(texts + "/mixed.txt", Bytes(mixed.begin(), mixed.end()));

    const std::string folder = std::string(argv[1]) + "/corpus";
    fixture::WriteFile(folder + "/one.d88", fixture::BuildImage(Files(1).ToSparseImage("ONE")));
    fixture::WriteFile(folder + "/two.d88",
                       fixture::BuildContainer(
                           {Files(2).ToSparseImage("FIRST"), Files(3).ToSparseImage("SECOND")}));

    // Records stored in the order 1, 14, 11, 8, ... on every track.
    Image interleaved = Files(4).ToSparseImage("INTERLEAVED");
    for (auto& [track, sectors] : interleaved.tracks) {
        std::vector<fixture::Sector> reordered;
        for (int k = 0; k < 16; ++k)
            reordered.push_back(sectors[k * 13 % 16]);
        sectors = reordered;
    }
    fixture::WriteFile(folder + "/interleaved.d88", fixture::BuildImage(interleaved));

    // A damaged disk: a missing sector, a short one, a chain that loops, one that leaves the disk,
    // and names that are no plain file names.
    N88Disk damaged = Files(5);
    damaged.SetEntry(3, "LOOP", "", 40);
    damaged.Table(40) = 41;
    damaged.Table(41) = 40;
    damaged.SetEntry(4, "OFF", "", 170);
    damaged.SetEntry(5, "..", "", 0);
    damaged.SetEntry(6, "A/B", "", 0);
    Image image = damaged.ToSparseImage("DAMAGED");
    image.tracks[0].erase(image.tracks[0].begin() + 4);
    image.tracks[0][6].data.resize(100);
    image.tracks[20] = {};
    fixture::WriteFile(folder + "/damaged.d88", fixture::BuildImage(image));

    // Track entries as old writers left them: past the image, in the header, inside another
    // track's sector, the image's size for the unused ones; and in the second image a file's track
    // whose entry points at that image's own track table.
    Image old = Files(6).ToSparseImage("OLD");
    old.offsetOverrides[100] = 0x7FFFFFF0;
    old.offsetOverrides[101] = 0x100;
    old.offsetOverrides[5] = 688 + 100;
    for (int t = 120; t < 164; ++t)
        old.offsetOverrides[t] = static_cast<std::int32_t>(fixture::BuildImage(old).size());
    Image header = Files(7).ToSparseImage("HEADER");
    header.offsetOverrides[header.tracks.begin()->first] = 0x20;
    fixture::WriteFile(folder + "/entries.d88", fixture::BuildContainer({old, header}));

    // HFE files of two cylinders (the header says so, the rest cut off): the sample's first disk
    // in MFM, and a disk whose track 0 is FM with a deleted sector and CRC errors.
    const std::string hfe = std::string(argv[1]) + "/hfe-corpus";
    Image fm = Files(8).ToSparseImage("FM");
    for (fixture::Sector& s : fm.tracks[0])
        s.density = 0x40;
    fm.tracks[0].resize(8);
    fm.tracks[0][1].deletedMark = fm.tracks[0][1].status = 0x10;
    fm.tracks[0][2].status = 0xB0;
    fm.tracks[0][3].status = 0xA0;
    const std::pair<const char*, Bytes> disks[] = {{"/sample.hfe", SampleContainer()},
                                                   {"/fm.hfe", fixture::BuildImage(fm)}};
    for (const auto& [name, d88] : disks) {
        const D88Container container(d88);
        Bytes bytes = HfeBytes(ImageOf(container, 0), false).bytes;
        bytes[9] = 2;
        bytes.resize(1024 + 2 * 49 * 512);
        fixture::WriteFile(hfe + name, bytes);
    }
    return 0;
}
