#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr rlim_t kMostWritten = 512u << 20;
constexpr unsigned kLongestRun = 120;  // seconds

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& argv,
                     const std::string& folder, long fileSizeLimit,
                     const std::vector<std::string>& env, Output output) {
    TempFolder capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    // A terminal's far end, read here while the program writes to the near end.
    const bool toTerminal = output == Output::Terminal || output == Output::ErrorTerminal;
    const int terminal = toTerminal ? posix_openpt(O_RDWR | O_NOCTTY) : -1;
    if (toTerminal &&
        (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || !ptsname(terminal))) {
        return {};
    }
    const std::string terminalPath = terminal >= 0 ? ptsname(terminal) : "";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = output == Output::Terminal ? open(terminalPath.c_str(), O_RDWR)
                        : output == Output::Full
                            ? open("/dev/full", O_WRONLY)
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = output == Output::ErrorTerminal
                            ? open(terminalPath.c_str(), O_RDWR)
                            : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (toTerminal) {
            close(terminal);
            termios raw;  // no line-ending translation: the bytes arrive as written
            const int near = output == Output::Terminal ? out : err;
            if (tcgetattr(near, &raw) == 0) {
                cfmakeraw(&raw);
                tcsetattr(near, TCSANOW, &raw);
            }
        }
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // A program broken so that it writes without end (a device read as a file, say) stops
        // at 512 MiB and after two minutes, whatever the test asked: it never fills the disk or
        // hangs the suite. SIGXFSZ as the shell leaves it: each program must turn it into a
        // failed write.
        signal(SIGXFSZ, SIG_DFL);
        const rlim_t size = fileSizeLimit >= 0 ? static_cast<rlim_t>(fileSizeLimit) : kMostWritten;
        const rlimit limit{size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
        alarm(kLongestRun);
        for (const std::string& setting : env)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    RunResult result;
    if (terminal >= 0) {
        // Until the program has exited and its end of the terminal is closed.
        char buffer[4096];
        std::string& shown = output == Output::Terminal ? result.out : result.err;
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<size_t>(got));
        close(terminal);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    if (output != Output::Terminal && output != Output::Full) result.out = Slurp(outPath);
    if (output != Output::ErrorTerminal) result.err = Slurp(errPath);
    return result;
}

RunResult RunUnderTest(const std::string& built, const char* exeVariable,
                       std::vector<std::string> argv, const std::string& folder, long fileSizeLimit,
                       const std::vector<std::string>& env, Output output) {
    const char* runner = std::getenv("TEST_RUNNER");
    const char* exe = std::getenv(exeVariable);
    if (!runner || !exe) return RunProgram(built, argv, folder, fileSizeLimit, env, output);
    argv[0] = exe;
    argv.insert(argv.begin(), runner);
    return RunProgram(runner, argv, folder, fileSizeLimit, env, output);
}

std::string EnvironmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

TempFolder::TempFolder() {
    // What a run that was killed left (no destructor ran): this user's test folders of more than
    // a day ago, when no test of any run lasts that long.
    static const bool cleaned = [] {
        std::error_code ignored;
        const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& item : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
            struct stat status;
            if (item.path().filename().string().rfind("diskpeel-test-", 0) == 0 &&
                lstat(item.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                status.st_uid == geteuid() && item.last_write_time(ignored) < dayAgo) {
                fs::remove_all(item.path(), ignored);
            }
        }
        return true;
    }();
    (void)cleaned;
    std::string pattern = (fs::temp_directory_path() / "diskpeel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();  // never let a test write into "/"
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::pair<std::string, std::string>> ListFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file() && !item.is_symlink()) {
            files.emplace_back(fs::relative(item.path(), folder).string(),
                               Slurp(item.path().string()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
