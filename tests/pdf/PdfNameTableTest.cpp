/*
 * Checks that pdfNameText gives the same QString as a Latin-1 reading of the bytes, and that a
 * common name yields one shared buffer however often it is asked for. Text is compared by value,
 * sharing by the pointers from constData(). The second test then follows the shared buffer through
 * two parsers into dictionary keys and PdfName values.
 */
#include "pdf/PdfNameTable.h"
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PdfNameTable, TextIsTheLatin1Reading)
{
    // Names of the table, names outside it, bytes above 127, near misses and empty text.
    const QByteArray names[] = {"Type",
                                "Page",
                                "MediaBox",
                                "A",
                                "PTEX.Fullbanner",
                                "Typ",
                                "Typee",
                                "type",
                                "F15",
                                "Caf\xe9",
                                "Identity-H",
                                "",
                                "Annots\x01",
                                "adbe.pkcs7.detached"};
    for (const QByteArray &n : names) {
        const QString text = pdfNameText(n.constData(), n.size());
        EXPECT_EQ(text, QString::fromLatin1(n)) << n.constData();
        // Each byte must become exactly one character: the 4 bytes of "Caf\xe9" give 4 characters,
        // and the \x01 after "Annots" counts too.
        EXPECT_EQ(text.size(), n.size()) << n.constData();
    }
}

TEST(PdfNameTable, CommonNamesShareOneText)
{
    // A table name always refers to the same static text: building it allocates nothing.
    const QString a = pdfNameText("Kids", 4);
    const QString b = pdfNameText("Kids", 4);
    EXPECT_EQ(a.constData(), b.constData());
    // Both temporaries live until the comparison is done, so the second text cannot simply reuse
    // the freed address of the first.
    EXPECT_NE(pdfNameText("F15", 3).constData(), pdfNameText("F15", 3).constData());

    // So do the keys and name values that the parser reads.
    auto p1 = std::make_unique<PdfParser>("<< /Type /Page >>", 17);
    // The same dictionary without blanks, 14 bytes instead of 17: equal pointers below cannot come
    // from a shared input.
    auto p2 = std::make_unique<PdfParser>("<</Type/Page>>", 14);
    std::unique_ptr<PdfObject> d1(p1->ParseObject());
    std::unique_ptr<PdfObject> d2(p2->ParseObject());
    ASSERT_TRUE(d1 && d1->IsDictionary() && d2 && d2->IsDictionary());
    const auto &e1 = static_cast<PdfDictionary *>(d1.get())->entries;
    const auto &e2 = static_cast<PdfDictionary *>(d2.get())->entries;
    EXPECT_EQ(e1.firstKey().constData(), e2.firstKey().constData());
    const auto *v1 = static_cast<PdfName *>(e1.first());
    const auto *v2 = static_cast<PdfName *>(e2.first());
    EXPECT_EQ(v1->text, "Page");
    EXPECT_EQ(v1->text.constData(), v2->text.constData());
}
