// n88disk put: host files onto a disk, as programs, text, machine code or bytes as they are.
#include <cstdio>

#include "common.h"
#include "edit.h"
#include "store.h"

// Printed to stdout for --help, and passed to UsageError with each usage error.
const char kPutUsage[] =
    "Usage: n88disk put [--image N] [--name NAME] [--type basic|ascii|binary] [--load ADDR]\n"
    "                   [--tokenize] [--text] [--raw] [--replace] [--force] [--backup]\n"
    "                   CONTAINER FILE...\n"
    "Stores each FILE on the disk under --name or its own name (at most 6 characters, a dot and\n"
    "3 more), its bytes as they are, the last sector padded with 00.\n"
    "  --tokenize    FILE is program text: store the tokenized program (type basic)\n"
    "  --text        store FILE as SAVE ,A does: CR LF line ends, one 0x1A at the end (ascii)\n"
    "  --raw         take the text of --tokenize and --text as the machine's bytes, never UTF-8\n"
    "  --load ADDR   put a BSAVE header in front: loaded at ADDR (binary)\n"
    "  --type TYPE   basic, ascii or binary, whatever the contents\n"
    "  --replace     replace a file of that name (never a write-protected one)\n"
    "  --force       write to a disk whose directory or table has errors\n"
    "  --backup      keep the container as it was as CONTAINER.bak\n";

namespace {

// An input longer than this reads as Cut and is reported as larger than a disk.
constexpr std::size_t kMaxFile = 1 << 20;  // far more than a disk holds

}  // namespace

int RunPut(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong = ParseArguments(argv,
                                       {"--image", "--name", "--type", "--load", "--tokenize",
                                        "--text", "--raw", "--replace", "--force", "--backup"},
                                       arguments);
    // The mode flags are collected so that a clash can name the first two, for example "--tokenize
    // and --load cannot be combined".
    std::vector<std::string> modes;
    if (arguments.tokenize) modes.push_back("--tokenize");
    if (arguments.text) modes.push_back("--text");
    if (!arguments.load.empty()) modes.push_back("--load");
    // This branch is empty on purpose: after a parse error or --help no further checks run, so
    // --help prints the usage even with flags that clash.
    if (!wrong.empty() || arguments.help) {
    } else if (modes.size() > 1) {
        wrong = modes[0] + " and " + modes[1] + " cannot be combined";
    } else if (!arguments.type.empty() && arguments.type != "basic" && arguments.type != "ascii" &&
               arguments.type != "binary") {
        wrong = "--type is basic, ascii or binary: " + arguments.type;
    } else if (arguments.name.empty()) {
        wrong = OperandsWrong(arguments, 2, SIZE_MAX, "CONTAINER FILE...");
    } else {
        wrong = OperandsWrong(arguments, 2, 2, "CONTAINER FILE (one FILE with --name)");
    }
    if (!wrong.empty()) return UsageError(wrong, kPutUsage);
    if (arguments.help) {
        std::fputs(kPutUsage, stdout);
        return kDone;
    }
    unsigned load = 0;
    // ParseAddress runs only when --load is given; otherwise load stays 0 and is used only for
    // machine code.
    if (!arguments.load.empty() && !ParseAddress(arguments.load, load)) {
        return Report(arguments.load, "no address from 0 to 0xFFFF", kUsageError);
    }
    // This is checked before the container is opened: a "-" operand has no name of its own to
    // store under. The loop starts at 1 because operand 0 is CONTAINER.
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        if (arguments.operands[k] == "-" && arguments.name.empty()) {
            return Report("-", "standard input has no name: give --name NAME", kUsageError);
        }
    }
    ContainerUpdate update;
    int status = update.Open(arguments.operands[0]);
    // A negative status means go on; zero or more is the exit code, which Open has already
    // reported.
    if (status >= 0) return status;
    const int image = update.ChooseImage(arguments);
    if (image < 0) return kUsageError;
    // Before checks the disk as it stands, and with --force it prints the problems it overrides
    // instead of refusing.
    status = update.Before(image, arguments.force);
    if (status >= 0) return status;

    // Every FILE goes through this one editor into the container held in memory; only Commit
    // writes it back, so an early return below writes none of the files.
    DiskEditor editor(update.Container(), image);
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& file = arguments.operands[k];
        std::vector<unsigned char> bytes;
        const ReadResult read = ReadInput(file, kMaxFile, bytes);
        if (read == ReadResult::Unreadable) return Report(file, "cannot be read");
        if (read == ReadResult::Cut) return Report(file, "larger than a disk");
        std::string nameBytes, error;
        // The stored name comes from --name when given, otherwise from the FILE operand as typed.
        if (!DiskName(arguments.name.empty() ? file : arguments.name, nameBytes, error)) {
            return Report(arguments.name.empty() ? file : arguments.name, error);
        }
        // The check above lets at most one mode flag be set; with none the bytes are stored as
        // they are. --type is passed on separately to PrepareFile.
        const StoreAs how = arguments.tokenize        ? StoreAs::Program
                            : arguments.text          ? StoreAs::Text
                            : !arguments.load.empty() ? StoreAs::MachineCode
                                                      : StoreAs::Bytes;
        const FileForDisk prepared =
            PrepareFile(std::move(bytes), how, load, arguments.type, arguments.raw);
        if (!prepared.error.empty()) return Report(file, prepared.error);
        if (!editor.Put(nameBytes, prepared.attribute, prepared.bytes, arguments.replace, error)) {
            // The report names the file by its name on the disk, built from nameBytes, not by the
            // host path.
            return Report(FileName(reinterpret_cast<const unsigned char*>(nameBytes.data())),
                          error);
        }
    }
    // Commit checks the disk again after the changes and writes the container back only if that
    // check passes.
    return update.Commit(image, arguments.backup);
}
