// scrivet-probe save IN OUT [--password P] [--reduce] [--pdfa] [--user U] [--owner O]
//                           [--perms LIST] [--appearances]
// Opens IN into a document as the main window does (pages left unread), sets the save
// options as the document-properties dialog does and saves through the shared save routine.
// --appearances saves as for signing, without a signature: the form is marked as signed
// (/SigFlags 3) and text fields, push buttons and list boxes carry our own appearance
// streams, so that other renderers draw what we draw.

#include "ProbeCommands.h"

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/DocumentKeepers.h"
#include "pdf/crypt/PdfEncrypt.h"
#include "writer/DocumentSaver.h"
#include "writer/QPDFWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

int probeSave(const QStringList &args)
{
    const ProbeArgs a(args, {"reduce", "pdfa", "appearances"});
    if (!a.ok() || a.count() < 2) {
        probeErr(a.ok() ? QString("usage: scrivet-probe save IN OUT [--password P] [--reduce] "
                                  "[--pdfa] [--user U] [--owner O] [--perms LIST] "
                                  "[--appearances]")
                        : a.error());
        return 2;
    }
    const QString in = a.at(0);
    const QString out = a.at(1);
    int permissions = PdfEncrypt::PermAll;
    if (a.has("perms")) {
        QString bad;
        permissions = parsePermissions(a.value("perms"), &bad);
        if (permissions < 0) {
            probeErr(QString("unknown permission: %1").arg(bad));
            return 2;
        }
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    installPdfWriterFactory();
    SysFontList fonts;
    addApplicationFonts(appDir, fonts);
    BookmarkKeeper bookmarks;
    AttachmentKeeper attachments;
    Document document(nullptr, 600, 800, appDir);
    document.setSystemFonts(&fonts);
    document.setOutlinePanel(&bookmarks);
    document.setAttachmentsPanel(&attachments);
    auto loader = std::make_unique<QPDFParser>(nullptr, 0);
    loader->setSystemFontList(&fonts);
    loader->setResourceDirectory(appDir + "/");
    loader->setDocument(&document);
    loader->setBookmarksTree(&bookmarks);
    loader->setAttachments(&attachments);
    const QString password = a.value("password");
    if (!QFileInfo(in).isFile() || loader->openFile(in, password) != 0) {
        probeErr(QString("cannot open: %1").arg(in));
        return probeFinish(1);
    }

    doc_properties_t props;
    loader->readDocumentProperties(props);
    if (a.has("user") || a.has("owner")) {
        props.protect = true;
        props.userPassword = a.value("user");
        props.ownerPassword = a.value("owner");
        props.print = permissions & PdfEncrypt::PermPrint;
        props.edit = permissions & PdfEncrypt::PermModify;
        props.copy = permissions & PdfEncrypt::PermCopy;
        props.editNotes = permissions & PdfEncrypt::PermAnnotate;
        props.fillAndSign = permissions & PdfEncrypt::PermFillForms;
        props.accessible = permissions & PdfEncrypt::PermAccessibility;
        props.assemble = permissions & PdfEncrypt::PermAssemble;
        props.highPrint = permissions & PdfEncrypt::PermPrintHighQuality;
        for (const QString &p : {props.userPassword, props.ownerPassword}) {
            const QString problem = PdfEncrypt::PasswordProblem(p);
            if (!problem.isEmpty()) {
                probeErr("cannot save: " + problem);
                return probeFinish(1);
            }
        }
    }
    document.m_pdfA = a.has("pdfa");
    document.m_reduceFileSize = a.has("reduce");

    pdf_save_options_t options;
    options.signing = a.has("appearances");
    // As the window does: the loader reads the written file from now on.
    options.afterCommit = [&] {
        loader->reopenFile(out, props.userPassword);
        document.renumberSourcePages();
    };
    QString reason;
    if (!saveDocumentAsPdf(document, loader.get(), nullptr, nullptr, out, props, options,
                           &reason)) {
        probeErr("cannot save: " + reason);
        return probeFinish(1);
    }
    probeOutLine(
        QString("saved pages=%1 bytes=%2").arg(document.pageCount()).arg(QFileInfo(out).size()));
    return probeFinish(0);
}
