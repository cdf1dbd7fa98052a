#pragma once

// A document opened by a probe command as the main window opens it (a real Document, the
// PDF loader, the bundled and system fonts, the outline and attachment records), and saved
// through the window's save routine. `save` and `edit` share it, so what one writes the
// other writes alike.

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "pdf/PdfRecords.h"
#include "xps/XpsParser.h"

#include <QString>

#include <memory>

// Password protection as the Document Properties dialog sets it: both passwords and the
// permission flags (bits of PdfEncrypt::Permission).
void setProtection(doc_properties_t &properties, const QString &userPassword,
                   const QString &ownerPassword, int permissions);

class ProbeDocument
{
public:
    ProbeDocument();
    ~ProbeDocument();

    // 0 opened, 1 a password is needed (or the one given is wrong), -1 unreadable or no file.
    // With acceptXps an XPS package opens through the XPS loader, as the window opens it
    // (its pages in 1/96-inch units); loader() then reads nothing.
    int open(const QString &path, const QString &password, bool acceptXps = false);
    // The document's properties as the file gives them (title, protection, passwords).
    doc_properties_t properties() const;
    // Saves every page to out through the window's save routine; afterwards the loader reads
    // the written file, as in the window. False with the reason when nothing was written.
    // signing saves as for a signature (form marked signed, our own field appearances).
    bool save(const QString &out, const doc_properties_t &properties, QString *reason,
              bool signing = false);

    Document &document() { return *m_document; }
    QPDFParser *loader() { return m_loader.get(); }
    const SysFontList &fonts() const { return m_fonts; }
    QBookmarksTree &bookmarks() { return m_bookmarks; }
    QAttachment &attachments() { return m_attachments; }

private:
    QString m_appDir;
    // The password the file was opened with (the saved file may keep its protection).
    QString m_password;
    SysFontList m_fonts;
    // The side panels, as in the window: the loader fills them, saving takes them back.
    QBookmarksTree m_bookmarks;
    QAttachment m_attachments;
    std::unique_ptr<Document> m_document;
    std::unique_ptr<QPDFParser> m_loader;
    std::unique_ptr<xpsParser> m_xpsLoader; // when the opened file is an XPS package
};
