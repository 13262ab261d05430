/*
 * Builds the bytes of the sample container: small helpers turn text into bytes, text into a saved
 * BASIC program with CR LF lines and an end byte, and a memory image into a BSAVE file with its
 * address header. SampleProgram hands hand-tokenized line bodies to fixture::TokenizedProgram.
 * SampleContainer places these files, with a generated screen image and a score table, on two
 * disks packed into one container.
 */
#include "sample.h"

#include "basic_writer.h"

namespace {

using fixture::Bytes;
using namespace std::string_literals;

// Copies the characters byte for byte, so Shift_JIS and control bytes pass through unchanged.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A program saved as text: lines ending with CR LF and an end-of-file byte.
Bytes BasicText(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return Text(text + "\x1A");
}

// A BSAVE file: a 4-byte header (load address and end address) in front of the memory image.
Bytes Bsave(int start, const Bytes& memory) {
    // The end address is one past the last byte: a start of 0xC000 with 3000 bytes gives 0xCBB8.
    const int end = start + static_cast<int>(memory.size());
    // Each address is stored low byte first; the unsigned char cast below keeps only the low 8
    // bits, so 0xCBB8 becomes B8 and then CB.
    const int header[] = {start, start >> 8, end, end >> 8};
    Bytes out;
    for (int byte : header)
        out.push_back(static_cast<unsigned char>(byte));
    out.insert(out.end(), memory.begin(), memory.end());
    return out;
}

}  // namespace

fixture::Bytes SampleProgram() {
    using fixture::BasicLine;
    // Each body holds the line's tokenized bytes after its line number; the comment above each
    // call gives the source text.
    const auto line = [](unsigned number, const std::string& body) {
        return BasicLine{number, Bytes(body.begin(), body.end())};
    };
    // Bodies that contain zero bytes use the s suffix so that the literal keeps its full length; a
    // plain C string would stop at the first zero byte.
    return fixture::TokenizedProgram({
        // ' GUESS.BAS: guess a number from 1 to 100
        line(10, std::string("\x3A\x8F\xE9 GUESS.BAS: guess a number from 1 to 100")),
        // SCREEN 0:WIDTH 80:CLS
        line(20, std::string("\xD3 \x11:\x9E \x0F\x50:\xCE")),
        // N=INT(RND(1)*100)+1:T=0
        line(30, std::string("N\xF1\xFF\x85(\xFF\x88(\x12)\xF5\x0F\x64)\xF3\x12:T\xF1\x11")),
        // INPUT "ｽｳｼﾞｦ ｲﾚﾃｸﾀﾞｻｲ";G
        line(40, std::string("\x85 \"\xBD\xB3\xBC\xDE\xA6 \xB2\xDA\xC3\xB8\xC0\xDE\xBB\xB2\";G")),
        // T=T+1:IF G=N THEN 80 ELSE IF G<N THEN PRINT "ﾓｯﾄ ｵｵｷｲ" ELSE PRINT "ﾓｯﾄ ﾁｲｻｲ"
        line(50, std::string("T\xF1T\xF3\x12:\x8B G\xF1N \xDD \x0E\x50\x00 :\x9F \x8B G\xF2N "
                             "\xDD \x91 \"\xD3\xAF\xC4 \xB5\xB5\xB7\xB2\" :\x9F \x91 "
                             "\"\xD3\xAF\xC4 \xC1\xB2\xBB\xB2\""s)),
        // GOTO 40
        line(60, "\x89 \x0E\x28\x00"s),
        // DATA 3.14159,&HFF,"ﾃﾞｰﾀ"
        line(70, std::string("\x84 3.14159,&HFF,\"\xC3\xDE\xB0\xC0\"")),
        // PRINT "ｱﾀﾘ! ";T;"ｶｲ ﾃﾞｽ":PRINT STRING$(10,"♥")
        line(80, std::string("\x91 \"\xB1\xC0\xD8! \";T;\"\xB6\xB2 \xC3\xDE\xBD\":\x91 "
                             "\xE6(\x0F\x0A,\"\xE9\")")),
        // X#=1234.125#:Y!=.5:PRINT X#*Y!,1.123E+10,&H7F
        line(90, std::string("X#\xF1\x1F\x00\x00\x00\x00\x00\x44\x1A\x8B:Y!\xF1\x1D\x00\x00\x00"
                             "\x80:\x91 X#\xF5Y!,\x1D\x0E\x57\x27\xA2,\x0C\x7F\x00"s)),
        // END
        line(100, "\x81"),
    });
}

fixture::Bytes SampleContainer() {
    fixture::N88Disk basic;
    basic.AddFile("HELLO", "BAS",
                  BasicText({"10 ' HELLO.BAS: greets the world ten times", "20 FOR I=1 TO 10",
                             "30 PRINT \"HELLO, WORLD\";I", "40 NEXT I", "50 END"}));
    basic.AddFile("README", "DOC",
                  Text("This disk was written by the project's own D88 writer.\r\n"
                       "HELLO.BAS is a BASIC program saved as text; TITLE.BIN was saved with\r\n"
                       "BSAVE and starts with its 4-byte header.\r\n\x1A"));
    // Each byte i is the low 8 bits of i*31 + i/80. For example, i=81 gives 2512, which is stored
    // as 208.
    Bytes screen(3000);
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<unsigned char>(i * 31 + i / 80);
    // The file is the 4-byte header followed by the 3000 bytes of the screen, 3004 bytes in all.
    basic.AddFile("TITLE", "BIN", Bsave(0xC000, screen), 0x01);
    basic.AddFile("GUESS", "BAS", SampleProgram(), 0x80);

    fixture::N88Disk game;
    game.AddFile(
        "GAME", "BAS",
        BasicText({"10 ' GAME.BAS: guess the number", "20 N=INT(RND(1)*100)+1",
                   "30 INPUT \"YOUR GUESS\";G", "40 IF G<N THEN PRINT \"HIGHER\":GOTO 30",
                   "50 IF G>N THEN PRINT \"LOWER\":GOTO 30", "60 PRINT \"RIGHT!\"", "70 END"}));
    // Writes 100 records, each ending in CR LF, from "PLAYER1,993" to "PLAYER100,300"; the end
    // byte follows the last record.
    std::string scores;
    for (int i = 1; i <= 100; ++i)
        scores += "PLAYER" + std::to_string(i) + "," + std::to_string(1000 - 7 * i) + "\r\n";
    game.AddFile("SCORES", "DAT", Text(scores + "\x1A"));

    return fixture::BuildContainer(
        {basic.ToSparseImage("BASICDISK"), game.ToSparseImage("GAMEDISK")});
}
