// What the programs beyond diskpeel and hdrtrim need of the host beyond the standard library:
// arguments as UTF-8, binary streams, knowing a terminal, reading a whole file, and replacing a
// file only with a complete new one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The command line's arguments after the program's name. On Windows they are read as the UTF-16
// the user typed and given as UTF-8, so that a Japanese file name works whatever the system's code
// page. Elsewhere they are the bytes given.
std::vector<std::string> Arguments(int argc, char** argv);

// Opens the file `path` (UTF-8 on Windows) for binary reading.
std::FILE* OpenFile(const char* path);

// What every program does first: standard input, output and error pass their bytes as they are,
// on every system; a write past the file-size limit (ulimit -f) fails as any other write does
// instead of killing the program; an interrupt (Ctrl-C, SIGTERM, SIGHUP) removes the temporary
// files of this run before the program ends. `program` names those files.
void SetUpProcess(const char* program);

// True when standard output goes to a terminal.
bool OutputIsTerminal();

// True when the terminal shows UTF-8: the character set of the user's locale (LC_ALL, LC_CTYPE,
// LANG) is UTF-8; on Windows, the console's output code page is UTF-8 (65001).
bool TerminalTakesUtf8();

enum class ReadResult {
    Read,        // the whole file
    Cut,         // the first `limit` bytes of a longer file
    Unreadable,  // missing, a folder, or a read that failed
};

// Reads the file `path` (standard input for "-") into `bytes`, at most `limit` bytes of it, so that
// a device or a huge file ends in bounded time and memory.
ReadResult ReadInput(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes);

// A whole file to read, mapped into memory where the system can (so that a large container costs
// no copy), else read. A file that another program cuts short while it is mapped ends the run with
// a message on standard error and status 2, never a crash: so only a program that writes nothing
// meanwhile uses it.
class FileView {
  public:
    FileView() = default;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();

    // Like ReadInput.
    ReadResult Open(const std::string& path, std::size_t limit);
    const unsigned char* data() const { return mapped ? mapped : copy.data(); }
    std::size_t size() const { return mapped ? mappedSize : copy.size(); }

  private:
    const unsigned char* mapped = nullptr;
    std::size_t mappedSize = 0;
    std::vector<unsigned char> copy;
};

// Whether both names lead to one file (a link, another name of it).
bool SameFile(const std::string& a, const std::string& b);

// Whether anything has the name `path`: a file, a folder, a link (even one leading nowhere).
bool NameTaken(const std::string& path);

// Whether `path` names a folder (through a link too).
bool IsFolder(const std::string& path);

enum class NewFileResult { Written, Exists, Failed };

// Writes `size` bytes at `data` as the new file `path`, complete or not at all: into a temporary
// file beside it, flushed to the disk, then given the name only if nothing has it.
NewFileResult WriteNewFile(const std::string& path, const void* data, std::size_t size);

// Removes the file `path`, if it can.
void RemoveFile(const std::string& path);

enum class ReplaceResult {
    Replaced,
    Busy,          // another run holds the file, or another file took its name meanwhile
    Failed,        // the new file could not be made, written, flushed or renamed
    ReadOnly,      // the user may not write the file (its permissions, a read-only file system)
    OtherOwner,    // the new file could not be given the file's owner and group
    Linked,        // the file has other names (hard links), which a new file would not have
    BackupExists,  // the backup asked for has a file of its name already
    AppendOnly,    // the folder lets no file be removed or renamed (chattr +a)
    Attributes,    // the file's access control list or extended attributes cannot be kept
};

// How a claim takes a name that is a symbolic link.
enum class Links {
    Follow,   // the file it leads to is the one replaced (a container, a file the user named)
    Replace,  // the link itself is what the new file replaces (files written into a folder)
};

// What a result other than Replaced says of the file, for a message: "cannot be written", ...
const char* Describe(ReplaceResult result);

// Writes a file whole or not at all, never in place. The new contents go to a private temporary
// file beside the file (created exclusively, never through a link, named FILE.PROGRAM-XXXXXX,
// within the system's 255 bytes), which takes the file's owner and group, permissions, access
// control list and extended attributes (or is not made: never a right widened or lost), is
// flushed to the disk and renamed over the file; then the folder is flushed. A crash, a power
// loss or a full disk at any moment leaves the old file or the new one, never a mix; on any
// failure, or any signal that ends the program, the old file is as it was and no temporary file
// is left, and what a killed run left is removed by the next claim of the same file (only names
// this program makes for that file, and none a live run holds locked). A folder that is
// append-only is refused: nothing made there could be removed. While the object lives the file is
// claimed: a second run that claims it fails at once. The claim is advisory: a program that
// writes the file in place without claiming it is not held off.
class FileReplacement {
  public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Claims the file at `path` (UTF-8 on Windows), which need not exist; a symbolic link, even
    // one that leads nowhere yet, stands for the file it leads to, or with Links::Replace is
    // itself the file that exists (POSIX systems). Busy when another run holds it; Failed when
    // something that is no regular file has the name; ReadOnly and Linked as above.
    ReplaceResult Claim(const std::string& path, Links links = Links::Follow);
    // Whether the file existed when it was claimed.
    bool Existed() const { return existed; }
    // The claimed file's contents, read through the claim itself, at most `limit` bytes.
    ReadResult ReadClaimed(std::size_t limit, std::vector<unsigned char>& bytes);
    // The same, mapped into memory where the system can (else read), for as long as the claim
    // lasts; a file cut short meanwhile by a program that ignores the claim ends the run with
    // status 2 before any new file is made (see FileView).
    ReadResult MapClaimed(std::size_t limit, const unsigned char*& data, std::size_t& size);
    // Puts `size` bytes at `data` in place of the claimed file, with its permissions when it
    // existed. A file that did not exist is made only if the name is still free then.
    ReplaceResult Replace(const void* data, std::size_t size);
    // Puts in place of the claimed file its own bytes with the pieces `changes` (offset -> bytes)
    // written over them: the unchanged bytes are copied by the system, never through memory.
    // With `backup`, the file as it was takes that name (never replacing a file of it) together
    // with the change: both happen or neither does, whatever signal comes.
    ReplaceResult ReplaceChanged(const std::map<std::size_t, std::vector<unsigned char>>& changes,
                                 const std::string& backup = "");

  private:
    void Release();
#ifndef _WIN32
    // Makes the new file beside the claimed one, has `fill` write it, and puts it in place (with
    // the backup, when one is named).
    ReplaceResult Write(const std::function<bool(int)>& fill, const std::string& backup);
    // Gives a new file the claimed one's owner, mode and attributes (a new file's mode when
    // there was none, or it was a link).
    ReplaceResult TakeOver(int out) const;
    bool CopyClaimed(int out) const;
    bool StillClaimed() const;
#endif

    std::string path;
    bool existed = false;
    bool claimed = false;
#ifdef _WIN32
    void* handle = nullptr;
    std::vector<unsigned char> copy;  // what MapClaimed read
#else
    int descriptor = -1;
    bool isLink = false;  // the claimed name is a link, claimed with Links::Replace
    unsigned long long linkDevice = 0, linkInode = 0;
    const unsigned char* mapped = nullptr;
    std::size_t mappedSize = 0;
#endif
};
