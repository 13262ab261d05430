// The host layer on POSIX systems (Linux, the BSDs, macOS): the process and its signals, the
// terminal, reading and mapping files.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host.h"
#include "system.h"

// The offset just past the last slash, 0 for a bare name: "a/b.txt" gives 2 and "/x" gives 1.
std::size_t host::NameStart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// argv[0] is skipped only when argc > 0. With argc 0 the range is empty.
std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* OpenFile(const char* path) {
    return std::fopen(path, "rb");
}

// A slash at offset 0 gives "/" rather than the empty string a zero-length substr would give: "/f"
// gives "/" and "dir/f" gives "dir".
std::string host::FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Two names are one file when they share both the device and the inode.
bool host::SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The temporary files of this run that a signal removes: written only with the interrupts held
// back, read by the handler.
constexpr int kPendingSlots = 2;
// These are fixed arrays, not strings, so the handler touches no allocated memory.
// RememberTemporary refuses any name of 4096 bytes or more, counting its terminating NUL.
char pendingNames[kPendingSlots][4096];
// RememberTemporary sets the flag only after the name is copied, so the handler never unlinks a
// half-written name.
volatile sig_atomic_t pendingUsed[kPendingSlots];

// Every signal from outside the program whose default action ends it: each removes this run's
// temporary files first.
const std::vector<int>& Interrupts() {
    // The list is built once, on the first call, at run time, because SIGRTMIN need not be a
    // compile-time constant.
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT};
#ifdef __linux__
        list.insert(list.end(), {SIGIO, SIGPWR});
#ifdef SIGSTKFLT
        list.push_back(SIGSTKFLT);
#endif
#endif
#ifdef SIGRTMIN
        // Every real-time signal is added, each of which ends the program by default.
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            list.push_back(signal);
#endif
        return list;
    }();
    return signals;
}

// The signals of the program's own faults, which end it too. Left to AddressSanitizer where it
// is built in: it reports them.
#if defined(__SANITIZE_ADDRESS__)
#define HOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_SANITIZED 1
#endif
#endif
#ifdef HOST_SANITIZED
// The {0} keeps the array non-empty, and SetUpProcess skips signal 0.
constexpr int kFaults[] = {0};
#else
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
#endif

// The handlers call this, so it calls only unlink, which is async-signal-safe.
void RemovePending() {
    for (int k = 0; k < kPendingSlots; ++k) {
        if (pendingUsed[k]) unlink(pendingNames[k]);
    }
}

void OnInterrupt(int signal) {
    RemovePending();
    // Then the signal ends the program as it would have without this handler.
    ::signal(signal, SIG_DFL);
    // The signal stays blocked while its own handler runs, so the raised one arrives as the
    // handler returns, this time with the default action.
    raise(signal);
}

// Inside a handler only async-signal-safe calls may run, hence write and _exit rather than stdio
// or exit. The "- 1" drops the message's terminating NUL.
void CutShort(int) {
    static const char kMessage[] = "error: the file being read was cut short meanwhile\n";
    RemovePending();
    const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(2);
}

}  // namespace

// The old mask is saved in `before` and the destructor restores exactly that mask. Nested holds,
// such as Keep inside Write, therefore undo themselves in reverse order.
host::InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : Interrupts())
        sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
}

host::InterruptsHeld::~InterruptsHeld() {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Returns -1 when the name does not fit or both slots are in use. The name is copied with its NUL
// before the slot is marked used.
int host::RememberTemporary(const std::string& name) {
    if (name.size() >= sizeof pendingNames[0]) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (pendingUsed[slot]) continue;
        std::memcpy(pendingNames[slot], name.c_str(), name.size() + 1);
        pendingUsed[slot] = 1;
        return slot;
    }
    return -1;
}

// An out-of-range slot, such as the -1 of a failed RememberTemporary, is ignored.
void host::ForgetTemporary(int slot) {
    if (slot >= 0 && slot < kPendingSlots) pendingUsed[slot] = 0;
}

// Reading a mapped page beyond the end of a shortened file raises SIGBUS. This replaces the
// OnInterrupt handler that SetUpProcess installs for SIGBUS.
void host::WatchMappedFiles() {
    signal(SIGBUS, CutShort);
}

void SetUpProcess(const char* program) {
    host::programName = program;
    signal(SIGXFSZ, SIG_IGN);
    std::vector<int> handled = Interrupts();
    handled.insert(handled.end(), std::begin(kFaults), std::end(kFaults));
    for (const int signal : handled) {
        struct sigaction action = {}, before = {};
        // A signal the program was started to ignore (nohup) stays ignored.
        if (signal == 0 ||
            (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)) {
            // Signal 0 is the placeholder kFaults holds in a sanitized build.
            continue;
        }
        // The mask is empty and no SA_RESTART is set.
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool TerminalTakesUtf8() {
    // The user's locale is taken only to read its character set; the program's own stays "C",
    // so that nothing else changes with it.
    if (!std::setlocale(LC_CTYPE, "")) return false;
    // The string is compared before the next setlocale call, since that call may change what
    // nl_langinfo returned.
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

FileView::~FileView() {
    if (mapped) munmap(const_cast<unsigned char*>(mapped), mappedSize);
}

ReadResult FileView::Open(const std::string& path, std::size_t limit) {
    if (path != "-") {
        // O_NONBLOCK keeps a FIFO or device from stalling the open. Any file that is not regular
        // falls through to ReadInput.
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        // An empty file is not mapped, because mmap of length 0 fails. A file larger than `limit`
        // is also left to ReadInput, which reports Cut.
        if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) <= limit) {
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;  // the pages at once, not one fault at a time
#endif
            void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                            descriptor, 0);
            if (at != MAP_FAILED) {
                // The watch is set before the mapping is used. Closing the descriptor leaves the
                // mapping valid.
                host::WatchMappedFiles();
                mapped = static_cast<const unsigned char*>(at);
                mappedSize = static_cast<std::size_t>(status.st_size);
                close(descriptor);
                return ReadResult::Read;
            }
        }
        if (descriptor >= 0) close(descriptor);
    }
    // Standard input, non-regular, empty or oversized files, and failed mappings all land here,
    // read into `copy`.
    return ReadInput(path, limit, copy);
}

ReadResult FileReplacement::MapClaimed(std::size_t limit, const unsigned char*& data,
                                       std::size_t& size) {
    struct stat status;
    if (!claimed || descriptor < 0 || fstat(descriptor, &status) != 0)
        return ReadResult::Unreadable;
    // Unlike ReadClaimed, this yields no bytes at all for an oversized file.
    if (static_cast<std::uint64_t>(status.st_size) > limit) return ReadResult::Cut;
    // An empty file is not mapped. `data` and `size` then come from `mapped` and `mappedSize` as
    // they stand, which are null and 0 on a first call.
    if (status.st_size > 0) {
        // The mapping is undone by Release when the claim ends.
        int flags = MAP_SHARED;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                        descriptor, 0);
        if (at == MAP_FAILED) return ReadResult::Unreadable;
        host::WatchMappedFiles();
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
    // When the size is known, the first piece is size+1. A 100000-byte file is then read by one
    // pread that comes back short, which ends the loop.
    std::size_t first = 64 * 1024;
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        first = std::max(first, static_cast<std::size_t>(status.st_size) + 1);
    }
    std::size_t got = 0;
    // The buffer never grows past limit+1 bytes. With limit 10 and a 20-byte file, the read fills
    // 11 bytes and the loop ends with got 11 > 10: Cut, keeping 10 bytes.
    for (std::size_t piece = first; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        const ssize_t read =
            pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (read < 0) {
            // An interrupted read is retried from the same offset.
            if (errno == EINTR) continue;
            return ReadResult::Unreadable;
        }
        got += static_cast<std::size_t>(read);
        // A read of 0 bytes or a short read is taken as the end of the file.
        if (read == 0 || got < bytes.size()) break;
    }
    bytes.resize(std::min(got, limit));
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}

bool NameTaken(const std::string& path) {
    struct stat status;
    // lstat is used so that a link leading nowhere still counts as taken.
    return lstat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // A name that does not exist makes the answer false.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           host::SameFile(first, second);
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}
