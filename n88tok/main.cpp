// n88tok: turns N88-BASIC program text into the tokenized form that SAVE "name" writes.
#include <cstdio>
#include <string>
#include <vector>

#include "charset.h"
#include "choices.h"
#include "host.h"
#include "tokenize.h"

namespace {

// Printed on standard error after any command line error, and on standard output for --help.
const char kUsage[] =
    "Usage: n88tok [--utf8 | --raw] [-o OUT] FILE\n"
    "       n88tok --help | --version\n"
    "Turns N88-BASIC program text into the tokenized form that SAVE \"name\" writes. Text that\n"
    "is valid UTF-8 with characters beyond ASCII is read as UTF-8, as n88list --utf8 writes it.\n"
    "  --utf8     read the text as UTF-8 whatever it holds\n"
    "  --raw      read the text as the machine's bytes, never as UTF-8\n"
    "  -o OUT     write the program to OUT, whole or not at all (else to standard output)\n"
    "  -          read standard input\n";
const char kVersion[] = "n88tok 0.1\n";

// 1 is for input or output that failed; 2 is for a command line misused, including binary output
// headed for a terminal.
enum Status { kWritten = 0, kFailed = 1, kUsageError = 2 };

struct Options {
    bool utf8 = false;
    bool raw = false;
    bool help = false;
    bool version = false;
    std::string output;  // empty: standard output
    std::vector<std::string> files;
};

// The options and the file on the command line: what is wrong with them, or "".
std::string ParseArguments(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnd = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" and the empty string count as file names, so argument[0] is never read from an empty
        // argument; after "--" every argument is a file, even one that starts with '-'.
        if (optionsEnd || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--utf8") {
            options.utf8 = true;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "-o") {
            // A second -o is refused rather than taking the place of the first.
            if (!options.output.empty()) return "-o takes one OUT";
            // The name after -o is taken by ++i below, so it is read neither as FILE nor as an
            // option; an empty name is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return "-o needs a file name";
            options.output = arguments[++i];
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            return "unknown option " + argument;
        }
    }
    // --help and --version come before every other check, so they work even without a FILE.
    if (options.help || options.version) return "";
    if (options.utf8 && options.raw) return "--utf8 and --raw cannot be combined";
    if (options.files.empty()) return "no FILE";
    // The second name is given so that the user sees which argument was one too many.
    if (options.files.size() > 1) return "one FILE at a time: " + options.files[1];
    return "";
}

// Reports on standard error and gives the status that main returns.
int Fail(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "n88tok: %s: %s\n", name.c_str(), what.c_str());
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    SetUpProcess("n88tok");
    Options options;
    const std::string wrong = ParseArguments(Arguments(argc, argv), options);
    if (!wrong.empty()) {
        std::fprintf(stderr, "n88tok: %s\n", wrong.c_str());
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? kUsage : kVersion, stdout);
        return std::fflush(stdout) == 0 ? kWritten : kFailed;
    }
    // A tokenized program is no text: a terminal would take its bytes for commands.
    if (options.output.empty() && OutputIsTerminal()) {
        std::fputs("n88tok: the program is binary: write it with -o OUT or redirect it\n", stderr);
        return kUsageError;
    }

    const std::string& path = options.files[0];
    const std::string name = path == "-" ? "standard input" : path;
    std::vector<unsigned char> text;
    // A text longer than the limit comes back Cut and is refused, rather than tokenized only in
    // part.
    const ReadResult read = ReadInput(path, choices::kMaxText, text);
    if (read == ReadResult::Unreadable) return Fail(name, "cannot be read");
    if (read == ReadResult::Cut) return Fail(name, "larger than 16 MiB");
    // --utf8 forces UTF-8 and --raw forces the machine's bytes; with neither, the text's own
    // content decides through IsUtf8Text.
    const bool utf8 =
        options.utf8 ||
        (!options.raw &&
         IsUtf8Text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
    const Tokenized program = TokenizeProgram(text.data(), text.size(), utf8);
    // With an error nothing is written, and the message names the line it was met at.
    if (!program.error.empty()) {
        return Fail(name, "line " + std::to_string(program.errorLine) + ": " + program.error);
    }

    if (options.output.empty()) {
        std::fwrite(program.bytes.data(), 1, program.bytes.size(), stdout);
        // fwrite's count is not checked; flushing and then testing ferror catch a failed write,
        // such as one to a full disk.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            return Fail("standard output", "cannot be written");
        }
        return kWritten;
    }
    FileReplacement out;
    // Replace runs only after Claim gives Replaced; any other result from either step is described
    // and the run fails, with no partial OUT left behind, as the usage says.
    ReplaceResult result = out.Claim(options.output);
    if (result == ReplaceResult::Replaced) {
        result = out.Replace(program.bytes.data(), program.bytes.size());
    }
    if (result != ReplaceResult::Replaced) return Fail(options.output, Describe(result));
    return kWritten;
}
