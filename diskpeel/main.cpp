// diskpeel: writes out every file of each N88-Disk BASIC 2D disk in a D88 container.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88image.h"
#include "n88volume.h"
#include "platform.h"

namespace {

const char kBanner[] = "N88-Disk BASIC [2D] DISKPEEL version 0.1\n";
// "ファイルをオープンできません" (the file cannot be opened)
const char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1\n";
// "ファイルを書き込めません" (the file cannot be written)
const char kCannotWrite[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\n";
// "フォルダを作成できません" (the folder cannot be created)
const char kCannotMakeFolder[] =
    "\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\n";

int Fail(const char* message) {
    std::fputs(message, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool makeSubdirs = true;
    UseBinaryOutput();
    IgnoreFileSizeSignal();
    MaskControlBytes(OutputIsTerminal());
    std::fputs(kBanner, stderr);
    const std::vector<std::string> arguments = Arguments(argc, argv);
    if (arguments.size() == 2 && arguments[1] == "-d") {
        makeSubdirs = false;
    } else if (arguments.size() != 1) {
        std::fprintf(stderr, "Usage: %s [d88file] [-d]\n", argc > 0 ? argv[0] : "diskpeel");
        std::fputs("       -d : not make sub directory\n", stderr);
        return 1;
    }

    D88Image reader;
    const char* container = arguments[0].c_str();
    if (!reader.Open(container)) return Fail(kCannotOpen);
    ProtectFile(container);
    for (int i = 0; i < reader.ImageCount(); ++i) {
        reader.SelectImage(i);
        reader.SetSectorRange(1, 16);
        if (reader.ReadFailed()) return Fail(kCannotOpen);
        char folder[16];
        std::snprintf(folder, sizeof folder, "%03d", i);
        const std::string diskName = ShownName(reader.DiskName());
        if (makeSubdirs) {
            if (!EnterFolder(folder)) return Fail(kCannotMakeFolder);
            std::printf("\n[%s] -> %s\n", diskName.c_str(), folder);
        } else {
            std::printf("\n[%s]\n", diskName.c_str());
        }
        // A container that cannot be read any more (a failing disk) is not a disk of missing
        // sectors: nothing of it is written.
        LoadVolume(reader);
        if (reader.ReadFailed()) return Fail(kCannotOpen);
        if (!ExtractMembers()) return Fail(kCannotWrite);
        if (makeSubdirs && !LeaveFolder()) return Fail(kCannotMakeFolder);
        // A listing that cannot be written is a failure too (a full disk, a closed terminal).
        if (std::fflush(stdout) != 0) return Fail(kCannotWrite);
    }
    return std::fflush(stdout) == 0 ? 0 : Fail(kCannotWrite);
}
