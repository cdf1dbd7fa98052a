// The fonts and spans probes against poppler: pdffonts for the font list, pdftotext's word
// boxes for the text origins.
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString corpusFile(const QString &relative)
{
    return testsupport::corpusDir() + "/pdf/" + relative;
}

// The check here is EXPECT because a function that returns a value can't use gtest's ASSERT
// macros. A failed probe therefore doesn't stop the caller: output that isn't a JSON object
// becomes an empty object, and the caller's own check for fonts or its word count has to catch it.
QJsonObject probeJson(const QStringList &args)
{
    const testsupport::ToolResult r = testsupport::runProbe(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

// Joins the two font lists on the PDF object number, so their order doesn't matter. The check runs
// one way: each font the probe reports must be loaded, but a font that only pdffonts lists raises
// no failure.
TEST(OracleFonts, ObjectsNamesAndToUnicodeAgreeWithPdffonts)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdffonts");
    const QStringList files = {"pdfjs/pr4922.pdf",    "pdfjs/160F-2019.pdf",
                               "pdfjs/cid_cff.pdf",   "pdfjs/issue3521.pdf",
                               "pdfjs/issue8372.pdf", "differences/VerticalText__VerticalText.pdf"};
    for (const QString &f : files) {
        const QString path = corpusFile(f);
        const testsupport::ToolResult ref
            = testsupport::runTool("pdffonts", {"-f", "1", "-l", "1", path});
        ASSERT_EQ(ref.exitCode, 0) << qPrintable(f);
        // name ... emb sub uni object gen: the last five columns are fixed.
        QHash<int, QPair<QString, QString>> expected; // object -> (name, uni)
        // The first two lines are the column headings and the rule under them.
        for (const QByteArray &line : ref.out.split('\n').mid(2)) {
            const QStringList cols = QString::fromLatin1(line).simplified().split(' ');
            // Also drops the empty piece after the last newline.
            if (cols.size() < 6)
                continue;
            // Columns are counted from the end because a font type such as "CID TrueType" splits
            // into several words. In "ABC+Foo CID TrueType Identity-H yes yes yes 12 0" there are
            // nine pieces: index 7 gives object 12 and index 6 gives uni "yes".
            expected.insert(cols.at(cols.size() - 2).toInt(),
                            {cols.first(), cols.at(cols.size() - 3)});
        }
        const QJsonArray fonts = probeJson({"fonts", path, "1"}).value("fonts").toArray();
        ASSERT_FALSE(fonts.isEmpty()) << qPrintable(f);
        for (const QJsonValue &v : fonts) {
            const QJsonObject font = v.toObject();
            const int object = font.value("object").toInt();
            EXPECT_TRUE(font.value("loaded").toBool()) << qPrintable(f) << " " << object;
            if (!expected.contains(object))
                continue; // a font pdffonts does not list for the page
            const auto &[name, uni] = expected.value(object);
            const QString base = font.value("basefont").toString();
            // pdffonts prints this for a font without a name, so only the name comparison is
            // skipped.
            if (name != "[none]") {
                EXPECT_EQ(base, name) << qPrintable(f) << " " << object;
            }
            EXPECT_EQ(font.value("tounicode").toString() == "stream", uni == "yes")
                << qPrintable(f) << " " << object;
        }
    }
}

// A word counts as found when some glyph origin lies at its left edge, within its height, and the
// text from there begins with the same character.
TEST(OracleText, WordOriginsMatchPdftotext)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdfinfo");
    const QStringList files = {"pdfjs/pr4922.pdf",     "pdfjs/160F-2019.pdf",
                               "pdfjs/cid_cff.pdf",    "pdfjs/90ms_rksj_h_sample.pdf",
                               "pdfjs/issue13343.pdf", "pdfjs/issue3521.pdf",
                               "pdfjs/issue8372.pdf"};
    // xMax is matched but not captured, so group 3 is yMax and group 4 the word.
    const QRegularExpression wordRe(
        "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"[-\\d.]+\" yMax=\"([-\\d.]+)\">"
        "(.*?)</word>");
    const QRegularExpression boxRe("CropBox:\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+"
                                   "(-?[\\d.]+)");
    for (const QString &f : files) {
        const QString path = corpusFile(f);
        const QString box = QString::fromUtf8(
            testsupport::runTool("pdfinfo", {"-f", "1", "-l", "1", "-box", path}).out);
        const QRegularExpressionMatch bm = boxRe.match(box);
        ASSERT_TRUE(bm.hasMatch()) << qPrintable(f);
        // Only the left and top edges are needed to move the origin to the crop box's top left
        // corner.
        const double x0 = bm.captured(1).toDouble();
        const double y1 = bm.captured(4).toDouble();
        struct Glyph
        {
            double x, y;
            QString ch;
        };
        QList<QList<Glyph>> spans;
        const QJsonArray spanArray = probeJson({"spans", path, "1"}).value("spans").toArray();
        for (const QJsonValue &s : spanArray) {
            QList<Glyph> glyphs;
            for (const QJsonValue &g : s.toObject().value("glyphs").toArray()) {
                const QJsonArray a = g.toArray();
                // The probe's y grows upwards and pdftotext's downwards from the top of the page.
                // With a crop box of 0 0 612 792, a glyph at (72, 700) becomes (72, 92).
                glyphs.append({a.at(0).toDouble() - x0, y1 - a.at(1).toDouble(),
                               QString(QChar(char16_t(a.at(3).toInt())))});
            }
            spans << glyphs;
        }
        const QString xml = QString::fromUtf8(
            testsupport::runTool("pdftotext", {"-f", "1", "-l", "1", "-bbox", path, "-"}).out);
        int words = 0, found = 0;
        QStringList missing;
        for (auto it = wordRe.globalMatch(xml); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Compatibility normalization, applied to both sides, splits ligatures, so a single
            // "fi" glyph still matches a word starting with "f".
            QString text = m.captured(4)
                               .replace("&amp;", "&")
                               .replace("&lt;", "<")
                               .replace("&gt;", ">")
                               .replace("&quot;", "\"")
                               .replace("&apos;", "'")
                               .normalized(QString::NormalizationForm_KC);
            const double xMin = m.captured(1).toDouble();
            const double yMin = m.captured(2).toDouble();
            const double yMax = m.captured(3).toDouble();
            ++words;
            bool ok = false;
            for (const QList<Glyph> &glyphs : spans) {
                for (int i = 0; i < glyphs.size() && !ok; ++i) {
                    const Glyph &g = glyphs.at(i);
                    // The x must agree within 1 pt, but y only has to fall inside the word's box,
                    // since the baseline lies somewhere between its top and bottom.
                    if (std::abs(g.x - xMin) > 1.0 || g.y < yMin - 1 || g.y > yMax + 1)
                        continue;
                    QString run;
                    // Space glyphs add nothing to the run.
                    for (int j = i; j < glyphs.size() && run.size() < text.size(); ++j)
                        if (glyphs.at(j).ch != " ")
                            run += glyphs.at(j).ch;
                    ok = run.normalized(QString::NormalizationForm_KC).startsWith(text.left(1));
                }
                if (ok)
                    break;
            }
            found += ok;
            if (!ok && missing.size() < 5)
                missing << text;
        }
        // With no words the percentage check below would pass as 0 >= 0.
        ASSERT_GT(words, 0) << qPrintable(f);
        // Integer form of 97 %: of 200 words, 194 found passes and 193 fails.
        EXPECT_GE(found * 100, words * 97) << qPrintable(f) << ": " << found << "/" << words << " "
                                           << qPrintable(missing.join(' '));
    }
}
