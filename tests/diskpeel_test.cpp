// Runs the built diskpeel on containers made by the fixture writer and checks everything it says
// and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "d88writer.h"
#include "run_program.h"
#include "sample.h"

using fixture::Bytes;
using fixture::N88Disk;
using Files = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kBanner = "N88-Disk BASIC [2D] DISKPEEL version 0.1\n";
// The name the program sees as its zeroth argument: under wine, the Windows path of the .exe.
const std::string kUsage = "Usage: " + EnvironmentOr("DISKPEEL_ARGV0", "diskpeel") +
                           " [d88file] [-d]\n       -d : not make sub directory\n";
// "ファイルをオープンできません"
const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1\n";
// "ファイルを書き込めません"
const std::string kCannotWrite =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\n";
// "フォルダを作成できません"
const std::string kCannotMakeFolder =
    "\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\n";

RunResult Peel(const std::string& folder, std::vector<std::string> args, long fileSizeLimit = -1,
               const std::vector<std::string>& env = {}, Output output = Output::Captured) {
    args.insert(args.begin(), "diskpeel");
    return RunUnderTest(DISKPEEL_PATH, "DISKPEEL_EXE", args, folder, fileSizeLimit, env, output);
}
RunResult Peel(const TempFolder& folder, std::vector<std::string> args, long fileSizeLimit = -1,
               const std::vector<std::string>& env = {}, Output output = Output::Captured) {
    return Peel(folder.path(), std::move(args), fileSizeLimit, env, output);
}

std::string Text(size_t size, int seed) {
    const Bytes bytes = fixture::Pattern(size, seed);
    return std::string(bytes.begin(), bytes.end());
}
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Two disks: GAMEDISK with a program and a data file, TOOLS with a program of the same name.
struct TwoDisks {
    std::string game = Text(1024, 1), data = Text(2560, 2), tool = Text(256, 3);
    Bytes container;
    TwoDisks() {
        N88Disk first, second;
        first.AddFile("GAME", "BAS", B(game));
        first.AddFile("DATA", "", B(data));
        second.AddFile("GAME", "BAS", B(tool));
        container = fixture::BuildContainer({first.ToImage("GAMEDISK"), second.ToImage("TOOLS")});
    }
};

TEST(Diskpeel, ArgumentsAndOpenFailures) {
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", TwoDisks().container);
    fixture::WriteFile(folder / "empty.d88", {});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 1, kBanner + kUsage},
        {{"-d", "image.d88"}, 1, kBanner + kUsage},
        {{"image.d88", "-D"}, 1, kBanner + kUsage},
        {{"image.d88", "x"}, 1, kBanner + kUsage},
        {{"image.d88", "-dx"}, 1, kBanner + kUsage},
        {{"image.d88", "-d2"}, 1, kBanner + kUsage},
        {{"image.d88", "-d", "x"}, 1, kBanner + kUsage},
        {{"-d"}, 1, kBanner + kCannotOpen},
        {{"missing.d88"}, 1, kBanner + kCannotOpen},
        {{"."}, 1, kBanner + kCannotOpen},
        {{"empty.d88"}, 0, kBanner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " ...");
        const RunResult result = Peel(folder, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ListFiles(folder.path()).size(), 2u);  // nothing made
    }
    // Help and version on standard output; a container named so is reached as ./--help.
    RunResult result = Peel(folder, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, kBanner);
    result = Peel(folder, {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "diskpeel 0.1\n");
    fixture::WriteFile(folder / "--help", TwoDisks().container);
    result = Peel(folder, {"./--help", "-d"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("[GAMEDISK]"), std::string::npos) << result.out;
}

TEST(Diskpeel, MessagesReadableOnAUtf8Terminal) {
    // The same words in UTF-8 where standard error is a terminal that shows UTF-8; the machine's
    // Shift_JIS bytes on any other terminal and in files and pipes.
    TempFolder folder;
    const std::string utf8 =
        "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3"
        "\x83\x97"
        "\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n";  // ファイルをオープンできません
    struct Case {
        const char* locale;
        Output output;
        std::string err;
    } cases[] = {
        {"LC_ALL=C.UTF-8", Output::ErrorTerminal, kBanner + utf8},
        {"LC_ALL=C", Output::ErrorTerminal, kBanner + kCannotOpen},
        {"LC_ALL=C.UTF-8", Output::Captured, kBanner + kCannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.output == Output::Captured ? " to a file" : ""));
        const RunResult result = Peel(folder, {"missing.d88"}, -1, {c.locale}, c.output);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Diskpeel, ContainersThatAreNoFiles) {
    // A pipe (a shell's process substitution), a named pipe with no writer, an endless device and
    // an empty one: each refused at once, before anything is made.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes container = fixture::BuildImage(N88Disk().ToImage("PIPED"));
    ASSERT_EQ(write(ends[1], container.data(), 4096), 4096);
    close(ends[1]);
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo.d88").c_str(), 0666), 0);
    for (const std::string& path : {"/dev/fd/" + std::to_string(ends[0]), folder / "fifo.d88",
                                    std::string("/dev/urandom"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const RunResult result = Peel(folder, {path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, kBanner + kCannotOpen);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()) || ListFiles(folder.path()).empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "000"));
    }
    close(ends[0]);
}

TEST(Diskpeel, ReadErrorEndsTheRun) {
    // The device fails from the second disk's tracks on: the first disk is written, the second
    // is neither taken for a disk of missing sectors nor written.
    const TwoDisks disks;
    const size_t firstSize = fixture::BuildImage(N88Disk().ToImage("GAMEDISK")).size();
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", disks.container);
    const RunResult result = Peel(folder, {"image.d88"}, -1,
                                  {std::string("LD_PRELOAD=") + IO_FAULTS_PATH,
                                   "READ_FAULT_AT=" + std::to_string(firstSize + 1)});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBanner + kCannotOpen);
    EXPECT_EQ(result.out, "\n[GAMEDISK] -> 000\nGAME.BAS \nDATA     \n\n[TOOLS] -> 001\n");
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"000/DATA", disks.data},
                     {"000/GAME.BAS", disks.game},
                     {"image.d88", std::string(disks.container.begin(), disks.container.end())}}));
}

TEST(Diskpeel, LongHeaderChainsEndQuickly) {
    // 64 images whose tracks lead into one chain of 65,534 sector headers, each too far from the
    // next for one read to hold two: a sparse 4.3 GB file, about 256 MB on disk. Nothing in it is
    // a sector, so 64 empty folders.
    TempFolder folder;
    fixture::WriteLongChainContainer(folder / "chain.d88");
    const RunResult result = Peel(folder, {"chain.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kBanner);
    std::string expected;
    char name[8];
    for (int i = 0; i < 64; ++i) {
        std::snprintf(name, sizeof name, "%03d", i);
        expected += "\n[CHAIN" + std::to_string(i) + "] -> " + name + "\n";
        EXPECT_TRUE(std::filesystem::is_empty(folder / name)) << name;
    }
    EXPECT_EQ(result.out, expected);
}

TEST(Diskpeel, NamesCannotDriveTheTerminal) {
    // Control bytes of disk and member names show as '?' on a terminal and go out as they are
    // elsewhere; Shift_JIS bytes are never touched, and the file keeps its real name.
    N88Disk disk;
    disk.AddFile("\x1B[2J", "\x07\x7F\xB1", B(Text(256, 14)));
    const std::string title = "\x1B]0;OWNED\x07\x83\x51";
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", fixture::BuildImage(disk.ToImage(title)));
    const RunResult onTerminal = Peel(folder, {"image.d88", "-d"}, -1, {}, Output::Terminal);
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_EQ(onTerminal.out, "\n[?]0;OWNED?\x83\x51]\n?[2J.??\xB1 \n");
    EXPECT_EQ(fixture::ReadFile(folder / "\x1B[2J.\x07\x7F\xB1"), B(Text(256, 14)));
    const RunResult captured = Peel(folder, {"image.d88", "-d"});
    EXPECT_EQ(captured.status, 0);
    EXPECT_EQ(captured.out, "\n[" + title + "]\n\x1B[2J.\x07\x7F\xB1 \n");
}

TEST(Diskpeel, ListingThatCannotBeWrittenIsAFailure) {
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", TwoDisks().container);
    const RunResult result = Peel(folder, {"image.d88"}, -1, {}, Output::Full);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBanner + kCannotWrite);
}

TEST(Diskpeel, ExtractsEachImageIntoItsFolderAndAgain) {
    const TwoDisks disks;
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", disks.container);
    const Files expected = {
        {"000/DATA", disks.data},
        {"000/GAME.BAS", disks.game},
        {"001/GAME.BAS", disks.tool},
        {"image.d88", std::string(disks.container.begin(), disks.container.end())}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const RunResult result = Peel(folder, {"image.d88"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, kBanner);
        EXPECT_EQ(result.out,
                  "\n[GAMEDISK] -> 000\nGAME.BAS \nDATA     \n\n[TOOLS] -> 001\nGAME.BAS \n");
        EXPECT_EQ(ListFiles(folder.path()), expected);
        // The second run finds the folders there and replaces the files in them.
        fixture::WriteFile(folder / "000/GAME.BAS", Bytes(5000, 'x'));
    }
}

TEST(Diskpeel, WithoutFoldersLaterImagesReplaceFiles) {
    const TwoDisks disks;
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", disks.container);
    const RunResult result = Peel(folder, {"image.d88", "-d"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kBanner);
    EXPECT_EQ(result.out, "\n[GAMEDISK]\nGAME.BAS \nDATA     \n\n[TOOLS]\nGAME.BAS \n");
    const Files files = ListFiles(folder.path());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], (std::pair<std::string, std::string>{"DATA", disks.data}));
    EXPECT_EQ(files[1], (std::pair<std::string, std::string>{"GAME.BAS", disks.tool}));
}

TEST(Diskpeel, EveryFileOfAFamilyComesOut) {
    // A music disk as programs write them: VOICE." + STR$(I) for I = 1 to 16 (STR$ puts a space
    // before the number), a plain VOICE and ordinary files. The naming rule alone would give all
    // seventeen the name VOICE; each comes out under its full name instead. A second disk holds
    // one such file alone, which keeps the rule's name, and with -d replaces the first disk's.
    N88Disk family, lone;
    family.AddFile("LOADER", "BAS", B(Text(512, 20)));
    Files inFolders, withoutFolders;
    std::string names = "LOADER.BAS\n";
    for (int i = 1; i <= 16; ++i) {
        const std::string name = "VOICE. " + std::to_string(i);
        family.AddFile("VOICE", " " + std::to_string(i), B(Text(256, 20 + i)));
        inFolders.emplace_back("000/" + name, Text(256, 20 + i));
        withoutFolders.emplace_back(name, Text(256, 20 + i));
        names += name + (name.size() < 9 ? " \n" : "\n");
    }
    family.AddFile("VOICE", "", B(Text(768, 40)));
    family.AddFile("SONG", "DAT", B(Text(2304, 41)));
    names += "VOICE    \nSONG.DAT \n";
    lone.AddFile("VOICE", " 1", B(Text(256, 42)));
    const Bytes container =
        fixture::BuildContainer({family.ToImage("MUSIC"), lone.ToImage("EXTRA")});
    const std::string containerText(container.begin(), container.end());
    inFolders.insert(inFolders.end(), {{"000/LOADER.BAS", Text(512, 20)},
                                       {"000/SONG.DAT", Text(2304, 41)},
                                       {"000/VOICE", Text(768, 40)},
                                       {"001/VOICE", Text(256, 42)},
                                       {"image.d88", containerText}});
    withoutFolders.insert(withoutFolders.end(), {{"LOADER.BAS", Text(512, 20)},
                                                 {"SONG.DAT", Text(2304, 41)},
                                                 {"VOICE", Text(256, 42)},
                                                 {"image.d88", containerText}});
    std::sort(inFolders.begin(), inFolders.end());
    std::sort(withoutFolders.begin(), withoutFolders.end());
    for (const bool folders : {true, false}) {
        SCOPED_TRACE(folders ? "in folders" : "with -d");
        TempFolder folder;
        fixture::WriteFile(folder / "image.d88", container);
        const RunResult result =
            Peel(folder, folders ? std::vector<std::string>{"image.d88"}
                                 : std::vector<std::string>{"image.d88", "-d"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, kBanner);
        EXPECT_EQ(result.out, folders
                                  ? "\n[MUSIC] -> 000\n" + names + "\n[EXTRA] -> 001\nVOICE    \n"
                                  : "\n[MUSIC]\n" + names + "\n[EXTRA]\nVOICE    \n");
        EXPECT_EQ(ListFiles(folder.path()), folders ? inFolders : withoutFolders);
    }
}

TEST(Diskpeel, DiskSizeZeroRepeatsTheImage64Times) {
    // With a disk size of 0 every track offset lies past the disk: 64 folders, nothing in them.
    N88Disk disk;
    disk.AddFile("ONLY", "", B(Text(256, 4)));
    fixture::Image image = disk.ToImage("LOOP");
    image.overrideDiskSize = true;
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", fixture::BuildImage(image));
    const RunResult result = Peel(folder, {"image.d88"});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    char name[8];
    for (int i = 0; i < 64; ++i) {
        std::snprintf(name, sizeof name, "%03d", i);
        expected += "\n[LOOP] -> " + std::string(name) + "\n";
        EXPECT_TRUE(std::filesystem::is_directory(folder / name)) << name;
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(ListFiles(folder.path()).size(), 1u);
}

TEST(Diskpeel, FailedWriteEndsTheRun) {
    N88Disk first, second;
    first.AddFile("SMALL", "", B(Text(256, 5)));
    first.AddFile("BIG", "", B(Text(4096, 6)));
    first.AddFile("NEXT", "", B(Text(256, 7)));
    second.AddFile("OTHER", "", B(Text(256, 8)));
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88",
                       fixture::BuildContainer({first.ToImage("A"), second.ToImage("B")}));
    const RunResult result = Peel(folder, {"image.d88", "-d"}, 1000);  // no file past 1000 bytes
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBanner + kCannotWrite);
    EXPECT_EQ(result.out, "\n[A]\nSMALL    \nBIG      \n");
    EXPECT_EQ(fixture::ReadFile(folder / "SMALL"), B(Text(256, 5)));
    EXPECT_FALSE(std::filesystem::exists(folder / "NEXT"));
    EXPECT_FALSE(std::filesystem::exists(folder / "OTHER"));
}

TEST(Diskpeel, FolderThatCannotBeMadeEndsTheRun) {
    const TwoDisks disks;
    TempFolder folder;
    fixture::WriteFile(folder / "image.d88", disks.container);
    fixture::WriteFile(folder / "001", B("a plain file"));
    const RunResult result = Peel(folder, {"image.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBanner + kCannotMakeFolder);
    EXPECT_EQ(result.out, "\n[GAMEDISK] -> 000\nGAME.BAS \nDATA     \n");
    EXPECT_EQ(ListFiles(folder.path()).size(), 4u);  // 000's two files, the container, 001
    EXPECT_EQ(fixture::ReadFile(folder / "001"), B("a plain file"));
}

TEST(Diskpeel, MemberNamesNeverLeaveTheFolder) {
    for (const char* name : {"../X", "..", "/ETC"}) {
        SCOPED_TRACE(name);
        N88Disk disk;
        disk.AddFile("OK", "", B(Text(256, 9)));
        disk.AddFile(name, "", B(Text(256, 10)));
        TempFolder folder;
        ASSERT_EQ(mkdir((folder / "work").c_str(), 0777), 0);
        fixture::WriteFile(folder / "image.d88", fixture::BuildImage(disk.ToImage("EVIL")));
        const RunResult withFolders = Peel(folder / "work", {"../image.d88"});
        const RunResult withoutFolders = Peel(folder / "work", {"../image.d88", "-d"});
        for (const RunResult& result : {withFolders, withoutFolders}) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, kBanner + kCannotWrite);
        }
        const Files files = ListFiles(folder.path());
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[1].first, "work/000/OK");
        EXPECT_EQ(files[2].first, "work/OK");
    }
}

TEST(Diskpeel, NamesThatWindowsReserves) {
    // Plain names on Linux; separators on Windows, where they are never used.
    const bool windows = std::getenv("DISKPEEL_EXE") != nullptr;
    // Bytes that are no Shift_JIS (a lead byte without its second byte, bytes the code page leaves
    // out) are never handed half-converted to Windows either.
    for (const char* name : {"A\\B", "A:B", "A*B", "A?B", "A|B", "A\x83", "\xA0", "\x85\x40"}) {
        SCOPED_TRACE(name);
        N88Disk disk;
        disk.AddFile(name, "BAS", B(Text(256, 13)));
        TempFolder folder;
        fixture::WriteFile(folder / "image.d88", fixture::BuildImage(disk.ToImage("WIN")));
        const RunResult result = Peel(folder, {"image.d88", "-d"});
        const std::string shown =
            std::string(name) + ".BAS" + std::string(9 - std::strlen(name) - 4, ' ');
        EXPECT_EQ(result.out, "\n[WIN]\n" + shown + "\n");
        EXPECT_EQ(result.status, windows ? 1 : 0);
        EXPECT_EQ(result.err, kBanner + (windows ? kCannotWrite : ""));
        EXPECT_EQ(ListFiles(folder.path()).size(), windows ? 1u : 2u);
    }
}

TEST(Diskpeel, DeviceNamesComeOutOnWindowsToo) {
    // A music driver's compiler comes as com and com2; COM2 names a device on Windows, so there
    // its file comes out as com2_, and CON.TXT as CON_.TXT. The listing shows the disk's names.
    const bool windows = std::getenv("DISKPEEL_EXE") != nullptr;
    N88Disk disk;
    disk.AddFile("com", "", B(Text(256, 50)));
    disk.AddFile("com2", "", B(Text(256, 51)));
    disk.AddFile("CON", "TXT", B(Text(256, 52)));
    disk.AddFile("nul", "BAS", B(Text(256, 53)));
    TempFolder folder;
    const Bytes container = fixture::BuildImage(disk.ToImage("DEV"));
    fixture::WriteFile(folder / "image.d88", container);
    const RunResult result = Peel(folder, {"image.d88", "-d"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kBanner);
    EXPECT_EQ(result.out, "\n[DEV]\ncom      \ncom2     \nCON.TXT  \nnul.BAS  \n");
    Files expected = {{windows ? "CON_.TXT" : "CON.TXT", Text(256, 52)},
                      {"com", Text(256, 50)},
                      {windows ? "com2_" : "com2", Text(256, 51)},
                      {"image.d88", std::string(container.begin(), container.end())},
                      {windows ? "nul_.BAS" : "nul.BAS", Text(256, 53)}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFiles(folder.path()), expected);
}

TEST(Diskpeel, JapaneseNames) {
    // Half-width katakana, full-width kana and kanji, in a container named in Japanese. Linux keeps
    // the disk's bytes; Windows writes the same characters whatever its code page, and the Linux
    // side of wine shows them as UTF-8. The listing is the disk's bytes everywhere.
    const bool windows = std::getenv("DISKPEEL_EXE") != nullptr;
    struct Member {
        const char* name;
        const char* ext;
        const char* utf8;
        std::string contents;
    } members[] = {
        {"\xB9\xDE\xB0\xD1", "BAS", "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91.BAS",
         Text(256, 15)},  // ｹﾞｰﾑ.BAS
        {"\x83\x51\x81\x5B", "DAT", "\xE3\x82\xB2\xE3\x83\xBC.DAT", Text(512, 16)},  // ゲー.DAT
        {"\x88\x9F\x83\x5C", "", "\xE4\xBA\x9C\xE3\x82\xBD", Text(256, 17)},         // 亜ソ
    };
    N88Disk disk;
    const std::string container = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88";
    Files expected;
    std::string listing = "\n[KANA]\n";
    for (const Member& m : members) {
        disk.AddFile(m.name, m.ext, B(m.contents));
        const std::string shown = m.name + std::string(*m.ext ? "." : "") + m.ext;
        listing += shown + std::string(9 - shown.size(), ' ') + "\n";
        expected.emplace_back(windows ? m.utf8 : shown, m.contents);
    }
    TempFolder folder;
    const Bytes image = fixture::BuildImage(disk.ToImage("KANA"));
    fixture::WriteFile(folder / container, image);
    expected.emplace_back(container, std::string(image.begin(), image.end()));
    std::sort(expected.begin(), expected.end());
    const RunResult result = Peel(folder, {container, "-d"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kBanner);
    EXPECT_EQ(result.out, listing);
    EXPECT_EQ(ListFiles(folder.path()), expected);
}

TEST(Diskpeel, NeverWritesOverTheContainer) {
    N88Disk disk;
    disk.AddFile("OK", "", B(Text(256, 11)));
    disk.AddFile("GAME", "D88", B(Text(256, 12)));
    const Bytes container = fixture::BuildImage(disk.ToImage("SELF"));
    TempFolder folder;
    fixture::WriteFile(folder / "GAME.D88", container);
    const RunResult result = Peel(folder, {"GAME.D88", "-d"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBanner + kCannotWrite);
    EXPECT_EQ(result.out, "\n[SELF]\nOK       \nGAME.D88 \n");
    EXPECT_EQ(fixture::ReadFile(folder / "GAME.D88"), container);
}

}  // namespace

namespace {

TEST(Sample, ShippedContainerIsWhatTheWriterMakes) {
    EXPECT_EQ(fixture::ReadFile(SAMPLE_PATH), SampleContainer());
}

}  // namespace
