#include "d88image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Image header fields.
constexpr int kMediaTypeOffset = 0x1B;
constexpr int kDiskSizeOffset = 0x1C;
constexpr int kTrackTableOffset = 0x20;
constexpr int kNameLength = 16;

// Sector header fields.
constexpr int kSectorCountOffset = 4;
constexpr int kDataSizeOffset = 14;

constexpr int kMaxSizeCode = 23;  // 128 << 23 is the largest piece that is a positive int
// A sector count is at most 65535, so past the header at this position no header's count can say
// that it is the last: a scan that gets there ends.
constexpr int kLastCountablePosition = 65535 - 1;
// A read that starts no further than this past the end of the last one is taken as going on
// through the file.
constexpr std::int64_t kNearGap = 4096;

// Opens `path` for reading if it is a regular file. A pipe without a writer is opened without
// waiting, and refused with every other thing that is no container: a folder, a device, a socket.
std::FILE* OpenRegularFile(const char* path) {
#ifdef _WIN32
    // The path is UTF-8, so that any name Windows can hold can be given.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length);
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    struct _stat64 status;
    if (file && (_fstat64(_fileno(file), &status) != 0 || !(status.st_mode & _S_IFREG))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
#else
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) == 0) {
        file = fdopen(descriptor, "rb");
    }
    if (!file) close(descriptor);
    return file;
#endif
}

}  // namespace

int ReadLe16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

std::int32_t ReadLe32(const unsigned char* bytes) {
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

D88Image::D88Image() = default;

D88Image::~D88Image() {
    Close();
}

void D88Image::Close() {
    if (file) std::fclose(file);
    file = nullptr;
    readFailed = false;
    windowStart = -1;
    windowLength = 0;
    lastReadEnd = -1;
    knownHeaders.clear();
    knownAt.clear();
}

bool D88Image::Open(const char* path) {
    if (!path) {
        Close();
        imageCount = 0;
        selectedIndex = -1;
        mediaType = -1;
        return true;
    }
    Close();
    file = OpenRegularFile(path);
    if (!file) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);  // the window is the buffer

    // Each image's header tells how far it is to the next one. A header that cannot be read
    // whole ends the container; so does a disk size that would take the next position below 0 or
    // past what a signed 32-bit offset can hold.
    const int previousCount = imageCount;
    std::int64_t position = 0;
    imageCount = 0;
    while (imageCount < MaxImages) {
        unsigned char header[HeaderSize];
        if (ReadAt(position, header, HeaderSize) != HeaderSize) break;
        imageOffsets[imageCount++] = static_cast<std::int32_t>(position);
        position += ReadLe32(header + kDiskSizeOffset);
        if (position < 0 || position > INT32_MAX) break;
    }
    // A container that cannot be read (a failing device) is not an empty container.
    if (readFailed) {
        Close();
        imageCount = previousCount;
        return false;
    }
    return true;
}

bool D88Image::SelectImage(int index) {
    if (!file) return false;
    imageOffset = -1;
    selectedIndex = -1;
    mediaType = -1;
    diskSize = 0;
    diskName[0] = 0;
    if (index < 0 || index >= imageCount) return false;

    unsigned char header[HeaderSize];
    if (ReadAt(imageOffsets[index], header, HeaderSize) != HeaderSize) return false;
    for (int i = 0; i < TrackCount; ++i) {
        trackOffsets[i] = ReadLe32(header + kTrackTableOffset + 4 * i);
    }
    mediaType = header[kMediaTypeOffset];
    diskSize = ReadLe32(header + kDiskSizeOffset);
    imageOffset = imageOffsets[index];
    selectedIndex = index;
    const void* end = std::memchr(header, 0, kNameLength);
    const size_t nameLength = end ? static_cast<const unsigned char*>(end) - header : kNameLength;
    std::memset(diskName, 0, kNameLength);
    std::memcpy(diskName, header, nameLength);
    return true;
}

void D88Image::SetSectorRange(int first, int last) {
    firstSector = first;
    lastSector = last;
}

std::int64_t D88Image::TrackStart(int track) const {
    if (!file || track < 0 || track >= TrackCount) return -1;
    const std::int32_t offset = trackOffsets[track];
    if (offset == 0 || offset > diskSize) return -1;
    return std::int64_t{imageOffset} + offset;
}

int D88Image::ReadFile(std::int64_t position, unsigned char* buffer, int length) {
    if (position > LONG_MAX || std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) {
        return 0;
    }
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), file);
    if (got < static_cast<size_t>(length) && std::ferror(file)) readFailed = true;
    return static_cast<int>(got);
}

int D88Image::ReadAt(std::int64_t position, unsigned char* buffer, int length) {
    if (!file || position < 0 || length <= 0) return 0;
    // A window shorter than its size ends where the file ends, so it holds every read that starts
    // inside it and runs past its end.
    const std::int64_t windowEnd = windowStart + windowLength;
    const bool held = position >= windowStart && position <= windowEnd &&
                      (position + length <= windowEnd || windowLength < WindowSize);
    if (!held) {
        // A read that goes on from where the last one ended, or nearly, is the start of more:
        // the window moves there. Any other read (a header far from the last, a sector found far
        // away) reads just itself.
        const bool forward = lastReadEnd >= 0 && position >= lastReadEnd &&
                             position - lastReadEnd < kNearGap && length <= WindowSize;
        if (!forward) {
            lastReadEnd = position + length;
            return ReadFile(position, buffer, length);
        }
        windowStart = -1;
        windowLength = ReadFile(position, window, WindowSize);
        windowStart = position;
    }
    lastReadEnd = position + length;
    const std::int64_t available = windowStart + windowLength - position;
    const int count = available < length ? static_cast<int>(available) : length;
    std::memcpy(buffer, window + (position - windowStart), static_cast<size_t>(count));
    return count;
}

bool D88Image::HeaderAt(std::int64_t position, std::int32_t& known, SectorHeader& header) {
    // The header after a known one, met before on another walk.
    const std::int32_t previous = known;
    if (previous >= 0 && knownHeaders[previous].next >= 0) {
        known = knownHeaders[previous].next;
        header = knownHeaders[known].header;
        return true;
    }
    unsigned char bytes[SectorHeaderSize];
    const bool inWindow = position >= windowStart && position >= 0 &&
                          position + SectorHeaderSize <= windowStart + windowLength;
    known = -1;
    if (inWindow) {
        std::memcpy(bytes, window + (position - windowStart), SectorHeaderSize);
        lastReadEnd = position + SectorHeaderSize;
    } else {
        const auto found = knownAt.find(position);
        if (found != knownAt.end()) {
            known = found->second;
        } else if (ReadAt(position, bytes, SectorHeaderSize) != SectorHeaderSize) {
            return false;
        }
    }
    if (known < 0) {
        header = {bytes[0],
                  bytes[1],
                  bytes[2],
                  bytes[3],
                  ReadLe16(bytes + kSectorCountOffset),
                  ReadLe16(bytes + kDataSizeOffset)};
        // A header from outside the window is kept, so that no walk reads it again.
        if (inWindow || knownHeaders.size() >= MaxKnownHeaders) return true;
        known = static_cast<std::int32_t>(knownHeaders.size());
        knownHeaders.push_back({position, header, -1});
        knownAt.emplace(position, known);
    }
    header = knownHeaders[known].header;
    if (previous >= 0) knownHeaders[previous].next = known;
    return true;
}

template <typename Visit>
void D88Image::WalkTrack(int track, Visit visit) {
    std::int64_t position = TrackStart(track);
    if (position < 0) return;
    std::int32_t known = -1;
    for (int i = 0;; ++i) {
        SectorHeader header;
        if (!HeaderAt(position, known, header) || header.count == 0) return;
        if (!visit(header, position + SectorHeaderSize)) return;
        if (i == header.count - 1 || i == kLastCountablePosition) return;
        position += SectorHeaderSize + header.dataSize;
    }
}

int D88Image::ReadSector(int track, int c, int h, int r, int n, unsigned char* buffer,
                         int maxLength) {
    if (maxLength < 0) return 0;
    std::int64_t data = -1;
    int size = 0;
    WalkTrack(track, [&](const SectorHeader& s, std::int64_t at) {
        if (s.c != c || s.h != h || s.r != r || s.n != n) return true;
        data = at;
        size = s.dataSize;
        return false;
    });
    if (data < 0) return 0;
    return ReadAt(data, buffer, size < maxLength ? size : maxLength);
}

int D88Image::ReadSectors(int track, int c, int h, int r, int n, unsigned char* buffer,
                          int length) {
    if (n < 0 || n > kMaxSizeCode) return 0;
    const int pieceSize = 128 << n;
    int done = 0;
    while (done < length) {
        // Only records 0 to 255 can be stored; a run that needs another ends there.
        if (r < 0 || r > 255) return done;
        // The records the run wants from this track, r, r + 1, ..., up to the one after which it
        // moves to the next track, are found in one walk: each at the first header that has it,
        // as a lookup of each alone would find it.
        const std::int64_t piecesLeft = (std::int64_t{length} - done + pieceSize - 1) / pieceSize;
        std::int64_t wanted = 256 - r;
        if (piecesLeft < wanted) wanted = piecesLeft;
        if (r <= lastSector && lastSector - r + 1 < wanted) wanted = lastSector - r + 1;
        std::int64_t places[256];
        int sizes[256];
        std::fill(places, places + wanted, -1);
        int found = 0;
        WalkTrack(track, [&](const SectorHeader& s, std::int64_t at) {
            const int k = s.r - r;
            if (s.c != c || s.h != h || s.n != n || k < 0 || k >= wanted || places[k] >= 0) {
                return true;
            }
            places[k] = at;
            sizes[k] = s.dataSize;
            return ++found < wanted;
        });
        for (int k = 0; k < wanted; ++k) {
            const int piece = length - done < pieceSize ? length - done : pieceSize;
            if (places[k] < 0) return done;
            // A sector stored short still gives what it holds; the run ends with it.
            if (ReadAt(places[k], buffer + done, sizes[k] < piece ? sizes[k] : piece) < piece) {
                return done;
            }
            done += piece;
        }
        r += static_cast<int>(wanted) - 1;
        if (r == lastSector) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector;
        } else {
            ++r;
        }
    }
    return done;
}

int D88Image::ReadSectorIds(int track, unsigned char* buffer, int length) {
    std::int64_t position = TrackStart(track);
    if (position < 0) return 0;
    int written = 0;
    // Only whole four-byte entries are written, so the listing never runs past `length`.
    for (std::int64_t i = 0; length - written >= 4; ++i) {
        unsigned char header[SectorHeaderSize];
        if (ReadAt(position, header, SectorHeaderSize) != SectorHeaderSize) break;
        std::memcpy(buffer + written, header, 4);
        written += 4;
        position += SectorHeaderSize + ReadLe16(header + kDataSizeOffset);
        if (i == ReadLe16(header + kSectorCountOffset) - 1) break;
    }
    return written;
}
