/*
 * Sets up a document with its fonts, outline and attachment records, wires a PDF loader to them,
 * and offers opening, reading properties and saving on top. Opening comes first, since it decides
 * which loader serves the rest: once an XPS loader exists, properties and saving go through it,
 * otherwise through the PDF loader. The password given at opening is kept, because saving needs it
 * to work out how the written file is to be reopened.
 */
#include "ProbeDocument.h"

#include "panels/PanelWiring.h"
#include "pdf/crypt/PdfEncrypt.h"
#include "writer/DocumentSaver.h"
#include "writer/QPDFWriter.h"
#include "xps/XpsFormat.h"

#include <QCoreApplication>
#include <QFileInfo>

// The document and the loader are given pointers to the same font, bookmark and attachment
// members, so those members must stay in place for as long as either is in use.
ProbeDocument::ProbeDocument()
    : m_appDir(QCoreApplication::applicationDirPath())
{
    installPdfWriterFactory();
    addApplicationFonts(m_appDir, m_fonts);
    m_document = std::make_unique<Document>(nullptr, 600, 800, m_appDir);
    m_document->setSystemFonts(&m_fonts);
    m_document->setOutlinePanel(&m_bookmarks);
    m_document->setAttachmentsPanel(&m_attachments);
    connectAttachmentPanel(m_attachments, *m_document, m_document.get());
    m_loader = std::make_unique<QPDFParser>(nullptr, 0);
    m_loader->setSystemFontList(&m_fonts);
    m_loader->setResourceDirectory(m_appDir + "/");
    m_loader->setDocument(m_document.get());
    m_loader->setBookmarksTree(&m_bookmarks);
    m_loader->setAttachments(&m_attachments);
}

// The loader refers to the document and its records: it goes first.
ProbeDocument::~ProbeDocument()
{
    m_xpsLoader.reset();
    m_loader.reset();
}

// Returns 0 or 1 as the PDF loader reports it, and -1 for a missing file or any other result. A
// package gives only 0 or -1.
int ProbeDocument::open(const QString &path, const QString &password, bool acceptXps)
{
    if (!QFileInfo(path).isFile())
        return -1;
    m_password = password;
    if (acceptXps && isXpsDocumentFile(path)) {
        m_xpsLoader = std::make_unique<xpsParser>();
        m_xpsLoader->setBookmarksTree(&m_bookmarks);
        // XPS measures in units of 1/96 inch, so the document's scale is set before the pages are
        // read.
        m_document->setUnitsPerInch(96);
        return m_xpsLoader->openFile(path, nullptr, m_document.get()) ? 0 : -1;
    }
    const int opened = m_loader->openFile(path, password);
    return opened == 0 || opened == 1 ? opened : -1;
}

doc_properties_t ProbeDocument::properties() const
{
    doc_properties_t props;
    if (m_xpsLoader) {
        m_xpsLoader->readDocumentProperties(props);
        return props;
    }
    m_loader->readDocumentProperties(props);
    return props;
}

bool ProbeDocument::save(const QString &out, const doc_properties_t &properties, QString *reason,
                         bool signing)
{
    pdf_save_options_t options;
    options.signing = signing;
    if (m_xpsLoader) {
        // As the window does for a package: pages not read are built by the XPS loader,
        // which keeps reading the package afterwards.
        return saveDocumentAsPdf(*m_document, nullptr, m_xpsLoader.get(), nullptr, out, properties,
                                 options, reason);
    }
    // As the window does: the loader reads the written file from now on.
    const QString savedPassword
        = savedFilePassword(*m_document, m_loader.get(), properties, m_password);
    // The callback captures by reference, including the local password and the output path, so it
    // must not be called after this function has returned. It moves the loader to the written file
    // first and then renumbers the source pages, so that they refer to that file.
    options.afterCommit = [&] {
        m_loader->reopenFile(out, savedPassword);
        m_document->renumberSourcePages();
    };
    return saveDocumentAsPdf(*m_document, m_loader.get(), nullptr, nullptr, out, properties,
                             options, reason);
}

// Each permission is a bit test, so a nonzero result of any size counts as granted. The value -1,
// which parsePermissions returns for an unknown name, has all bits set and would grant everything,
// so callers must reject it beforehand.
void setProtection(doc_properties_t &props, const QString &userPassword,
                   const QString &ownerPassword, int permissions)
{
    props.protect = true;
    props.userPassword = userPassword;
    props.ownerPassword = ownerPassword;
    props.print = permissions & PdfEncrypt::PermPrint;
    props.edit = permissions & PdfEncrypt::PermModify;
    props.copy = permissions & PdfEncrypt::PermCopy;
    props.editNotes = permissions & PdfEncrypt::PermAnnotate;
    props.fillAndSign = permissions & PdfEncrypt::PermFillForms;
    props.accessible = permissions & PdfEncrypt::PermAccessibility;
    props.assemble = permissions & PdfEncrypt::PermAssemble;
    props.highPrint = permissions & PdfEncrypt::PermPrintHighQuality;
}
