/*
 * Writes a small PDF, opens it with PdfParser and checks what GetKeyText returns for each kind of
 * value. Object 4 is the dictionary under test: its keys lead to a stream (5), to a string behind
 * a reference (6) and to number 99, which the file lacks. A stream, null and a number then take
 * the dictionary's place.
 */
#include "PdfFixtures.h"
#include "pdf/PdfParser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Text under a key: streams give their filtered data, strings and names their text, every
// other kind "" (also through references and in a stream's dictionary).
TEST(PdfParserKeyText, ValuesByKind)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Probe 4 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[4] = "<< /JS 5 0 R /Str (hello) /Ref 6 0 R /Nm /Named /Num 12 /Arr [(x)] "
                 "/Wide <FEFF00C4> /Bad 99 0 R >>";
    // The 20 hex digits are 10 pairs and decode to "app.alert>"; the final 3E is the ">" of the
    // text, not an end mark.
    objects[5] = "<< /Length 20 /Filter /ASCIIHexDecode /Inner (in dict) >>\nstream\n"
                 "6170702E616C6572743E\nendstream";
    objects[6] = "(via ref)";
    const QString path = testsupport::tempDir() + "/keytext.pdf";
    ASSERT_TRUE(testsupport::writeFile(path, pdffixture::build(objects, "/Root 1 0 R")));
    PdfParser parser(path, QString());
    ASSERT_TRUE(parser.IsLoaded());
    PdfObjectHolder dict(parser.GetObject(4));
    ASSERT_TRUE(dict && dict->IsDictionary());

    const struct
    {
        const char *key;
        QString text;
    } cases[] = {
        {"JS", "app.alert>"},
        {"Str", "hello"},
        {"Ref", "via ref"},
        {"Nm", "Named"},
        {"Num", ""},
        {"Arr", ""},
        {"Wide", QString(QChar(0xC4))},
        {"Bad", ""},
        {"Missing", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parser.GetKeyText(dict.get(), c.key), c.text) << c.key;

    PdfObjectHolder stream(parser.GetObject(5));
    ASSERT_TRUE(stream && stream->IsStream());
    EXPECT_EQ(parser.GetKeyText(stream.get(), "Inner"), "in dict");
    EXPECT_EQ(parser.GetKeyText(nullptr, "Str"), "");
    // The value is direct, so Resolve returns the dictionary's own object; the holder leaves it
    // alone, and dict must outlive it.
    PdfObjectHolder number(parser.Resolve(dict->GetKey("Num")));
    EXPECT_EQ(parser.GetKeyText(number.get(), "Str"), "");
}
