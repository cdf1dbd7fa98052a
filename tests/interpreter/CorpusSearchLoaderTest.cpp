// Search of the whole document over real files with the PDF loader building the pages on
// demand: for three words of each file (from pdftotext's lines), the pages the document
// reports are compared with the pages whose lines hold the word. Most pairs must agree;
// every disagreement is listed. One sample of the corpus: the share is taken over all of
// its pairs, so the sample is not split.
//
// Words are taken only from the page content proper, that is from the text Ghostscript
// finds with annotations hidden: form fields are field objects in the document, painted
// from their values and options, and search reads the page's text objects. pdftotext counts
// the text drawn by the fields' appearance streams as page text.

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Files looked at, spread evenly over the folder; about half of them hold words.
constexpr int kFiles = 40;
constexpr int kMaxPages = 30;

using TextPage = testsupport::TextLinesPage;

void ensureApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_interpreter";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Words of the first pages without annotations, lower case; false when Ghostscript fails.
bool contentWords(const QString &file, QSet<QString> &words)
{
    const testsupport::ToolResult r = testsupport::runTool(
        "gs",
        {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-dShowAnnots=false",
         "-dLastPage=" + QString::number(kMaxPages), "-sOutputFile=-", file},
        {}, 60000);
    if (r.exitCode != 0)
        return false;
    for (const QString &w :
         QString::fromUtf8(r.out).split(QRegularExpression("\\W+"), Qt::SkipEmptyParts))
        words.insert(w.toLower());
    return true;
}

} // namespace

SCRIVET_TEST_KIND("CorpusSearchLoader", "corpus oracle gui", 600);

TEST(CorpusSearchLoader, HitPagesArePagesWhoseLinesHoldTheWord)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("gs");
    ensureApp();
    const QStringList files = testsupport::corpusFiles("pdf/pdfjs");
    ASSERT_FALSE(files.isEmpty());
    SysFontList fonts;
    addApplicationFonts(testsupport::binDir(), fonts);
    const qsizetype stride = std::max<qsizetype>(1, files.size() / kFiles);
    int pairs = 0;
    int agreed = 0;
    QStringList misses;
    for (qsizetype k = 0; k * stride < files.size(); ++k) {
        const QString file = files.at(k * stride);
        QList<TextPage> pages;
        if (!testsupport::pdftotextLines(file, kMaxPages, pages))
            continue;
        if (testsupport::sampleWords(pages).isEmpty())
            continue;
        QSet<QString> content;
        if (!contentWords(file, content))
            continue;
        QList<TextPage> contentPages = pages;
        for (TextPage &p : contentPages) {
            QStringList kept;
            for (const QString &line : p.lines) {
                QStringList lineWords;
                for (const QString &w : line.split(' ', Qt::SkipEmptyParts))
                    if (content.contains(w.toLower()))
                        lineWords << w;
                kept << lineWords.join(' ');
            }
            p.lines = kept;
        }
        const QStringList words = testsupport::sampleWords(contentPages);
        if (words.isEmpty())
            continue;
        const testsupport::FileDeadline deadline(file, 120);
        // One document for the three searches: the pages a search builds and finds a word on
        // stay built, the others are released, and the next search reads both kinds.
        Document doc(nullptr, 600, 800, QString());
        QPDFParser loader(nullptr, 0);
        loader.setSystemFontList(&fonts);
        loader.setResourceDirectory(testsupport::binDir() + "/");
        loader.setDocument(&doc);
        if (loader.openFile(file, QString()) != 0)
            continue;
        // pdftotext was asked for the first pages only; the rest of the document goes.
        if (doc.pageCount() > kMaxPages)
            doc.deletePageRange(kMaxPages, doc.pageCount() - 1);
        for (const QString &word : words) {
            QList<int> found;
            const QMetaObject::Connection c = QObject::connect(
                &doc, &Document::searchRes, &doc,
                [&found](const QList<search_st_t> &hits) { found << hits.first().page; });
            doc.searchAll(nullptr, &loader, true, word, false);
            QObject::disconnect(c);
            QList<int> expected;
            for (int i = 0; i < pages.size(); ++i)
                if (pages.at(i).lines.join('\n').contains(word, Qt::CaseInsensitive))
                    expected << i;
            ++pairs;
            if (found == expected)
                ++agreed;
            else
                misses << QString("%1 \"%2\": pages %3, expected %4")
                              .arg(QFileInfo(file).fileName(), word)
                              .arg(QString::number(found.size()), QString::number(expected.size()));
        }
    }
    RecordProperty("pairs", pairs);
    RecordProperty("agreed", agreed);
    ASSERT_GT(pairs, 0);
    EXPECT_GE(agreed * 10, pairs * 9) << agreed << " of " << pairs << " pairs agree; misses:\n"
                                      << qPrintable(misses.join('\n'));
    std::fprintf(stderr, "%d of %d pairs agree\n%s\n", agreed, pairs,
                 qPrintable(misses.join('\n')));
}
