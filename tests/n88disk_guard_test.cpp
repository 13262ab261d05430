// What n88disk does to the files around a container and around what it writes: signals of every
// kind, the leftovers of killed runs, append-only folders, access control lists and extended
// attributes, links in an output folder, and names a damaged directory holds twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "d88writer.h"
#include "run_program.h"
#include "work.h"

using fixture::Bytes;
using fixture::N88Disk;
using work::B;
using work::Disk88;
using work::Work;

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& [name, contents] : ListFiles(folder))
        names.push_back(name);
    return names;
}

Bytes Head(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

std::vector<std::string> Signal(const char* when, int signal) {
    return {std::string("LD_PRELOAD=") + IO_FAULTS_PATH,
            std::string(when) + "=" + std::to_string(signal)};
}

TEST(Signals, EveryChangeHappensWholeOrNotAtAll) {
    // Each signal that ends the program by default, at the first flush (nothing has happened:
    // the folder is as it was) and right after the backup took its name (the signal waits until
    // the container has its new bytes too: the change is whole, with its backup).
    const std::vector<std::vector<std::string>> commands = {
        {"put", "--backup", "--image", "1", "disk.d88", "data.bin"},
        {"rm", "--backup", "--image", "1", "disk.d88", "OLD.DAT"},
        {"rename", "--backup", "--image", "1", "disk.d88", "OLD.DAT", "NEW.DAT"},
    };
    for (const auto& command : commands) {
        Work clean;
        ASSERT_EQ(Disk88(clean.folder.path(), command).status, 0);
        const Bytes changed = clean.Now();
        for (const int signal :
             {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN + 1}) {
            SCOPED_TRACE(command[0] + " " + std::to_string(signal));
            Work before;
            const auto files = before.Files();
            RunResult result =
                Disk88(before.folder.path(), command, -1, Signal("FSYNC_SIGNAL", signal));
            EXPECT_EQ(result.signal, signal);
            EXPECT_EQ(before.Files(), files);
            Work after;
            result = Disk88(after.folder.path(), command, -1, Signal("RENAME_SIGNAL", signal));
            EXPECT_EQ(result.signal, signal);
            EXPECT_EQ(after.Now(), changed);
            EXPECT_EQ(fixture::ReadFile(after.folder / "disk.d88.bak"), after.container);
            EXPECT_EQ(
                Names(after.folder.path()),
                (std::vector<std::string>{"data.bin", "disk.d88", "disk.d88.bak", "prog.txt"}));
        }
    }
}

TEST(Leftovers, OnlyThisFilesAndOnlyDeadOnes) {
    // The names a killed run of n88disk leaves for disk.d88 are removed by the next change; what
    // only looks like them, what belongs to another container (disk.d88.bak, or a name that
    // begins with the same 240 bytes), and a temporary file a live run holds locked all stay.
    Work work;
    const std::vector<std::string> kept = {
        "disk.d88.n88disk-notes!",      // not six letters and digits
        "disk.d88.n88disk-bak-v1.old",  // nor here
        "disk.d88.bak.n88disk-AbCdEf",  // a put's on the container disk.d88.bak
        "disk.d88.n88disk-Locked",      // held by a live run
    };
    for (const std::string& name : kept)
        fixture::WriteFile(work.folder / name, B("mine"));
    for (const char* name : {"disk.d88.n88disk-Dead12", "disk.d88.n88disk-bak-Dead34"})
        fixture::WriteFile(work.folder / name, B("left"));
    const int live = open((work.folder / "disk.d88.n88disk-Locked").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    RunResult result = Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
    close(live);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"data.bin", "disk.d88", "prog.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(work.folder.path()), expected);

    // Two containers whose names share their first 240 bytes: a kill leaves the temporary file
    // of one, which a change of the other leaves alone and the next change of its own removes.
    TempFolder folder;
    const std::string stem(240, 'a'), one = stem + "-one.d88", two = stem + "-two.d88";
    fixture::WriteFile(folder / one, work.container);
    fixture::WriteFile(folder / two, work.container);
    fixture::WriteFile(folder / "data.bin", Bytes(100, 'D'));
    result = Disk88(folder.path(), {"put", "--image", "0", one, "data.bin"}, -1,
                    Signal("FSYNC_SIGNAL", SIGKILL));
    EXPECT_EQ(result.signal, SIGKILL);
    ASSERT_EQ(Names(folder.path()).size(), 4u);
    ASSERT_EQ(Disk88(folder.path(), {"put", "--image", "0", two, "data.bin"}).status, 0);
    EXPECT_EQ(Names(folder.path()).size(), 4u);
    ASSERT_EQ(Disk88(folder.path(), {"put", "--image", "0", one, "data.bin"}).status, 0);
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{one, two, "data.bin"}));

    // A killed get of a file that did not exist: the next get of it removes what was left.
    result = Disk88(work.folder.path(), {"get", "--image", "1", "disk.d88", "OLD.DAT"}, -1,
                    Signal("FSYNC_SIGNAL", SIGKILL));
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(Names(work.folder.path()).size(), expected.size() + 1);
    result = Disk88(work.folder.path(), {"get", "--image", "1", "disk.d88", "OLD.DAT"});
    EXPECT_EQ(result.status, 0) << result.err;
    expected.push_back("OLD.DAT");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(work.folder.path()), expected);
}

#ifdef __linux__
// Sets or clears the append-only flag of a folder (chattr +a): false where the file system or
// the user cannot.
bool AppendOnly(const std::string& folder, bool on) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    long flags = 0;
    bool done = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~static_cast<long>(FS_APPEND_FL);
    done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    if (descriptor >= 0) close(descriptor);
    return done;
}

TEST(Folders, AppendOnlyFolderIsRefused) {
    // In a folder where nothing can be removed or renamed, no temporary file is ever made: the
    // change is refused and the folder holds what it held.
    Work work;
    if (!AppendOnly(work.folder.path(), true)) GTEST_SKIP() << "no append-only folders here";
    const auto files = work.Files();
    const RunResult put =
        Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
    const RunResult get = Disk88(work.folder.path(), {"get", "--image", "1", "disk.d88", "*"});
    const auto after = work.Files();
    ASSERT_TRUE(AppendOnly(work.folder.path(), false));
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err,
              "n88disk: disk.d88: lies in an append-only folder, where no file can be "
              "replaced: nothing written\n");
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err,
              "n88disk: OLD.DAT: lies in an append-only folder, where no file can be "
              "replaced: nothing written\n");
    EXPECT_EQ(after, files);
}
#endif

// A POSIX access control list as Linux keeps it in system.posix_acl_access: the owner rw-, the
// user 65534 rw-, the group r--, the mask rw-, others ---.
std::string AccessList() {
    std::string bytes;
    const auto add = [&](std::uint32_t value, int size) {
        for (int k = 0; k < size; ++k)
            bytes += static_cast<char>(value >> 8 * k & 0xFF);
    };
    add(2, 4);  // the version
    const std::uint32_t none = 0xFFFFFFFF;
    const std::uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 6, 65534}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    for (const auto& entry : entries) {
        add(entry[0], 2);
        add(entry[1], 2);
        add(entry[2], 4);
    }
    return bytes;
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

TEST(Attributes, AclAndExtendedAttributesAreKept) {
    // The container and its backup keep the access control list (the group gains nothing of the
    // mask's rights) and the user's extended attributes.
    Work work;
    const std::string path = work.folder / "disk.d88";
    const std::string acl = AccessList();
    if (setxattr(path.c_str(), "user.origin", "dump 3", 6, 0) != 0 ||
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no access control lists or extended attributes here";
    }
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const RunResult result =
        Disk88(work.folder.path(), {"put", "--backup", "--image", "0", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(work.Now(), work.container);
    for (const std::string& file : {path, path + ".bak"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Attribute(file, "user.origin"), "dump 3");
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
    }
}

TEST(Links, NothingIsWrittenThroughALinkInTheOutputFolder) {
    // get into a folder, and diskpeel into its image folders: a link there is a file that exists
    // (refused without --force), replaced itself with --force; the file it leads to, or would
    // make, is never written.
    Work work;
    TempFolder outside;
    fixture::WriteFile(outside / "victim.txt", B("victim"));
    const std::string out = work.folder / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(symlink((outside / "made.txt").c_str(), (out + "/OLD.DAT").c_str()), 0);
    RunResult result =
        Disk88(work.folder.path(), {"get", "--image", "1", "disk.d88", "*", "-o", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: out/OLD.DAT: exists already: --force replaces it\n");
    EXPECT_EQ(access((outside / "made.txt").c_str(), F_OK), -1);
    unlink((out + "/OLD.DAT").c_str());
    ASSERT_EQ(symlink((outside / "victim.txt").c_str(), (out + "/OLD.DAT").c_str()), 0);
    result = Disk88(work.folder.path(),
                    {"get", "--force", "--image", "1", "disk.d88", "*", "-o", "out"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(lstat((out + "/OLD.DAT").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(fixture::ReadFile(out + "/OLD.DAT").size(), 512u);
    EXPECT_EQ(fixture::ReadFile(outside / "victim.txt"), B("victim"));

    const std::string peeled = work.folder / "001";
    ASSERT_EQ(mkdir(peeled.c_str(), 0777), 0);
    ASSERT_EQ(symlink((outside / "victim.txt").c_str(), (peeled + "/OLD.DAT").c_str()), 0);
    result =
        RunUnderTest(DISKPEEL_PATH, "DISKPEEL_EXE", {"diskpeel", "disk.d88"}, work.folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(lstat((peeled + "/OLD.DAT").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(fixture::ReadFile(outside / "victim.txt"), B("victim"));
}

TEST(Names, TwoFilesOfOneNameAndOneFileNamedTwice) {
    // A damaged directory that names two files alike: get writes the second beside the first
    // and says so, with --force too; rm takes a file that two names give once.
    N88Disk disk;
    disk.AddFile("A", "TXT", B("first\x1A"));
    disk.AddFile("A", "TXT", B("second\x1A"));
    disk.AddFile("AB", "TXT", B("third\x1A"));
    TempFolder folder;
    fixture::WriteFile(folder / "disk.d88", fixture::BuildImage(disk.ToImage("TWINS")));
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "first");
        std::vector<std::string> args = {"get", "disk.d88", "A.*"};
        if (force) args.insert(args.begin() + 1, "--force");
        const RunResult result = Disk88(folder.path(), args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err,
                  "n88disk: A.TXT: another file of this name comes first: written as A.TXT~1\n");
        EXPECT_EQ(Head(fixture::ReadFile(folder / "A.TXT"), 6), B("first\x1A"));
        EXPECT_EQ(Head(fixture::ReadFile(folder / "A.TXT~1"), 7), B("second\x1A"));
    }
    const RunResult result = Disk88(folder.path(), {"rm", "disk.d88", "A*.*", "AB.TXT", "A.TXT"});
    EXPECT_EQ(result.status, 0) << result.err;
    const RunResult listed = Disk88(folder.path(), {"ls", "disk.d88"});
    EXPECT_NE(listed.out.find("0 files, 158 free clusters"), std::string::npos) << listed.out;
}

}  // namespace

namespace {

TEST(Owners, TheGroupAloneIsKeptToo) {
    // Root's own container given another group: a change keeps that group.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    Work work;
    ASSERT_EQ(chown((work.folder / "disk.d88").c_str(), 0, 65533), 0);
    const RunResult result =
        Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(stat((work.folder / "disk.d88").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 65533u);
}

TEST(Leftovers, NeitherALongerNameNorAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    Work work;
    fixture::WriteFile(work.folder / "disk.d88.n88disk-Abcdefg", B("longer"));
    fixture::WriteFile(work.folder / "disk.d88.n88disk-Other1", B("theirs"));
    ASSERT_EQ(chown((work.folder / "disk.d88.n88disk-Other1").c_str(), 65534, 65534), 0);
    const RunResult result =
        Disk88(work.folder.path(), {"put", "--image", "0", "disk.d88", "data.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Names(work.folder.path()),
              (std::vector<std::string>{"data.bin", "disk.d88", "disk.d88.n88disk-Abcdefg",
                                        "disk.d88.n88disk-Other1", "prog.txt"}));
}

TEST(Names, PatternsAndFoldersOfGet) {
    // PROG* takes PROG too; a pattern that takes one file writes it under the file's name; a
    // second get into the same folder replaces nothing without --force; names that are no file's
    // (.., A/B) never land anywhere, into a folder either.
    N88Disk disk;
    disk.AddFile("PROG", "", B("plain\x1A"));
    disk.AddFile("PROG", "BAS", B("basic\x1A"));
    N88Disk odd;
    odd.AddFile("..", "", B("up\x1A"));
    odd.AddFile("A/B", "", B("slash\x1A"));
    TempFolder folder;
    fixture::WriteFile(folder / "disk.d88", fixture::BuildImage(disk.ToImage("PATTERNS")));
    fixture::WriteFile(folder / "odd.d88", fixture::BuildImage(odd.ToImage("ODD")));
    ASSERT_EQ(mkdir((folder / "out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((folder / "one").c_str(), 0777), 0);
    RunResult result = Disk88(folder.path(), {"get", "disk.d88", "PROG*", "-o", "out"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Names(folder / "out"), (std::vector<std::string>{"PROG", "PROG.BAS"}));
    result = Disk88(folder.path(), {"get", "disk.d88", "PROG.B?S", "-o", "one"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Names(folder / "one"), std::vector<std::string>{"PROG.BAS"});
    result = Disk88(folder.path(), {"get", "disk.d88", "PROG*", "-o", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88disk: out/PROG: exists already: --force replaces it\n");
    for (const char* name : {"*", "..", "A/B"}) {
        SCOPED_TRACE(name);
        for (const std::vector<std::string>& output :
             {std::vector<std::string>{"-o", "one"}, std::vector<std::string>{}}) {
            std::vector<std::string> args = {"get", "odd.d88", name};
            args.insert(args.end(), output.begin(), output.end());
            result = Disk88(folder / "one", args);
            EXPECT_EQ(result.status, 1);
        }
    }
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"disk.d88", "odd.d88", "one/PROG.BAS",
                                                              "out/PROG", "out/PROG.BAS"}));
}

TEST(Usage, ImagesAreNumbersAndCheckSaysErrorOfAnyImage) {
    Work work;
    for (const char* image : {"-1", "+1", " 1", "1 ", "0x1", ""}) {
        SCOPED_TRACE(image);
        const RunResult result = Disk88(work.folder.path(), {"ls", "--image", image, "disk.d88"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
    }
    // The first image has an error, the last is clean: check ends with status 1.
    fixture::Image bad = N88Disk().ToImage("BAD");
    bad.tracks[37][0].status = 0xB0;
    fixture::WriteFile(work.folder / "two.d88",
                       fixture::BuildContainer({bad, N88Disk().ToImage("GOOD")}));
    const RunResult result = Disk88(work.folder.path(), {"check", "two.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("image 1: clean"), std::string::npos) << result.out;
}

TEST(Text, AsciiIsNeverReadAsEscapes) {
    // Text that is ASCII is the machine's bytes as they are: {FF} in a program stays four
    // characters, a disk named {A0}X is named so; put --tokenize --raw gives what n88tok --raw
    // gives.
    Work work;
    fixture::WriteFile(work.folder / "curly.txt", B("10 PRINT \"{FF}\"\r\n"));
    RunResult result =
        RunUnderTest(N88TOK_PATH, "N88TOK_EXE", {"n88tok", "--raw", "curly.txt", "-o", "curly.bin"},
                     work.folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const Bytes tokenized = fixture::ReadFile(work.folder / "curly.bin");
    const std::string text(tokenized.begin(), tokenized.end());
    EXPECT_NE(text.find("\"{FF}\""), std::string::npos);
    result = Disk88(work.folder.path(), {"put", "--image", "0", "--tokenize", "--raw", "--name",
                                         "CURLY.BAS", "disk.d88", "curly.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    result = Disk88(work.folder.path(),
                    {"get", "--image", "0", "--trim", "disk.d88", "CURLY.BAS", "-o", "-"});
    EXPECT_EQ(result.out, text);
    result = Disk88(work.folder.path(), {"new", "--name", "{A0}X", "named.d88"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Bytes named = fixture::ReadFile(work.folder / "named.d88");
    EXPECT_EQ(std::string(named.begin(), named.begin() + 6), std::string("{A0}X\0", 6));
}

}  // namespace
