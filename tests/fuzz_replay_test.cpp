// Replays the fuzzers' seeds and every input that ever made a fuzz target fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "d88writer.h"
#include "fuzz/harness.h"

namespace {

// Calls `replay` with every input kept in the folders, and counts them.
template <typename Replay>
int ReplayFolders(std::initializer_list<const char*> folders, Replay replay) {
    // Counts the inputs replayed, so the test can tell an empty folder from one whose inputs all
    // passed.
    int replayed = 0;
    for (const char* folder : folders) {
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            // Skips anything that is not a regular file, and any README.md, so a folder can hold a
            // note without it being fed to a target as input.
            if (!item.is_regular_file() || item.path().filename() == "README.md") continue;
            // Puts the input's path on every failure reported inside this iteration, so a failing
            // replay names its file.
            SCOPED_TRACE(item.path().string());
            const fixture::Bytes input = fixture::ReadFile(item.path().string());
            replay(input);
            ++replayed;
        }
    }
    return replayed;
}

TEST(FuzzReplay, SeedsAndRegressions) {
    // Each container input goes through the reader, the disk checks and the extractor in turn.
    const int containers = ReplayFolders({FUZZ_DIR "/corpus", FUZZ_DIR "/regressions"},
                                         [](const fixture::Bytes& input) {
                                             FuzzReader(input.data(), input.size());
                                             FuzzDisk(input.data(), input.size());
                                             // Whatever FuzzExtract prints is captured and thrown
                                             // away, so it never reaches the test's own output.
                                             testing::internal::CaptureStdout();
                                             FuzzExtract(input.data(), input.size());
                                             testing::internal::GetCapturedStdout();
                                         });
    const int programs =
        ReplayFolders({FUZZ_DIR "/list-corpus", FUZZ_DIR "/list-regressions"},
                      [](const fixture::Bytes& input) { FuzzList(input.data(), input.size()); });
    const int texts =
        ReplayFolders({FUZZ_DIR "/tok-corpus", FUZZ_DIR "/tok-regressions"},
                      [](const fixture::Bytes& input) { FuzzTok(input.data(), input.size()); });
    const int hfe =
        ReplayFolders({FUZZ_DIR "/hfe-corpus", FUZZ_DIR "/hfe-regressions"},
                      [](const fixture::Bytes& input) { FuzzHfe(input.data(), input.size()); });
    // Without these checks, a corpus folder left empty would make the test pass while replaying
    // nothing.
    EXPECT_GT(containers, 0);
    EXPECT_GT(hfe, 0);
    EXPECT_GT(programs, 0);
    EXPECT_GT(texts, 0);
}

}  // namespace
