#pragma once

#include "pdf/StreamDevice.h"

#include <QByteArray>
#include <QString>

// Token types of PdfTokenizer::type.
enum PdfTokenType {
    PdfTokenComment = 1,
    PdfTokenBoolean = 2,
    PdfTokenNumber = 3,
    PdfTokenString = 4,
    PdfTokenName = 5,
    PdfTokenArrayStart = 6,
    PdfTokenArrayEnd = 7,
    PdfTokenDictStart = 8,
    PdfTokenDictEnd = 9,
    PdfTokenReference = 10,
    PdfTokenNull = 12,
    PdfTokenKeyword = 13,
    PdfTokenObjectHeader = 14,
};

// Character classes of the 256 byte values: bit 0 whitespace, bit 1 delimiter.
struct PdfCharClasses
{
    unsigned char bits[256] = {};
    constexpr PdfCharClasses()
    {
        for (int c : {0, 9, 10, 12, 13, 32})
            bits[c] = 3;
        for (unsigned char c : {'%', '(', ')', '/', '<', '>', '[', ']'})
            bits[c] = 2;
    }
};
// Whitespace, the characters % ( ) / < > [ ] and end of input (-1). Braces are not
// delimiters. Inline: the tokenizer asks for every byte.
inline bool isPdfDelimiter(int c)
{
    static constexpr PdfCharClasses classes;
    return c == -1 || (unsigned(c) < 256u && (classes.bits[c] & 2));
}
inline bool isPdfWhitespace(int c)
{
    static constexpr PdfCharClasses classes;
    return unsigned(c) < 256u && (classes.bits[c] & 1);
}
inline bool pdfIsDigit(int c)
{
    return c >= '0' && c <= '9';
}
// 0..15 for a hexadecimal digit, -1 for anything else.
int hexDigitValue(int c);

// Turns the bytes of a StreamDevice into PDF tokens. The last token is kept in the public
// fields: its type, its text (zero-terminated; `length` counts the terminator and is 0
// for a token without text, in which case `text` still holds an older token's text), the
// hex flag of strings and the numbers of a reference. Also holds the searches that open a
// file: the header, "startxref" and "xref".
class PdfTokenizer
{
public:
    // Room for the text of one token; longer tokens are cut to this many bytes.
    static constexpr int maxTokenLength = 65536;

    explicit PdfTokenizer(StreamDevice *input);
    virtual ~PdfTokenizer();

    PdfTokenizer(const PdfTokenizer &) = delete;
    PdfTokenizer &operator=(const PdfTokenizer &) = delete;

    // Character level.
    int ReadChar() { return input->readByte(); }
    // Steps back one byte unless c is end of input (-1).
    void Unread(int c)
    {
        if (c != -1)
            input->stepBack();
    }
    // A new memory stream with the next n bytes, rewound; empty when fewer are left or
    // n <= 0. The caller owns it.
    StreamDevice *ReadToStream(int n);
    QByteArray ReadBytes(int n);

    // One token; false at end of input or on a malformed token.
    bool NextToken();
    // The next token that is not a comment, with "num gen R" folded into one reference;
    // false, without a message, at the end of the input.
    bool NextValidToken();

    // File searches.
    QString ReadHeader();
    qint64 GetStartXRef();
    void ReadXRef();

    // The light readers of the damaged-file scan (defined with the repair).
    bool NextRepairRawToken();
    qint64 nextRepairToken();

    // The last token's text as bytes (without the terminator).
    QByteArray TokenBytes() const;
    bool IsKeyword(const char *word) const;
    // A number token's value.
    double NumberValue() const;

    StreamDevice *input;
    int type = 0;
    char *text;
    int objectNumber = 0;
    int generation = 0;
    bool hex = false;
    int length = 0;

private:
    // Skips whitespace and comments; returns the first other byte (consumed), -1 at end.
    int SkipBlanksAndComments();
    // Finishes the token assembled in the work buffer: terminates and copies it.
    void commitText(int count);
    // Reads bytes while they are not delimiters into the work buffer (after `first`
    // already stored at index 0); returns the count stored.
    int readRegular(int first);

    char *m_work;
    // Set while the last token is a number of at most 15 plain digits; m_integer then holds
    // its value, which NumberValue returns without converting the text (the same value:
    // such a number is exact as a double).
    bool m_integerValid = false;
    qint64 m_integer = 0;
};

// Locale-independent decimal conversion of a token's text (leading '+' allowed); 0 when
// the text holds no number; values beyond the double range saturate.
double pdfStringToDouble(const char *text, int length);
