// Page content compressed on the writer's worker thread while the driver goes on to the next
// page: the file is the one the writer makes when it compresses each page on the calling
// thread, whichever of the two threads gets there first.
#include "support/TestSupport.h"
#include "writer/QPDFWriter.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

SCRIVET_TEST_KIND("WriterBackgroundDeflate", "unit threads", 60);
SCRIVET_TEST_KIND("WriterBackgroundDeflateOracle", "oracle threads", 120);

namespace {

using testsupport::readFile;
using testsupport::runTool;

// Paths drawn on each page: an empty page, small ones, and one far over the size where the
// writer stops holding an object back, whose compression is still running when the writer
// needs it; the small ones are done long before.
constexpr int kPathsPerPage[] = {0, 3, 6000, 1, 40};
constexpr int kPages = int(std::size(kPathsPerPage));

struct deflate_save_t
{
    bool background = true;
    QString userPassword; // empty: not encrypted
    // A path drawn after endPageContent on page 2, which the page must still show.
    bool lateDrawing = false;
};

QByteArray savePages(const QString &path, const deflate_save_t &save)
{
    QPDFWriter w(path, kPages, false, QString(), nullptr);
    // Both saves carry the same dates.
    w.m_creationTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    w.setBackgroundCompression(save.background);
    if (!save.userPassword.isEmpty())
        w.setEncryption(-4, save.userPassword, "owner");
    w.begin(false, false, false);
    QRandomGenerator random(7);
    const gfx_stroke_state_t line = gfx_stroke_state_default();
    for (int page = 0; page < kPages; ++page) {
        w.newPage({0, 0, 612, 792}, {0, 0, 612, 792});
        for (int i = 0; i < kPathsPerPage[page]; ++i) {
            QPainterPath p;
            p.moveTo(random.bounded(612.0), random.bounded(792.0));
            p.lineTo(random.bounded(612.0), random.bounded(792.0));
            p.lineTo(random.bounded(612.0), random.bounded(792.0));
            const QColor fill(int(random.bounded(256)), int(random.bounded(256)), 40);
            w.drawPath(QBrush(fill), QPen(Qt::black), p, 3, false, line);
        }
        w.endPageContent();
        if (save.lateDrawing && page == 2) {
            QPainterPath p;
            p.addRect(111.5, 222.5, 10, 10);
            w.drawPath(QBrush(Qt::red), QPen(Qt::NoPen), p, 1, false, line);
        }
    }
    EXPECT_TRUE(w.close()) << qPrintable(w.errorText());
    return readFile(path);
}

// The classic cross-reference table of a file: every object's offset.
QByteArray xrefTable(const QByteArray &file)
{
    const qsizetype start = file.lastIndexOf("\nxref\n");
    const qsizetype end = file.indexOf("trailer", start);
    return start < 0 || end < 0 ? QByteArray() : file.mid(start, end - start);
}

// The file as qpdf writes it decrypted and uncompressed, without the identifier (the
// writer makes a new one for each encrypted file).
QByteArray qdfText(const QString &path, const QString &password)
{
    const auto r = runTool("qpdf",
                           {"--password=" + password, "--decrypt", "--qdf",
                            "--object-streams=disable", "--static-id", path, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    static const QRegularExpression id("\\n */ID \\[[^\\]]*\\]");
    return QString::fromLatin1(r.out).remove(id).toLatin1();
}

TEST(WriterBackgroundDeflate, PlainSaveIsByteIdenticalToTheSequentialOne)
{
    QTemporaryDir dir;
    const QByteArray sequential = savePages(dir.filePath("seq.pdf"), {false, {}, false});
    const QByteArray background = savePages(dir.filePath("bg.pdf"), {true, {}, false});
    ASSERT_FALSE(sequential.isEmpty());
    // The large page is written in place, the others between the packed objects.
    EXPECT_GT(sequential.size(), 64 * 1024);
    EXPECT_EQ(testsupport::unpackedPdf(sequential).count("/Type /Page\n"), kPages);
    EXPECT_TRUE(background == sequential);
    // A writer that is not told the content is complete compresses it itself.
    QPDFWriter w(dir.filePath("none.pdf"), 1, false, QString(), nullptr);
    w.begin(false, false, false);
    w.newPage({0, 0, 100, 100}, {0, 0, 100, 100});
    EXPECT_TRUE(w.close());
}

TEST(WriterBackgroundDeflateOracle, EncryptedSaveHasTheSameLayoutAndContent)
{
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString seqPath = dir.filePath("seq.pdf");
    const QString bgPath = dir.filePath("bg.pdf");
    const QByteArray sequential = savePages(seqPath, {false, "user", false});
    const QByteArray background = savePages(bgPath, {true, "user", false});
    // AES gives each string and stream a random start vector and the file a random
    // identifier, so the bytes differ; every length and offset is the same.
    ASSERT_FALSE(xrefTable(sequential).isEmpty());
    EXPECT_EQ(background.size(), sequential.size());
    EXPECT_EQ(xrefTable(background), xrefTable(sequential));
    const auto check = runTool("qpdf", {"--check", "--password=user", bgPath});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    const QByteArray text = qdfText(bgPath, "user");
    EXPECT_GT(text.count("/Type /Page\n"), kPages - 1);
    EXPECT_TRUE(text == qdfText(seqPath, "user"));
}

TEST(WriterBackgroundDeflateOracle, DrawingAfterTheContentWasHandedOverIsKept)
{
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString path = dir.filePath("late.pdf");
    savePages(path, {true, {}, true});
    const auto check = runTool("qpdf", {"--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    // The worker's result was for the content without the late rectangle: the page is
    // compressed again with it.
    static const QRegularExpression lateRectangle("\\nQ Q\\n(.*\\n)?111\\.5 222\\.5 +m\\n");
    EXPECT_TRUE(QString::fromLatin1(qdfText(path, QString())).contains(lateRectangle));
}

} // namespace
