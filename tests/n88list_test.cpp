// The lister: tables of tokenized bytes against the text LIST prints, the recognition of programs
// and of damage, and runs of the built program for its interface.
#include <gtest/gtest.h>

#include <cstdlib>

#include "basic_writer.h"
#include "listing.h"
#include "numbers.h"
#include "run_program.h"

using fixture::BasicLine;
using fixture::Bytes;
using namespace std::string_literals;

namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Listing List(const Bytes& bytes) {
    return ListProgram(bytes.data(), bytes.size());
}

std::vector<std::string> Lines(const Listing& listing) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < listing.LineCount(); ++k)
        lines.emplace_back(listing.Line(k));
    return lines;
}

// The real memory dump of a three-line program (100 FOR I=0 TO 20 STEP .5 / 110 PRINT I,SQR(I)
// / 120 NEXT I), links based at 0x0001, followed by what was left in the sector.
const std::string kDump =
    "\x18\x00\x64\x00\x82\x20\x49\xF1\x11\x20\xDC\x20\x0F\x14\x20\xDF\x20\x1D\x00\x00\x00\x80\x00"s
    "\x27\x00\x6E\x00\x20\x91\x20\x49\x2C\xFF\x87\x28\x49\x29\x00\x2F\x00\x78\x00\x83\x20\x49\x00"s
    "\x00\x00"s
    "\xE5\xE5\x01\x80\x00"s;

TEST(ListProgram, RealMemoryDump) {
    const Listing listing = List(B(kDump));
    EXPECT_EQ(listing.form, ProgramForm::Tokenized);
    EXPECT_EQ(Lines(listing), (std::vector<std::string>{"100 FOR I=0 TO 20 STEP .5",
                                                        "110  PRINT I,SQR(I)", "120 NEXT I"}));
    EXPECT_EQ(listing.damage, Damage::None);
    EXPECT_TRUE(listing.unknownTokens.empty());
}

TEST(ListProgram, LinesAsListPrintsThem) {
    struct Case {
        const char* what;
        std::string body;
        std::string text;
        std::vector<unsigned> unknown = {};
    } cases[] = {
        {"digits 0-9 and 10", "\x11,\x1A,\x1B", "0,9,10"},
        {"byte and word integers", "\x0F\x0A,\x0F\xFF,\x1C\x00\x01,\x1C\xFF\x7F"s,
         "10,255,256,32767"},
        {"word integer with its top bit set", "\x1C\x00\x80"s, "-32768"},
        {"hex and octal", "\x0C\x00\x00,\x0C\x34\x12,\x0C\xFF\x00,\x0B\x9C\x02"s,
         "&H0,&H1234,&HFF,&O1234"},
        {"line numbers, one holding a zero byte", "\x89 \x0E\x50\x00:\x8D\x0E\x00\x01"s,
         "GOTO 80:GOSUB256"},
        {"single and double", "\xF4\x1D\x0E\x57\x27\xA2,\x1F\x00\x00\x00\x00\x00\x44\x1A\x8B"s,
         "-1.123E+10,1234.125#"},
        {"keywords, operators and spaces as stored", "  \x91  A\xF3\x42\xF5\x32\xFD\x33  ",
         "  PRINT  A+B*2MOD3  "},
        {"two-byte keywords", "\xFF\x87(\xFF\x81(A$))\xFF\xE4", "SQR(LEFT$(A$))CMD"},
        {"ELSE hides one colon", "\x8B A \xDD \x0E\x14\x00 :\x9F \x0E\x1E\x00::\x9F"s,
         "IF A THEN 20 ELSE 30:ELSE"},
        {"apostrophe hides colon and REM", "\x91:\x8F\xE9 \x91\x22", "PRINT' \x91\x22"},
        {"apostrophe alone", "\xE9\x89", "'\x89"},
        {"colon and REM without the apostrophe", ":\x8F \x89", ":REM \x89"},
        {"strings are characters", "\x91\x22\x91\x89\x0F\x22\x91", "PRINT\"\x91\x89\x0F\"PRINT"},
        {"a string may end with the line", "\x22\x8F\xE9", "\"\x8F\xE9"},
        {"REM to the end of the line", "\x8F \x22\x91:\x9F\x1D", "REM \x22\x91:\x9F\x1D"},
        {"DATA up to an unquoted colon", "\x84 1,\x22:\x91\x22,\x91:\x91",
         "DATA 1,\":\x91\",\x91:PRINT"},
        {"control characters as typed", "A\x07\x0A", "A\x07\x0A"},
        {"bytes no token has",
         "\xB2\x7F\x10\xFF\xAA\xDA\x80",
         "{?B2}{?7F}{?10}{?FFAA}{?DA}{?80}",
         {0xB2, 0x7F, 0x10, 0xFFAA, 0xDA, 0x80}},
        {"a prefix with no token after it", "A\xFF", "A{?FF}", {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listing listing = List(fixture::TokenizedProgram({{10, B(c.body)}}));
        EXPECT_EQ(Lines(listing), std::vector<std::string>{"10 " + c.text});
        std::vector<unsigned> unknown;
        for (const UnknownToken& u : listing.unknownTokens) {
            EXPECT_EQ(u.lineNumber, 10u);
            unknown.push_back(u.code);
        }
        EXPECT_EQ(unknown, c.unknown);
    }
}

TEST(ListProgram, FloatsAsListPrintsThem) {
    struct Case {
        std::string bytes;
        std::string text;
    } singles[] = {
        {"\x00\x00\x00\x80"s, ".5"},          {"\x00\x00\x00\x91"s, "65536!"},
        {"\xEB\x51\x1A\x8B", "1234.56"},      {"\x0E\x57\x27\xA2", "1.123E+10"},
        {"\x48\xF3\x76\x5F", "1.123E-10"},    {"\x00\x50\x43\x91"s, "100000!"},
        {"\x38\xB4\x16\x95", "1234567!"},     {"\x80\x96\x18\x98", "1E+07"},
        {"\x4E\x61\x3C\x98", "1.234568E+07"},  // 12345678, rounded to 7 digits
        {"\xEF\x64\x01\x74", ".0001234"},     {"\xE5\x07\x4F\x70", "1.234E-05"},
        {"\x17\xB7\x51\x73", ".0001"},        {"\x00\x00\xA0\x82"s, "-2.5"},
        {"\x12\x34\x56\x00"s, "0!"},
    };
    for (const Case& c : singles) {
        EXPECT_EQ(FormatSingle(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.text);
    }
    const Case doubles[] = {
        {"\xF6\x28\x5C\x8F\xC2\xF5\x48\x82", "3.14#"},
        {"\xD7\x58\xCE\x4D\xB7\xE6\x47\x82", "3.123456789#"},
        {"\x00\x00\x00\x00\x00\x44\x1A\x8B"s, "1234.125#"},
        {"\x29\xFA\x10\x3F\xBD\xC9\x62\xE4", "1.123D+30"},
        {"\x1E\xEF\x6A\x50\x98\x37\xB6\x1D", "-1.123D-30"},
        {"\x00\x00\x04\xBF\xC9\x1B\x0E\xB6"s, "1D+16"},
        {"\x00\x58\x57\x91\xA7\x5A\x0C\xB3"s, "1234567890123456#"},
        {"\xCD\xCC\xCC\xCC\xCC\xCC\x4C\x7D", ".1#"},
        {std::string(8, '\0'), "0#"},
    };
    for (const Case& c : doubles) {
        EXPECT_EQ(FormatDouble(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.text);
    }
}

TEST(ListProgram, LinePointersNameTheirLines) {
    // 0x0D holds the memory address of a line, as RUN leaves it: printed as that line's number.
    Bytes program = fixture::TokenizedProgram(
        {{10, B("\x89\x0D\x0A\x80")}, {20, B("\x89\x0D\x01\x80")}, {30, B("\x89\x0D\x02\x80")}},
        0x8001);
    EXPECT_EQ(Lines(List(program)),
              (std::vector<std::string>{"10 GOTO20", "20 GOTO10", "30 GOTO&H8002"}));
}

TEST(ListProgram, RecognisesProgramsAndDamage) {
    const std::vector<BasicLine> three = {{10, B("\x91")}, {20, B("\x81")}, {30, B("\x83")}};
    const Bytes good = fixture::TokenizedProgram(three);
    auto with = [&](size_t at, std::initializer_list<unsigned char> bytes) {
        Bytes changed = good;
        std::copy(bytes.begin(), bytes.end(), changed.begin() + at);
        return changed;
    };
    Bytes padded = good;
    padded.insert(padded.end(), {0x12, 0x34, 0xFF, 0x00, 0x00, 0x41});
    Bytes text = B("10 PRINT \"HI\"\r\n20 END\r\n\x1A\x1A junk");
    struct Case {
        const char* what;
        Bytes bytes;
        ProgramForm form;
        size_t lines;
        Damage damage;
        unsigned lastLine;
    } cases[] = {
        {"sector padding after the end is ignored", padded, ProgramForm::Tokenized, 3, Damage::None,
         0},
        {"saved from 0x8001", fixture::TokenizedProgram(three, 0x8001), ProgramForm::Tokenized, 3,
         Damage::None, 0},
        {"another base, proved by the second line", fixture::TokenizedProgram(three, 0x9021),
         ProgramForm::Tokenized, 3, Damage::None, 0},
        {"another base, one line alone proves nothing",
         fixture::TokenizedProgram({three[0]}, 0x4321), ProgramForm::None, 0, Damage::None, 0},
        {"a link that goes backwards", with(6, {0x01, 0x00}), ProgramForm::Tokenized, 1,
         Damage::AfterLine, 10},
        {"a link outside the file", with(12, {0xFF, 0x7F}), ProgramForm::Tokenized, 2,
         Damage::AfterLine, 20},
        {"numbers that do not increase", with(14, {10, 0}), ProgramForm::Tokenized, 2,
         Damage::AfterLine, 20},
        {"line 0 first", with(2, {0, 0}), ProgramForm::Tokenized, 0, Damage::AtFirstLine, 0},
        {"line 65530", with(8, {0xFA, 0xFF}), ProgramForm::Tokenized, 1, Damage::AfterLine, 10},
        {"no end after the last line", Bytes(good.begin(), good.end() - 2), ProgramForm::Tokenized,
         3, Damage::AfterLine, 30},
        {"a line cut by the end of the file", Bytes(good.begin(), good.end() - 3),
         ProgramForm::Tokenized, 2, Damage::AfterLine, 20},
        {"saved with ,A", text, ProgramForm::Text, 2, Damage::None, 0},
        {"saved with ,A, a line without its number", B("10 A\r\n20 B\r\nC\r\n"), ProgramForm::Text,
         2, Damage::AfterLine, 20},
        {"nothing", {}, ProgramForm::None, 0, Damage::None, 0},
        {"zeros", Bytes(256, 0), ProgramForm::None, 0, Damage::None, 0},
        {"a BSAVE image", B("\x00\xC0\x10\xC0\x3E\x01\xC9\x00\x00\x00"s), ProgramForm::None, 0,
         Damage::None, 0},
        {"text that is no program", B("HELLO\r\n\x1A"), ProgramForm::None, 0, Damage::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listing listing = List(c.bytes);
        EXPECT_EQ(listing.form, c.form);
        EXPECT_EQ(listing.LineCount(), c.lines);
        EXPECT_EQ(listing.damage, c.damage);
        EXPECT_EQ(listing.lastLine, c.lastLine);
    }
    EXPECT_EQ(Lines(List(text)), (std::vector<std::string>{"10 PRINT \"HI\"", "20 END"}));
}

}  // namespace

namespace {

const std::string kUsage =
    "Usage: n88list [--utf8 | --save] FILE...\n"
    "       n88list --help | --version\n"
    "Lists N88-BASIC programs saved in tokenized form, or with \",A\", as LIST prints them.\n"
    "  --utf8     write the PC-8801 characters as UTF-8\n"
    "  --save     write what SAVE \"name\",A would write (one FILE only)\n"
    "  -          read standard input\n";

RunResult Lister(const TempFolder& folder, std::vector<std::string> args,
                 Output output = Output::Captured) {
    args.insert(args.begin(), "n88list");
    return RunUnderTest(N88LIST_PATH, "N88LIST_EXE", args, folder.path(), -1, {}, output);
}

// A folder holding a tokenized program, a program saved as text, a BSAVE image and a damaged copy
// of the first program.
struct Files {
    TempFolder folder;
    Files() {
        fixture::WriteFile(folder / "GAME.BAS",
                           fixture::TokenizedProgram({{10, B("\x91\x22\xB1\xDE\x91\xE8\xFE\x22")},
                                                      {20, B("\x89 \x0E\x0A\x00"s)}}));
        fixture::WriteFile(folder / "TEXT.BAS", B("10 PRINT 1\r\n20 END\r\n\x1A"));
        fixture::WriteFile(folder / "TITLE.BIN", B("\x00\xC0\x10\xC0\x3E\x01\xC9\x00\x00\x00"s));
        Bytes damaged = fixture::TokenizedProgram({{10, B("\x81")}, {5, B("\x81")}});
        fixture::WriteFile(folder / "BAD.BAS", damaged);
        fixture::WriteFile(folder / "ODD.BAS", fixture::TokenizedProgram({{10, B("\x91\xB2")}}));
    }
};

TEST(Lister, ListsOneProgram) {
    // Under any name, a Japanese one (ゲーム.BAS) included: on Windows too, whatever its code page.
    Files files;
    const std::string japanese = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BAS";
    fixture::WriteFile(files.folder / japanese, fixture::ReadFile(files.folder / "GAME.BAS"));
    for (const std::string& name : {std::string("GAME.BAS"), japanese}) {
        const RunResult result = Lister(files.folder, {name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(Lister, SeveralFilesAsHeadDoes) {
    Files files;
    const RunResult result =
        Lister(files.folder, {"GAME.BAS", "TITLE.BIN", "TEXT.BAS", "BAD.BAS", "ODD.BAS", "NONE"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "==> GAME.BAS <==\n10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n"
              "\n==> TEXT.BAS <==\n10 PRINT 1\n20 END\n"
              "\n==> BAD.BAS <==\n10 END\n"
              "\n==> ODD.BAS <==\n10 PRINT{?B2}\n");
    EXPECT_EQ(result.err,
              "n88list: TITLE.BIN: not an N88-BASIC program\n"
              "n88list: BAD.BAS: damaged after line 10\n"
              "n88list: ODD.BAS: line 10: unknown token 0xB2\n"
              "n88list: NONE: cannot be read\n");
}

TEST(Lister, SaveWritesWhatTheMachineLoads) {
    Files files;
    for (const char* name : {"GAME.BAS", "TEXT.BAS"}) {
        SCOPED_TRACE(name);
        const RunResult result = Lister(files.folder, {"--save", name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, name[0] == 'G'
                                  ? "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\r\n20 GOTO 10\r\n\x1A"
                                  : "10 PRINT 1\r\n20 END\r\n\x1A");
        EXPECT_EQ(result.err, "");
    }
}

TEST(Lister, Utf8ShowsTheCharacterSet) {
    // Half-width katakana, a graphic character, a card suit and one with no counterpart.
    Files files;
    const RunResult result = Lister(files.folder, {"--utf8", "GAME.BAS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "10 PRINT\"\xEF\xBD\xB1\xEF\xBE\x9E\xE2\x94\xAC\xE2\x99\xA0{FE}\"\n20 GOTO 10\n");
}

TEST(Lister, StandardInput) {
    Files files;
    std::vector<std::string> command = {"sh", "-c", "exec \"$0\" - < GAME.BAS", N88LIST_PATH};
    if (const char* runner = std::getenv("TEST_RUNNER")) {
        command = {"sh", "-c", "exec \"$0\" \"$1\" - < GAME.BAS", runner,
                   std::getenv("N88LIST_EXE")};
    }
    const RunResult result = RunProgram("/bin/sh", command, files.folder.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n");
}

TEST(Lister, UsageHelpAndVersion) {
    Files files;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 2, "", kUsage},
        {{"--bogus", "GAME.BAS"}, 2, "", kUsage},
        {{"-x", "GAME.BAS"}, 2, "", kUsage},
        {{"--save", "GAME.BAS", "TEXT.BAS"}, 2, "", kUsage},
        {{"--save", "--utf8", "GAME.BAS"}, 2, "", kUsage},
        {{"--help"}, 0, kUsage, ""},
        {{"--version"}, 0, "n88list 0.1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const RunResult result = Lister(files.folder, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Lister, StringsCannotDriveTheTerminal) {
    TempFolder folder;
    fixture::WriteFile(folder / "ESC.BAS",
                       fixture::TokenizedProgram({{10, B("\x91\x22\x1B[2J\x7F\xB1\x22")}}));
    const RunResult onTerminal = Lister(folder, {"ESC.BAS"}, Output::Terminal);
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_EQ(onTerminal.out, "10 PRINT\"?[2J?\xB1\"\n");
    EXPECT_EQ(Lister(folder, {"ESC.BAS"}).out, "10 PRINT\"\x1B[2J\x7F\xB1\"\n");
}

TEST(Lister, ListingThatCannotBeWrittenIsAFailure) {
    Files files;
    const RunResult result = Lister(files.folder, {"GAME.BAS"}, Output::Full);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88list: standard output: cannot be written\n");
}

}  // namespace
