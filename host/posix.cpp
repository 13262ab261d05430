// The host layer on POSIX systems (Linux, the BSDs, macOS).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host.h"
#include "system.h"

std::size_t host::NameStart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* OpenFile(const char* path) {
    return std::fopen(path, "rb");
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary files of this run that a signal removes: written only with the interrupts held
// back, read by the handler.
constexpr int kPendingSlots = 2;
char pendingNames[kPendingSlots][4096];
volatile sig_atomic_t pendingUsed[kPendingSlots];

// Every signal from outside the program whose default action ends it: each removes this run's
// temporary files first.
const std::vector<int>& Interrupts() {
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
constexpr int kFaults[] = {0};
#else
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
#endif

void RemovePending() {
    for (int k = 0; k < kPendingSlots; ++k) {
        if (pendingUsed[k]) unlink(pendingNames[k]);
    }
}

void OnInterrupt(int signal) {
    RemovePending();
    // Then the signal ends the program as it would have without this handler.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Holds the interrupts back while the object lives.
class InterruptsHeld {
  public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : Interrupts())
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    sigset_t before;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary file made for this run beside a file, named FILE.PROGRAM-KINDXXXXXX: removed when
// the object goes unless it was given its name (Keep), and removed by a signal meanwhile. It is
// locked while the object lives, so that the cleanup of another run passes it by.
class TemporaryFile {
  public:
    // Makes the file, readable by this user alone: descriptor() < 0 when it cannot.
    explicit TemporaryFile(const std::string& path, const std::string& kind = "") {
        const std::string prefix = host::TemporaryPrefix(path, kind);
        const InterruptsHeld held;
        for (int attempt = 0; attempt < 8 && out < 0; ++attempt) {
            name = prefix + "XXXXXX";
            const int made = mkstemp(&name[0]);
            if (made < 0) return;
            // A cleanup that took the file between its making and the lock has removed it: then
            // another is made.
            struct stat opened, named;
            if (flock(made, LOCK_EX | LOCK_NB) == 0 && fstat(made, &opened) == 0 &&
                lstat(name.c_str(), &named) == 0 && SameFile(opened, named)) {
                out = made;
            } else {
                close(made);
            }
        }
        if (out < 0) return;
        lock = dup(out);  // the lock lasts until the file has its name, past Close
        if (name.size() >= sizeof pendingNames[0]) return;
        for (slot = 0; slot < kPendingSlots && pendingUsed[slot]; ++slot) {
        }
        if (slot == kPendingSlots) return;
        std::memcpy(pendingNames[slot], name.c_str(), name.size() + 1);
        pendingUsed[slot] = 1;
    }
    ~TemporaryFile() {
        if (out >= 0) close(out);
        {
            const InterruptsHeld held;
            if (lock >= 0 && !kept) unlink(name.c_str());
            if (slot < kPendingSlots) pendingUsed[slot] = 0;
        }
        if (lock >= 0) close(lock);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return out; }
    // Closes the file: false when that fails.
    bool Close() {
        const int closing = out;
        out = -1;
        return close(closing) == 0;
    }
    // Gives the file the name `to` with `rename` (true when it did), the interrupts held back so
    // that none comes between the rename and forgetting the old name.
    template <typename Rename>
    bool Keep(const std::string& to, Rename rename) {
        const InterruptsHeld held;
        kept = rename(name.c_str(), to.c_str());
        if (kept && slot < kPendingSlots) pendingUsed[slot] = 0;
        return kept;
    }

  private:
    std::string name;
    int out = -1, lock = -1;
    int slot = kPendingSlots;
    bool kept = false;
};

// Whether `name` holds from `from` on what mkstemp puts for XXXXXX: six letters and digits.
bool MadeByMkstemp(const std::string& name, std::size_t from) {
    return name.size() == from + 6 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// Removes what runs of this program that were killed (which no handler can catch) left of their
// temporary files for `path` and for its backup: names this program makes for this file alone,
// regular files of this user, and none that a live run holds locked.
void RemoveLeftovers(const std::string& path) {
    const std::string folder = FolderOf(path);
    DIR* entries = opendir(folder.c_str());
    if (!entries) return;
    std::string prefixes[2];
    for (int k = 0; k < 2; ++k) {
        const std::string prefix = host::TemporaryPrefix(path, k == 0 ? "" : "bak-");
        prefixes[k] = prefix.substr(host::NameStart(prefix));
    }
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        for (const std::string& prefix : prefixes) {
            if (name.compare(0, prefix.size(), prefix) != 0 ||
                !MadeByMkstemp(name, prefix.size())) {
                continue;
            }
            const std::string leftover = folder + "/" + name;
            const int file = open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened, named;
            if (file >= 0 && fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) &&
                opened.st_uid == geteuid() && flock(file, LOCK_EX | LOCK_NB) == 0 &&
                lstat(leftover.c_str(), &named) == 0 && SameFile(opened, named)) {
                unlink(leftover.c_str());
            }
            if (file >= 0) close(file);
            break;
        }
    }
    closedir(entries);
}

// Whether the folder of `path` lets files be added but not removed or renamed (chattr +a), so
// that a temporary file made there could never be taken away again.
bool InAppendOnlyFolder(const std::string& path) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    long flags = 0;
    const bool appendOnly = ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    close(folder);
    return appendOnly;
#else
    (void)path;
    return false;
#endif
}

// Gives the file `to` the extended attributes of `from`, its access control list among them (on
// Linux a system.posix_acl_access attribute), and removes those `from` has not: false when one
// cannot be given or removed. A system that keeps no extended attributes has none to give.
bool CopyAttributes(int from, int to) {
#ifdef __linux__
    const auto names = [](int file, std::vector<std::string>& list) {
        list.clear();
        const ssize_t size = flistxattr(file, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string all(static_cast<std::size_t>(size), '\0');
        const ssize_t got = flistxattr(file, &all[0], all.size());
        if (got < 0) return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = all.find('\0', at);
            list.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return true;
    };
    const auto value = [](int file, const std::string& name, std::string& bytes) {
        const ssize_t size = fgetxattr(file, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        bytes.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = fgetxattr(file, name.c_str(), &bytes[0], bytes.size());
        if (got < 0) return false;
        bytes.resize(static_cast<std::size_t>(got));
        return true;
    };
    std::vector<std::string> theirs, mine;
    if (!names(from, theirs) || !names(to, mine)) return false;
    for (const std::string& name : mine) {
        if (std::find(theirs.begin(), theirs.end(), name) == theirs.end() &&
            fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return false;
        }
    }
    for (const std::string& name : theirs) {
        std::string wanted, had;
        if (!value(from, name, wanted)) return false;
        if (value(to, name, had) && had == wanted) continue;
        if (fsetxattr(to, name.c_str(), wanted.data(), wanted.size(), 0) != 0) return false;
    }
#else
    (void)from;
    (void)to;
#endif
    return true;
}

}  // namespace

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
            continue;
        }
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
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

namespace {

// Writes `size` bytes at `data` to `out`: false on any failure.
bool WriteAll(int out, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t piece = write(out, bytes + done, size - done);
        if (piece <= 0) return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

// Gives the file `from` the name `to` unless something has that name already: false with errno
// EEXIST then. Where the system has no such rename, a hard link and the removal of the old name.
bool RenameNoReplace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(from, to, RENAME_EXCL) == 0) return true;
    if (errno != ENOTSUP && errno != EINVAL) return false;
#endif
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

}  // namespace

namespace {

void CutShort(int) {
    static const char kMessage[] = "error: the file being read was cut short meanwhile\n";
    RemovePending();
    const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(2);
}

}  // namespace

FileReplacement::~FileReplacement() {
    Release();
}

void FileReplacement::Release() {
    if (mapped) munmap(const_cast<unsigned char*>(mapped), mappedSize);
    mapped = nullptr;
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    claimed = false;
}

ReplaceResult FileReplacement::Claim(const std::string& target, Links links) {
    Release();
    path = target;
    existed = isLink = false;
    struct stat link;
    if (links == Links::Replace && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link itself is what a new file replaces; nothing is written through it.
        isLink = existed = claimed = true;
        linkDevice = static_cast<unsigned long long>(link.st_dev);
        linkInode = static_cast<unsigned long long>(link.st_ino);
        RemoveLeftovers(path);
        return ReplaceResult::Replaced;
    }
    // A name that is a link: the file it leads to is the one replaced, beside itself, so that the
    // link still leads to the new file. A link that leads nowhere yet names the file to make.
    for (int depth = 0; depth < 40 && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
         ++depth) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
            break;
        }
        char to[4096];
        const ssize_t length = readlink(path.c_str(), to, sizeof to);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof to) break;
        const std::string leadsTo(to, static_cast<std::size_t>(length));
        path = leadsTo[0] == '/' ? leadsTo : FolderOf(path) + "/" + leadsTo;
    }
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT) return ReplaceResult::Failed;
        claimed = true;
        RemoveLeftovers(path);
        return ReplaceResult::Replaced;
    }
    struct stat opened, named;
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        Release();
        return ReplaceResult::Failed;
    }
    // The claim is a lock on the file itself. Once it is held, the name must still lead to the
    // file that was opened: a run that finished meanwhile has given the name to its new file.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || stat(path.c_str(), &named) != 0 ||
        !SameFile(opened, named)) {
        Release();
        return ReplaceResult::Busy;
    }
    // A file the user may not write is refused, as an editor refuses it, although the folder
    // would let a new file take its name; so is one whose other names would keep the old file.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM)) {
        Release();
        return ReplaceResult::ReadOnly;
    }
    if (opened.st_nlink > 1) {
        Release();
        return ReplaceResult::Linked;
    }
    existed = true;
    claimed = true;
    RemoveLeftovers(path);
    return ReplaceResult::Replaced;
}

ReplaceResult FileReplacement::Replace(const void* data, std::size_t size) {
    return Write([&](int out) { return WriteAll(out, data, size); }, "");
}

bool FileReplacement::CopyClaimed(int out) const {
    // Copied by the kernel where it can, else through a buffer.
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return false;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    std::size_t done = 0;
#if defined(__linux__)
    while (done < size) {
        loff_t from = static_cast<loff_t>(done), to = static_cast<loff_t>(done);
        const ssize_t piece = copy_file_range(descriptor, &from, out, &to, size - done, 0);
        if (piece <= 0) break;  // not for these files: the copy below does the rest
        done += static_cast<std::size_t>(piece);
    }
#endif
    std::vector<char> buffer(1 << 20);
    while (done < size) {
        const ssize_t got = pread(descriptor, buffer.data(), std::min(buffer.size(), size - done),
                                  static_cast<off_t>(done));
        if (got <= 0) return false;
        for (ssize_t put = 0; put < got;) {
            const ssize_t piece =
                pwrite(out, buffer.data() + put, static_cast<std::size_t>(got - put),
                       static_cast<off_t>(done + put));
            if (piece <= 0) return false;
            put += piece;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

ReplaceResult FileReplacement::ReplaceChanged(
    const std::map<std::size_t, std::vector<unsigned char>>& changes, const std::string& backup) {
    if (!existed || isLink) return ReplaceResult::Failed;
    return Write(
        [&](int out) {
            // The claimed file's bytes, then the changed pieces over them.
            if (!CopyClaimed(out)) return false;
            struct stat status;
            if (fstat(out, &status) != 0) return false;
            for (const auto& [at, bytes] : changes) {
                if (at + bytes.size() > static_cast<std::size_t>(status.st_size)) return false;
                if (pwrite(out, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                    static_cast<ssize_t>(bytes.size())) {
                    return false;
                }
            }
            return true;
        },
        backup);
}

namespace {

// The mode a new file gets: what the user's umask leaves of read and write for all.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplaceResult FileReplacement::TakeOver(int out) const {
    if (!existed || isLink) {
        return fchmod(out, NewFileMode()) == 0 ? ReplaceResult::Replaced : ReplaceResult::Failed;
    }
    struct stat original, made;
    if (fstat(descriptor, &original) != 0 || fstat(out, &made) != 0) return ReplaceResult::Failed;
    // The owner and group first (changing them may clear mode bits), as root on another user's
    // file; a user who cannot give them does not change the file.
    if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        fchown(out, original.st_uid, original.st_gid) != 0) {
        return ReplaceResult::OtherOwner;
    }
    // Then the mode, then the access control list, which sets the group's bits to its mask.
    if (fchmod(out, original.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
        return ReplaceResult::Failed;
    }
    return CopyAttributes(descriptor, out) ? ReplaceResult::Replaced : ReplaceResult::Attributes;
}

bool FileReplacement::StillClaimed() const {
    // A program that does not claim files may have put another one under the name.
    struct stat held, named;
    if (isLink) {
        return lstat(path.c_str(), &named) == 0 &&
               static_cast<unsigned long long>(named.st_dev) == linkDevice &&
               static_cast<unsigned long long>(named.st_ino) == linkInode;
    }
    return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           SameFile(held, named);
}

ReplaceResult FileReplacement::Write(const std::function<bool(int)>& fill,
                                     const std::string& backup) {
    if (!claimed || (!backup.empty() && (!existed || isLink))) return ReplaceResult::Failed;
    // A temporary file there could never be taken away again.
    if (InAppendOnlyFolder(path)) return ReplaceResult::AppendOnly;
    // mkstemp makes the name exclusively and never through a link, readable by this user alone.
    TemporaryFile temporary(path);
    const int out = temporary.descriptor();
    if (out < 0) return ReplaceResult::Failed;
    ReplaceResult made = TakeOver(out);
    if (made != ReplaceResult::Replaced) return made;
    bool written = fill(out) && fsync(out) == 0;
    written = temporary.Close() && written;
    if (!written) return ReplaceResult::Failed;
    // The backup: the claimed file as it is, made the same way, named only with the change.
    std::unique_ptr<TemporaryFile> saved;
    if (!backup.empty()) {
        saved = std::make_unique<TemporaryFile>(path, "bak-");
        const int copy = saved->descriptor();
        if (copy < 0) return ReplaceResult::Failed;
        made = TakeOver(copy);
        if (made != ReplaceResult::Replaced) return made;
        written = CopyClaimed(copy) && fsync(copy) == 0;
        if (!saved->Close() || !written) return ReplaceResult::Failed;
    }
    {
        // No signal comes between the backup taking its name and the file taking the new one:
        // either both happen or neither does.
        const InterruptsHeld held;
        if (existed) {
            if (!StillClaimed()) return ReplaceResult::Busy;
            if (saved && !saved->Keep(backup, RenameNoReplace)) {
                return errno == EEXIST ? ReplaceResult::BackupExists : ReplaceResult::Failed;
            }
            if (!temporary.Keep(
                    path, [](const char* from, const char* to) { return rename(from, to) == 0; })) {
                if (saved) unlink(backup.c_str());
                return ReplaceResult::Failed;
            }
        } else if (!temporary.Keep(path, RenameNoReplace)) {
            return errno == EEXIST ? ReplaceResult::Busy : ReplaceResult::Failed;
        }
    }
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);  // some file systems cannot flush a folder; the rename is made all the same
        close(folder);
    }
    return ReplaceResult::Replaced;
}

FileView::~FileView() {
    if (mapped) munmap(const_cast<unsigned char*>(mapped), mappedSize);
}

ReadResult FileView::Open(const std::string& path, std::size_t limit) {
    if (path != "-") {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) <= limit) {
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;  // the pages at once, not one fault at a time
#endif
            void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                            descriptor, 0);
            if (at != MAP_FAILED) {
                signal(SIGBUS, CutShort);
                mapped = static_cast<const unsigned char*>(at);
                mappedSize = static_cast<std::size_t>(status.st_size);
                close(descriptor);
                return ReadResult::Read;
            }
        }
        if (descriptor >= 0) close(descriptor);
    }
    return ReadInput(path, limit, copy);
}

ReadResult FileReplacement::MapClaimed(std::size_t limit, const unsigned char*& data,
                                       std::size_t& size) {
    struct stat status;
    if (!claimed || descriptor < 0 || fstat(descriptor, &status) != 0)
        return ReadResult::Unreadable;
    if (static_cast<std::uint64_t>(status.st_size) > limit) return ReadResult::Cut;
    if (status.st_size > 0) {
        int flags = MAP_SHARED;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void* at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, flags,
                        descriptor, 0);
        if (at == MAP_FAILED) return ReadResult::Unreadable;
        signal(SIGBUS, CutShort);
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
    std::size_t first = 64 * 1024;
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        first = std::max(first, static_cast<std::size_t>(status.st_size) + 1);
    }
    std::size_t got = 0;
    for (std::size_t piece = first; got <= limit; piece *= 2) {
        bytes.resize(std::min(got + piece, limit + 1));
        const ssize_t read =
            pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (read < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Unreadable;
        }
        got += static_cast<std::size_t>(read);
        if (read == 0 || got < bytes.size()) break;
    }
    bytes.resize(std::min(got, limit));
    return got > limit ? ReadResult::Cut : ReadResult::Read;
}

NewFileResult WriteNewFile(const std::string& path, const void* data, std::size_t size) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) return NewFileResult::Exists;
    if (InAppendOnlyFolder(path)) return NewFileResult::Failed;
    TemporaryFile temporary(path);
    const int out = temporary.descriptor();
    bool written =
        out >= 0 && fchmod(out, NewFileMode()) == 0 && WriteAll(out, data, size) && fsync(out) == 0;
    written = out >= 0 && temporary.Close() && written;
    if (!written) return NewFileResult::Failed;
    if (temporary.Keep(path, RenameNoReplace)) return NewFileResult::Written;
    return errno == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameFile(first, second);
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}
