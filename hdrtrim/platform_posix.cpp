// The header stripper's host layer on POSIX systems (Linux, the BSDs, macOS).
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string FolderOf(const char* path) {
    const std::string whole = path;
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : whole.substr(0, slash);
}

// In a folder with the sticky bit (like /tmp) only the owner of a file or of the folder may take
// a name away from it.
bool MayRemove(const char* name) {
    struct stat folder, file;
    if (stat(FolderOf(name).c_str(), &folder) != 0 || lstat(name, &file) != 0) return false;
    const uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || me == file.st_uid || me == folder.st_uid;
}

// The last resort, for file systems that neither rename exclusively nor link: look, then rename.
// Only a file made between the two steps could be replaced.
RenameResult RenameAfterCheck(const char* from, const char* to) {
    if (NameExists(to)) return RenameResult::NameTaken;
    return rename(from, to) == 0 ? RenameResult::Renamed : RenameResult::Failed;
}

// A hard link fails on an existing name; the old name is then dropped. A link is made only when
// the old name can be dropped afterwards, or the file would be left under both names.
RenameResult RenameByLink(const char* from, const char* to) {
    if (!MayRemove(from)) return NameExists(to) ? RenameResult::NameTaken : RenameResult::Failed;
    if (link(from, to) != 0) {
        if (errno == EEXIST) return RenameResult::NameTaken;
        // FAT and some network file systems have no hard links.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            return RenameAfterCheck(from, to);
        }
        return RenameResult::Failed;
    }
    if (unlink(from) == 0) return RenameResult::Renamed;
    unlink(to);
    return RenameResult::Failed;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

RenameResult RenameNoReplace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    if (errno == EEXIST) return RenameResult::NameTaken;
    // A file system that does not know the flag says EINVAL; an old kernel, ENOSYS.
    if (errno != EINVAL && errno != ENOSYS) return RenameResult::Failed;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(from, to, RENAME_EXCL) == 0) return RenameResult::Renamed;
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != ENOTSUP && errno != EINVAL) return RenameResult::Failed;
#endif
    return RenameByLink(from, to);
}

bool NameExists(const char* name) {
    struct stat status;
    return lstat(name, &status) == 0;
}

RenameResult SwapIn(const char* target, const char* temporary, const char* backup) {
    // The untouched file takes the backup name as a second name of its own, then the copy takes
    // the target's name in one step: a file of that name is there at every moment. Only where
    // one could drop the name again, as the user who may.
    if (!MayRemove(target))
        return NameExists(backup) ? RenameResult::NameTaken : RenameResult::Failed;
    if (link(target, backup) == 0) {
        if (rename(temporary, target) == 0) return RenameResult::Renamed;
        unlink(backup);
        return RenameResult::Failed;
    }
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return RenameResult::Failed;
    // No hard links here (FAT, some network file systems): two renames, the target put back if
    // the second fails.
    const RenameResult saved = RenameNoReplace(target, backup);
    if (saved != RenameResult::Renamed) return saved;
    if (RenameNoReplace(temporary, target) == RenameResult::Renamed) return RenameResult::Renamed;
    RenameNoReplace(backup, target);
    return RenameResult::Failed;
}

OpenResult OpenTarget(const char* name, std::FILE*& file) {
    const int descriptor = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return OpenResult::Unreadable;
    // Only a regular file is stripped; a pipe or a device would never end or never start.
    struct stat opened, named;
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(descriptor);
        return OpenResult::Unreadable;
    }
    // The claim is a lock on the file itself. Once it is held, the name must still lead to the
    // file that was opened: a run that finished meanwhile has given the name to its copy.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || stat(name, &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        close(descriptor);
        return OpenResult::Busy;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file = fdopen(descriptor, "rb");
    if (file) return OpenResult::Opened;
    close(descriptor);
    return OpenResult::Unreadable;
}

void RemoveFile(const char* name) {
    unlink(name);
}

namespace {

// Gives the file `to` the extended attributes of `from`, its access control list among them (on
// Linux a system.posix_acl_access attribute), and removes those `from` has not: false when one
// cannot be given or removed.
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

std::FILE* CreateTemporary(const char* name, std::FILE* like) {
    unlink(name);  // a link of that name goes, not what it points to; a folder stays
    const int descriptor =
        open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return nullptr;
    // The owner and group first (changing them may clear mode bits), as root on another user's
    // file; then the permissions; then the access control list, which sets the group's bits to
    // its mask, and the other extended attributes. What cannot be kept is not changed.
    struct stat original, made;
    std::FILE* file = nullptr;
    if (fstat(fileno(like), &original) == 0 && fstat(descriptor, &made) == 0 &&
        ((made.st_uid == original.st_uid && made.st_gid == original.st_gid) ||
         fchown(descriptor, original.st_uid, original.st_gid) == 0) &&
        fchmod(descriptor, original.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0 &&
        CopyAttributes(fileno(like), descriptor)) {
        file = fdopen(descriptor, "wb");
    }
    if (!file) {
        close(descriptor);
        unlink(name);
    }
    return file;
}

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

void FlushFolderOf(const char* path) {
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);  // some file systems cannot flush a folder; the renames are made all the same
    close(folder);
}

void UseBinaryOutput() {}  // POSIX streams never change the bytes

bool ErrorTakesUtf8() {
    if (isatty(STDERR_FILENO) != 1) return false;
    // The user's locale is taken only to read its character set; the program's own stays "C".
    if (!std::setlocale(LC_CTYPE, "")) return false;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

namespace {

// The temporary file an interrupt removes: set only before the handlers can run on it.
char interruptedTemporary[4096];
volatile sig_atomic_t hasTemporary = 0;

void OnInterrupt(int signal) {
    if (hasTemporary) unlink(interruptedTemporary);
    // Then the interrupt ends the program as it would have without this handler.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Every signal from outside the program whose default action ends it.
std::vector<int> Interrupts() {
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
}

}  // namespace

void SetUpProcess() {
    // A write past the file-size limit (ulimit -f) fails as any other write does.
    signal(SIGXFSZ, SIG_IGN);
}

void RemoveOnInterrupt(const char* name) {
    if (std::strlen(name) >= sizeof interruptedTemporary) return;
    std::strcpy(interruptedTemporary, name);
    hasTemporary = 1;
    for (const int interrupt : Interrupts()) {
        struct sigaction action = {}, before = {};
        // An interrupt the program was started to ignore (nohup) stays ignored.
        if (sigaction(interrupt, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(interrupt, &action, nullptr);
    }
}

void HoldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (const int interrupt : Interrupts())
        sigaddset(&held, interrupt);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}
