// n88disk attr: the write-protect and read-after-write flags of a file, as SET sets them.
#include "common.h"
#include "edit.h"

// Printed on a usage error or for --help; it lists every option RunAttr passes as known, apart
// from the "flags" entry.
const char kAttrUsage[] =
    "Usage: n88disk attr [--image N] [--force] [--backup] CONTAINER NAME (+P|-P|+R|-R)...\n"
    "Sets (+) or clears (-) the flags of the named file: P write-protected, R read after write.\n"
    "  --force       write to a disk whose directory or table has errors\n"
    "  --backup      keep the container as it was as CONTAINER.bak\n";

int RunAttr(const std::vector<std::string>& argv) {
    CommandLine arguments;
    ContainerUpdate update;
    int image = 0;
    // At least three operands and no upper limit; the "flags" entry in the known list is what
    // makes ParseArguments keep -P and -R as operands instead of rejecting them as unknown
    // options. A status of 0 or more means stop and return it; -1 means go on.
    int status = OpenForChange(argv, {"--image", "--force", "--backup", "flags"}, kAttrUsage, 3,
                               SIZE_MAX, "CONTAINER NAME FLAG...", arguments, update, image);
    if (status >= 0) return status;
    unsigned char set = 0, clear = 0;
    // Operand 0 is the container and operand 1 the file name, so flags start at index 2.
    for (std::size_t k = 2; k < arguments.operands.size(); ++k) {
        const std::string& flag = arguments.operands[k];
        // Only a two-character flag ending in P or R yields a bit (0x10 or 0x40); anything else,
        // such as "+X" or "+PR", gives 0 and is refused below.
        const unsigned char bit = flag.size() == 2 && flag[1] == 'P'   ? 0x10
                                  : flag.size() == 2 && flag[1] == 'R' ? 0x40
                                                                       : 0;
        if (!bit || (flag[0] != '+' && flag[0] != '-')) {
            return UsageError("a flag is +P, -P, +R or -R: " + flag, kAttrUsage);
        }
        (flag[0] == '+' ? set : clear) |= bit;
    }
    const Volume volume(update.Container(), image);
    const DiskFile* file = FindFile(volume, arguments.operands[1]);
    if (!file) {
        return Report(arguments.operands[1], "no such file on image " + std::to_string(image));
    }
    // The file is found before the editor is made, so a missing name changes nothing; the
    // container is written back only after SetAttribute succeeds.
    DiskEditor editor(update.Container(), image);
    std::string error;
    if (!editor.SetAttribute(*file, set, clear, error)) return Report(arguments.operands[1], error);
    return update.Commit(image, arguments.backup);
}
