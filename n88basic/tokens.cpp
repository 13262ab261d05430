/*
 * Maps token bytes to the keywords LIST prints for them, using two tables indexed from byte 0x81:
 * one for single-byte tokens and one for the byte that follows the 0xFF prefix. Any byte outside
 * 0x81 to 0xFE, and any slot left empty in a table, gives an empty view. The tokenizer's keyword
 * lookup skips empty views when it builds its per-letter lists.
 */
#include "tokens.h"

namespace {

// Keywords of the one-byte tokens 0x81 to 0xFE and of the two-byte tokens 0xFF 0x81 to 0xFF 0xFE,
// as LIST spells them; empty where no token is known.
constexpr std::string_view kOneByte[] = {
    "END",    "FOR",    "NEXT",      "DATA",   "INPUT",   "DIM",      // 81
    "READ",   "LET",    "GOTO",      "RUN",    "IF",      "RESTORE",  // 87
    "GOSUB",  "RETURN", "REM",       "STOP",   "PRINT",   "CLEAR",    // 8D
    "LIST",   "NEW",    "ON",        "WAIT",   "DEF",     "POKE",     // 93
    "CONT",   "OUT",    "LPRINT",    "LLIST",  "CONSOLE", "WIDTH",    // 99
    "ELSE",   "TRON",   "TROFF",     "SWAP",   "ERASE",   "EDIT",     // 9F
    "ERROR",  "RESUME", "DELETE",    "AUTO",   "RENUM",   "DEFSTR",   // A5
    "DEFINT", "DEFSNG", "DEFDBL",    "LINE",   "WHILE",   "WEND",     // AB
    "CALL",   {},       {},          {},       "WRITE",   "COMMON",   // B1
    "CHAIN",  "OPTION", "RANDOMIZE", "DSKO$",  "OPEN",    "FIELD",    // B7
    "GET",    "PUT",    "SET",       "CLOSE",  "LOAD",    "MERGE",    // BD
    "FILES",  "NAME",   "KILL",      "LSET",   "RSET",    "SAVE",     // C3
    "LFILES", "MON",    "COLOR",     "CIRCLE", "COPY",    "CLS",      // C9
    "PSET",   "PRESET", "PAINT",     "TERM",   "SCREEN",  "BLOAD",    // CF
    "BSAVE",  "LOCATE", "BEEP",      "ROLL",   "HELP",    {},         // D5
    "KANJI",  "TO",     "THEN",      "TAB(",   "STEP",    "USR",      // DB
    "FN",     "SPC(",   "NOT",       "ERL",    "ERR",     "STRING$",  // E1
    "USING",  "INSTR",  "'",         "VARPTR", "ATTR$",   "DSKI$",    // E7
    "SRQ",    "OFF",    "INKEY$",    ">",      "=",       "<",        // ED
    "+",      "-",      "*",         "/",      "^",       "AND",      // F3
    "OR",     "XOR",    "EQV",       "IMP",    "MOD",     "\\",       // F9
};
// Laid out like kOneByte, six entries a row, each row's hex comment being the second byte of its
// first entry, so entry i belongs to 0xFF followed by 0x81 + i: "SGN" is 0xFF 0x84, "DSKF" is 0xFF
// 0xD0.
constexpr std::string_view kTwoByte[] = {
    "LEFT$", "RIGHT$", "MID$",   "SGN",    "INT",   "ABS",     // 81
    "SQR",   "RND",    "SIN",    "LOG",    "EXP",   "COS",     // 87
    "TAN",   "ATN",    "FRE",    "INP",    "POS",   "LEN",     // 8D
    "STR$",  "VAL",    "ASC",    "CHR$",   "PEEK",  "SPACE$",  // 93
    "OCT$",  "HEX$",   "LPOS",   "CINT",   "CSNG",  "CDBL",    // 99
    "FIX",   "CVI",    "CVS",    "CVD",    "EOF",   "LOC",     // 9F
    "LOF",   "FPOS",   "MKI$",   "MKS$",   "MKD$",  {},        // A5
    {},      {},       {},       {},       {},      {},        // AB
    {},      {},       {},       {},       {},      {},        // B1
    {},      {},       {},       {},       {},      {},        // B7
    {},      {},       {},       {},       {},      {},        // BD
    {},      {},       {},       {},       {},      {},        // C3
    {},      {},       {},       {},       {},      {},        // C9
    {},      "DSKF",   "VIEW",   "WINDOW", "POINT", "CSRLIN",  // CF
    "MAP",   "SEARCH", "MOTOR",  "PEN",    "DATE$", "COM",     // D5
    "KEY",   "TIME$",  "WBYTE",  "RBYTE",  "POLL",  "ISET",    // DB
    "IEEE",  "IRESET", "STATUS", "CMD",    {},      {},        // E1
    {},      {},       {},       {},       {},      {},        // E7
    {},      {},       {},       {},       {},      {},        // ED
    {},      {},       {},       {},       {},      {},        // F3
    {},      {},       {},       {},       {},      {},        // F9
};

}  // namespace

std::string_view Keyword(unsigned char token) {
    // The range check keeps the index within the 126 entries; for example 0x8F gives kOneByte[14],
    // "REM", the byte token::kRem names, while 0x80 or 0xFF gives an empty view.
    return token >= 0x81 && token <= 0xFE ? kOneByte[token - 0x81] : std::string_view();
}

std::string_view KeywordAfterFF(unsigned char token) {
    // The same bounds as Keyword, so 0xFF 0xFF and any second byte below 0x81 give an empty view.
    return token >= 0x81 && token <= 0xFE ? kTwoByte[token - 0x81] : std::string_view();
}
