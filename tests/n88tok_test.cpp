// The tokenizer: tables of text against the bytes the machine stores, the entering of lines, the
// round trip through the lister, and runs of the built program for its interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "basic_writer.h"
#include "charset.h"
#include "listing.h"
#include "run_program.h"
#include "sample.h"
#include "tokenize.h"

using fixture::Bytes;
using namespace std::string_literals;

namespace {

// Copies the characters of a string into a byte vector one for one, so literals can be compared
// with tokenized output.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Does the reverse of B, so a whole memory image can be compared against one string literal and a
// mismatch prints as text.
std::string S(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Passes the text's characters to TokenizeProgram as unsigned bytes together with their count, so
// embedded zeros and bytes above 0x7F reach the tokenizer unchanged; utf8 selects how the text is
// read.
Tokenized Tokenize(const std::string& text, bool utf8 = false) {
    return TokenizeProgram(reinterpret_cast<const unsigned char*>(text.data()), text.size(), utf8);
}

// Crunches a single line body with no line number. A failure is recorded but the test keeps going,
// and the message carries both the input and the tokenizer's error. The body is still returned, so
// the comparison that follows also shows what came out.
std::string Crunch(const std::string& text) {
    std::string body, error;
    EXPECT_TRUE(CrunchLine(text, body, error)) << text << ": " << error;
    return body;
}

// The listing of a program as text, one line after another, each ended by `end`.
std::string ListingOf(const Bytes& program, const char* end, bool utf8 = false) {
    // Every listing is first checked for no damage and no unknown tokens. A round trip could
    // otherwise pass by reproducing bytes the lister never understood.
    const Listing listing = ListProgram(program.data(), program.size());
    EXPECT_EQ(listing.damage, Damage::None);
    EXPECT_TRUE(listing.unknownTokens.empty());
    std::string text;
    // Each line is converted to UTF-8 only when utf8 is set; otherwise the machine's bytes are
    // copied as they stand.
    for (std::size_t k = 0; k < listing.LineCount(); ++k)
        text += (utf8 ? ToUtf8(listing.Line(k)) : std::string(listing.Line(k))) + end;
    return text;
}

TEST(Tokenize, RealMemoryDump) {
    // The three lines a PC-8801 held in memory, as the book prints them, up to the end link.
    const Tokenized program =
        Tokenize("100 FOR I=0 TO 20 STEP .5\n110  PRINT I,SQR(I)\n120 NEXT I\n");
    EXPECT_EQ(program.error, "");
    // The whole image must match byte for byte, from the first line's link to the closing zero
    // link, so any change in spacing, constant encoding or link values shows here. The ""s suffix
    // keeps the embedded zero bytes, which a plain literal would cut off at the first zero.
    EXPECT_EQ(S(program.bytes),
              "\x18\x00\x64\x00\x82\x20\x49\xF1\x11\x20\xDC\x20\x0F\x14\x20\xDF\x20\x1D\x00\x00"
              "\x00\x80\x00\x27\x00\x6E\x00\x20\x91\x20\x49\x2C\xFF\x87\x28\x49\x29\x00\x2F\x00"
              "\x78\x00\x83\x20\x49\x00\x00\x00"s);
}

TEST(Tokenize, ConstantsOfEveryForm) {
    // bytes is a std::string rather than a const char*, so expectations ending in ""s keep their
    // zero bytes.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0", "\x11"},
        {"9", "\x1A"},
        {"10", "\x0F\x0A"},
        {"255", "\x0F\xFF"},
        {"256", "\x1C\x00\x01"s},
        {"32767", "\x1C\xFF\x7F"},
        {"007", "\x18"},
        {"10%", "\x0F\x0A"},
        {"32767%", "\x1C\xFF\x7F"},
        {"32768", "\x1D\x00\x00\x00\x90"s},  // too large for an integer: single
        {"65536", "\x1D\x00\x00\x00\x91"s},
        {"10!", "\x1D\x00\x00\x20\x84"s},
        {"10#", "\x1F\x00\x00\x00\x00\x00\x00\x20\x84"s},
        {".5", "\x1D\x00\x00\x00\x80"s},
        {"1.", "\x1D\x00\x00\x00\x81"s},
        {"1234.56", "\x1D\xEB\x51\x1A\x8B"},  // the machine's value, one below the nearest
        {"1.123E+10", "\x1D\x0E\x57\x27\xA2"},
        {"1.123e10", "\x1D\x0E\x57\x27\xA2"},
        {"1E-50", "\x1D\x00\x00\x00\x00"s},  // too small: zero
        {"3.14#", "\x1F\xF6\x28\x5C\x8F\xC2\xF5\x48\x82"},
        {"3.123456789", "\x1F\xD7\x58\xCE\x4D\xB7\xE6\x47\x82"},  // 8 digits or more: double
        {"1234.125#", "\x1F\x00\x00\x00\x00\x00\x44\x1A\x8B"s},
        {"1.123D+30", "\x1F\x29\xFA\x10\x3F\xBD\xC9\x62\xE4"},
        {"1234567890123456", "\x1F\x00\x58\x57\x91\xA7\x5A\x0C\xB3"s},
        {"1D+16", "\x1F\x00\x00\x04\xBF\xC9\x1B\x0E\xB6"s},
        {".1#", "\x1F\xCD\xCC\xCC\xCC\xCC\xCC\x4C\x7D"},
        {"-1.123E+10", "\xF4\x1D\x0E\x57\x27\xA2"},  // the minus is an operator
        {"&H0", "\x0C\x00\x00"s},
        {"&H1234", "\x0C\x34\x12"},
        {"&hffff", "\x0C\xFF\xFF"},
        {"&O1234", "\x0B\x9C\x02"},
        {"&1234", "\x0B\x9C\x02"},
        {"&7", "\x0B\x07\x00"s},
        {"&8", "&\x19"},  // 8 and 9 are no octal digits: a & and a number
        {"&9", "&\x1A"},
        {"&X", "&X"},
        {"1234567", "\x1D\x38\xB4\x16\x95"},                     // 7 significant digits: single
        {"12345678", "\x1F\x00\x00\x00\x00\x4E\x61\x3C\x98"s},   // 8: double
        {"0.12345678", "\x1F\xA6\x44\x8E\x84\xE8\xD6\x7C\x7D"},  // leading zeros uncounted
    };
    for (const Case& c : cases) {
        // Each constant is crunched alone as a whole line, so the result holds just that number's
        // encoding, plus an operator byte where the text starts with a minus.
        EXPECT_EQ(Crunch(c.text), c.bytes) << c.text;
    }
    // Each of these must be refused, and the error must mention either "number" or "digits". The
    // exact wording stays free, but the refusal must be about the constant.
    for (const char* text : {"32768%", "1.5%", "&H10000", "&H", "1E39", "1D+39"}) {
        std::string body, error;
        EXPECT_FALSE(CrunchLine(text, body, error)) << text;
        EXPECT_TRUE(error.find("number") != std::string::npos ||
                    error.find("digits") != std::string::npos)
            << text << ": " << error;
    }
}

TEST(Tokenize, CrunchingAsTheMachineDoes) {
    // Adjacent literals such as "A1\xF1" "B.2" are split on purpose. A hex escape swallows every
    // hex digit that follows it, so "\xF1B" would be read as one escape.
    struct Case {
        const char* what;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"keywords, longest first", "INPUT A:INP(1):DEFSTR A", "\x85 A:\xFF\x90(\x12):\xAA A"},
        {"keywords need no spaces", "FORI=1TO9", "\x82I\xF1\x12\xDC\x1A"},
        {"a keyword only where a name starts", "SCORE=XPRINT", "SCORE\xF1XPRINT"},
        {"a name is no keyword beyond its start", "FORMAT", "\x82MAT"},
        {"names hold digits and dots", "A1=B.2",
         "A1\xF1"
         "B.2"},
        {"lower case outside literals", "print a$;\"ab\"", "\x91 A$;\"ab\""},
        {"? is PRINT", "?A",
         "\x91"
         "A"},
        {"operators", "A=B+C-D*E/F^G\\H<>I MOD J",
         "A\xF1"
         "B\xF3"
         "C\xF4"
         "D\xF5"
         "E\xF6"
         "F\xF7G\xFEH\xF2\xF0I \xFD J"},
        {"ELSE has a hidden colon", "IF A THEN 10 ELSE 20",
         "\x8B A \xDD \x0E\x0A\x00 :\x9F \x0E\x14\x00"s},
        {"a typed colon before ELSE stays", "IF A THEN 10:ELSE 20",
         "\x8B A \xDD \x0E\x0A\x00::\x9F \x0E\x14\x00"s},
        {"a number then ELSE", "IF A THEN 10ELSE 20",
         "\x8B A \xDD \x0E\x0A\x00:\x9F \x0E\x14\x00"s},
        {"apostrophe", "PRINT:' a \"remark\" : PRINT", "\x91::\x8F\xE9 a \"remark\" : PRINT"},
        {"REM to the end of the line", "REM GOTO 10:PRINT", "\x8F GOTO 10:PRINT"},
        {"DATA up to an unquoted colon", "DATA 1,\":A\",abc:PRINT", "\x84 1,\":A\",abc:\x91"},
        {"strings as they are", "A$=\"PRINT 10\xB1\"", "A$\xF1\"PRINT 10\xB1\""},
        {"an open string ends with the line", "PRINT \"ABC", "\x91 \"ABC"},
        {"line numbers after the words that take them", "GOSUB 100:RESTORE 200:RUN 10",
         "\x8D \x0E\x64\x00:\x8C \x0E\xC8\x00:\x8A \x0E\x0A\x00"s},
        {"lists of line numbers", "ON A GOTO 10,20:LIST 10-20",
         "\x95 A \x89 \x0E\x0A\x00,\x0E\x14\x00:\x93 \x0E\x0A\x00\xF4\x0E\x14\x00"s},
        {"after ERL a comparison", "IF ERL=100 THEN RESUME 20",
         "\x8B \xE4\xF1\x0E\x64\x00 \xDD \xA6 \x0E\x14\x00"s},
        {"after ERL greater than", "IF ERL>100", "\x8B \xE4\xF0\x0E\x64\x00"s},
        {"after ERL less than", "ERL<100", "\xE4\xF2\x0E\x64\x00"s},
        {"other numbers are no line numbers", "GOTO 10:A=10", "\x89 \x0E\x0A\x00:A\xF1\x0F\x0A"s},
        {"labels are never crunched", "*COM1:GOTO *COM1",
         "\xF5"
         "COM1:\x89 \xF5"
         "COM1"},
        {"labels in a list", "ON A GOSUB *A1,*B2",
         "\x95 A \x8D \xF5"
         "A1,\xF5"
         "B2"},
        {"elsewhere * multiplies", "A=B*COS(X)",
         "A\xF1"
         "B\xF5\xFF\x8C(X)"},
        {"two-byte tokens", "A$=LEFT$(B$,1)+CHR$(65)",
         "A$\xF1\xFF\x81(B$,\x12)\xF3\xFF\x96(\x0F\x41)"},
        {"spaces and tabs as typed", "  PRINT\t A  ", "  \x91\t A  "},
    };
    // The case's description, not its text, is streamed on failure, since many of these texts hold
    // unprintable bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(Crunch(c.text), c.bytes) << c.what;
    }
    // What the lister would read back as something else is refused.
    for (const std::string& text : {"A=\x01"s, "A\x7F"s, "A=\xB1"s, "\"A\0B\""s, "REM \0"s}) {
        std::string body, error;
        EXPECT_FALSE(CrunchLine(text, body, error));
        EXPECT_NE(error.find("would be stored as something else"), std::string::npos) << error;
    }
}

TEST(Tokenize, LinesAreEnteredAsTheMachineLoadsThem) {
    // One expected image serves every case below. Line endings, order, replacement, deletion and
    // blank lines must all end in these same three lines.
    const Bytes expected =
        fixture::TokenizedProgram({{10, B("\x91 \x12")}, {20, B("\x91 \x13")}, {30, B("\x81")}});
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", "10 PRINT 1\n20 PRINT 2\n30 END\n"},
        {"CR LF and a 0x1A",
         "10 PRINT 1\r\n20 PRINT 2\r\n30 END\r\n\x1A"
         "40 junk"},
        {"CR alone, no end", "10 PRINT 1\r20 PRINT 2\r30 END"},
        {"out of order", "30 END\n10 PRINT 1\n20 PRINT 2\n"},
        {"replaced", "10 PRINT 9\n20 PRINT 2\n10 PRINT 1\n30 END\n"},
        {"deleted", "10 PRINT 1\n15 STOP\n20 PRINT 2\n15\n30 END\n25 \n"},
        {"empty lines", "\n10 PRINT 1\n   \n\n20 PRINT 2\n30 END\n"},
        {"no space after the number", "10PRINT 1\n20PRINT 2\n30END\n"},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tokenized program = Tokenize(c.text);
        EXPECT_EQ(program.error, "");
        EXPECT_EQ(program.bytes, expected);
    }
    // An empty text still yields a two-byte program: the zero end link alone.
    EXPECT_EQ(Tokenize("").bytes, B("\x00\x00"s));  // no lines: the end link alone
    // The highest line number the machine takes.
    EXPECT_EQ(Tokenize("65529 END\n").bytes, fixture::TokenizedProgram({{65529, B("\x81")}}));

    struct Error {
        std::string text;
        std::size_t line;
        const char* error;
    } errors[] = {
        {"10 A\nPRINT\n", 2, "no line number"},
        {"10 A\n\n0 A\n", 3, "line number out of range"},
        {"65530 A\n", 1, "line number out of range"},
        {"10 A\r\n20 A\x01\r\n", 2, "character 0x01 would be stored as something else"},
        {"10 A\n20 \"\xEF\xBD\xB1\xE2\x82\xAC\"\n", 2, "no PC-8801 character for U+20AC"},
        {"10 \"\xFF\"\n", 1, "not UTF-8"},
    };
    // The errors are read with utf8 set, so UTF-8 faults are caught as well. errorLine counts from
    // 1 and includes blank lines: in "10 A\n\n0 A\n" the bad line is the third, after the empty
    // second one. A failed program also carries no bytes.
    for (const Error& e : errors) {
        SCOPED_TRACE(e.text);
        const Tokenized program = Tokenize(e.text, true);
        EXPECT_EQ(program.error, e.error);
        EXPECT_EQ(program.errorLine, e.line);
        EXPECT_TRUE(program.bytes.empty());
    }
    // 64 KiB and no more: 254 lines of 257 bytes, one of 256 and the end link.
    std::string text;
    for (int line = 1; line <= 255; ++line)
        text += std::to_string(line) + " " + std::string(line < 255 ? 252 : 251, 'A') + "\n";
    EXPECT_EQ(Tokenize(text).bytes.size(), 65536u);
    const Tokenized tooLarge = Tokenize(text + "256 A\n");
    EXPECT_EQ(tooLarge.error, "program larger than 64 KiB");
    EXPECT_EQ(tooLarge.errorLine, 256u);
    // One byte more in the last line: the end link would lie past the last address.
    text.insert(text.size() - 1, "A");
    const Tokenized oneMore = Tokenize(text);
    EXPECT_EQ(oneMore.error, "program larger than 64 KiB");
    EXPECT_EQ(oneMore.errorLine, 255u);
}

TEST(Tokenize, Utf8AsTheListerWritesIt) {
    // Half-width katakana, graphic characters and the three bytes without a counterpart.
    const Tokenized program = Tokenize(
        "10 PRINT \"\xEF\xBD\xB1\xEF\xBE\x9E\xE2\x94\xAC\xE2\x99\xA0{A0}{FE}{FF}{41}\"\n", true);
    EXPECT_EQ(program.error, "");
    EXPECT_EQ(program.bytes,
              fixture::TokenizedProgram({{10, B("\x91 \"\xB1\xDE\x91\xE8\xA0\xFE\xFF{41}\"")}}));
}

// Ordinary program text, written as LIST prints it: what the machine's cruncher and this one make
// the same bytes of, and what survives a listing.
const char kProgram[] =
    "10 ' ROUND TRIP: every kind of line\n"
    "20 SCREEN 0:WIDTH 80:CLS:DEFINT A-Z\n"
    "30 DIM A(10),B$(5):ON ERROR GOTO 900\n"
    "40 FOR I=1 TO 10 STEP 2:A(I)=I*I+&H1F-&O17:NEXT I\n"
    "50 X!=1.5:Y#=3.14159265358979#:Z=65536!:W=1E+20:V=1D-20:U=.000123\n"
    "60 IF X>1 AND Y<4 OR NOT Z THEN 80 ELSE PRINT \"\xB1\xB2\xB3 \x86\":GOTO 70\n"
    "70 INPUT \"NAME\";N$:PRINT LEFT$(N$,3);MID$(N$,2,1);STRING$(5,\"*\")\n"
    "80 ON X GOSUB *FIRST,*SECOND:ON Y GOTO 10,20,30\n"
    "90 DATA 1,2,\"THREE:FOUR\",\xB6\xC5:PRINT USING \"##.#\";X\n"
    "100 *FIRST:COLOR 7:LOCATE 1,2:PRINT TAB(5);SPC(2);CHR$(65):RETURN\n"
    "110 *SECOND:WHILE A<10:A=A+1:WEND:RETURN\n"
    "120 A$=INKEY$:IF A$=\"\" THEN 120\n"
    "130 OPEN \"DATA\" FOR INPUT AS #1:LINE INPUT #1,L$:CLOSE #1\n"
    "140 PRINT X MOD 3,X\\2,X^2,-X,INT(RND(1)*6)+1,SQR(2)\n"
    "150 BLOAD \"TITLE\",&HC000:DEF FNA(X)=X*2:PRINT FNA(3)\n"
    "160 REM the end\n"
    "900 PRINT ERR;ERL:RESUME NEXT\n"
    "910 END\n";

TEST(Tokenize, RoundTripThroughTheLister) {
    // kProgram is read without utf8, so its bytes above 0x7F go straight into strings and DATA.
    const Tokenized program = Tokenize(kProgram);
    ASSERT_EQ(program.error, "");
    // All four combinations of encoding and line ending must tokenize back to the identical image.
    for (const bool utf8 : {false, true}) {
        for (const char* end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(utf8 ? "utf8 " : "") + (end[1] ? "CR LF" : "LF"));
            // With CR LF, what --save writes: a 0x1A after the last line.
            const std::string text = ListingOf(program.bytes, end, utf8) + (end[1] ? "\x1A" : "");
            const Tokenized again = Tokenize(text, utf8);
            EXPECT_EQ(again.error, "");
            EXPECT_EQ(again.bytes, program.bytes);
        }
    }
    // The lines are listed as they were written.
    EXPECT_EQ(ListingOf(program.bytes, "\n"), kProgram);
    // GUESS.BAS of the sample, as SAVE "GUESS" wrote it, from its listing.
    Bytes guess = SampleProgram();
    // A program written by the machine itself, listed with CR LF and tokenized again, must come
    // back byte for byte.
    const Tokenized fromListing = Tokenize(ListingOf(guess, "\r\n"));
    EXPECT_EQ(fromListing.error, "");
    EXPECT_EQ(fromListing.bytes, guess);
}

}  // namespace

namespace {

// The same text is expected on standard error after every usage error and on standard output for
// --help.
const std::string kUsage =
    "Usage: n88tok [--utf8 | --raw] [-o OUT] FILE\n"
    "       n88tok --help | --version\n"
    "Turns N88-BASIC program text into the tokenized form that SAVE \"name\" writes. Text that\n"
    "is valid UTF-8 with characters beyond ASCII is read as UTF-8, as n88list --utf8 writes it.\n"
    "  --utf8     read the text as UTF-8 whatever it holds\n"
    "  --raw      read the text as the machine's bytes, never as UTF-8\n"
    "  -o OUT     write the program to OUT, whole or not at all (else to standard output)\n"
    "  -          read standard input\n";

RunResult Tok(const TempFolder& folder, std::vector<std::string> args,
              Output output = Output::Captured, long fileSizeLimit = -1) {
    // The program name is put in front as argv[0], so callers pass only the real arguments.
    // fileSizeLimit is passed through and lets a test cut the output short.
    args.insert(args.begin(), "n88tok");
    return RunUnderTest(N88TOK_PATH, "N88TOK_EXE", args, folder.path(), fileSizeLimit, {}, output);
}

// Both GAME.TXT and GAME.UTF must produce this image. One holds the machine's byte for the
// katakana, the other its UTF-8 form.
const Bytes kTokens = fixture::TokenizedProgram({{10, B("\x91\"\xB1\"")}, {20, B("\x81")}});

TEST(Tokenizer, WritesTheProgram) {
    TempFolder folder;
    fixture::WriteFile(folder / "GAME.TXT", B("10 PRINT\"\xB1\"\r\n20 END\r\n\x1A"));
    fixture::WriteFile(folder / "GAME.UTF", B("10 PRINT\"\xEF\xBD\xB1\"\n20 END\n"));
    const RunResult toOutput = Tok(folder, {"GAME.TXT"});
    EXPECT_EQ(toOutput.status, 0);
    EXPECT_EQ(toOutput.err, "");
    EXPECT_EQ(B(toOutput.out), kTokens);
    // Into a new file and over an old one, which keeps its permissions.
    for (const char* input : {"GAME.TXT", "GAME.UTF"}) {
        SCOPED_TRACE(input);
        // Index 5 is the first letter of the extension: 'U' in "GAME.UTF", 'T' in "GAME.TXT".
        const bool utf8 = input[5] == 'U';
        // The two calls put FILE before and after the options, so both orders are exercised. The
        // second run writes over the GAME.BAS left by the first.
        const RunResult result = utf8 ? Tok(folder, {"--utf8", "-o", "GAME.BAS", input})
                                      : Tok(folder, {input, "-o", "GAME.BAS"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(fixture::ReadFile(folder / "GAME.BAS"), kTokens);
    }
    // Three files means GAME.TXT, GAME.UTF and GAME.BAS only.
    EXPECT_EQ(ListFiles(folder.path()).size(), 3u);  // no temporary file left
    // UTF-8 text is read as UTF-8 without being told, as a UTF-8 editor saves it; --raw keeps
    // its bytes, which then stand in the string as they are.
    EXPECT_EQ(B(Tok(folder, {"GAME.UTF"}).out), kTokens);
    // With --raw the three UTF-8 bytes are stored as three machine bytes inside the string, not
    // converted to one.
    EXPECT_EQ(B(Tok(folder, {"--raw", "GAME.UTF"}).out),
              fixture::TokenizedProgram({{10, B("\x91\"\xEF\xBD\xB1\"")}, {20, B("\x81")}}));
}

TEST(Tokenizer, ErrorsChangeNothing) {
    TempFolder folder;
    fixture::WriteFile(folder / "BAD.TXT", B("10 PRINT\n20 PRINT \xB1\n"));
    fixture::WriteFile(folder / "OLD.BAS", B("old"));
    // Status 1 is expected for failures with files or content, 2 for usage errors, and 0 for
    // --help and --version, whose standard output is checked after the loop.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"BAD.TXT", "-o", "OLD.BAS"},
         1,
         "n88tok: BAD.TXT: line 2: character 0xB1 would be stored as something else\n"},
        {{"BAD.TXT", "-o", "NEW.BAS"},
         1,
         "n88tok: BAD.TXT: line 2: character 0xB1 would be stored as something else\n"},
        {{"NONE.TXT", "-o", "NEW.BAS"}, 1, "n88tok: NONE.TXT: cannot be read\n"},
        {{}, 2, "n88tok: no FILE\n" + kUsage},
        {{"A", "B"}, 2, "n88tok: one FILE at a time: B\n" + kUsage},
        {{"-o"}, 2, "n88tok: -o needs a file name\n" + kUsage},
        {{"-o", "X", "-o", "Y", "BAD.TXT"}, 2, "n88tok: -o takes one OUT\n" + kUsage},
        {{"--bogus", "BAD.TXT"}, 2, "n88tok: unknown option --bogus\n" + kUsage},
        {{"--utf8", "--raw", "BAD.TXT"},
         2,
         "n88tok: --utf8 and --raw cannot be combined\n" + kUsage},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const RunResult result = Tok(folder, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // After every case the folder must hold exactly the two starting files with their original
        // contents: no NEW.BAS, no temporary file, and OLD.BAS still "old".
        EXPECT_EQ(ListFiles(folder.path()),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"BAD.TXT", "10 PRINT\n20 PRINT \xB1\n"}, {"OLD.BAS", "old"}}));
    }
    EXPECT_EQ(Tok(folder, {"--help"}).out, kUsage);
    EXPECT_EQ(Tok(folder, {"--version"}).out, "n88tok 0.1\n");
}

TEST(Tokenizer, NeverBinaryToATerminal) {
    TempFolder folder;
    fixture::WriteFile(folder / "GAME.TXT", B("10 END\n"));
    // Output::Terminal makes standard output a terminal. The run must refuse with status 2 and
    // write nothing there.
    const RunResult result = Tok(folder, {"GAME.TXT"}, Output::Terminal);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

TEST(Tokenizer, OutputWholeOrNotAtAll) {
    // A full disk, and another program holding the output: the old file stays as it was and no
    // temporary file is left.
    TempFolder folder;
    std::string text;
    // 200 lines of more than 100 bytes each give over 20000 bytes of output. That is well past the
    // 10000-byte limit below, so the write must fail partway.
    for (int line = 1; line <= 200; ++line)
        text += std::to_string(line) + " PRINT \"" + std::string(100, 'A') + "\"\n";
    fixture::WriteFile(folder / "BIG.TXT", B(text));
    fixture::WriteFile(folder / "OLD.BAS", B("old"));
    const auto expected =
        std::vector<std::pair<std::string, std::string>>{{"BIG.TXT", text}, {"OLD.BAS", "old"}};
    RunResult result = Tok(folder, {"-o", "OLD.BAS", "BIG.TXT"}, Output::Captured, 10000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88tok: OLD.BAS: cannot be written\n");
    EXPECT_EQ(ListFiles(folder.path()), expected);
    // This process takes an exclusive flock on OLD.BAS and holds it during the second run. That
    // run must then report the file as in use and leave everything unchanged.
    const int held = open((folder / "OLD.BAS").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    result = Tok(folder, {"-o", "OLD.BAS", "BIG.TXT"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "n88tok: OLD.BAS: in use by another program\n");
    EXPECT_EQ(ListFiles(folder.path()), expected);
    // Closing the descriptor releases the lock.
    close(held);
}

TEST(Tokenizer, StandardInput) {
    TempFolder folder;
    fixture::WriteFile(folder / "GAME.TXT", B("10 PRINT\"\xB1\"\n20 END\n"));
    // sh receives the program path as $0, and the shell's < redirection supplies GAME.TXT, so "-"
    // reads from a real standard input. No file name is given.
    std::vector<std::string> command = {"sh", "-c", "exec \"$0\" - < GAME.TXT", N88TOK_PATH};
    // When TEST_RUNNER is set, the runner becomes $0 and the executable named by N88TOK_EXE
    // becomes $1, so the program runs under that runner.
    if (const char* runner = std::getenv("TEST_RUNNER")) {
        command = {"sh", "-c", "exec \"$0\" \"$1\" - < GAME.TXT", runner,
                   std::getenv("N88TOK_EXE")};
    }
    // "sh" in command is only argv[0]; the shell actually run is /bin/sh, in the test folder so
    // the relative GAME.TXT is found.
    const RunResult result = RunProgram("/bin/sh", command, folder.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(B(result.out), kTokens);
}

}  // namespace
