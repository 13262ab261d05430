// Runs the built hdrtrim in a fresh folder and checks what it says and every file it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "d88writer.h"
#include "run_program.h"

using fixture::Bytes;
using Files = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kUsage =
    "HDRTRIM.EXE: cut top 4-byte header (for BSAVE file)\n\nUsage: hdrtrim file\n";
// "ファイルを読み込めません。"
const std::string kCannotRead =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x42\n";
// "ファイルを書き込めません。"
const std::string kCannotWrite =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x42\n";
// "バックアップファイルが既に存在します。"
const std::string kBackupExists =
    "\x83\x6F\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8A"
    "\xF9\x82\xC9\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7\x81\x42\n";

RunResult Trim(const TempFolder& folder, std::vector<std::string> args, long fileSizeLimit = -1,
               const std::vector<std::string>& env = {}, Output output = Output::Captured) {
    args.insert(args.begin(), "hdrtrim");
    return RunUnderTest(HDRTRIM_PATH, "HDRTRIM_EXE", args, folder.path(), fileSizeLimit, env,
                        output);
}

std::string Str(size_t size, int seed) {
    const Bytes bytes = fixture::Pattern(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

void Put(const std::string& path, const std::string& contents) {
    fixture::WriteFile(path, Bytes(contents.begin(), contents.end()));
}

bool NameExistsHere(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The outcome every failure must have: its message, status 1, nothing printed on standard output,
// and the files exactly as `files`.
void ExpectFailure(const RunResult& result, const std::string& message, const TempFolder& folder,
                   const Files& files) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(ListFiles(folder.path()), files);
}

TEST(Hdrtrim, StripsTheFirstFourBytes) {
    std::string everyByte = "HEAD";
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value)
            everyByte += static_cast<char>(value);
    }
    const std::string large = Str(3 << 20, 3);  // more than one piece of the copy
    const std::string cases[] = {"", "A", "AB", "ABC", "ABCD", "0123456789", everyByte, large};
    for (const std::string& original : cases) {
        SCOPED_TRACE(original.size());
        TempFolder folder;
        Put(folder / "GAME.BIN", original);
        const RunResult result = Trim(folder, {"GAME.BIN"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out + result.err, "");
        const std::string stripped = original.size() > 4 ? original.substr(4) : "";
        EXPECT_TRUE(ListFiles(folder.path()) ==
                    (Files{{"GAME.BIN", stripped}, {"GAME.BIN.bak", original}}));
    }
}

TEST(Hdrtrim, KeepsThePermissions) {
    namespace fs = std::filesystem;
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read}) {
        TempFolder folder;
        Put(folder / "GAME.BIN", "0123456789");
        fs::permissions(folder / "GAME.BIN", mode);
        EXPECT_EQ(Trim(folder, {"GAME.BIN"}).status, 0);
        EXPECT_EQ(fs::status(folder / "GAME.BIN").permissions(), mode);
        EXPECT_EQ(fs::status(folder / "GAME.BIN.bak").permissions(), mode);
    }
}

TEST(Hdrtrim, Usage) {
    TempFolder folder;
    Put(folder / "A", "0123456789");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"A", "A"}}) {
        ExpectFailure(Trim(folder, args), kUsage, folder, {{"A", "0123456789"}});
    }
    // Help and version on standard output, nothing stripped; a file named so is ./--help.
    Put(folder / "--help", "0123456789");
    RunResult result = Trim(folder, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
    result = Trim(folder, {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "hdrtrim 0.1\n");
    EXPECT_EQ(ListFiles(folder.path()), (Files{{"--help", "0123456789"}, {"A", "0123456789"}}));
    EXPECT_EQ(Trim(folder, {"./--help"}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"--help", "456789"}, {"--help.bak", "0123456789"}, {"A", "0123456789"}}));
}

TEST(Hdrtrim, MessagesReadableOnAUtf8Terminal) {
    // The same words in UTF-8 where standard error is a terminal that shows UTF-8; the machine's
    // Shift_JIS bytes on any other terminal and in files and pipes.
    TempFolder folder;
    const std::string utf8 =
        "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8"
        "\xBE\xBC"
        "\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n";  // ファイルを読み込めません。
    EXPECT_EQ(Trim(folder, {"missing"}, -1, {"LC_ALL=C.UTF-8"}, Output::ErrorTerminal).err, utf8);
    EXPECT_EQ(Trim(folder, {"missing"}, -1, {"LC_ALL=C"}, Output::ErrorTerminal).err, kCannotRead);
    EXPECT_EQ(Trim(folder, {"missing"}, -1, {"LC_ALL=C.UTF-8"}).err, kCannotRead);
}

TEST(Hdrtrim, TwoRunsStripEightBytes) {
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789AB");
    EXPECT_EQ(Trim(folder, {"GAME.BIN"}).status, 0);
    std::filesystem::remove(folder / "GAME.BIN.bak");
    EXPECT_EQ(Trim(folder, {"GAME.BIN"}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"GAME.BIN", "89AB"}, {"GAME.BIN.bak", "456789AB"}}));
}

TEST(Hdrtrim, StaleTemporaryFileIsReplaced) {
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789");
    Put(folder / "GAME.BIN.$$$", Str(5000, 1));
    EXPECT_EQ(Trim(folder, {"GAME.BIN"}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"GAME.BIN", "456789"}, {"GAME.BIN.bak", "0123456789"}}));
}

TEST(Hdrtrim, FolderPart) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "work");
    Put(folder / "work/GAME.BIN", "ABCDEFGH");
    EXPECT_EQ(Trim(folder, {"work/GAME.BIN"}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"work/GAME.BIN", "EFGH"}, {"work/GAME.BIN.bak", "ABCDEFGH"}}));
}

TEST(Hdrtrim, JapaneseName) {
    // タイトル.BIN: on Windows too, whatever its code page, the same name with its suffixes.
    TempFolder folder;
    const std::string name = "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB.BIN";
    Put(folder / name, "0123456789");
    const RunResult result = Trim(folder, {name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ListFiles(folder.path()), (Files{{name, "456789"}, {name + ".bak", "0123456789"}}));
}

TEST(Hdrtrim, LongName) {
    TempFolder folder;
    // A path of more than 264 bytes, through folders of 60-byte names.
    std::string path = "work";
    for (int i = 0; i < 5; ++i)
        path += "/" + std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder / path);
    const std::string name = path + "/" + std::string(200, 'G') + ".BIN";
    ASSERT_GT(name.size(), 264u);
    Put(folder / name, "0123456789");
    EXPECT_EQ(Trim(folder, {name}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()), (Files{{name, "456789"}, {name + ".bak", "0123456789"}}));
}

// A failure with `target`, after `existing` (a name ending in "/" is a folder) was made beside
// GAME.BIN: the message, status 1, and every file as it was.
void ExpectUntouched(const std::string& target, const char* existing, const std::string& message,
                     long fileSizeLimit = -1, const std::vector<std::string>& env = {}) {
    const std::string original = Str(3000, 2);
    TempFolder folder;
    Put(folder / "GAME.BIN", original);
    Files expected = {{"GAME.BIN", original}};
    if (existing && std::string(existing).back() == '/') {
        ASSERT_EQ(mkdir((folder / existing).c_str(), 0777), 0);
    } else if (existing) {
        Put(folder / existing, "old backup");
        expected.emplace_back(existing, "old backup");
    }
    ExpectFailure(Trim(folder, {target}, fileSizeLimit, env), message, folder, expected);
}

TEST(Hdrtrim, FailuresLeaveTheTargetAsItWas) {
    struct Case {
        const char* what;
        const char* target;
        const char* existing;
        const std::string& message;
    } cases[] = {
        {"missing target", "MISSING.BIN", nullptr, kCannotRead},
        {"folder as target", "DIR", "DIR/", kCannotRead},
        {"temporary name is a folder", "GAME.BIN", "GAME.BIN.$$$/", kCannotWrite},
        {"backup exists", "GAME.BIN", "GAME.BIN.bak", kBackupExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectUntouched(c.target, c.existing, c.message);
    }
}

TEST(Hdrtrim, DiskFullLeavesTheTargetAsItWas) {
    ExpectUntouched("GAME.BIN", nullptr, kCannotWrite, 1000);
}

std::vector<std::string> Faults(const std::string& words) {
    return {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "RENAME_FAULTS=" + words};
}

TEST(Hdrtrim, FailedRenamesLeaveTheTargetAsItWas) {
    // The second rename failing puts the target back; the first failing, or a backup that appears
    // between the check and the rename, changes nothing. A link fallback in a sticky folder (like
    // /tmp) that could not drop the old name afterwards makes no link at all.
    ExpectUntouched("GAME.BIN", nullptr, kCannotWrite, -1, Faults("swap"));
    ExpectUntouched("GAME.BIN", nullptr, kCannotWrite, -1, Faults("backup"));
    ExpectUntouched("GAME.BIN", nullptr, kCannotWrite, -1, Faults("noflag backup"));
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789");
    ExpectFailure(Trim(folder, {"GAME.BIN"}, -1, Faults("appear")), kBackupExists, folder,
                  {{"GAME.BIN", "0123456789"}, {"GAME.BIN.bak", "appeared"}});
    TempFolder shared;
    Put(shared / "GAME.BIN", "0123456789");
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    ExpectFailure(Trim(shared, {"GAME.BIN"}, -1, Faults("noflag stranger")), kCannotWrite, shared,
                  {{"GAME.BIN", "0123456789"}});
}

TEST(Hdrtrim, InterruptLeavesTheTargetAsItWas) {
    // Ctrl-C, SIGTERM, SIGHUP, and every other signal that ends the program, while the copy is
    // flushed: the program ends by the signal, the file as it was, no FILE.$$$ and no backup.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM,
                             static_cast<int>(SIGRTMIN)}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        Put(folder / "GAME.BIN", "0123456789");
        const RunResult result = Trim(folder, {"GAME.BIN"}, -1,
                                      {std::string("LD_PRELOAD=") + IO_FAULTS_PATH,
                                       "FSYNC_SIGNAL=" + std::to_string(signal)});
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(ListFiles(folder.path()), (Files{{"GAME.BIN", "0123456789"}}));
    }
}

TEST(Hdrtrim, DevicesAreNeverStripped) {
    // A device reached through a link in the folder: refused before anything is made or renamed,
    // and the run ends at once (/dev/zero never ends).
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        TempFolder folder;
        ASSERT_EQ(symlink(device, (folder / "DEV.BIN").c_str()), 0);
        ExpectFailure(Trim(folder, {"DEV.BIN"}), kCannotRead, folder, {});
        char target[64] = {};
        EXPECT_GT(readlink((folder / "DEV.BIN").c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, device);
        EXPECT_FALSE(NameExistsHere(folder / "DEV.BIN.bak"));
        EXPECT_FALSE(NameExistsHere(folder / "DEV.BIN.$$$"));
    }
}

TEST(Hdrtrim, FileReplacedBeforeItIsClaimed) {
    // Another file takes the name between the open and the claim: the run strips neither file
    // and moves neither to the backup name.
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789");
    ExpectFailure(Trim(folder, {"GAME.BIN"}, -1, Faults("replace")), kCannotWrite, folder,
                  {{"GAME.BIN", "replacement"}});
}

TEST(Hdrtrim, TemporaryNameIsNeverFollowed) {
    // Whatever already has the temporary name is taken away, never written through: a link to a
    // file elsewhere, a hard link, a pipe that would block the run.
    struct Case {
        const char* what;
        void (*make)(const std::string& temporary, const std::string& victim);
    } cases[] = {
        {"symbolic link",
         [](const std::string& t, const std::string& v) {
             ASSERT_EQ(symlink(v.c_str(), t.c_str()), 0);
         }},
        {"dangling link",
         [](const std::string& t, const std::string& v) {
             ASSERT_EQ(symlink((v + ".new").c_str(), t.c_str()), 0);
         }},
        {"hard link", [](const std::string& t,
                         const std::string& v) { ASSERT_EQ(link(v.c_str(), t.c_str()), 0); }},
        {"pipe",
         [](const std::string& t, const std::string&) { ASSERT_EQ(mkfifo(t.c_str(), 0666), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder, elsewhere;
        Put(folder / "GAME.BIN", "HDR0payload");
        Put(elsewhere / "victim.txt", "VICTIM");
        c.make(folder / "GAME.BIN.$$$", elsewhere / "victim.txt");
        const RunResult result = Trim(folder, {"GAME.BIN"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ListFiles(folder.path()),
                  (Files{{"GAME.BIN", "payload"}, {"GAME.BIN.bak", "HDR0payload"}}));
        EXPECT_FALSE(NameExistsHere(folder / "GAME.BIN.$$$"));
        EXPECT_EQ(ListFiles(elsewhere.path()), (Files{{"victim.txt", "VICTIM"}}));
    }
}

TEST(Hdrtrim, SecondRunOnAFileInUseChangesNothing) {
    // Another run holds the file: this one fails at once and leaves everything as it was.
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789");
    Put(folder / "GAME.BIN.$$$", "the other run's copy");
    const int held = open((folder / "GAME.BIN").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ExpectFailure(Trim(folder, {"GAME.BIN"}), kCannotWrite, folder,
                  {{"GAME.BIN", "0123456789"}, {"GAME.BIN.$$$", "the other run's copy"}});
    close(held);
}

TEST(Hdrtrim, KeepsOwnerGroupAndAttributes) {
    // Root stripping another user's file: the new file keeps its owner, group, permissions,
    // access control list (the group gaining none of the mask's rights) and extended attributes;
    // so does the backup, which is the untouched file.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    TempFolder folder;
    const std::string path = folder / "GAME.BIN";
    Put(path, "HDR0payload");
    ASSERT_EQ(chown(path.c_str(), 65534, 65533), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // user::rw- user:65534:rw- group::r-- mask::rw- other::---
    const std::string acl(
        "\x02\0\0\0"
        "\x01\0\x06\0\xFF\xFF\xFF\xFF\x02\0\x06\0\xFE\xFF\0\0"
        "\x04\0\x04\0\xFF\xFF\xFF\xFF\x10\0\x06\0\xFF\xFF\xFF\xFF"
        "\x20\0\0\0\xFF\xFF\xFF\xFF",
        44);
    const bool attributes =
        setxattr(path.c_str(), "user.origin", "dump 3", 6, 0) == 0 &&
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(Trim(folder, {"GAME.BIN"}).status, 0);
    EXPECT_EQ(ListFiles(folder.path()),
              (Files{{"GAME.BIN", "payload"}, {"GAME.BIN.bak", "HDR0payload"}}));
    for (const std::string& file : {path, path + ".bak"}) {
        SCOPED_TRACE(file);
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65533u);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (!attributes) continue;
        char value[64];
        ssize_t size = getxattr(file.c_str(), "user.origin", value, sizeof value);
        EXPECT_EQ(std::string(value, size > 0 ? size : 0), "dump 3");
        size = getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value);
        EXPECT_EQ(std::string(value, size > 0 ? size : 0), acl);
    }
}

TEST(Hdrtrim, KillAfterTheBackupLeavesTheFile) {
    // A kill right after the backup has its name: the file is still there under its own name,
    // untouched.
    TempFolder folder;
    Put(folder / "GAME.BIN", "0123456789");
    const RunResult result = Trim(folder, {"GAME.BIN"}, -1,
                                  {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "RENAME_SIGNAL=9"});
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(fixture::ReadFile(folder / "GAME.BIN"),
              Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST(Hdrtrim, NamesUpTo251Bytes) {
    // FILE.bak must fit the system's 255 bytes: a name of 251 bytes is stripped, one of 252 is
    // refused with nothing changed.
    for (const std::size_t length : {251u, 252u}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        const std::string name = std::string(length - 4, 'G') + ".BIN";
        Put(folder / name, "0123456789");
        const RunResult result = Trim(folder, {name});
        if (length == 251) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(ListFiles(folder.path()),
                      (Files{{name, "456789"}, {name + ".bak", "0123456789"}}));
        } else {
            ExpectFailure(result, kCannotWrite, folder, {{name, "0123456789"}});
        }
    }
}

}  // namespace
