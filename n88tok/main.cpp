// n88tok: turns N88-BASIC program text into the tokenized form that SAVE "name" writes.
#include <cstdio>
#include <string>
#include <vector>

#include "choices.h"
#include "host.h"
#include "tokenize.h"

namespace {

const char kUsage[] =
    "Usage: n88tok [--utf8] [-o OUT] FILE\n"
    "       n88tok --help | --version\n"
    "Turns N88-BASIC program text into the tokenized form that SAVE \"name\" writes.\n"
    "  --utf8     read the text as UTF-8, as n88list --utf8 writes it\n"
    "  -o OUT     write the program to OUT, whole or not at all (else to standard output)\n"
    "  -          read standard input\n";
const char kVersion[] = "n88tok 0.1\n";

enum Status { kWritten = 0, kFailed = 1, kUsageError = 2 };

struct Options {
    bool utf8 = false;
    bool help = false;
    bool version = false;
    std::string output;  // empty: standard output
    std::vector<std::string> files;
};

// The options and the file on the command line; false for a usage error.
bool ParseArguments(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnd = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnd || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--utf8") {
            options.utf8 = true;
        } else if (argument == "-o" && i + 1 < arguments.size() && !arguments[i + 1].empty() &&
                   options.output.empty()) {
            options.output = arguments[++i];
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            return false;
        }
    }
    return options.help || options.version || options.files.size() == 1;
}

int Fail(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "n88tok: %s: %s\n", name.c_str(), what.c_str());
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    SetUpProcess("n88tok");
    Options options;
    if (!ParseArguments(Arguments(argc, argv), options)) {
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
    const ReadResult read = ReadInput(path, choices::kMaxText, text);
    if (read == ReadResult::Unreadable) return Fail(name, "cannot be read");
    if (read == ReadResult::Cut) return Fail(name, "larger than 16 MiB");
    const Tokenized program = TokenizeProgram(text.data(), text.size(), options.utf8);
    if (!program.error.empty()) {
        return Fail(name, "line " + std::to_string(program.errorLine) + ": " + program.error);
    }

    if (options.output.empty()) {
        std::fwrite(program.bytes.data(), 1, program.bytes.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            return Fail("standard output", "cannot be written");
        }
        return kWritten;
    }
    FileReplacement out;
    ReplaceResult result = out.Claim(options.output);
    if (result == ReplaceResult::Replaced) {
        result = out.Replace(program.bytes.data(), program.bytes.size());
    }
    if (result != ReplaceResult::Replaced) return Fail(options.output, Describe(result));
    return kWritten;
}
