// The page's way into the core: each call takes the container's bytes (a Uint8Array) and returns
// what the programs would print or write, as strings (UTF-8) and Uint8Arrays. Every rule lives in
// the libraries the programs use; this only carries bytes across.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "charset.h"
#include "container.h"
#include "diskimage.h"
#include "edit.h"
#include "hfe.h"
#include "listing.h"
#include "n88volume.h"
#include "platform.h"
#include "report.h"
#include "store.h"
#include "tokenize.h"

using emscripten::val;

namespace {

// The bytes of a Uint8Array, copied in one piece (not element by element, which takes seconds
// for a large container).
std::vector<unsigned char> Bytes(const val& array) {
    std::vector<unsigned char> bytes(array["length"].as<std::size_t>());
    val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
    return bytes;
}

val Array(const std::vector<unsigned char>& bytes) {
    // A copy of its own, so that nothing refers into the module's memory afterwards.
    return val::global("Uint8Array")
        .new_(emscripten::typed_memory_view(bytes.size(), bytes.data()))
        .call<val>("slice");
}

std::vector<int> AllImages(const D88Container& container) {
    std::vector<int> images;
    for (int i = 0; i < static_cast<int>(container.Disks().size()); ++i)
        images.push_back(i);
    return images;
}

// Why the bytes cannot be opened as a container, or empty.
std::string OpenRefusal(const std::vector<unsigned char>& bytes) {
    if (bytes.size() > D88Container::MaxSize) return "larger than 128 MiB";
    if (!D88Container::Recognised(bytes.data(), bytes.size())) return "not a D88 container";
    return "";
}

std::string Refusal(const val& container) {
    return OpenRefusal(Bytes(container));
}

std::string ListingOf(const val& container, bool json) {
    const std::vector<unsigned char> bytes = Bytes(container);
    const D88Container parsed(bytes.data(), bytes.size());
    return json ? ListingJson(parsed, AllImages(parsed))
                : ListingText(parsed, AllImages(parsed), {true, false});
}

val CheckOf(const val& container, bool json) {
    const std::vector<unsigned char> bytes = Bytes(container);
    const D88Container parsed(bytes.data(), bytes.size());
    bool anyError = false;
    const std::string report = json ? CheckJson(parsed, AllImages(parsed), anyError)
                                    : CheckText(parsed, AllImages(parsed), {true, false}, anyError);
    val result = val::object();
    result.set("report", report);
    result.set("anyError", anyError);
    return result;
}

// What the page draws of one image, in one call so that the container crosses once: every
// image's number and name (for choosing one), and of image `image` what ls --json lists, the
// lines check prints (its summary last) and the map of its clusters.
std::string View(const val& container, int image) {
    const std::vector<unsigned char> bytes = Bytes(container);
    const D88Container parsed(bytes.data(), bytes.size());
    const int count = static_cast<int>(parsed.Disks().size());
    std::string out = "{\"names\": [";
    for (int i = 0; i < count; ++i)
        out += (i ? ", " : "") + JsonString(parsed.Disks()[i].name);
    out += "]";
    if (image >= 0 && image < count) {
        bool anyError = false;
        out += ", \"listing\": " + ListingJson(parsed, {image}) +
               ", \"check\": " + JsonText(CheckText(parsed, {image}, {true, false}, anyError)) +
               ", \"map\": " + ClusterMapJson(Volume(parsed, image));
    }
    return out + "}";
}

// A file's bytes as its chain gives them, cut to its true length with `trim`.
val FileBytes(const val& container, int image, int index, bool trim) {
    const std::vector<unsigned char> bytes = Bytes(container);
    const D88Container parsed(bytes.data(), bytes.size());
    const Volume volume(parsed, image);
    const DiskFile& file = volume.Files().at(static_cast<std::size_t>(index));
    std::vector<unsigned char> data = volume.FileBytes(file);
    if (trim && file.lengthKnown) data.resize(file.length);
    return Array(data);
}

// A program as n88list lists it, in UTF-8 (or as SAVE ,A text with `saved`), with its messages.
val ProgramListing(const val& program, bool saved) {
    const std::vector<unsigned char> bytes = Bytes(program);
    const Listing listing = ListProgram(bytes.data(), bytes.size());
    std::string text;
    for (std::size_t k = 0; k < listing.LineCount(); ++k) {
        text += saved ? std::string(listing.Line(k)) + "\r\n" : ToUtf8(listing.Line(k)) + "\n";
    }
    if (saved) text += '\x1A';
    val messages = val::array();
    for (const UnknownToken& unknown : listing.unknownTokens) {
        char code[16];
        std::snprintf(code, sizeof code, unknown.code > 0xFF ? "0x%04X" : "0x%02X", unknown.code);
        messages.call<void>(
            "push", "line " + std::to_string(unknown.lineNumber) + ": unknown token " + code);
    }
    if (listing.damage == Damage::AfterLine) {
        messages.call<void>("push", "damaged after line " + std::to_string(listing.lastLine));
    } else if (listing.damage == Damage::AtFirstLine) {
        messages.call<void>("push", std::string("damaged at its first line"));
    }
    val result = val::object();
    result.set("program", listing.form != ProgramForm::None);
    result.set("text", saved ? val(Array(std::vector<unsigned char>(text.begin(), text.end())))
                             : val(text));
    result.set("messages", messages);
    return result;
}

std::string TextShown(const val& file) {
    return TextOnScreen(Bytes(file), true);
}

// Program text as n88tok tokenizes it (UTF-8 by the one rule for text, or the bytes with `raw`).
val Tokenize(const val& text, bool raw) {
    const FileForDisk file = PrepareFile(Bytes(text), StoreAs::Program, 0, "", raw);
    val result = val::object();
    if (!file.error.empty())
        result.set("error", file.error);
    else
        result.set("bytes", Array(file.bytes));
    return result;
}

val NewContainer(const std::string& diskName) {
    std::string name, error;
    val result = val::object();
    if (!DiskLabel(diskName, false, name, error)) {
        result.set("error", diskName + ": " + error);
    } else {
        result.set("bytes", Array(FormatImage(name)));
    }
    return result;
}

val AppendDisk(const val& container, const std::string& diskName) {
    std::vector<unsigned char> bytes = Bytes(container);
    std::string name, error;
    val result = val::object();
    const std::string refusal = AppendRefusal(bytes.data(), bytes.size());
    if (!DiskLabel(diskName, false, name, error)) {
        result.set("error", diskName + ": " + error);
    } else if (!refusal.empty()) {
        result.set("error", refusal);
    } else {
        const std::vector<unsigned char> image = FormatImage(name);
        bytes.insert(bytes.end(), image.begin(), image.end());
        result.set("bytes", Array(bytes));
    }
    return result;
}

// A change of image `image`, checked before and after as n88disk checks it: the container as
// changed, or the refusal; `notes` holds what --force overrode.
val Change(const val& container, int image, bool force,
           const std::function<std::string(D88Container&)>& edit) {
    D88Container parsed(Bytes(container));
    val result = val::object();
    val notes = val::array();
    result.set("notes", notes);
    if (image < 0 || image >= static_cast<int>(parsed.Disks().size())) {
        result.set("error", "has no image " + std::to_string(image));
        return result;
    }
    ChangeCheck check;
    std::vector<std::string> overridden;
    std::string refusal = check.Before(parsed, image, force, overridden);
    for (const std::string& problem : overridden)
        notes.call<void>("push", "overriding, as asked: " + problem);
    if (refusal.empty()) refusal = edit(parsed);
    if (refusal.empty()) refusal = check.After(parsed, image);
    if (!refusal.empty()) {
        result.set("error", refusal);
    } else {
        result.set("bytes", Array(std::vector<unsigned char>(parsed.Bytes(),
                                                             parsed.Bytes() + parsed.Size())));
    }
    return result;
}

const DiskFile* FileAt(const Volume& volume, int index) {
    return index >= 0 && index < static_cast<int>(volume.Files().size())
               ? &volume.Files()[static_cast<std::size_t>(index)]
               : nullptr;
}

// how: "bytes", "program", "text" or "code"; type: "", "basic", "ascii" or "binary".
val Put(const val& container, int image, const std::string& name, const val& contents,
        const std::string& how, int load, const std::string& type, bool raw, bool replace,
        bool force) {
    return Change(container, image, force, [&](D88Container& parsed) -> std::string {
        std::string nameBytes, error;
        if (!DiskName(name, nameBytes, error)) return name + ": " + error;
        const StoreAs as = how == "program" ? StoreAs::Program
                           : how == "text"  ? StoreAs::Text
                           : how == "code"  ? StoreAs::MachineCode
                                            : StoreAs::Bytes;
        if (as == StoreAs::MachineCode && (load < 0 || load > 0xFFFF)) {
            return std::to_string(load) + ": no address from 0 to 0xFFFF";
        }
        const FileForDisk file =
            PrepareFile(Bytes(contents), as, static_cast<unsigned>(load), type, raw);
        if (!file.error.empty()) return name + ": " + file.error;
        if (!DiskEditor(parsed, image).Put(nameBytes, file.attribute, file.bytes, replace, error)) {
            return FileName(reinterpret_cast<const unsigned char*>(nameBytes.data())) + ": " +
                   error;
        }
        return "";
    });
}

val Remove(const val& container, int image, int index, bool force) {
    return Change(container, image, force, [&](D88Container& parsed) -> std::string {
        const Volume volume(parsed, image);
        const DiskFile* file = FileAt(volume, index);
        std::string error;
        if (!file) return "no such file on image " + std::to_string(image);
        if (!DiskEditor(parsed, image).Remove(*file, error)) return file->name + ": " + error;
        return "";
    });
}

val Rename(const val& container, int image, int index, const std::string& name, bool force) {
    return Change(container, image, force, [&](D88Container& parsed) -> std::string {
        const Volume volume(parsed, image);
        const DiskFile* file = FileAt(volume, index);
        std::string nameBytes, error;
        if (!file) return "no such file on image " + std::to_string(image);
        if (!DiskName(name, nameBytes, error)) return name + ": " + error;
        if (!DiskEditor(parsed, image).Rename(*file, nameBytes, error)) return name + ": " + error;
        return "";
    });
}

// Sets and clears the P (0x10) and R (0x40) flags.
val SetFlags(const val& container, int image, int index, int set, int clear, bool force) {
    return Change(container, image, force, [&](D88Container& parsed) -> std::string {
        const Volume volume(parsed, image);
        const DiskFile* file = FileAt(volume, index);
        std::string error;
        if (!file) return "no such file on image " + std::to_string(image);
        const unsigned char allowed = 0x10 | 0x40;
        if (!DiskEditor(parsed, image)
                 .SetAttribute(*file, static_cast<unsigned char>(set & allowed),
                               static_cast<unsigned char>(clear & allowed), error)) {
            return file->name + ": " + error;
        }
        return "";
    });
}

// Every file as diskpeel writes it on Windows: diskpeel's own reader, naming rule and reading of
// names as Shift_JIS, device names with their underscore, in folders 000, 001, ... in the order it
// writes them: {files: [{path, bytes}], error}. Like diskpeel, it stops at the first name that
// cannot name a file, with the error naming it.
val Peel(const val& container) {
    const std::vector<unsigned char> bytes = Bytes(container);
    val files = val::array();
    val result = val::object();
    result.set("files", files);
    // The reader takes a file: the container goes into the module's memory file system.
    const char* kIn = "/peel.d88";
    if (std::FILE* in = std::fopen(kIn, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
    }
    D88Image reader;
    StartRun();  // as a new run of diskpeel: nothing of the container peeled before
    if (!reader.Open(kIn)) {
        result.set("error", std::string("the container cannot be read"));
        return result;
    }
    for (int i = 0; i < reader.ImageCount(); ++i) {
        reader.SelectImage(i);
        reader.SetSectorRange(1, 16);
        LoadVolume(reader);
        char folder[8];
        std::snprintf(folder, sizeof folder, "%03d/", i);
        for (const Member& member : MemberNames(LoadedDirectory(), DirectorySize / EntrySize)) {
            std::string utf8, name;
            if (!ShiftJisToUtf8(member.name.c_str(), utf8) || !WindowsFileName(utf8, name)) {
                result.set("error", std::string(folder) + ToUtf8(member.name) +
                                        ": the name cannot name a file");
                reader.Open(nullptr);
                unlink(kIn);
                return result;
            }
            val file = val::object();
            file.set("path", std::string(folder) + name);
            file.set("bytes", Array(MemberBytes(member.entry)));
            files.call<void>("push", file);
        }
    }
    reader.Open(nullptr);
    unlink(kIn);
    return result;
}

// The bytes of a file opened as a container: an HFE file (.hfe) or a raw 2D image (.2d) as the
// D88 container n88disk convert makes of it, named after the file; anything else as it is.
val OpenShape(const val& file, const std::string& fileName) {
    const std::vector<unsigned char> bytes = Bytes(file);
    std::string ending = fileName.substr(
        fileName.rfind('.') == std::string::npos ? fileName.size() : fileName.rfind('.') + 1);
    for (char& c : ending)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    val result = val::object();
    if (ending != "hfe" && ending != "2d") {
        const std::string refusal = OpenRefusal(bytes);
        if (refusal.empty()) {
            result.set("bytes", Array(bytes));
        } else {
            result.set("error", refusal);
        }
        return result;
    }
    DiskImage image;
    std::string error;
    const bool read = ending == "hfe" ? ImageFromHfe(bytes.data(), bytes.size(), image, error)
                                      : ImageFromRaw(bytes.data(), bytes.size(), image, error);
    if (!read) {
        result.set("error", error);
        return result;
    }
    image.name = DiskNameOf(fileName);
    result.set("bytes", Array(D88Bytes(image)));
    return result;
}

// Image `image` as another shape: "hfe" (for an 80-track drive with `doubleStep`), "raw", or
// "d88" (the image alone, its bytes as they are); the bytes and the warnings, or the refusal.
val Shape(const val& container, int image, const std::string& kind, bool doubleStep) {
    const std::vector<unsigned char> bytes = Bytes(container);
    const D88Container parsed(bytes.data(), bytes.size());
    val result = val::object();
    val warnings = val::array();
    result.set("warnings", warnings);
    if (image < 0 || image >= static_cast<int>(parsed.Disks().size())) {
        result.set("error", "has no image " + std::to_string(image));
        return result;
    }
    if (kind == "d88") {
        result.set("bytes", Array(ImageBytes(parsed, image)));
        return result;
    }
    const DiskImage disk = ImageOf(parsed, image);
    std::vector<std::string> said;
    std::vector<unsigned char> out;
    if (kind == "hfe") {
        HfeResult hfe = HfeBytes(disk, doubleStep);
        out = std::move(hfe.bytes);
        said = std::move(hfe.warnings);
    } else {
        std::string error;
        if (!RawBytes(disk, out, said, error)) {
            result.set("error", error);
            return result;
        }
    }
    for (const std::string& warning : said)
        warnings.call<void>("push", warning);
    result.set("bytes", Array(out));
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(n88core) {
    emscripten::function("refusal", &Refusal);
    emscripten::function("listing", &ListingOf);
    emscripten::function("check", &CheckOf);
    emscripten::function("view", &View);
    emscripten::function("fileBytes", &FileBytes);
    emscripten::function("programListing", &ProgramListing);
    emscripten::function("textShown", &TextShown);
    emscripten::function("tokenize", &Tokenize);
    emscripten::function("newContainer", &NewContainer);
    emscripten::function("appendDisk", &AppendDisk);
    emscripten::function("put", &Put);
    emscripten::function("remove", &Remove);
    emscripten::function("rename", &Rename);
    emscripten::function("setFlags", &SetFlags);
    emscripten::function("peel", &Peel);
    emscripten::function("openShape", &OpenShape);
    emscripten::function("shape", &Shape);
}
