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
const char kUsage[] = "Usage: %s [d88file] [-d]\n       -d : not make sub directory\n";

// A message in the machine's Shift_JIS, as the programs of the time wrote it, and the same words
// in UTF-8 for a terminal that shows UTF-8.
struct Message {
    const char* shiftJis;
    const char* utf8;
};
// "ファイルをオープンできません" (the file cannot be opened)
const Message kCannotOpen = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1\n",
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83"
    "\x97"
    "\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n"};
// "ファイルを書き込めません" (the file cannot be written)
const Message kCannotWrite = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\n",
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE"
    "\xBC"
    "\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n"};
// "フォルダを作成できません" (the folder cannot be created)
const Message kCannotMakeFolder = {
    "\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\n",
    "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80\xE3\x82\x92\xE4\xBD\x9C\xE6\x88\x90\xE3\x81"
    "\xA7"
    "\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n"};

bool utf8Errors = false;  // standard error is a terminal that shows UTF-8

int Fail(const Message& message) {
    std::fputs(utf8Errors ? message.utf8 : message.shiftJis, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool makeSubdirs = true;
    UseBinaryOutput();
    IgnoreFileSizeSignal();
    MaskControlBytes(OutputIsTerminal());
    utf8Errors = ErrorTakesUtf8();
    std::fputs(kBanner, stderr);
    const std::vector<std::string> arguments = Arguments(argc, argv);
    const char* program = argc > 0 ? argv[0] : "diskpeel";
    // A file named so is reached as ./--help.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        if (arguments[0] == "--help") {
            std::printf(kUsage, program);
        } else {
            std::fputs("diskpeel 0.1\n", stdout);
        }
        return std::fflush(stdout) == 0 ? 0 : Fail(kCannotWrite);
    }
    if (arguments.size() == 2 && arguments[1] == "-d") {
        makeSubdirs = false;
    } else if (arguments.size() != 1) {
        std::fprintf(stderr, kUsage, program);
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
