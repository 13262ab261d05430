#include "host.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(length > 0 ? static_cast<size_t>(length) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &utf8[0], length, nullptr, nullptr);
        utf8.pop_back();
        arguments.push_back(utf8);
    }
    LocalFree(wide);
    return arguments;
}

std::FILE* OpenFile(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], length);
    return _wfopen(wide.c_str(), L"rb");
}

void UseBinaryStreams() {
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
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 30));
        written = WriteFile(out, bytes + done, want, &piece, nullptr) && piece > 0;
        done += piece;
    }
    written = written && FlushFileBuffers(out);
    return CloseHandle(out) && written;
}

}  // namespace

FileReplacement::~FileReplacement() {
    Release();
}

void FileReplacement::Release() {
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
    claimed = false;
}

ReplaceResult FileReplacement::Claim(const std::string& target) {
    Release();
    path = target;
    // Shared with nobody but a rename: another run cannot open the file until this one is done.
    const HANDLE opened = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return ReplaceResult::Busy;
        if (error != ERROR_FILE_NOT_FOUND) return ReplaceResult::Failed;
        existed = false;
    } else {
        if (GetFileType(opened) != FILE_TYPE_DISK) {
            CloseHandle(opened);
            return ReplaceResult::Failed;
        }
        handle = opened;
        existed = true;
    }
    claimed = true;
    return ReplaceResult::Replaced;
}

ReplaceResult FileReplacement::Replace(const void* data, std::size_t size) {
    if (!claimed) return ReplaceResult::Failed;
    const std::wstring target = Wide(path);
    std::wstring temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(attempt) + L".tmp";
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
    if (existed) {
        // Some file systems refuse to replace a file that is open, even for a rename: the claim
        // then ends just before the rename.
        if (!MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

ReadResult FileReplacement::ReadClaimed(std::size_t limit, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!claimed || !handle) return ReadResult::Unreadable;
    const HANDLE file = static_cast<HANDLE>(handle);
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ReadResult::Unreadable;
    std::size_t got = 0;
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

ReadResult FileReplacement::MapClaimed(std::size_t limit, const unsigned char*& data,
                                       std::size_t& size) {
    const ReadResult read = ReadClaimed(limit, copy);
    data = copy.data();
    size = copy.size();
    return read;
}

ReplaceResult FileReplacement::ReplaceChanged(
    const std::map<std::size_t, std::vector<unsigned char>>& changes) {
    std::vector<unsigned char> bytes;
    if (ReadClaimed(SIZE_MAX - 1, bytes) != ReadResult::Read) return ReplaceResult::Failed;
    for (const auto& [at, piece] : changes) {
        if (at + piece.size() > bytes.size()) return ReplaceResult::Failed;
        std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return Replace(bytes.data(), bytes.size());
}

NewFileResult WriteNewFile(const std::string& path, const void* data, std::size_t size) {
    const std::wstring wide = Wide(path);
    const HANDLE out = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::Exists
                                                                           : NewFileResult::Failed;
    }
    const bool written = WriteFlushClose(out, data, size);
    if (written) return NewFileResult::Written;
    DeleteFileW(wide.c_str());
    return NewFileResult::Failed;
}

void RemoveFile(const std::string& path) {
    DeleteFileW(Wide(path).c_str());
}

#else
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* OpenFile(const char* path) {
    return std::fopen(path, "rb");
}

void UseBinaryStreams() {}  // POSIX streams never change the bytes

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool TerminalTakesUtf8() {
    // The user's locale is taken only to read its character set; the program's own stays "C",
    // so that nothing else changes with it.
    if (!std::setlocale(LC_CTYPE, "")) return false;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `size` bytes at `data` to `out`: false on any failure.
bool WriteAll(int out, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t piece = write(out, bytes + done, size - done);
        if (piece <= 0) return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the file `from` the name `to` unless something has that name already: false with errno
// EEXIST then. Where the system has no such rename, a hard link and the removal of the old name.
bool RenameNoReplace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(from, to, RENAME_EXCL) == 0) return true;
    if (errno != ENOTSUP && errno != EINVAL) return false;
#endif
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

}  // namespace

namespace {

void CutShort(int) {
    static const char kMessage[] = "error: the file being read was cut short meanwhile\n";
    const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(2);
}

}  // namespace

FileReplacement::~FileReplacement() {
    Release();
}

void FileReplacement::Release() {
    if (mapped) munmap(const_cast<unsigned char*>(mapped), mappedSize);
    mapped = nullptr;
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    claimed = false;
}

ReplaceResult FileReplacement::Claim(const std::string& target) {
    Release();
    path = target;
    // A name that is a link: the file it leads to is the one replaced, beside itself, so that the
    // link still leads to the new file.
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            path = real;
            std::free(real);
        }
    }
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT) return ReplaceResult::Failed;
        existed = false;
        claimed = true;
        return ReplaceResult::Replaced;
    }
    struct stat opened, named;
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        Release();
        return ReplaceResult::Failed;
    }
    // The claim is a lock on the file itself. Once it is held, the name must still lead to the
    // file that was opened: a run that finished meanwhile has given the name to its new file.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || stat(path.c_str(), &named) != 0 ||
        !SameFile(opened, named)) {
        Release();
        return ReplaceResult::Busy;
    }
    existed = true;
    claimed = true;
    return ReplaceResult::Replaced;
}

ReplaceResult FileReplacement::Replace(const void* data, std::size_t size) {
    return Write([&](int out) { return WriteAll(out, data, size); });
}

ReplaceResult FileReplacement::ReplaceChanged(
    const std::map<std::size_t, std::vector<unsigned char>>& changes) {
    if (!existed) return ReplaceResult::Failed;
    return Write([&](int out) {
        // The claimed file's bytes, copied by the kernel, then the changed pieces over them.
        struct stat status;
        if (fstat(descriptor, &status) != 0) return false;
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        std::size_t done = 0;
#if defined(__linux__)
        while (done < size) {
            loff_t from = static_cast<loff_t>(done), to = static_cast<loff_t>(done);
            const ssize_t piece = copy_file_range(descriptor, &from, out, &to, size - done, 0);
            if (piece <= 0) break;  // not for these files: the copy below does the rest
            done += static_cast<std::size_t>(piece);
        }
#endif
        std::vector<char> buffer(1 << 20);
        while (done < size) {
            const ssize_t got =
                pread(descriptor, buffer.data(), std::min(buffer.size(), size - done),
                      static_cast<off_t>(done));
            if (got <= 0) return false;
            for (ssize_t put = 0; put < got;) {
                const ssize_t piece =
                    pwrite(out, buffer.data() + put, static_cast<std::size_t>(got - put),
                           static_cast<off_t>(done + put));
                if (piece <= 0) return false;
                put += piece;
            }
            done += static_cast<std::size_t>(got);
        }
        for (const auto& [at, bytes] : changes) {
            if (at + bytes.size() > size) return false;
            if (pwrite(out, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                static_cast<ssize_t>(bytes.size())) {
                return false;
            }
        }
        return true;
    });
}

ReplaceResult FileReplacement::Write(const std::function<bool(int)>& fill) {
    if (!claimed) return ReplaceResult::Failed;
    // mkstemp makes the name exclusively and never through a link, readable by this user alone.
    std::string temporary = path + ".XXXXXX";
    const int out = mkstemp(&temporary[0]);
    if (out < 0) return ReplaceResult::Failed;
    mode_t mode;
    struct stat original;
    if (existed && fstat(descriptor, &original) == 0) {
        mode = original.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool written = fchmod(out, mode) == 0 && fill(out);
    written = written && fsync(out) == 0;
    written = close(out) == 0 && written;
    ReplaceResult result = written ? ReplaceResult::Replaced : ReplaceResult::Failed;
    if (written && existed) {
        // The name must still lead to the claimed file: a program that does not claim files may
        // have put another one there.
        struct stat held, named;
        if (fstat(descriptor, &held) != 0 || stat(path.c_str(), &named) != 0 ||
            !SameFile(held, named)) {
            result = ReplaceResult::Busy;
        } else if (rename(temporary.c_str(), path.c_str()) != 0) {
            result = ReplaceResult::Failed;
        }
    } else if (written && !RenameNoReplace(temporary.c_str(), path.c_str())) {
        result = errno == EEXIST ? ReplaceResult::Busy : ReplaceResult::Failed;
    }
    if (result != ReplaceResult::Replaced) {
        unlink(temporary.c_str());
        return result;
    }
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);  // some file systems cannot flush a folder; the rename is made all the same
        close(folder);
    }
    return result;
}

FileView::~FileView() {
    if (mapped) munmap(const_cast<unsigned char*>(mapped), mappedSize);
}

ReadResult FileView::Open(const std::string& path, std::size_t limit) {
    if (path != "-") {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) <= limit) {
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;  // the pages at once, not one fault at a time
#endif
            void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                            descriptor, 0);
            if (at != MAP_FAILED) {
                signal(SIGBUS, CutShort);
                mapped = static_cast<const unsigned char*>(at);
                mappedSize = static_cast<std::size_t>(status.st_size);
                close(descriptor);
                return ReadResult::Read;
            }
        }
        if (descriptor >= 0) close(descriptor);
    }
    return ReadInput(path, limit, copy);
}

ReadResult FileReplacement::MapClaimed(std::size_t limit, const unsigned char*& data,
                                       std::size_t& size) {
    struct stat status;
    if (!claimed || descriptor < 0 || fstat(descriptor, &status) != 0)
        return ReadResult::Unreadable;
    if (static_cast<std::uint64_t>(status.st_size) > limit) return ReadResult::Cut;
    if (status.st_size > 0) {
        int flags = MAP_SHARED;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                        descriptor, 0);
        if (at == MAP_FAILED) return ReadResult::Unreadable;
        signal(SIGBUS, CutShort);
        mapped = static_cast<const unsigned char*>(at);
        mappedSize = static_cast<std::size_t>(status.st_size);
    }
    data = mapped;
    size = mappedSize;
    return ReadResult::Read;
}

ReadResult FileReplacement::ReadClaimed(std::size_t limit, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!claimed || descriptor < 0) return ReadResult::Unreadable;
    // Read in one piece when the file says how long it is.
    struct stat status;
    std::size_t first = 64 * 1024;
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        first = std::max(first, static_cast<std::size_t>(status.st_size) + 1);
    }
    std::size_t got = 0;
    for (std::size_t piece = first; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        const ssize_t read =
            pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (read < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Unreadable;
        }
        got += static_cast<std::size_t>(read);
        if (read == 0 || got < bytes.size()) break;
    }
    bytes.resize(std::min(got, limit));
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}

NewFileResult WriteNewFile(const std::string& path, const void* data, std::size_t size) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return errno == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
    bool written = WriteAll(out, data, size) && fsync(out) == 0;
    written = close(out) == 0 && written;
    if (written) return NewFileResult::Written;
    unlink(path.c_str());
    return NewFileResult::Failed;
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}
#endif

ReadResult ReadInput(const std::string& path, std::size_t limit,
                     std::vector<unsigned char>& bytes) {
    std::FILE* file = path == "-" ? stdin : OpenFile(path.c_str());
    if (!file) return ReadResult::Unreadable;
    // In pieces that grow, so that a small file costs little and a huge one stops at the limit.
    bytes.clear();
    std::size_t got = 0;
    for (std::size_t piece = 64 * 1024; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        const std::size_t read = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
        got += read;
        if (got < bytes.size()) break;
    }
    const bool failed = std::ferror(file);
    if (file != stdin) std::fclose(file);
    if (failed) return ReadResult::Unreadable;
    bytes.resize(std::min(got, limit));
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}
