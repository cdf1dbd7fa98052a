/*
 * Feeds short PDF fragments to PdfTokenizer and checks the tokens, the stream position left behind
 * and the messages logged. Each case builds a Tok, which keeps the bytes in a StreamDevice and
 * points a tokenizer at it, so reads by the tokenizer move the position the tests inspect.
 * NextToken gives raw tokens, while NextValidToken also skips comments and joins "n g R" into one
 * reference, rewinding when the look-ahead finds something else. The later tests cover overlong
 * tokens, the searches for the header and cross-reference data, and the raw byte reads.
 */
#include "pdf/PdfTokenizer.h"
#include "LogCapture.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the input and the tokenizer together, so that the pointer given to the tokenizer stays
// valid for the whole case.
struct Tok
{
    explicit Tok(const QByteArray &bytes)
        : stream(bytes)
        , t(&stream)
    {
    }
    // Declared before t because members are built in this order and t's constructor takes the
    // address of this stream.
    StreamDevice stream;
    PdfTokenizer t;
};

} // namespace

TEST(PdfTokenizer, Strings)
{
    struct Case
    {
        QByteArray input;
        QByteArray bytes;
        bool hex;
    };
    // An octal escape takes at most three digits, so \0053 is byte 5 followed by the character 3;
    // the expected literal is split in two because C++ would otherwise read \x053 as one escape. A
    // backslash before an unknown letter is dropped, as in \q. CR LF and a lone CR both become LF.
    // An odd count of hex digits is filled up with a zero, so 414 gives bytes 0x41 and 0x40.
    const Case cases[] = {
        {"(a(b)c)", "a(b)c", false},
        {"(a\\)b)", "a)b", false},
        {"(x\\101y)", "xAy", false},
        {"(\\0053)",
         QByteArray("\x05"
                    "3"),
         false},
        {"(\\q\\(\\\\)", "q(\\", false},
        {"(one\r\ntwo\rthree\n)", "one\ntwo\nthree\n", false},
        {"(a\\\r\nb\\\nc)", "abc", false}, // line continuations
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f", false},
        {"(\\777)", QByteArray("\xff"), false}, // three octal digits taken modulo 256
        {"<48 65 6C6C 6F>", "Hello", true},
        {"<414>", QByteArray("\x41\x40"), true},
        {"<>", "", true},
    };
    for (const Case &c : cases) {
        Tok k(c.input);
        ASSERT_TRUE(k.t.NextToken()) << c.input.constData();
        EXPECT_EQ(k.t.type, PdfTokenString);
        EXPECT_EQ(k.t.TokenBytes(), c.bytes) << c.input.constData();
        EXPECT_EQ(k.t.hex, c.hex);
    }
}

TEST(PdfTokenizer, MalformedTokensFailWithMessage)
{
    struct Case
    {
        QByteArray input;
        QString message;
    };
    // The first four cases meet a bad digit or the end of input inside a string and share one
    // message; a lone '>' has its own.
    const Case cases[] = {
        {"<4G>", "PdfTokenizer::NextToken: Error reading string."},
        {"(never closed", "PdfTokenizer::NextToken: Error reading string."},
        {"(ends in escape\\", "PdfTokenizer::NextToken: Error reading string."},
        {"<4142", "PdfTokenizer::NextToken: Error reading string."},
        {"> ", "PdfTokenizer::NextToken: '>' not expected."},
    };
    for (const Case &c : cases) {
        // The capture has to exist before the token is read, and there is one per case because the
        // comparison expects exactly one line.
        LogCapture log;
        Tok k(c.input);
        EXPECT_FALSE(k.t.NextToken()) << c.input.constData();
        EXPECT_EQ(LogCapture::lines(), QStringList {c.message}) << c.input.constData();
    }
    // End of input fails quietly.
    LogCapture log;
    Tok k("  \n ");
    EXPECT_FALSE(k.t.NextToken());
    EXPECT_TRUE(LogCapture::lines().isEmpty());
}

TEST(PdfTokenizer, TokenSequences)
{
    struct Case
    {
        QByteArray input;
        // Expected type and bytes of each token in order; empty bytes mean that only the type is
        // compared.
        QList<QPair<int, QByteArray>> tokens;
    };
    const Case cases[] = {
        {"/A#20B", {{PdfTokenName, "A B"}}},
        // A '#' that is no hex escape stays in the name, and the bytes after it are read as
        // they come: the delimiter still ends the name.
        {"/Im# 11", {{PdfTokenName, "Im#"}, {PdfTokenNumber, "11"}}},
        {"/Im#1 7", {{PdfTokenName, "Im#1"}, {PdfTokenNumber, "7"}}},
        {"/A#zz/B", {{PdfTokenName, "A#zz"}, {PdfTokenName, "B"}}},
        {"/Type/Page", {{PdfTokenName, "Type"}, {PdfTokenName, "Page"}}},
        {"/", {{PdfTokenName, ""}}},
        {"-.5", {{PdfTokenNumber, "-.5"}}},
        {"+-3", {{PdfTokenNumber, "+"}, {PdfTokenNumber, "-3"}}},
        {"1e5", {{PdfTokenNumber, "1"}, {PdfTokenKeyword, "e5"}}},
        {"null nullx true false",
         {{PdfTokenNull, "null"},
          {PdfTokenKeyword, "nullx"},
          {PdfTokenBoolean, "true"},
          {PdfTokenBoolean, "false"}}},
        {"[<<>>]",
         {{PdfTokenArrayStart, ""},
          {PdfTokenDictStart, ""},
          {PdfTokenDictEnd, ""},
          {PdfTokenArrayEnd, ""}}},
        {"%comment\r\nR{x}", {{PdfTokenComment, ""}, {PdfTokenKeyword, "R{x}"}}},
        {"abc)def", {{PdfTokenKeyword, "abc"}, {PdfTokenKeyword, ")def"}}},
    };
    for (const Case &c : cases) {
        Tok k(c.input);
        for (const auto &want : c.tokens) {
            ASSERT_TRUE(k.t.NextToken()) << c.input.constData();
            EXPECT_EQ(k.t.type, want.first) << c.input.constData();
            // Brackets, comments and the empty name are listed without text, so their bytes are
            // left unchecked.
            if (!want.second.isEmpty()) {
                EXPECT_EQ(k.t.TokenBytes(), want.second) << c.input.constData();
            }
        }
        // The input must be used up after the listed tokens, so a surplus token fails the case
        // too.
        EXPECT_FALSE(k.t.NextToken()) << c.input.constData();
    }
}

TEST(PdfTokenizer, NextValidTokenFoldsReferences)
{
    {
        Tok k("12 0 R");
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_EQ(k.t.type, PdfTokenReference);
        EXPECT_EQ(k.t.objectNumber, 12);
        EXPECT_EQ(k.t.generation, 0);
    }
    {
        // Comments between the three parts do not break up a reference.
        Tok k("12 %c\n 0 %d\n R");
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_EQ(k.t.type, PdfTokenReference);
    }
    {
        // Not a reference: the number comes back in fixed notation and the input is left
        // just after it.
        Tok k("12 0 obj");
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_EQ(k.t.type, PdfTokenNumber);
        EXPECT_STREQ(k.t.text, "12.000000");
        EXPECT_EQ(k.stream.pos(), 2);
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_STREQ(k.t.text, "0.000000");
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_TRUE(k.t.IsKeyword("obj"));
    }
    {
        // The fixed notation keeps six decimals, so 0.1234567 is rounded to 0.123457.
        Tok k("0.1234567 /N");
        ASSERT_TRUE(k.t.NextValidToken());
        EXPECT_STREQ(k.t.text, "0.123457");
    }
    {
        // A number at the very end of the input (the last object of an object stream)
        // survives the look-ahead.
        for (const char *input : {"5", "5 0", "7 %c"}) {
            // The look-ahead runs out of input after nothing, after a second number or after a
            // comment; the first number must still be returned.
            Tok k(input);
            ASSERT_TRUE(k.t.NextValidToken()) << input;
            EXPECT_EQ(k.t.type, PdfTokenNumber);
            EXPECT_EQ(k.t.NumberValue(), input[0] - '0');
        }
    }
}

TEST(PdfTokenizer, PlainIntegersReadAsTheirText)
{
    // Plain digit strings take a faster way to their value than other numbers: both ways
    // must agree with the text's decimal value, also after a failed reference look-ahead
    // gives the number back in fixed notation.
    struct Case
    {
        const char *input;
        const char *restored; // the text after NextValidToken
    };
    // The inputs lie on both sides of 15 digits and include signs, a leading zero and a trailing
    // point. The 20-digit number exceeds what a double holds exactly, so its restored text shows
    // the nearest double, ending in 488 instead of 210. In the last case Rx is a longer keyword
    // than R, so no reference is formed.
    const Case cases[] = {
        {"0 x", "0.000000"},
        {"007 x", "7.000000"},
        {"123456789012345 x", "123456789012345.000000"},
        {"1234567890123456 x", "1234567890123456.000000"},
        {"98765432109876543210 x", "98765432109876543488.000000"},
        {"12. x", "12.000000"},
        {"-4 x", "-4.000000"},
        {"+4 x", "4.000000"},
        {"3 4 x", "3.000000"},
        {"3 0 Rx", "3.000000"},
    };
    for (const Case &c : cases) {
        const QByteArray input(c.input);
        // The number as written, up to the first space. It supplies both the expected value and
        // the expected position: for "007 x" the stream must stand at 3, although the restored
        // text is longer.
        const QByteArray first = input.left(input.indexOf(' '));
        Tok raw(input);
        ASSERT_TRUE(raw.t.NextToken()) << c.input;
        EXPECT_EQ(raw.t.NumberValue(), pdfStringToDouble(first.constData(), int(first.size())))
            << c.input;
        // A second tokenizer is needed because the first has already read past the number.
        Tok k(input);
        ASSERT_TRUE(k.t.NextValidToken()) << c.input;
        EXPECT_EQ(k.t.type, PdfTokenNumber) << c.input;
        EXPECT_STREQ(k.t.text, c.restored) << c.input;
        EXPECT_EQ(k.t.NumberValue(), pdfStringToDouble(first.constData(), int(first.size())))
            << c.input;
        EXPECT_EQ(k.stream.pos(), first.size()) << c.input;
    }
    // A number token's value never leaks into the next token.
    Tok k("12 /N 1.5");
    ASSERT_TRUE(k.t.NextToken());
    ASSERT_TRUE(k.t.NextToken());
    // The name in between must report 0, not the 12 read before it.
    EXPECT_EQ(k.t.NumberValue(), 0);
    ASSERT_TRUE(k.t.NextToken());
    EXPECT_EQ(k.t.NumberValue(), 1.5);
}

TEST(PdfTokenizer, LongTokensAreCut)
{
    // The excess bytes are dropped but still consumed, so the next token is the name after the
    // closing parenthesis and not leftover x characters.
    QByteArray longString = "(" + QByteArray(70000, 'x') + ") /Next";
    Tok k(longString);
    ASSERT_TRUE(k.t.NextToken());
    EXPECT_EQ(k.t.TokenBytes().size(), PdfTokenizer::maxTokenLength);
    ASSERT_TRUE(k.t.NextToken());
    EXPECT_EQ(k.t.TokenBytes(), "Next");

    // One prefix each for a name, a keyword, a hex string and a number; the body is filled with a
    // character that continues that kind of token.
    for (const char *prefix : {"/", "", "<", "1"}) {
        QByteArray body(70000, prefix[0] == '<' ? 'a' : (prefix[0] == '1' ? '2' : 'k'));
        Tok t(QByteArray(prefix) + body + (prefix[0] == '<' ? ">" : "") + " end");
        ASSERT_TRUE(t.t.NextToken()) << prefix;
        EXPECT_LE(t.t.length, PdfTokenizer::maxTokenLength + 1);
        ASSERT_TRUE(t.t.NextToken()) << prefix;
        EXPECT_TRUE(t.t.IsKeyword("end")) << prefix;
    }
}

TEST(PdfTokenizer, HeaderAndTrailerSearches)
{
    {
        // The signature may follow leading bytes, and the stream is left on its '%', here at 600.
        Tok k(QByteArray(600, ' ') + "%PDF-1.7\n");
        EXPECT_EQ(k.t.ReadHeader(), "1.7");
        EXPECT_EQ(k.stream.pos(), 600);
    }
    {
        LogCapture log;
        // A zero byte ahead of the signature ends the search. It is appended as a char because a
        // string literal would be cut off at it.
        Tok k(QByteArray(10, ' ') + '\0' + "%PDF-1.7\n");
        EXPECT_EQ(k.t.ReadHeader(), "");
        EXPECT_EQ(LogCapture::lines(),
                  QStringList {"PdfTokenizer::GetStartXref: PDF header signature not found."});
    }
    {
        // The last startxref wins, even when other text precedes it on its line.
        QByteArray file = "%PDF-1.4\n" + QByteArray(3000, ' ') + "startxref\n10\n%%EOF\n"
            + "xref stuff startxref\n20\n%%EOF\n";
        Tok k(file);
        EXPECT_EQ(k.t.GetStartXRef(), file.lastIndexOf("startxref"));
    }
    {
        // Beyond the last 1024 bytes, the search widens.
        QByteArray file = "%PDF-1.4\nstartxref\n9\n" + QByteArray(5000, ' ');
        // The keyword sits at 9, right after the nine bytes of the header line, and more than 5000
        // bytes before the end.
        Tok k(file);
        EXPECT_EQ(k.t.GetStartXRef(), 9);
        Tok none("%PDF-1.4 nothing here");
        EXPECT_EQ(none.t.GetStartXRef(), -1);
    }
    {
        QByteArray file = "%PDF-1.4\n" + QByteArray(5000, ' ') + "xref\n0 1\n";
        Tok k(file);
        k.t.ReadXRef();
        EXPECT_EQ(k.stream.pos(), file.indexOf("xref"));
    }
}

TEST(PdfTokenizer, ReadToStream)
{
    Tok k("0123456789");
    std::unique_ptr<StreamDevice> s(k.t.ReadToStream(4));
    EXPECT_EQ(s->buffer(), "0123");
    EXPECT_EQ(s->pos(), 0);
    // Only six bytes remain, and asking for more than that gives an empty stream instead of a
    // partial one.
    std::unique_ptr<StreamDevice> tooLong(k.t.ReadToStream(100));
    EXPECT_EQ(tooLong->size(), 0);
    // Sets a known position, from which the later ReadBytes shows that a negative length consumed
    // nothing.
    k.stream.seek(2);
    std::unique_ptr<StreamDevice> none(k.t.ReadToStream(-5));
    EXPECT_EQ(none->size(), 0);
    EXPECT_EQ(k.t.ReadBytes(3), "234");
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
    EXPECT_TRUE(isPdfDelimiter(-1));
    // Matches the token sequence above in which R{x} stays one keyword.
    EXPECT_FALSE(isPdfDelimiter('{'));
}
