// What the commands of n88disk share: their arguments, the container, names and JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "container.h"
#include "host.h"
#include "store.h"
#include "volume.h"

enum Status { kDone = 0, kFailed = 1, kUsageError = 2 };

// A command's arguments: the options it knows, and the rest in order.
struct CommandLine {
    bool json = false, utf8 = false, trim = false, help = false;
    bool append = false, tokenize = false, text = false, replace = false, force = false,
         backup = false, raw = false, doubleStep = false;
    int image = -1;      // -1: not given
    std::string output;  // -o
    bool outputGiven = false;
    std::string name, type, load;  // --name, --type, --load; empty when not given
    std::vector<std::string> operands;
};

// Parses `arguments` for a command that takes the options in `known` (for example
// {"--json", "--image"}): what is wrong with them ("unknown option --imag"), or "" when nothing
// is.
std::string ParseArguments(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& known, CommandLine& parsed);

// Prints "n88disk: WHAT" and then `usage` on standard error; returns kUsageError.
int UsageError(const std::string& what, const char* usage);

// A container read whole (at most D88Container::MaxSize bytes): mapped into memory for a command
// that writes nothing, else read.
struct LoadedContainer {
    FileView file;
    std::unique_ptr<D88Container> container;
};

// The container at `path`; null, with the message printed, when it cannot be read or is no D88
// container.
std::unique_ptr<LoadedContainer> LoadContainer(const std::string& path, bool writesFiles);

// Prints "n88disk: WHAT: MESSAGE" on standard error; returns `status`.
int Report(const std::string& what, const std::string& message, int status = kFailed);

// Whether names go out as UTF-8: asked for, or standard output is a UTF-8 terminal.
bool UseUtf8(const CommandLine& arguments);

// The live file of `volume` that `name` names: the name as ls shows it, in the disk's bytes or
// typed in UTF-8 (half-width katakana as such); letters in another case only when no file matches
// exactly and one does so. Null when none does.
const DiskFile* FindFile(const Volume& volume, const std::string& name);

// The live files that `name` names: the one FindFile finds, else, for a name with * or ?, every
// file whose name (as ls shows it) the pattern matches as the shell would, in directory order.
std::vector<const DiskFile*> FindFiles(const Volume& volume, const std::string& name);

// The images a command takes: every image, or the one --image names (false when there is none).
bool SelectImages(const D88Container& container, const CommandLine& arguments,
                  std::vector<int>& images);

// What ls and check begin with: the arguments (`known` options and one container), the container
// mapped, the images to take. -1 to go on; otherwise the status to end with (help was printed,
// or a usage error or a container that cannot be read was reported).
int OpenImages(const std::vector<std::string>& argv, const std::vector<std::string>& known,
               const char* usage, CommandLine& arguments, std::unique_ptr<LoadedContainer>& loaded,
               std::vector<int>& images);

// What a command's operands lack or have too many of: "" when there are from `least` to `most`,
// else a message naming `wanted` (for example "CONTAINER NAME...").
std::string OperandsWrong(const CommandLine& arguments, std::size_t least, std::size_t most,
                          const char* wanted);

// The usage texts.
extern const char kUsage[];
extern const char kLsUsage[];
extern const char kCheckUsage[];
extern const char kGetUsage[];

// A container claimed and read for changing one of its images, and written back whole: checked
// before (a disk whose directory, table or system track has errors is refused unless forced) and
// after (a change never adds a problem).
class ContainerUpdate {
  public:
    // Claims and reads the container at `path`: -1 to go on, else the status to end with (the
    // message printed).
    int Open(const std::string& path);
    D88Container& Container() { return *container; }
    // The image a command changes: --image, or image 0 of a container that holds one; -1 (the
    // message printed) when there is none.
    int ChooseImage(const CommandLine& arguments);
    // Checks image `image` before it is changed: -1 to go on, else the status to end with.
    int Before(int image, bool force);
    // Checks the image as changed and writes the container back (keeping the old one as
    // CONTAINER.bak with `backup`): the status to end with.
    int Commit(int image, bool backup);

  private:
    std::string path;
    FileReplacement claim;
    const unsigned char* original = nullptr;  // the container's bytes as claimed, unchanged
    std::size_t originalSize = 0;
    std::unique_ptr<D88Container> container;
    ChangeCheck check;
};

// What rm, attr and rename begin with: the arguments (`known` options and from `least` to `most`
// operands, the container first, as `wanted` names them), the container claimed and read, the
// image chosen and checked. -1 to go on; otherwise the status to end with.
int OpenForChange(const std::vector<std::string>& argv, const std::vector<std::string>& known,
                  const char* usage, std::size_t least, std::size_t most, const char* wanted,
                  CommandLine& arguments, ContainerUpdate& update, int& image);

// The number of an address (decimal, 0xC000 or &HC000); false when it is none or past 0xFFFF.
bool ParseAddress(const std::string& text, unsigned& address);

extern const char kNewUsage[];
extern const char kPutUsage[];
extern const char kRmUsage[];
extern const char kAttrUsage[];
extern const char kRenameUsage[];

int RunNew(const std::vector<std::string>& arguments);
int RunPut(const std::vector<std::string>& arguments);
int RunRm(const std::vector<std::string>& arguments);
int RunAttr(const std::vector<std::string>& arguments);
int RunRename(const std::vector<std::string>& arguments);
int RunLs(const std::vector<std::string>& arguments);
int RunCheck(const std::vector<std::string>& arguments);
int RunGet(const std::vector<std::string>& arguments);
int RunConvert(const std::vector<std::string>& arguments);
int RunSplit(const std::vector<std::string>& arguments);
int RunJoin(const std::vector<std::string>& arguments);

extern const char kConvertUsage[];
extern const char kSplitUsage[];
extern const char kJoinUsage[];
