// n88disk ls: the files of each disk, with what is known of each.
#include <cstdio>
#include <string>

#include "common.h"
#include "host.h"
#include "report.h"

// A status of zero or more is an exit code OpenImages has already settled on; only a negative one
// means loaded holds the container and images the disks to list.
int RunLs(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::unique_ptr<LoadedContainer> loaded;
    std::vector<int> images;
    const int status =
        OpenImages(argv, {"--json", "--utf8", "--image"}, kLsUsage, arguments, loaded, images);
    if (status >= 0) return status;
    const D88Container& container = *loaded->container;
    const std::string out =
        arguments.json ? ListingJson(container, images)
                       : ListingText(container, images, {UseUtf8(arguments), OutputIsTerminal()});
    // The write's result is not checked here: main flushes stdout after the command and turns a
    // failed write into an error.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kDone;
}
