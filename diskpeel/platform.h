// What the extractor needs of the host beyond the standard library: a folder per image, names
// that are safe to create, and knowing the container again under another name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line's arguments after the program's name. On Windows they are read as the UTF-16
// the user typed and given as UTF-8, so that any path works whatever the system's code page; the
// paths that the other calls here take are UTF-8 there too. Elsewhere they are the bytes given.
std::vector<std::string> Arguments(int argc, char** argv);

// Creates the folder `name` in the current folder unless it is there already, and makes it the
// current folder. False when it can be neither made nor entered.
bool EnterFolder(const char* name);

// Makes the folder current again that was current before the last successful EnterFolder. It goes
// back by the folder itself, not by "..", so a folder entered through a link never leads out.
bool LeaveFolder();

// Remembers the file at `path` (the container) so that no member file is ever written over it.
void ProtectFile(const char* path);

// Creates, for binary writing, the file in the current folder for a member whose name is `name`
// (bytes of the disk, Shift_JIS). Null when the name is refused or the file cannot be created.
// Linux and the BSDs use the bytes as they are; Windows and macOS, whose names are Unicode, read
// them as Shift_JIS (code page 932) whatever the system's setting, and refuse a name that is not
// valid Shift_JIS. Refused everywhere: a name that would reach outside the folder or names no file
// of its own, and the container itself; on Windows also what Windows reserves. A file of that
// name is replaced; on POSIX systems a link there is replaced itself, never written through.
std::FILE* CreateMemberFile(const char* name);

// The code page's own conversion of Shift_JIS bytes (a member name, at most 10 of them) to
// UTF-16; false for a pair it does not define. Each system's own, in its platform file.
bool CodePage932(const char* name, std::u16string& utf16);

// `name` read as Shift_JIS (code page 932), as UTF-8. False when it holds a lead byte without its
// second byte, a byte the code page does not define (0x80, 0xA0, 0xFD-0xFF), a pair it does not
// define, or a character of the user-defined area, which means nothing on another machine.
bool ShiftJisToUtf8(const char* name, std::string& utf8);

// The name under which Windows keeps the UTF-8 member name `utf8` as a plain file of its own in a
// folder: the name itself, or for a name that Windows keeps for a device (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case, whatever extension follows) the name with an
// underscore after its base name: com2 gives com2_, CON.TXT gives CON_.TXT. False when Windows
// takes no such name: empty, only dots and spaces, or holding \ / : * ? " < > | or a control
// character.
bool WindowsFileName(const std::string& utf8, std::string& name);

// Makes standard output and standard error pass their bytes as they are, on every system.
void UseBinaryOutput();

// Makes a write past the file-size limit (ulimit -f) fail as any other write does, instead of
// killing the program.
void IgnoreFileSizeSignal();

// True when standard output goes to a terminal.
bool OutputIsTerminal();

// True when standard error goes to a terminal that shows UTF-8: the character set of the user's
// locale (LC_ALL, LC_CTYPE, LANG) is UTF-8; on Windows, a console set to code page 65001.
bool ErrorTakesUtf8();
