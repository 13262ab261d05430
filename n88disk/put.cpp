// n88disk put: host files onto a disk, as programs, text, machine code or bytes as they are.
#include <cstdio>

#include "charset.h"
#include "choices.h"
#include "common.h"
#include "edit.h"
#include "listing.h"
#include "tokenize.h"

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

// The disk name for a host file name: its last part, ASCII, and half-width katakana typed as
// UTF-8.
bool DiskName(const std::string& host, std::string& bytes, std::string& error) {
    std::string name = host.substr(host.find_last_of("/\\") + 1);
    std::string mapped;
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        if (!FromUtf8(name, mapped, error)) {
            error = "a file name holds ASCII and half-width katakana only";
            return false;
        }
        for (const char c : mapped) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x80 && (u < 0xA1 || u > 0xDF)) {
                error = "a file name holds ASCII and half-width katakana only";
                return false;
            }
        }
        name = mapped;
    }
    return EntryName(name, bytes, error);
}

namespace {

constexpr std::size_t kMaxFile = 1 << 20;  // far more than a disk holds

// Text as SAVE "name",A stores it: up to its first 0x1A, every line ended by CR LF, one 0x1A.
std::vector<unsigned char> SavedText(const std::vector<unsigned char>& text) {
    std::vector<unsigned char> out;
    for (std::size_t k = 0; k < text.size() && text[k] != 0x1A; ++k) {
        if (text[k] == '\r' || text[k] == '\n') {
            if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
            out.push_back('\r');
            out.push_back('\n');
        } else {
            out.push_back(text[k]);
        }
    }
    out.push_back(0x1A);
    return out;
}

// The attribute of bytes stored as they are: a program when they decode as one, machine code
// when they start with a BSAVE header that gives their length, else text or data.
unsigned char Guessed(const std::vector<unsigned char>& bytes) {
    const Listing listing = ListProgram(bytes.data(), bytes.size());
    if (listing.form == ProgramForm::Tokenized && listing.damage == Damage::None) return 0x80;
    if (bytes.size() >= 4) {
        const unsigned start = bytes[0] | bytes[1] << 8, end = bytes[2] | bytes[3] << 8;
        if (start <= end && 4 + (end - start) == bytes.size()) return 0x01;
    }
    return 0x00;
}

}  // namespace

int RunPut(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::string wrong = ParseArguments(argv,
                                       {"--image", "--name", "--type", "--load", "--tokenize",
                                        "--text", "--raw", "--replace", "--force", "--backup"},
                                       arguments);
    std::vector<std::string> modes;
    if (arguments.tokenize) modes.push_back("--tokenize");
    if (arguments.text) modes.push_back("--text");
    if (!arguments.load.empty()) modes.push_back("--load");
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
    if (!arguments.load.empty() && !ParseAddress(arguments.load, load)) {
        return Report(arguments.load, "no address from 0 to 0xFFFF", kUsageError);
    }
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        if (arguments.operands[k] == "-" && arguments.name.empty()) {
            return Report("-", "standard input has no name: give --name NAME", kUsageError);
        }
    }
    ContainerUpdate update;
    int status = update.Open(arguments.operands[0]);
    if (status >= 0) return status;
    const int image = update.ChooseImage(arguments);
    if (image < 0) return kUsageError;
    status = update.Before(image, arguments.force);
    if (status >= 0) return status;

    DiskEditor editor(update.Container(), image);
    for (std::size_t k = 1; k < arguments.operands.size(); ++k) {
        const std::string& file = arguments.operands[k];
        std::vector<unsigned char> bytes;
        const ReadResult read = ReadInput(file, kMaxFile, bytes);
        if (read == ReadResult::Unreadable) return Report(file, "cannot be read");
        if (read == ReadResult::Cut) return Report(file, "larger than a disk");
        std::string nameBytes, error;
        if (!DiskName(arguments.name.empty() ? file : arguments.name, nameBytes, error)) {
            return Report(arguments.name.empty() ? file : arguments.name, error);
        }
        unsigned char attribute = 0x00;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (arguments.tokenize) {
            const Tokenized program =
                TokenizeProgram(bytes.data(), bytes.size(), !arguments.raw && IsUtf8Text(text));
            if (!program.error.empty()) {
                return Report(file,
                              "line " + std::to_string(program.errorLine) + ": " + program.error);
            }
            bytes = program.bytes;
            attribute = 0x80;
        } else if (arguments.text) {
            const std::string machine = arguments.raw ? std::string(text) : MachineText(text);
            bytes = SavedText(std::vector<unsigned char>(machine.begin(), machine.end()));
        } else if (!arguments.load.empty()) {
            if (load + bytes.size() > 0xFFFF) {
                return Report(file, "does not fit in memory when loaded at " + arguments.load);
            }
            const unsigned end = load + static_cast<unsigned>(bytes.size());
            const unsigned char header[] = {
                static_cast<unsigned char>(load), static_cast<unsigned char>(load >> 8),
                static_cast<unsigned char>(end), static_cast<unsigned char>(end >> 8)};
            bytes.insert(bytes.begin(), header, header + 4);
            attribute = 0x01;
        } else {
            attribute = Guessed(bytes);
        }
        if (arguments.type == "basic") attribute = 0x80;
        if (arguments.type == "ascii") attribute = 0x00;
        if (arguments.type == "binary") attribute = 0x01;
        if (!editor.Put(nameBytes, attribute, bytes, arguments.replace, error)) {
            return Report(FileName(reinterpret_cast<const unsigned char*>(nameBytes.data())),
                          error);
        }
    }
    return update.Commit(image, arguments.backup);
}
