// What the end-to-end tests of n88disk's changes share: a folder to work in and the program run
// in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "d88writer.h"
#include "run_program.h"

namespace work {

using fixture::Bytes;

inline Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline RunResult Disk88(const std::string& folder, std::vector<std::string> args, long limit = -1,
                        const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "n88disk");
    return RunUnderTest(N88DISK_PATH, "N88DISK_EXE", args, folder, limit, env);
}

inline std::vector<std::string> Faults(const std::string& words) {
    return {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "RENAME_FAULTS=" + words};
}

inline const std::string kProgramText = "10 PRINT \"\xB1\xB2\"\r\n20 GOTO 10\r\n";

// A folder with a container of two disks (the second with a file on it) and files to put.
struct Work {
    TempFolder folder;
    Bytes container;
    Work() {
        fixture::N88Disk second;
        second.AddFile("OLD", "DAT", Bytes(300, 'O'));
        container = fixture::BuildContainer(
            {fixture::N88Disk().ToImage("FIRST"), second.ToImage("SECOND")});
        fixture::WriteFile(folder / "disk.d88", container);
        fixture::WriteFile(folder / "prog.txt", B(kProgramText));
        fixture::WriteFile(folder / "data.bin", fixture::Pattern(5000, 7));
    }
    Bytes Now() const { return fixture::ReadFile(folder / "disk.d88"); }
    std::vector<std::pair<std::string, std::string>> Files() const {
        return ListFiles(folder.path());
    }
};

}  // namespace work
