// What the lister needs of the host beyond the standard library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line's arguments after the program's name. On Windows they are read as the UTF-16
// the user typed and given as UTF-8, so that a Japanese file name works whatever the system's code
// page. Elsewhere they are the bytes given.
std::vector<std::string> Arguments(int argc, char** argv);

// Opens the file `path` (UTF-8 on Windows) for binary reading.
std::FILE* OpenFile(const char* path);

// Makes standard input, output and error pass their bytes as they are, on every system.
void UseBinaryStreams();

// True when standard output goes to a terminal.
bool OutputIsTerminal();

// True when the terminal shows UTF-8: the character set of the user's locale (LC_ALL, LC_CTYPE,
// LANG) is UTF-8; on Windows, the console's output code page is UTF-8 (65001).
bool TerminalTakesUtf8();
