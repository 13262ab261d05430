// The extractor's host layer on Windows.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstring>

#include "platform.h"

// Decodes a zero-terminated name under code page 932 into UTF-16, rejecting any invalid byte
// sequence instead of substituting; on false, utf16 is left as it was.
bool CodePage932(const char* name, std::u16string& utf16) {
    const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, -1, &wide[0], length) != length) {
        return false;
    }
    // wchar_t holds UTF-16 on Windows, so each unit copies unchanged; end() - 1 leaves out the
    // terminating zero that the length counts.
    utf16.assign(wide.begin(), wide.end() - 1);
    return true;
}

namespace {

// UTF-8 to UTF-16 for the wide Windows calls; the result is empty when conversion fails, with no
// other sign of failure.
std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    wide.pop_back();
    return wide;
}

// The reverse of Wide, also empty on failure; pop_back drops the terminator that the -1 length
// counts.
std::string Utf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

// The folder that LeaveFolder returns to; it is empty until EnterFolder reads it.
std::wstring startFolder;

// Volume serial and file index together tell one file from another, whatever name or link reaches
// it.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
};
FileId protectedFile;
bool hasProtectedFile = false;

bool Identify(const std::wstring& name, FileId& id) {
    // No access rights and full sharing, so this open does not clash with handles others hold;
    // backup semantics lets a folder open too.
    const HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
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

bool EnterFolder(const char* name) {
    const std::wstring folder = Wide(name);
    _wmkdir(folder.c_str());  // an existing folder of that name is simply used
    // The current folder is read after making the new one but before changing into it, so a
    // failure here leaves the process where it was.
    wchar_t* current = _wgetcwd(nullptr, 0);
    if (!current) return false;
    startFolder = current;
    std::free(current);
    return _wchdir(folder.c_str()) == 0;
}

bool LeaveFolder() {
    return _wchdir(startFolder.c_str()) == 0;
}

void ProtectFile(const char* path) {
    // A failed lookup turns protection off rather than keeping an older identity.
    hasProtectedFile = Identify(Wide(path), protectedFile);
}

std::FILE* CreateMemberFile(const char* name) {
    std::string utf8, windowsName;
    if (!ShiftJisToUtf8(name, utf8) || !WindowsFileName(utf8, windowsName)) return nullptr;
    const std::wstring wide = Wide(windowsName);
    FileId id;
    // Files are compared by identity, not by name, so a member whose name reaches the protected
    // file by another spelling or a link is refused instead of being overwritten.
    if (hasProtectedFile && Identify(wide, id) && id.volume == protectedFile.volume &&
        id.high == protectedFile.high && id.low == protectedFile.low) {
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"wb");
}

void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void IgnoreFileSizeSignal() {}  // Windows has no such signal

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool ErrorTakesUtf8() {
    return _isatty(_fileno(stderr)) != 0 && GetConsoleOutputCP() == CP_UTF8;
}
