#include "pdf/PdfSerializer.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

namespace {

std::unique_ptr<PdfObject> parse(const QByteArray &text)
{
    PdfParser parser(text.constData(), int(text.size()));
    return std::unique_ptr<PdfObject>(parser.ParseObject());
}

} // namespace

// Each value is written in the expected form, and what is written reads back as the same
// value (writing it again gives the same bytes).
TEST(PdfSerializer, WritesValuesThatReadBackUnchanged)
{
    struct Case
    {
        QByteArray input;
        QByteArray written;
    };
    const Case cases[] = {
        {"true", "true"},
        {"null", "null"},
        {"42", "42"},
        {"-0.0", "0"},
        {"3.50", "3.5"},
        {"-.25", "-0.25"},
        {"0.123456", "0.123456"},
        {"123456789012", "123456789012"},
        {"/Name", "/Name"},
        {"/A#20B#23C#2F", "/A#20B#23C#2f"},
        {"/a#80#ff", "/a#80#ff"},
        {"(a(b)c\\\\)", "(a\\(b\\)c\\\\)"},
        {"(line\\nnext\\r)", "(line\\nnext\\r)"},
        {"(\\0012)", "(\\0012)"},
        {"(\\377)", "(\\377)"},
        {"<48656c6c6f>", "(Hello)"},
        {"[1 [2 3] /N (s)]", "[1 [2 3] /N (s)]"},
        {"[]", "[]"},
        {"<< /B 2 /A [1] /C << /D 4 0 R >> >>", "<</A [1] /B 2 /C <</D 4 0 R>>>>"},
        {"<<>>", "<<>>"},
    };
    for (const Case &c : cases) {
        const auto value = parse(c.input);
        ASSERT_TRUE(value) << c.input.constData();
        const QByteArray written = pdfSerialized(value.get());
        EXPECT_EQ(written, c.written) << c.input.constData();
        const auto again = parse(written);
        ASSERT_TRUE(again) << written.constData();
        EXPECT_EQ(pdfSerialized(again.get()), written) << c.input.constData();
    }
}

TEST(PdfSerializer, NumbersWithoutExponentOrNoise)
{
    EXPECT_EQ(pdfNumberText(1e20), "100000000000000000000");
    EXPECT_EQ(pdfNumberText(0.1 + 0.2), "0.3");
    EXPECT_EQ(pdfNumberText(-7), "-7");
    EXPECT_EQ(pdfNumberText(1.0 / 0.0), "0");
    // Single-precision values: the fewest printf-rounded digits that read back the same,
    // no exponent, and no "-0".
    const struct
    {
        float value;
        const char *text;
    } floats[] = {{9.96264f, "9.96264"}, {0.1f, "0.1"},
                  {612, "612"},          {1200, "1200"},
                  {-0.0f, "0"},          {-2.5f, "-2.5"},
                  {1e-5f, "0.00001"},    {123456792.f, "123456792"},
                  {841.89f, "841.89"},   {1.0f / 3, "0.33333334"}};
    for (const auto &f : floats)
        EXPECT_EQ(pdfFloatText(f.value), f.text) << f.value;
    // Over a sweep of values, the same digits as printf's rounding gives at the first
    // precision that reads back (ties go to the even digit, as printf takes them).
    const auto reference = [](float v) {
        for (int digits = 1; digits <= 9; ++digits) {
            char s[64];
            std::snprintf(s, sizeof s, "%.*g", digits, double(v));
            if (!std::strchr(s, 'e') && std::strtof(s, nullptr) == v)
                return std::strcmp(s, "-0") == 0 ? QByteArray("0") : QByteArray(s);
        }
        return pdfNumberText(v);
    };
    for (int i = -3000; i <= 3000; ++i) {
        for (const float v : {float(i) * 0.013f, float(i) * 7.77f, 1.0f / float(i | 1),
                              float(i) * 1234.567f, float(i) * 1e-6f}) {
            ASSERT_EQ(pdfFloatText(v), reference(v)) << v;
        }
    }
}

// The encrypting writer's form: strings go through the filter and come out as hex; a
// stream's dictionary gets the new /Length, nested dictionaries keep theirs.
TEST(PdfSerializer, StringFilterHexStringsAndStreamLength)
{
    const QByteArray text = "<< /Length 99 /Filter /FlateDecode /T (ab) /S << /Length 5 >> >>"
                            "stream\nxyz\nendstream";
    PdfParser parser(text.constData(), int(text.size()));
    std::unique_ptr<PdfObject> stream(parser.ParseObject());
    ASSERT_TRUE(stream && stream->IsStream());
    PdfSerializeOptions options;
    options.hexStrings = true;
    options.stringFilter = [](const QByteArray &b) { return b + "!"; };
    options.streamLength = 7;
    EXPECT_EQ(pdfSerialized(stream.get(), options),
              "<</Filter /FlateDecode /S <</Length 5>> /T <616221> /Length 7>>");
    options.streamLength = -1;
    EXPECT_EQ(pdfSerialized(stream.get(), options),
              "<</Filter /FlateDecode /Length 99 /S <</Length 5>> /T <616221>>>");
}

TEST(PdfSerializer, NestingDeeperThanTheParserReadsIsCut)
{
    PdfArray root;
    PdfArray *inner = &root;
    for (int i = 0; i < PdfParser::maxNesting + 10; ++i) {
        auto *next = new PdfArray;
        inner->Append(next);
        inner = next;
    }
    const QByteArray written = pdfSerialized(&root);
    EXPECT_TRUE(written.contains("null"));
    EXPECT_EQ(written.count('['), PdfParser::maxNesting + 1);
    EXPECT_EQ(pdfSerialized(nullptr), "null");
}
