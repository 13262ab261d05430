// The extractor's host layer on POSIX systems (Linux, the BSDs, macOS), and in the web page.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform.h"

bool CodePage932(const char* name, std::u16string& utf16) {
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
}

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
