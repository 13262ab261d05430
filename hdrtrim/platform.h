// What the header stripper needs of the host beyond the standard library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line's arguments after the program's name. On Windows they are read as the UTF-16
// the user typed and given as UTF-8, so that any path works whatever the system's code page; the
// names that the other calls here take are UTF-8 there too. Elsewhere they are the bytes given.
std::vector<std::string> Arguments(int argc, char** argv);

enum class RenameResult { Renamed, NameTaken, Failed };

// Gives the file `from` the name `to`, but never in place of an existing file of that name.
RenameResult RenameNoReplace(const char* from, const char* to);

// Gives the untouched `target` the name `backup` and the `temporary` file the target's name; where
// the system has hard links a file of the target's name is there at every moment. Renamed when
// both are done; NameTaken (a file has the backup's name) or Failed when nothing changed.
RenameResult SwapIn(const char* target, const char* temporary, const char* backup);

// True when something, even a dangling link, has the name.
bool NameExists(const char* name);

enum class OpenResult { Opened, Unreadable, Busy };

// Opens the file to strip for reading and claims it for this run until it is closed: a second run
// on the same file (under any of its names) gets Busy and must change nothing.
OpenResult OpenTarget(const char* name, std::FILE*& file);

// Creates the temporary file `name` for writing as a new regular file of this run's own: whatever
// has the name (a file left by an earlier run, a link, a pipe) is removed first without being
// followed, and the new file is created exclusively, private until it takes the owner and group,
// the read, write and execute permissions, the access control list and the extended attributes
// of `like`. Null when any of that fails; nothing is then left under the name.
std::FILE* CreateTemporary(const char* name, std::FILE* like);

// Removes the file `name`, if it can.
void RemoveFile(const char* name);

// Writes what `file` holds to the disk itself, so that it survives a power loss: false on failure.
bool FlushToDisk(std::FILE* file);

// Writes the folder that holds `path` to the disk, so that renames in it survive a power loss.
// Where the system cannot do that for a folder, nothing is done.
void FlushFolderOf(const char* path);

// Makes standard output and error pass their bytes as they are, on every system.
void UseBinaryOutput();

// True when standard error goes to a terminal that shows UTF-8: the character set of the user's
// locale (LC_ALL, LC_CTYPE, LANG) is UTF-8; on Windows, a console set to code page 65001.
bool ErrorTakesUtf8();

// Makes a write past the file-size limit (ulimit -f) fail as any other write does, instead of
// killing the program.
void SetUpProcess();

// Has every signal that ends the program by default (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGPIPE,
// SIGUSR1, ...) remove the file `name` before it ends the program as it would have. Not on
// Windows.
void RemoveOnInterrupt(const char* name);

// Holds interrupts back for the rest of the run, so that none comes between the two renames; one
// that came meanwhile is dropped when the run ends.
void HoldInterrupts();
