// Read-only access to a D88 container: one or more floppy-disk images stored one after the other,
// each with a 688-byte header, a table of 164 track offsets and, per track, a run of sectors that
// carry their own identification (cylinder C, head H, record R, size code N).
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

// Little-endian numbers of the container, assembled byte by byte so that the host's byte order
// does not matter.
int ReadLe16(const unsigned char* bytes);           // 0 to 65535
std::int32_t ReadLe32(const unsigned char* bytes);  // signed

class D88Image {
  public:
    static constexpr int HeaderSize = 688;
    static constexpr int SectorHeaderSize = 16;
    static constexpr int MaxImages = 64;
    static constexpr int TrackCount = 164;

    D88Image();
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens the container and finds its images. With a null path, closes the container instead.
    // Only a regular file is a container: a folder, a device or a pipe is refused. On Windows the
    // path is UTF-8.
    bool Open(const char* path);
    // True once reading the container has failed (a failing disk or network share), as opposed
    // to meeting its end: what was read since may be missing.
    bool ReadFailed() const { return readFailed; }
    int ImageCount() const { return imageCount; }
    // Loads the header of image `index`; false without a container or for an index out of range.
    bool SelectImage(int index);
    // A run of sectors goes on with record `first` of the next track after record `last`.
    void SetSectorRange(int first, int last);
    const char* DiskName() const { return diskName; }
    int SelectedIndex() const { return selectedIndex; }
    int MediaType() const { return mediaType; }

    // Reads the sector with identification C, H, R, N from track slot `track`: the number of data
    // bytes placed in `buffer` (at most `maxLength`), 0 when the sector is not there.
    int ReadSector(int track, int c, int h, int r, int n, unsigned char* buffer, int maxLength);
    // Reads consecutive sectors of 128 << n bytes starting at C, H, R: the number of bytes of the
    // pieces that were delivered whole, at most `length`.
    int ReadSectors(int track, int c, int h, int r, int n, unsigned char* buffer, int length);
    // Lists C, H, R, N of each sector of track slot `track`, four bytes per sector: bytes written.
    int ReadSectorIds(int track, unsigned char* buffer, int length);

  private:
    // What a walk over a track needs of one sector header.
    struct SectorHeader {
        unsigned char c, h, r, n;
        int count;     // sector count as stored in this header
        int dataSize;  // bytes of data that follow it
    };
    // A header read from outside the window, kept for the rest of the run with the place of the
    // header that follows it, so that walking the same headers again reads nothing.
    struct KnownHeader {
        std::int64_t position;
        SectorHeader header;
        std::int32_t next;  // index of the following header among the known ones; -1 not known yet
    };

    // Start of a track's sector run in the container, or -1 when the track cannot be read.
    std::int64_t TrackStart(int track) const;
    // Calls visit(header, dataPosition) for each sector header of track slot `track` in the order
    // they are stored, until visit returns false or the track ends: at a header whose sector count
    // is 0 (not visited), after the header whose sector count says it is the last, at the end of
    // the file, or after the 65535th header, past which no count can end the track.
    template <typename Visit>
    void WalkTrack(int track, Visit visit);
    // The header at `position`. `known` is the index of the previous header of the walk among the
    // known ones, or -1; it becomes this header's. False when 16 bytes cannot be read there.
    bool HeaderAt(std::int64_t position, std::int32_t& known, SectorHeader& header);
    // Reads up to `length` bytes at an absolute container position: the number of bytes read.
    // Reads that go forward through the file are served from a window of it, so that a track's
    // headers and sectors cost one system call between them; a read elsewhere reads just itself.
    int ReadAt(std::int64_t position, unsigned char* buffer, int length);
    // Reads straight from the file, noting a failure of the device.
    int ReadFile(std::int64_t position, unsigned char* buffer, int length);
    void Close();

    static constexpr int WindowSize = 64 * 1024;
    static constexpr size_t MaxKnownHeaders = 1 << 19;  // at most about 40 MB with their index

    std::FILE* file = nullptr;
    bool readFailed = false;
    int selectedIndex = -1;
    int imageCount = 0;
    int firstSector = 1;
    int lastSector = 16;
    std::int32_t imageOffsets[MaxImages] = {};
    std::int32_t diskSize = 0;
    std::int32_t imageOffset = -1;
    std::int32_t trackOffsets[TrackCount] = {};
    int mediaType = -1;
    char diskName[17] = {};
    std::int64_t windowStart = -1;  // container position of window[0]; -1 while it holds nothing
    int windowLength = 0;  // bytes of the file in the window; fewer than WindowSize at its end
    std::int64_t lastReadEnd = -1;  // container position where the last read ended
    unsigned char window[WindowSize];
    std::vector<KnownHeader> knownHeaders;
    std::unordered_map<std::int64_t, std::int32_t> knownAt;  // position -> index in knownHeaders
};
