// Opens arbitrary bytes as a PDF file into a document as the main window does (the PDF
// loader, pages left unread), saves it through the window's save routine (after which the
// loader reads the written file, as in the window), opens the written file afresh and saves
// it again, and opens that second file. A file we wrote must open, with the page count of
// the document that wrote it, and its save must succeed: anything else stops the run.
// Large inputs and documents of many pages are passed over, so that one input never runs
// for long.
#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "pdf/PdfRecords.h"
#include "writer/DocumentSaver.h"
#include "writer/QPDFWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Set once this target has started Qt: see __lsan_default_suppressions below.
bool roundTripUsesQtFonts = false;

constexpr size_t kRoundTripMaxBytes = 4 << 20;
constexpr int kRoundTripMaxPages = 16;

struct RoundTripEnv
{
    QString appDir;
    SysFontList fonts;
    QTemporaryDir dir {QDir::tempPath() + "/save_roundtrip_XXXXXX"};
};

RoundTripEnv &roundTripEnv()
{
    static RoundTripEnv *env = [] {
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "save_roundtrip";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        roundTripUsesQtFonts = true;
        installPdfWriterFactory();
        auto *e = new RoundTripEnv;
        e->appDir = QCoreApplication::applicationDirPath();
        addApplicationFonts(e->appDir, e->fonts);
        std::atexit([] { roundTripEnv().dir.remove(); });
        return e;
    }();
    return *env;
}

[[noreturn]] void roundTripFailed(const char *what, const QString &detail)
{
    std::fprintf(stderr, "save_roundtrip: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

// A document with its loader, wired as the window wires them (without the side panels).
class RoundTripDocument
{
public:
    RoundTripDocument()
    {
        RoundTripEnv &env = roundTripEnv();
        m_document = std::make_unique<Document>(nullptr, 600, 800, env.appDir);
        m_document->setSystemFonts(&env.fonts);
        m_loader = std::make_unique<QPDFParser>(nullptr, 0);
        m_loader->setSystemFontList(&env.fonts);
        m_loader->setResourceDirectory(env.appDir + "/");
        m_loader->setDocument(m_document.get());
    }
    // The loader refers to the document: it goes first.
    ~RoundTripDocument() { m_loader.reset(); }

    // 0 opened, 1 a password is needed, -1 unreadable.
    int open(const QString &path, const QString &password)
    {
        m_password = password;
        return m_loader->openFile(path, password);
    }
    int pageCount() const { return m_document->pageCount(); }

    // Saves as the window does; the password that opens the written file goes to password.
    bool save(const QString &out, QString *password, QString *reason)
    {
        doc_properties_t properties;
        m_loader->readDocumentProperties(properties);
        *password = savedFilePassword(*m_document, m_loader.get(), properties, m_password);
        pdf_save_options_t options;
        options.afterCommit = [&] {
            m_loader->reopenFile(out, *password);
            m_document->renumberSourcePages();
        };
        return saveDocumentAsPdf(*m_document, m_loader.get(), nullptr, nullptr, out, properties,
                                 options, reason);
    }

private:
    QString m_password;
    std::unique_ptr<Document> m_document;
    std::unique_ptr<QPDFParser> m_loader;
};

} // namespace

// Saving measures form-field text through Qt's font engines, whose fontconfig fallback
// patterns and configuration Qt never frees; the leak checker would stop every run at the
// first text field. Those allocations are made inside libfontconfig (which has no frame
// pointers, so Qt's frames above it are not seen) and are set aside for this target only.
extern "C" const char *__lsan_default_suppressions()
{
    return roundTripUsesQtFonts ? "leak:libfontconfig.so\n" : "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kRoundTripMaxBytes)
        return 0;
    RoundTripEnv &env = roundTripEnv();
    if (!env.dir.isValid())
        return 0;
    const QString input = env.dir.filePath("input.pdf");
    const QString first = env.dir.filePath("first.pdf");
    const QString second = env.dir.filePath("second.pdf");
    for (const QString &name : {input, first, second})
        QFile::remove(name);
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }

    QString firstPassword;
    int firstPages = 0;
    {
        RoundTripDocument original;
        if (original.open(input, QString()) != 0)
            return 0;
        firstPages = original.pageCount();
        if (firstPages < 1 || firstPages > kRoundTripMaxPages)
            return 0;
        QString reason;
        // The input may hold what cannot be written (a page that cannot be read, say):
        // that save fails, and is not a fault of the round trip.
        if (!original.save(first, &firstPassword, &reason))
            return 0;
        if (!QFile::exists(first))
            roundTripFailed("first save reported success without a file", first);
    }

    QString secondPassword;
    int secondPages = 0;
    {
        RoundTripDocument reopened;
        if (reopened.open(first, firstPassword) != 0)
            roundTripFailed("first save does not open", first);
        secondPages = reopened.pageCount();
        if (secondPages != firstPages)
            roundTripFailed("first save changed the page count",
                            QString("%1 -> %2").arg(firstPages).arg(secondPages));
        QString reason;
        if (!reopened.save(second, &secondPassword, &reason))
            roundTripFailed("second save failed", reason);
    }

    RoundTripDocument last;
    if (last.open(second, secondPassword) != 0)
        roundTripFailed("second save does not open", second);
    if (last.pageCount() != secondPages)
        roundTripFailed("second save changed the page count",
                        QString("%1 -> %2").arg(secondPages).arg(last.pageCount()));
    return 0;
}
