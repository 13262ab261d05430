// What is wrong with an N88-BASIC disk, fsck-style: each problem once, with where it lies and
// which files it touches.
#pragma once

#include <string>
#include <vector>

#include "volume.h"

enum class Severity {
    Error,    // some file's bytes or the disk's structure cannot be trusted
    Warning,  // the disk reads fine but is not as the machine leaves it
};

struct Problem {
    std::string code;  // sector-missing, table-copies-differ, chain-loop, ...
    Severity severity = Severity::Error;
    std::string message;             // what is wrong, in words
    int track = -1, record = -1;     // the sector it lies in, if any (no record: the whole track)
    int lastTrack = -1;              // a run of whole tracks ends here
    int cluster = -1;                // the cluster, if any
    int entry = -1;                  // the directory entry, if any
    std::vector<std::string> files;  // the names of the files it touches (the disk's bytes)
};

// Every problem of the image the volume was read from, in the order: not an N88 disk (and then
// only the track entries), track entries that lead nowhere, sectors, the allocation table,
// chains, clusters, directory entries.
std::vector<Problem> CheckVolume(const Volume& volume);
