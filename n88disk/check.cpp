// n88disk check: every problem of each disk once, fsck-style.
#include "check.h"

#include <cstdio>
#include <string>

#include "common.h"
#include "host.h"

namespace {

std::string Where(const Problem& p) {
    std::string where;
    const auto add = [&](const std::string& part) { where += (where.empty() ? "" : ", ") + part; };
    if (p.track >= 0) {
        add((p.lastTrack > p.track
                 ? "tracks " + std::to_string(p.track) + "-" + std::to_string(p.lastTrack)
                 : "track " + std::to_string(p.track)) +
            (p.record >= 0 ? " record " + std::to_string(p.record) : ""));
    }
    if (p.cluster >= 0) add("cluster " + std::to_string(p.cluster));
    if (p.entry >= 0) add("entry " + std::to_string(p.entry));
    return where;
}

std::string Counted(int count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

int RunCheck(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::unique_ptr<LoadedContainer> loaded;
    std::vector<int> images;
    const int status =
        OpenImages(argv, {"--json", "--image"}, kCheckUsage, arguments, loaded, images);
    if (status >= 0) return status;
    const D88Container* container = loaded->container.get();
    const bool terminal = OutputIsTerminal();
    const bool utf8 = UseUtf8(arguments);
    bool anyError = false;
    std::string json = "{\"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Volume volume(*container, images[i]);
        const std::vector<Problem> problems = CheckVolume(volume);
        int errors = 0, warnings = 0;
        json += (i ? ",\n  " : "\n  ") + std::string("{\"index\": ") + std::to_string(images[i]) +
                ", \"problems\": [";
        for (std::size_t k = 0; k < problems.size(); ++k) {
            const Problem& p = problems[k];
            const bool error = p.severity == Severity::Error;
            (error ? errors : warnings)++;
            if (arguments.json) {
                json += (k ? ",\n    " : "\n    ") + std::string("{\"code\": \"") + p.code +
                        "\", \"severity\": \"" + (error ? "error" : "warning") +
                        "\", \"message\": " + JsonString(p.message);
                if (p.track >= 0) json += ", \"track\": " + std::to_string(p.track);
                if (p.lastTrack > p.track) {
                    json += ", \"lastTrack\": " + std::to_string(p.lastTrack);
                }
                if (p.record >= 0) json += ", \"record\": " + std::to_string(p.record);
                if (p.cluster >= 0) json += ", \"cluster\": " + std::to_string(p.cluster);
                if (p.entry >= 0) json += ", \"entry\": " + std::to_string(p.entry);
                json += ", \"files\": [";
                for (std::size_t f = 0; f < p.files.size(); ++f)
                    json += (f ? ", " : "") + JsonString(p.files[f]);
                json += "]}";
                continue;
            }
            std::string files;
            for (const std::string& name : p.files)
                files += (files.empty() ? " (" : ", ") + Shown(name, utf8, terminal);
            const std::string where = Where(p);
            std::printf("image %d: %s: %s: %s%s%s%s\n", images[i], error ? "error" : "warning",
                        p.code.c_str(), where.c_str(), where.empty() ? "" : ": ", p.message.c_str(),
                        files.empty() ? "" : (files + ")").c_str());
        }
        json += problems.empty() ? "]" : "\n  ]";
        json += ", \"errors\": " + std::to_string(errors) +
                ", \"warnings\": " + std::to_string(warnings) + "}";
        if (!arguments.json) {
            std::printf(
                "image %d: %s\n", images[i],
                errors + warnings == 0
                    ? "clean"
                    : (Counted(errors, "error") + ", " + Counted(warnings, "warning")).c_str());
        }
        anyError = anyError || errors > 0;
    }
    if (arguments.json) {
        json += images.empty() ? "]}\n" : "\n]}\n";
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    return anyError ? kFailed : kDone;
}
