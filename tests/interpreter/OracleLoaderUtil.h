#pragma once

// Reading the probe's page listing and pdftotext's word boxes for the loader's oracle checks.

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace loaderoracle {

// One word of pdftotext -bbox or -bbox-layout, in points from the page's top left corner.
struct PopplerWord
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text; // NFKC
};

struct PopplerPage
{
    double width = 0;
    double height = 0;
    QList<PopplerWord> words;
};

inline QString unescapeXml(QString s)
{
    s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    return s.replace("&amp;", "&");
}

// The pages of pdftotext's XHTML output (`mode` is -bbox or -bbox-layout, `extra` more
// options); false when the tool fails.
inline bool popplerWords(const QString &file, int first, int last, const QString &mode,
                         const QStringList &extra, QList<PopplerPage> &pages)
{
    const testsupport::ToolResult r
        = testsupport::runTool("pdftotext",
                               extra
                                   + QStringList {"-f", QString::number(first), "-l",
                                                  QString::number(last), mode, file, "-"},
                               {}, 60000);
    if (r.exitCode != 0)
        return false;
    static const QRegularExpression pageRe(R"re(<page width="([-\d.]+)" height="([-\d.]+)")re");
    static const QRegularExpression wordRe(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<)re");
    const QString xml = QString::fromUtf8(r.out);
    const QStringList chunks = xml.split("<page ");
    for (int i = 1; i < chunks.size(); ++i) {
        const QString chunk = "<page " + chunks.at(i);
        PopplerPage page;
        const QRegularExpressionMatch pm = pageRe.match(chunk);
        page.width = pm.captured(1).toDouble();
        page.height = pm.captured(2).toDouble();
        for (auto it = wordRe.globalMatch(chunk); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            page.words.append(
                {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                 m.captured(4).toDouble(),
                 unescapeXml(m.captured(5)).normalized(QString::NormalizationForm_KC)});
        }
        pages.append(page);
    }
    return !pages.isEmpty();
}

// One character of a text shape with its glyph's origin relative to the page's box; a
// character above U+FFFF is two UTF-16 units of c.
struct ShapeChar
{
    QString c;
    double x = 0, y = 0, size = 0;
};

struct ProbePage
{
    bool ok = false;
    int rotate = 0;
    double box[4] = {0, 0, 0, 0};
    QList<ShapeChar> chars; // every text shape's characters in the order the page draws them
};

// `scrivet-probe shapes FILE PAGE`, its text laid out as characters with their origins.
inline ProbePage probePage(const QString &file, int page)
{
    ProbePage out;
    const testsupport::ToolResult r
        = testsupport::runProbe({"shapes", file, QString::number(page)}, 120000);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    if (r.exitCode != 0 || o.isEmpty())
        return out;
    out.ok = true;
    out.rotate = o.value("rotate").toInt();
    const QJsonArray box = o.value("box").toArray();
    for (int i = 0; i < 4; ++i)
        out.box[i] = box.at(i).toDouble();
    for (const QJsonValue &v : o.value("shapes").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("type").toString() != "Text")
            continue;
        const QString text = s.value("text").toString();
        const QJsonArray glyphs = s.value("glyphs").toArray();
        const double size = std::abs(s.value("size").toDouble());
        // One glyph per character, whatever the number of UTF-16 units it takes.
        const QList<uint> characters = text.toUcs4();
        for (int i = 0; i < characters.size() && i < glyphs.size(); ++i) {
            const QJsonArray g = glyphs.at(i).toArray();
            const char32_t c = characters.at(i);
            out.chars.append({QString::fromUcs4(&c, 1), g.at(0).toDouble() - out.box[0],
                              g.at(1).toDouble() - out.box[1], size});
        }
    }
    return out;
}

} // namespace loaderoracle
