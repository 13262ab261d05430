// Writing to disks: the editor on crafted disks, and runs of the built n88disk that change
// containers, on the safe paths and the failing ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "basic_writer.h"
#include "check.h"
#include "d88writer.h"
#include "edit.h"
#include "listing.h"
#include "run_program.h"
#include "sample.h"
#include "store.h"
#include "volume.h"
#include "work.h"

using fixture::Bytes;
using fixture::N88Disk;
using work::Disk88;
using work::Faults;
using work::kProgramText;
using work::Work;
using namespace std::string_literals;

namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every sector of image `disk`, track after track.
std::vector<D88Sector> AllSectors(const D88Container& container, int disk) {
    std::vector<D88Sector> all;
    for (int t = 0; t < D88Disk::TrackCount; ++t) {
        const std::vector<D88Sector> track = container.Sectors(disk, t);
        all.insert(all.end(), track.begin(), track.end());
    }
    return all;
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
    // A fresh disk, and one whose three table copies are all FF, the system track's clusters
    // included, as a homebrew disk builder writes them: the system track is never a file's.
    N88Disk allFree;
    allFree.Table(74) = allFree.Table(75) = 0xFF;
    const std::pair<const char*, Bytes> disks[] = {
        {"fresh", FormatImage("FULL")}, {"all FF", fixture::BuildImage(allFree.ToImage("FF"))}};
    for (const auto& [what, bytes] : disks) {
        SCOPED_TRACE(what);
        D88Container container(bytes);
        EXPECT_EQ(Volume(container, 0).FreeClusters(), 158);
        DiskEditor editor(container, 0);
        std::string error;
        for (int k = 0; k < 79; ++k) {
            ASSERT_TRUE(editor.Put(Name9("F" + std::to_string(k)), 0x00, fixture::Pattern(4096, k),
                                   false, error))
                << k << ": " << error;
        }
        EXPECT_FALSE(editor.Put(Name9("MORE"), 0x00, Bytes(1, 'X'), false, error));
        EXPECT_EQ(error, "the disk is full: 1 cluster needed, 0 free");
        EXPECT_FALSE(editor.Put(Name9("HUGE"), 0x00, Bytes(159 * 2048, 'X'), false, error));
        EXPECT_EQ(error, "larger than a disk: 159 clusters needed, a disk holds 158");
        const Volume volume(container, 0);
        EXPECT_EQ(volume.FreeClusters(), 0);
        for (const Problem& p : CheckVolume(volume))
            EXPECT_EQ(p.code, "system-not-reserved");
        ASSERT_EQ(volume.Files().size(), 79u);
        for (const DiskFile& file : volume.Files()) {
            const int k = std::stoi(file.name.substr(1));
            EXPECT_EQ(volume.FileBytes(file), fixture::Pattern(4096, k)) << file.name;
        }
    }
}

// KEEP on clusters 72 and 73, the first two a put takes, and the three table copies as each case
// leaves them.
struct TwoCopiesAgree {
    N88Disk disk;
    TwoCopiesAgree() {
        disk.SetEntry(0, "KEEP", "", 72);
        disk.Table(72) = 73;
        disk.Table(73) = 0xC8;
        std::copy_n(fixture::Pattern(4096, 5).begin(), 4096, disk.Cluster(72));
        disk.ownTableCopies = true;
        for (int copy = 1; copy < 3; ++copy)
            std::copy_n(&disk.Table(0), 256, &disk.TableCopy(copy, 0));
    }
};

TEST(Edit, OneBadTableCopyNeverOutvotesTwo) {
    struct Case {
        const char* what;
        std::function<void(N88Disk&)> damage;
        bool recordFourteenUnreadable;
        int followed;      // the copy the chains follow, from 0
        int namedRecord;   // the record table-copies-differ names
        int clusterTaken;  // by a put of one cluster; -1: refused
    } cases[] = {
        // Record 14 cuts KEEP short and calls its second cluster free: the other two win.
        {"record 14 cut short",
         [](N88Disk& d) {
             d.TableCopy(0, 72) = 0xC8;
             d.TableCopy(0, 73) = 0xFF;
         },
         false, 1, 14, 76},
        // Record 16 alone holds cluster 76: followed or not, no put takes it.
        {"record 16 holds one more", [](N88Disk& d) { d.TableCopy(2, 76) = 0xC1; }, false, 0, 16,
         77},
        // Record 14 cannot be read and the other two differ: no majority, the first that was
        // read is followed; a put, which must write all three, is refused.
        {"no majority", [](N88Disk& d) { d.TableCopy(2, 100) = 0xC1; }, true, 1, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoCopiesAgree d;
        c.damage(d.disk);
        fixture::Image image = d.disk.ToImage("COPIES");
        if (c.recordFourteenUnreadable) image.tracks[37][13].status = 0xB0;
        D88Container container(fixture::BuildImage(image));
        const Volume before(container, 0);
        EXPECT_EQ(before.TableUsed(), c.followed);
        const std::vector<Problem> problems = CheckVolume(before);
        const auto differ = std::find_if(problems.begin(), problems.end(), [](const Problem& p) {
            return p.code == "table-copies-differ";
        });
        ASSERT_NE(differ, problems.end());
        EXPECT_EQ(differ->record, c.namedRecord);
        ASSERT_EQ(before.Files().size(), 1u);
        EXPECT_EQ(before.Files()[0].clusters, (std::vector<int>{72, 73}));

        std::string error;
        const bool stored =
            DiskEditor(container, 0).Put(Name9("NEW"), 0, Bytes(10, 'N'), false, error);
        if (c.clusterTaken < 0) {
            EXPECT_FALSE(stored);
            EXPECT_EQ(error, "table copy in record 14 cannot be read, so it is not written");
            continue;
        }
        ASSERT_TRUE(stored) << error;
        const Volume after(container, 0);
        ASSERT_EQ(after.Files().size(), 2u);
        EXPECT_EQ(after.Files()[1].clusters, std::vector<int>{c.clusterTaken});
        EXPECT_EQ(after.FileBytes(after.Files()[0]), fixture::Pattern(4096, 5));
    }
}

TEST(Edit, SectorsThatCannotBeWrittenAreSkipped) {
    std::string error;
    // Cluster 72, the first a put takes, holds a sector with a data CRC error: 73 is taken.
    fixture::Image damaged = N88Disk().ToImage("BAD");
    damaged.tracks[36][0].status = 0xB0;
    D88Container bad(fixture::BuildImage(damaged));
    const unsigned char* badSector = bad.Data(bad.Sectors(0, 36)[0]);
    const Bytes unreadable(badSector, badSector + 256);
    ASSERT_TRUE(DiskEditor(bad, 0).Put(Name9("NEW"), 0, Bytes(1, 'X'), false, error)) << error;
    EXPECT_EQ(Volume(bad, 0).Files()[0].clusters, std::vector<int>{73});
    EXPECT_EQ(Bytes(badSector, badSector + 256), unreadable);
    // A disk that stores only its tracks in use: the free cluster of a stored track is taken,
    // and when none is left the refusal says why the other free ones are not.
    N88Disk disk;
    disk.AddFile("A", "", Bytes(256, 'A'));
    D88Container sparse(fixture::BuildImage(disk.ToSparseImage("SPARSE")));
    DiskEditor editor(sparse, 0);
    ASSERT_TRUE(editor.Put(Name9("B"), 0, Bytes(256, 'B'), false, error)) << error;
    EXPECT_EQ(Volume(sparse, 0).Files()[1].clusters, std::vector<int>{1});
    EXPECT_FALSE(editor.Put(Name9("C"), 0, Bytes(256, 'C'), false, error));
    EXPECT_EQ(error,
              "the disk is full: 1 cluster needed, 0 free that can be written (156 more lie on "
              "sectors that cannot be read)");
}

TEST(Edit, NeverWritesAnImageHeader) {
    // The second image's entry of track 36, where B lies, points at its own track table (0x20):
    // that track is not stored, B is damaged, and a put (forced too) writes past the header of
    // every image, leaving A and the first image as they were.
    N88Disk disk;
    disk.AddFile("A", "", fixture::Pattern(300, 1));
    const int first = disk.AddFile("B", "", fixture::Pattern(300, 2));
    disk.SetEntry(1, "B", "", 72);
    disk.Table(first) = 0xFF;
    disk.Table(72) = 0xC2;
    fixture::Image second = disk.ToImage("SECOND");
    second.offsetOverrides[36] = 0x20;
    const Bytes bytes = fixture::BuildContainer({disk.ToImage("FIRST"), second});
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        D88Container container(bytes.data(), bytes.size());
        const std::size_t header = container.Disks()[1].offset;
        ChangeCheck check;
        std::vector<std::string> overridden;
        ASSERT_EQ(check.Before(container, 1, force, overridden), "");
        std::string error;
        ASSERT_TRUE(DiskEditor(container, 1).Put(Name9("NEW"), 0, Bytes(5000, 'N'), false, error))
            << error;
        EXPECT_EQ(check.After(container, 1), "");
        for (const auto& [at, changed] : container.Changes()) {
            EXPECT_GE(at, header + D88Disk::HeaderSize) << at;
        }
        const Volume volume(container, 1);
        ASSERT_EQ(volume.Files().size(), 3u);
        const Bytes a = volume.FileBytes(volume.Files()[0]);
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 300), fixture::Pattern(300, 1));
        const Bytes put = volume.FileBytes(volume.Files()[2]);
        EXPECT_EQ(Bytes(put.begin(), put.begin() + 5000), Bytes(5000, 'N'));
    }
}

TEST(Edit, WrittenSectorsGetANormalMark) {
    // Cluster 72 and the first directory sector carry deleted-data marks (status 10, a good read
    // of such a sector): what a put writes there is written with a normal mark, in a container
    // that owns its bytes and in one over the caller's bytes alike.
    fixture::Image image = N88Disk().ToImage("MARKS");
    for (fixture::Sector& s : image.tracks[36])
        s.deletedMark = s.status = 0x10;
    image.tracks[37][0].deletedMark = image.tracks[37][0].status = 0x10;
    const Bytes original = fixture::BuildImage(image);
    for (const bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "over the caller's bytes");
        D88Container container =
            owned ? D88Container(original) : D88Container(original.data(), original.size());
        std::string error;
        ASSERT_TRUE(DiskEditor(container, 0).Put(Name9("NEW"), 0, Bytes(600, 'N'), false, error));
        Bytes written(container.Bytes(), container.Bytes() + container.Size());
        for (const auto& [at, bytes] : container.Changes())
            std::copy(bytes.begin(), bytes.end(), written.begin() + at);
        const D88Container reread(written);
        const std::vector<D88Sector> d = AllSectors(reread, 0);
        for (std::size_t k = 0; k < 16; ++k) {
            const D88Sector& s = d[36 * 16 + k];
            const bool used = k < 3;  // 600 bytes: three sectors
            EXPECT_EQ(s.deletedMark, used ? 0x00 : 0x10) << k;
            EXPECT_EQ(s.status, used ? 0x00 : 0x10) << k;
        }
        EXPECT_EQ(d[37 * 16].deletedMark, 0x00);
        EXPECT_EQ(Volume(reread, 0).FileBytes(Volume(reread, 0).Files()[0]).size(), 768u);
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

TEST(Edit, NamesNoFileCanHave) {
    // A first byte of FF would end the directory; a name field that is blank or begins with a
    // space names a file nothing can open. The editor refuses them itself, for put and rename.
    N88Disk disk;
    disk.AddFile("A", "", Bytes(10, 'A'));
    D88Container container(fixture::BuildImage(disk.ToImage("NAMES")));
    const Bytes before(container.Bytes(), container.Bytes() + container.Size());
    DiskEditor editor(container, 0);
    const Volume volume(container, 0);
    for (const std::string& name :
         {"\xFF" + std::string(8, ' '), std::string(9, ' '), " A       "s, "A\x00      "s}) {
        std::string error;
        EXPECT_FALSE(editor.Put(name, 0, Bytes(1, 'X'), false, error)) << name;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(editor.Rename(volume.Files()[0], name, error)) << name;
    }
    EXPECT_EQ(Bytes(container.Bytes(), container.Bytes() + container.Size()), before);
    for (const char* typed : {" ", " A", " .BAS", "\xFF"}) {
        std::string bytes, error;
        EXPECT_FALSE(EntryName(typed, bytes, error)) << typed;
    }
}

TEST(Edit, DirectorySlots) {
    struct Case {
        const char* what;
        std::function<void(N88Disk&)> prepare;
        int slot;       // the entry the new file takes
        int nextFirst;  // the first byte of the entry after it then; -1: there is none
    } cases[] = {
        // A deleted entry before the end mark is taken first.
        {"a deleted entry",
         [](N88Disk& d) {
             d.AddFile("A", "", Bytes(10, 'A'));
             d.AddFile("B", "", Bytes(10, 'B'));
             d.AddFile("C", "", Bytes(10, 'C'));
             d.Entry(1)[0] = 0x00;
         },
         1, 'C'},
        // The end mark's slot, with a stale live entry after it: that one becomes the end mark,
        // so it does not come back to life.
        {"the end mark, a stale entry after it",
         [](N88Disk& d) {
             d.AddFile("A", "", Bytes(10, 'A'));
             d.SetEntry(2, "STALE", "", 0);
         },
         1, 0xFF},
        // The last of the 192 slots: nothing after it changes, the ID sector above all.
        {"the last slot",
         [](N88Disk& d) {
             d.AddFile("A", "", Bytes(10, 'A'));
             for (int k = 1; k < 191; ++k)
                 d.SetEntry(k, "E" + std::to_string(k), "", 0);
             std::fill_n(d.bytes.begin() + N88Disk::kDirectoryStart + 12 * 256, 256, 0x5A);
         },
         191, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        N88Disk disk;
        c.prepare(disk);
        const Bytes before = fixture::BuildImage(disk.ToImage("SLOTS"));
        D88Container container(before);
        const std::vector<Problem> problemsBefore = CheckVolume(Volume(container, 0));
        std::string error;
        ASSERT_TRUE(DiskEditor(container, 0).Put(Name9("NEW"), 0, Bytes(10, 'N'), false, error))
            << error;
        const Volume after(container, 0);
        const auto stored = std::find_if(after.Files().begin(), after.Files().end(),
                                         [](const DiskFile& f) { return f.name == "NEW"; });
        ASSERT_NE(stored, after.Files().end());
        EXPECT_EQ(stored->entry, c.slot);
        if (c.nextFirst >= 0) {
            EXPECT_EQ(after.Entry(c.slot + 1)[0], c.nextFirst);
        }
        // No problem that was not there before; the stale entry's warning is gone.
        for (const Problem& p : CheckVolume(after)) {
            EXPECT_NE(p.code, "entry-after-end");
            EXPECT_TRUE(std::any_of(problemsBefore.begin(), problemsBefore.end(),
                                    [&](const Problem& q) { return q.code == p.code; }))
                << p.code;
        }
        // Only the directory, the three table copies and the file's sector changed.
        for (const D88Sector& s : AllSectors(container, 0)) {
            const bool mayChange =
                (s.c == 18 && s.h == 1 && (s.r <= 12 || s.r >= 14)) ||
                std::find(stored->clusters.begin(), stored->clusters.end(),
                          (s.c * 2 + s.h) * 2 + (s.r - 1) / 8) != stored->clusters.end();
            if (mayChange) continue;
            EXPECT_TRUE(std::equal(container.Bytes() + s.headerAt,
                                   container.Bytes() + s.DataAt() + 256,
                                   before.begin() + s.headerAt))
                << int{s.c} << "/" << int{s.h} << "/" << int{s.r};
        }
    }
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
    const std::vector<D88Sector> sectors = AllSectors(is, 1);
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (after[k] == before[k] || (k >= slot && k < slot + 16)) continue;
        const auto sector = std::find_if(sectors.begin(), sectors.end(), [&](const D88Sector& s) {
            return k >= s.DataAt() && k < s.DataAt() + 256;
        });
        ASSERT_NE(sector, sectors.end()) << k;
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

namespace {

// What n88disk answers to input that is wrong in a way it must name, with nothing changed.
TEST(Writer, RefusalsSayWhatIsWrong) {
    N88Disk disk;
    disk.AddFile("A", "", Bytes(10, 'A'));
    fixture::Image lastRecordBad = disk.ToImage("BAD");
    lastRecordBad.tracks[37][11].status = 0xB0;  // directory record 12
    Bytes pastTheEnd = fixture::BuildImage(disk.ToImage("SHORT"));
    pastTheEnd.resize(pastTheEnd.size() - 4096);  // its size field runs past the end
    Bytes jpeg = B("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"s);
    jpeg.resize(4000, 0x3C);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"an empty file", {"ls", "empty.d88"}, 1, "n88disk: empty.d88: not a D88 container\n"},
        {"text", {"check", "game.txt"}, 1, "n88disk: game.txt: not a D88 container\n"},
        {"a picture", {"get", "photo.jpg", "A"}, 1, "n88disk: photo.jpg: not a D88 container\n"},
        {"random bytes", {"rm", "noise.bin", "A"}, 1, "n88disk: noise.bin: not a D88 container\n"},
        {"arguments swapped",
         {"put", "game.txt", "disk.d88"},
         1,
         "n88disk: game.txt: not a D88 container\n"},
        {"appending to text",
         {"new", "--append", "game.txt"},
         1,
         "n88disk: game.txt: not a D88 container\n"},
        {"appending after an image cut short",
         {"new", "--append", "short.d88"},
         1,
         "n88disk: short.d88: its last image says it has 348848 bytes but has 344752: nothing "
         "appended\n"},
        {"the last directory record unreadable",
         {"put", "bad.d88", "game.txt"},
         1,
         "n88disk: bad.d88: image 0 has errors in its directory, allocation table or system track "
         "(n88disk check shows them): nothing written; --force writes all the same\n"},
        {"a blank name",
         {"put", "--name", " ", "disk.d88", "game.txt"},
         1,
         "n88disk:  : a file name cannot begin with a space\n"},
        {"a name after a space",
         {"put", "--name", " A", "disk.d88", "game.txt"},
         1,
         "n88disk:  A: a file name cannot begin with a space\n"},
        {"renamed to a name after a space",
         {"rename", "disk.d88", "A", " A"},
         1,
         "n88disk:  A: a file name cannot begin with a space\n"},
        {"a missing file with a name no disk takes",
         {"put", "disk.d88", "missing-file.txt"},
         1,
         "n88disk: missing-file.txt: cannot be read\n"},
        {"standard input without a name",
         {"put", "disk.d88", "-"},
         2,
         "n88disk: -: standard input has no name: give --name NAME\n"},
        {"a missing container",
         {"put", "none.d88", "game.txt"},
         1,
         "n88disk: none.d88: does not exist: n88disk new makes a container\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        fixture::WriteFile(folder / "empty.d88", {});
        fixture::WriteFile(folder / "game.txt", B("10 PRINT \"HI\"\n"));
        fixture::WriteFile(folder / "photo.jpg", jpeg);
        fixture::WriteFile(folder / "noise.bin", fixture::Pattern(5000, 9));
        fixture::WriteFile(folder / "disk.d88", fixture::BuildImage(disk.ToImage("DISK")));
        fixture::WriteFile(folder / "bad.d88", fixture::BuildImage(lastRecordBad));
        fixture::WriteFile(folder / "short.d88", pastTheEnd);
        const auto before = ListFiles(folder.path());
        const RunResult result = Disk88(folder.path(), c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ListFiles(folder.path()), before);
    }
}

TEST(Writer, TextIsReadByOneRule) {
    // UTF-8 typed in a modern editor (half-width katakana) is stored as the machine's characters,
    // by put --text, put --tokenize and new --name alike; --raw keeps the bytes as they are.
    TempFolder folder;
    const std::string f = folder.path();
    fixture::WriteFile(folder / "hello.txt", B("10 PRINT \"\xEF\xBE\x8A\xEF\xBE\x9B\"\n"));  // ﾊﾛ
    EXPECT_EQ(
        Disk88(f, {"new", "--name", "\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xA8\xEF\xBD\xBD\xEF\xBD\xB8",
                   "work.d88"})
            .status,
        0);  // ﾃﾞｨｽｸ
    EXPECT_EQ(Disk88(f, {"put", "--text", "--name", "T", "work.d88", "hello.txt"}).status, 0);
    EXPECT_EQ(Disk88(f, {"put", "--text", "--raw", "--name", "R", "work.d88", "hello.txt"}).status,
              0);
    EXPECT_EQ(Disk88(f, {"put", "--tokenize", "--name", "P", "work.d88", "hello.txt"}).status, 0);
    const Bytes bytes = fixture::ReadFile(folder / "work.d88");
    const D88Container container(bytes);
    EXPECT_EQ(container.Disks()[0].name, "\xC3\xDE\xA8\xBD\xB8");
    const Volume volume(container, 0);
    ASSERT_EQ(volume.Files().size(), 3u);
    const auto stored = [&](int k, std::size_t length) {
        const Bytes all = volume.FileBytes(volume.Files()[k]);
        return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    };
    EXPECT_EQ(stored(0, 16), B("10 PRINT \"\xCA\xDB\"\r\n\x1A"));
    EXPECT_EQ(stored(1, 20), B("10 PRINT \"\xEF\xBE\x8A\xEF\xBE\x9B\"\r\n\x1A"));
    EXPECT_EQ(stored(2, 13), fixture::TokenizedProgram({{10, B("\x91 \"\xCA\xDB\"")}}));
    // A folder is no container; a missing one is made by new.
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0777), 0);
    RunResult result = Disk88(f, {"new", "sub"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: sub: is a folder: name the container file\n");
    result = Disk88(f, {"new", "--append", "none.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: none.d88: does not exist: n88disk new makes a container\n");
}

TEST(Writer, GetLosesNothing) {
    Work work;
    const std::string f = work.folder.path();
    ASSERT_EQ(Disk88(f, {"put", "--image", "1", "--name", "A.BAS", "disk.d88", "prog.txt"}).status,
              0);
    ASSERT_EQ(Disk88(f, {"put", "--image", "1", "--name", "B.BAS", "disk.d88", "prog.txt"}).status,
              0);
    const Bytes program = fixture::ReadFile(work.folder / "prog.txt");
    Bytes padded = program;
    padded.resize(256, 0x00);
    // An existing file is replaced only with --force; nothing is written before that is known.
    fixture::WriteFile(work.folder / "B.BAS", B("mine"));
    RunResult result = Disk88(f, {"get", "--image", "1", "disk.d88", "A.BAS", "B.BAS"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: B.BAS: exists already: --force replaces it\n");
    EXPECT_EQ(fixture::ReadFile(work.folder / "B.BAS"), B("mine"));
    EXPECT_FALSE(std::filesystem::exists(work.folder / "A.BAS"));
    result = Disk88(f, {"get", "--image", "1", "--force", "disk.d88", "A.BAS", "B.BAS"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(work.folder / "B.BAS"), padded);
    // A pattern takes every file it matches, into a folder named by -o.
    ASSERT_EQ(mkdir((work.folder / "out").c_str(), 0777), 0);
    result = Disk88(f, {"get", "--image", "1", "disk.d88", "*.BAS", "-o", "out"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(work.folder / "out/A.BAS"), padded);
    EXPECT_EQ(fixture::ReadFile(work.folder / "out/B.BAS"), padded);
    EXPECT_FALSE(std::filesystem::exists(work.folder / "out/OLD.DAT"));
    result = Disk88(f, {"get", "--image", "1", "disk.d88", "?.TXT", "-o", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: ?.TXT: no such file on image 1\n");
    // rm takes patterns too.
    result = Disk88(f, {"rm", "--image", "1", "disk.d88", "?.BAS"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Disk88(f, {"ls", "--image", "1", "disk.d88"}).out.find(".BAS"), std::string::npos);
}

TEST(Writer, PutOptionsThroughTheProgram) {
    // Addresses: decimal, 0x and &H up to 0xFFFF, nothing else; a body that would run past the
    // end of memory is refused.
    for (const char* bad : {" 5", "0x0x10", "0x 10", " -0", "-1", "+5", "0x10000", "65536", "&H",
                            "0x", "12A", "&HFFFFF"}) {
        Work work;
        const RunResult result = Disk88(
            work.folder.path(), {"put", "--image", "0", "--load", bad, "disk.d88", "data.bin"});
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_EQ(result.err, "n88disk: " + std::string(bad) + ": no address from 0 to 0xFFFF\n");
        EXPECT_EQ(work.Now(), work.container);
    }
    Work work;
    const std::string f = work.folder.path();
    fixture::WriteFile(work.folder / "b255", Bytes(255, 'B'));
    fixture::WriteFile(work.folder / "b256", Bytes(256, 'B'));
    EXPECT_EQ(Disk88(f, {"put", "--image", "0", "--load", "0xFF00", "disk.d88", "b256"}).err,
              "n88disk: b256: does not fit in memory when loaded at 0xFF00\n");
    struct Put {
        std::vector<std::string> args;
        const char* row;  // its row in ls
    } puts[] = {
        {{"--load", "0xFF00", "--name", "TOP", "disk.d88", "b255"}, "TOP         BIN"},
        {{"--load", "&hc000", "--name", "HEX", "disk.d88", "b255"}, "HEX         BIN"},
        {{"--load", "49152", "--name", "DEC", "disk.d88", "b255"}, "DEC         BIN"},
        {{"--type", "ascii", "--name", "ASC", "disk.d88", "b255"}, "ASC         ASC"},
        {{"--type", "binary", "--name", "BIN", "disk.d88", "b255"}, "BIN         BIN"},
        {{"--type", "basic", "--name", "BAS", "disk.d88", "b255"}, "BAS         BAS"},
    };
    for (const Put& p : puts) {
        std::vector<std::string> args = {"put", "--image", "0"};
        args.insert(args.end(), p.args.begin(), p.args.end());
        const RunResult result = Disk88(f, args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(Disk88(f, {"ls", "--image", "0", "disk.d88"}).out.find(p.row), std::string::npos)
            << p.row;
    }
    // --force alone does not replace a file; --replace does.
    RunResult result =
        Disk88(f, {"put", "--image", "0", "--force", "--name", "ASC", "disk.d88", "b256"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: ASC: on the disk already: give --replace to replace it\n");
    result = Disk88(f, {"put", "--image", "0", "--replace", "--name", "ASC", "disk.d88", "b256"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = Disk88(f, {"get", "--image", "0", "disk.d88", "ASC", "-o", "-"});
    EXPECT_EQ(result.out, std::string(256, 'B'));
}

TEST(Writer, NeverAddsAProblem) {
    // Two files share a cluster (a structural error, so only --force writes): removing one would
    // leave the other's chain on a free cluster, which the check after the change refuses.
    N88Disk disk;
    disk.AddFile("A", "", Bytes(10, 'A'));
    disk.SetEntry(1, "B", "", 0);
    TempFolder folder;
    const Bytes container = fixture::BuildImage(disk.ToImage("SHARED"));
    fixture::WriteFile(folder / "disk.d88", container);
    const RunResult result = Disk88(folder.path(), {"rm", "--force", "disk.d88", "A"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("n88disk: disk.d88: the change would add a problem (chain-free: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(fixture::ReadFile(folder / "disk.d88"), container);
}

// What only a Linux host can show: other users, hard links, FIFOs, signals, injected faults.
TEST(Guard, OutputNeverOverTheContainer) {
    // A container named like the file asked for, and -o naming the container or another name of
    // it: the file is never written over the container being read.
    N88Disk disk;
    disk.AddFile("GAME", "", Bytes(300, 'G'));
    const Bytes container = fixture::BuildImage(disk.ToImage("SAME"));
    TempFolder folder;
    fixture::WriteFile(folder / "GAME", container);
    ASSERT_EQ(symlink("GAME", (folder / "link").c_str()), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "GAME", "GAME"},
                                                 {"get", "GAME", "GAME", "-o", "GAME"},
                                                 {"get", "GAME", "GAME", "-o", "link"},
                                                 {"get", "link", "GAME", "-o", "./GAME"}}) {
        const RunResult result = Disk88(folder.path(), args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("n88disk: ", 0), 0u);
        EXPECT_NE(result.err.find(": is the container being read: nothing written\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(fixture::ReadFile(folder / "GAME"), container);
    }
}

TEST(Guard, OtherUsersAndOtherNames) {
    // Only root can make files of other users and run as one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    {
        // A container the user may not write, in a folder the user may: refused, as an editor
        // refuses it.
        Work work;
        ASSERT_EQ(chmod(work.folder.path().c_str(), 0777), 0);
        ASSERT_EQ(chown((work.folder / "disk.d88").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((work.folder / "disk.d88").c_str(), 0444), 0);
        ASSERT_EQ(chmod((work.folder / "data.bin").c_str(), 0644), 0);
        const RunResult result =
            RunProgram("/usr/bin/setpriv",
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", N88DISK_PATH,
                        "put", "--image", "0", "disk.d88", "data.bin"},
                       work.folder.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "n88disk: disk.d88: is read-only for this user: nothing written\n");
        EXPECT_EQ(work.Now(), work.container);
    }
    {
        // Root changing another user's container keeps its owner, group and permissions.
        Work work;
        ASSERT_EQ(chown((work.folder / "disk.d88").c_str(), 65534, 65533), 0);
        ASSERT_EQ(chmod((work.folder / "disk.d88").c_str(), 0640), 0);
        const RunResult result =
            Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
        EXPECT_EQ(result.status, 0) << result.err;
        struct stat status;
        ASSERT_EQ(stat((work.folder / "disk.d88").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65533u);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_NE(work.Now(), work.container);
    }
    {
        // A container with a second name: a new file would split the two, so it is refused.
        Work work;
        ASSERT_EQ(link((work.folder / "disk.d88").c_str(), (work.folder / "other.d88").c_str()), 0);
        const RunResult result =
            Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "n88disk: disk.d88: has other names (hard links), which a new file would not "
                  "keep: nothing written\n");
        struct stat one, other;
        ASSERT_EQ(stat((work.folder / "disk.d88").c_str(), &one), 0);
        ASSERT_EQ(stat((work.folder / "other.d88").c_str(), &other), 0);
        EXPECT_EQ(one.st_ino, other.st_ino);
        EXPECT_EQ(work.Now(), work.container);
    }
}

TEST(Guard, NamesAndFilesOfEveryKind) {
    {
        // new through a link that leads nowhere yet makes the file it names.
        TempFolder folder;
        ASSERT_EQ(mkdir((folder / "real").c_str(), 0777), 0);
        ASSERT_EQ(symlink("real/disk.d88", (folder / "link.d88").c_str()), 0);
        const RunResult result = Disk88(folder.path(), {"new", "link.d88"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fixture::ReadFile(folder / "real/disk.d88"), FormatImage(""));
        struct stat status;
        ASSERT_EQ(lstat((folder / "link.d88").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
    {
        // A container whose name takes all 255 bytes a name may have is changed all the same.
        Work work;
        const std::string name = std::string(251, 'd') + ".d88";
        ASSERT_EQ(rename((work.folder / "disk.d88").c_str(), (work.folder / name).c_str()), 0);
        const RunResult result =
            Disk88(work.folder.path(), {"put", "--image", "0", name, "data.bin"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(work.Files().size(), 3u);  // the container, prog.txt, data.bin
        EXPECT_NE(fixture::ReadFile(work.folder / name), work.container);
    }
    {
        // A FIFO where the container should be: nothing claimed, nothing waited for.
        Work work;
        ASSERT_EQ(mkfifo((work.folder / "fifo.d88").c_str(), 0666), 0);
        RunResult result = Disk88(work.folder.path(), {"put", "fifo.d88", "data.bin"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "n88disk: fifo.d88: cannot be read\n");
        result = Disk88(work.folder.path(), {"new", "--append", "fifo.d88"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "n88disk: fifo.d88: cannot be written\n");
    }
    {
        // A put keeps the container's permissions.
        Work work;
        ASSERT_EQ(chmod((work.folder / "disk.d88").c_str(), 0640), 0);
        EXPECT_EQ(
            Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"}).status, 0);
        struct stat status;
        ASSERT_EQ(stat((work.folder / "disk.d88").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
}

TEST(Guard, InterruptsLeaveNothingBehind) {
    // Ctrl-C, SIGTERM and SIGHUP while the new container or its backup is being flushed: the
    // program ends by the signal, the container as it was, no temporary file and no backup left.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool backup : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (backup ? " with --backup" : ""));
            Work work;
            const auto before = work.Files();
            std::vector<std::string> args = {"put", "--image", "0", "disk.d88", "data.bin"};
            if (backup) args.insert(args.begin() + 1, "--backup");
            const RunResult result = Disk88(work.folder.path(), args, -1,
                                            {std::string("LD_PRELOAD=") + IO_FAULTS_PATH,
                                             "FSYNC_SIGNAL=" + std::to_string(signal)});
            EXPECT_EQ(result.signal, signal);
            EXPECT_EQ(work.Files(), before);
        }
    }
    // A kill, which nothing can catch, leaves its temporary file; the next change of the same
    // container removes it, and a file that only looks alike stays.
    Work work;
    const std::vector<std::string> put = {"put",      "--image",  "0",
                                          "--backup", "disk.d88", "data.bin"};
    RunResult result = Disk88(work.folder.path(), put, -1,
                              {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "FSYNC_SIGNAL=9"});
    EXPECT_EQ(result.signal, SIGKILL);
    const auto left = work.Files();
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[2].first.rfind("disk.d88.n88disk-", 0), 0u) << left[2].first;
    fixture::WriteFile(work.folder / "disk.d88.n88disk-abc", B("mine"));
    fixture::WriteFile(work.folder / "other.d88.n88disk-abcdef", B("mine"));
    result = Disk88(work.folder.path(), put);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    for (const auto& [name, contents] : work.Files())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"data.bin", "disk.d88", "disk.d88.bak",
                                               "disk.d88.n88disk-abc", "other.d88.n88disk-abcdef",
                                               "prog.txt"}));
    EXPECT_EQ(fixture::ReadFile(work.folder / "disk.d88.bak"), work.container);
}

TEST(Guard, ReplacedBeforeTheRename) {
    // Another program puts a file of its own under the container's name while the new container
    // is being written: that file stays, the run fails, and no backup is left.
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "with --backup" : "");
        Work work;
        std::vector<std::string> args = {"put", "--image", "0", "disk.d88", "data.bin"};
        if (backup) args.insert(args.begin() + 1, "--backup");
        const RunResult result = Disk88(work.folder.path(), args, -1, Faults("usurp"));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "n88disk: disk.d88: in use by another program\n");
        EXPECT_EQ(fixture::ReadFile(work.folder / "disk.d88"), B("usurper"));
        EXPECT_EQ(work.Files().size(), 3u);
    }
}

}  // namespace

namespace {

TEST(Guard, TextFilesShowOnATerminal) {
    // A text file asked for on standard output shows as text on a terminal: up to its 0x1A,
    // lines ended for the terminal, UTF-8 where the terminal takes it, nothing that steers it;
    // a program or machine code is still refused there.
    N88Disk disk;
    disk.AddFile("NOTE", "", B("\xB1\xB2 HI\r\n\x1B[2J\r\n\x1Ajunk"));
    disk.AddFile("CODE", "BIN", B("\x00\xC0\x01\xC0X"s), 0x01);
    TempFolder folder;
    fixture::WriteFile(folder / "disk.d88", fixture::BuildImage(disk.ToImage("TEXT")));
    const auto get = [&](const char* name, const char* locale) {
        return RunUnderTest(N88DISK_PATH, "N88DISK_EXE",
                            {"n88disk", "get", "disk.d88", name, "-o", "-"}, folder.path(), -1,
                            {locale}, Output::Terminal);
    };
    RunResult result = get("NOTE", "LC_ALL=C.UTF-8");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\xEF\xBD\xB1\xEF\xBD\xB2 HI\n?[2J\n");
    result = get("NOTE", "LC_ALL=C");
    EXPECT_EQ(result.out, "\xB1\xB2 HI\n?[2J\n");
    result = get("CODE.BIN", "LC_ALL=C");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        "n88disk: standard output: is a terminal: write the file with -o OUT or redirect it\n");
}

}  // namespace

namespace {

TEST(Guard, NamesNeverSteerTheTerminal) {
    // Files named ESC [ 2 J and CSI 2 J (the one-byte CSI that terminals taking 8-bit controls
    // obey): every message shows the bytes that steer a terminal as '?', under a UTF-8 locale
    // and under C alike; ls and a text shown on a C terminal do the same with 0x80-0x9F.
    N88Disk disk;
    disk.AddFile("\x1B[2J", "", B("A\r\n"));
    disk.AddFile(
        "\x9B"
        "2J",
        "",
        B("\x9B"
          "2J\r\n\x1A"));
    TempFolder folder;
    fixture::WriteFile(folder / "disk.d88", fixture::BuildImage(disk.ToImage("CTRL")));
    fixture::WriteFile(folder / "\x1B[2J", B("old"));
    fixture::WriteFile(folder /
                           "\x9B"
                           "2J",
                       B("old"));
    const auto run = [&](std::vector<std::string> args, const char* locale, Output output) {
        args.insert(args.begin(), "n88disk");
        return RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, folder.path(), -1, {locale}, output);
    };
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const bool utf8 = std::string(locale).find("UTF") != std::string::npos;
        for (const Output output : {Output::Captured, Output::ErrorTerminal}) {
            RunResult result = run({"get", "disk.d88", "*"}, locale, output);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "n88disk: ?[2J: exists already: --force replaces it\n");
            result = run({"get", "disk.d88", "?2J"}, locale, output);
            EXPECT_EQ(result.err, "n88disk: " + std::string(utf8 ? "\xE2\x94\x98" : "?") +
                                      "2J: exists already: --force replaces it\n");
            result = run({"rm", "disk.d88", "\x1B]0;TITLE\x07"}, locale, output);
            EXPECT_EQ(result.err, "n88disk: ?]0;TITLE?: no such file on image 0\n");
        }
        RunResult result = run({"ls", "disk.d88"}, locale, Output::Terminal);
        EXPECT_NE(result.out.find(utf8 ? "\xE2\x94\x98"
                                         "2J"
                                       : "\n?2J "),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find_first_of("\x1B\x9B"), std::string::npos);
        result = run({"get", "disk.d88",
                      "\x9B"
                      "2J",
                      "-o", "-"},
                     locale, Output::Terminal);
        EXPECT_EQ(result.out, utf8 ? "\xE2\x94\x98"
                                     "2J\n"
                                   : "?2J\n");
    }
    // To a pipe the bytes stay as they are.
    const RunResult piped = run({"get", "disk.d88",
                                 "\x9B"
                                 "2J",
                                 "-o", "-"},
                                "LC_ALL=C", Output::Captured);
    EXPECT_EQ(piped.out.substr(0, 6),
              "\x9B"
              "2J\r\n\x1A");
}

}  // namespace
