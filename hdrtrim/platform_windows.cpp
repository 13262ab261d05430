// The header stripper's host layer on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "platform.h"

// after windows.h, which it needs
#include <shellapi.h>

namespace {

std::wstring Wide(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
    wide.pop_back();
    return wide;
}

std::string Utf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

// A stream over a handle of the system's own, or null (and the handle closed) when that fails.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (!file) _close(descriptor);
    return file;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

RenameResult RenameNoReplace(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0)) return RenameResult::Renamed;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameResult::NameTaken
                                                                       : RenameResult::Failed;
}

bool NameExists(const char* name) {
    return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

RenameResult SwapIn(const char* target, const char* temporary, const char* backup) {
    const RenameResult saved = RenameNoReplace(target, backup);
    if (saved != RenameResult::Renamed) return saved;
    if (RenameNoReplace(temporary, target) == RenameResult::Renamed) return RenameResult::Renamed;
    RenameNoReplace(backup, target);
    return RenameResult::Failed;
}

OpenResult OpenTarget(const char* name, std::FILE*& file) {
    // Shared with nobody but a rename: another run cannot open the file until this one is done,
    // and this one can still rename it while it holds it open.
    const HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? OpenResult::Busy
                                                         : OpenResult::Unreadable;
    }
    file = StreamOf(handle, _O_RDONLY | _O_BINARY, "rb");
    return file ? OpenResult::Opened : OpenResult::Unreadable;
}

void RemoveFile(const char* name) {
    DeleteFileW(Wide(name).c_str());
}

std::FILE* CreateTemporary(const char* name, std::FILE*) {
    const std::wstring wide = Wide(name);
    DeleteFileW(wide.c_str());  // a link of that name goes, not what it points to
    // CREATE_NEW fails on any name that exists again by now. A new file takes the permissions of
    // its folder.
    return StreamOf(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr),
                    _O_BINARY, "wb");
}

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

void FlushFolderOf(const char*) {}  // Windows writes a folder's entries through on its own

void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool ErrorTakesUtf8() {
    return _isatty(_fileno(stderr)) != 0 && GetConsoleOutputCP() == CP_UTF8;
}

void SetUpProcess() {}  // Windows has no file-size signal
void RemoveOnInterrupt(const char*) {}
void HoldInterrupts() {}
