// n88disk: lists, checks, reads and writes the files of the N88-BASIC 2D disks in a D88
// container.
#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "host.h"

int main(int argc, char** argv) {
    SetUpProcess("n88disk");
    std::vector<std::string> arguments = Arguments(argc, argv);
    // Only a lone --help or --version is answered here, so "ls --help" still reaches the command's
    // own parsing.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        std::fputs(arguments[0] == "--help" ? kUsage : "n88disk 0.1\n", stdout);
        // Even the help text counts as failed when stdout cannot be flushed, for example on a full
        // disk.
        return std::fflush(stdout) == 0 ? kDone : kFailed;
    }
    if (arguments.empty()) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    // A copy, not a reference: the erase that follows would leave a reference to the first
    // argument dangling.
    const std::string command = arguments[0];
    arguments.erase(arguments.begin());
    int status;
    if (command == "ls") {
        status = RunLs(arguments);
    } else if (command == "check") {
        status = RunCheck(arguments);
    } else if (command == "get") {
        status = RunGet(arguments);
    } else if (command == "new") {
        status = RunNew(arguments);
    } else if (command == "put") {
        status = RunPut(arguments);
    } else if (command == "rm") {
        status = RunRm(arguments);
    } else if (command == "attr") {
        status = RunAttr(arguments);
    } else if (command == "rename") {
        status = RunRename(arguments);
    } else if (command == "convert") {
        status = RunConvert(arguments);
    } else if (command == "split") {
        status = RunSplit(arguments);
    } else if (command == "join") {
        status = RunJoin(arguments);
    } else {
        // An unknown command returns at once, before the flush check below.
        return UsageError("unknown command " + command, kUsage);
    }
    // A listing that cannot be written (a full disk) is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return Report("standard output", "cannot be written");
    }
    return status;
}
