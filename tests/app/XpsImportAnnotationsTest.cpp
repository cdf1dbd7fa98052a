// Markup annotations and form fields on PDF pages imported into an open XPS package follow
// their page into the package's 1/96 inch: saved as PDF they lie where they lay in their own
// file, and saved as XPS they are drawn there.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "dialogs/ImportPageDialog.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "xps/XpsFixtures.h"

#include <QAction>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiXpsImportAnnotations", "gui oracle", 180);

namespace {

// An A5 page with a highlight, a note, an ink stroke, a square with an appearance of its own
// and a text field whose text is 12 points high.
QByteArray annotatedA5()
{
    // The map keys are the object numbers that references such as 9 0 R name, so renumbering an
    // object means changing its references too. Objects 5 to 9 and 14 are the page's annotations;
    // 10 to 13 are the font and the appearance streams they use.
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 10 0 R >> >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // 420 by 595 points become 560 by 793.33 units of 1/96 inch, which is where the image sizes
    // checked after each save come from.
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R "
           "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 14 0 R] >>";
    o[4] = "<< /Length 0 >>\nstream\n\nendstream";
    o[5] = "<< /Type /Annot /Subtype /Highlight /Rect [100 280 200 300] /C [1 1 0] "
           "/QuadPoints [100 300 200 300 100 280 200 280] /T (Ann) /AP << /N 12 0 R >> >>";
    o[6] = "<< /Type /Annot /Subtype /Text /Rect [300 500 320 520] /C [1 0.5 0] "
           "/Contents (A note) >>";
    // This annotation has no /AP. Its /Rect leaves 5 points around the stroke, whose points span
    // 50 to 110 across and 50 to 80 up.
    o[7] = "<< /Type /Annot /Subtype /Ink /Rect [45 45 115 85] /C [1 0 0] "
           "/InkList [[50 50 80 80 110 50]] /BS << /W 2 >> >>";
    const QByteArray ap = "1 0 0 RG 4 w 2 2 96 96 re S";
    // The form's 100 by 100 /BBox fits the 100 by 100 /Rect without scaling. Its 4-wide line is
    // centred 2 units inside the box, so the left edge is painted from x = 250 to 254; the XPS
    // check samples x = 251 for that reason.
    o[8] = "<< /Type /Annot /Subtype /Square /Rect [250 100 350 200] /C [1 0 0] "
           "/BS << /W 4 >> /AP << /N 11 0 R >> >>";
    o[9] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) /Rect [60 400 260 424] "
           "/DA (/Helv 12 Tf 0 g) /F 4 /AP << /N 13 0 R >> >>";
    o[10] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    o[11] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length "
        + QByteArray::number(ap.size()) + " >>\nstream\n" + ap + "\nendstream";
    const QByteArray mark = "1 1 0 rg 0 0 100 20 re f";
    o[12] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length "
        + QByteArray::number(mark.size()) + " >>\nstream\n" + mark + "\nendstream";
    // The leading PDF comment is a marker the test later searches for in the saved file, to tell
    // this stream from a regenerated one. The newline after it must stay, or the drawing operators
    // would become part of the comment.
    const QByteArray field = "% the field's own look\n/Tx BMC q BT /Helv 12 Tf 0 g 2 7 Td (Hello) "
                             "Tj ET Q EMC";
    o[13] = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 24] /Resources << /Font << /Helv "
            "10 0 R >> >> /Length "
        + QByteArray::number(field.size()) + " >>\nstream\n" + field + "\nendstream";
    o[14] = "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /Border [0 0 3] /C [0 1 0] "
            "/A << /S /URI /URI (https://example.org/) >> >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Each annotation's subtype with its numbers (Rect, QuadPoints, InkList, the /DA font size)
// rounded to whole points, as qpdf reads the file.
QMap<QString, QString> annotationNumbers(const QString &pdf)
{
    // In qpdf's JSON the "qpdf" entry is an array with a header first and the objects second,
    // hence at(1). Output that can't be parsed gives an empty object at each step, so the function
    // returns an empty map rather than failing.
    const QJsonObject objects
        = QJsonDocument::fromJson(
              testsupport::runTool("qpdf", {"--json", "--json-key=qpdf", pdf}).out)
              .object()["qpdf"]
              .toArray()
              .at(1)
              .toObject();
    QMap<QString, QString> found;
    // Nested arrays are flattened by one level, so an /InkList of [[50 50 80 80 110 50]] reads "50
    // 50 80 80 110 50". Several strokes would run together with no mark between them.
    const auto numbers = [](const QJsonArray &a) {
        QStringList n;
        for (const QJsonValue &v : a) {
            if (v.isArray()) {
                for (const QJsonValue &w : v.toArray())
                    n << QString::number(qRound(w.toDouble()));
            } else {
                // Rounding to whole points absorbs the small errors left by converting to 1/96
                // inch and back.
                n << QString::number(qRound(v.toDouble()));
            }
        }
        return n.join(' ');
    };
    // Stream objects carry no "value" entry in this JSON, so they turn into empty objects and drop
    // out at the test for /Rect below.
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject()["value"].toObject();
        if (!o.contains("/Rect") || !o.contains("/Subtype"))
            continue;
        const QString subtype = o["/Subtype"].toString();
        // PDF lets a rectangle name any two opposite corners, so the corners are sorted before
        // they are compared; a writer that swaps them still matches.
        const QJsonArray read = o["/Rect"].toArray();
        const auto at = [&](int k) { return read.at(k).toDouble(); };
        const QJsonArray r {std::min(at(0), at(2)), std::min(at(1), at(3)), std::max(at(0), at(2)),
                            std::max(at(1), at(3))};
        // The keys hold the subtype alone, so a second annotation of the same subtype would
        // overwrite the first. The fixture therefore has one of each.
        found[subtype + " Rect"] = numbers(r);
        if (o.contains("/QuadPoints"))
            found[subtype + " QuadPoints"] = numbers(o["/QuadPoints"].toArray());
        if (o.contains("/InkList"))
            found[subtype + " InkList"] = numbers(o["/InkList"].toArray());
        if (o.contains("/Border"))
            found[subtype + " Border"] = numbers(o["/Border"].toArray());
        // Colours go through the same rounding, which turns the note's 1 0.5 0 into "1 1 0". It
        // loses nothing for the link's 0 1 0, the one colour the test compares.
        if (o.contains("/C"))
            found[subtype + " C"] = numbers(o["/C"].toArray());
        if (o.contains("/DA"))
            found[subtype + " DA"] = o["/DA"].toString();
    }
    return found;
}

struct ImportShell : windowtest::Shell
{
    ImportShell() { dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving; }
};

} // namespace

TEST(GuiXpsImportAnnotations, AnnotationsAndFieldsFollowTheirPage)
{
    for (const char *tool : {"qpdf", "pdftoppm", "xpstopng"})
        REQUIRE_TOOL(tool);
    // Settings stored by an earlier run would otherwise carry over into this one.
    QSettings().clear();
    QFile font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    const QString file = dir.filePath("sizes.xps");
    ASSERT_TRUE(xpsfixtures::writePackage(file, xpsfixtures::sizedTextPages(font.readAll())));
    const QString pdf = dir.filePath("a5.pdf");
    ASSERT_TRUE(testsupport::writeFile(pdf, annotatedA5()));
    const QMap<QString, QString> original = annotationNumbers(pdf);
    // This guards the comparisons further down: if qpdf's output could not be read, both maps
    // would be empty and each missing key would compare equal as an empty string.
    ASSERT_EQ(original.value("/Ink InkList"), "50 50 80 80 110 50");

    ImportShell shell;
    shell.window.show();
    shell.window.openDocumentFile(file);
    ASSERT_NE(shell.window.xps(), nullptr);
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 3);
    // The handler must be in place before the import action is triggered, because it fills in and
    // accepts the dialog from inside the callback. A dialog of another class is answered with
    // Rejected, so it can't be mistaken for the import.
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *im = qobject_cast<ImportPageDialog *>(d);
        if (!im)
            return int(QDialog::Rejected);
        im->lineEdit_fileName->setText(pdf);
        im->radioButton_4->setChecked(true);
        im->pb_ok();
        return im->result();
    };
    shell.window.form()->actionImport_Page_s->trigger();
    ASSERT_EQ(doc->pageCount(), 4);
    // The field's text is 12 points high on paper: 16 of the package's 1/96 inch.
    const PdfShape *field = nullptr;
    // Page indexes start at 0, so page 3 is the one appended to the package's three; the external
    // tools below call it page 4.
    for (const PdfShape &shape : doc->page(3)->shapes) {
        if (shape.m_isAnnotation && shape.m_annot->kind == 1)
            field = &shape;
    }
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_annot->fontSize, 16);
    // 200 points become 266.67 units; the tolerance allows half a unit.
    EXPECT_NEAR(field->m_pageRect.width(), 200 * 96 / 72.0, 0.5);

    // Saved as PDF, every annotation lies where it lay in its own file, the field keeps its
    // own appearance and its 12-point text, and the highlight drawn anew covers its place.
    const QString saved = dir.filePath("saved.pdf");
    // The name has to be set before Save As is triggered, since the action asks for it while it
    // runs.
    shell.dialogs->saveNames = {saved};
    QMetaObject::invokeMethod(shell.window.form()->actionSave_As, "trigger");
    EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages.value(0));
    ASSERT_TRUE(QFileInfo::exists(saved));
    const QMap<QString, QString> written = annotationNumbers(saved);
    // An annotation lost in saving gives an empty string here and fails against the original's
    // numbers. The link's border width and colour are compared too, as they must come through the
    // change of units unaltered.
    for (const char *key :
         {"/Highlight Rect", "/Highlight QuadPoints", "/Text Rect", "/Ink Rect", "/Ink InkList",
          "/Widget Rect", "/Widget DA", "/Link Rect", "/Link Border", "/Link C"})
        EXPECT_EQ(written.value(key).toStdString(), original.value(key).toStdString()) << key;
    // The qdf form uncompresses the streams, without which the marker comment could not be found
    // as plain text.
    const auto qdf
        = testsupport::runTool("qpdf", {"--qdf", "--object-streams=disable", saved, "-"});
    EXPECT_TRUE(qdf.out.contains("% the field's own look"));
    // At 72 dpi one pixel is one point, so PDF coordinates serve as pixel positions once y is
    // flipped.
    ASSERT_EQ(testsupport::runTool("pdftoppm",
                                   {"-r", "72", "-f", "4", "-l", "4", "-png", "-singlefile", saved,
                                    dir.filePath("p4")})
                  .exitCode,
              0);
    const QImage page(dir.filePath("p4.png"));
    ASSERT_EQ(page.size(), QSize(420, 595));
    // The highlight covers x 100 to 200 and y 280 to 300. The first sample lies inside it, the
    // next 10 points to its left and the last 10 points above it; the mask drops the alpha byte.
    EXPECT_EQ(page.pixel(150, 595 - 290) & 0xffffff, 0xffff00u);
    EXPECT_EQ(page.pixel(90, 595 - 290) & 0xffffff, 0xffffffu);
    EXPECT_EQ(page.pixel(150, 595 - 310) & 0xffffff, 0xffffffu);

    // Saved as XPS, libgxps draws the highlight and the square where they lay, at 96 dpi.
    const QString package = dir.filePath("saved.xps");
    shell.dialogs->saveNames = {package};
    QMetaObject::invokeMethod(shell.window.form()->actionSave_As, "trigger");
    EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages.value(0));
    ASSERT_EQ(testsupport::runTool("xpstopng",
                                   {"-f", "4", "-l", "4", "-r", "96", package, dir.filePath("x")})
                  .exitCode,
              0);
    const QImage drawn(dir.filePath("x-4.png"));
    // The height of 793.33 pixels is rounded up to 794.
    ASSERT_EQ(drawn.size(), QSize(560, 794));
    // Takes PDF points with y upwards and returns the colour there: at(150, 290) reads pixel (200,
    // 406).
    const auto at = [&](double x, double y) {
        return drawn.pixel(int(x * 96 / 72), int((595 - y) * 96 / 72)) & 0xffffff;
    };
    EXPECT_EQ(at(150, 290) & 0xffff00, 0xffff00u);
    // Blue need only fall below 0xc0, so a translucent yellow passes while the white of bare paper
    // does not.
    EXPECT_LT(at(150, 290) & 0xff, 0xc0u);
    EXPECT_EQ(at(90, 290), 0xffffffu);
    // x = 251 falls within the square's painted left edge, and x = 240 below is 10 points outside
    // its /Rect.
    EXPECT_EQ(qRed(at(251, 150)), 0xff);
    EXPECT_LT(qGreen(at(251, 150)), 0x40);
    EXPECT_EQ(at(240, 150), 0xffffffu);
}
