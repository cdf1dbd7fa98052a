// Content lexer: tokens of content streams, and array and dictionary operands built as
// PdfObjects.

#include "core/gfx_geometry.h"
#include "core/gfx_memory.h"
#include "core/gfx_string.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"

#include <cstdlib>
#include <cstring>

namespace {

// End of data arrives as a negative value and is not white space, so callers test for it
// separately. The zero byte does count as white space.
bool isWhite(int c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// These bytes end a name or keyword even without white space, so "/F1[" is read as a name and then
// an array start.
bool isDelimiter(int c)
{
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '['
        || c == ']' || c == '{' || c == '}';
}

// Returns the digit's value from 0 to 15, or -1 for anything else. End of data also gives -1, so a
// caller can pass readByte's result straight in.
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Integer tokens as the operand stack and the operand objects take them: saturated.
int integerOf(const char *text)
{
    return gfx_float_to_int_saturated(gfx_parse_double(text));
}

struct KeywordKind
{
    const char *word;
    int kind;
};

const KeywordKind kKeywords[] = {
    {"R", pdf_tok_r},
    {"true", pdf_tok_true},
    {"false", pdf_tok_false},
    {"null", pdf_tok_null},
    {"obj", pdf_tok_obj},
    {"endobj", pdf_tok_endobj},
    {"stream", pdf_tok_stream},
    {"endstream", pdf_tok_endstream},
    {"xref", pdf_tok_xref},
    {"trailer", pdf_tok_trailer},
    {"startxref", pdf_tok_startxref},
};

} // namespace

// Keeps the pointer without copying, so the bytes must outlive the reader's use of them. A null
// pointer or a count below one gives length 0, and leftover bits from earlier data are dropped.
void pdf_content_reader_t::set(const char *bytes, int count)
{
    data = bytes;
    bitCount = 0;
    bitBuffer = 0;
    position = 0;
    length = bytes && count > 0 ? count : 0;
}

// Gives the reader a copy of its own, to be released with pdf_content_reader_free. The pointer
// held before is overwritten and not freed, so fill a reader that holds no copy. Empty input
// leaves a null pointer with length 0.
void pdf_content_reader_fill(pdf_content_reader_t *reader, const QByteArray &bytes)
{
    char *copy = nullptr;
    if (!bytes.isEmpty()) {
        copy = static_cast<char *>(gfx_malloc(size_t(bytes.size())));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    reader->set(copy, int(bytes.size()));
}

// Meant for readers filled by pdf_content_reader_fill: bytes that were merely passed to set may
// not come from malloc. The reset to null makes a second call harmless.
void pdf_content_reader_free(pdf_content_reader_t *reader)
{
    if (!reader)
        return;
    std::free(const_cast<char *>(reader->data));
    reader->set(nullptr, 0);
}

// Reads a sign, dot or digit first, then digits and at most one dot; the dot decides between real
// and integer. A sign counts in first place alone, so "5-3" gives 5 and then -3, and "12.5.3"
// gives 12.5 and then .3.
int pdf_content_reader_t::readNumber(char *buffer, int size, int *kind)
{
    int n = 0;
    bool real = false;
    const int first = readByte();
    if (first < 0 || size < 2) {
        if (size > 0)
            buffer[0] = 0;
        *kind = pdf_tok_integer;
        return 0;
    }
    buffer[n++] = char(first);
    if (first == '.')
        real = true;
    while (n < size - 1) {
        const int c = readByte();
        if (isDigit(c)) {
            buffer[n++] = char(c);
        } else if (c == '.' && !real) {
            real = true;
            buffer[n++] = char(c);
        } else {
            // The byte that ends the number is given back, because it may open the next token, as
            // the slash in "12/F1" does.
            unread();
            break;
        }
    }
    buffer[n] = 0;
    *kind = real ? pdf_tok_real : pdf_tok_integer;
    return n;
}

// Reads the text of a name (after its slash) or of a keyword, up to white space, a delimiter or
// the end of the data, and decodes #xx escapes on the way.
int pdf_content_reader_t::readRegular(char *buffer, int size)
{
    int n = 0;
    while (n < size - 1) {
        const int c = readByte();
        if (c < 0 || isWhite(c) || isDelimiter(c)) {
            unread();
            break;
        }
        if (c != '#') {
            buffer[n++] = char(c);
            continue;
        }
        // A '#' without a hex digit after it is kept as written, as the object parser keeps
        // it in resource names ("/Im# Do" finds /Im#).
        const int h1 = readByte();
        if (hexValue(h1) < 0) {
            // Gives back just the byte after the '#', so the loop tests it like any other and a
            // delimiter there still ends the token.
            unread();
            buffer[n++] = '#';
            continue;
        }
        const int h2 = readByte();
        if (hexValue(h2) < 0) {
            buffer[n++] = char(hexValue(h1) * 16);
            unread();
            break;
        }
        // "#20" gives 2 * 16 + 0 = 32, a space. The decoded byte is not tested again, so "#2F"
        // puts a slash into the name instead of ending it.
        buffer[n++] = char(hexValue(h1) * 16 + hexValue(h2));
    }
    if (size > 0)
        buffer[n < size ? n : size - 1] = 0;
    return n;
}

// The opening parenthesis has been consumed by lexToken. The result may hold zero bytes, so
// callers need the returned length and not strlen.
int pdf_content_reader_t::readLiteralString(char *buffer, int size)
{
    // Bytes past the buffer are read and dropped, so that the rest of a long string never
    // runs as content.
    int n = 0;
    // Counts open parentheses, starting with the one already read. Balanced inner pairs belong to
    // the text: "(a(b)c)" gives a(b)c and ends at the second closing one.
    int depth = 1;
    auto store = [&](int c) {
        if (n < size - 1)
            buffer[n++] = char(c);
    };
    for (;;) {
        int c = readByte();
        if (c < 0)
            break;
        if (c == '(') {
            ++depth;
            store(c);
        } else if (c == ')') {
            if (--depth == 0)
                break;
            store(c);
        } else if (c == '\\') {
            c = readByte();
            if (c < 0)
                break;
            switch (c) {
            // A backslash before a line end joins the lines: nothing is stored, and CR LF is taken
            // as one line end.
            case '\n':
                break;
            case '\r':
                if (peekByte() == '\n')
                    readByte();
                break;
            case 'b':
                store(8);
                break;
            case 'f':
                store(12);
                break;
            case 'n':
                store(10);
                break;
            case 'r':
                store(13);
                break;
            case 't':
                store(9);
                break;
            default:
                if (c >= '0' && c <= '7') {
                    // Up to three octal digits: "\053" gives 5 * 8 + 3 = 43, a plus sign. Fewer
                    // digits end at the first other byte, which is given back. Values above 255
                    // keep their low eight bits, so "\777" becomes 255.
                    int value = c - '0';
                    for (int i = 0; i < 2; ++i) {
                        const int d = readByte();
                        if (d < '0' || d > '7') {
                            unread();
                            break;
                        }
                        value = value * 8 + (d - '0');
                    }
                    store(value & 0xff);
                } else {
                    // Any other escaped byte stands for itself. This is how "\(" and "\)" enter
                    // the text without changing the depth.
                    store(c);
                }
            }
        } else {
            store(c);
        }
    }
    if (size > 0)
        buffer[n] = 0;
    return n;
}

// Bytes that are not hex digits are skipped, and reading goes on to '>' even when the buffer is
// full, so the tail of a long string is not read as content.
int pdf_content_reader_t::readHexString(char *buffer, int size)
{
    int n = 0;
    // The first digit of a pair waits here; -1 means that none is waiting.
    int high = -1;
    for (;;) {
        const int c = readByte();
        if (c < 0 || c == '>')
            break;
        const int v = hexValue(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            if (n < size - 1)
                buffer[n++] = char(high * 16 + v);
            high = -1;
        }
    }
    // An odd last digit counts as if a zero followed: "<901FA>" gives the bytes 90, 1F and A0.
    if (high >= 0 && n < size - 1)
        buffer[n++] = char(high * 16);
    if (size > 0)
        buffer[n] = 0;
    return n;
}

// Words outside the table, content operators among them, come back as pdf_tok_keyword, and the
// caller reads the operator's name from its buffer.
int pdf_content_reader_t::classifyKeyword(const char *word)
{
    // Every operator of a content stream comes here: the first byte rules out most words.
    for (const KeywordKind &k : kKeywords) {
        if (k.word[0] == word[0] && std::strcmp(word, k.word) == 0)
            return k.kind;
    }
    return pdf_tok_keyword;
}

// Takes the bytes between ID and EI and leaves the position just after EI. The expected length is
// tried first; if no EI follows there, or no usable length is given, the data is searched for EI.
int pdf_content_reader_t::readInlineImageData(QByteArray &out, qint64 expectedLength,
                                              const QByteArray &endMarker)
{
    out.clear();
    // One white-space byte after ID belongs to the keyword; CR LF counts as one.
    const int c = peekByte();
    if (c == '\r') {
        if (position + 1 < length) {
            ++position;
            if (peekByte() == '\n')
                ++position;
        }
    } else if (c >= 0 && isWhite(c)) {
        ++position;
    }
    const int start = position;
    // Compared in 64 bits before the cast below, so a huge length from the file cannot overflow
    // the int index.
    if (expectedLength > 0 && expectedLength <= qint64(length - start)) {
        // The data ends where the dictionary says when white space and EI come next.
        int i = start + int(expectedLength);
        // With start 10, length 5 and one line feed after the data, i moves from 15 to 16, EI is
        // at 16 and 17, and reading resumes at 18. The line feed is not part of the result.
        while (i < length && isWhite((unsigned char)data[i]))
            ++i;
        const int after = i + 2 < length ? (unsigned char)data[i + 2] : -1;
        if (i + 1 < length && data[i] == 'E' && data[i + 1] == 'I'
            && (after < 0 || isWhite(after) || after == '/' || after == '<')) {
            out = QByteArray(data + start, int(expectedLength));
            position = i + 2;
            return int(out.size());
        }
    }
    // Without an EI, all remaining bytes are the image and reading resumes at the end of the data.
    int end = length;
    int resume = length;
    int from = start;
    // Image bytes can contain the letters EI by chance. When the caller knows what closes the
    // data, the search starts behind that marker: a two-byte marker found 40 bytes in moves it to
    // start + 42.
    if (!endMarker.isEmpty()) {
        const qsizetype marker
            = QByteArrayView(data + start, length - start).indexOf(QByteArrayView(endMarker));
        if (marker >= 0)
            from = start + int(marker + endMarker.size());
    }
    for (int i = from; i + 1 < length; ++i) {
        if (data[i] != 'E' || data[i + 1] != 'I')
            continue;
        const int after = i + 2 < length ? (unsigned char)data[i + 2] : -1;
        // Stricter than the test above: a tab, form feed or zero byte after EI does not count
        // here, which lowers the risk of stopping inside binary data.
        if (after < 0 || after == '\n' || after == '\r' || after == ' ' || after == '/'
            || after == '<') {
            end = i;
            resume = i + 2;
            break;
        }
    }
    // The data runs up to the E itself, so white space before EI stays in the result, unlike in
    // the path with a known length.
    if (end > start)
        out = QByteArray(data + start, end - start);
    position = resume;
    return int(out.size());
}

// Returns 0 with the kind set, also at the end of the data (pdf_tok_eof), and -1 for a stray ')'
// or a single '>'. The buffer holds the text of names, strings, numbers and keywords and is
// overwritten by the next call, so callers must use or copy it first.
int QPDFParser::lexToken(int *kind, pdf_content_reader_t *reader, char *buffer, int size,
                         int *length)
{
    *kind = pdf_tok_none;
    if (length)
        *length = 0;
    if (size > 0)
        buffer[0] = 0;
    int c;
    for (;;) {
        c = reader->readByte();
        if (c < 0) {
            reader->unread();
            *kind = pdf_tok_eof;
            return 0;
        }
        if (isWhite(c))
            continue;
        // A comment runs to the line end and separates tokens like white space. Inside strings
        // this loop is not active, so a '%' there is plain text.
        if (c == '%') {
            for (;;) {
                c = reader->readByte();
                if (c < 0) {
                    reader->unread();
                    break;
                }
                if (c == '\n' || c == '\r')
                    break;
            }
            continue;
        }
        break;
    }
    int n = 0;
    switch (c) {
    case '(':
        n = reader->readLiteralString(buffer, size);
        *kind = pdf_tok_string;
        break;
    case ')':
        return -1;
    case '/':
        reader->readRegular(buffer, size);
        // Counted up to the first zero byte, so a name containing "#00" ends there.
        n = int(std::strlen(buffer));
        *kind = pdf_tok_name;
        break;
    case '<': {
        const int next = reader->readByte();
        if (next == '<') {
            *kind = pdf_tok_open_dict;
            break;
        }
        reader->unread();
        n = reader->readHexString(buffer, size);
        *kind = pdf_tok_string;
        break;
    }
    case '>':
        if (reader->readByte() == '>') {
            *kind = pdf_tok_close_dict;
            break;
        }
        reader->unread();
        return -1;
    case '[':
        *kind = pdf_tok_open_array;
        break;
    case ']':
        *kind = pdf_tok_close_array;
        break;
    case '{':
        *kind = pdf_tok_open_brace;
        break;
    case '}':
        *kind = pdf_tok_close_brace;
        break;
    default:
        // The first byte goes back because readNumber and readRegular read their token from its
        // start.
        reader->unread();
        if (c == '+' || c == '-' || c == '.' || isDigit(c)) {
            n = reader->readNumber(buffer, size, kind);
        } else {
            n = reader->readRegular(buffer, size);
            *kind = pdf_content_reader_t::classifyKeyword(buffer);
        }
        break;
    }
    if (length)
        *length = n;
    return 0;
}

// Call after '[' has been read. On success the array belongs to the caller; on failure the result
// is null and the reader stays where parsing stopped.
int QPDFParser::parseArray(PdfObject **out, pdf_content_reader_t *reader, char *buffer, int size)
{
    return parseArrayAt(out, reader, buffer, size, 1);
}

// Call after the opening token has been read. The dictionary ends at ">>" or at the keyword ID,
// which closes an inline image's entries.
int QPDFParser::parseDictionary(PdfObject **out, pdf_content_reader_t *reader, char *buffer,
                                int size)
{
    return parseDictionaryAt(out, reader, buffer, size, 1);
}

namespace {

// A value token other than an integer, as an operand object; null when the token is not
// a value here (nested containers are built by the caller).
PdfObject *simpleValue(int kind, const char *buffer, int length)
{
    switch (kind) {
    case pdf_tok_name:
        return new PdfName(QString::fromLatin1(buffer, length));
    case pdf_tok_real:
        // Goes through float, so a real operand carries single precision even though PdfNumber is
        // given a double.
        return new PdfNumber(double(gfx_parse_float(buffer)));
    case pdf_tok_string:
        return new PdfString(buffer, length);
    case pdf_tok_true:
        return new PdfBoolean(true);
    case pdf_tok_false:
        return new PdfBoolean(false);
    case pdf_tok_null:
        return new PdfNull();
    // End of data lands here too, which makes an unclosed array or dictionary fail instead of
    // being returned half read.
    default:
        return nullptr;
    }
}

} // namespace

int QPDFParser::parseArrayAt(PdfObject **out, pdf_content_reader_t *reader, char *buffer, int size,
                             int depth)
{
    *out = nullptr;
    // Bounds the recursion between arrays and dictionaries, so deeply nested content cannot
    // exhaust the stack.
    if (depth > pdf_max_operand_nesting)
        return -1;
    auto *array = new PdfArray();
    // Integers wait here because "3 0 R" is known to be a reference only at the R. For "[1 2 3 0
    // R]", reading 3 appends 1, reading 0 appends 2, and R turns the held 3 and 0 into one
    // reference.
    int held[2];
    int heldCount = 0;
    auto flushHeld = [&]() {
        for (int i = 0; i < heldCount; ++i)
            array->AppendInt(held[i]);
        heldCount = 0;
    };
    for (;;) {
        int kind = 0;
        int length = 0;
        if (lexToken(&kind, reader, buffer, size, &length) != 0)
            break;
        if (kind == pdf_tok_integer) {
            if (heldCount == 2) {
                array->AppendInt(held[0]);
                held[0] = held[1];
                heldCount = 1;
            }
            held[heldCount++] = integerOf(buffer);
            continue;
        }
        if (kind == pdf_tok_r) {
            if (heldCount != 2)
                break;
            array->Append(new PdfIndirectReference(held[0], held[1]));
            heldCount = 0;
            continue;
        }
        // Waiting integers must go in before whatever this token adds, or the elements would
        // change order.
        flushHeld();
        // An operator inside an array ("[(a) 0 Tc -250 (b)] TJ") is not run and not kept:
        // the array's values around it stay, as other readers show them.
        if (kind == pdf_tok_keyword || kind == pdf_tok_open_brace || kind == pdf_tok_close_brace)
            continue;
        if (kind == pdf_tok_close_array) {
            // The outermost result is the caller's to delete. For a nested container, the code
            // that adds it to its parent clears the flag again.
            array->callerOwns = true;
            *out = array;
            return 0;
        }
        PdfObject *item = nullptr;
        if (kind == pdf_tok_open_array) {
            if (parseArrayAt(&item, reader, buffer, size, depth + 1) != 0)
                break;
        } else if (kind == pdf_tok_open_dict) {
            if (parseDictionaryAt(&item, reader, buffer, size, depth + 1) != 0)
                break;
        } else {
            item = simpleValue(kind, buffer, length);
            if (!item)
                break;
        }
        item->callerOwns = false;
        array->Append(item);
    }
    delete array;
    return -1;
}

int QPDFParser::parseDictionaryAt(PdfObject **out, pdf_content_reader_t *reader, char *buffer,
                                  int size, int depth)
{
    *out = nullptr;
    if (depth > pdf_max_operand_nesting)
        return -1;
    auto *dict = new PdfDictionary();
    int kind = 0;
    int length = 0;
    // Set when the token read after an integer turned out to be the next key or the end of the
    // dictionary; the loop then handles it without reading another.
    bool haveToken = false; // a looked-ahead token waits in kind/buffer
    for (;;) {
        if (!haveToken && lexToken(&kind, reader, buffer, size, &length) != 0)
            break;
        haveToken = false;
        // Key position.
        if (kind == pdf_tok_close_dict
            || (kind == pdf_tok_keyword && std::strcmp(buffer, "ID") == 0)) {
            dict->callerOwns = true;
            *out = dict;
            return 0;
        }
        if (kind != pdf_tok_name)
            break;
        // Copied now, because reading the value reuses the same buffer.
        const QString key = QString::fromLatin1(buffer, length);
        // Value.
        if (lexToken(&kind, reader, buffer, size, &length) != 0)
            break;
        PdfObject *value = nullptr;
        if (kind == pdf_tok_integer) {
            // An integer needs a look ahead. In "/W 10 /H 20" the name after 10 shows a plain
            // number, and that name is kept as the next key. In "/F 5 0 R" a second integer
            // follows, and then R is required; two integers without it fail the dictionary.
            const int n = integerOf(buffer);
            if (lexToken(&kind, reader, buffer, size, &length) != 0)
                break;
            if (kind == pdf_tok_integer) {
                const int g = integerOf(buffer);
                if (lexToken(&kind, reader, buffer, size, &length) != 0 || kind != pdf_tok_r)
                    break;
                value = new PdfIndirectReference(n, g);
            } else if (kind == pdf_tok_close_dict || kind == pdf_tok_name
                       || (kind == pdf_tok_keyword && std::strcmp(buffer, "ID") == 0)) {
                value = new PdfNumber(n);
                haveToken = true;
            } else {
                break;
            }
        } else if (kind == pdf_tok_open_array) {
            if (parseArrayAt(&value, reader, buffer, size, depth + 1) != 0)
                break;
        } else if (kind == pdf_tok_open_dict) {
            if (parseDictionaryAt(&value, reader, buffer, size, depth + 1) != 0)
                break;
        } else {
            value = simpleValue(kind, buffer, length);
            if (!value)
                break;
        }
        value->callerOwns = false;
        dict->SetKey(key, value);
    }
    delete dict;
    return -1;
}
