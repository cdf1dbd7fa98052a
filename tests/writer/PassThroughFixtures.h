#pragma once

// Fixtures and outside looks shared by the tests of what a plain save passes through as read
// (shadings, tiling patterns, transparency groups): a file of one page per case, a page as
// poppler draws it, the pictures pdfimages lists and the file's syntax as qpdf unpacks it.

#include "pdf/PdfFixtures.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace passthrough {

inline QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// One page of a case table: its resources, content and objects of its own, and what the saved
// file's syntax must still hold (empty: nothing in particular).
struct PageCase
{
    const char *name;
    QByteArray resources;
    QByteArray content;
    QMap<int, QByteArray> objects;
    QByteArray kept;
};

// One page per case (each case has `resources`, `content` and `objects` of its own), on the
// media box given, after the objects every case may use.
template<typename Case>
QByteArray casesFile(const QList<Case> &cases, const QByteArray &mediaBox, const QByteArray &rotate,
                     QMap<int, QByteArray> o = {})
{
    QByteArray kids;
    const int firstPage = 100;
    for (int i = 0; i < cases.size(); ++i) {
        const int page = firstPage + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        o[page] = "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " " + rotate + "/Contents "
            + QByteArray::number(page + 1) + " 0 R /Resources << " + cases[i].resources + " >> >>";
        o[page + 1] = streamObject("", cases[i].content);
        for (auto it = cases[i].objects.cbegin(); it != cases[i].objects.cend(); ++it)
            o[it.key()] = it.value();
    }
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2]
        = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(cases.size()) + " >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Page `page` (from 1) as pdftoppm draws it at dpi; null when it fails.
inline QImage pageImage(const QString &pdf, int page, int dpi, const QString &prefix)
{
    const QString n = QString::number(page);
    if (testsupport::runTool(
            "pdftoppm", {"-r", QString::number(dpi), "-f", n, "-l", n, "-singlefile", pdf, prefix})
            .exitCode
        != 0)
        return QImage();
    return QImage(prefix + ".ppm");
}

// The picture rows pdfimages lists, of one page or (page 0) of every page.
inline int listedImages(const QString &pdf, int page = 0)
{
    QStringList args = {"-list"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    const QList<QByteArray> lines = testsupport::runTool("pdfimages", args << pdf).out.split('\n');
    int rows = 0;
    for (qsizetype i = 2; i < lines.size(); ++i)
        rows += lines[i].simplified().split(' ').size() >= 16 ? 1 : 0;
    return rows;
}

// The file with its streams uncompressed and every object on its own, for looking at syntax.
inline QByteArray plainSyntax(const QString &pdf, const QString &out)
{
    if (testsupport::runTool("qpdf", {"--qdf", "--object-streams=disable", pdf, out}).exitCode > 2)
        return QByteArray();
    return testsupport::readFile(out);
}

inline void expectQpdfClean(const QString &pdf)
{
    const auto check = testsupport::runTool("qpdf", {"--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
}

// Saves `in` as `out` and that again as `again`, both with the probe writing every page anew
// from its shapes (--rewrite-pages: the path these tests are about), and checks both saves
// with qpdf. Call it under ASSERT_NO_FATAL_FAILURE: a failed save ends the test.
inline void saveTwiceQpdfClean(const QString &in, const QString &out, const QString &again)
{
    const auto saved = testsupport::runProbe({"save", in, out, "--rewrite-pages"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    const auto resaved = testsupport::runProbe({"save", out, again, "--rewrite-pages"});
    ASSERT_EQ(resaved.exitCode, 0) << resaved.err.constData();
    for (const QString &file : {out, again})
        expectQpdfClean(file);
}

// Each case's page of `out` as pdftoppm draws it at 100 dpi is within 45 dB of that of `in`.
template<typename Case>
void expectPagesDrawnAlike(const QString &in, const QString &out, const QList<Case> &cases,
                           const QTemporaryDir &dir)
{
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QImage a = pageImage(in, i + 1, 100, dir.filePath("a"));
        const QImage b = pageImage(out, i + 1, 100, dir.filePath("b"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
    }
}

// The file `pdf` edited by `script` into dir/out.pdf (from dir/in.pdf): the edit ends well,
// the saved file lists no picture and qpdf finds nothing wrong. Returns the saved file's
// syntax (plainSyntax), empty when the edit failed.
inline QByteArray editedSyntax(const QTemporaryDir &dir, const QByteArray &pdf,
                               const QByteArray &script)
{
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  scriptFile = dir.filePath("script.txt");
    if (!testsupport::writeFile(in, pdf) || !testsupport::writeFile(scriptFile, script)) {
        ADD_FAILURE() << "the fixture cannot be written";
        return QByteArray();
    }
    const auto edited = testsupport::runProbe({"edit", in, out, scriptFile});
    EXPECT_EQ(edited.exitCode, 0) << edited.out.constData() << edited.err.constData();
    if (edited.exitCode != 0)
        return QByteArray();
    EXPECT_EQ(listedImages(out), 0);
    expectQpdfClean(out);
    return plainSyntax(out, dir.filePath("plain.pdf"));
}

} // namespace passthrough
