// The XPS save and the HTML and DOCX exports as walks over the document's pages, with
// recording writers: pages never read are built for the walk and released, a page shown
// cropped is written in whole-page position and comes back as it was, the HTML pages stack
// by the previous page's height, and a writer's failure is the walk's.

#include "GuiTestApp.h"

#include "model/Document.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiDocumentExport", "gui", 120);

namespace {

// Builds a filled square at (5, 5) and a one-glyph text run on a page.
class SquareLoader : public PageLoader
{
public:
    explicit SquareLoader(Document &doc)
        : m_doc(doc)
    {
    }
    void loadPage(int slot, int, bool) override
    {
        DocPage *p = m_doc.page(slot);
        if (!p || p->loaded)
            return;
        PdfShape r(PdfShape::Path);
        QPainterPath path;
        path.addRect(5, 5, 20, 20);
        r.setPath(path);
        r.m_pagePath = path;
        r.setRect(QRectF(5, 5, 20, 20));
        r.m_brush = QBrush(Qt::red);
        r.m_pen = QPen(Qt::NoPen);
        p->addShape(r, false);
        PdfShape t(PdfShape::Text, Qt::black, "A", QRectF(10, 40, 10, 12));
        glyph_pos_t g;
        g.x = 10;
        g.y = 50;
        t.m_glyphs << g;
        t.m_glyphIds << 36;
        t.m_fontSize = 12;
        p->addShape(t, false);
        ++built;
    }
    int built = 0;

private:
    Document &m_doc;
};

struct Record
{
    QStringList calls;
    bool failClose = false;
};

struct FakeXps : XpsSink
{
    explicit FakeXps(Record &r)
        : rec(r)
    {
    }
    void setProperties(const doc_properties_t &p) override { rec.calls << "props " + p.title; }
    bool writePackageParts() override { return true; }
    bool newPage(double w, double h) override
    {
        rec.calls << QString("page %1x%2").arg(w).arg(h);
        return true;
    }
    bool addFont(int, const QByteArray &) override { return true; }
    bool hasFont(int) const override { return true; }
    void drawPath(const QBrush &, const QPen &, const line_style_t &, const QPainterPath &path,
                  const QPainterPath &) override
    {
        const QRectF b = path.boundingRect();
        rec.calls << QString("path %1,%2").arg(b.x()).arg(b.y());
    }
    void drawText(const PdfShape &s) override { rec.calls << "text " + s.m_text; }
    void drawImage(const QRectF &, const QImage &, const QPainterPath &) override { }
    void writeOutline(const std::vector<outline_record_t> &) override { rec.calls << "outline"; }
    bool close() override { return !rec.failClose; }
    Record &rec;
};

struct FakeHtml : HtmlSink
{
    explicit FakeHtml(Record &r)
        : rec(r)
    {
    }
    bool begin(const QString &, const QString &title) override
    {
        rec.calls << "begin " + title;
        return true;
    }
    void addFontFamily(const QString &) override { }
    void addText(const QList<glyph_pos_t> &p, const QString &text, int, int size,
                 const QColor &) override
    {
        rec.calls << QString("text %1 %2 at %3").arg(text).arg(size).arg(p.value(0).y);
    }
    void addImage(const QRectF &, const QImage &) override { }
    void endPage(int height) override { rec.calls << QString("end %1").arg(height); }
    bool finish() override { return !rec.failClose; }
    Record &rec;
};

struct FakeDocx : DocxSink
{
    explicit FakeDocx(Record &r)
        : rec(r)
    {
    }
    void setProperties(const doc_properties_t &) override { }
    bool begin() override { return true; }
    void addFontName(int, const QString &) override { }
    void beginPage(double w, double h) override
    {
        rec.calls << QString("page %1x%2").arg(w).arg(h);
    }
    void addText(const PdfShape &s) override { rec.calls << "text " + s.m_text; }
    void addImage(const QRectF &, const QImage &) override { }
    void endPage() override { }
    bool finish() override { return !rec.failClose; }
    Record &rec;
};

struct FakeFactory : ExportSinkFactory
{
    std::unique_ptr<XpsSink> createXps(const QString &) override
    {
        return std::make_unique<FakeXps>(rec);
    }
    std::unique_ptr<HtmlSink> createHtml() override { return std::make_unique<FakeHtml>(rec); }
    std::unique_ptr<DocxSink> createDocx(const QString &) override
    {
        return std::make_unique<FakeDocx>(rec);
    }
    Record rec;
};

} // namespace

TEST(GuiDocumentExport, WalksBuildReleaseAndReportFailures)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(100, 200, {0, 0, 100, 200});
    doc.addPage(300, 400, {0, 0, 300, 400});
    doc.addPage(50, 60, {0, 0, 50, 60});
    doc.layoutPages(false);
    SquareLoader loader(doc);
    FakeFactory factory;
    EXPECT_FALSE(doc.saveXps(&loader, nullptr, nullptr, "x.xps", {}, -1, -1)) << "no writer";
    doc.setExportSinks(&factory);
    doc_properties_t props;
    props.title = "T";

    ASSERT_TRUE(doc.saveXps(&loader, nullptr, nullptr, "x.xps", props, 0, 2));
    // Text without a font is not written (it is not drawn either).
    EXPECT_EQ(factory.rec.calls,
              (QStringList {"props T", "page 100x200", "path 5,5", "page 300x400", "path 5,5",
                            "outline"}));
    EXPECT_EQ(loader.built, 2);
    EXPECT_FALSE(doc.page(0)->loaded) << "released after the walk";

    // HTML: each page after the first starts below the page written before it.
    factory.rec.calls.clear();
    ASSERT_TRUE(doc.exportHtml("x.html", props, -1, -1, &loader));
    EXPECT_EQ(factory.rec.calls,
              (QStringList {"begin T", "text A 12 at 50", "end 200", "text A 12 at 50", "end 400",
                            "text A 12 at 50"}));

    factory.rec.calls.clear();
    ASSERT_TRUE(doc.exportDocx("x.docx", props, 1, 2, &loader));
    EXPECT_EQ(factory.rec.calls, (QStringList {"page 300x400", "text A"}));

    // A writer that cannot finish fails the walk.
    factory.rec.failClose = true;
    EXPECT_FALSE(doc.saveXps(&loader, nullptr, nullptr, "x.xps", props, -1, -1));
    EXPECT_FALSE(doc.exportHtml("x.html", props, -1, -1, &loader));
    EXPECT_FALSE(doc.exportDocx("x.docx", props, -1, -1, &loader));
}

// A page shown cropped (crop box at (20, 30)) holds its shapes relative to the crop box; it
// goes to XPS in whole-page position and holds its cropped positions again afterwards; HTML
// takes the positions as they are.
TEST(GuiDocumentExport, CroppedPageIsWrittenWhole)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(200, 200, {20, 30, 180, 190});
    doc.layoutPages(false);
    SquareLoader loader(doc);
    loader.loadPage(0, 0, false);
    doc.pageLoaded(0);
    DocPage *p = doc.page(0);
    p->showMediaBox = false;
    FakeFactory factory;
    doc.setExportSinks(&factory);
    const QPointF held = p->shapes.at(0).m_pagePath.boundingRect().topLeft();
    const double glyphY = p->shapes.at(1).m_glyphs.at(0).y;
    ASSERT_TRUE(doc.saveXps(nullptr, nullptr, nullptr, "x.xps", {}, -1, -1));
    const QString whole = QString("path %1,%2").arg(held.x() + 20).arg(held.y() + 30);
    EXPECT_TRUE(factory.rec.calls.contains(whole)) << qPrintable(factory.rec.calls.join('|'));
    EXPECT_FALSE(p->showMediaBox);
    EXPECT_EQ(p->shapes.at(0).m_pagePath.boundingRect().topLeft(), held);
    factory.rec.calls.clear();
    ASSERT_TRUE(doc.exportHtml("x.html", {}, -1, -1));
    EXPECT_TRUE(factory.rec.calls.contains(QString("text A 12 at %1").arg(glyphY)))
        << qPrintable(factory.rec.calls.join('|'));
}
