// Writes the containers the web page's tests compare with the programs into the folder given:
// the sample, a container of disks that show names, damage and protection, and a disk of another
// format.
#include <algorithm>
#include <cstdio>
#include <string>

#include "basic_writer.h"
#include "d88writer.h"
#include "sample.h"

using fixture::Bytes;
using fixture::N88Disk;
using namespace std::string_literals;

namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_web_fixtures FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    fixture::WriteFile(folder + "/sample.d88", SampleContainer());

    // Names: half-width katakana, a family the naming rule would merge, a graphic character.
    N88Disk names;
    names.AddFile("\xB9\xDE\xB0\xD1", "BAS", SampleProgram(), 0x80);
    names.AddFile("VOICE", " 1", fixture::Pattern(300, 1));
    names.AddFile("VOICE", " 2", fixture::Pattern(300, 2));
    names.AddFile("VOICE", "", fixture::Pattern(700, 3));
    names.AddFile("NOTE", "TXT", B("\xB1\xB2\xB3 \xE8\r\nline two\r\n\x1A"));
    names.AddFile("CODE", "BIN",
                  B("\x00\xC0\x05\xC0"
                    "ABCDE"s),
                  0x01);
    // Damage: a file's sector read with a CRC error, a table copy that differs, a chain into the
    // system track.
    N88Disk damaged;
    damaged.AddFile("BROKEN", "", fixture::Pattern(3000, 4));
    damaged.AddFile("INTACT", "BAS", fixture::TokenizedProgram({{10, B("\x91 \x12")}}), 0x80);
    damaged.AddFile("LOST", "", fixture::Pattern(2100, 5));
    damaged.Table(damaged.Entry(2)[10]) = 74;
    fixture::Image damagedImage = damaged.ToImage("DAMAGED");
    damagedImage.tracks[0][2].status = 0xB0;
    // Protection: the image's flag, and a file's P flag.
    N88Disk locked;
    locked.AddFile("KEEP", "", B("kept\x1A"), 0x10);
    fixture::Image lockedImage = locked.ToImage("LOCKED");
    lockedImage.writeProtected = true;
    fixture::WriteFile(folder + "/crafted.d88",
                       fixture::BuildContainer(
                           {names.ToImage("\xC3\xDE\xA8\xBD\xB8"), damagedImage, lockedImage}));

    // A CP/M disk: its system track full of 0xE5, no N88 disk.
    N88Disk cpm;
    std::fill(cpm.bytes.begin(), cpm.bytes.end(), 0xE5);
    fixture::WriteFile(folder + "/cpm.d88", fixture::BuildImage(cpm.ToImage("CPM")));

    // Two files that share a cluster: removing one, even forced, would leave the other's chain on
    // a free cluster.
    N88Disk shared;
    shared.AddFile("A", "", B("first\x1A"));
    shared.SetEntry(1, "B", "", shared.Entry(0)[10]);
    fixture::WriteFile(folder + "/shared.d88", fixture::BuildImage(shared.ToImage("SHARED")));

    // The largest a page meets: 64 disks of 158 one-cluster files each, 10,112 files.
    std::vector<fixture::Image> many;
    for (int d = 0; d < 64; ++d) {
        N88Disk disk;
        for (int f = 0; f < 158; ++f)
            disk.AddFile("F" + std::to_string(f), "", fixture::Pattern(2048, d * 158 + f));
        many.push_back(disk.ToImage("MANY" + std::to_string(d)));
    }
    fixture::WriteFile(folder + "/many.d88", fixture::BuildContainer(many));
    return 0;
}
