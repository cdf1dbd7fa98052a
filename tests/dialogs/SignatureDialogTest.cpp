// The signature dialog and the appearance widget as a user meets them (offscreen): the
// verification page of trusted, self-signed, altered and appended files, the signing page's
// certificate choice, preview and settings, and the appearance's layout cases.
#include "dialogs/SignatureDialog.h"
#include "dialogs/WidgetSignature.h"
#include "graphics/font_face.h"
#include "graphics/sys_font_list.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

using namespace signaturetest;
using testsupport::readFile;
using testsupport::tempDir;
using testsupport::writeFile;

SCRIVET_TEST_KIND("SignatureDialog", "gui oracle", 180);
SCRIVET_TEST_KIND("WidgetSignatureLayout", "gui", 60);

namespace {

// One application for the program, with its settings in a temporary folder.
class AppEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { delete QApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment *const kSignatureEnvironment
    = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

void ensureApp()
{
    static QApplication *app = []() -> QApplication * {
        // Another test file of this program may have made the application already.
        if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
            return existing;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tempDir() + "/config"));
        qputenv("HOME", QFile::encodeName(tempDir() + "/home"));
        static int argc = 1;
        static char name[] = "test_dialogs";
        static char *argv[] = {name, nullptr};
        auto *a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("Larkspire");
        QCoreApplication::setApplicationName("Quorvel Scrivet");
        return a;
    }();
    (void)app;
}

void useDatabase()
{
    nssSetDatabase("sql:" + database());
    nssSetPasswordProvider({});
}

// A placeholder file signed by the certificate; the field's value as the loader reads it.
pdf_annot_props_t signedField(const QString &path, const char *nickname)
{
    CERTCertificate *cert = nssFindByNickname(nickname);
    const int n = signaturePlaceholderLength(cert);
    QList<int> ranges;
    writeFile(path, placeholderPdf(n, &ranges));
    PDFWriteSignature signer;
    signer.setCertificate(cert);
    signer.setFilePath(path);
    signer.setByteRange(ranges);
    signer.setPlaceholderLength(n);
    EXPECT_TRUE(signer.addData());
    nssRelease(cert);
    const QByteArray file = readFile(path);
    pdf_annot_props_t props;
    props.kind = 7;
    props.fieldName = "Sig1";
    props.signature.contents = QByteArray::fromHex(file.mid(ranges.at(1) + 1, n));
    props.signature.byteRange = {0, ranges.at(1), ranges.at(2), int(file.size()) - ranges.at(2)};
    props.signature.name = "Test";
    props.signature.reason = "R";
    props.signature.signingTime = "D:20240131235959+01'00'";
    return props;
}

template<typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

QImage render(WidgetSignature &w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    w.draw(painter);
    return image;
}

} // namespace

TEST(SignatureDialog, VerificationPageRows)
{
    REQUIRE_SIGNING_DB();
    ensureApp();
    useDatabase();
    const QString dir = tempDir();
    const pdf_annot_props_t trusted = signedField(dir + "/trusted.pdf", kSigner);
    const pdf_annot_props_t self = signedField(dir + "/self.pdf", kSelfSigned);
    // Altered: a byte of the signed content changed. Appended: bytes after the signed end.
    QByteArray bytes = readFile(dir + "/trusted.pdf");
    bytes[bytes.indexOf("Signed text")] = 'Z';
    writeFile(dir + "/altered.pdf", bytes);
    writeFile(dir + "/appended.pdf", readFile(dir + "/trusted.pdf") + "%more\n");
    struct Case
    {
        const char *file;
        const pdf_annot_props_t &field;
        const char *status;
        const char *summary;
        bool info;
        SignatureDialog::Status icon;
    };
    const Case cases[] = {
        {"trusted.pdf", trusted, "Signature is VALID", "Document has not been changed", true,
         SignatureDialog::StatusValid},
        {"self.pdf", self, "Signature validity is UNKNOWN", "The signers identity is unknown", true,
         SignatureDialog::StatusUnknown},
        {"altered.pdf", trusted, "Signature is INVALID", "altered or corrupted", false,
         SignatureDialog::StatusInvalid},
        {"appended.pdf", trusted, "Details: The signature byte range is invalid",
         "altered or corrupted", true, SignatureDialog::StatusInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        SignatureDialog dialog(nullptr, c.field, dir + "/" + c.file, QRectF(0, 0, 200, 60));
        dialog.show();
        EXPECT_EQ(child<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 0);
        EXPECT_EQ(child<QLabel>(dialog, "label_sig")->text(), c.status);
        // The status icon shows, and it is the one of the result.
        const QImage shown = child<QLabel>(dialog, "label_pix")->pixmap().toImage();
        const QImage expected = SignatureDialog::statusPixmap(c.icon).toImage();
        ASSERT_FALSE(expected.isNull()) << int(c.icon);
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(
            child<QTextEdit>(dialog, "textEdit_summary")->toPlainText().contains(c.summary));
        EXPECT_EQ(child<QPushButton>(dialog, "pb_info_2")->isEnabled(), c.info);
        EXPECT_EQ(child<QLineEdit>(dialog, "le_date")->text(), "2024/01/31 23:59:59+01'00'");
        EXPECT_EQ(child<QLineEdit>(dialog, "le_reason")->text(), "R");
        if (c.info) {
            // The signer's name and address come from the certificate.
            EXPECT_NE(child<QLineEdit>(dialog, "le_signed")->text(), "Test");
        }
        EXPECT_EQ(dialog.findChild<QPushButton *>("pb_sign"), nullptr);
    }
    EXPECT_EQ(SignatureDialog::displayDate("D:20240131235959Z"), "D:20240131235959Z");
}

TEST(SignatureDialog, SigningPageChoosesPreviewsAndStoresSettings)
{
    REQUIRE_SIGNING_DB();
    ensureApp();
    useDatabase();
    QSettings().clear();
    pdf_annot_props_t field;
    field.kind = 7;
    field.fontName = "DejaVu Sans";
    {
        // Closing leaves the settings as they were.
        SignatureDialog dialog(nullptr, field, QString(), QRectF(0, 0, 200, 60));
        dialog.show();
        EXPECT_EQ(child<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 1);
        auto *sign = child<QPushButton>(dialog, "pb_sign");
        EXPECT_FALSE(sign->isEnabled());
        auto *certs = child<QComboBox>(dialog, "cb_singAs");
        EXPECT_EQ(certs->currentIndex(), -1);
        EXPECT_EQ(child<QLabel>(dialog, "label_2")->text(), "Sign As");
        QStringList names;
        for (int i = 0; i < certs->count(); ++i)
            names << certs->itemText(i);
        EXPECT_TRUE(names.contains("Test Signer")) << qPrintable(names.join(", "));
        EXPECT_FALSE(names.contains("Keyless")) << qPrintable(names.join(", "));
        EXPECT_EQ(dialog.certificate(), nullptr);
        EXPECT_EQ(dialog.signatureLength(), 0);
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Close)->click();
        EXPECT_TRUE(QSettings().allKeys().isEmpty());
    }
    SignatureDialog dialog(nullptr, field, QString(), QRectF(0, 0, 200, 60));
    dialog.show();
    auto *certs = child<QComboBox>(dialog, "cb_singAs");
    certs->setFocus();
    const int index = certs->findText("Test Signer");
    for (int i = 0; i <= index; ++i)
        QTest::keyClick(certs, Qt::Key_Down);
    ASSERT_EQ(certs->currentIndex(), index);
    EXPECT_TRUE(child<QPushButton>(dialog, "pb_sign")->isEnabled());
    EXPECT_EQ(dialog.signerName(), "Test Signer");
    EXPECT_EQ(dialog.signerEmail(), "signer@example.org");
    EXPECT_GT(dialog.signatureLength(), 100);
    WidgetSignature *preview = dialog.preview();
    EXPECT_EQ(preview->name(), "Test Signer");
    EXPECT_EQ(preview->signedBy(), "Digitally signed by Test Signer");
    EXPECT_EQ(preview->email(), "Email: signer@example.org");
    EXPECT_TRUE(preview->date().startsWith("Date: 20"));
    EXPECT_EQ(preview->size(), QSize(200, 60));
    // Each keystroke of the reason reaches the preview.
    QLineEdit *reason = child<QComboBox>(dialog, "cb_reason")->lineEdit();
    reason->selectAll();
    QTest::keyClicks(reason, "Ok");
    EXPECT_EQ(preview->reason(), "Reason: Ok");
    QTest::keyClick(reason, Qt::Key_Exclam);
    EXPECT_EQ(preview->reason(), "Reason: Ok!");
    QTest::keyClicks(child<QLineEdit>(dialog, "le_location_2"), "Desk");
    const QString time = dialog.signingTime();
    EXPECT_EQ(time.size(), 23);
    EXPECT_TRUE(time.startsWith("D:"));
    child<QPushButton>(dialog, "pb_sign")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QSettings settings;
    QStringList keys = settings.allKeys();
    keys.sort();
    EXPECT_EQ(keys,
              QStringList({"draw_signature_image", "draw_signature_text", "sign_as_certificate",
                           "signature_image_stretch", "sing location", "sing_reason"}));
    EXPECT_EQ(settings.value("sing_reason").toString(), "Ok!");
    EXPECT_EQ(settings.value("sing location").toString(), "Desk");
    EXPECT_EQ(dialog.reason(), "Ok!");
    EXPECT_EQ(dialog.location(), "Desk");
    QList<PdfShape> shapes;
    FontFaceList faces;
    SysFontList fonts;
    addApplicationFonts(testsupport::binDir(), fonts);
    dialog.drawAppearance(&shapes, &faces, 1.0, QString(), &fonts);
    int texts = 0;
    for (const PdfShape &s : shapes)
        texts += s.type() == PdfShape::Text ? 1 : 0;
    EXPECT_GE(texts, 2);
    // The drawn date is the signing time the signature is written with.
    dialog.setSigningTime("D:20260102030405+01'00'");
    EXPECT_EQ(preview->date(), "Date: 2026/01/02 03:04:05 +01'00'");

    // The next signing starts with the certificate signed with last time: Sign is ready.
    SignatureDialog next(nullptr, field, QString(), QRectF(0, 0, 200, 60));
    next.show();
    EXPECT_EQ(child<QComboBox>(next, "cb_singAs")->currentText(), "Test Signer");
    EXPECT_TRUE(child<QPushButton>(next, "pb_sign")->isEnabled());
    EXPECT_EQ(next.signerName(), "Test Signer");
    EXPECT_EQ(next.preview()->name(), "Test Signer");
    ASSERT_NE(next.certificate(), nullptr);
}

TEST(WidgetSignatureLayout, Cases)
{
    ensureApp();
    const QString dir = tempDir();
    WidgetSignature w;
    w.resize(200, 60);
    // Both flags off: a plain white rectangle.
    EXPECT_TRUE(allWhite(render(w)));
    w.setName("A Signer");
    w.setSignedBy("Digitally signed by A Signer");
    w.setReason("Reason: R");
    w.setEmail("Email: a@example.org");
    w.setDate("Date: 2024/01/31 23:59:59 +01'00'");
    w.setDrawText(true);
    // Landscape: the name on the left half, the details on the right.
    QImage image = render(w);
    EXPECT_FALSE(allWhite(image.copy(0, 0, 98, 60)));
    EXPECT_FALSE(allWhite(image.copy(98, 0, 102, 60)));
    // Long lines in a small field shrink until the whole text is inside: nothing reaches
    // the bottom edge, where text that did not fit was cut off.
    {
        WidgetSignature small;
        small.resize(160, 60);
        small.setName("Anna Example-Signer");
        small.setSignedBy("Digitally signed by Anna Example-Signer");
        small.setReason("Reason: I am the author of this document");
        small.setEmail("Email: anna.example-signer@example.org");
        small.setDate("Date: 2024/01/31 23:59:59 +01'00'");
        small.setDrawText(true);
        const QImage drawn = render(small);
        EXPECT_TRUE(allWhite(drawn.copy(0, 58, 160, 2)));
        EXPECT_FALSE(allWhite(drawn.copy(80, 0, 80, 58)));
    }
    // A square is portrait: the name above, the details below.
    w.resize(120, 120);
    image = render(w);
    EXPECT_FALSE(allWhite(image.copy(0, 0, 120, 58)));
    EXPECT_FALSE(allWhite(image.copy(0, 58, 120, 62)));
    // A file that is no image turns the image off.
    writeFile(dir + "/not-an-image.png", "text");
    EXPECT_FALSE(w.loadImage(dir + "/not-an-image.png"));
    EXPECT_FALSE(w.drawImage());
    // An image larger than the widget, not stretched, is drawn from the top-left corner.
    QImage big(300, 300, QImage::Format_RGB32);
    big.fill(Qt::blue);
    big.setPixel(0, 0, qRgb(255, 0, 0));
    ASSERT_TRUE(big.save(dir + "/big.png"));
    w.setDrawText(false);
    ASSERT_TRUE(w.loadImage(dir + "/big.png"));
    image = render(w);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(119, 119), qRgb(0, 0, 255));
    // Stretched, the whole image fills the widget.
    w.setStretchImage(true);
    EXPECT_EQ(render(w).pixel(119, 119), qRgb(0, 0, 255));
}

// The shapes the widget draws onto the page device, painted back at the widget's size, look
// like the preview itself: text keeps Qt's layout (size and advances) on the page.
TEST(WidgetSignatureLayout, PageShapesMatchThePreview)
{
    ensureApp();
    const QString dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(dejaVu)) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    struct Case
    {
        QSize size;
        double zoom;
    };
    // Landscape sizes the text in points, portrait in pixels; zoom 2 halves the page units.
    const Case cases[] = {{{200, 60}, 1.0}, {{300, 90}, 1.0}, {{160, 160}, 1.0}, {{240, 80}, 2.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size.width() << "x" << c.size.height() << " zoom " << c.zoom);
        WidgetSignature w;
        w.resize(c.size);
        w.setFontFamily("DejaVu Sans");
        w.setName("Ann Signer");
        w.setSignedBy("Digitally signed by Ann Signer");
        w.setReason("Reason: approved");
        w.setEmail("Email: ann@example.org");
        w.setDate("Date: 2024/01/31 23:59:59 +01'00'");
        w.setDrawText(true);
        const QImage preview = render(w);

        FontFaceList faces;
        ASSERT_EQ(addFontFaceFromFile(faces, "DejaVu Sans", dejaVu, false), 0);
        QList<PdfShape> shapes;
        w.drawOnDevice(&shapes, &faces, c.zoom, QString(), nullptr);
        QImage page(c.size, QImage::Format_RGB32);
        page.fill(Qt::black);
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        int texts = 0;
        for (PdfShape &s : shapes) {
            s.applyZoom(c.zoom);
            if (s.m_type == PdfShape::Path) {
                painter.setPen(s.m_pen);
                painter.setBrush(s.m_brush);
                painter.drawPath(s.m_path);
            } else if (s.m_type == PdfShape::Text) {
                ++texts;
                s.updateTextBounds();
                s.paintGlyphBitmaps(&painter);
            }
        }
        painter.end();
        EXPECT_GE(texts, 5);
        // Compared without the last row and column (a QRect fill on the device reaches from
        // corner to corner, one pixel short of the widget's own fill) and in 4 x 4 pixel
        // averages: the anti-aliased edges of two rasterizers differ pixel by pixel (Qt
        // against itself moved by a third of a pixel scores 22 dB), while text at 72/96 of its
        // size with gaps scores 25 dB here.
        const QRect inner(0, 0, c.size.width() - 1, c.size.height() - 1);
        const auto reduce = [&](const QImage &image) {
            return image.copy(inner).scaled(inner.size() / 4, Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
        };
        EXPECT_GE(testsupport::imagePsnr(reduce(preview), reduce(page)), 30.0);
    }
}
