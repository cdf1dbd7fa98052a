// The signing command in the window: a pressed signature field's dialog, the signed copy
// written beside the target, the document reopened at its page with the field now signed.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "dialogs/SignatureDialog.h"
#include "dialogs/WidgetSignature.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace signaturetest;
using namespace windowtest;

SCRIVET_TEST_KIND("GuiSignCommand", "gui oracle", 180);

namespace {

// The index of the signature field of that name on the current page; -1 when none.
int fieldIndex(Document *doc, const QString &name)
{
    DocPage *page = doc->page(doc->currentPage());
    for (int i = 0; page && i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).type() == PdfShape::Sig
            && page->shapes.at(i).m_annot->fieldName == name)
            return i;
    }
    return -1;
}

// Runs `act` on the signature dialog once it is shown.
void whenDialogShows(const std::function<void(SignatureDialog *)> &act)
{
    QTimer::singleShot(0, [act] {
        SignatureDialog *dialog = nullptr;
        waitFor([&] {
            dialog = qobject_cast<SignatureDialog *>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// Chooses the certificate by keys and presses Sign.
// Picks the certificate with the keys: Home goes to the first entry whichever one the
// dialog started with (the one signed with last time), Down to the one wanted.
void chooseCertificate(SignatureDialog *d, const QString &nickname)
{
    auto *certs = d->findChild<QComboBox *>("cb_singAs");
    certs->setFocus();
    QTest::keyClick(certs, Qt::Key_Home);
    for (int i = 0; i < certs->findText(nickname); ++i)
        QTest::keyClick(certs, Qt::Key_Down);
}

void signWith(SignatureDialog *d, const QString &nickname)
{
    chooseCertificate(d, nickname);
    d->findChild<QPushButton *>("pb_sign")->click();
}

} // namespace

TEST(GuiSignCommand, SignsAFieldAndReopensTheFileAtItsPage)
{
    REQUIRE_SIGNING_DB();
    nssSetDatabase("sql:" + database());
    const QString dir = testsupport::tempDir();
    const QString source = dir + "/form.pdf";
    const QString target = dir + "/signed.pdf";
    ASSERT_TRUE(testsupport::writeFile(source, unsignedFieldsPdf()));
    MainWindow window(nullptr, QCoreApplication::applicationDirPath() + "/", QString());
    auto *dialogs = new ScriptedDialogs;
    window.setDialogs(dialogs);
    window.show();
    window.openDocumentFile(source);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    const int index = fieldIndex(doc, "A");
    ASSERT_GE(index, 0);
    QString asked;
    window.askSignedFileName = [&](const QString &start) {
        asked = start;
        return target;
    };

    // Cancelled: nothing written, the document as it was.
    whenDialogShows([](SignatureDialog *d) { d->reject(); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(doc->page(0)->shapes.at(index).m_annot->signature.contents.isEmpty());

    whenDialogShows([](SignatureDialog *d) { signWith(d, "Test Signer"); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));
    EXPECT_TRUE(asked.endsWith("/form.pdf")) << qPrintable(asked);
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(window.fileName(), target);
    EXPECT_EQ(doc->currentPage(), 0);
    const auto verified = testsupport::runProbe({"verify", target, "--db", "sql:" + database()});
    EXPECT_TRUE(verified.out.startsWith("A\tvalid\tTest Signer\tI am the author of this "
                                        "document\twhole\n"))
        << verified.out.constData();

    // The reopened field is signed: its dialog opens on the verification page.
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    const int signedIndex = fieldIndex(doc, "A");
    ASSERT_GE(signedIndex, 0);
    QString status;
    whenDialogShows([&status](SignatureDialog *d) {
        status = d->findChild<QLabel *>("label_sig")->text();
        d->reject();
    });
    window.showSignatureDialog(doc->page(0)->shapes.at(signedIndex), signedIndex);
    EXPECT_EQ(status, "Signature is VALID");
}

// A changed document is written whole before it is signed: the user is told that the
// signatures of the file go, Cancel writes nothing; an encrypted file is signed with the
// password it was opened with and opened again without asking.
TEST(GuiSignCommand, ChangedAndEncryptedDocuments)
{
    REQUIRE_SIGNING_DB();
    nssSetDatabase("sql:" + database());
    const QString dir = testsupport::tempDir() + "/changed";
    QDir().mkpath(dir);
    ASSERT_TRUE(testsupport::writeFile(dir + "/form.pdf", unsignedFieldsPdf()));
    auto first = testsupport::runProbe({"sign", dir + "/form.pdf", dir + "/a.pdf", "--db",
                                        "sql:" + database(), "--cert", kSigner});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    MainWindow window(nullptr, QCoreApplication::applicationDirPath() + "/", QString());
    auto *dialogs = new ScriptedDialogs;
    window.setDialogs(dialogs);
    window.show();
    window.openDocumentFile(dir + "/a.pdf");
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    const QString target = dir + "/b.pdf";
    window.askSignedFileName = [&](const QString &) { return target; };
    window.setModified(true);

    dialogs->okAnswer = false;
    int index = fieldIndex(doc, "B");
    ASSERT_GE(index, 0);
    whenDialogShows([](SignatureDialog *d) { signWith(d, "Test Signer"); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_EQ(dialogs->questions.size(), 1);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(window.isModified());

    dialogs->okAnswer = true;
    whenDialogShows([](SignatureDialog *d) { signWith(d, "Self Signer"); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));
    EXPECT_EQ(window.fileName(), target);
    EXPECT_FALSE(window.isModified());
    // The changed document was written anew before the signing: the first signature is kept,
    // and no longer matches the bytes it covered; the new one covers the whole file.
    const QList<QByteArray> lines
        = testsupport::runProbe({"verify", target, "--db", "sql:" + database()}).out.split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').constData();
    EXPECT_TRUE(lines[0].startsWith("A\tinvalid\tTest Signer\t")) << lines[0].constData();
    EXPECT_EQ(lines[1], "B\tunknown\tSelf Signer\tI am the author of this document\twhole");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // Encrypted with a user password: asked once when opening, never again.
    const QString locked = dir + "/locked.pdf";
    const auto e = testsupport::runProbe({"encrypt", dir + "/form.pdf", locked, "--user", "view",
                                          "--owner", "master", "--perms", "all", "--type", "4"});
    ASSERT_EQ(e.exitCode, 0) << e.err.constData();
    dialogs->passwords = {"view"};
    window.openDocumentFile(locked);
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    EXPECT_EQ(dialogs->passwordPrompts, 1);
    const QString lockedTarget = dir + "/locked-signed.pdf";
    window.askSignedFileName = [&](const QString &) { return lockedTarget; };
    index = fieldIndex(doc, "A");
    ASSERT_GE(index, 0);
    whenDialogShows([](SignatureDialog *d) { signWith(d, "Test Signer"); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));
    EXPECT_EQ(window.fileName(), lockedTarget);
    EXPECT_EQ(dialogs->passwordPrompts, 1);
    EXPECT_EQ(testsupport::runProbe(
                  {"verify", lockedTarget, "--db", "sql:" + database(), "--password", "view"})
                  .out,
              "A\tvalid\tTest Signer\tI am the author of this document\twhole\n");
}

// The file named on the command line is signed like any other unchanged PDF: the signature
// is appended to a copy, the earlier signature stays valid, and no question is asked.
TEST(GuiSignCommand, FileFromTheCommandLineIsSignedAsAnUpdate)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    nssSetDatabase("sql:" + database());
    const QString dir = testsupport::tempDir() + "/command-line";
    QDir().mkpath(dir);
    ASSERT_TRUE(testsupport::writeFile(dir + "/form.pdf", unsignedFieldsPdf()));
    const auto first = testsupport::runProbe({"sign", dir + "/form.pdf", dir + "/a.pdf", "--db",
                                              "sql:" + database(), "--cert", kSigner});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    MainWindow window(nullptr, QCoreApplication::applicationDirPath() + "/", dir + "/a.pdf");
    auto *dialogs = new ScriptedDialogs;
    dialogs->okAnswer = true;
    window.setDialogs(dialogs);
    window.show();
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    const QString target = dir + "/b.pdf";
    window.askSignedFileName = [&](const QString &) { return target; };
    const int index = fieldIndex(doc, "B");
    ASSERT_GE(index, 0);
    whenDialogShows([](SignatureDialog *d) { signWith(d, "Test Signer"); });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));
    EXPECT_TRUE(dialogs->questions.isEmpty()) << qPrintable(dialogs->questions.join('\n'));
    EXPECT_EQ(window.fileName(), target);
    EXPECT_TRUE(testsupport::readFile(target).startsWith(testsupport::readFile(dir + "/a.pdf")));
    const QByteArray report
        = testsupport::runTool("pdfsig", {"-nssdir", "sql:" + database(), target}).out;
    EXPECT_EQ(report.count("Signature is Valid."), 2) << report.constData();
}

// The signed field shows what the dialog previewed: the chosen image and a name and reason
// outside Latin-1 (Cyrillic and CJK). pdfsig finds the signature valid, and poppler's
// rendering of the field's box looks like the preview.
TEST(GuiSignCommand, SignedAppearanceIsThePreview)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("pdftoppm");
    nssSetDatabase("sql:" + database());
    const QString dir = testsupport::tempDir() + "/appearance";
    QDir().mkpath(dir);
    const QString source = dir + "/form.pdf";
    const QString target = dir + "/signed.pdf";
    ASSERT_TRUE(testsupport::writeFile(source, unsignedFieldsPdf()));
    // A picture narrower than the field: drawn centred, unscaled.
    QImage picture(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 + 3 * x, 200 - 4 * y, 90));
    ASSERT_TRUE(picture.save(dir + "/picture.png"));

    MainWindow window(nullptr, QCoreApplication::applicationDirPath() + "/", QString());
    auto *dialogs = new ScriptedDialogs;
    window.setDialogs(dialogs);
    window.show();
    window.openDocumentFile(source);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
    const int index = fieldIndex(doc, "A");
    ASSERT_GE(index, 0);
    window.askSignedFileName = [&](const QString &) { return target; };
    // The signing time, fixed: the clock's digits would make the comparison differ from run
    // to run. The field shows this time, not the one the dialog showed when the certificate
    // was chosen.
    window.signingTimeNow = [] { return QString("D:20260102030405+00'00'"); };

    QImage preview;
    whenDialogShows([&](SignatureDialog *d) {
        chooseCertificate(d, kSigner);
        // The reason as typed; the name as a certificate in those scripts would carry it.
        QLineEdit *reason = d->findChild<QComboBox *>("cb_reason")->lineEdit();
        reason->selectAll();
        // Typed as a keyboard of those scripts sends it: key events carrying the text.
        for (const QChar c : QString::fromUtf8("Одобрено 承認"))
            QTest::sendKeyEvent(QTest::Click, reason, Qt::Key_unknown, QString(c), {});
        d->preview()->setName(QString::fromUtf8("Анна 李华"));
        // The preview as it will be signed: drawn with the signing time, which the dialog
        // itself shows only from the signing on.
        const QString chosenAt = d->preview()->date();
        d->preview()->setDate("Date: 2026/01/02 03:04:05 +00'00'");
        d->findChild<QLineEdit *>("lineEdit_image")->setText(dir + "/picture.png");
        d->findChild<QGroupBox *>("checkBox_image")->setChecked(true);
        EXPECT_TRUE(d->preview()->drawImage());
        WidgetSignature *w = d->preview();
        preview = QImage(w->size() * 4, QImage::Format_RGB32);
        preview.fill(Qt::white);
        QPainter painter(&preview);
        painter.scale(4, 4);
        w->draw(painter);
        d->preview()->setDate(chosenAt);
        d->findChild<QPushButton *>("pb_sign")->click();
    });
    window.showSignatureDialog(doc->page(0)->shapes.at(index), index);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));
    ASSERT_TRUE(QFile::exists(target));
    ASSERT_EQ(preview.size(), QSize(640, 240));

    const QByteArray report
        = testsupport::runTool("pdfsig", {"-nssdir", "sql:" + database(), target}).out;
    EXPECT_TRUE(report.contains("Signature is Valid.")) << report.constData();

    // The field's box, [20 20 180 80] on a page 300 points high, at 288 dpi (4 pixels a
    // point); both pictures are compared in 4 x 4 pixel averages, one per point.
    const auto r = testsupport::runTool("pdftoppm",
                                        {"-r", "288", "-x", "80", "-y", "880", "-W", "640", "-H",
                                         "240", "-png", "-singlefile", target, dir + "/field"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QImage field(dir + "/field.png");
    ASSERT_EQ(field.size(), preview.size());
    const auto reduce = [](const QImage &image) {
        return image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    EXPECT_GE(testsupport::imagePsnr(reduce(preview), reduce(field)), 29.5);
}
