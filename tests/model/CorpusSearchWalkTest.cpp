// Search of the whole document over real files: a fake loader builds each page from the
// text lines pdftotext finds on it (one Text object a line), and for three words of each
// file the pages reported equal the pages whose lines hold the word. Pages without hits are
// left as the walk found them. A sample of the corpus in four shards.

#include "GuiTestApp.h"

#include "model/Document.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The stride is the file count divided by 32, so 8 files a shard is a target, not a cap. With 700
// files it is 21, which gives 34 picks: shards 0 and 1 take nine files, the others eight. Below 64
// files it is 1 and every file is visited.
constexpr int kShards = 4;
constexpr int kFilesPerShard = 8;
constexpr int kMaxPages = 30;

using TextPage = testsupport::TextLinesPage;

// Holds references only, so the document and the page list must outlive it; the test declares both
// first.
class LinesLoader : public PageLoader
{
public:
    LinesLoader(Document &doc, const QList<TextPage> &pages)
        : m_doc(doc)
        , m_pages(pages)
    {
    }
    void loadPage(int slot, int pageNumber, bool) override
    {
        DocPage *p = m_doc.page(slot);
        // A page already loaded is left alone, or its lines would be added twice.
        if (!p || p->loaded || pageNumber < 0 || pageNumber >= m_pages.size())
            return;
        // Rows are 10 high and 12 apart (10 to 20, 22 to 32), so the boxes never overlap.
        int y = 10;
        for (const QString &line : m_pages.at(pageNumber).lines) {
            PdfShape s(PdfShape::Text, Qt::black, line, QRectF(10, y, 100, 10));
            s.setRect(QRectF(10, y, 100, 10));
            p->addShape(s, false);
            y += 12;
        }
    }

private:
    Document &m_doc;
    const QList<TextPage> &m_pages;
};

class CorpusSearchWalk : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(CorpusSearchWalk, HitPagesArePagesWhoseLinesHoldTheWord)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftotext");
    ensureGuiApp();
    const QStringList files = testsupport::corpusFiles("pdf/pdfjs");
    ASSERT_FALSE(files.isEmpty());
    const qsizetype stride = std::max<qsizetype>(1, files.size() / (kShards * kFilesPerShard));
    int pairs = 0;
    for (qsizetype k = GetParam(); k * stride < files.size(); k += kShards) {
        const QString file = files.at(k * stride);
        QList<TextPage> pages;
        if (!testsupport::pdftotextLines(file, kMaxPages, pages))
            continue;
        const QStringList words = testsupport::sampleWords(pages);
        for (const QString &word : words) {
            // Each word gets a new document, so pages loaded for one word cannot count as loaded
            // for the next.
            Document doc(nullptr, 600, 800, QString());
            for (const TextPage &p : pages)
                doc.addPage(std::max(1.0, p.width), std::max(1.0, p.height),
                            {0, 0, float(std::max(1.0, p.width)), float(std::max(1.0, p.height))});
            doc.layoutPages(false);
            LinesLoader loader(doc, pages);
            QSignalSpy spy(&doc, &Document::searchRes);
            doc.searchAll(nullptr, &loader, true, word, false);
            QList<int> found;
            // Takes the page of the first hit in each signal, so several hits sent together count
            // once. The comparison below also checks the page order.
            for (const QList<QVariant> &args : spy)
                found << args.at(0).value<QList<search_st_t>>().first().page;
            QList<int> expected;
            // The newline between lines keeps a word from matching across two of them, as each
            // line is its own shape.
            for (int i = 0; i < pages.size(); ++i)
                if (pages.at(i).lines.join('\n').contains(word, Qt::CaseInsensitive))
                    expected << i;
            EXPECT_EQ(found, expected) << qPrintable(file) << " " << qPrintable(word);
            for (int i = 0; i < doc.pageCount(); ++i) {
                const DocPage *p = doc.page(i);
                if (expected.contains(i))
                    continue;
                EXPECT_FALSE(p->loaded) << qPrintable(file) << " page " << i;
                EXPECT_TRUE(p->shapes.isEmpty()) << qPrintable(file) << " page " << i;
                EXPECT_FALSE(p->suspended) << qPrintable(file) << " page " << i;
            }
            ++pairs;
        }
    }
    RecordProperty("pairs", pairs);
    // Files pdftotext cannot read are skipped, so without this a shard that compared nothing would
    // pass.
    EXPECT_GT(pairs, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSearchWalk, ::testing::Range(0, kShards));
