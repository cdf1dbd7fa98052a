/*
 * Runs the content lexer and operand parser over short inputs in memory and compares the results
 * with tables of expected values. lexAll turns an input into a list of tokens, while parseOperand
 * reads one array or dictionary into an object that is checked by its printed form or for being
 * null. The inline image tests compare byte counts and where the reader stops, since lexing goes
 * on from there. A reader is set up afresh for each input, so no case depends on the one before.
 */
#include "ContentFixture.h"

#include <gtest/gtest.h>

namespace {

// Kind 0 with empty text stands for a lexing failure and is the last entry of a list; the end of
// input adds no entry.
struct Token
{
    int kind;
    QByteArray text;
};

QList<Token> lexAll(const QByteArray &input, int size = 65536)
{
    QList<Token> out;
    pdf_content_reader_t reader;
    reader.set(input.constData(), int(input.size()));
    std::vector<char> buffer(size_t(size), 0);
    // The bound turns a lexer that stops advancing into a wrong token count instead of a test that
    // hangs.
    for (int guard = 0; guard < 1000; ++guard) {
        int kind = 0, length = 0;
        if (QPDFParser::lexToken(&kind, &reader, buffer.data(), size, &length) != 0) {
            out.append(Token {0, QByteArray()});
            break;
        }
        if (kind == pdf_tok_eof)
            break;
        // Strings, names and keywords are taken by their reported length, so a zero byte inside
        // one is kept; the other kinds are read up to the first zero byte in the buffer.
        const bool hasLength
            = kind == pdf_tok_string || kind == pdf_tok_name || kind == pdf_tok_keyword;
        out.append(Token {
            kind, hasLength ? QByteArray(buffer.data(), length) : QByteArray(buffer.data())});
    }
    return out;
}

struct LexCase
{
    const char *input;
    int kind; // of the first token
    QByteArray text;
    // A failure counts as a token too, so ")" has count 1.
    int count; // tokens in all
};

TEST(ContentLexer, TokensOfEveryKind)
{
    // An octal escape takes at most three digits: \0053 is byte 5 followed by the character 3. A
    // missing last hex digit counts as 0, so <414> is 41 40, "A@", and /A#4 ends in the same 40. A
    // # without hex digits after it stays in the name. A second decimal point starts a new number,
    // so 1.5.2 gives 1.5 and .2.
    const LexCase cases[] = {
        {"(a(b)c)", pdf_tok_string, "a(b)c", 1},
        {"(a\\)b)", pdf_tok_string, "a)b", 1},
        {"(\\101\\60)", pdf_tok_string, "A0", 1},
        {"(\\0053)", pdf_tok_string,
         QByteArray("\x05"
                    "3"),
         1},
        {"(\\8)", pdf_tok_string, "8", 1},
        {"(ab\\\ncd)", pdf_tok_string, "abcd", 1},
        {"(ab\\\r\ncd)", pdf_tok_string, "abcd", 1},
        {"(\\n\\t\\b\\f\\r)", pdf_tok_string, "\n\t\b\f\r", 1},
        {"(open", pdf_tok_string, "open", 1},
        {"<48 65 6C6c 6f>", pdf_tok_string, "Hello", 1},
        {"<414>", pdf_tok_string, "A@", 1},
        {"/A#42C", pdf_tok_name, "ABC", 1},
        {"/A#4", pdf_tok_name, "A@", 1},
        {"/A#zz", pdf_tok_name, "A#zz", 1},
        {"/Im# Do", pdf_tok_name, "Im#", 2},
        {"/", pdf_tok_name, "", 1},
        {"%comment\nq", pdf_tok_keyword, "q", 1},
        {"-", pdf_tok_integer, "-", 1},
        {"5.", pdf_tok_real, "5.", 1},
        {"1.5.2", pdf_tok_real, "1.5", 2},
        {"<<", pdf_tok_open_dict, "", 1},
        {"true", pdf_tok_true, "true", 1},
        {"endstream", pdf_tok_endstream, "endstream", 1},
        {"Tj", pdf_tok_keyword, "Tj", 1},
        {"{}", pdf_tok_open_brace, "", 2},
        {")", 0, "", 1},
        {"> x", 0, "", 1},
    };
    for (const LexCase &c : cases) {
        const QList<Token> tokens = lexAll(c.input);
        ASSERT_EQ(tokens.size(), c.count) << c.input;
        EXPECT_EQ(tokens[0].kind, c.kind) << c.input;
        if (c.kind != pdf_tok_open_dict && c.kind != pdf_tok_open_brace && c.kind != 0) {
            EXPECT_EQ(tokens[0].text, c.text) << c.input;
        }
    }
    EXPECT_EQ(lexAll("1.5.2")[1].text, ".2");
}

TEST(ContentLexer, LongTokensAndStringsKeepTheRunInStep)
{
    // A word longer than the buffer continues as the next token; a string longer than the
    // buffer is cut, and its rest is skipped rather than read as content.
    const QList<Token> words = lexAll("abcdefgh", 5);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].text, "abcd");
    EXPECT_EQ(words[1].text, "efgh");
    const QList<Token> strings = lexAll("(abcdef Q q) Q", 5);
    ASSERT_EQ(strings.size(), 2);
    EXPECT_EQ(strings[0].text, "abcd");
    EXPECT_EQ(strings[1].text, "Q");
    // Size 3 leaves room for two of the seven bytes; the other five pairs must be skipped up to
    // ">" for Q to be the second token.
    const QList<Token> hex = lexAll("<41424344454647> Q", 3);
    ASSERT_EQ(hex.size(), 2);
    EXPECT_EQ(hex[0].text, "AB");
}

// The first token is lexed here because it selects the parser, which then reads on from behind the
// bracket. Null means that lexing failed, that the text opens with neither bracket, or that the
// parser left out unset; the parsers' return values are not looked at. The caller owns the object.
PdfObject *parseOperand(const QByteArray &text)
{
    pdf_content_reader_t reader;
    reader.set(text.constData(), int(text.size()));
    char buffer[256];
    int kind = 0, length = 0;
    if (QPDFParser::lexToken(&kind, &reader, buffer, 256, &length) != 0)
        return nullptr;
    PdfObject *out = nullptr;
    if (kind == pdf_tok_open_array)
        QPDFParser::parseArray(&out, &reader, buffer, 256);
    else if (kind == pdf_tok_open_dict)
        QPDFParser::parseDictionary(&out, &reader, buffer, 256);
    return out;
}

TEST(ContentLexer, ArrayAndDictionaryOperands)
{
    // The printed form shows strings in hex, so (s) becomes <73>, and 0.0 as 0. R binds the two
    // integers before it: [1 2 3 R] holds the number 1 and the reference 2 3 R, and with fewer
    // than two integers the parse fails. ID closes a dictionary as >> does, which inline images
    // need, but an array without its bracket fails.
    const struct
    {
        const char *input;
        const char *text; // null: the parse fails
    } cases[] = {
        {"[1 0 R 2 3]", "[1 0 R 2 3]"},
        {"[1 2 3 R]", "[1 2 3 R]"},
        {"[1 2 3 4]", "[1 2 3 4]"},
        {"[/N (s) 1.5 true false null [1] <</A 1>>]",
         "[/N <73> 1.5 true false null [1] << /A 1 >>]"},
        {"<</A 5/B 6 0 R>>", "<< /A 5 /B 6 0 R >>"},
        {"<</W 5 ID", "<< /W 5 >>"},
        {"<</W /X ID", "<< /W /X >>"},
        {"[R]", nullptr},
        {"[1 R]", nullptr},
        // An operator inside an array is passed over; the values around it stay.
        {"[q]", "[]"},
        {"[(a) 0.0 Tc -250 (b) {}]", "[<61> 0 -250 <62>]"},
        {"[1 2", nullptr},
        {"<</A 1 2>>", nullptr},
        {"<<5 5>>", nullptr},
    };
    for (const auto &c : cases) {
        std::unique_ptr<PdfObject> object(parseOperand(c.input));
        if (!c.text) {
            EXPECT_EQ(object, nullptr) << c.input;
            continue;
        }
        ASSERT_NE(object, nullptr) << c.input;
        EXPECT_EQ(ContentTrace::objectText(object.get()), QByteArray(c.text)) << c.input;
    }
}

TEST(ContentLexer, OperandNestingIsLimited)
{
    // 32 levels are read; a 33rd fails instead of recursing on.
    std::unique_ptr<PdfObject> ok(parseOperand(QByteArray(32, '[') + QByteArray(32, ']')));
    EXPECT_NE(ok, nullptr);
    std::unique_ptr<PdfObject> deep(parseOperand(QByteArray(33, '[') + QByteArray(33, ']')));
    EXPECT_EQ(deep, nullptr);
    std::unique_ptr<PdfObject> dicts(parseOperand(QByteArray("<</A ").repeated(40)));
    EXPECT_EQ(dicts, nullptr);
    // Far more brackets than the limit: the parser has to give up early, as a call for each of
    // them could exhaust the stack.
    std::unique_ptr<PdfObject> huge(parseOperand(QByteArray(100000, '[')));
    EXPECT_EQ(huge, nullptr);
}

TEST(ContentLexer, InlineImageDataEndsAtEI)
{
    const struct
    {
        QByteArray input;
        int count;
        QByteArray rest;
    } cases[] = {
        {" abcEI Q", 3, " Q"},  {"\r\nabcEI\nQ", 3, "\nQ"},
        {" aEIbEI Q", 4, " Q"}, // EI followed by a letter is data
        {" abc", 3, ""}, // no EI: everything is data
        {" abEI", 2, ""},       {" EI/", 0, "/"},
    };
    // One separator before the data, a space or a CR LF pair, is not counted: "\r\nabcEI\nQ" gives
    // 3 bytes. The rest begins right behind EI, so the whitespace or delimiter after it is still
    // there for the lexer.
    for (const auto &c : cases) {
        pdf_content_reader_t reader;
        reader.set(c.input.constData(), int(c.input.size()));
        QByteArray data;
        EXPECT_EQ(reader.readInlineImageData(data), c.count) << c.input.constData();
        EXPECT_EQ(QByteArray(reader.data + reader.position, reader.length - reader.position),
                  c.rest)
            << c.input.constData();
    }
}

// An unfiltered image's data is as long as its dictionary says when EI follows that many
// bytes, even where the data holds "EI "; otherwise (no EI there, a filter, a colour space
// the dictionary does not spell out) the data ends at the first EI.
TEST(ContentLexer, InlineImageDataTakesTheLengthItsDictionaryGives)
{
    // Each row is padded to whole bytes before it is multiplied by the height: 9 one-bit samples
    // take 2 bytes, so two rows make 4. RGB at 4 x 4 is 12 bytes a row, 48 in all. An empty filter
    // array counts as no filter. -1 means the length is unknown, here also for a missing height or
    // a depth of 3.
    const struct
    {
        const char *dict;
        qint64 length;
    } lengths[] = {
        {"<< /W 4 /H 4 /CS /RGB /BPC 8 >>", 48},
        {"<< /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 >>", 2},
        {"<< /W 9 /H 2 /IM true >>", 4},
        {"<< /W 2 /H 2 /CS [/I /RGB 1 <000000ffffff>] /BPC 4 >>", 2},
        {"<< /W 2 /H 1 /CS /CMYK /BPC 16 >>", 16},
        {"<< /W 4 /H 4 /CS /RGB /BPC 8 /F /AHx >>", -1},
        {"<< /W 4 /H 4 /CS /RGB /BPC 8 /F [] >>", 48},
        {"<< /W 4 /H 4 /CS /CS0 /BPC 8 >>", -1},
        {"<< /W 4 /CS /RGB /BPC 8 >>", -1},
        {"<< /W 4 /H 4 /CS /RGB /BPC 3 >>", -1},
    };
    for (const auto &c : lengths) {
        std::unique_ptr<PdfObject> dict(parseOperand(c.dict));
        ASSERT_NE(dict, nullptr) << c.dict;
        EXPECT_EQ(inlineImageDataLength(dict.get()), c.length) << c.dict;
    }

    const QByteArray data("00000z0z00zzz00z0zzz0zzzEI aazazaazzzaazazzzazzz");
    ASSERT_EQ(data.size(), 48);
    // The data holds "EI " after 24 bytes, so a count of 24 shows that the search was used and 48
    // that the given length was. A newline between the data and EI is allowed, but "xx" there
    // makes the length wrong and the search takes over, as it does for a length of 400 in a 9-byte
    // input.
    const struct
    {
        QByteArray input;
        qint64 expected;
        int count;
        QByteArray rest;
    } cases[] = {
        {" " + data + "\nEI Q", 48, 48, " Q"},
        {"\r\n" + data + "EI\nQ", 48, 48, "\nQ"},
        {" " + data + "\nEI Q", -1, 24, " aazazaazzzaazazzzazzz\nEI Q"},
        {" " + data + "xx EI Q", 48, 24, " aazazaazzzaazazzzazzzxx EI Q"},
        {" abcEI Q", 400, 3, " Q"},
    };
    for (const auto &c : cases) {
        pdf_content_reader_t reader;
        reader.set(c.input.constData(), int(c.input.size()));
        QByteArray out;
        EXPECT_EQ(reader.readInlineImageData(out, c.expected), c.count) << c.input.constData();
        EXPECT_EQ(QByteArray(reader.data + reader.position, reader.length - reader.position),
                  c.rest)
            << c.input.constData();
    }
}

} // namespace
