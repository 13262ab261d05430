// n88disk ls: the files of each disk, with what is known of each.
#include <cstdio>
#include <string>

#include "common.h"
#include "host.h"

namespace {

const char* TypeWord(FileType type, bool json) {
    switch (type) {
        case FileType::Basic:
            return json ? "basic" : "BAS";
        case FileType::Binary:
            return json ? "binary" : "BIN";
        case FileType::Ascii:
            break;
    }
    return json ? "ascii" : "ASC";
}

// `text` padded with spaces to `width` characters: code points of UTF-8, else bytes.
std::string Padded(const std::string& text, std::size_t width, bool utf8) {
    std::size_t characters = 0;
    for (const char c : text)
        characters += !utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters < width ? text + std::string(width - characters, ' ') : text + " ";
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

void PrintText(const D88Container& container, const std::vector<int>& images, bool utf8) {
    const bool terminal = OutputIsTerminal();
    bool first = true;
    for (const int index : images) {
        const D88Disk& disk = container.Disks()[index];
        const Volume volume(container, index);
        std::printf("%s[%s] image %d: %s%s, %s\n", first ? "" : "\n",
                    Shown(disk.name, utf8, terminal).c_str(), index, MediaName(disk.media).c_str(),
                    disk.writeProtected ? ", write-protected" : "",
                    volume.IsN88() ? "N88-BASIC" : "not an N88-BASIC 2D disk");
        first = false;
        if (!volume.IsN88()) continue;
        if (!volume.Files().empty()) {
            std::printf("Name        Type       Size  Length  Load  End   First  Clusters\n");
        }
        for (const DiskFile& file : volume.Files()) {
            std::string type = TypeWord(file.type, false);
            type += file.writeProtected || file.readAfterWrite || file.encrypted ? " " : "";
            if (file.writeProtected) type += "P";
            if (file.readAfterWrite) type += "R";
            if (file.encrypted) type += "E";
            std::printf("%s%-8s %6zu  %6s  %-4s  %-4s  %5s  %8zu%s\n",
                        Padded(Shown(file.name, utf8, terminal), 12, utf8).c_str(), type.c_str(),
                        file.Size(), file.lengthKnown ? std::to_string(file.length).c_str() : "-",
                        file.hasAddresses ? Hex4(file.load).c_str() : "",
                        file.hasAddresses ? Hex4(file.end).c_str() : "",
                        file.clusters.empty() ? "-" : std::to_string(file.clusters[0]).c_str(),
                        file.clusters.size(), file.Damaged() ? "  damaged" : "");
        }
        const int free = volume.FreeClusters();
        std::printf("%zu file%s, %d free cluster%s (%d bytes)\n", volume.Files().size(),
                    volume.Files().size() == 1 ? "" : "s", free, free == 1 ? "" : "s",
                    free * volume.geometry().sectorsPerCluster * volume.geometry().sectorSize);
    }
}

void PrintJson(const D88Container& container, const std::vector<int>& images) {
    std::string out = "{\"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const D88Disk& disk = container.Disks()[images[i]];
        const Volume volume(container, images[i]);
        const Geometry& g = volume.geometry();
        out += i ? ",\n  " : "\n  ";
        out += "{\"index\": " + std::to_string(images[i]) + ", \"name\": " + JsonString(disk.name) +
               ", \"nameBytes\": \"" + HexBytes(disk.name) + "\", \"media\": \"" +
               MediaName(disk.media) +
               "\", \"writeProtected\": " + (disk.writeProtected ? "true" : "false") +
               ", \"n88\": " + (volume.IsN88() ? "true" : "false");
        if (volume.IsN88()) {
            const int free = volume.FreeClusters();
            out += ", \"freeClusters\": " + std::to_string(free) +
                   ", \"freeBytes\": " + std::to_string(free * g.sectorsPerCluster * g.sectorSize);
        }
        out += ", \"files\": [";
        for (std::size_t k = 0; k < volume.Files().size(); ++k) {
            const DiskFile& f = volume.Files()[k];
            out += k ? ",\n    " : "\n    ";
            out += "{\"entry\": " + std::to_string(f.entry) + ", \"name\": " + JsonString(f.name) +
                   ", \"nameBytes\": \"" + HexBytes(f.nameBytes) + "\", \"type\": \"" +
                   TypeWord(f.type, true) + "\", \"attribute\": " + std::to_string(f.attribute) +
                   ", \"writeProtected\": " + (f.writeProtected ? "true" : "false") +
                   ", \"readAfterWrite\": " + (f.readAfterWrite ? "true" : "false") +
                   ", \"encrypted\": " + (f.encrypted ? "true" : "false") + ", \"clusters\": [";
            for (std::size_t c = 0; c < f.clusters.size(); ++c)
                out += (c ? ", " : "") + std::to_string(f.clusters[c]);
            out += "], \"sectors\": " + std::to_string(f.sectors) +
                   ", \"size\": " + std::to_string(f.Size()) +
                   ", \"length\": " + (f.lengthKnown ? std::to_string(f.length) : "null");
            if (f.hasAddresses) {
                out +=
                    ", \"load\": " + std::to_string(f.load) + ", \"end\": " + std::to_string(f.end);
            }
            out += ", \"damaged\": " + std::string(f.Damaged() ? "true" : "false") + "}";
        }
        out += volume.Files().empty() ? "]}" : "\n  ]}";
    }
    out += images.empty() ? "]}\n" : "\n]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int RunLs(const std::vector<std::string>& argv) {
    CommandLine arguments;
    std::unique_ptr<LoadedContainer> loaded;
    std::vector<int> images;
    const int status =
        OpenImages(argv, {"--json", "--utf8", "--image"}, kLsUsage, arguments, loaded, images);
    if (status >= 0) return status;
    const D88Container* container = loaded->container.get();
    if (arguments.json) {
        PrintJson(*container, images);
    } else {
        PrintText(*container, images, UseUtf8(arguments));
    }
    return kDone;
}
