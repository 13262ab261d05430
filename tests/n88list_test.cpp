// The lister: tables of tokenized bytes against the text LIST prints, the recognition of programs
// and of damage, and runs of the built program for its interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "basic_writer.h"
#include "charset.h"
#include "listing.h"
#include "numbers.h"
#include "run_program.h"

using fixture::BasicLine;
using fixture::Bytes;
using namespace std::string_literals;

namespace {

// Copies the string's bytes one for one; test bodies are std::string literals with the s suffix,
// because a plain literal turned into a std::string stops at its first zero byte, and bodies such
// as "\x0E\x50\x00" need that zero.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every listing in these tests goes through ListProgram with the whole buffer, so a test's bytes
// are exactly what the lister sees.
Listing List(const Bytes& bytes) {
    return ListProgram(bytes.data(), bytes.size());
}

// Gathers the listed lines in order through LineCount and Line, so a whole listing can be compared
// with one expected vector.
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
    // Each link is the next line's offset plus 1: the first line is 23 bytes (link, number, 18
    // body bytes, the 00 end), so the second starts at offset 23 and its link reads 0x0018. The 00
    // 00 link ends the program, and the five sector bytes after it are neither listed nor counted
    // as damage.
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
        // Defaults to empty, so cases that list no unknown token can leave it out.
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

// A single is four bytes with the exponent last, biased by 0x80; the third byte's top bit is the
// sign, and a hidden 1 stands in its place. "00 00 A0 82" is 0.101 binary times 2^2 = 2.5,
// negative: -2.5. An exponent of 0 lists as zero whatever the other bytes.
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
        {"\xFF\xFF\x7F\x98", "1.677722E+07"},  // 16777215: the first digit dropped is exactly 5
        {"\xF5\xFF\x7F\x98", "1.677721E+07"},  // 16777205: half up, not to even
        {"\xEF\x64\x01\x74", ".0001234"},     {"\xE5\x07\x4F\x70", "1.234E-05"},
        {"\x17\xB7\x51\x73", ".0001"},        {"\x00\x00\xA0\x82"s, "-2.5"},
        {"\x12\x34\x56\x00"s, "0!"},
    };
    for (const Case& c : singles) {
        // The bytes are read straight from the string's buffer; the cast only changes char to
        // unsigned char.
        EXPECT_EQ(FormatSingle(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.text);
    }
    // Doubles keep the same layout over eight bytes and list up to 16 digits, with D for the
    // exponent. "44 1A 8B" on top: 0x9A44 as a fraction times 2^11 is 10011010010.001 binary, that
    // is 1234.125.
    const Case doubles[] = {
        {"\xF6\x28\x5C\x8F\xC2\xF5\x48\x82", "3.14#"},
        {"\xD7\x58\xCE\x4D\xB7\xE6\x47\x82", "3.123456789#"},
        {"\x00\x00\x00\x00\x00\x44\x1A\x8B"s, "1234.125#"},
        {"\x29\xFA\x10\x3F\xBD\xC9\x62\xE4", "1.123D+30"},
        {"\x1E\xEF\x6A\x50\x98\x37\xB6\x1D", "-1.123D-30"},
        {"\x00\x00\x04\xBF\xC9\x1B\x0E\xB6"s, "1D+16"},
        {"\x00\x58\x57\x91\xA7\x5A\x0C\xB3"s, "1234567890123456#"},
        // 12345678901234565: the 17th digit is exactly 5
        {"\x14\x2E\xAD\x75\x51\x71\x2F\xB6", "1.234567890123457D+16"},
        {"\xCD\xCC\xCC\xCC\xCC\xCC\x4C\x7D", ".1#"},
        {std::string(8, '\0'), "0#"},
    };
    for (const Case& c : doubles) {
        EXPECT_EQ(FormatDouble(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.text);
    }
}

// The tokens as the facts about N88-BASIC give them: the bytes in hex, "=", the keyword LIST prints
// (nothing where no token is known). Kept apart from the lister's own table, so that a missing,
// shifted or swapped row of either shows.
const char kTokenTable[] = R"(
    81=END 82=FOR 83=NEXT 84=DATA 85=INPUT 86=DIM 87=READ 88=LET 89=GOTO 8A=RUN 8B=IF 8C=RESTORE
    8D=GOSUB 8E=RETURN 8F=REM 90=STOP 91=PRINT 92=CLEAR 93=LIST 94=NEW 95=ON 96=WAIT 97=DEF
    98=POKE 99=CONT 9A=OUT 9B=LPRINT 9C=LLIST 9D=CONSOLE 9E=WIDTH 9F=ELSE A0=TRON A1=TROFF A2=SWAP
    A3=ERASE A4=EDIT A5=ERROR A6=RESUME A7=DELETE A8=AUTO A9=RENUM AA=DEFSTR AB=DEFINT AC=DEFSNG
    AD=DEFDBL AE=LINE AF=WHILE B0=WEND B1=CALL B2= B3= B4= B5=WRITE B6=COMMON B7=CHAIN B8=OPTION
    B9=RANDOMIZE BA=DSKO$ BB=OPEN BC=FIELD BD=GET BE=PUT BF=SET C0=CLOSE C1=LOAD C2=MERGE C3=FILES
    C4=NAME C5=KILL C6=LSET C7=RSET C8=SAVE C9=LFILES CA=MON CB=COLOR CC=CIRCLE CD=COPY CE=CLS
    CF=PSET D0=PRESET D1=PAINT D2=TERM D3=SCREEN D4=BLOAD D5=BSAVE D6=LOCATE D7=BEEP D8=ROLL
    D9=HELP DA= DB=KANJI DC=TO DD=THEN DE=TAB( DF=STEP E0=USR E1=FN E2=SPC( E3=NOT E4=ERL E5=ERR
    E6=STRING$ E7=USING E8=INSTR E9=' EA=VARPTR EB=ATTR$ EC=DSKI$ ED=SRQ EE=OFF EF=INKEY$ F0=>
    F1== F2=< F3=+ F4=- F5=* F6=/ F7=^ F8=AND F9=OR FA=XOR FB=EQV FC=IMP FD=MOD FE=\ FF81=LEFT$
    FF82=RIGHT$ FF83=MID$ FF84=SGN FF85=INT FF86=ABS FF87=SQR FF88=RND FF89=SIN FF8A=LOG FF8B=EXP
    FF8C=COS FF8D=TAN FF8E=ATN FF8F=FRE FF90=INP FF91=POS FF92=LEN FF93=STR$ FF94=VAL FF95=ASC
    FF96=CHR$ FF97=PEEK FF98=SPACE$ FF99=OCT$ FF9A=HEX$ FF9B=LPOS FF9C=CINT FF9D=CSNG FF9E=CDBL
    FF9F=FIX FFA0=CVI FFA1=CVS FFA2=CVD FFA3=EOF FFA4=LOC FFA5=LOF FFA6=FPOS FFA7=MKI$ FFA8=MKS$
    FFA9=MKD$ FFAA= FFAB= FFAC= FFAD= FFAE= FFAF= FFB0= FFB1= FFB2= FFB3= FFB4= FFB5= FFB6= FFB7=
    FFB8= FFB9= FFBA= FFBB= FFBC= FFBD= FFBE= FFBF= FFC0= FFC1= FFC2= FFC3= FFC4= FFC5= FFC6=
    FFC7= FFC8= FFC9= FFCA= FFCB= FFCC= FFCD= FFCE= FFCF= FFD0=DSKF FFD1=VIEW FFD2=WINDOW
    FFD3=POINT FFD4=CSRLIN FFD5=MAP FFD6=SEARCH FFD7=MOTOR FFD8=PEN FFD9=DATE$ FFDA=COM FFDB=KEY
    FFDC=TIME$ FFDD=WBYTE FFDE=RBYTE FFDF=POLL FFE0=ISET FFE1=IEEE FFE2=IRESET FFE3=STATUS
    FFE4=CMD FFE5= FFE6= FFE7= FFE8= FFE9= FFEA= FFEB= FFEC= FFED= FFEE= FFEF= FFF0= FFF1= FFF2=
    FFF3= FFF4= FFF5= FFF6= FFF7= FFF8= FFF9= FFFA= FFFB= FFFC= FFFD= FFFE=
)";

// The table is read row by row. For "FF87=SQR" the body is FF 87 and the line lists as "SQR"; for
// "B2=" the keyword is empty, so the line must list as "{?B2}" and 0xB2 must be reported unknown.
TEST(ListProgram, EveryTokenListsAsItsKeyword) {
    // One line per token, so that REM, DATA and the apostrophe take nothing else with them.
    std::vector<BasicLine> lines;
    std::vector<std::string> expected;
    std::vector<unsigned> unknown;
    std::istringstream rows(kTokenTable);
    std::string row;
    // Rows are split on whitespace, so no keyword in the table may hold a space.
    while (rows >> row) {
        // Splits at the first '=', so "F1==" gives the code F1 and the keyword "=".
        const std::string hex = row.substr(0, row.find('=')), keyword = row.substr(hex.size() + 1);
        const unsigned code = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
        Bytes body;
        // Codes above 0xFF are two-byte tokens: the 0xFF prefix, then the low byte, which the cast
        // below keeps.
        if (code > 0xFF) body.push_back(0xFF);
        body.push_back(static_cast<unsigned char>(code));
        // Numbers 10, 20, 30 and on keep rising, since a number that does not rise is damage and
        // would stop the listing.
        const unsigned number = 10 * static_cast<unsigned>(lines.size() + 1);
        lines.push_back({number, body});
        expected.push_back(std::to_string(number) + " " +
                           (keyword.empty() ? "{?" + hex + "}" : keyword));
        if (keyword.empty()) unknown.push_back(code);
    }
    ASSERT_EQ(lines.size(), 2 * 126u);  // 0x81-0xFE, alone and after 0xFF
    const Listing listing = List(fixture::TokenizedProgram(lines));
    EXPECT_EQ(listing.damage, Damage::None);
    EXPECT_EQ(Lines(listing), expected);
    std::vector<unsigned> listed;
    for (const UnknownToken& u : listing.unknownTokens)
        listed.push_back(u.code);
    // Unknown tokens come back in line order, matching the order of the empty rows in the table.
    EXPECT_EQ(listed, unknown);
}

TEST(ToUtf8, EveryKindOfCharacter) {
    // The three bytes with no counterpart come out as their hex code, never dropped or guessed.
    const std::pair<unsigned char, std::string> cases[] = {
        {'A', "A"},
        {0x80, "\xE2\x96\x81"},  // the first graphic character, U+2581
        {0x9F, "\xE2\x95\xAF"},  // U+256F
        {0xA0, "{A0}"},
        {0xA1, "\xEF\xBD\xA1"},  // the half-width katakana, U+FF61 to U+FF9F
        {0xDF, "\xEF\xBE\x9F"},
        {0xE0, "\xE2\x95\x90"},  // U+2550
        {0xFD, "\xE4\xBA\xBA"},  // U+4EBA
        {0xFE, "{FE}"},
        {0xFF, "{FF}"},
    };
    for (const auto& [byte, utf8] : cases) {
        // int{byte} makes a failure print the byte as a number, not as a raw character.
        EXPECT_EQ(ToUtf8(std::string(1, static_cast<char>(byte))), utf8) << int{byte};
    }
}

TEST(ListProgram, LinePointersNameTheirLines) {
    // 0x0D holds the memory address of a line, as RUN leaves it: printed as that line's number.
    Bytes program = fixture::TokenizedProgram(
        {{10, B("\x89\x0D\x0A\x80")}, {20, B("\x89\x0D\x01\x80")}, {30, B("\x89\x0D\x02\x80")}},
        0x8001);
    EXPECT_EQ(Lines(List(program)),
              (std::vector<std::string>{"10 GOTO20", "20 GOTO10", "30 GOTO&H8002"}));
    // Only the first line holds a pointer, to a line after it that holds none.
    program = fixture::TokenizedProgram(
        {{10, B("\x89\x0D\x10\x80")}, {20, B("\x91")}, {30, B("\x81")}}, 0x8001);
    EXPECT_EQ(Lines(List(program)), (std::vector<std::string>{"10 GOTO30", "20 PRINT", "30 END"}));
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
    // Padding after the closing link, 0xFF and zeros among it, must not be taken for more lines.
    padded.insert(padded.end(), {0x12, 0x34, 0xFF, 0x00, 0x00, 0x41});
    // Two CR LF lines, then 0x1A marks and junk that must not be listed.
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
        {"the same number twice", with(14, {20, 0}), ProgramForm::Tokenized, 2, Damage::AfterLine,
         20},
        {"line 0 first", with(2, {0, 0}), ProgramForm::Tokenized, 0, Damage::AtFirstLine, 0},
        {"line 65530", with(8, {0xFA, 0xFF}), ProgramForm::Tokenized, 1, Damage::AfterLine, 10},
        {"no end after the last line", Bytes(good.begin(), good.end() - 2), ProgramForm::Tokenized,
         3, Damage::AfterLine, 30},
        {"a line cut by the end of the file", Bytes(good.begin(), good.end() - 3),
         ProgramForm::Tokenized, 2, Damage::AfterLine, 20},
        {"saved with ,A", text, ProgramForm::Text, 2, Damage::None, 0},
        {"saved with ,A, a line without its number", B("10 A\r\n20 B\r\nC\r\n"), ProgramForm::Text,
         2, Damage::AfterLine, 20},
        {"saved with ,A, the same number twice", B("10 A\r\n20 B\r\n20 C\r\n"), ProgramForm::Text,
         2, Damage::AfterLine, 20},
        {"saved with ,A, a number that goes back", B("10 A\r\n30 B\r\n20 C\r\n"), ProgramForm::Text,
         2, Damage::AfterLine, 30},
        {"saved with ,A, no space after a number", B("10 A\r\n20B\r\n"), ProgramForm::Text, 1,
         Damage::AfterLine, 10},
        {"a listing with LF line ends", B("10 A\n20 B\n"), ProgramForm::Text, 2, Damage::None, 0},
        {"a listing with CR line ends", B("10 A\r20 B"), ProgramForm::Text, 2, Damage::None, 0},
        {"a listing with LF line ends, numbers going back", B("10 A\n30 B\n20 C\n"),
         ProgramForm::Text, 2, Damage::AfterLine, 30},
        {"CR LF line ends, an LF inside a line", B("10 A\nB\r\n20 C\r\n"), ProgramForm::Text, 2,
         Damage::None, 0},
        {"CR LF line ends, a CR inside a line", B("10 A\rB\r\n20 C\r\n"), ProgramForm::Text, 2,
         Damage::None, 0},
        {"no space after the first number", B("10A\r\n20 B\r\n"), ProgramForm::None, 0,
         Damage::None, 0},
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
    // Text lines lose their CR LF, and nothing after the 0x1A mark is listed.
    EXPECT_EQ(Lines(List(text)), (std::vector<std::string>{"10 PRINT \"HI\"", "20 END"}));
    // A listing with LF line ends lists each line once, with nothing after the last.
    EXPECT_EQ(Lines(List(B("10 PRINT \"HI\"\n20 END\n"))),
              (std::vector<std::string>{"10 PRINT \"HI\"", "20 END"}));
}

}  // namespace

namespace {

// Every usage error ends its message with this text, and --help writes it alone to standard
// output.
const std::string kUsage =
    "Usage: n88list [--utf8 | --raw | --save] FILE...\n"
    "       n88list --help | --version\n"
    "Lists N88-BASIC programs saved in tokenized form, or with \",A\", as LIST prints them.\n"
    "  --utf8     write the PC-8801 characters as UTF-8 (the default on a UTF-8 terminal)\n"
    "  --raw      write the PC-8801 characters as they are, on a terminal too\n"
    "  --save     write what SAVE \"name\",A would write (one FILE only)\n"
    "  -          read standard input\n";

// Puts "n88list" in front as the program's name and runs it in the given folder, so the tests pass
// bare file names; env and output set the environment and what standard output is connected to.
RunResult Lister(const TempFolder& folder, std::vector<std::string> args,
                 Output output = Output::Captured, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "n88list");
    return RunUnderTest(N88LIST_PATH, "N88LIST_EXE", args, folder.path(), -1, env, output);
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
        // Into a captured output the string's bytes pass through unchanged, since no UTF-8
        // conversion is asked for.
        EXPECT_EQ(result.out, "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(Lister, SeveralFilesAsHeadDoes) {
    // Each file gets a "==> NAME <==" header, with a blank line before all but the first, even
    // when it lists nothing; errors go to standard error in file order, and any one of them makes
    // the status 1.
    Files files;
    const RunResult result =
        Lister(files.folder, {"GAME.BAS", "TITLE.BIN", "TEXT.BAS", "BAD.BAS", "ODD.BAS", "NONE"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "==> GAME.BAS <==\n10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n"
              "\n==> TITLE.BIN <==\n"
              "\n==> TEXT.BAS <==\n10 PRINT 1\n20 END\n"
              "\n==> BAD.BAS <==\n10 END\n"
              "\n==> ODD.BAS <==\n10 PRINT{?B2}\n"
              "\n==> NONE <==\n");
    EXPECT_EQ(result.err,
              "n88list: TITLE.BIN: not an N88-BASIC program\n"
              "n88list: BAD.BAS: damaged after line 10\n"
              "n88list: ODD.BAS: line 10: unknown token 0xB2\n"
              "n88list: NONE: cannot be read\n");
}

TEST(Lister, UnknownTokenAloneFails) {
    // One file, listed whole, but not as a clean program.
    Files files;
    const RunResult result = Lister(files.folder, {"ODD.BAS"});
    // An unknown token still gives the whole listing, yet the status is 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "10 PRINT{?B2}\n");
    EXPECT_EQ(result.err, "n88list: ODD.BAS: line 10: unknown token 0xB2\n");
}

TEST(Lister, ReadErrorIsNoListing) {
    // The file opens, then the device fails: neither a listing of what came nor "not a program".
    Files files;
    const RunResult result =
        Lister(files.folder, {"GAME.BAS"}, Output::Captured,
               {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "READ_FAULT_AT=0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "n88list: GAME.BAS: cannot be read\n");
}

TEST(Lister, SaveWritesWhatTheMachineLoads) {
    Files files;
    for (const char* name : {"GAME.BAS", "TEXT.BAS"}) {
        SCOPED_TRACE(name);
        const RunResult result = Lister(files.folder, {"--save", name});
        EXPECT_EQ(result.status, 0);
        // --save writes CR LF line ends and a closing 0x1A; a program already saved as text comes
        // out as it was read.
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
    // B1 and DE become half-width katakana, 91 and E8 each a symbol, and FE, which has no
    // counterpart, lists as {FE}.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "10 PRINT\"\xEF\xBD\xB1\xEF\xBE\x9E\xE2\x94\xAC\xE2\x99\xA0{FE}\"\n20 GOTO 10\n");
}

TEST(Lister, StandardInput) {
    Files files;
    // The shell feeds GAME.BAS to standard input and "-" asks the lister to read it; "$0" is the
    // argument after the -c script. When TEST_RUNNER is set, the lister runs under it, and
    // N88LIST_EXE is its first argument.
    std::vector<std::string> command = {"sh", "-c", "exec \"$0\" - < GAME.BAS", N88LIST_PATH};
    if (const char* runner = std::getenv("TEST_RUNNER")) {
        command = {"sh", "-c", "exec \"$0\" \"$1\" - < GAME.BAS", runner,
                   std::getenv("N88LIST_EXE")};
    }
    const RunResult result = RunProgram("/bin/sh", command, files.folder.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n");
}

// Argument errors give status 2 and print nothing to standard output; --help and --version give 0
// and write to standard output only.
TEST(Lister, UsageHelpAndVersion) {
    Files files;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 2, "", "n88list: no FILE\n" + kUsage},
        {{"--bogus", "GAME.BAS"}, 2, "", "n88list: unknown option --bogus\n" + kUsage},
        {{"-x", "GAME.BAS"}, 2, "", "n88list: unknown option -x\n" + kUsage},
        {{"--save", "GAME.BAS", "TEXT.BAS"}, 2, "", "n88list: --save takes one FILE\n" + kUsage},
        {{"--save", "--utf8", "GAME.BAS"},
         2,
         "",
         "n88list: --save and --utf8 cannot be combined\n" + kUsage},
        {{"--utf8", "--raw", "GAME.BAS"},
         2,
         "",
         "n88list: --utf8 and --raw cannot be combined\n" + kUsage},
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
    // On a terminal under the C locale, ESC (0x1B) and DEL (0x7F) inside a string print as "?", so
    // a stored escape sequence cannot clear the screen; B1 passes through as a byte.
    const RunResult onTerminal = Lister(folder, {"ESC.BAS"}, Output::Terminal, {"LC_ALL=C"});
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_EQ(onTerminal.out, "10 PRINT\"?[2J?\xB1\"\n");
    // Captured output keeps every byte, ESC and DEL included.
    EXPECT_EQ(Lister(folder, {"ESC.BAS"}).out, "10 PRINT\"\x1B[2J\x7F\xB1\"\n");
}

TEST(Lister, Utf8TerminalGetsUtf8) {
    // On a terminal whose locale is UTF-8 the characters come out as UTF-8 unless --raw asks for
    // the machine's bytes; into a file they stay bytes unless --utf8 asks.
    Files files;
    const std::string bytes = "10 PRINT\"\xB1\xDE\x91\xE8\xFE\"\n20 GOTO 10\n";
    const std::string utf8 =
        "10 PRINT\"\xEF\xBD\xB1\xEF\xBE\x9E\xE2\x94\xAC\xE2\x99\xA0{FE}\"\n20 GOTO 10\n";
    struct Case {
        std::vector<std::string> args;
        Output output;
        const char* locale;
        // A reference to bytes or utf8, both declared in this test, so every case lives no longer
        // than they do.
        const std::string& out;
    } cases[] = {
        {{"GAME.BAS"}, Output::Terminal, "LC_ALL=C.UTF-8", utf8},
        {{"--raw", "GAME.BAS"}, Output::Terminal, "LC_ALL=C.UTF-8", bytes},
        {{"GAME.BAS"}, Output::Terminal, "LC_ALL=C", bytes},
        {{"--utf8", "GAME.BAS"}, Output::Terminal, "LC_ALL=C", utf8},
        {{"GAME.BAS"}, Output::Captured, "LC_ALL=C.UTF-8", bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.locale);
        const RunResult result = Lister(files.folder, c.args, c.output, {c.locale});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
    }
}

TEST(Lister, ListingThatCannotBeWrittenIsAFailure) {
    Files files;
    // Output::Full runs the lister with a standard output that will not take the listing: that is
    // a failure with status 1 and a message, not a silent success.
    const RunResult result = Lister(files.folder, {"GAME.BAS"}, Output::Full);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88list: standard output: cannot be written\n");
}

}  // namespace
