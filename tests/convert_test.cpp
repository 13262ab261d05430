// Disks from one shape to another: D88 to HFE and raw and back, every stored sector kept; the HFE
// file checked against the format's facts, not only against its own reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "d88writer.h"
#include "diskimage.h"
#include "hfe.h"
#include "run_program.h"
#include "sample.h"

using fixture::Bytes;
using fixture::N88Disk;

namespace {

// Every stored sector of the image, track by track, in words: what a round trip must keep.
std::vector<std::string> Sectors(const DiskImage& image) {
    std::vector<std::string> out;
    for (int t = 0; t < DiskImage::TrackCount; ++t) {
        for (const SectorImage& s : image.tracks[t]) {
            char head[64];
            std::snprintf(head, sizeof head, "%d: %d %d %d %d d%02X m%02X s%02X %zu:", t, s.c, s.h,
                          s.r, s.n, s.density, s.deletedMark, s.status, s.data.size());
            std::string line = head;
            for (const unsigned char b : s.data)
                line += static_cast<char>(b);
            out.push_back(line);
        }
    }
    return out;
}

DiskImage FromD88(const Bytes& bytes) {
    const D88Container container(bytes);
    return ImageOf(container, 0);
}

DiskImage ThroughHfe(const DiskImage& image, std::vector<std::string>* warnings = nullptr) {
    const HfeResult hfe = HfeBytes(image, false);
    if (warnings) *warnings = hfe.warnings;
    DiskImage back;
    std::string error;
    EXPECT_TRUE(ImageFromHfe(hfe.bytes.data(), hfe.bytes.size(), back, error)) << error;
    return back;
}

fixture::Sector S(int t, int r, int n, int seed) {
    fixture::Sector s;
    s.c = t / 2;
    s.h = t % 2;
    s.r = r;
    s.n = n;
    s.data = fixture::Pattern(static_cast<std::size_t>(128) << n, seed);
    return s;
}

TEST(Convert, HfeRoundTripsEverySector) {
    // The sample (a sparse 2D container), and crafted disks with what a track can show.
    fixture::Image crafted;
    crafted.name = "CRAFTED";
    for (int t = 0; t < 80; ++t) {
        for (int r = 1; r <= 16; ++r)
            crafted.tracks[t].push_back(S(t, r, 1, t * 16 + r));
    }
    crafted.tracks[3] = {S(3, 1, 0, 1), S(3, 2, 0, 2)};                 // 128-byte sectors
    crafted.tracks[4] = {S(4, 1, 2, 3), S(4, 2, 2, 4), S(4, 3, 2, 5)};  // 512
    crafted.tracks[5] = {S(5, 1, 3, 6), S(5, 2, 3, 7)};                 // 1024
    crafted.tracks[6].resize(8);  // FM: 8 sectors of 256 (16 would not fit one revolution)
    for (fixture::Sector& s : crafted.tracks[6])
        s.density = 0x40;
    crafted.tracks[7][2].deletedMark = crafted.tracks[7][2].status = 0x10;
    crafted.tracks[7][3].status = 0xB0;  // a data CRC error
    crafted.tracks[7][4].status = 0xA0;  // an ID CRC error
    crafted.tracks[7][5].status = 0xF0;  // no data mark: no data
    crafted.tracks[7][5].data.clear();
    crafted.tracks[8] = {S(8, 1, 1, 9), S(8, 1, 1, 10)};  // the same sector twice
    crafted.tracks[8][0].c = 0x55;                        // an ID another track would have
    fixture::Image dd = crafted, hd = crafted;
    dd.mediaType = 0x10;
    dd.tracks[150] = {S(150, 1, 1, 11)};
    hd.mediaType = 0x20;
    for (int r = 1; r <= 26; ++r)
        hd.tracks[20].push_back(S(20, r, 1, r));
    const std::pair<const char*, Bytes> disks[] = {
        {"the sample", SampleContainer()},
        {"2D", fixture::BuildImage(crafted)},
        {"2DD", fixture::BuildImage(dd)},
        {"2HD", fixture::BuildImage(hd)},
    };
    for (const auto& [what, bytes] : disks) {
        SCOPED_TRACE(what);
        const DiskImage image = FromD88(bytes);
        std::vector<std::string> warnings;
        const DiskImage back = ThroughHfe(image, &warnings);
        EXPECT_EQ(Sectors(back), Sectors(image));
        EXPECT_EQ(back.media, image.media);
        // The one image the HFE gives back as D88 is read as the first was.
        const D88Container again(D88Bytes(back));
        EXPECT_EQ(Sectors(ImageOf(again, 0)), Sectors(image));
    }
}

TEST(Convert, WhatATrackCannotShowIsSaid) {
    fixture::Image image;
    image.tracks[0] = {S(0, 1, 1, 1), S(0, 2, 1, 2), S(0, 3, 1, 3), S(0, 4, 1, 4)};
    image.tracks[0][1].status = 0xE0;     // no ID address mark: not written at all
    image.tracks[0][2].status = 0xC0;     // a status no track shows
    image.tracks[0][3].data.resize(300);  // a sector longer than its size code
    for (int r = 1; r <= 30; ++r)         // 30 x 256: more than a revolution holds
        image.tracks[1].push_back(S(1, r, 1, r));
    std::vector<std::string> warnings;
    const DiskImage back = ThroughHfe(FromD88(fixture::BuildImage(image)), &warnings);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "track 0 (cylinder 0 head 0): sector 2 has no ID address mark (status E0): not "
                  "written",
                  "track 0 (cylinder 0 head 0): sector 3 was read with status 0xC0, which no "
                  "track shows: written as a good sector",
                  "track 0 (cylinder 0 head 0): sector 4 holds 300 bytes, not the 256 its size "
                  "code says: written as stored",
                  "track 1 (cylinder 0 head 1): its sectors do not fit in one revolution: "
                  "written longer than one"}));
    ASSERT_EQ(back.tracks[0].size(), 3u);
    EXPECT_EQ(back.tracks[0][1].status, 0x00);
    EXPECT_EQ(back.tracks[1].size(), 30u);  // all of them, the track longer than a revolution
}

TEST(Convert, HfeAsTheFormatSaysIt) {
    // A 2D disk of one sector, C=0 H=0 R=1 N=1, on track 0; track 1 unformatted.
    fixture::Image one;
    one.tracks[0] = {S(0, 1, 1, 1)};
    const HfeResult hfe = HfeBytes(FromD88(fixture::BuildImage(one)), false);
    const Bytes& f = hfe.bytes;
    ASSERT_GE(f.size(), 1024u);
    const auto le16 = [&](std::size_t at) { return f[at] | f[at + 1] << 8; };
    struct Field {
        const char* what;
        std::size_t at;
        unsigned value;
    } fields[] = {
        {"revision", 8, 0},
        {"cylinders", 9, 40},
        {"sides", 10, 2},
        {"encoding MFM", 11, 0},
        {"rate", 12, 250},
        {"rpm", 14, 300},
        {"interface", 16, 7},
        {"track list block", 18, 1},
        {"write allowed", 20, 0xFF},
        {"single step", 21, 0xFF},
        {"no alternate", 22, 0xFF},
        {"cylinder 0 block", 512, 2},
        {"cylinder 0 length", 514, 25000},
        {"cylinder 1 block", 516, 2 + 49},
    };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "HXCPICFE");
    for (const Field& field : fields) {
        const unsigned value = field.at == 12 || field.at == 14 || field.at == 18 || field.at >= 512
                                   ? le16(field.at)
                                   : f[field.at];
        EXPECT_EQ(value, field.value) << field.what;
    }
    EXPECT_EQ(f.size(), 1024u + 40 * 49 * 512);
    // Cylinder 0 from block 2: 256 bytes of side 0, 256 of side 1, and so on. Side 0's first
    // sector's ID lies after gap 4a (80), sync (12), the index mark (4), gap 1 (50) and sync
    // (12): at byte 158 of the track, two file bytes a track byte. Its cells, sent most
    // significant first, are kept least significant first: A1 with its missing clock, 4489,
    // is kept as 22 91.
    const auto side0 = [&](std::size_t k) { return f[1024 + k / 256 * 512 + k % 256]; };
    const auto side1 = [&](std::size_t k) { return f[1024 + k / 256 * 512 + 256 + k % 256]; };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(side0(316 + 2 * k), 0x22) << k;
        EXPECT_EQ(side0(317 + 2 * k), 0x91) << k;
    }
    // Then FE 00 00 01 01 and the CRC FA 0C, each byte as its MFM cells, reversed.
    const unsigned char id[] = {0xFE, 0x00, 0x00, 0x01, 0x01, 0xFA, 0x0C};
    bool previous = true;  // A1 ends in a 1
    for (int b = 0; b < 7; ++b) {
        unsigned cells = 0;
        for (int k = 7; k >= 0; --k) {
            const bool bit = id[b] >> k & 1;
            cells = cells << 2 | (!previous && !bit) << 1 | bit;
            previous = bit;
        }
        unsigned hi = 0, lo = 0;
        for (int k = 0; k < 8; ++k) {
            hi |= (cells >> (15 - k) & 1) << k;
            lo |= (cells >> (7 - k) & 1) << k;
        }
        EXPECT_EQ(side0(322 + 2 * b), hi) << b;
        EXPECT_EQ(side0(323 + 2 * b), lo) << b;
    }
    EXPECT_EQ(TrackCrc(std::vector<unsigned char>{0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 1}.data(), 8),
              0xFA0C);
    // An unformatted side is the constant pattern.
    for (const std::size_t k : {0u, 5000u, 12499u})
        EXPECT_EQ(side1(k), 0x88) << k;
    // --double-step marks it for an 80-track drive.
    EXPECT_EQ(HfeBytes(FromD88(fixture::BuildImage(one)), true).bytes[21], 0x00);
}

TEST(Convert, RawAndItsSizes) {
    // The sample's first disk stores only its tracks in use: the others are zero bytes in the raw
    // file and said so; a full disk goes and comes back sector for sector.
    N88Disk disk;
    disk.AddFile("A", "", fixture::Pattern(5000, 1));
    const DiskImage full = FromD88(fixture::BuildImage(disk.ToImage("FULL")));
    Bytes raw;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(RawBytes(full, raw, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(raw.size(), kRawSize);
    EXPECT_TRUE(std::equal(full.tracks[79][15].data.begin(), full.tracks[79][15].data.end(),
                           raw.end() - 256));
    DiskImage back;
    ASSERT_TRUE(ImageFromRaw(raw.data(), raw.size(), back, error)) << error;
    EXPECT_EQ(Sectors(back), Sectors(full));
    ASSERT_TRUE(RawBytes(ImageOf(D88Container(SampleContainer()), 0), raw, warnings, error));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "tracks 3-36, 38-79: sectors missing or cut short, written as zero bytes");
    EXPECT_FALSE(ImageFromRaw(raw.data(), raw.size() - 1, back, error));
    EXPECT_EQ(error,
              "holds 327679 bytes: a raw 2D image holds 327680 (40 cylinders, 2 heads, 16 "
              "sectors of 256 bytes)");
    fixture::Image big;
    big.tracks[0] = {S(0, 1, 3, 1)};
    warnings.clear();
    EXPECT_FALSE(RawBytes(FromD88(fixture::BuildImage(big)), raw, warnings, error));
    EXPECT_EQ(error,
              "is no 2D disk of 16 sectors of 256 bytes (track 0 (cylinder 0 head 0) holds "
              "sector C=0 H=0 R=1 N=3): a raw image holds only those");
}

TEST(Convert, HfeInputThatIsNone) {
    fixture::Image one;
    one.tracks[0] = {S(0, 1, 1, 1)};
    const Bytes good = HfeBytes(FromD88(fixture::BuildImage(one)), false).bytes;
    const auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    Bytes v3 = good;
    std::memcpy(v3.data(), "HXCHFEV3", 8);
    Bytes list = good;
    list[19] = 0xF0;  // the track list far past the end
    Bytes track = good;
    track[513] = 0xF0;  // cylinder 0's data far past the end
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "not an HFE file"},
        {cut(100), "not an HFE file"},
        {Bytes(4096, 'X'), "not an HFE file"},
        {v3, "an HFE file of version 3, which is not read"},
        {list, "not an HFE file: its track list runs past its end"},
        {track, "not an HFE file: cylinder 0 runs past its end"},
        {cut(3000), "not an HFE file: cylinder 0 runs past its end"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        DiskImage image;
        std::string error;
        EXPECT_FALSE(ImageFromHfe(bytes.data(), bytes.size(), image, error));
        EXPECT_EQ(error, message);
    }
}

}  // namespace

namespace {

RunResult Disk88(const TempFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), "n88disk");
    return RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, folder.path());
}

TEST(ConvertCommands, FromOneShapeToAnother) {
    TempFolder folder;
    fixture::WriteFile(folder / "games.d88", SampleContainer());
    // A disk the machine wrote on a Gotek comes back: HFE to D88 lists the files.
    RunResult result = Disk88(folder, {"convert", "--image", "0", "games.d88", "disk.hfe"});
    ASSERT_EQ(result.status, 0) << result.err;
    result = Disk88(folder, {"convert", "--name", "BACK", "disk.hfe", "back.D88"});
    ASSERT_EQ(result.status, 0) << result.err;
    result = Disk88(folder, {"ls", "back.D88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "[BACK] image 0: 2D, N88-BASIC");
    EXPECT_NE(result.out.find("GUESS.BAS"), std::string::npos);
    // Raw and back, the disk named after the file.
    ASSERT_EQ(Disk88(folder, {"convert", "--image", "1", "games.d88", "game.2D"}).status, 0);
    ASSERT_EQ(Disk88(folder, {"convert", "game.2D", "game.d77"}).status, 0);
    result = Disk88(folder, {"ls", "game.d77"});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "[game] image 0: 2D, N88-BASIC");
    // split and join give the container back byte for byte; nothing is replaced.
    ASSERT_EQ(mkdir((folder / "parts").c_str(), 0777), 0);
    ASSERT_EQ(Disk88(folder, {"split", "-o", "parts", "games.d88"}).status, 0);
    result = Disk88(folder, {"split", "-o", "parts", "games.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: parts/games-000.d88: exists already: nothing written\n");
    result = Disk88(folder, {"join", "joined.d88", "parts/games-000.d88", "parts/games-001.d88"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(folder / "joined.d88"), SampleContainer());
}

TEST(ConvertCommands, WhatIsRefused) {
    TempFolder folder;
    fixture::WriteFile(folder / "games.d88", SampleContainer());
    fixture::WriteFile(folder / "text.d88", Bytes(3000, 'x'));
    fixture::WriteFile(folder / "text.hfe", Bytes(3000, 'x'));
    fixture::WriteFile(folder / "short.2d", Bytes(1000, 0));
    fixture::Image one;
    one.tracks[0] = {S(0, 1, 1, 1)};
    Bytes hfe = HfeBytes(FromD88(fixture::BuildImage(one)), false).bytes;
    hfe.resize(5000);
    fixture::WriteFile(folder / "cut.hfe", hfe);
    fixture::WriteFile(folder / "taken.hfe", Bytes(10, 't'));
    std::vector<fixture::Image> many(40);
    fixture::WriteFile(folder / "forty.d88", fixture::BuildContainer(many));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"convert", "games.d88", "out.hfe"},
         2,
         "n88disk: games.d88: holds 2 images: name one with --image N\n"},
        {{"convert", "text.d88", "out.hfe"}, 1, "n88disk: text.d88: not a D88 container\n"},
        {{"convert", "text.hfe", "out.d88"}, 1, "n88disk: text.hfe: not an HFE file\n"},
        {{"convert", "cut.hfe", "out.d88"},
         1,
         "n88disk: cut.hfe: not an HFE file: cylinder 0 runs past its end\n"},
        {{"convert", "short.2d", "out.d88"},
         1,
         "n88disk: short.2d: holds 1000 bytes: a raw 2D image holds 327680 (40 cylinders, 2 "
         "heads, 16 sectors of 256 bytes)\n"},
        {{"convert", "--image", "0", "games.d88", "taken.hfe"},
         1,
         "n88disk: taken.hfe: exists already: --force replaces it\n"},
        {{"convert", "--image", "0", "games.d88", "games.d88"},
         1,
         "n88disk: games.d88: is the source being read: nothing written\n"},
        {{"join", "out.d88", "forty.d88", "forty.d88"},
         1,
         "n88disk: out.d88: would hold more than 64 images or 128 MiB: nothing written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[c.args.size() - 1]);
        const RunResult result = Disk88(folder, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(access((folder / "out.hfe").c_str(), F_OK), -1);
        EXPECT_EQ(access((folder / "out.d88").c_str(), F_OK), -1);
    }
    EXPECT_EQ(fixture::ReadFile(folder / "taken.hfe"), Bytes(10, 't'));
    for (const char* bad : {"out.img", "out"}) {
        const RunResult result = Disk88(folder, {"convert", "--image", "0", "games.d88", bad});
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                  std::string("n88disk: ") + bad +
                      ": the kind is told by the name's ending: .d88 (.d77, .d68, .d98), .hfe or "
                      ".2d");
    }
    for (const char* command : {"convert", "split", "join"}) {
        const RunResult result = Disk88(folder, {command, "--help"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind(std::string("Usage: n88disk ") + command, 0), 0u);
    }
}

}  // namespace
