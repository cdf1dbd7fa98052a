// Glyph origins of the spans probe against Ghostscript's txtwrite device: every character
// box that txtwrite writes starts at the pen position where the glyph is shown, so the two
// must list the same origins in the same order.

#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTolerance = 1.5; // points: txtwrite writes whole points

struct PageBox
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int rotate = 0;
    bool valid = false;
};

// The media box and rotation txtwrite lays the page out with.
PageBox pageBox(const QString &path, int page)
{
    const QString info = QString::fromUtf8(
        testsupport::runToolCached(
            "pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), "-box", path})
            .out);
    static const QRegularExpression mediaRe(
        "Page\\s+\\d+\\s+MediaBox:\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)");
    static const QRegularExpression rotRe("Page\\s+\\d+\\s+rot:\\s+(\\d+)");
    PageBox box;
    const QRegularExpressionMatch m = mediaRe.match(info);
    const QRegularExpressionMatch r = rotRe.match(info);
    if (!m.hasMatch() || !r.hasMatch())
        return box;
    box = {m.captured(1).toDouble(), m.captured(2).toDouble(),    m.captured(3).toDouble(),
           m.captured(4).toDouble(), r.captured(1).toInt() % 360, true};
    return box;
}

// A user-space point on the laid-out page: points from the top left, y down.
QPointF toDevice(const PageBox &b, double x, double y)
{
    switch (b.rotate) {
    case 90:
        return {y - b.y0, x - b.x0};
    case 180:
        return {b.x1 - x, y - b.y0};
    case 270:
        return {b.y1 - y, b.x1 - x};
    default:
        return {x - b.x0, b.y1 - y};
    }
}

// txtwrite's escaped character text.
QString unescape(const QString &text)
{
    static const QRegularExpression numeric("&#x([0-9a-fA-F]+);");
    QString out = text;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const char32_t code = char32_t(m.captured(1).toUInt(nullptr, 16));
        out.replace(m.captured(0), QString::fromUcs4(&code, 1));
    }
    return out.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&apos;", "'")
        .replace("&amp;", "&");
}

struct Origin
{
    QPointF at;
    // txtwrite boxes: for ours the direction the pen moves in, for txtwrite the box corners.
    QPointF direction;
    QRectF box;
};

// txtwrite's characters in order, without blanks. A vertical run is written as one box
// repeated for each of its characters; such repeats carry no origin and are left out.
QList<Origin> ghostscriptOrigins(const QString &path, int page, bool *ran)
{
    const testsupport::ToolResult r = testsupport::runToolCached(
        "gs",
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-dTextFormat=0",
         "-dFirstPage=" + QString::number(page), "-dLastPage=" + QString::number(page),
         "-sOutputFile=-", path},
        {}, 30000);
    *ran = r.started && r.exitCode == 0;
    static const QRegularExpression charRe(
        "<char bbox=\"(-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)\" c=\"(.*?)\"/>");
    struct Char
    {
        QRectF box;
        QString text;
    };
    QList<Char> chars;
    for (auto it = charRe.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = unescape(m.captured(5));
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        chars.append(
            {QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
             text});
    }
    QList<Origin> out;
    for (int i = 0; i < chars.size(); ++i) {
        const Char &c = chars.at(i);
        const bool repeated = (i > 0 && chars.at(i - 1).box == c.box)
            || (i + 1 < chars.size() && chars.at(i + 1).box == c.box);
        if (c.text.trimmed().isEmpty() || repeated)
            continue;
        out.append({c.box.topLeft(), {}, c.box});
    }
    return out;
}

// The spans of page 1 of each file, by the probe in one program start.
std::vector<testsupport::ToolResult> spansOfFirstPages(const QStringList &paths)
{
    QList<QStringList> commands;
    for (const QString &path : paths)
        commands << QStringList {"spans", path, "1"};
    return testsupport::runProbeBatch(commands);
}

// The probe's glyphs in order (from its spans output), without blanks and vertical-mode
// glyphs.
QList<Origin> probeOrigins(const testsupport::ToolResult &r, const PageBox &box, bool *ran)
{
    *ran = r.exitCode == 0;
    QList<Origin> out;
    const QJsonArray spans = QJsonDocument::fromJson(r.out).object().value("spans").toArray();
    for (const QJsonValue &v : spans) {
        const QJsonObject span = v.toObject();
        if (span.value("wmode").toInt() != 0)
            continue;
        const QJsonArray m = span.value("matrix").toArray();
        const QPointF p0 = toDevice(box, 0, 0);
        const QPointF direction = toDevice(box, m.at(0).toDouble(), m.at(1).toDouble()) - p0;
        for (const QJsonValue &g : span.value("glyphs").toArray()) {
            const QJsonArray a = g.toArray();
            const uint unicode = uint(a.at(3).toInt());
            if (unicode == 0 || unicode == ' ' || QChar::isSpace(unicode))
                continue;
            out.append({toDevice(box, a.at(0).toDouble(), a.at(1).toDouble()), direction, {}});
        }
    }
    return out;
}

// Whether our origin sits where txtwrite's box starts: its left edge for text going right,
// its right edge for text going left, likewise top and bottom.
bool agrees(const Origin &gs, const Origin &ours)
{
    const double x = ours.direction.x() < -1e-6 ? gs.box.right() : gs.box.left();
    const double y = ours.direction.y() < -1e-6 ? gs.box.bottom() : gs.box.top();
    return std::abs(ours.at.x() - x) <= kTolerance && std::abs(ours.at.y() - y) <= kTolerance;
}

// The longest run of pairs, in order on both sides, whose origins agree.
int agreeingInOrder(const QList<Origin> &gs, const QList<Origin> &ours)
{
    QList<int> previous(ours.size() + 1, 0), current(ours.size() + 1, 0);
    for (const Origin &g : gs) {
        for (int j = 0; j < ours.size(); ++j)
            current[j + 1]
                = agrees(g, ours.at(j)) ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        std::swap(previous, current);
    }
    return previous.last();
}

struct Comparison
{
    bool ran = false;
    int gs = 0;
    int ours = 0;
    int agreeing = 0;
    QString summary(const QString &file) const
    {
        return QString("%1: txtwrite %2, spans %3, in order within %4 pt %5")
            .arg(file)
            .arg(gs)
            .arg(ours)
            .arg(kTolerance)
            .arg(agreeing);
    }
};

Comparison compare(const QString &path, int page, const testsupport::ToolResult &spans)
{
    Comparison c;
    const PageBox box = pageBox(path, page);
    bool gsRan = false, probeRan = false;
    if (!box.valid)
        return c;
    const QList<Origin> gs = ghostscriptOrigins(path, page, &gsRan);
    const QList<Origin> ours = probeOrigins(spans, box, &probeRan);
    c.ran = gsRan && probeRan;
    c.gs = int(gs.size());
    c.ours = int(ours.size());
    c.agreeing = agreeingInOrder(gs, ours);
    return c;
}

bool passes(const Comparison &c, bool gsListsGlyphProcedureText)
{
    // 97% of both lists; txtwrite also lists text that Type 3 glyph procedures show, which
    // no span carries, so for such files only our side counts.
    const bool oursOk = c.agreeing * 100 >= c.ours * 97;
    const bool gsOk = gsListsGlyphProcedureText || c.agreeing * 100 >= c.gs * 97;
    return oursOk && gsOk;
}

QString corpusFile(const QString &relative)
{
    return testsupport::corpusDir() + "/pdf/" + relative;
}

} // namespace

SCRIVET_TEST_KIND("OracleTextOrigins", "oracle", 600);
SCRIVET_TEST_KIND("OracleTextOriginsSample", "corpus oracle", 900);

TEST(OracleTextOrigins, NamedFilesAgreeWithTxtwrite)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("pdfinfo");
    // Left out: differences/Type3WordSpacing__Type3Test (txtwrite does not finish it) and
    // pdfjs/90ms_rksj_h_sample (txtwrite reads the 90ms-RKSJ codes one byte per character).
    struct Case
    {
        const char *file;
        bool gsListsGlyphProcedureText;
    };
    const Case cases[] = {
        {"pdfjs/pr4922.pdf", true},
        {"pdfjs/160F-2019.pdf", false},
        {"pdfjs/cid_cff.pdf", false},
        {"pdfjs/issue13343.pdf", false},
        {"pdfjs/issue3521.pdf", false},
        {"pdfjs/issue8372.pdf", false},
        // Rotated horizontal text counts; the vertical-mode runs are left out because
        // txtwrite gives each of their characters the box of the whole run.
        {"differences/VerticalText__VerticalText.pdf", false},
    };
    QStringList paths;
    for (const Case &k : cases)
        paths << corpusFile(k.file);
    const auto spans = spansOfFirstPages(paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &k = cases[i];
        const Comparison c = compare(paths.at(qsizetype(i)), 1, spans.at(i));
        ASSERT_TRUE(c.ran) << k.file;
        EXPECT_GT(c.ours, 0) << k.file;
        EXPECT_TRUE(passes(c, k.gsListsGlyphProcedureText)) << qPrintable(c.summary(k.file));
    }
}

// A fixed sample of corpus pages (every 25th file of pdfjs/ and verapdf/, page 1) in shards.
// Pages where the tools read the file apart are listed with the reason.
class OracleTextOriginsSample : public ::testing::TestWithParam<int>
{
};

TEST_P(OracleTextOriginsSample, PagesAgreeWithTxtwrite)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("pdfinfo");
    constexpr int kShards = 4;
    constexpr int kEvery = 25;
    const QHash<QString, QString> known = {
        {"pdfjs/font_ascent_descent.pdf", "no ToUnicode; txtwrite drops some codes as blanks"},
        {"pdfjs/issue11740_reduced.pdf", "broken widths: each reader advances differently"},
        {"pdfjs/issue14497.pdf", "txtwrite lists a fifth of the glyphs"},
        {"pdfjs/issue5421.pdf", "Type 3 glyph procedures with text of their own"},
        {"pdfjs/js-authors.pdf", "the only text is in an annotation appearance"},
    };
    QStringList files;
    for (const QString &folder : {QString("pdfjs"), QString("verapdf")})
        for (const QString &f : testsupport::corpusFiles("pdf/" + folder))
            files << folder + "/" + QFileInfo(f).fileName();
    files.sort();
    QStringList shard;
    for (int i = 0; i < files.size(); i += kEvery) {
        if ((i / kEvery) % kShards == GetParam())
            shard << files.at(i);
    }
    QStringList paths;
    for (const QString &file : std::as_const(shard))
        paths << corpusFile(file);
    const auto spans = spansOfFirstPages(paths);
    QStringList failures;
    int compared = 0;
    for (qsizetype i = 0; i < shard.size(); ++i) {
        const QString &file = shard.at(i);
        const Comparison c = compare(paths.at(i), 1, spans.at(size_t(i)));
        if (!c.ran || (c.gs == 0 && c.ours == 0))
            continue;
        ++compared;
        if (!passes(c, false) && !known.contains(file))
            failures << c.summary(file);
    }
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
    RecordProperty("compared", compared);
}

INSTANTIATE_TEST_SUITE_P(OracleShards, OracleTextOriginsSample, ::testing::Range(0, 4));
