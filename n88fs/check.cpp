/*
 * Checks one N88-BASIC volume and returns a list of problems, each with a code, a severity, a
 * message and where it lies on the disk (track, record, cluster, directory entry and the files
 * affected). CheckVolume builds a Checker, whose Run calls its checks in a fixed order. MapFiles
 * comes first and builds the table of files per cluster that the sector, table and cluster checks
 * read. A disk that is not N88 gets only one problem of its own and the check of its track table.
 * Every check appends to the same list through Add.
 */
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// At least two upper-case hex digits after "0x", for example 10 gives "0x0A" and 511 gives
// "0x1FF".
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

class Checker {
  public:
    // Only references are kept, so the volume must outlive the Checker.
    explicit Checker(const Volume& volume) : v(volume), g(volume.geometry()) {}

    std::vector<Problem> Run() {
        // A disk that is not N88 skips MapFiles, so clusterFiles stays empty; TrackEntries is
        // still safe, because its used test returns before touching it.
        if (!v.IsN88()) {
            Add("not-n88", Severity::Error, "not an N88-BASIC " + std::string(g.name) + " disk");
            TrackEntries();
            return problems;
        }
        MapFiles();
        TrackEntries();
        Sectors();
        Table();
        Chains();
        Clusters();
        Entries();
        return problems;
    }

  private:
    // Returns the new problem so the caller can fill in where it lies; the reference lasts only
    // until the next Add, which may reallocate the list.
    Problem& Add(const char* code, Severity severity, std::string message) {
        Problem problem;
        problem.code = code;
        problem.severity = severity;
        problem.message = std::move(message);
        problems.push_back(std::move(problem));
        return problems.back();
    }

    // Which files hold each cluster.
    void MapFiles() {
        // One slot per cluster, indexed by cluster number and filled in the order of v.Files().
        clusterFiles.assign(g.clusterCount, {});
        for (const DiskFile& file : v.Files()) {
            for (const int c : file.clusters)
                clusterFiles[c].push_back(&file);
        }
    }

    // The files that hold a sector: those whose chain has its cluster and uses the sector (the
    // last cluster of a file may use only some of its sectors).
    std::vector<const DiskFile*> FilesOn(int track, int record) const {
        std::vector<const DiskFile*> files;
        // The system track holds no file data.
        if (track == g.systemTrack) return files;
        const int cluster = g.ClusterOf(track, record);
        // The record's place inside its cluster, counted from 0: with 8 sectors per cluster,
        // record 11 gives index 2.
        const int index = (record - 1) % g.sectorsPerCluster;
        for (const DiskFile* file : clusterFiles[cluster]) {
            // The find always succeeds, because clusterFiles was built from the same chains.
            const auto at = std::find(file->clusters.begin(), file->clusters.end(), cluster);
            // The sectors of the file that come before this cluster. For example, as third in the
            // chain with 8 sectors per cluster that is 16, so index 2 is the file's sector 18 and
            // is used only if the file has more than 18 sectors.
            const int before = static_cast<int>(at - file->clusters.begin()) * g.sectorsPerCluster;
            if (before + index < file->sectors) files.push_back(file);
        }
        return files;
    }

    static std::vector<std::string> Names(const std::vector<const DiskFile*>& files) {
        std::vector<std::string> names;
        for (const DiskFile* file : files)
            names.push_back(file->name);
        return names;
    }

    void Sectors() {
        // Tracks with no sectors at all are reported a run at a time first, and are skipped below.
        MissingTracks();
        for (int track = 0; track < g.tracks; ++track) {
            std::vector<const DiskFile*> files;
            if (TrackMissing(track, files)) continue;
            for (int record = 1; record <= g.sectorsPerTrack; ++record) {
                const LayoutSector& s = v.Sector(track, record);
                // A sector counts as bad if its state is not Good, if it carries a deleted-data
                // mark, or if it is stored more than once.
                const bool bad = s.state != SectorState::Good ||
                                 (s.sector && s.sector->deletedMark != 0) || s.duplicates > 0;
                if (!bad) continue;
                const std::vector<const DiskFile*> files = FilesOn(track, record);
                const bool system = track == g.systemTrack;
                // On the system track, the directory records and the three table copies hold the
                // disk's structure.
                const bool structure =
                    system && (record <= g.directoryRecords || record == g.tableRecords[0] ||
                               record == g.tableRecords[1] || record == g.tableRecords[2]);
                // A bad sector is an error when it holds structure or file data, and only a
                // warning when it is free.
                const Severity severity =
                    structure || !files.empty() ? Severity::Error : Severity::Warning;
                const auto place = [&](Problem& p) {
                    p.track = track;
                    p.record = record;
                    // A cluster number is given only off the system track.
                    if (!system) p.cluster = g.ClusterOf(track, record);
                    p.files = Names(files);
                };
                // The state's problem, the deleted mark and the duplicate are added separately, so
                // one sector can give up to three problems.
                if (s.state == SectorState::Missing) {
                    place(Add("sector-missing", severity, "sector missing"));
                } else if (s.state == SectorState::Short) {
                    place(Add("sector-short", severity,
                              s.sector->n != g.sizeCode
                                  ? "sector of size code " + std::to_string(s.sector->n)
                                  : "sector stored with " + std::to_string(s.sector->dataLength) +
                                        " bytes"));
                } else if (s.state == SectorState::Error) {
                    place(Add("sector-error", severity,
                              "sector read with status " + Hex(s.sector->status)));
                }
                if (s.sector && s.sector->deletedMark != 0) {
                    place(Add("sector-deleted", Severity::Warning, "deleted-data mark"));
                }
                if (s.duplicates > 0) {
                    place(Add("sector-duplicate", Severity::Warning,
                              std::to_string(s.duplicates + 1) + " sectors with this C/H/R"));
                }
            }
        }
    }

    // Entries of the image's track table that lead nowhere a track can be: the track is taken as
    // not stored. An error when the directory, the table or a file needs the track.
    void TrackEntries() {
        const D88Disk& image = v.Image();
        const auto used = [&](int track, std::vector<const DiskFile*>& files) {
            // A track past the geometry's tracks is never needed; files are filled only when the
            // whole track is missing.
            if (!v.IsN88() || track >= g.tracks) return false;
            TrackMissing(track, files);
            return track == g.systemTrack || !files.empty();
        };
        // Every entry of the D88 table is checked, not only the tracks the geometry uses.
        for (int track = 0; track < D88Disk::TrackCount;) {
            const TrackEntry entry = image.tracks[track].entry;
            if (entry == TrackEntry::Stored || entry == TrackEntry::Empty) {
                ++track;
                continue;
            }
            std::vector<const DiskFile*> files, more;
            const bool needed = used(track, files);
            // A run of tracks nothing needs, whose entries are wrong alike, as one problem.
            int last = track;
            // Only tracks that nothing needs are merged. The run stops at the first needed track
            // or the first entry that is wrong another way, so tracks 80 to 83 all past the image
            // give one warning.
            while (!needed && last + 1 < D88Disk::TrackCount &&
                   image.tracks[last + 1].entry == entry && !used(last + 1, more)) {
                ++last;
            }
            const char* where = entry == TrackEntry::PastImage ? "past the end of the image"
                                : entry == TrackEntry::InHeader
                                    ? "inside the image's header"
                                    : "inside a sector of another track";
            Problem& p =
                Add("track-entry", needed ? Severity::Error : Severity::Warning,
                    last == track ? "track entry " + Hex(image.trackOffsets[track]) + " lies " +
                                        where + ": the track is taken as not stored"
                                  : "track entries (the first " + Hex(image.trackOffsets[track]) +
                                        ") lie " + where + ": the tracks are taken as not stored");
            p.track = track;
            p.lastTrack = last;
            p.files = Names(files);
            track = last + 1;
        }
    }

    // Whether none of the track's sectors is there (an image that stores only the tracks in use),
    // and the files that lie on it.
    bool TrackMissing(int track, std::vector<const DiskFile*>& files) const {
        // One sector that is not missing is enough to return false, and then files is left
        // untouched.
        for (int record = 1; record <= g.sectorsPerTrack; ++record) {
            if (v.Sector(track, record).state != SectorState::Missing) return false;
        }
        for (int record = 1; record <= g.sectorsPerTrack; ++record) {
            for (const DiskFile* file : FilesOn(track, record)) {
                if (std::find(files.begin(), files.end(), file) == files.end()) {
                    // Files are added without duplicates, so a caller can pass a list that already
                    // holds some.
                    files.push_back(file);
                }
            }
        }
        return true;
    }

    // Tracks that are not stored at all, a run of them as one problem: tracks in use (the system
    // track, a file's) are errors, free ones a warning.
    void MissingTracks() {
        for (int track = 0; track < g.tracks;) {
            std::vector<const DiskFile*> files;
            if (!TrackMissing(track, files)) {
                ++track;
                continue;
            }
            const bool used = track == g.systemTrack || !files.empty();
            int last = track;
            std::vector<const DiskFile*> more;
            // A run is never extended into the system track or a track holding files; more only
            // grows, so the run ends at the first missing track that has any.
            while (!used && last + 1 < g.tracks && last + 1 != g.systemTrack &&
                   TrackMissing(last + 1, more) && more.empty()) {
                ++last;
            }
            Problem& p = Add("sector-missing", used ? Severity::Error : Severity::Warning,
                             last == track ? "track not stored: all its sectors are missing"
                                           : "tracks not stored: all their sectors are missing");
            p.track = track;
            p.lastTrack = last;
            p.files = Names(files);
            track = last + 1;
        }
    }

    void Table() {
        // Each other copy that was read, against the one the chains follow: the record named is
        // the copy that differs from it.
        const int first = v.TableUsed();
        for (int k = 0; k < 3; ++k) {
            // Copies that were not read, and the copy in use, are skipped.
            if (!v.TableCopyRead(k) || k == first) continue;
            const auto& a = v.TableCopy(first);
            const auto& b = v.TableCopy(k);
            for (int c = 0; c < g.clusterCount; ++c) {
                if (a[c] == b[c]) continue;
                Problem& p =
                    Add("table-copies-differ", Severity::Error,
                        "table copies in records " + std::to_string(g.tableRecords[first]) +
                            " and " + std::to_string(g.tableRecords[k]) + " differ (" + Hex(a[c]) +
                            " and " + Hex(b[c]) + ")");
                p.track = g.systemTrack;
                p.record = g.tableRecords[k];
                p.cluster = c;
                // Only the first cluster where the copies differ is reported for each copy.
                break;
            }
        }
        const auto& t = v.Table();
        // Each of the system track's clusters should hold the reserved mark.
        for (const int c : g.reservedClusters) {
            if (t[c] == table::kReserved) continue;
            Add("system-not-reserved", Severity::Warning,
                "system cluster not reserved (" + Hex(t[c]) + ")")
                .cluster = c;
        }
        for (int c = 0; c < g.clusterCount; ++c) {
            // Every value is checked against the cluster count; meaningless ones are errors,
            // naming the files whose chains hold that cluster.
            if (table::Meaningful(t[c], g.clusterCount)) continue;
            Problem& p = Add("table-invalid", Severity::Error,
                             "table value " + Hex(t[c]) + " means nothing");
            p.cluster = c;
            p.files = Names(clusterFiles[c]);
        }
    }

    void Chains() {
        // One problem for each file whose chain stopped on a fault, at the cluster where it
        // stopped.
        for (const DiskFile& file : v.Files()) {
            const char* code = nullptr;
            std::string message;
            switch (file.fault) {
                case ChainFault::None:
                    continue;
                case ChainFault::OutOfRange:
                    code = "chain-out-of-range";
                    message = "chain leaves the disk";
                    break;
                case ChainFault::Loop:
                    code = "chain-loop";
                    message = "chain comes back on itself";
                    break;
                case ChainFault::Free:
                    code = "chain-free";
                    message = "chain reaches a cluster that is free, reserved or meaningless";
                    break;
                case ChainFault::System:
                    code = "chain-system";
                    message = "chain reaches a cluster of the system track";
                    break;
            }
            Problem& p = Add(code, Severity::Error, message);
            p.cluster = file.faultCluster;
            p.entry = file.entry;
            p.files = {file.name};
        }
    }

    void Clusters() {
        const auto& t = v.Table();
        for (int c = 0; c < g.clusterCount; ++c) {
            // A cluster in more than one chain is shared.
            if (clusterFiles[c].size() > 1) {
                Problem& p = Add("cluster-shared", Severity::Error,
                                 "cluster in the chains of " +
                                     std::to_string(clusterFiles[c].size()) + " files");
                p.cluster = c;
                p.files = Names(clusterFiles[c]);
            }
            // Free, reserved and meaningless values are left out; the meaningless ones have been
            // reported by Table.
            if (clusterFiles[c].empty() && t[c] != table::kFree && t[c] != table::kReserved &&
                table::Meaningful(t[c], g.clusterCount)) {
                Add("cluster-orphan", Severity::Warning,
                    "cluster marked in use (" + Hex(t[c]) + ") that no file reaches")
                    .cluster = c;
            }
        }
    }

    void Entries() {
        std::map<std::string, const DiskFile*> seen;
        for (const DiskFile& file : v.Files()) {
            // Bits 0x0C of the attribute count as reserved.
            if (file.attribute & 0x0C) {
                Problem& p = Add("attribute-reserved", Severity::Warning,
                                 "attribute " + Hex(file.attribute) + " has reserved bits set");
                p.entry = file.entry;
                p.files = {file.name};
            }
            // Duplicates are found by the raw name bytes. The first entry of a name is kept, and
            // each later one is reported with the number of that first entry.
            const auto [at, fresh] = seen.emplace(file.nameBytes, &file);
            if (!fresh) {
                Problem& p =
                    Add("name-duplicate", Severity::Warning,
                        "entry " + std::to_string(at->second->entry) + " has the same name");
                p.entry = file.entry;
                p.files = {file.name};
            }
        }
        // Live entries after the end mark, which the machine never reads.
        bool ended = false;
        // Unread entries are skipped, and the first read entry starting with 0xFF is the end mark.
        // After it, only entries that are neither deleted (0x00) nor another end mark are
        // reported.
        for (int k = 0; k < g.EntryCount(); ++k) {
            if (!v.EntryRead(k)) continue;
            const unsigned char first = v.Entry(k)[0];
            if (!ended) {
                ended = first == 0xFF;
                continue;
            }
            if (first == 0x00 || first == 0xFF) continue;
            Problem& p = Add("entry-after-end", Severity::Warning, "live entry after the end mark");
            p.entry = k;
            p.files = {FileName(v.Entry(k))};
        }
    }

    // The volume being checked; Files() is what clusterFiles points into.
    const Volume& v;
    const Geometry& g;
    std::vector<Problem> problems;
    // The files whose chains hold each cluster, indexed by cluster number; MapFiles fills it.
    std::vector<std::vector<const DiskFile*>> clusterFiles;
};

}  // namespace

// A fresh Checker is made on each call, so its list of problems starts empty.
std::vector<Problem> CheckVolume(const Volume& volume) {
    return Checker(volume).Run();
}
