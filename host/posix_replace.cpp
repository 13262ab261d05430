// The host layer on POSIX systems: temporary files, the cleanup of what killed runs left, and the
// replacement of a file whole or not at all.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "host.h"
#include "posix.h"
#include "system.h"

using host::FolderOf;
using host::InterruptsHeld;
using host::SameFile;

namespace {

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
        slot = host::RememberTemporary(name);
    }
    ~TemporaryFile() {
        if (out >= 0) close(out);
        {
            const InterruptsHeld held;
            if (lock >= 0 && !kept) unlink(name.c_str());
            host::ForgetTemporary(slot);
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
        if (kept) host::ForgetTemporary(slot);
        return kept;
    }

  private:
    std::string name;
    int out = -1, lock = -1;
    int slot = -1;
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
