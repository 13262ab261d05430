/*
 * Gives the lister what it needs of the host, in two builds. On Windows, arguments come from the
 * wide command line as UTF-8, files open through their UTF-16 names, the standard streams are set
 * to binary, and the console's output code page is checked. Elsewhere, arguments and paths are
 * used as given, and the locale's character set is looked up for a moment, with the locale then
 * set back to "C".
 */
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    // CommandLineToArgvW gives null on failure, and the loop then adds nothing; starting at 1
    // skips the program's own name.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        // With a length of -1 the count includes the terminating null, which pop_back then removes
        // from the string.
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // A failed conversion gives a length of 0; the string then holds one byte, so pop_back
        // still has one to drop and the argument comes out empty.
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
    // A path that is not valid UTF-8 gives no wide name, so nothing is opened.
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], length);
    return _wfopen(wide.c_str(), L"rb");
}

void UseBinaryStreams() {
    // Text mode would translate line ends, which would change the bytes of a program read or
    // written.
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

#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

std::vector<std::string> Arguments(int argc, char** argv) {
    // The program's name is skipped only when argv holds one, so an argc of 0 gives no arguments.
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
#endif
