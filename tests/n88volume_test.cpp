#include "n88volume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "d88writer.h"
#include "platform.h"
#include "run_program.h"

using fixture::Bytes;
using fixture::N88Disk;
using fixture::Pattern;

namespace {

std::string Str(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(MemberName, FormsHostNamesFromEntries) {
    struct Case {
        const char* field;  // 9 bytes: name and extension
        const char* name;
    } cases[] = {
        {"ABC   BAS", "ABC.BAS"},
        {"GAME     ", "GAME"},
        {"A B   X Y", "A.X"},
        {"ABCDEFBAS", "ABCDEF.BAS"},
        {" ABCDEBAS", ".BAS"},
        {" ABCDE AB", ""},
        {"\x83\x51\x81\x5B\x83\x80"
         "DAT",
         "\x83\x51\x81\x5B\x83\x80.DAT"},  // Shift_JIS bytes kept
    };
    for (const Case& c : cases) {
        unsigned char entry[16] = {};
        std::memcpy(entry, c.field, 9);
        char name[MemberNameSize];
        MemberName(entry, name);
        EXPECT_STREQ(name, c.name) << c.field;
    }
    // A zero byte ends the name wherever it stands; a zero byte 6 still starts an extension.
    const std::pair<std::string, const char*> zeros[] = {
        {std::string("ABC   \0\0\0", 9), "ABC."},
        {std::string("AB\0DEFBAS", 9), "AB"},
        {std::string("ABC   B\0S", 9), "ABC.B"},
    };
    for (const auto& [field, expected] : zeros) {
        unsigned char entry[16] = {};
        std::memcpy(entry, field.data(), 9);
        char name[MemberNameSize];
        MemberName(entry, name);
        EXPECT_STREQ(name, expected);
    }
}

TEST(MemberNames, EntriesTheRuleWouldMergeTakeTheirFullNames) {
    struct Case {
        const char* what;
        std::vector<std::string> fields;  // 9 bytes each: name and extension
        std::vector<std::pair<int, std::string>> members;
    } cases[] = {
        {"a family told apart by its extensions, with the plain name too",
         {"VOICE  1 ", "VOICE  2 ", "VOICE  16", "VOICE    ", "GAME  BAS"},
         {{0, "VOICE. 1"}, {1, "VOICE. 2"}, {2, "VOICE. 16"}, {3, "VOICE"}, {4, "GAME.BAS"}}},
        {"spaces inside the name field",
         {"A B   X  ", "A C   X  ", "A D   X Y"},
         {{0, "A B.X"}, {1, "A C.X"}, {2, "A D.X Y"}}},
        {"identical entries keep the rule's name",
         {"GAME  BAS", "GAME  BAS"},
         {{0, "GAME.BAS"}, {1, "GAME.BAS"}}},
        {"a zero byte ends the name bytes",
         {std::string("AB\0DEFBAS", 9), std::string("AB\0XYZ   ", 9)},
         {{0, "AB"}, {1, "AB"}}},
        {"a zero byte 6 against a dot",
         {std::string("ABC   \0\0\0", 9), "ABC.     "},
         {{0, "ABC"}, {1, "ABC."}}},
        {"an empty name becomes a full one", {"       1 ", "       2 "}, {{0, ". 1"}, {1, ". 2"}}},
        {"a lone entry keeps the rule's name",
         {"VOICE  1 ", "GAME  BAS"},
         {{0, "VOICE"}, {1, "GAME.BAS"}}},
        {"only live entries count",
         {"VOICE  1 ", std::string("\0OICE  2 ", 9), "VOICE    ", "\xFFOICE  3 ", "VOICE  4 "},
         {{0, "VOICE. 1"}, {2, "VOICE"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes directory(16 * c.fields.size(), 0xFF);
        for (size_t k = 0; k < c.fields.size(); ++k)
            std::memcpy(&directory[16 * k], c.fields[k].data(), 9);
        std::vector<std::pair<int, std::string>> members;
        for (const Member& m : MemberNames(directory.data(), static_cast<int>(c.fields.size())))
            members.emplace_back(m.entry, m.name);
        EXPECT_EQ(members, c.members);
    }
}

// Loads disks and extracts them into a fresh folder that is current for the length of a test.
class Extract : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(getcwd(home, sizeof home));
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        ASSERT_EQ(mkdir("out", 0777), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(home), 0); }

    // Loads each image of the container in turn and extracts the last one into "out".
    bool Run(const std::vector<fixture::Image>& images) {
        fixture::WriteFile("disk.d88", fixture::BuildContainer(images));
        D88Image reader;
        EXPECT_TRUE(reader.Open("disk.d88"));
        for (int i = 0; i < reader.ImageCount(); ++i) {
            reader.SelectImage(i);
            LoadVolume(reader);
        }
        EXPECT_EQ(chdir("out"), 0);
        testing::internal::CaptureStdout();
        const bool written = ExtractMembers();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(chdir(".."), 0);
        return written;
    }
    std::vector<std::pair<std::string, std::string>> Files() { return ListFiles(work / "out"); }

    char home[4096];
    TempFolder work;
    std::string printed;
};

TEST_F(Extract, WritesEachFileOfTheDirectory) {
    N88Disk disk;
    const Bytes prog = Pattern(700, 1), full = Pattern(2048, 2), data = Pattern(2560, 3);
    disk.AddFile("PROG", "BAS", prog);  // 0xC3: 768 bytes
    disk.AddFile("FULL", "", full);     // 0xC8: 2048 bytes
    disk.AddFile("EMPTY", "", {});      // 0xC0: nothing
    const int first = disk.AddFile("DATA", "BIN", data);
    ASSERT_EQ(disk.Table(first), first + 1);  // a chain of two clusters, the last with 2 sectors
    ASSERT_EQ(disk.Table(first + 1), 0xC2);
    disk.SetEntry(4, "A", "BAS", 0);
    disk.Entry(4)[0] = 0x00;  // an unused entry between live ones
    disk.AddFile("B", "BAS", Pattern(256, 4));
    disk.AddFile("B", "BAS", Pattern(512, 5));  // the same host name: the later file wins
    disk.Entry(7)[0] = 0xFF;                    // the end of the directory, before a live entry
    disk.SetEntry(8, "AFTER", "", 0);

    ASSERT_TRUE(Run({disk.ToImage("DISK")}));
    EXPECT_EQ(printed, "PROG.BAS \nFULL     \nEMPTY    \nDATA.BIN \nB.BAS    \nB.BAS    \n");
    Bytes progOnDisk = prog;
    progOnDisk.resize(768, 0xFF);  // the file ends with its last sector, as stored
    EXPECT_EQ(Files(),
              (std::vector<std::pair<std::string, std::string>>{{"B.BAS", Str(Pattern(512, 5))},
                                                                {"DATA.BIN", Str(data)},
                                                                {"EMPTY", ""},
                                                                {"FULL", Str(full)},
                                                                {"PROG.BAS", Str(progOnDisk)}}));
}

TEST_F(Extract, ChainsThatLeaveTheDiskEnd) {
    N88Disk disk;
    for (int k = 0; k < 160; ++k) {
        if (k != 74 && k != 75) std::memset(disk.Cluster(k), k, 2048);  // not the system track
    }
    struct Chain {
        const char* name;
        int first;
        std::vector<std::pair<int, int>> table;  // cluster -> value
        std::string contents;
    } chains[] = {
        {"OFF", 200, {}, ""},
        {"AT160", 160, {}, ""},
        {"NEXT", 10, {{10, 170}}, std::string(2048, 10)},
        {"LOOP", 20, {{20, 21}, {21, 20}}, std::string(2048, 20) + std::string(2048, 21)},
        {"SELF", 22, {{22, 22}}, std::string(2048, 22)},
        {"OVER8", 30, {{30, 0xCF}}, std::string(2048, 30)},
        {"LAST", 159, {{159, 0xCA}}, std::string(2048, static_cast<char>(159))},
    };
    for (size_t i = 0; i < std::size(chains); ++i) {
        disk.SetEntry(static_cast<int>(i), chains[i].name, "", chains[i].first);
        for (const auto& [cluster, value] : chains[i].table)
            disk.Table(cluster) = static_cast<unsigned char>(value);
    }
    ASSERT_TRUE(Run({disk.ToImage("BAD")}));
    // A chain from the last cluster on to the first past the disk, on a disk of its own because
    // LAST needs that table byte.
    N88Disk edge = disk;
    edge.SetEntry(0, "TO160", "", 159);
    edge.Entry(1)[0] = 0xFF;
    edge.Table(159) = 160;
    ASSERT_TRUE(Run({edge.ToImage("EDGE")}));
    const auto files = Files();
    ASSERT_EQ(files.size(), std::size(chains) + 1);
    EXPECT_EQ(files.back(), (std::pair<std::string, std::string>{
                                "TO160", std::string(2048, static_cast<char>(159))}));
    for (const Chain& c : chains) {
        const auto it = std::find_if(files.begin(), files.end(),
                                     [&](const auto& f) { return f.first == c.name; });
        ASSERT_NE(it, files.end()) << c.name;
        EXPECT_EQ(it->second, c.contents) << c.name;
    }
}

TEST_F(Extract, NamesThatAreNoPlainFileEndTheRun) {
    const char* names[] = {"..", ".", " ", "A/B", "../X"};
    for (const char* bad : names) {
        SCOPED_TRACE(bad);
        N88Disk disk;
        disk.AddFile("OK", "", Pattern(256, 1));
        disk.AddFile(bad, "", Pattern(256, 2));
        disk.AddFile("LATER", "", Pattern(256, 3));
        EXPECT_FALSE(Run({disk.ToImage("EVIL")}));
        std::string shown = std::string(bad) == " " ? "" : bad;
        shown.resize(std::max<size_t>(shown.size(), 9), ' ');
        EXPECT_EQ(printed, "OK       \n" + shown + "\n");
        EXPECT_EQ(Files(),
                  (std::vector<std::pair<std::string, std::string>>{{"OK", Str(Pattern(256, 1))}}));
        EXPECT_EQ(ListFiles(work.path()).size(), 2u);  // the container and out/OK, nothing else
    }
}

TEST_F(Extract, MissingSectorsKeepWhatTheBuffersHeld) {
    // The first image fills the buffers; the second lacks record 5 of track 0 and its whole
    // system track.
    N88Disk first, second;
    first.AddFile("ONE", "", Bytes(4096, 'A'));  // clusters 0 and 1: all of track 0
    second.AddFile("TWO", "", Bytes(4096, 'B'));
    fixture::Image image = second.ToImage("SECOND");
    auto& track0 = image.tracks[0];
    track0.erase(track0.begin() + 4);
    image.tracks.erase(37);

    ASSERT_TRUE(Run({first.ToImage("FIRST"), image}));
    // The first image's directory is used again; records 5 to 16 of track 0 are still the first
    // image's, although records 6 to 16 are present in the second.
    EXPECT_EQ(printed, "ONE      \n");
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, std::string>>{
                           {"ONE", std::string(4 * 256, 'B') + std::string(12 * 256, 'A')}}));
}

}  // namespace

namespace {

TEST(HostNames, ShiftJisReadAsCodePage932) {
    // How a member name becomes a file name on Windows and macOS: the same on every machine.
    struct Case {
        const char* bytes;
        const char* utf8;  // null: refused
    } cases[] = {
        {"GAME.BAS", "GAME.BAS"},
        {"\xB9\xDE\xB0\xD1.BAS", "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91.BAS"},  // ｹﾞｰﾑ
        {"\x83\x51\x81\x5B.DAT", "\xE3\x82\xB2\xE3\x83\xBC.DAT"},                          // ゲー
        {"\x88\x9F\x83\x5C", "\xE4\xBA\x9C\xE3\x82\xBD"},  // 亜ソ: 0x5C as a second byte
        {"\xFA\x40", "\xE2\x85\xB0"},                      // an extension of the code page: ⅰ
        // Characters of two UTF-8 bytes: Greek, Cyrillic, signs
        {"\x83\x9F\x84\x40", "\xCE\x91\xD0\x90"},                                  // ΑА
        {"\x81\x98\x81\x8B\x81\x7E\x81\x80", "\xC2\xA7\xC2\xB0\xC3\x97\xC3\xB7"},  // §°×÷
        {"A\x83", nullptr},     // a lead byte without its second
        {"\x83\x20", nullptr},  // a second byte out of range
        {"\x80", nullptr},      // bytes the code page leaves out
        {"\xA0", nullptr},
        {"\xFD", nullptr},
        {"\xFF", nullptr},
        {"\x85\x40", nullptr},  // a pair in an empty row
        {"\xF0\x40", nullptr},  // the user-defined area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string utf8;
        EXPECT_EQ(ShiftJisToUtf8(c.bytes, utf8), c.utf8 != nullptr);
        if (c.utf8) {
            EXPECT_EQ(utf8, c.utf8);
        }
    }
}

TEST(HostNames, WhatWindowsTakesAfterConversion) {
    // The name Windows creates, or null when it takes none; a device name gets an underscore
    // after its base name, so that its file is not lost.
    struct Case {
        const char* bytes;
        const char* created;
    } cases[] = {
        {"GAME.BAS", "GAME.BAS"},
        {"\x83\x5C.BAS", "\xE3\x82\xBD.BAS"},  // ソ: its second byte is no separator
        {"A\\B", nullptr},
        {"A:B", nullptr},
        {"A*B", nullptr},
        {"A?B", nullptr},
        {"A\"B", nullptr},
        {"A<B", nullptr},
        {"A|B", nullptr},
        {"A/B", nullptr},
        {"\x81\x46", "\xEF\xBC\x9A"},  // ： the full-width colon is no separator
        {"A\x07", nullptr},
        {"", nullptr},
        {".", nullptr},
        {" .", nullptr},
        {"CON", "CON_"},
        {"con.BAS", "con_.BAS"},
        {"com2", "com2_"},
        {"COM1.X", "COM1_.X"},
        {"CONSOLE", "CONSOLE"},
        {"NUL ", "NUL_ "},
        {"\x83\x41\x83\x85", "\xE3\x82\xA2\xE3\x83\xA5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string utf8, created;
        ASSERT_TRUE(ShiftJisToUtf8(c.bytes, utf8));
        EXPECT_EQ(WindowsFileName(utf8, created), c.created != nullptr);
        if (c.created) {
            EXPECT_EQ(created, c.created);
        }
    }
    // Every character that Windows reserves, wherever it stands.
    std::string reserved = "\\/:*?\"<>|";
    for (char c = 1; c < 0x20; ++c)
        reserved += c;
    for (const char c : reserved) {
        for (const std::string& name : {std::string(1, c) + "AB", "A" + std::string(1, c) + "B",
                                        "AB.X" + std::string(1, c)}) {
            std::string created;
            EXPECT_FALSE(WindowsFileName(name, created)) << int{c};
        }
    }
    // Every device name, in any case, alone or with one or two extensions, gets its underscore;
    // names that only hold one inside them are plain files and stay as they are.
    const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",
                                   "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",
                                   "COM9", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",
                                   "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    for (const std::string device : devices) {
        std::string lower = device, mixed = device;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        mixed[1] = lower[1];
        for (const std::string& base : {device, lower, mixed}) {
            std::string created;
            for (const char* extension : {"", ".BAS", ".A.B", " .X"}) {
                ASSERT_TRUE(WindowsFileName(base + extension, created));
                EXPECT_EQ(created, base + "_" + extension);
            }
            for (const std::string& plain : {base + "X", "X" + base + ".BAS"}) {
                ASSERT_TRUE(WindowsFileName(plain, created));
                EXPECT_EQ(created, plain);
            }
        }
    }
}

}  // namespace
