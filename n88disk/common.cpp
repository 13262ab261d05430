/*
 * Shared command-line plumbing for the n88disk commands: usage texts, an option parser, messages
 * on standard error, container loading, and file lookup by name or by pattern. A reading command
 * calls OpenImages, which runs ParseArguments, checks the operand count, answers --help, loads the
 * container and selects images, returning -1 to mean carry on and any other value as the exit
 * status. Every message passes through ForTerminal so that names show in the terminal's character
 * set. Standard output is flushed before each message so that output and errors keep their order.
 */
#include "common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "charset.h"
#include "host.h"
#include "report.h"

const char kUsage[] =
    "Usage: n88disk ls    [--json] [--utf8] [--image N] CONTAINER\n"
    "       n88disk check [--json] [--utf8] [--image N] CONTAINER\n"
    "       n88disk get   [--image N] [--trim] [--force] CONTAINER NAME... [-o OUT]\n"
    "       n88disk new   [--name DISKNAME] [--raw] [--append] CONTAINER\n"
    "       n88disk put   [--image N] [--name NAME] [--type basic|ascii|binary] [--load ADDR]\n"
    "                     [--tokenize] [--text] [--raw] [--replace] [--force] [--backup]\n"
    "                     CONTAINER FILE...\n"
    "       n88disk rm    [--image N] [--force] [--backup] CONTAINER NAME...\n"
    "       n88disk attr  [--image N] [--force] [--backup] CONTAINER NAME (+P|-P|+R|-R)...\n"
    "       n88disk rename [--image N] [--force] [--backup] CONTAINER OLD NEW\n"
    "       n88disk convert [--image N] [--name DISKNAME] [--raw] [--double-step] [--force]\n"
    "                     SOURCE TARGET\n"
    "       n88disk split [-o DIR] CONTAINER\n"
    "       n88disk join  [--force] TARGET CONTAINER...\n"
    "       n88disk --help | --version | COMMAND --help\n"
    "Lists, checks, reads and writes the files of the N88-BASIC 2D disks in a D88 container;\n"
    "converts any disk between D88, HFE and raw images, splits and joins containers.\n";
const char kLsUsage[] =
    "Usage: n88disk ls [--json] [--utf8] [--image N] CONTAINER\n"
    "Lists the files of each disk (of disk N, counted from 0): name, type and flags, size, true\n"
    "length, load and end address, first cluster and number of clusters, damage.\n"
    "  --json     one JSON document\n"
    "  --utf8     names as UTF-8 (the default on a UTF-8 terminal)\n";
const char kCheckUsage[] =
    "Usage: n88disk check [--json] [--utf8] [--image N] CONTAINER\n"
    "Reports each problem of each disk once: errors (bytes or structure that cannot be trusted)\n"
    "and warnings. Status 0 when no error was found, 1 when one was.\n"
    "  --json     one JSON document\n"
    "  --utf8     names as UTF-8 (the default on a UTF-8 terminal)\n";
const char kGetUsage[] =
    "Usage: n88disk get [--image N] [--trim] [--force] CONTAINER NAME... [-o OUT]\n"
    "Writes each named file into the current folder under its name, as its chain gives it. A\n"
    "NAME with * or ? takes every file it matches, as the shell matches names.\n"
    "  --trim     cut each file to its true length where that is known\n"
    "  --force    replace host files that exist already\n"
    "  -o OUT     write the one file to OUT instead (- for standard output, where a text file\n"
    "             shows as text on a terminal), or every file into the folder OUT\n";

// Returns an empty string on success, otherwise the first problem found, leaving `parsed` partly
// filled. After "--", and for "-" alone or an empty argument, everything counts as an operand;
// every other dash argument must be in `known`.
std::string ParseArguments(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& known, CommandLine& parsed) {
    const auto knows = [&](const std::string& option) {
        return std::find(known.begin(), known.end(), option) != known.end();
    };
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
            parsed.operands.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help") {
            parsed.help = true;
        } else if ((a == "-P" || a == "-R") && knows("flags")) {
            parsed.operands.push_back(a);  // attr's flags to clear
        } else if (!knows(a)) {
            return "unknown option " + a;
        } else if (a == "--name" || a == "--type" || a == "--load") {
            // The next argument is taken as the value even when it starts with a dash, so "--name
            // -x" names a file "-x"; an empty value, or the option given twice, is refused.
            std::string& value = a == "--name"   ? parsed.name
                                 : a == "--type" ? parsed.type
                                                 : parsed.load;
            if (!value.empty()) return a + " given twice";
            if (!hasValue || arguments[i + 1].empty()) return a + " needs a value";
            value = arguments[++i];
        } else if (a == "--image") {
            if (parsed.image >= 0) return "--image given twice";
            if (!hasValue) return "--image needs a number";
            const std::string& value = arguments[++i];
            char* end = nullptr;
            // The first character must be a digit and nothing may trail the number, so "+3", " 3"
            // and "3x" are refused while "07" gives 7; values of MaxDisks and above are refused
            // too.
            const long image = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || value[0] < '0' || value[0] > '9' ||
                image >= D88Container::MaxDisks) {
                return "--image needs a number from 0 to 63: " + value;
            }
            parsed.image = static_cast<int>(image);
        } else if (a == "-o") {
            if (parsed.outputGiven) return "-o takes one FILE";
            if (!hasValue || arguments[i + 1].empty()) return "-o needs a file name";
            parsed.output = arguments[++i];
            parsed.outputGiven = true;
        } else {
            // The last arm has no test of its own: any known option not named in this chain sets
            // backup, so a new flag needs its own arm here as well as a place in `known`.
            bool& flag = a == "--json"          ? parsed.json
                         : a == "--utf8"        ? parsed.utf8
                         : a == "--trim"        ? parsed.trim
                         : a == "--append"      ? parsed.append
                         : a == "--tokenize"    ? parsed.tokenize
                         : a == "--text"        ? parsed.text
                         : a == "--replace"     ? parsed.replace
                         : a == "--force"       ? parsed.force
                         : a == "--raw"         ? parsed.raw
                         : a == "--double-step" ? parsed.doubleStep
                                                : parsed.backup;
            flag = true;
        }
    }
    return "";
}

namespace {

// A message as the terminal may show it (see MessageText).
std::string ForTerminal(const std::string& text) {
    // Static, so the terminal is queried only once per run.
    static const bool utf8 = TerminalTakesUtf8();
    return MessageText(text, utf8);
}

}  // namespace

// With an empty `what` only the usage text is printed.
int UsageError(const std::string& what, const char* usage) {
    std::fflush(stdout);
    if (!what.empty()) std::fprintf(stderr, "n88disk: %s\n", ForTerminal(what).c_str());
    std::fputs(usage, stderr);
    return kUsageError;
}

// Empty when the count lies within least to most; when there are too many operands the message
// names the first extra one, operands[most], for example "b" for operands a, b, c with most 1.
std::string OperandsWrong(const CommandLine& arguments, std::size_t least, std::size_t most,
                          const char* wanted) {
    const std::size_t count = arguments.operands.size();
    if (count < least) return std::string("missing operands: ") + wanted;
    if (count > most) {
        return "one operand too many (" + arguments.operands[most] + "): " + wanted;
    }
    return "";
}

int Report(const std::string& what, const std::string& message, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "n88disk: %s: %s\n", ForTerminal(what).c_str(),
                 ForTerminal(message).c_str());
    return status;
}

// With writesFiles the whole file is read into a vector that the container takes over, giving an
// editable copy; otherwise the container is built on loaded->file's data. Each failure is reported
// here and gives nullptr.
std::unique_ptr<LoadedContainer> LoadContainer(const std::string& path, bool writesFiles) {
    auto loaded = std::make_unique<LoadedContainer>();
    std::vector<unsigned char> bytes;
    const ReadResult read = writesFiles ? ReadInput(path, D88Container::MaxSize, bytes)
                                        : loaded->file.Open(path, D88Container::MaxSize);
    if (read == ReadResult::Unreadable) {
        Report(path, "cannot be read");
        return nullptr;
    }
    if (read == ReadResult::Cut) {
        // Shifting by 20 turns the byte limit into whole MiB, rounded down.
        Report(path, "larger than " + std::to_string(D88Container::MaxSize >> 20) + " MiB");
        return nullptr;
    }
    const unsigned char* data = writesFiles ? bytes.data() : loaded->file.data();
    if (!D88Container::Recognised(data, writesFiles ? bytes.size() : loaded->file.size())) {
        Report(path, "not a D88 container");
        return nullptr;
    }
    loaded->container =
        writesFiles ? std::make_unique<D88Container>(std::move(bytes))
                    : std::make_unique<D88Container>(loaded->file.data(), loaded->file.size());
    return loaded;
}

// --utf8 forces UTF-8; without it, UTF-8 is used only when standard output is a terminal that
// takes it.
bool UseUtf8(const CommandLine& arguments) {
    return arguments.utf8 || (OutputIsTerminal() && TerminalTakesUtf8());
}

// An exact match wins first, against `name` and also against its UTF-8 conversion when that
// conversion succeeds and differs. Otherwise an ASCII-only case-insensitive match is tried: "prog"
// finds "PROG", but with both "PROG" and "Prog" on the disk the result is nullptr. Several entries
// with the same exact name give the first.
const DiskFile* FindFile(const Volume& volume, const std::string& name) {
    std::string mapped, error;
    const bool fromUtf8 = FromUtf8(name, mapped, error) && mapped != name;
    for (const DiskFile& file : volume.Files()) {
        if (file.name == name || (fromUtf8 && file.name == mapped)) return &file;
    }
    const auto lower = [](std::string s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    };
    const DiskFile* found = nullptr;
    for (const DiskFile& file : volume.Files()) {
        if (lower(file.name) != lower(name) && !(fromUtf8 && lower(file.name) == lower(mapped))) {
            continue;
        }
        if (found && found->name != file.name) return nullptr;  // two files: no guess
        if (!found) found = &file;
    }
    return found;
}

namespace {

// Whether `name` matches `pattern`, in which * stands for any run of characters and ? for any
// one, as the shell matches file names.
bool Matches(const std::string& pattern, const std::string& name) {
    // Backtracking match: `star` keeps the last '*' and `resume` the name position it covered up
    // to; on a mismatch the star takes one more character. For pattern "A*C" and name "ABCC", the
    // first C matches at n 2, the pattern then ends early, the star takes up to n 3, and the last
    // C matches, so the result is true. Trailing stars match the empty rest.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

// A plain name goes through FindFile, with its case-insensitive fallback; only a name with * or ?
// is then matched as a pattern, case-sensitively, on its UTF-8 conversion when that succeeds. The
// result is empty when nothing matches.
std::vector<const DiskFile*> FindFiles(const Volume& volume, const std::string& name) {
    if (const DiskFile* file = FindFile(volume, name)) return {file};
    std::vector<const DiskFile*> found;
    if (name.find_first_of("*?") == std::string::npos) return found;
    std::string mapped, error;
    const std::string pattern = FromUtf8(name, mapped, error) ? mapped : name;
    for (const DiskFile& file : volume.Files()) {
        if (Matches(pattern, file.name)) found.push_back(&file);
    }
    return found;
}

// The images a command takes: every image, or the one --image names.
bool SelectImages(const D88Container& container, const CommandLine& arguments,
                  std::vector<int>& images) {
    // An --image past the last disk gives false; otherwise images are appended in container order.
    const int count = static_cast<int>(container.Disks().size());
    if (arguments.image >= 0) {
        if (arguments.image >= count) return false;
        images = {arguments.image};
        return true;
    }
    for (int i = 0; i < count; ++i)
        images.push_back(i);
    return true;
}

int OpenImages(const std::vector<std::string>& argv, const std::vector<std::string>& known,
               const char* usage, CommandLine& arguments, std::unique_ptr<LoadedContainer>& loaded,
               std::vector<int>& images) {
    std::string wrong = ParseArguments(argv, known, arguments);
    // The operand count is checked only without --help, so "ls --help" works without a container.
    if (wrong.empty() && !arguments.help) wrong = OperandsWrong(arguments, 1, 1, "CONTAINER");
    if (!wrong.empty()) return UsageError(wrong, usage);
    if (arguments.help) {
        std::fputs(usage, stdout);
        return kDone;
    }
    loaded = LoadContainer(arguments.operands[0], false);
    if (!loaded) return kFailed;
    if (!SelectImages(*loaded->container, arguments, images)) {
        return Report(arguments.operands[0], "has no image " + std::to_string(arguments.image),
                      kUsageError);
    }
    // -1 tells the caller that everything is loaded and it should carry on.
    return -1;
}
