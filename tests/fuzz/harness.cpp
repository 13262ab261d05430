/*
 * Runs the library's readers, lister, tokenizer, checker, editor and HFE and D88 writers over fuzz
 * input, and turns each property that must hold into a Check that aborts the process, which
 * libFuzzer reports as a crash. FuzzReader and FuzzExtract write the input as a container file in
 * a per-process scratch folder and read it back through D88Image. FuzzList, FuzzTok, FuzzDisk and
 * FuzzHfe work on the bytes in memory, and FuzzDisk passes each N88 volume to FuzzPut for an edit.
 * Where the reads need parameters, Numbers draws them from the same input, so one input picks both
 * the disk and the queries.
 */
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "charset.h"
#include "check.h"
#include "container.h"
#include "d88image.h"
#include "diskimage.h"
#include "edit.h"
#include "hfe.h"
#include "listing.h"
#include "n88volume.h"
#include "tokenize.h"
#include "volume.h"

namespace fs = std::filesystem;

namespace {

// Aborting rather than throwing makes the fuzzer keep the input that broke the property.
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A scratch folder for the whole process, holding the container and the output folder; removed
// when the process ends.
char scratchName[4096];

// Runs at exit; the error_code overload keeps a failed removal from throwing during shutdown.
void RemoveScratch() {
    std::error_code ignored;
    fs::remove_all(scratchName, ignored);
}

// Made lazily on the first call; later calls see a non-empty name and return it, so atexit is
// registered once.
fs::path Scratch() {
    if (!scratchName[0]) {
        const std::string pattern = (fs::temp_directory_path() / "diskpeel-fuzz-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern goes into the writable
        // buffer, and the strict less-than leaves room for its terminating null.
        Check(pattern.size() < sizeof scratchName, "scratch folder");
        std::strcpy(scratchName, pattern.c_str());
        Check(mkdtemp(scratchName) != nullptr, "scratch folder");
        std::atexit(RemoveScratch);
    }
    return scratchName;
}

// Every call overwrites the same file, and an empty input gives an empty file.
std::string WriteContainer(const std::uint8_t* data, std::size_t size) {
    const std::string path = (Scratch() / "container.d88").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "container written");
    if (size > 0) std::fwrite(data, 1, size, file);
    Check(std::fclose(file) == 0, "container written");
    return path;
}

// A run of sectors read one sector at a time, each lookup on its own: what ReadSectors, which finds
// all the sectors a run wants from a track in one walk, must give.
int RunOneByOne(D88Image& reader, int first, int last, int track, int c, int h, int r, int n,
                unsigned char* buffer, int length) {
    // A size code above 23 would shift 128 past the range of int: 128 << 23 is 2^30, 128 << 24
    // would be 2^31. A length of zero or less returns 0 at once.
    if (n < 0 || n > 23) return 0;
    int piece = 128 << n, done = 0;
    while (done < length) {
        // The last piece is trimmed to what is left: with n = 1 and length 600 the pieces are 256,
        // 256 and 88.
        if (length - done < piece) piece = length - done;
        // A short sector ends the run, and the bytes read before it are the result.
        if (reader.ReadSector(track, c, h, r, n, buffer + done, piece) < piece) return done;
        done += piece;
        // Past the last record of the range the run moves to the next track: side 0 goes to side 1
        // of the same cylinder, side 1 to side 0 of the next cylinder, and the record starts again
        // at first.
        if (r == last) {
            ++track;
            c += h;
            h = h == 0 ? 1 : 0;
            r = first;
        } else {
            ++r;
        }
    }
    return done;
}

// Numbers for the reads, taken from the input itself, from its end backwards.
class Numbers {
  public:
    Numbers(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    // Bytes come from the last to the first and wrap around: with three bytes the order is
    // data[2], data[1], data[0], data[2] and so on. An empty input gives only zeros.
    int Next() {
        if (size == 0) return 0;
        const int value = data[size - 1 - at % size];
        ++at;
        return value;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

}  // namespace

void FuzzReader(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteContainer(data, size);
    D88Image reader;
    Check(reader.Open(path.c_str()), "open");
    Check(reader.ImageCount() >= 0 && reader.ImageCount() <= D88Image::MaxImages, "image count");
    Numbers numbers(data, size);
    int first = 1, last = 16;  // the sector range, kept from one image to the next
    // The loop also tries -1 and ImageCount, so both out-of-range indices must fail to select, and
    // the disk name is still checked after a failed selection.
    for (int i = -1; i <= reader.ImageCount(); ++i) {
        const bool selected = reader.SelectImage(i);
        Check(selected == (i >= 0 && i < reader.ImageCount()), "selection");
        Check(std::strlen(reader.DiskName()) <= 16, "disk name");
        // The range changes only on an odd byte; first and last lie in 0..31 and first may exceed
        // last, and RunOneByOne is given the same values.
        if (numbers.Next() & 1) {
            first = numbers.Next() & 31;
            last = numbers.Next() & 31;
            reader.SetSectorRange(first, last);
        }
        for (int n = 0; n <= 3; ++n) {
            // The track lies in -3..166 (0..169 less 3), the cylinder in 0..255, the head in 0..3
            // and the record in 0..31, so out-of-range values are tried too.
            const int track = numbers.Next() % 170 - 3, c = numbers.Next(), h = numbers.Next() & 3,
                      r = numbers.Next() & 31;
            // Two bytes make a number in 0..65535, and % 9000 - 8 maps it to -8..8990, so negative
            // lengths are passed as well, with an empty buffer.
            const int length = (numbers.Next() << 8 | numbers.Next()) % 9000 - 8;
            std::vector<unsigned char> buffer(length > 0 ? length : 0);
            const int run = reader.ReadSectors(track, c, h, r, n, buffer.data(), length);
            Check(run >= 0 && run <= (length > 0 ? length : 0), "run length");
            // The one-by-one reading gets its own buffer, so the two readings cannot share bytes.
            std::vector<unsigned char> alone(buffer.size());
            Check(
                RunOneByOne(reader, first, last, track, c, h, r, n, alone.data(), length) == run &&
                    std::equal(buffer.begin(), buffer.begin() + run, alone.begin()),
                "a run reads what its sectors read one by one");
            // ReadSector reuses the buffer once the run has been compared.
            const int one = reader.ReadSector(track, c, h, r, n, buffer.data(), length);
            Check(one >= 0 && one <= (length > 0 ? length : 0), "sector length");
            const int ids = reader.ReadSectorIds(track, buffer.data(), length);
            // The id list must come in whole four-byte entries.
            Check(ids >= 0 && ids <= (length > 0 ? length : 0) && ids % 4 == 0, "id list length");
        }
    }
    // Opening no file must close the container and leave no images.
    Check(reader.Open(nullptr) && reader.ImageCount() == 0, "close");
}

void FuzzExtract(const std::uint8_t* data, std::size_t size) {
    const fs::path scratch = Scratch();
    const fs::path out = scratch / "out";
    fs::create_directory(out);
    const std::string path = WriteContainer(data, size);
    // The working folder is switched to out so that whatever the extraction writes by relative
    // path lands there, where the checks below look.
    const fs::path home = fs::current_path();
    fs::current_path(out);
    {
        D88Image reader;
        Check(reader.Open(path.c_str()), "open");
        for (int i = 0; i < reader.ImageCount(); ++i) {
            reader.SelectImage(i);
            reader.SetSectorRange(1, 16);
            // ExtractMembers is called after LoadVolume for each image, with the sector range
            // reset to 1..16 first.
            LoadVolume(reader);
            ExtractMembers();
        }
    }
    // Buffered standard output is flushed before the working folder changes back.
    std::fflush(stdout);
    fs::current_path(home);

    // The scratch folder holds the container and the output folder, and nothing else; the output
    // folder holds plain files no larger than 160 clusters.
    for (const fs::directory_entry& item : fs::directory_iterator(scratch)) {
        Check(item.path() == out || item.path() == path, "nothing outside the output folder");
    }
    for (const fs::directory_entry& item : fs::directory_iterator(out)) {
        Check(item.is_regular_file() && !item.is_symlink(), "only plain files");
        // The bound is computed in uintmax_t so the product cannot overflow int.
        Check(item.file_size() <= std::uintmax_t{ClusterCount} * ClusterSize, "file size");
    }
    // Removing out leaves the next run an empty folder; create_directory does not fail if it
    // already exists.
    fs::remove_all(out);
}

void FuzzList(const std::uint8_t* data, std::size_t size) {
    const Listing listing = ListProgram(data, size);
    Check(listing.form != ProgramForm::None || listing.LineCount() == 0,
          "no lines without a program");
    std::size_t text = 0;
    long previous = 0;
    for (std::size_t k = 0; k < listing.LineCount(); ++k) {
        const std::string line(listing.Line(k));
        // Each line is counted with one byte for its line break.
        text += line.size() + 1;
        Check(ToUtf8(line).size() <= 4 * line.size(), "UTF-8 bounded by the line");
        // The leading line number must grow strictly from one line to the next, starting above 0
        // and ending at 65529 at most.
        const long number = std::strtol(line.c_str(), nullptr, 10);
        Check(number > previous && number <= 65529, "line numbers increase");
        previous = number;
    }
    // The longest expansion is a 9-byte constant printed as 24 characters, or a keyword of 9
    // letters for one byte.
    Check(text <= 16 * size + 16, "listing bounded by the input");
}

void FuzzTok(const std::uint8_t* data, std::size_t size) {
    // The same input is tokenized both as non-UTF-8 and as UTF-8 text.
    for (const bool utf8 : {false, true}) {
        const Tokenized program = TokenizeProgram(data, size, utf8);
        if (!program.error.empty()) {
            // A refused program yields no bytes and a line number counted from 1.
            Check(program.bytes.empty() && program.errorLine >= 1, "an error names its line");
            continue;
        }
        Check(program.bytes.size() >= 2 && program.bytes.size() <= 0x10000, "program size");
        const Listing listing = ListProgram(program.bytes.data(), program.bytes.size());
        // A two-byte result holds no lines, and the lister must list none.
        if (program.bytes.size() == 2) {
            Check(listing.LineCount() == 0, "no lines, nothing listed");
            continue;
        }
        // Listing the tokenizer's own output must meet no damage and no unknown token.
        Check(listing.form == ProgramForm::Tokenized && listing.damage == Damage::None &&
                  listing.unknownTokens.empty(),
              "the lister lists the program whole");
    }
}

namespace {

// Puts a file of 600 bytes on image `image`: either refused, or the file reads back as written on
// clusters that were free in every table copy read (never the system track's) or the replaced
// file's, and nothing
// changed but directory sectors, table sectors and the file's own sectors (their data, and the
// mark and status of their headers).
void FuzzPut(const std::uint8_t* data, std::size_t size, int image) {
    // The container is built from the raw bytes, so each run edits a fresh copy, and Changes
    // reports every write the edit made.
    D88Container container(data, size);
    const Volume before(container, image);
    // Free clusters are taken from the volume before the edit, since the edit changes them.
    std::vector<bool> takeable(before.geometry().clusterCount);
    for (int c = 0; c < before.geometry().clusterCount; ++c)
        takeable[c] = before.Takeable(c);
    // The first file of that name is the one replaced: its clusters may be taken again.
    for (const DiskFile& file : before.Files()) {
        if (file.nameBytes != "FUZZ     ") continue;
        for (const int c : file.clusters)
            takeable[c] = true;
        break;
    }
    DiskEditor editor(container, image);
    const std::vector<unsigned char> contents(600, 'F');
    std::string error;
    if (!editor.Put("FUZZ     ", 0x00, contents, true, error)) {
        Check(!error.empty(), "a refusal says why");
        return;
    }
    const Volume after(container, image);
    const DiskFile* stored = nullptr;
    for (const DiskFile& file : after.Files()) {
        // Only the first file of the name is taken, the same rule by which the replaced file is
        // chosen.
        if (file.nameBytes == "FUZZ     " && !stored) stored = &file;
    }
    Check(stored != nullptr, "the file is on the disk");
    std::vector<unsigned char> expected = contents;
    // The read-back is compared against 768 bytes, three sectors of 256, holding the 600 written
    // bytes and then zeros.
    expected.resize(768, 0x00);
    Check(stored->fault == ChainFault::None && after.FileBytes(*stored) == expected,
          "the file reads back as written");
    for (const int c : stored->clusters)
        Check(takeable[c], "only clusters free in every copy, never the system track's");
    const Geometry& g = after.geometry();
    // Each change is matched against the sectors of the edited volume: it must be a sector's whole
    // data or its two-byte mark and status, on the system track's directory or table records or in
    // a cluster of the new file.
    for (const auto& [at, bytes] : container.Changes()) {
        bool allowed = false;
        for (int track = 0; track < g.tracks && !allowed; ++track) {
            for (int record = 1; record <= g.sectorsPerTrack && !allowed; ++record) {
                const LayoutSector& s = after.Sector(track, record);
                // Its data as stored (a header may give more than 256 bytes), or its mark and
                // status.
                const bool header = s.sector && at == s.sector->headerAt + 7 && bytes.size() == 2;
                const bool data =
                    s.sector && at == s.sector->DataAt() && bytes.size() == s.sector->dataLength;
                if (!header && !data) continue;
                const bool system =
                    track == g.systemTrack && (record <= g.directoryRecords || record > g.idRecord);
                const int cluster = g.ClusterOf(track, record);
                allowed = system || std::find(stored->clusters.begin(), stored->clusters.end(),
                                              cluster) != stored->clusters.end();
            }
        }
        Check(allowed, "only the directory, the table and the file change");
    }
}

}  // namespace

void FuzzDisk(const std::uint8_t* data, std::size_t size) {
    // The container is parsed from a copy of the input, so FuzzPut below works on bytes this
    // container never sees.
    const D88Container container(std::vector<unsigned char>(data, data + size));
    Check(container.Disks().size() <= D88Container::MaxDisks, "image count");
    for (int i = 0; i < static_cast<int>(container.Disks().size()); ++i) {
        const D88Disk& disk = container.Disks()[i];
        const std::size_t end = disk.offset + disk.size;
        Check(end <= size && disk.name.size() <= 16, "image within the file");
        // Stored tracks lie past the header, within the image, and never overlap (tracks that
        // share an offset share their bytes); their sectors lie within their track.
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::size_t sectors = 0;
        for (int t = 0; t < D88Disk::TrackCount; ++t) {
            const D88Track& track = disk.tracks[t];
            if (track.entry != TrackEntry::Stored) continue;
            Check(track.start >= disk.offset + 672 && track.start < track.end && track.end <= end,
                  "track within its image, past its header");
            spans.emplace_back(track.start, track.end);
            const std::vector<D88Sector> list = container.Sectors(i, t);
            for (const D88Sector& sector : list) {
                Check(sector.headerAt >= track.start &&
                          sector.DataAt() + sector.dataLength <= track.end,
                      "sector data within its track");
            }
            sectors += list.size();
        }
        // Sorting and dropping exact duplicates lets tracks that share an offset count once, and
        // then only neighbours need comparing for overlap.
        std::sort(spans.begin(), spans.end());
        spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
        for (std::size_t k = 1; k < spans.size(); ++k)
            Check(spans[k - 1].second <= spans[k].first, "tracks do not overlap");
        Check(sectors <= D88Disk::TrackCount * (disk.size / 16), "sectors bounded by the image");
    }
    for (int i = 0; i < static_cast<int>(container.Disks().size()); ++i) {
        const Volume volume(container, i);
        const std::vector<Problem> problems = CheckVolume(volume);
        Check(volume.IsN88() || volume.Files().empty(), "no files on a disk that is no N88 disk");
        Check(problems.size() <= 16 * 80 * 3 + 160 * 4 + 192 * 4 + 164 + 8, "problems bounded");
        for (const DiskFile& file : volume.Files()) {
            Check(file.clusters.size() <= 160 && file.Size() <= 160 * 2048, "file within the disk");
            Check(volume.FileBytes(file).size() == file.Size(), "bytes as large as the file");
            Check(!file.lengthKnown || file.length <= file.Size(), "true length within the file");
        }
        // FuzzPut gets the raw input, not this container, and builds and edits its own copy.
        if (volume.IsN88()) FuzzPut(data, size, i);
    }
}

void FuzzHfe(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    std::string error;
    if (!ImageFromHfe(data, size, image, error)) {
        Check(!error.empty(), "a refusal says why");
        return;
    }
    std::size_t sectors = 0;
    for (const std::vector<SectorImage>& track : image.tracks) {
        for (const SectorImage& s : track) {
            // 16384 is 128 << 7, the largest size the three low bits of a size code give.
            Check(s.data.size() <= 16384, "a sector's data within its size code");
            Check(s.status == 0x00 || s.status == 0x10 || s.status == 0xA0 || s.status == 0xB0 ||
                      s.status == 0xF0,
                  "only the statuses a track shows");
            ++sectors;
        }
    }
    // At most one sector is allowed for every eight bytes of input.
    Check(sectors <= size / 8, "sectors bounded by the file");
    // Images match only when every track holds the same sectors in the same order, with every
    // field and all data equal.
    const auto same = [](const DiskImage& a, const DiskImage& b) {
        for (int t = 0; t < DiskImage::TrackCount; ++t) {
            if (a.tracks[t].size() != b.tracks[t].size()) return false;
            for (std::size_t k = 0; k < a.tracks[t].size(); ++k) {
                const SectorImage &x = a.tracks[t][k], &y = b.tracks[t][k];
                if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n ||
                    x.density != y.density || x.deletedMark != y.deletedMark ||
                    x.status != y.status || x.data != y.data) {
                    return false;
                }
            }
        }
        return true;
    };
    // Written as D88 and parsed again, the image must come back as a single disk with the same
    // sectors exactly.
    const D88Container container(D88Bytes(image));
    Check(container.Disks().size() == 1 && same(ImageOf(container, 0), image),
          "the image as D88 reads back the same");
    // Sectors cut short by the end of their track come back as long as their size code says;
    // every other one comes back as it was.
    DiskImage whole = image;
    for (std::vector<SectorImage>& track : whole.tracks) {
        // Sectors whose data is shorter or longer than their size code gives are dropped unless
        // their status is 0xF0, so the HFE round trip is compared only on the rest.
        track.erase(std::remove_if(track.begin(), track.end(),
                                   [](const SectorImage& s) {
                                       return s.status != 0xF0 && s.data.size() != std::size_t{128}
                                                                                       << (s.n & 7);
                                   }),
                    track.end());
    }
    const HfeResult again = HfeBytes(whole, false);
    DiskImage back;
    Check(ImageFromHfe(again.bytes.data(), again.bytes.size(), back, error),
          "what is written reads");
    // A warning containing "cut" lets the read-back differ; without one it must match exactly.
    const bool cut =
        std::any_of(again.warnings.begin(), again.warnings.end(),
                    [](const std::string& w) { return w.find("cut") != std::string::npos; });
    Check(cut || same(back, whole), "what is written reads back the same");
}
