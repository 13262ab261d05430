// Loaded ahead of the C library, this makes file operations fail the way some file systems, faults
// and neighbours do. The words in the environment variable RENAME_FAULTS ask for:
//   noflag    renameat2 with flags fails with EINVAL, as on a file system without exclusive
//   renames; nolink    link fails with EPERM, as on FAT; swap      any rename of a name ending in
//   ".$$$" fails with EIO; backup    any rename to a name ending in ".bak" fails with EIO; appear
//   a file appears under a name ending in ".bak" right before something is renamed to it; stranger
//   the program runs as a user who owns none of the files (geteuid says 4242); replace  another
//   file takes the name of a file right before it is locked, as a concurrent run or an editor
//   saving would do; nosync    fsync fails with EIO, as on a device that went away; norename
//   every rename fails with EIO; usurp     when n88disk flushes its new container
//   (NAME.n88disk-XXXXXX), another file takes NAME, as an editor saving it would.
// FSYNC_SIGNAL=N sends the program signal N when it first flushes a file to the disk, as a user
// pressing Ctrl-C (2), a shutdown (15), a closed terminal (1) or a kill (9) in the middle of a run.
// RENAME_SIGNAL=N sends it signal N right after a file takes a name ending in ".bak".
// READ_FAULT_AT=N makes every read that starts between byte N of a file and its end fail, as on a
// failing disk (a read at the end still finds the end).
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fault(const char* word) {
    const char* faults = getenv("RENAME_FAULTS");
    return faults && strstr(faults, word);
}

bool EndsWith(const char* name, const char* suffix) {
    const size_t length = strlen(name), suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(name + length - suffixLength, suffix) == 0;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The faults that every kind of rename meets: true when the rename must fail with errno set.
bool RenameFails(const char* from, const char* to) {
    if (Fault("norename")) return errno = EIO, true;
    if (Fault("swap") && EndsWith(from, ".$$$")) return errno = EIO, true;
    if (Fault("backup") && EndsWith(to, ".bak")) return errno = EIO, true;
    if (Fault("appear") && EndsWith(to, ".bak")) {
        if (FILE* file = fopen(to, "wx")) {
            fputs("appeared", file);
            fclose(file);
        }
    }
    return false;
}

// Sends RENAME_SIGNAL after a rename or link that gave a file the name `to`.
int SignalAfter(const char* to, int result) {
    const char* signal = getenv("RENAME_SIGNAL");
    if (signal && result == 0 && EndsWith(to, ".bak")) kill(getpid(), atoi(signal));
    return result;
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) {
    if (RenameFails(from, to)) return -1;
    if (Fault("noflag") && flags != 0) return errno = EINVAL, -1;
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    return SignalAfter(to, Next<Renameat2>("renameat2")(fromFolder, from, toFolder, to, flags));
}

extern "C" int rename(const char* from, const char* to) {
    if (RenameFails(from, to)) return -1;
    return SignalAfter(to, Next<int (*)(const char*, const char*)>("rename")(from, to));
}

extern "C" int link(const char* from, const char* to) {
    if (RenameFails(from, to)) return -1;
    if (Fault("nolink")) return errno = EPERM, -1;
    return SignalAfter(to, Next<int (*)(const char*, const char*)>("link")(from, to));
}

extern "C" uid_t geteuid() {
    if (Fault("stranger")) return 4242;
    return Next<uid_t (*)()>("geteuid")();
}

extern "C" int fsync(int descriptor) {
    if (const char* signal = getenv("FSYNC_SIGNAL")) kill(getpid(), atoi(signal));
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (Fault("usurp") && length > 0) {
        path[length] = 0;
        char* tag = strstr(path, ".n88disk-");
        if (tag && (tag - path < 4 || strncmp(tag - 4, ".bak", 4) != 0)) {
            *tag = 0;
            char usurper[4096 + 16];
            snprintf(usurper, sizeof usurper, "%s.usurper", path);
            if (FILE* file = fopen(usurper, "w")) {
                fputs("usurper", file);
                fclose(file);
                Next<int (*)(const char*, const char*)>("rename")(usurper, path);
            }
        }
    }
    if (Fault("nosync")) return errno = EIO, -1;
    return Next<int (*)(int)>("fsync")(descriptor);
}

extern "C" int flock(int descriptor, int operation) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 5);
    if (Fault("replace") && (operation & LOCK_EX) && length > 0) {
        strcpy(path + length, ".new");
        if (FILE* file = fopen(path, "wx")) {
            fputs("replacement", file);
            fclose(file);
            char target[4096];
            memcpy(target, path, length);
            target[length] = 0;
            Next<int (*)(const char*, const char*)>("rename")(path, target);
        }
    }
    return Next<int (*)(int, int)>("flock")(descriptor, operation);
}

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    const char* at = getenv("READ_FAULT_AT");
    struct stat status;
    const off_t position = ftello(stream);
    if (at && fileno(stream) > 2 && position >= atoll(at) && fstat(fileno(stream), &status) == 0 &&
        position < status.st_size) {
        // The read below then fails as a read from a device that has gone away does.
        close(fileno(stream));
    }
    return Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread")(buffer, size, count, stream);
}
