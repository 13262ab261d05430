// n88disk check: every problem of each disk once, fsck-style.
#include <cstdio>
#include <string>

#include "common.h"
#include "host.h"
#include "report.h"

int RunCheck(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::unique_ptr<LoadedContainer> loaded;
    std::vector<int> images;
    // OpenImages returns -1 once parsing, loading and image selection have all succeeded; any
    // other value is the exit status, for example after --help or a usage error.
    const int status =
        OpenImages(argv, {"--json", "--utf8", "--image"}, kCheckUsage, arguments, loaded, images);
    if (status >= 0) return status;
    bool anyError = false;
    const std::string out = arguments.json
                                ? CheckJson(*loaded->container, images, anyError)
                                : CheckText(*loaded->container, images,
                                            {UseUtf8(arguments), OutputIsTerminal()}, anyError);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // anyError, set by whichever report was built, alone decides between kFailed and kDone.
    return anyError ? kFailed : kDone;
}
