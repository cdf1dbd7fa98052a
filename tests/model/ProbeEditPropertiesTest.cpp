// The property verbs of scrivet-probe edit, which set what the Document Properties dialog
// sets, read back from the saved file by pdfinfo and qpdf.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("ProbeEditProperties", "oracle", 120);

namespace {

testsupport::ToolResult editWith(const QString &dir, const QString &out, const QString &script)
{
    testsupport::writeFile(dir + "/script.txt", script.toUtf8());
    return testsupport::runProbe({"edit", dir + "/in.pdf", out, dir + "/script.txt"});
}

// qpdf's JSON (version 2) of the file, the given top-level key.
QJsonValue qpdfJson(const QString &path, const QString &password, const QString &key)
{
    const auto r = testsupport::runTool(
        "qpdf", {"--password=" + password, "--json", "--json-key=" + key, path});
    return QJsonDocument::fromJson(r.out).object()[key];
}

// The catalog's value in the file.
QJsonObject catalog(const QString &path, const QString &password)
{
    const QJsonObject objects = qpdfJson(path, password, "qpdf").toArray().at(1).toObject();
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject()["value"].toObject();
        if (o["/Type"].toString() == "/Catalog")
            return o;
    }
    return {};
}

} // namespace

TEST(ProbeEditProperties, InfoViewAndProtectionReachTheFile)
{
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("qpdf");
    const QString dir = testsupport::tempDir() + "/props";
    QDir().mkpath(dir);
    const QByteArray page = "/MediaBox [0 0 200 200]";
    ASSERT_TRUE(
        testsupport::writeFile(dir + "/in.pdf", pdffixture::simpleDocument({page, page, page})));
    const QString title = QString::fromUtf8("Žluťoučký kůň (1) \\");
    auto r = editWith(dir, dir + "/out.pdf",
                      "set-info title \"" + title
                          + "\"\nset-info author \"A \"\"quoted\"\" name\"\n"
                            "set-info keywords one two\npage-mode UseOutlines\nopen-page 3\n"
                            "protect view master print,copy\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString info = QString::fromUtf8(
        testsupport::runTool("pdfinfo", {"-upw", "view", dir + "/out.pdf"}).out);
    EXPECT_TRUE(info.contains("Title:           " + title + "\n")) << qPrintable(info);
    EXPECT_TRUE(info.contains("Author:          A \"quoted\" name\n")) << qPrintable(info);
    EXPECT_TRUE(info.contains("Keywords:        one two\n")) << qPrintable(info);
    // Every string of the information dictionary is encrypted, the default producer too.
    EXPECT_TRUE(info.contains("Producer:        Quorvel Scrivet")) << qPrintable(info);
    EXPECT_TRUE(info.contains("Encrypted:       yes (print:yes copy:yes change:no addNotes:no"))
        << qPrintable(info);
    // Without the user password the file does not open.
    EXPECT_NE(testsupport::runTool("pdfinfo", {dir + "/out.pdf"}).exitCode, 0);
    const QByteArray shown
        = testsupport::runTool("qpdf", {"--password=master", "--show-encryption", dir + "/out.pdf"})
              .out;
    // AES-256 (revision 6) keeps the user password out of reach of the owner password: the
    // user password is checked by opening the file with it.
    EXPECT_TRUE(shown.contains("R = 6")) << shown.constData();
    EXPECT_EQ(
        testsupport::runTool("qpdf", {"--password=view", "--check", dir + "/out.pdf"}).exitCode, 0);
    EXPECT_TRUE(shown.contains("print low resolution: allowed")) << shown.constData();
    EXPECT_TRUE(shown.contains("print high resolution: not allowed")) << shown.constData();
    EXPECT_TRUE(shown.contains("modify other: not allowed")) << shown.constData();
    const QJsonObject root = catalog(dir + "/out.pdf", "master");
    EXPECT_EQ(root["/PageMode"].toString(), "/UseOutlines");
    // /OpenAction names the third page object.
    const QString third = qpdfJson(dir + "/out.pdf", "master", "pages")
                              .toArray()
                              .at(2)
                              .toObject()["object"]
                              .toString();
    EXPECT_EQ(root["/OpenAction"].toArray().at(0).toString(), third);

    // protect off writes the file in clear again.
    testsupport::writeFile(dir + "/off.txt", "protect off\n");
    r = testsupport::runProbe(
        {"edit", dir + "/out.pdf", dir + "/clear.pdf", dir + "/off.txt", "--password", "view"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(
        testsupport::runTool("pdfinfo", {dir + "/clear.pdf"}).out.contains("Encrypted:       no"));

    // Errors name the line and save nothing.
    const QList<std::pair<QString, QString>> errors = {
        {"set-info colour red\n", "line 1: unknown field: colour"},
        {"page-mode Sideways\n", "line 1: unknown page mode: Sideways"},
        {"open-page 4\n", "line 1: no page 4"},
        {"protect \"\" \"\" all\n", "line 1: Password encryption needs a user password"},
        {"protect u o print,fly\n", "line 1: unknown permission: fly"},
    };
    for (const auto &[script, message] : errors) {
        SCOPED_TRACE(qPrintable(script));
        r = editWith(dir, dir + "/bad.pdf", script);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(message)) << r.err.constData();
        EXPECT_FALSE(QFile::exists(dir + "/bad.pdf"));
    }
}
