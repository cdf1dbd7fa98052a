// Two loaders on two threads load CJK and Type 3 fonts at once: the FreeType library, the
// CMap files and the font catalogue are shared between them.

#include "FontTestUtil.h"
#include "PageRunUtil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct PageText
{
    int spans = 0;
    int glyphs = 0;
    QString text;
    bool operator==(const PageText &o) const
    {
        return spans == o.spans && glyphs == o.glyphs && text == o.text;
    }
};

PageText runPage(QPDFParser &loader, const QString &path)
{
    PageText out;
    loader.onTextSpan = [&out](const gfx_text_span_t *span, const gfx_matrix_t &, int) {
        ++out.spans;
        out.glyphs += span->count;
        for (int i = 0; i < span->count; ++i)
            out.text += QChar(char16_t(span->items[i].unicode));
    };
    pagerun::runFirstPage(loader, path);
    loader.releasePageFonts();
    loader.onTextSpan = nullptr;
    return out;
}

} // namespace

TEST(LoaderThreads, TwoLoadersLoadCjkAndType3FontsAtOnce)
{
    REQUIRE_CORPUS();
    // A Type 3 font whose glyph is an inline image, beside the corpus's CJK and Type 3 pages.
    const QString fixture = fonttest::writePdf(
        "threads-t3.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 "
          "/LastChar 97 /Widths [1000] /Encoding << /Differences [97 /a] >> "
          "/CharProcs << /a 6 0 R >> >>"},
         {6, fonttest::stream("1000 0 d0 BI /IM true /W 8 /H 1 /BPC 1 ID \xF0 EI")}},
        "<< /T1 5 0 R >>", "BT /T1 10 Tf (aaa) Tj ET");
    QStringList files = {fixture};
    for (const char *f :
         {"pdfjs/issue3521.pdf", "pdfjs/cid_cff.pdf", "pdfjs/90ms_rksj_h_sample.pdf",
          "pdfjs/pr4922.pdf", "differences/Type3WordSpacing__Type3Test.pdf"}) {
        const QString path = testsupport::corpusDir() + "/pdf/" + f;
        if (QFile::exists(path))
            files << path;
    }
    // What one thread alone reads.
    QList<PageText> expected;
    {
        QPDFParser loader;
        for (const QString &f : files)
            expected << runPage(loader, f);
    }
    for (const PageText &p : expected)
        ASSERT_GT(p.glyphs, 0);

    // Loaders are made on this thread; each thread then runs the files in its own order.
    QPDFParser first, second;
    QList<PageText> seen[2];
    auto work = [&files](QPDFParser *loader, QList<PageText> *out, bool reversed) {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < files.size(); ++i) {
                const int k = reversed ? int(files.size()) - 1 - i : i;
                (*out) << runPage(*loader, files.at(k));
            }
        }
    };
    std::thread a(work, &first, &seen[0], false);
    std::thread b(work, &second, &seen[1], true);
    a.join();
    b.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(seen[t].size(), files.size() * 3);
        for (int i = 0; i < seen[t].size(); ++i) {
            const int file = int(i % files.size());
            const int k = t ? int(files.size()) - 1 - file : file;
            EXPECT_TRUE(seen[t].at(i) == expected.at(k))
                << "thread " << t << " " << qPrintable(files.at(k));
        }
    }
}
