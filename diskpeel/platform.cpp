#include "platform.h"

#include <cctype>
#include <clocale>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Whether the bytes are built as Shift_JIS builds characters: ASCII, half-width katakana
// 0xA1-0xDF, and pairs of a lead byte (0x81-0x9F, 0xE0-0xEF, 0xFA-0xFC) and a second byte
// (0x40-0x7E, 0x80-0xFC). The user-defined lead bytes 0xF0-0xF9 are left out.
bool IsShiftJisShaped(const unsigned char* p) {
    for (; *p; ++p) {
        const unsigned char c = *p;
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) || c >= 0xFA;
        const unsigned char second = p[1];
        if (!lead || c > 0xFC || second < 0x40 || second == 0x7F || second > 0xFC) return false;
        ++p;
    }
    return true;
}

// UTF-8 of a code point below U+10000.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code page's own conversion of Shift_JIS bytes to UTF-16; false for a pair it does not
// define.
bool CodePage932(const char* name, std::u16string& utf16) {
#ifdef _WIN32
    const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, -1, &wide[0], length) != length) {
        return false;
    }
    utf16.assign(wide.begin(), wide.end() - 1);
    return true;
#else
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    // A C library without code page 932 (the web page's) has plain Shift_JIS, which lacks only
    // the vendors' rows of symbols.
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-16LE", "SHIFT_JIS");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    char in[16], out[32];  // a member name has at most 10 bytes
    std::strncpy(in, name, sizeof in - 1);
    in[sizeof in - 1] = 0;
    char* from = in;
    char* to = out;
    size_t left = std::strlen(in), room = sizeof out;
    const bool converted = iconv(converter, &from, &left, &to, &room) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!converted || left != 0) return false;
    utf16.clear();
    for (const char* p = out; p < to; p += 2) {
        utf16 += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                       static_cast<unsigned char>(p[1]) << 8);
    }
    return true;
#endif
}

// CON, NUL, COM1 and the like name devices in every folder, whatever extension follows: the
// length of the base name (up to the first dot, without the spaces after it) when `name` is one,
// else 0.
std::size_t DeviceNameLength(const std::string& name) {
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",
                                           "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",
                                           "COM9", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",
                                           "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : kDevices) {
        if (base == device) return base.size();
    }
    return 0;
}

}  // namespace

bool ShiftJisToUtf8(const char* name, std::string& utf8) {
    std::u16string utf16;
    if (!IsShiftJisShaped(reinterpret_cast<const unsigned char*>(name)) ||
        !CodePage932(name, utf16)) {
        return false;
    }
    utf8.clear();
    for (const char16_t unit : utf16) {
        // What the code page gives for its own gaps and for the user-defined area.
        if ((unit >= 0xD800 && unit <= 0xDFFF) || (unit >= 0xE000 && unit <= 0xF8FF)) {
            return false;
        }
        AppendUtf8(utf8, unit);
    }
    return true;
}

bool WindowsFileName(const std::string& utf8, std::string& name) {
    if (utf8.find_first_not_of(". ") == std::string::npos) return false;  // "", ".", "..", " "
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr("\\/:*?\"<>|", byte)) return false;
    }
    name = utf8;
    if (const std::size_t base = DeviceNameLength(utf8)) name.insert(base, "_");
    return true;
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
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

std::wstring startFolder;

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
};
FileId protectedFile;
bool hasProtectedFile = false;

bool Identify(const std::wstring& name, FileId& id) {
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
    hasProtectedFile = Identify(Wide(path), protectedFile);
}

std::FILE* CreateMemberFile(const char* name) {
    std::string utf8, windowsName;
    if (!ShiftJisToUtf8(name, utf8) || !WindowsFileName(utf8, windowsName)) return nullptr;
    const std::wstring wide = Wide(windowsName);
    FileId id;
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

#else

namespace {

int startFolder = -1;
struct stat protectedFile;
bool hasProtectedFile = false;

// True when `name` names a plain file in the current folder on a POSIX system: not empty, not
// "." or "..", and no path separator.
bool IsPosixFileName(const char* name) {
    return name[0] != 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strchr(name, '/') == nullptr;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool EnterFolder(const char* name) {
    mkdir(name, 0777);  // an existing folder of that name is simply used
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return false;
    if (chdir(name) != 0) {
        close(here);
        return false;
    }
    startFolder = here;
    return true;
}

bool LeaveFolder() {
    if (startFolder < 0) return false;
    const bool back = fchdir(startFolder) == 0;
    close(startFolder);
    startFolder = -1;
    return back;
}

void ProtectFile(const char* path) {
    hasProtectedFile = stat(path, &protectedFile) == 0;
}

std::FILE* CreateMemberFile(const char* name) {
#ifdef __APPLE__
    // The file systems of macOS take only UTF-8 names.
    std::string utf8;
    if (!ShiftJisToUtf8(name, utf8)) return nullptr;
    name = utf8.c_str();
#endif
    struct stat file;
    if (!IsPosixFileName(name) ||
        (hasProtectedFile && stat(name, &file) == 0 && file.st_dev == protectedFile.st_dev &&
         file.st_ino == protectedFile.st_ino)) {
        return nullptr;
    }
    // A file of that name is replaced, never written through: a link (symbolic, or another name
    // of a file elsewhere) is removed first, and the file is opened without following one.
    if (lstat(name, &file) == 0 && !S_ISDIR(file.st_mode) &&
        (S_ISLNK(file.st_mode) || file.st_nlink > 1)) {
        unlink(name);
    }
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* member = fdopen(descriptor, "wb");
    if (!member) close(descriptor);
    return member;
}

void UseBinaryOutput() {}  // POSIX streams never change the bytes

void IgnoreFileSizeSignal() {
    signal(SIGXFSZ, SIG_IGN);
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool ErrorTakesUtf8() {
    if (isatty(STDERR_FILENO) != 1) return false;
    // The user's locale is taken only to read its character set; the program's own stays "C".
    if (!std::setlocale(LC_CTYPE, "")) return false;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}
#endif
