// Saving the document as PDF: the driver of one writer over the pages.

#include "model/Document.h"

#include "core/DebugLog.h"
#include "model/PageLoader.h"
#include "model/PdfPageWriter.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfFileSecurity.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>
#include <vector>

bool Document::savesLockedAttachmentsAsStored(PageLoader *pdfLoader) const
{
    pdf_file_security_t security;
    if (!m_keepFileSecurity || !pdfLoader || !pdfLoader->fileSecurity(security)
        || !security.decryptor || security.decryptor->IsAuthenticated() || !m_attachmentsPanel)
        return false;
    // Every one of the document's own files must still be so: one opened with the password
    // or inserted since could not be encrypted again without the key.
    const QVector<pdf_attachment_t> attachments = m_attachmentsPanel->getAttachments();
    const bool anyLocked
        = std::any_of(attachments.begin(), attachments.end(),
                      [](const pdf_attachment_t &a) { return bool(a.lockedReader); });
    const bool allStored
        = std::all_of(attachments.begin(), attachments.end(), [](const pdf_attachment_t &a) {
              return !a.documentLevel || (a.lockedReader && a.storedFile);
          });
    return anyLocked && allStored;
}

std::shared_ptr<const pdf_named_dests_t>
Document::writtenNamedDestinations(PageLoader *pdfLoader, const pdf_document_data_t *data) const
{
    const std::shared_ptr<pdf_named_dests_t> table
        = pdfLoader ? pdfLoader->namedDestinationTable() : nullptr;
    if (!table)
        return nullptr;
    // The written page of each page of the file: the first document page read from it
    // (pages inserted from elsewhere have none).
    const int filePages = qMax(0, table->filePages);
    std::vector<int> written(size_t(filePages), -1);
    bool asRead = m_pages.size() == filePages;
    for (int i = 0; i < m_pages.size(); ++i) {
        const int source = m_pages.at(i)->sourcePage;
        asRead = asRead && source == i;
        if (source >= 0 && source < filePages && written[size_t(source)] < 0)
            written[size_t(source)] = i;
    }
    // Kept as read from the file the loader reads: after a save replaced the file opened
    // first, its names are the written file's, on that file's pages.
    const PdfKeptValue kept = !data ? nullptr
        : table->fromDictionary     ? data->dests
                                    : data->nameTreeDests;
    if (asRead && kept && kept->source() == pdfLoader->fileSerial())
        return nullptr;
    std::vector<pdf_named_dest_t> &entries = table->entries;
    const auto gone = [&written, filePages](const pdf_named_dest_t &entry) {
        return entry.page < 0 || entry.page >= filePages || written[size_t(entry.page)] < 0;
    };
    entries.erase(std::remove_if(entries.begin(), entries.end(), gone), entries.end());
    for (pdf_named_dest_t &entry : entries)
        entry.page = written[size_t(entry.page)];
    return table;
}

// Whether shapes that an annotation's appearance drew are written into the page's content
// when the page is written from its shapes: text and pictures of a markup annotation's
// appearance, and (on a page of which only the annotations were read) any text, path or
// picture, which only an appearance drawn as content can have made. Signed fields and kinds
// kept as read bring their appearance with them.
static bool annotationsDrawIntoContent(const DocPage &page, bool onlyAnnotationsRead)
{
    const auto drawsContent = [onlyAnnotationsRead](const PdfShape &s) {
        if (s.m_signedAppearance || s.m_isAnnotation)
            return false;
        if (s.m_annotNumber != -1)
            return s.m_type == PdfShape::Text || s.m_type == PdfShape::Image
                || s.m_type == PdfShape::ClipImageText;
        return onlyAnnotationsRead
            && (s.m_type == PdfShape::Path || s.m_type == PdfShape::Text
                || s.m_type == PdfShape::Image || s.m_type == PdfShape::ClipImageText);
    };
    return std::any_of(page.shapes.cbegin(), page.shapes.cend(), drawsContent)
        || std::any_of(page.hiddenShapes.cbegin(), page.hiddenShapes.cend(),
                       [&](const DocPage::hidden_shape_t &h) { return drawsContent(h.shape); });
}

void Document::beginWrittenPage(PdfPageWriter *writer, DocPage *p, bool keptAsRead)
{
    const gfx_rect_t media = {0, 0, float(p->pageWidth), float(p->pageHeight)};
    writer->newPage(media, p->cropBox);
    if (p->mediaBoxAsRead.x1 > p->mediaBoxAsRead.x0 && p->pageWidth == p->widthAsRead
        && p->pageHeight == p->heightAsRead) {
        writer->setPageMediaBox(p->mediaBoxAsRead);
        writer->setPagePrintBoxes(p->printBoxesAsRead);
    }
    writer->setPageTabOrder(p->tabOrder);
    writer->setPageActions(p->pageActions);
    writer->setPageEntries(p->pageEntries);
    // A page written as read brings its font resources with it: the fonts kept for text
    // written anew would only be written a second time.
    if (!keptAsRead)
        writer->setPageKeptFonts(p->keptFonts);
}

Document::KeptPage Document::writeKeptPage(PdfPageWriter *writer, int index, PdfParser *parser,
                                           PageLoader *loader)
{
    DocPage *p = m_pages.at(index);
    if (p->loaded)
        p->commitOpenEdits();
    if (p->contentChangedSinceRead() || p->sourcePage >= parser->GetPageCount())
        return KeptPage::No;
    // A page never read has no shapes: its annotations are read the light way, as the
    // field pass reads them, and only when the file gives it any.
    bool annotations = p->loaded && p->holdsAnnotations();
    PdfObjectHolder list(parser->GetPageAnnots(p->sourcePage));
    const int count = PdfObject::ArrayLength(list.get());
    if (!p->loaded)
        annotations = count > 0;
    bool built = false;
    if (!p->loaded && annotations && loader) {
        loader->loadPageAnnotations(index, p->sourcePage);
        // Marked loaded as a built page is, its shapes take the page's crop shift, which
        // the writing takes back.
        p->setLoaded(false);
        built = true;
    }
    // An annotation whose appearance became shapes of the page's content is written with
    // that content: the page is written from its shapes. So is a page the writer cannot
    // copy; the annotations read for it are read again with its content.
    const bool drawn = annotationsDrawIntoContent(*p, built);
    if (!drawn)
        beginWrittenPage(writer, p, true);
    if (drawn || !writer->keepPageAsRead(parser, p->sourcePage, annotations)) {
        if (built)
            releaseBuiltPage(index);
        return drawn ? KeptPage::No : KeptPage::Begun;
    }
    if (p->loaded)
        p->writePdfAnnotations(writer);
    if (built)
        releaseBuiltPage(index);
    writer->endPageContent();
    return KeptPage::Written;
}

bool Document::savePdf(PageLoader *pdfLoader, PageLoader *xpsLoader, QProgressBar *bar,
                       const QString &fileName, const doc_properties_t &properties, bool signing,
                       int first, int end, QString *errorText)
{
    completePages();
    auto failWith = [errorText](const QString &reason) {
        if (errorText)
            *errorText = reason;
        debugLog(QStringLiteral("Document::savePdf: ") + reason);
        return false;
    };
    const int count = pageCount();
    const bool whole = first == -1 || end == -1;
    if (first < 0)
        first = 0;
    if (end < 0 || end > count)
        end = count;
    if (first > end)
        return failWith(QCoreApplication::translate("Document", "No pages to save."));
    // The file's own protection stays unless the user changed it.
    pdf_file_security_t security;
    bool keepSecurity
        = whole && m_keepFileSecurity && pdfLoader && pdfLoader->fileSecurity(security);
    // A file whose embedded files alone are encrypted, opened without their password, keeps
    // its protection only to write them as stored. Once they were opened with the password
    // (or none was locked), it is saved in clear, as the handler that has no key could not
    // encrypt them again.
    if (keepSecurity && !security.decryptor->IsAuthenticated())
        keepSecurity = savesLockedAttachmentsAsStored(pdfLoader);
    // An embedded file whose bytes still wait for the document's password and are not
    // written as stored would be written empty: the save fails before anything is written,
    // and the caller that can ask for the password unlocks the files first.
    if (whole && m_attachmentsPanel && !keepSecurity) {
        const QVector<pdf_attachment_t> attachments = m_attachmentsPanel->getAttachments();
        if (std::any_of(attachments.begin(), attachments.end(),
                        [](const pdf_attachment_t &a) { return bool(a.lockedReader); }))
            return failWith(QCoreApplication::translate(
                "Document",
                "The attached files are encrypted: the document is not saved "
                "without their password."));
    }
    const PdfPageWriterFactory &factory = pdfPageWriterFactory();
    if (!factory)
        return failWith(QCoreApplication::translate("Document", "No PDF writer is installed."));
    PageLoader *loader = pdfLoader ? pdfLoader : xpsLoader;

    std::unique_ptr<PdfPageWriter> writer
        = factory(fileName, end - first, signing, m_appDir, m_systemFonts);
    if (!writer)
        return failWith(QCoreApplication::translate("Document", "No PDF writer is installed."));
    writer->setTitle(properties.title);
    writer->setAuthor(properties.author);
    writer->setSubject(properties.subject);
    writer->setKeywords(properties.keywords);
    writer->setCreator(properties.creator);
    writer->setProducer(properties.producer);
    // A range of pages keeps the file's document data, but not what counts its pages (the
    // labels), opens one of them or names places on them.
    doc_properties_t options = properties;
    if (!whole && options.documentData) {
        auto data = std::make_shared<pdf_document_data_t>(*options.documentData);
        data->pageLabels.reset();
        data->openAction.reset();
        data->dests.reset();
        data->nameTreeDests.reset();
        options.documentData = data;
    }
    writer->setOptions(m_pdfA, m_reduceFileSize, m_unitsPerInch, properties.pageMode, options);
    // Links and actions kept as read from the open file, or from a file read before it,
    // lead to the pages they led to, wherever those pages went.
    tellFilePages(writer.get(), pdfLoader ? pdfLoader->fileSerial() : 0);
    // The file's named destinations follow their pages: links into the file by name (from
    // other files, or "file.pdf#name") still lead where they led.
    if (whole)
        writer->setNamedDestinations(
            writtenNamedDestinations(pdfLoader, options.documentData.get()));

    std::vector<outline_record_t> outlines;
    if (whole) {
        if (m_outlinePanel)
            m_outlinePanel->getOutlines(outlines);
        // The file's own protection stays unless the user changed it; otherwise the
        // properties say whether and how the saved file is protected.
        if (keepSecurity) {
            writer->keepEncryption(security);
        } else if (properties.protect
                   && (!properties.userPassword.isEmpty() || !properties.ownerPassword.isEmpty())) {
            setPermissions(properties);
            writer->setEncryption(m_permissions, properties.userPassword, properties.ownerPassword);
        }
    }

    // The save walks the pages twice (their fields, then their content): progress counts
    // both walks, from the first page on.
    const int steps = 2 * (end - first);
    if (bar) {
        bar->setMaximum(steps);
        bar->setValue(0);
        bar->show();
    }
    bool cancelled = false;
    const auto stepDone = [&](int done) {
        if (bar)
            bar->setValue(done);
        if (m_saveProgress && !m_saveProgress(done, steps))
            cancelled = true;
        return !cancelled;
    };
    const QString cancelText = QCoreApplication::translate("Document", "The save was cancelled.");

    m_temporaryFonts = true;
    m_savingPdf = true;
    // Every page registers its check boxes and radio buttons before the first page is
    // written, so that a radio group spread over pages becomes one field. Pages never read
    // build their annotations for it and are released again; a page whose annotations
    // cannot be fields (links only, or none) is not read for it.
    bool anyFields = false;
    for (int i = first; i < end; ++i) {
        DocPage *p = m_pages.at(i);
        if (p->loaded) {
            anyFields |= p->collectFormFields(writer.get());
        } else if (loader && loader->pageMayHoldFields(p->sourcePage)) {
            loader->loadPageAnnotations(i, p->sourcePage);
            anyFields |= p->collectFormFields(writer.get());
            releaseBuiltPage(i);
        }
        if (!stepDone(i - first + 1))
            break;
    }
    const bool embedded = whole && m_attachmentsPanel && m_attachmentsPanel->hasEmbeddedFiles();
    // Links and actions of the pages go to written pages: tell the writer which document
    // page each written page is and its height, before any page is written.
    QVector<double> heights;
    heights.reserve(end - first);
    for (int i = first; i < end; ++i)
        heights.append(m_pages.at(i)->pageHeight);
    writer->setDestinationPages(first, heights);
    // Pages imported from other files carry their layers: the catalog lists those files'
    // groups too. Pages not built yet are the opened file's.
    QList<PdfKeptValue> layerFiles;
    for (int i = first; i < end; ++i) {
        if (m_pages.at(i)->loaded)
            m_pages.at(i)->collectLayerFiles(layerFiles);
    }
    for (const PdfKeptValue &file : std::as_const(layerFiles))
        writer->addLayerFile(file);
    writer->begin(anyFields, !outlines.empty(), embedded);
    if (cancelled)
        writer->fail(cancelText);
    int namedFaces = 0;
    // Pages of the open PDF file whose content the user did not change are written as the
    // file has them: their content is neither read nor written anew, only their annotations
    // are. Reduce File Size makes smaller images on every page, and PDF/A writes every page
    // anew; so does a save asked to rewrite every page.
    PdfParser *const keptFrom
        = pdfLoader && !m_rewritePages && !m_reduceFileSize && !m_pdfA && m_unitsPerInch == 72
        ? pdfLoader->pageParser()
        : nullptr;
    for (int i = first; i < end && !cancelled; ++i) {
        DocPage *p = m_pages.at(i);
        const KeptPage kept = keptFrom && p->sourcePage >= 0
            ? writeKeptPage(writer.get(), i, keptFrom, loader)
            : KeptPage::No;
        if (kept == KeptPage::Written) {
            if (!stepDone(end - first + i - first + 1))
                writer->fail(cancelText);
            continue;
        }
        const bool built = !p->loaded && buildMissingPage(i, loader);
        if (!p->loaded && !built) {
            writer->fail(
                QCoreApplication::translate("Document", "Page %1 could not be read.").arg(i + 1));
            break;
        }
        // The faces a PDF file's fonts brought along (they carry the font object's number)
        // keep the names the file gave them.
        for (; namedFaces < m_fontFaces.count(); ++namedFaces) {
            const font_face_entry_t *entry = m_fontFaces.at(namedFaces);
            if (entry && entry->fontId > 0)
                writer->nameFontFace(entry->face, entry->lookupName);
        }
        if (kept != KeptPage::Begun)
            beginWrittenPage(writer.get(), p);
        else
            writer->setPageKeptFonts(p->keptFonts);
        p->writePdfContent(writer.get());
        writer->endPageContent();
        if (built)
            releaseBuiltPage(i);
        if (!stepDone(end - first + i - first + 1))
            writer->fail(cancelText);
    }
    if (whole && !cancelled) {
        writer->writeOutlines(outlines);
        if (embedded) {
            QVector<pdf_attachment_t> attachments = m_attachmentsPanel->getAttachments();
            writer->writeEmbeddedFiles(attachments);
        }
    }
    const bool ok = writer->close();
    const QString reason = writer->errorText();
    writer.reset();
    m_temporaryFonts = false;
    m_savingPdf = false;
    purgeTemporaryFonts();
    if (bar)
        bar->hide();
    if (!ok)
        return failWith(reason.isEmpty()
                            ? QCoreApplication::translate("Document", "The file was not written.")
                            : reason);
    return true;
}

void Document::renumberSourcePages()
{
    // The written file holds each page as it is now: its turn and boxes are as read, but a
    // change its undo records hold is in that file, and undoing it leaves the file's page.
    for (int i = 0; i < m_pages.size(); ++i) {
        DocPage *p = m_pages.at(i);
        p->sourcePage = i;
        p->contentRewritten = false;
        p->contentRewritten = p->contentChangedSinceRead();
    }
}
