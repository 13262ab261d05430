#!/usr/bin/env bash
# Cross-builds diskpeel.exe, hdrtrim.exe, n88list.exe, n88tok.exe and n88disk.exe with mingw-w64, makes the ZIP that
# Windows users get (cpack), unpacks it, and runs the end-to-end tests of the programs against the unpacked .exe files
# under wine, after each program's --version. Needs the Debian packages g++-mingw-w64-x86-64-posix and wine64 (and what
# the native build needs: cmake, make, g++, libgtest-dev).
#
# Left out, because they cannot hold under wine:
#   Diskpeel.ContainersThatAreNoFiles          Linux pipes and devices named by their Linux paths;
#   Diskpeel.ReadErrorEndsTheRun               the fault is injected by preloading a Linux library;
#   Diskpeel.NamesCannotDriveTheTerminal       the terminal is a Linux pseudo-terminal;
#   Diskpeel.MessagesReadableOnAUtf8Terminal   the same (and a Linux locale);
#   Hdrtrim.MessagesReadableOnAUtf8Terminal    the same;
#   Diskpeel.ListingThatCannotBeWrittenIsAFailure  wine does not report /dev/full as full;
#   Diskpeel.FailedWriteEndsTheRun             a per-process file size limit makes the write fail;
#   Hdrtrim.DiskFullLeavesTheTargetAsItWas     the same;
#   Hdrtrim.FailedRenamesLeaveTheTargetAsItWas the faults are injected by preloading a Linux library;
#   Hdrtrim.InterruptLeavesTheTargetAsItWas    the same (and Linux signals);
#   Hdrtrim.TemporaryNameIsNeverFollowed       Linux links and pipes, which Windows does not make;
#   Hdrtrim.DevicesAreNeverStripped            Linux devices reached through Linux links;
#   Hdrtrim.FileReplacedBeforeItIsClaimed      the fault is injected by preloading a Linux library;
#   Hdrtrim.SecondRunOnAFileInUseChangesNothing the other run's claim is a Linux lock;
#   Hdrtrim.KeepsThePermissions                Windows files have no POSIX permission bits;
#   Hdrtrim.LongName                           Windows takes paths of at most 260 characters unless
#                                              long paths are enabled for the whole system;
#   Lister.StringsCannotDriveTheTerminal       the terminal is a Linux pseudo-terminal;
#   Lister.ReadErrorIsNoListing                the fault is injected by preloading a Linux library;
#   Lister.Utf8TerminalGetsUtf8                the terminal is a Linux pseudo-terminal;
#   Tokenizer.NeverBinaryToATerminal           the same;
#   Tokenizer.OutputWholeOrNotAtAll            a per-process file size limit and a Linux lock;
#   Writer.FailuresLeaveTheContainerAsItWas    faults from a preloaded Linux library, a size limit;
#   Writer.RefusesWhatItMustNotWrite           the other writer's claim is a Linux lock;
#   Writer.ThroughALinkTheFileItLeadsToChanges a Linux symbolic link;
#   Lister.ListingThatCannotBeWrittenIsAFailure wine does not report /dev/full as full;
#   Hdrtrim.KeepsOwnerGroupAndAttributes       POSIX owners, access control lists and extended
#                                              attributes, which Windows files do not have;
#   Hdrtrim.KillAfterTheBackupLeavesTheFile    a Linux signal sent by a preloaded Linux library;
#   Hdrtrim.NamesUpTo251Bytes                  Windows paths of at most 260 characters.
# Of n88disk's own tests it runs those of listing, checking, writing, usage and text; the others
# are about POSIX signals, locks, links, owners and attributes.
# Wine shows Windows names as UTF-8 on the Linux side and reads the Linux command line as UTF-8
# in a UTF-8 locale, while its Windows code page stays the Western 1252: so the Japanese names of
# the tests (containers, members, targets) are those a user of a Western Windows would see.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

cmake -S "$root" -B "$root/build-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$root/build-win" -j2
(cd "$root/build-win" && cpack -G ZIP >/dev/null)
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j2 --target program_tests hdrtrim_tests n88list_tests n88tok_tests \
    n88disk_tests

prefix=$(mktemp -d)
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDEBUG=-all WINEPREFIX="$prefix/wine" WINEDLLOVERRIDES="mscoree,mshtml="
# One wine server for the whole run: a program started while a server is shutting down can fail.
wineserver=${WINESERVER:-$(command -v wineserver || echo "$(dirname "$wine")/wineserver")}
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k; rm -rf "$prefix"' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true

# The ZIP as a user unpacks it: the five programs, the README and the licence in one folder.
(cd "$prefix" && cmake -E tar xf "$root/build-win/n88-tools-0.1.0-windows.zip")
unpacked="$prefix/n88-tools-0.1.0-windows"
for file in diskpeel.exe hdrtrim.exe n88list.exe n88tok.exe n88disk.exe README.md LICENSE; do
    [ -f "$unpacked/$file" ] || { echo "the ZIP lacks $file"; exit 1; }
done
for program in diskpeel hdrtrim n88list n88tok n88disk; do
    version=$("$wine" "$unpacked/$program.exe" --version 2>/dev/null | tr -d '\r')
    [ "$version" = "$program 0.1" ] || { echo "$program.exe --version said: $version"; exit 1; }
done
echo "the ZIP holds the five programs, the README and the licence; each tells its version"

export TEST_RUNNER="$wine"
export HDRTRIM_EXE="$unpacked/hdrtrim.exe"
export N88LIST_EXE="$unpacked/n88list.exe" N88TOK_EXE="$unpacked/n88tok.exe"
export N88DISK_EXE="$unpacked/n88disk.exe" DISKPEEL_EXE="$unpacked/diskpeel.exe"
# The program sees its own path as a Windows path in its zeroth argument.
DISKPEEL_ARGV0=$("$wine" winepath -w "$DISKPEEL_EXE" 2>/dev/null | tr -d '\r')
export DISKPEEL_ARGV0

left_out="Diskpeel.ContainersThatAreNoFiles:Diskpeel.ReadErrorEndsTheRun:Diskpeel.NamesCannotDriveTheTerminal"
left_out="$left_out:Diskpeel.ListingThatCannotBeWrittenIsAFailure:Diskpeel.FailedWriteEndsTheRun"
left_out="$left_out:Hdrtrim.DiskFullLeavesTheTargetAsItWas"
left_out="$left_out:Hdrtrim.FailedRenamesLeaveTheTargetAsItWas:Hdrtrim.TemporaryNameIsNeverFollowed"
left_out="$left_out:Hdrtrim.InterruptLeavesTheTargetAsItWas:Diskpeel.MessagesReadableOnAUtf8Terminal"
left_out="$left_out:Hdrtrim.MessagesReadableOnAUtf8Terminal"
left_out="$left_out:Hdrtrim.SecondRunOnAFileInUseChangesNothing:Hdrtrim.KeepsThePermissions"
left_out="$left_out:Hdrtrim.LongName:Lister.StringsCannotDriveTheTerminal"
left_out="$left_out:Hdrtrim.DevicesAreNeverStripped:Hdrtrim.FileReplacedBeforeItIsClaimed"
left_out="$left_out:Lister.ReadErrorIsNoListing:Lister.Utf8TerminalGetsUtf8"
left_out="$left_out:Tokenizer.NeverBinaryToATerminal:Tokenizer.OutputWholeOrNotAtAll"
left_out="$left_out:Writer.FailuresLeaveTheContainerAsItWas:Writer.RefusesWhatItMustNotWrite"
left_out="$left_out:Writer.ThroughALinkTheFileItLeadsToChanges"
left_out="$left_out:Lister.ListingThatCannotBeWrittenIsAFailure"
left_out="$left_out:Hdrtrim.KeepsOwnerGroupAndAttributes:Hdrtrim.KillAfterTheBackupLeavesTheFile"
left_out="$left_out:Hdrtrim.NamesUpTo251Bytes"
"$root/build/tests/program_tests" --gtest_filter="-$left_out"
"$root/build/tests/hdrtrim_tests" --gtest_filter="-$left_out"
"$root/build/tests/n88list_tests" --gtest_filter="Lister.*-$left_out"
"$root/build/tests/n88tok_tests" --gtest_filter="Tokenizer.*-$left_out"
"$root/build/tests/n88disk_tests" --gtest_filter="N88disk.*:Writer.*:Usage.*:Text.*:ConvertCommands.*-$left_out"
