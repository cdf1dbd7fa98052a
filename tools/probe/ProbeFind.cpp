// scrivet-probe find FILE WORD [--case] [--next] [--password P]: the document opened as the
// window opens it, searched as the search panel searches it (every hit, then each one shown
// as the window shows a picked hit), or with --next as the find box does (Find Next from
// the first page until the first hit comes round again). One line per hit:
//
//     hit page=P shape=I char=K origin=X,Y end=X,Y box=X0,Y0,X1,Y1
//
// then hits=N. Points, y down from the crop box's top-left, with the page's rotation applied;
// origin is the first matched glyph's origin, end the last one's origin plus its advance
// (the declared width, else the font program's; the ink's extent only for Type 3 glyphs),
// box the page's highlight.

#include "ProbeCommands.h"
#include "ProbeDocument.h"

#include "graphics/font_face.h"
#include "model/TextSearch.h"
#include "model/page/DocPage.h"

#include <QFileInfo>

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace {

QPointF cropOrigin(const DocPage *p)
{
    return p->showMediaBox ? QPointF(p->cropBox.x0, p->cropBox.y0) : QPointF(0, 0);
}

// Glyph k's advance in thousandths of an em: the width the PDF font declares, else the
// advance of the font program's glyph; 0 when neither is known.
double advanceOf(const PdfShape &s, int k)
{
    const glyph_pos_t &g = s.m_glyphs.at(k);
    if (g.width > 0)
        return g.width;
    FT_Face face = s.ftFace();
    if (s.m_isType3 || !face || face->units_per_EM == 0 || k >= s.m_glyphIds.size())
        return 0;
    FontFaceLocker lock(face);
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, FT_UInt(s.m_glyphIds.at(k)), FT_LOAD_NO_SCALE, &advance) != 0)
        return 0;
    return double(advance) * 1000.0 / face->units_per_EM;
}

QString hitLine(const DocPage *p, int pageIndex, int shapeIndex, const QString &word,
                bool caseSensitive)
{
    // A copy with its glyph boxes measured, as the page measures a hit it shows.
    PdfShape s = p->shapes.at(shapeIndex);
    if (s.m_boundsPending)
        s.updateTextBounds();
    const TextMatch m = findTextMatch(s.m_text, word, caseSensitive);
    const qsizetype at = m.start;
    const int first = int(QStringView(s.m_text).left(std::max<qsizetype>(0, at)).toUcs4().size());
    const int last = first
        + int(QStringView(s.m_text).mid(std::max<qsizetype>(0, at), m.length).toUcs4().size()) - 1;
    const QPointF o = cropOrigin(p);
    QPointF origin, end;
    if (first < s.m_glyphs.size() && last < s.m_glyphs.size() && at >= 0) {
        const glyph_pos_t &g0 = s.m_glyphs.at(first);
        const glyph_pos_t &g1 = s.m_glyphs.at(last);
        origin = QPointF(g0.x, g0.y) - o;
        const double scale = std::hypot(double(s.m_textMatrix[0]), double(s.m_textMatrix[1]));
        const double em = advanceOf(s, last);
        const double advance = em > 0 ? em / 1000.0 * std::abs(s.m_fontSize) * scale
                                      : double(g1.bitmapLeft + g1.bitmapWidth);
        end = QPointF(g1.x, g1.y) - o + DocPage::runDirection(s, last) * advance;
    }
    const double z = p->zoom > 0 ? p->zoom : 1.0;
    QRectF box;
    for (const QRect &r : p->selectionRects)
        box = box.united(QRectF(r.left() / z, r.top() / z, r.width() / z, r.height() / z));
    box.translate(-o);
    return QString("hit page=%1 shape=%2 char=%3 origin=%4,%5 end=%6,%7 box=%8,%9,%10,%11")
        .arg(pageIndex + 1)
        .arg(shapeIndex)
        .arg(first)
        .arg(twoDecimals(origin.x()), twoDecimals(origin.y()), twoDecimals(end.x()),
             twoDecimals(end.y()))
        .arg(twoDecimals(box.left()), twoDecimals(box.top()), twoDecimals(box.right()),
             twoDecimals(box.bottom()));
}

} // namespace

int probeFind(const QStringList &args)
{
    const ProbeArgs a(args, {"case", "next"});
    if (!a.ok() || a.count() != 2) {
        probeErr("usage: scrivet-probe find FILE WORD [--case] [--next] [--password P]");
        return 2;
    }
    if (!QFileInfo(a.at(0)).isFile()) {
        probeErr(QString("cannot open file: %1").arg(a.at(0)));
        return 1;
    }
    ProbeDocument opened;
    const int status = opened.open(a.at(0), a.value("password"));
    if (status != 0) {
        probeErr(status == 1 ? QString("password needed: %1").arg(a.at(0))
                             : QString("unreadable: %1").arg(a.at(0)));
        return 1;
    }
    Document &doc = opened.document();
    doc.layoutPages(false);
    doc.setViewportHeight(800);
    const QString word = a.at(1);
    const bool caseSensitive = a.has("case");
    int count = 0;
    if (a.has("next")) {
        doc.firstPage();
        QPair<int, int> first(-1, -1);
        // Each shape gives one hit per round; a round ends where it began.
        for (int guard = 0; guard < 1000000; ++guard) {
            if (!doc.findNext(nullptr, opened.loader(), true, word))
                break;
            const int pageIndex = doc.currentPage();
            const DocPage *p = doc.page(pageIndex);
            const QPair<int, int> hit(pageIndex, p->searchResume - 1);
            if (hit == first)
                break;
            if (first.first < 0)
                first = hit;
            probeOutLine(hitLine(p, hit.first, hit.second, word, false));
            ++count;
        }
    } else {
        QList<search_st_t> hits;
        QObject::connect(&doc, &Document::searchRes, &doc,
                         [&hits](const QList<search_st_t> &list) { hits += list; });
        doc.searchAll(nullptr, opened.loader(), true, word, caseSensitive);
        for (const search_st_t &h : std::as_const(hits)) {
            // The search released the pages it read: showing a hit reads its page again.
            doc.showSearchResult(h.page, h.index, word, caseSensitive, opened.loader());
            const DocPage *p = doc.page(h.page);
            if (!p || h.index < 0 || h.index >= p->shapes.size())
                continue;
            probeOutLine(hitLine(p, h.page, h.index, word, caseSensitive));
            ++count;
        }
    }
    probeOutLine(QString("hits=%1").arg(count));
    return probeFinish(0);
}
