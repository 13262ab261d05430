// Rules of the file system library that a change of one line could break without any other test
// noticing: where clusters come from, which table copy speaks, which sectors a change may write,
// and what the reports and the type guess say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "basic_writer.h"
#include "check.h"
#include "d88writer.h"
#include "edit.h"
#include "report.h"
#include "sample.h"
#include "store.h"
#include "volume.h"

using fixture::Bytes;
using fixture::N88Disk;

namespace {

std::string Name9(const std::string& name) {
    std::string bytes, error;
    EXPECT_TRUE(EntryName(name, bytes, error)) << error;
    return bytes;
}

std::vector<std::string> Codes(const Volume& volume) {
    std::vector<std::string> codes;
    for (const Problem& p : CheckVolume(volume))
        codes.push_back(p.code);
    return codes;
}

TEST(Rules, AllocationNeverTakesTheSystemTrack) {
    // A table that marks every cluster free, 74 and 75 too: they are never handed out.
    const std::vector<unsigned char> table(256, 0xFF);
    EXPECT_EQ(AllocateClusters(table, 3), (std::vector<int>{72, 73, 76}));
    const std::vector<int> all = AllocateClusters(table, 158);
    ASSERT_EQ(all.size(), 158u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](int c) { return c == 74 || c == 75; }), 0);
    EXPECT_TRUE(AllocateClusters(table, 159).empty());
}

TEST(Rules, TheCopyTheChainsFollow) {
    struct Case {
        const char* what;
        int copy, from, count;  // these bytes of this copy become E5
        int followed;
        bool n88;
        std::vector<std::string> codes;
    } cases[] = {
        // Recognition is judged on the followed copy: copy 0 all E5, copies 1 and 2 good.
        {"copy 0 all E5", 0, 0, 160, 1, true, {"table-copies-differ"}},
        // The vote is on the 160 cluster bytes: what follows them may differ.
        {"copy 0 differs past the clusters", 0, 160, 96, 0, true, {}},
        {"copy 2 differs past the clusters", 2, 170, 20, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        N88Disk disk;
        disk.AddFile("A", "", Bytes(300, 'A'));
        disk.ownTableCopies = true;
        for (int copy = 1; copy < 3; ++copy)
            std::copy_n(&disk.Table(0), 256, &disk.TableCopy(copy, 0));
        std::fill_n(&disk.TableCopy(c.copy, c.from), c.count, 0xE5);
        const D88Container container(fixture::BuildImage(disk.ToImage("COPIES")));
        const Volume volume(container, 0);
        EXPECT_EQ(volume.TableUsed(), c.followed);
        EXPECT_EQ(volume.IsN88(), c.n88);
        EXPECT_EQ(Codes(volume), c.codes);
    }
}

// A disk whose every cluster but the system track's and those of KEEP (72, 73) is in use, with
// the three table copies as each case leaves them.
N88Disk FullDisk() {
    N88Disk disk;
    for (int c = 0; c < 160; ++c) {
        if (c != 74 && c != 75) disk.Table(c) = 0xC1;
    }
    disk.SetEntry(0, "KEEP", "", 72);
    disk.Table(72) = 73;
    disk.Table(73) = 0xC8;
    disk.ownTableCopies = true;
    for (int copy = 1; copy < 3; ++copy)
        std::copy_n(&disk.Table(0), 256, &disk.TableCopy(copy, 0));
    return disk;
}

TEST(Rules, AReplacedFilesClustersWhereEveryCopyAgrees) {
    // Copy 2 says cluster 73 is a last cluster of its own: it is not reused for KEEP's
    // replacement, 72 is.
    N88Disk disk = FullDisk();
    disk.TableCopy(2, 73) = 0xC1;
    D88Container container(fixture::BuildImage(disk.ToImage("AGREE")));
    DiskEditor editor(container, 0);
    std::string error;
    EXPECT_FALSE(editor.Put(Name9("KEEP"), 0, Bytes(4096, 'K'), true, error));
    EXPECT_EQ(error, "the disk is full: 2 clusters needed, 1 free");
    ASSERT_TRUE(editor.Put(Name9("KEEP"), 0, Bytes(2048, 'K'), true, error)) << error;
    EXPECT_EQ(Volume(container, 0).Files()[0].clusters, std::vector<int>{72});
}

TEST(Rules, WhatAChangeMayWrite) {
    // A sector read with status 10 but a normal mark is written with status 00 too; a cluster one
    // of whose eight sectors cannot be read (its last) is passed over.
    fixture::Image image = N88Disk().ToImage("WRITE");
    image.tracks[36][0].status = 0x10;
    image.tracks[36][15].status = 0xB0;  // cluster 73's eighth sector
    image.tracks[38][7].status = 0xB0;   // cluster 76's eighth sector
    D88Container container(fixture::BuildImage(image));
    std::string error;
    ASSERT_TRUE(DiskEditor(container, 0).Put(Name9("NEW"), 0, Bytes(4096, 'N'), false, error))
        << error;
    EXPECT_EQ(Volume(container, 0).Files()[0].clusters, (std::vector<int>{72, 77}));
    EXPECT_EQ(container.Sectors(0, 36)[0].status, 0x00);
    EXPECT_EQ(container.Sectors(0, 36)[0].deletedMark, 0x00);
}

TEST(Rules, ASharedClusterIsNeverFreedUnasked) {
    // A and B both reach cluster 72: a change of that disk is refused unless forced, by the checks
    // the page and n88disk both ask; forced, it says what it overrides.
    N88Disk disk;
    disk.AddFile("A", "", Bytes(300, 'A'));
    disk.SetEntry(1, "B", "", disk.Entry(0)[10]);
    const D88Container container(fixture::BuildImage(disk.ToImage("SHARED")));
    std::vector<std::string> overridden;
    EXPECT_EQ(ChangeCheck().Before(container, 0, false, overridden),
              "image 0 has errors in its directory, allocation table or system track (n88disk "
              "check shows them): nothing written; --force writes all the same");
    EXPECT_EQ(ChangeCheck().Before(container, 0, true, overridden), "");
    ASSERT_EQ(overridden.size(), 1u);
    EXPECT_EQ(overridden[0].rfind("cluster-shared", 0), 0u) << overridden[0];
}

TEST(Rules, AppendNeedsALastImageThatEndsWhereItSays) {
    fixture::Image last = N88Disk().ToImage("LAST");
    last.overrideDiskSize = true;
    last.diskSize = 0;
    const Bytes bytes = fixture::BuildContainer({N88Disk().ToImage("FIRST"), last});
    EXPECT_EQ(AppendRefusal(bytes.data(), bytes.size()),
              "its last image says it has 0 bytes but has 348848: nothing appended");
}

TEST(Rules, TheMapTellsNotStoredFromDamaged) {
    // The sample stores only the tracks in use: its clusters past track 37 are not stored, none of
    // them damaged.
    const D88Container container(SampleContainer());
    const std::vector<int> owners = ClusterOwners(Volume(container, 0));
    for (int c = 76; c < 160; ++c)
        EXPECT_EQ(owners[c], cluster::kNotStored) << c;
}

TEST(Rules, TheTypeAPutGuesses) {
    struct Case {
        const char* what;
        Bytes bytes;
        unsigned char attribute;
    } cases[] = {
        {"machine code", {0x00, 0xC0, 0x03, 0xC0, 1, 2, 3}, 0x01},
        {"longer than its header says", {0x00, 0xC0, 0x03, 0xC0, 1, 2, 3, 4}, 0x00},
        {"a program", fixture::TokenizedProgram({{10, {0x91, '1'}}}), 0x80},
        {"a program cut short",
         [] {
             Bytes b = fixture::TokenizedProgram({{10, {0x91, '1'}}, {20, {0x81}}});
             b.resize(b.size() - 4);
             return b;
         }(),
         0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileForDisk file = PrepareFile(c.bytes, StoreAs::Bytes, 0, "", false);
        EXPECT_EQ(file.error, "");
        EXPECT_EQ(file.attribute, c.attribute);
    }
    std::string bytes, error;
    EXPECT_TRUE(DiskLabel(std::string(16, 'D'), false, bytes, error)) << error;
    EXPECT_EQ(bytes, std::string(16, 'D'));
    EXPECT_FALSE(DiskLabel(std::string(17, 'D'), false, bytes, error));
}

}  // namespace
