#pragma once

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFLoaderTypes.h"
#include "model/PageLoader.h"
#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class PdfParser;
class PdfObject;
class SplashQPainter;
class DocumentSink;
class BookmarkSink;
class AttachmentSink;
class ThumbnailSink;
class QTreeWidgetItem;

// The PDF loader: owns the file parser and the drawing device, fills the document model
// and the side panels, and is the object on which the content interpreter and font
// loading run. One loader serves one thread at a time.
//
// The class is implemented across several files, one per topic (QPDFParser*.cpp). Its
// declaration keeps one block per topic below so that each topic's members stay together.
class QPDFParser : public QObject, public PageLoader
{
    Q_OBJECT

public:
    explicit QPDFParser(QObject *parent = nullptr, int attachmentCounter = 0);
    ~QPDFParser() override;

    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // References set by the creator before opening; a panel left null is skipped.
    void setSystemFontList(const SysFontList *list) { m_fontList = list; }
    void setThumbnails(ThumbnailSink *thumbnails) { m_thumbnails = thumbnails; }
    void setDocument(DocumentSink *document);
    void setBookmarksTree(BookmarkSink *tree) { m_bookmarkTree = tree; }
    void setAttachments(AttachmentSink *attachments) { m_attachmentPanel = attachments; }
    void setResourceDirectory(const QString &dir) { m_resourceDir = dir; }

    // 0 opened, 1 a password is needed or was wrong, -1 unreadable.
    int openFile(const QString &fileName, const QString &password);
    // Replaces the file parser by one on the file; the document model stays.
    int reopenFile(const QString &fileName, const QString &password);
    void closeFile();
    // Page count of a file through a new parser of this loader; 0 when it cannot be read.
    int pageCountOfFile(const QString &fileName, const QString &password);

    // Geometry of the current source page; with append or insert also its page slot.
    void setupPageGeometry(bool append, bool insert, int slot);
    void computePageGeometry();

    void loadPage(int slot, int pageNumber, bool notify) override;
    void runPageContents(int pageNumber);
    int importPages(const QString &fileName, const QString &password, int firstPage, int endPage,
                    int insertAfter);
    void loadPageFromFile(const QString &fileName, int pageNumber, int slot);

    void loadOpenAction();
    void loadEmbeddedFiles();
    void loadNamedDestinations();
    void loadOutlines();
    void destinationPage(PdfObject *destination, pdf_dest_t &dest);

    void loadAnnotations();
    void loadAnnotation(PdfObject *annot);
    void loadFormFonts();
    void parseDefaultAppearance(const QByteArray &bytes, pdf_annot_props_t &props);
    bool runAppearanceStream(PdfObject *annot, const float rect[4]);
    void loadSignatureField(PdfObject *field, pdf_annot_props_t &props);
    QString fullFieldName(PdfObject *field);
    void loadFileSpec(PdfObject *annot, pdf_annot_props_t &props);

    void loadAnnotActions(PdfObject *owner, QVector<pdf_action_t> &actions);
    void loadAction(PdfObject *action, QVector<pdf_action_t> &actions, const QString &trigger);

    // Read-only views for the shell, the probe and the tests.
    PdfParser *parser() const { return m_parser; }
    int pageCount() const;
    int openingPage() const { return m_openingPage; }
    QString pageMode() const { return m_pageMode; }
    PdfInfo info() const { return m_info; }
    int attachmentCounter() const { return m_attachmentCounter; }
    const QMap<QString, pdf_dest_t> &namedDestinations() const { return m_dests; }
    const pdf_page_geometry_t &currentGeometry() const { return m_geometry; }
    int sourcePage() const { return m_sourcePage; }
    // Object number of the annotation being read (-1 for a direct one), while it is read.
    int currentAnnotObject() const { return m_annotObject; }
    int targetSlot() const { return m_targetSlot; }
    QByteArray foreignFileTag() const { return m_foreignTag; }
    // Set by the shell when it stops background page reading; never cleared.
    void setAbort() { m_abort = true; }
    bool isAborted() const { return m_abort; }

    // Observers of the content each page runs and of the placement of each appearance
    // stream (for tests and tracing).
    std::function<void(int slot, const QByteArray &content)> onPageContent;
    std::function<void(const gfx_matrix_t &placement)> onAppearance;

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // ---- Fonts, CMaps and text ----

signals:
    void updatePage(int slot);
    void Exit();

private:
    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    int openParser(const QString &fileName, const QString &password);
    void setSourcePage(int pageNumber);
    void walkOutline(PdfObject *node, QTreeWidgetItem *item, int depth, QSet<int> &visited);
    pdf_bookmarks loadBookmark(PdfObject *item);
    // Calls leaf with every /Names array (true) or plain name-to-value dictionary (false).
    void walkNameTree(PdfObject *node, int depth, QSet<int> &visited,
                      const std::function<void(PdfObject *node, bool isNamesArray)> &leaf);
    // 1-based page number of a page object, -1 for any other object.
    int pageNumberOf(int objectNumber) const;
    // Height of a 1-based page's geometry; the current page's for a number outside the file.
    double pageHeightOf(int pageNumber) const;
    void enterDestination(const QString &name, PdfObject *value);
    void addFileSpec(PdfObject *spec);
    void loadFieldAnnotation(PdfObject *annot, const QString &subtype);
    void loadMarkupAnnotation(PdfObject *annot, const QString &subtype);
    void loadAppearanceOnly(PdfObject *annot);
    QString fullFieldNameAt(PdfObject *field, int depth, QSet<int> &visited);
    void loadActionChain(PdfObject *action, QVector<pdf_action_t> &actions, const QString &trigger);
    void applyNamedDest(const pdf_dest_t &dest, pdf_action_t &action) const;
    QString launchFile(PdfObject *dict);
    QString textOfValue(PdfObject *value);
    QRectF rotatedRect(const QRectF &rect) const;

    int m_attachmentCounter = 0;
    bool m_foreignFile = false;
    QByteArray m_foreignTag;
    QString m_fileName;
    QList<QPair<QString, QString>> m_formFonts;
    int m_annotNumber = -1;
    std::atomic<bool> m_abort {false};
    int m_openingPage = -1;
    QString m_pageMode;
    QString m_resourceDir;
    QMap<QString, pdf_dest_t> m_dests;
    BookmarkSink *m_bookmarkTree = nullptr;
    AttachmentSink *m_attachmentPanel = nullptr;
    ThumbnailSink *m_thumbnails = nullptr;
    DocumentSink *m_document = nullptr;
    PdfInfo m_info;
    int m_sourcePage = 0;
    int m_targetSlot = 0;
    int m_rotation = 0;
    PdfParser *m_parser = nullptr;
    QByteArray m_content;
    pdf_page_geometry_t m_geometry;
    const SysFontList *m_fontList = nullptr;
    // Object number -> 1-based page number, filled when a file is opened or imported.
    QHash<int, int> m_pageNumbers;
    int m_annotObject = -1;

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // ---- Fonts, CMaps and text ----
};
