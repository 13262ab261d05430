// The host layer on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "host.h"
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "system.h"

// Both separators count, so "a/b\c.bas" gives 4 and a bare "c.bas" gives 0; a path ending in a
// separator gives its size, an empty last part.
std::size_t host::NameStart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The parameters are ignored: the command line is read again as UTF-16 from the system, so
// arguments outside the current code page arrive intact; index 0, the program itself, is skipped.
std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // With -1 as the input length the count includes the terminating null, which pop_back
        // drops below; a failed count leaves one character, so the argument becomes empty rather
        // than the call underflowing.
        std::string utf8(length > 0 ? static_cast<size_t>(length) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &utf8[0], length, nullptr, nullptr);
        utf8.pop_back();
        arguments.push_back(utf8);
    }
    LocalFree(wide);
    return arguments;
}

// The UTF-8 path is widened so that names outside the code page open; an unconvertible path gives
// null like an unopenable file.
std::FILE* OpenFile(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], length);
    return _wfopen(wide.c_str(), L"rb");
}

// Binary mode keeps the C library from turning "\n" into "\r\n" on output and "\r\n" into "\n" on
// input, so bytes such as the saved line ends pass through unchanged.
void SetUpProcess(const char* program) {
    host::programName = program;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool TerminalTakesUtf8() {
    return GetConsoleOutputCP() == CP_UTF8;
}

namespace {

// Unlike the conversions above, the result holds no terminating null; an unconvertible string
// gives an empty one.
std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    wide.pop_back();
    return wide;
}

// Writes `size` bytes at `data` to `out`, flushes it to the disk and closes it: false on any
// failure.
bool WriteFlushClose(HANDLE out, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    bool written = true;
    for (std::size_t done = 0; written && done < size;) {
        DWORD piece = 0;
        // WriteFile takes a DWORD count, so the data goes in pieces of at most 1 GiB; a zero-byte
        // write counts as failure, which also keeps the loop from spinning.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 30));
        written = WriteFile(out, bytes + done, want, &piece, nullptr) && piece > 0;
        done += piece;
    }
    written = written && FlushFileBuffers(out);
    // The handle is closed even when writing failed, so the caller never closes it again.
    return CloseHandle(out) && written;
}

}  // namespace

FileReplacement::~FileReplacement() {
    Release();
}

// Closing the handle ends the claim, so another run can open the file again; Replace calls this
// itself when a rename over the open file is refused.
void FileReplacement::Release() {
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
    claimed = false;
}

// Every earlier claim is dropped first; Replaced here means only that the file may be replaced,
// and a missing target is claimed too, with no handle, so Replace creates it.
ReplaceResult FileReplacement::Claim(const std::string& target, Links) {
    Release();
    path = target;
    // Shared with nobody but a rename: another run cannot open the file until this one is done.
    const HANDLE opened = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A sharing violation means another holder has it open, reported as Busy; any error but a
    // missing file fails.
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return ReplaceResult::Busy;
        if (error != ERROR_FILE_NOT_FOUND) return ReplaceResult::Failed;
        existed = false;
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        // Only ordinary disk files are claimed; devices and pipes fail here.
        if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened, &info)) {
            CloseHandle(opened);
            return ReplaceResult::Failed;
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            CloseHandle(opened);
            return ReplaceResult::ReadOnly;
        }
        // Renaming a new file over one with several links would leave the other names on the old
        // contents, so such files are refused.
        if (info.nNumberOfLinks > 1) {
            CloseHandle(opened);
            return ReplaceResult::Linked;
        }
        handle = opened;
        existed = true;
    }
    claimed = true;
    return ReplaceResult::Replaced;
}

// Writes a temporary file beside the target, then renames it over the target, so the target is
// either the old or the complete new contents; Claim must have succeeded first.
ReplaceResult FileReplacement::Replace(const void* data, std::size_t size) {
    if (!claimed) return ReplaceResult::Failed;
    const std::wstring target = Wide(path);
    std::wstring temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    // The tag is the process id times 100 plus the attempt, six digits: process 4321 tries 432100,
    // 432101 and so on; only a name that already exists is retried, up to 100 times.
    for (unsigned attempt = 0; attempt < 100 && out == INVALID_HANDLE_VALUE; ++attempt) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "%06u",
                      static_cast<unsigned>((GetCurrentProcessId() * 100 + attempt) % 1000000));
        temporary = Wide(host::TemporaryPrefix(path) + tag);
        out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (out == INVALID_HANDLE_VALUE) return ReplaceResult::Failed;
    const bool written = WriteFlushClose(out, data, size);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return ReplaceResult::Failed;
    }
    // With MOVEFILE_REPLACE_EXISTING the rename overwrites the claimed file, and write-through
    // makes it return only once the move is on disk.
    if (existed) {
        // Some file systems refuse to replace a file that is open, even for a rename: the claim
        // then ends just before the rename.
        if (!MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // After this Release, claimed is false, so a further Replace on this object fails
            // until it is claimed again.
            Release();
            if (!MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                DeleteFileW(temporary.c_str());
                return ReplaceResult::Failed;
            }
        }
    } else if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? ReplaceResult::Busy
                                                                           : ReplaceResult::Failed;
    }
    return ReplaceResult::Replaced;
}

FileView::~FileView() = default;

ReadResult FileView::Open(const std::string& path, std::size_t limit) {
    return ReadInput(path, limit, copy);
}

// Reads from the start of the claimed file, the handle's own position reset first; a claim of a
// missing file has no handle and is Unreadable.
ReadResult FileReplacement::ReadClaimed(std::size_t limit, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!claimed || !handle) return ReadResult::Unreadable;
    const HANDLE file = static_cast<HANDLE>(handle);
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ReadResult::Unreadable;
    std::size_t got = 0;
    // The buffer grows by 64 KiB, then 128 KiB and so on, capped at limit+1 bytes so that one byte
    // past the limit shows the file is longer: with limit 100, a 150-byte file fills 101 bytes and
    // ends Cut at 100, a 50-byte file reads short and ends Read.
    for (std::size_t piece = 64 * 1024; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1 << 30));
        if (!ReadFile(file, bytes.data() + got, want, &read, nullptr))
            return ReadResult::Unreadable;
        got += read;
        if (read == 0 || got < bytes.size()) break;
    }
    bytes.resize(std::min(got, limit));
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}

// The data points into the object's own copy buffer, which the next MapClaimed clears and refills.
ReadResult FileReplacement::MapClaimed(std::size_t limit, const unsigned char*& data,
                                       std::size_t& size) {
    const ReadResult read = ReadClaimed(limit, copy);
    data = copy.data();
    size = copy.size();
    return read;
}

ReplaceResult FileReplacement::ReplaceChanged(
    const std::map<std::size_t, std::vector<unsigned char>>& changes, const std::string& backup) {
    std::vector<unsigned char> bytes;
    // SIZE_MAX - 1 keeps limit + 1 from wrapping, so the whole file is read.
    if (ReadClaimed(SIZE_MAX - 1, bytes) != ReadResult::Read) return ReplaceResult::Failed;
    // Every change is checked against the file's size before anything is written, so a change that
    // runs past the end leaves both the file and the backup untouched.
    for (const auto& [at, piece] : changes) {
        if (at + piece.size() > bytes.size()) return ReplaceResult::Failed;
    }
    // The backup first, complete under its name, and removed again if the change fails.
    if (!backup.empty()) {
        const NewFileResult saved = WriteNewFile(backup, bytes.data(), bytes.size());
        if (saved == NewFileResult::Exists) return ReplaceResult::BackupExists;
        if (saved == NewFileResult::Failed) return ReplaceResult::Failed;
    }
    // The map is in ascending offset order, so where changes overlap the later offset's bytes win.
    for (const auto& [at, piece] : changes)
        std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    const ReplaceResult replaced = Replace(bytes.data(), bytes.size());
    if (replaced != ReplaceResult::Replaced && !backup.empty()) RemoveFile(backup);
    return replaced;
}

// Writes under a temporary name and renames without replacing, so the path never holds a partial
// file and an existing file is never overwritten.
NewFileResult WriteNewFile(const std::string& path, const void* data, std::size_t size) {
    const std::wstring wide = Wide(path);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return NewFileResult::Exists;
    char tag[8];
    // Only one attempt is made, tagged by process id alone; a leftover temporary file of that name
    // makes the call fail.
    std::snprintf(tag, sizeof tag, "%06u", static_cast<unsigned>(GetCurrentProcessId() % 1000000));
    const std::wstring temporary = Wide(host::TemporaryPrefix(path) + tag);
    const HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return NewFileResult::Failed;
    if (WriteFlushClose(out, data, size) &&
        MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return NewFileResult::Written;
    }
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    // A file that appeared at the path between the check and the rename shows as one of these
    // errors and is reported as Exists.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::Exists
                                                                       : NewFileResult::Failed;
}

// True for anything at the path, file or folder alike.
bool NameTaken(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* names[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        // Access 0 with every sharing mode opens the file even while others hold it; backup
        // semantics lets folders be opened too.
        const HANDLE file = CreateFileW(
            Wide(*names[k]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info[k]) != 0;
        CloseHandle(file);
        if (!known) return false;
    }
    // The volume serial number and the 64-bit file index together identify a file, so two paths or
    // links to one file compare equal.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Failure is ignored; a missing file is no error to callers.
void RemoveFile(const std::string& path) {
    DeleteFileW(Wide(path).c_str());
}
