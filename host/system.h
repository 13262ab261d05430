// What the host layer's files share between the part common to every system (host.cpp) and the
// part of each system (posix.cpp, windows.cpp). Not for the programs: they use host.h.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The name of the program whose temporary files these are; SetUpProcess sets it.
extern std::string programName;

// The longest name a folder entry may have on the systems the programs run on.
constexpr std::size_t kNameMax = 255;

// Where the last part of `path` begins: after its last / (or, on Windows, \).
std::size_t NameStart(const std::string& path);

// The name of a temporary file for `path` but its last 6 characters: FILE.PROGRAM-KIND. A name
// too long for that within kNameMax is cut, and a hash of the whole name put after it, so that
// names that begin alike still give temporary names of their own.
std::string TemporaryPrefix(const std::string& path, const std::string& kind = "");

}  // namespace host
