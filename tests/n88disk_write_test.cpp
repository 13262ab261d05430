// Writing to disks: the editor on crafted disks, and runs of the built n88disk that change
// containers, on the safe paths and the failing ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "basic_writer.h"
#include "check.h"
#include "d88writer.h"
#include "edit.h"
#include "listing.h"
#include "run_program.h"
#include "sample.h"
#include "volume.h"

using fixture::Bytes;
using fixture::N88Disk;
using namespace std::string_literals;

namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string Name9(const std::string& name) {
    std::string bytes, error;
    EXPECT_TRUE(EntryName(name, bytes, error)) << error;
    return bytes;
}

TEST(Edit, NewDiskIsWhatTheEmulatorsFormat) {
    EXPECT_EQ(FormatImage("WORK"), fixture::BuildImage(N88Disk().ToImage("WORK")));
    EXPECT_EQ(FormatImage("WORK").size(), 348848u);
}

TEST(Edit, ClustersInTheMachinesOrder) {
    std::vector<unsigned char> table(256, 0xFF);
    table[74] = table[75] = 0xFE;
    // First beside the system track, below then above; then on in the same cylinder and away
    // (from the system cylinder itself, upwards first).
    EXPECT_EQ(AllocateClusters(table, 3), (std::vector<int>{72, 73, 76}));
    table[72] = table[73] = 0xC1;
    EXPECT_EQ(AllocateClusters(table, 3), (std::vector<int>{76, 77, 78}));
    // Past the last cylinder on one side the search turns to the other, from the system track.
    std::fill(table.begin(), table.begin() + 160, 0xC1);
    table[158] = table[159] = table[10] = table[11] = 0xFF;
    EXPECT_EQ(AllocateClusters(table, 4), (std::vector<int>{10, 11, 158, 159}));
    EXPECT_TRUE(AllocateClusters(table, 5).empty());
    // Names: split at the first dot, padded; what the directory cannot hold is refused.
    EXPECT_EQ(Name9("GAME.BAS"), "GAME  BAS");
    EXPECT_EQ(Name9("VOICE. 1"), "VOICE  1 ");
    EXPECT_EQ(Name9("\xB9\xDE\xB0\xD1"),
              "\xB9\xDE\xB0\xD1  "
              "   ");
    for (const char* bad : {"", ".BAS", "TOOLONG", "A.LONG", "A:B", "A\tB"}) {
        std::string bytes, error;
        EXPECT_FALSE(EntryName(bad, bytes, error)) << bad;
    }
}

TEST(Edit, FillsTheLastClusterThenRefuses) {
    D88Container container(FormatImage("FULL"));
    DiskEditor editor(container, 0);
    std::string error;
    for (int k = 0; k < 79; ++k) {
        ASSERT_TRUE(editor.Put(Name9("F" + std::to_string(k)), 0x00, fixture::Pattern(4096, k),
                               false, error))
            << k << ": " << error;
    }
    EXPECT_FALSE(editor.Put(Name9("MORE"), 0x00, Bytes(1, 'X'), false, error));
    EXPECT_EQ(error, "the disk is full: 1 cluster needed, 0 free");
    const Volume volume(container, 0);
    EXPECT_EQ(volume.FreeClusters(), 0);
    EXPECT_TRUE(CheckVolume(volume).empty());
    for (const DiskFile& file : volume.Files()) {
        const int k = std::stoi(file.name.substr(1));
        EXPECT_EQ(volume.FileBytes(file), fixture::Pattern(4096, k)) << file.name;
    }
}

TEST(Edit, ManyPutsAndRemovesStayClean) {
    D88Container container(FormatImage("CHURN"));
    DiskEditor editor(container, 0);
    std::mt19937 random(88);
    std::map<std::string, Bytes> expected;
    std::string error;
    for (int round = 0; round < 400; ++round) {
        const std::string name = "N" + std::to_string(random() % 40);
        if (random() % 3 == 0 && expected.count(name)) {
            const Volume volume(container, 0);
            const auto file = std::find_if(volume.Files().begin(), volume.Files().end(),
                                           [&](const DiskFile& f) { return f.name == name; });
            ASSERT_NE(file, volume.Files().end());
            ASSERT_TRUE(editor.Remove(*file, error)) << error;
            expected.erase(name);
        } else {
            Bytes contents = fixture::Pattern(1 + random() % 12000, round);
            if (editor.Put(Name9(name), 0x00, contents, true, error)) {
                contents.resize((contents.size() + 255) / 256 * 256, 0x00);
                expected[name] = contents;
            } else {
                EXPECT_EQ(error.rfind("the disk is full", 0), 0u) << error;
            }
        }
    }
    const Volume volume(container, 0);
    EXPECT_TRUE(CheckVolume(volume).empty());
    ASSERT_EQ(volume.Files().size(), expected.size());
    for (const DiskFile& file : volume.Files())
        EXPECT_EQ(volume.FileBytes(file), expected[file.name]) << file.name;
}

TEST(Edit, DirectoryFullAndProtectedFiles) {
    // 192 live entries (sharing one cluster): no slot is left.
    N88Disk disk;
    disk.AddFile("A", "", Bytes(10, 'A'));
    for (int k = 1; k < 192; ++k)
        disk.SetEntry(k, "E" + std::to_string(k), "", 0);
    D88Container full(fixture::BuildImage(disk.ToImage("DIR")));
    std::string error;
    EXPECT_FALSE(DiskEditor(full, 0).Put(Name9("NEW"), 0, Bytes(1, 'X'), false, error));
    EXPECT_EQ(error, "the directory is full");
    // A write-protected file is neither replaced nor removed; another name is not taken twice.
    N88Disk locked;
    locked.AddFile("KEEP", "", Bytes(10, 'K'), 0x10);
    locked.AddFile("OTHER", "", Bytes(10, 'O'));
    D88Container container(fixture::BuildImage(locked.ToImage("LOCK")));
    const Bytes before(container.Bytes(), container.Bytes() + container.Size());
    DiskEditor editor(container, 0);
    EXPECT_FALSE(editor.Put(Name9("KEEP"), 0, Bytes(1, 'X'), true, error));
    EXPECT_FALSE(editor.Put(Name9("OTHER"), 0, Bytes(1, 'X'), false, error));
    const Volume volume(container, 0);
    EXPECT_FALSE(editor.Remove(volume.Files()[0], error));
    EXPECT_FALSE(editor.Rename(volume.Files()[1], Name9("KEEP"), error));
    EXPECT_EQ(Bytes(container.Bytes(), container.Bytes() + container.Size()), before);
}

}  // namespace

namespace {

RunResult Disk88(const std::string& folder, std::vector<std::string> args, long limit = -1,
                 const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "n88disk");
    return RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, folder, limit, env);
}

std::vector<std::string> Faults(const std::string& words) {
    return {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "RENAME_FAULTS=" + words};
}

const std::string kProgramText = "10 PRINT \"\xB1\xB2\"\r\n20 GOTO 10\r\n";

// A folder with a container of two disks (the second with a file on it) and files to put.
struct Work {
    TempFolder folder;
    Bytes container;
    Work() {
        N88Disk second;
        second.AddFile("OLD", "DAT", Bytes(300, 'O'));
        container = fixture::BuildContainer({N88Disk().ToImage("FIRST"), second.ToImage("SECOND")});
        fixture::WriteFile(folder / "disk.d88", container);
        fixture::WriteFile(folder / "prog.txt", B(kProgramText));
        fixture::WriteFile(folder / "data.bin", fixture::Pattern(5000, 7));
    }
    Bytes Now() const { return fixture::ReadFile(folder / "disk.d88"); }
    std::vector<std::pair<std::string, std::string>> Files() const {
        return ListFiles(folder.path());
    }
};

TEST(Writer, NewAndAppend) {
    TempFolder folder;
    RunResult result = Disk88(folder.path(), {"new", "--name", "WORK", "a.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const Bytes formatted = fixture::BuildImage(N88Disk().ToImage("WORK"));
    EXPECT_EQ(fixture::ReadFile(folder / "a.d88"), formatted);
    result = Disk88(folder.path(), {"new", "a.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: a.d88: exists already: --append adds a disk to it\n");
    result = Disk88(folder.path(), {"new", "--append", "--name", "TWO", "a.d88"});
    EXPECT_EQ(result.status, 0);
    Bytes two = formatted;
    const Bytes second = fixture::BuildImage(N88Disk().ToImage("TWO"));
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(fixture::ReadFile(folder / "a.d88"), two);
    EXPECT_EQ(ListFiles(folder.path()).size(), 1u);
    // A container holds 64 images at most (here, 64 unformatted ones).
    std::vector<fixture::Image> unformatted(64);
    const Bytes full = fixture::BuildContainer(unformatted);
    fixture::WriteFile(folder / "full.d88", full);
    result = Disk88(folder.path(), {"new", "--append", "full.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: full.d88: holds 64 images already\n");
    EXPECT_EQ(fixture::ReadFile(folder / "full.d88"), full);
}

TEST(Writer, PutGetListAndRemove) {
    Work work;
    const std::string f = work.folder.path();
    RunResult result = Disk88(
        f, {"put", "--image", "0", "--tokenize", "--name", "PROG.BAS", "disk.d88", "prog.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = Disk88(f, {"put", "--image", "0", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = Disk88(f, {"check", "--image", "0", "disk.d88"});
    EXPECT_EQ(result.out, "image 0: clean\n");
    // get gives the bytes padded to the sector; the program lists as it was written.
    result = Disk88(f, {"get", "--image", "0", "disk.d88", "data.bin", "-o", "back.bin"});
    Bytes padded = fixture::Pattern(5000, 7);
    padded.resize(5120, 0x00);
    EXPECT_EQ(fixture::ReadFile(work.folder / "back.bin"), padded);
    result = Disk88(f, {"get", "--image", "0", "--trim", "disk.d88", "PROG.BAS", "-o", "p.bas"});
    const Bytes program = fixture::ReadFile(work.folder / "p.bas");
    const Listing listing = ListProgram(program.data(), program.size());
    ASSERT_EQ(listing.LineCount(), 2u);
    EXPECT_EQ(std::string(listing.Line(0)) + "\r\n" + std::string(listing.Line(1)) + "\r\n",
              kProgramText);
    // diskpeel brings out what put stored.
    ASSERT_EQ(mkdir((work.folder / "peeled").c_str(), 0777), 0);
    result = RunUnderTest(DISKPEEL_PATH, "DISKPEEL_EXE", {"diskpeel", "../disk.d88"},
                          work.folder / "peeled");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::ReadFile(work.folder / "peeled/000/data.bin"), padded);
    // rm leaves the directory and the tables as before put, but for the slot, which keeps the
    // entry with 00 in its first byte; the file's data stays where put wrote it.
    const Bytes before = work.Now();
    result = Disk88(f, {"put", "--image", "1", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = Disk88(f, {"rm", "--image", "1", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    const Bytes after = work.Now();
    ASSERT_EQ(after.size(), before.size());
    const D88Container is(after.data(), after.size());
    const Volume volume(is, 1);
    const std::size_t slot = is.Data(*volume.Sector(37, 1).sector) - is.Bytes() + 16;
    const D88Disk& disk = is.Disks()[1];
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (after[k] == before[k] || (k >= slot && k < slot + 16)) continue;
        const auto sector = std::find_if(
            disk.sectors.begin(), disk.sectors.end(),
            [&](const D88Sector& s) { return k >= s.DataAt() && k < s.DataAt() + 256; });
        ASSERT_NE(sector, disk.sectors.end()) << k;
        ASSERT_NE(sector->c * 2 + sector->h, 37) << "the system track changed at " << k;
    }
    EXPECT_EQ(volume.Entry(1)[0], 0x00);
}

TEST(Writer, FlagsNamesAndProtection) {
    Work work;
    const std::string f = work.folder.path();
    EXPECT_EQ(Disk88(f, {"attr", "--image", "1", "disk.d88", "OLD.DAT", "+P", "+R"}).status, 0);
    RunResult result = Disk88(f, {"rm", "--image", "1", "disk.d88", "OLD.DAT"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: OLD.DAT: write-protected: clear its P flag first\n");
    EXPECT_EQ(Disk88(f, {"attr", "--image", "1", "disk.d88", "OLD.DAT", "-P"}).status, 0);
    EXPECT_EQ(Disk88(f, {"rename", "--image", "1", "disk.d88", "OLD.DAT", "NEW.DAT"}).status, 0);
    result = Disk88(f, {"ls", "--image", "1", "disk.d88"});
    EXPECT_NE(result.out.find("NEW.DAT     ASC R"), std::string::npos) << result.out;
    result = Disk88(f, {"put", "--image", "1", "--name", "NEW.DAT", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: NEW.DAT: on the disk already: give --replace to replace it\n");
}

TEST(Writer, FailuresLeaveTheContainerAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long limit;
        std::vector<std::string> env;
        std::string err;
    } cases[] = {
        {"a flush that fails",
         {"put", "--image", "0", "disk.d88", "data.bin"},
         -1,
         Faults("nosync"),
         "n88disk: disk.d88: cannot be written\n"},
        {"a rename that fails",
         {"put", "--image", "0", "disk.d88", "data.bin"},
         -1,
         Faults("norename"),
         "n88disk: disk.d88: cannot be written\n"},
        {"a full disk",
         {"put", "--image", "0", "disk.d88", "data.bin"},
         100000,
         {},
         "n88disk: disk.d88: cannot be written\n"},
        {"no such file",
         {"rm", "--image", "0", "disk.d88", "NONE"},
         -1,
         {},
         "n88disk: NONE: no such file on image 0\n"},
        {"several images, none named",
         {"rm", "disk.d88", "OLD.DAT"},
         -1,
         {},
         "n88disk: disk.d88: holds 2 images: name one with --image N\n"},
        {"a name too long",
         {"put", "--image", "0", "--name", "TOOLONGNAME", "disk.d88", "data.bin"},
         -1,
         {},
         "n88disk: TOOLONGNAME: a file name has at most 6 characters, a dot and 3 more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Work work;
        const auto before = work.Files();
        const RunResult result = Disk88(work.folder.path(), c.args, c.limit, c.env);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(work.Files(), before);
    }
}

TEST(Writer, RefusesWhatItMustNotWrite) {
    // Another writer holds the container; the image is write-protected; the directory is damaged
    // (written only with --force, which says so).
    Work work;
    const std::string f = work.folder.path();
    const int held = open((work.folder / "disk.d88").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    RunResult result = Disk88(f, {"put", "--image", "0", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: disk.d88: in use by another program\n");
    close(held);

    N88Disk disk;
    disk.AddFile("A", "", Bytes(10, 'A'));
    fixture::Image locked = disk.ToImage("LOCKED");
    locked.writeProtected = true;
    fixture::Image damaged = disk.ToImage("DAMAGED");
    damaged.tracks[37][2].status = 0xB0;
    fixture::WriteFile(work.folder / "locked.d88", fixture::BuildImage(locked));
    fixture::WriteFile(work.folder / "damaged.d88", fixture::BuildImage(damaged));
    const auto before = work.Files();
    result = Disk88(f, {"put", "locked.d88", "data.bin"});
    EXPECT_EQ(result.err, "n88disk: locked.d88: image 0 is write-protected\n");
    result = Disk88(f, {"put", "damaged.d88", "data.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("n88disk: damaged.d88: image 0 has errors in its directory", 0), 0u)
        << result.err;
    EXPECT_EQ(work.Files(), before);
    result = Disk88(f, {"put", "--force", "damaged.d88", "data.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "n88disk: damaged.d88: overriding, as --force asks: sector-error: sector read with "
              "status 0xB0\n");
}

TEST(Writer, ThroughALinkTheFileItLeadsToChanges) {
    Work work;
    ASSERT_EQ(mkdir((work.folder / "real").c_str(), 0777), 0);
    ASSERT_EQ(rename((work.folder / "disk.d88").c_str(), (work.folder / "real/disk.d88").c_str()),
              0);
    ASSERT_EQ(symlink("real/disk.d88", (work.folder / "link.d88").c_str()), 0);
    const RunResult result =
        Disk88(work.folder.path(), {"put", "--image", "0", "link.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    char target[64] = {};
    EXPECT_GT(readlink((work.folder / "link.d88").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "real/disk.d88");
    EXPECT_NE(fixture::ReadFile(work.folder / "real/disk.d88"), work.container);
}

TEST(Writer, BackupKeepsTheOldContainer) {
    Work work;
    const std::string f = work.folder.path();
    RunResult result = Disk88(f, {"put", "--image", "0", "--backup", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(work.folder / "disk.d88.bak"), work.container);
    const Bytes now = work.Now();
    result = Disk88(f, {"rm", "--image", "0", "--backup", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: disk.d88.bak: exists already\n");
    EXPECT_EQ(work.Now(), now);
}

}  // namespace
