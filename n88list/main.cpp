// n88list: lists N88-BASIC programs saved in tokenized form as the text that the machine's LIST
// prints.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charset.h"
#include "choices.h"
#include "host.h"
#include "listing.h"

namespace {

const char kUsage[] =
    "Usage: n88list [--utf8 | --raw | --save] FILE...\n"
    "       n88list --help | --version\n"
    "Lists N88-BASIC programs saved in tokenized form, or with \",A\", as LIST prints them.\n"
    "  --utf8     write the PC-8801 characters as UTF-8 (the default on a UTF-8 terminal)\n"
    "  --raw      write the PC-8801 characters as they are, on a terminal too\n"
    "  --save     write what SAVE \"name\",A would write (one FILE only)\n"
    "  -          read standard input\n";
const char kVersion[] = "n88list 0.1\n";

enum Status { kListed = 0, kNotListed = 1, kUsageError = 2 };

struct Options {
    bool utf8 = false;
    bool raw = false;
    bool save = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// The options and files on the command line: what is wrong with them, or "".
std::string ParseArguments(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnd = false;
    for (const std::string& argument : arguments) {
        if (optionsEnd || argument == "-" || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--utf8") {
            options.utf8 = true;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "--save") {
            options.save = true;
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            return "unknown option " + argument;
        }
    }
    if (options.help || options.version) return "";
    if (options.files.empty()) return "no FILE";
    if (options.utf8 && options.raw) return "--utf8 and --raw cannot be combined";
    if (options.save && options.utf8) return "--save and --utf8 cannot be combined";
    if (options.save && options.files.size() != 1) return "--save takes one FILE";
    return "";
}

// A line as it goes to standard output. On a terminal, the bytes that steer it (0x00-0x1F, 0x7F)
// show as '?', so that a string in a program cannot clear the screen of whoever lists it.
std::string Shown(std::string_view line, const Options& options, bool terminal) {
    std::string shown = options.utf8 ? ToUtf8(line) : std::string(line);
    if (terminal) {
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
    }
    return shown;
}

// A message on standard error, after all that was written on standard output, so that on a terminal
// each stands after the lines it is about.
void Report(const std::string& name, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "n88list: %s: %s\n", name.c_str(), what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    SetUpProcess("n88list");
    Options options;
    const std::string wrong = ParseArguments(Arguments(argc, argv), options);
    if (!wrong.empty()) {
        std::fprintf(stderr, "n88list: %s\n", wrong.c_str());
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? kUsage : kVersion, stdout);
        return std::fflush(stdout) == 0 ? kListed : kNotListed;
    }

    const bool terminal = !options.save && OutputIsTerminal();
    // A UTF-8 terminal shows the machine's own bytes as garbage: it gets UTF-8 unless --raw asks
    // for the bytes. A file or a pipe gets the bytes unless --utf8 asks for UTF-8.
    if (terminal && !options.raw && TerminalTakesUtf8()) options.utf8 = true;
    const bool headings = options.files.size() > 1;
    int status = kListed;
    bool anyHeading = false;
    std::vector<unsigned char> bytes;
    for (const std::string& path : options.files) {
        const std::string name = path == "-" ? "standard input" : path;
        // Every file has its heading, as with head, so that its messages stand under it.
        if (headings) {
            std::printf("%s==> %s <==\n", anyHeading ? "\n" : "", name.c_str());
            std::fflush(stdout);
            anyHeading = true;
        }
        // Only as many bytes are read as a program can take; the rest of a longer file is left.
        if (ReadInput(path, choices::kMaxInput, bytes) == ReadResult::Unreadable) {
            Report(name, "cannot be read");
            status = kNotListed;
            continue;
        }
        const Listing listing = ListProgram(bytes.data(), bytes.size());
        if (listing.form == ProgramForm::None) {
            Report(name, "not an N88-BASIC program");
            status = kNotListed;
            continue;
        }
        for (std::size_t k = 0; k < listing.LineCount(); ++k) {
            const std::string out = options.save
                                        ? std::string(listing.Line(k)) + choices::kSavedLineEnd
                                        : Shown(listing.Line(k), options, terminal) + "\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
        if (options.save) std::putchar(choices::kSavedEnd);
        for (const UnknownToken& unknown : listing.unknownTokens) {
            char code[16];
            std::snprintf(code, sizeof code, unknown.code > 0xFF ? "0x%04X" : "0x%02X",
                          unknown.code);
            Report(name, "line " + std::to_string(unknown.lineNumber) + ": unknown token " + code);
        }
        if (listing.damage == Damage::AfterLine) {
            Report(name, "damaged after line " + std::to_string(listing.lastLine));
        } else if (listing.damage == Damage::AtFirstLine) {
            Report(name, "damaged at its first line");
        }
        if (listing.damage != Damage::None || !listing.unknownTokens.empty()) status = kNotListed;
    }
    // A listing that cannot be written (a full disk) is no listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Report("standard output", "cannot be written");
        return kNotListed;
    }
    return status;
}
