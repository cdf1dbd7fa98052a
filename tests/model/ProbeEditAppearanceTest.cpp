// Widget appearances through a save (scrivet-probe edit): a plain save keeps every widget's
// appearance streams and /MK as the file had them (pikepdf compares the decoded streams); a
// filled field gets an appearance of its own that poppler draws with NeedAppearances
// removed; a field keeps its /DA font when that font has the characters of its value.

#include "model/FillCheck.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace fillcheck;

SCRIVET_TEST_KIND("ProbeEditAppearance", "oracle corpus gui", 300);

namespace {

const char *const kHelper = "/tests/model/widget_appearances.py";

bool requirePikepdf()
{
    const ToolResult r = runTool("/usr/bin/python3", {"-c", "import pikepdf"});
    return r.exitCode == 0;
}

#define REQUIRE_PIKEPDF()                                                                          \
    do {                                                                                           \
        if (!requirePikepdf()) {                                                                   \
            if (underCi())                                                                         \
                FAIL() << "python3 with pikepdf is missing";                                       \
            GTEST_SKIP() << "python3 with pikepdf is missing";                                     \
        }                                                                                          \
    } while (0)

// The widgets of a file by page and rectangle.
QMap<QString, QJsonObject> widgetsOf(const QString &pdf)
{
    const ToolResult r = runTool("/usr/bin/python3", {sourceDir() + kHelper, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QMap<QString, QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject o = v.toObject();
        const QJsonArray rect = o["rect"].toArray();
        QString key = QString::number(o["page"].toInt());
        for (const QJsonValue &n : rect)
            key += ' ' + QString::number(n.toInt());
        out.insert(key, o);
    }
    return out;
}

QString stripped(const QString &pdf)
{
    const QString out = pdf + ".stripped.pdf";
    const ToolResult r = runTool("/usr/bin/python3", {sourceDir() + kHelper, "--strip", pdf, out});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return out;
}

// Dark pixels in poppler's drawing of page 1 inside a box given in points from the top left.
int darkPixels(const QString &pdf, const QRect &box)
{
    const QString prefix = pdf + ".page";
    const ToolResult r
        = runTool("pdftoppm",
                  {"-r", "72", "-f", "1", "-l", "1", "-png", "-x", QString::number(box.x()), "-y",
                   QString::number(box.y()), "-W", QString::number(box.width()), "-H",
                   QString::number(box.height()), pdf, prefix});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QImage image(prefix + "-1.png");
    if (image.isNull())
        image.load(prefix + "-01.png");
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

TEST(ProbeEditAppearance, PlainSaveKeepsEveryAppearance)
{
    REQUIRE_CORPUS();
    REQUIRE_PIKEPDF();
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/none.txt", ""));
    for (const char *name :
         {"qpdf/field-types.pdf", "qpdf/form-filled-by-acrobat.pdf",
          "pdfjs/annotation-text-widget.pdf", "pdfjs/annotation-choice-widget.pdf"}) {
        SCOPED_TRACE(name);
        const QString file = corpusDir() + "/pdf/" + name;
        const ToolResult r = runProbe({"edit", file, dir + "/out.pdf", dir + "/none.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QMap<QString, QJsonObject> before = widgetsOf(file);
        const QMap<QString, QJsonObject> after = widgetsOf(dir + "/out.pdf");
        int kept = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it->value("AP").isNull())
                continue;
            ASSERT_TRUE(after.contains(it.key())) << qPrintable(it.key());
            const QJsonObject saved = after.value(it.key());
            EXPECT_EQ(saved["AP"], it->value("AP"))
                << qPrintable(it->value("name").toString()) << " "
                << QJsonDocument(saved["AP"].toObject()).toJson().constData() << " was "
                << QJsonDocument(it->value("AP").toObject()).toJson().constData();
            // A widget without /MK may gain one that states its colours and turn.
            if (!it->value("MK").isNull()) {
                EXPECT_EQ(saved["MK"], it->value("MK"))
                    << qPrintable(it->value("name").toString()) << " "
                    << QJsonDocument(saved["MK"].toObject()).toJson().constData() << " was "
                    << QJsonDocument(it->value("MK").toObject()).toJson().constData();
            }
            ++kept;
        }
        EXPECT_GT(kept, 3);
    }
}

// Every field of a form filled anew: with NeedAppearances removed, poppler draws each filled
// text in its box and each switched button anew from the appearances the save wrote.
TEST(ProbeEditAppearance, FilledFieldsDrawnWithoutNeedAppearances)
{
    REQUIRE_CORPUS();
    REQUIRE_PIKEPDF();
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdftoppm");
    const QString file = corpusDir() + "/pdf/qpdf/field-types.pdf";
    const ToolResult listed = runProbe({"fields", file});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    const QList<Fill> fills = newValues(listed.out);
    ASSERT_GE(fills.size(), 4);
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/fill.txt", fillScript(fills).toUtf8()));
    const ToolResult r = runProbe({"edit", file, dir + "/out.pdf", dir + "/fill.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QMap<QString, QString> drawn = drawnProblems(file, stripped(dir + "/out.pdf"), fills);
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        ADD_FAILURE() << qPrintable(it.key()) << ": " << qPrintable(it.value());
}

// A text field whose /DA font (Arial, with Cyrillic letters in its encoding) is filled with a
// Cyrillic value: the field keeps its font, and poppler draws the value from the new
// appearance; a plain save keeps the font too.
TEST(ProbeEditAppearance, CyrillicValueKeepsItsFont)
{
    REQUIRE_PIKEPDF();
    REQUIRE_TOOL("pdftoppm");
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R]"
                 " /DR << /Font << /Arial 6 0 R >> >> /DA (/Arial 0 Tf 0 g) >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
                 " /Annots [5 0 R] >>";
    objects[4] = "<< /Length 0 >>\nstream\n\nendstream";
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4"
                 " /Rect [20 100 280 140] /DA (/Arial 14 Tf 0 g) /AP << /N 8 0 R >> >>";
    objects[6] = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32"
                 " /LastChar 255 /Encoding 7 0 R >>";
    objects[7] = "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [192 /afii10017"
                 " /afii10018 /afii10019 /afii10020] >>";
    objects[8] = "<< /Type /XObject /Subtype /Form /BBox [0 0 260 40] /Length 0 >>\n"
                 "stream\n\nendstream";
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/cyr.pdf", pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_TRUE(writeFile(dir + "/none.txt", ""));
    ASSERT_TRUE(writeFile(dir + "/fill.txt", QString("fill name \"Привет мир\"\n").toUtf8()));

    const ToolResult plain
        = runProbe({"edit", dir + "/cyr.pdf", dir + "/plain.pdf", dir + "/none.txt"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.constData();
    const ToolResult r = runProbe({"edit", dir + "/cyr.pdf", dir + "/out.pdf", dir + "/fill.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    for (const QString &saved : {dir + "/plain.pdf", dir + "/out.pdf"}) {
        const QList<QJsonObject> widgets = widgetsOf(saved).values();
        ASSERT_EQ(widgets.size(), 1);
        EXPECT_TRUE(widgets.first()["DA"].toString().startsWith("/Arial 14 Tf"))
            << qPrintable(saved) << ": " << qPrintable(widgets.first()["DA"].toString());
    }
    // The field's box is x 20..280, y 60..100 from the top of the 200-point page.
    EXPECT_EQ(darkPixels(stripped(dir + "/plain.pdf"), QRect(22, 62, 256, 36)), 0);
    EXPECT_GT(darkPixels(stripped(dir + "/out.pdf"), QRect(22, 62, 256, 36)), 50);
}
