// What the two POSIX files of the host layer share: posix.cpp (the process, its signals, the
// terminal, reading files) and posix_replace.cpp (temporary files and the replacement of a file).
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <string>

namespace host {

// The folder of `path`: "." for a bare name.
std::string FolderOf(const std::string& path);

bool SameFile(const struct stat& a, const struct stat& b);

// Holds back, while the object lives, every signal from outside that ends the program, so that
// none comes between two steps that must happen together.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    sigset_t before;
};

// Registers the temporary file `name` for removal by any signal that ends the program: the slot
// to forget it by, or -1 when none is free (what a signal leaves is then the next claim's to
// remove). Both are called with the interrupts held.
int RememberTemporary(const std::string& name);
void ForgetTemporary(int slot);

// Has a mapped file that another program cuts short end the run with a message and status 2,
// this run's temporary files removed, instead of a crash.
void WatchMappedFiles();

}  // namespace host
