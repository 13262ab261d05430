// hdrtrim: removes the 4-byte BSAVE header from a file in place, keeping the file as it was under
// the name FILE.bak.
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace {

const char kUsage[] =
    "HDRTRIM.EXE: cut top 4-byte header (for BSAVE file)\n\nUsage: hdrtrim file\n";

// A message in the machine's Shift_JIS, as the programs of the time wrote it, and the same words
// in UTF-8 for a terminal that shows UTF-8.
struct Message {
    const char* shiftJis;
    const char* utf8;
};
// "ファイルを読み込めません。" (the file cannot be read)
const Message kCannotRead = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x42\n",
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE"
    "\xBC"
    "\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n"};
// "ファイルを書き込めません。" (the file cannot be written)
const Message kCannotWrite = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x42\n",
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE"
    "\xBC"
    "\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n"};
// "バックアップファイルが既に存在します。" (the backup file exists already)
const Message kBackupExists = {
    "\x83\x6F\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8A"
    "\xF9\x82\xC9\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7\x81\x42\n",
    "\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x95\xE3\x82"
    "\xA1"
    "\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE6\x97\xA2\xE3\x81\xAB\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81"
    "\x97"
    "\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\n"};

bool utf8Errors = false;  // standard error is a terminal that shows UTF-8

constexpr long kHeaderSize = 4;

enum class CopyResult { Copied, ReadFailed, WriteFailed };

// Copies everything after the header, every byte value as it is, in pieces of 1 MiB: as fast as
// the kernel copies a file by itself, which it does slower from an offset that is not a multiple of
// its page size.
CopyResult CopyAfterHeader(std::FILE* in, std::FILE* out) {
    if (std::fseek(in, kHeaderSize, SEEK_SET) != 0) return CopyResult::ReadFailed;
    static char buffer[1 << 20];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got == 0) break;
        if (std::fwrite(buffer, 1, got, out) != got) return CopyResult::WriteFailed;
    }
    return std::ferror(in) ? CopyResult::ReadFailed : CopyResult::Copied;
}

int Fail(const char* message) {
    std::fputs(message, stderr);
    return 1;
}

int Fail(const Message& message) {
    return Fail(utf8Errors ? message.utf8 : message.shiftJis);
}

}  // namespace

int main(int argc, char** argv) {
    UseBinaryOutput();
    SetUpProcess();
    utf8Errors = ErrorTakesUtf8();
    const std::vector<std::string> arguments = Arguments(argc, argv);
    // A file named so is reached as ./--help.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        std::fputs(arguments[0] == "--help" ? kUsage : "hdrtrim 0.1\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : Fail(kCannotWrite);
    }
    if (arguments.size() != 1) return Fail(kUsage);
    const std::string& target = arguments[0];
    const std::string temporary = target + ".$$$";
    const std::string backup = target + ".bak";

    // The target stays open, and claimed, until the run is over.
    std::FILE* in = nullptr;
    const OpenResult opened = OpenTarget(target.c_str(), in);
    if (opened == OpenResult::Unreadable) return Fail(kCannotRead);
    if (opened == OpenResult::Busy) return Fail(kCannotWrite);
    if (NameExists(backup.c_str())) return Fail(kBackupExists);
    RemoveOnInterrupt(temporary.c_str());
    std::FILE* out = CreateTemporary(temporary.c_str(), in);
    if (!out) return Fail(kCannotWrite);
    std::setvbuf(in, nullptr, _IONBF, 0);  // the copy has a large buffer of its own
    std::setvbuf(out, nullptr, _IONBF, 0);

    // The copy is on the disk before any name changes, so that no power loss can leave the
    // target's name on a file whose contents never arrived.
    const CopyResult copied = CopyAfterHeader(in, out);
    const bool flushed = copied == CopyResult::Copied && FlushToDisk(out);
    const bool closed = std::fclose(out) == 0;
    if (copied != CopyResult::Copied || !flushed || !closed) {
        RemoveFile(temporary.c_str());
        return Fail(copied == CopyResult::ReadFailed ? kCannotRead : kCannotWrite);
    }

    // No signal comes between the two names changing.
    HoldInterrupts();
    const RenameResult swapped = SwapIn(target.c_str(), temporary.c_str(), backup.c_str());
    if (swapped != RenameResult::Renamed) {
        RemoveFile(temporary.c_str());
        return Fail(swapped == RenameResult::NameTaken ? kBackupExists : kCannotWrite);
    }
    FlushFolderOf(target.c_str());
    std::fclose(in);
    return 0;
}
