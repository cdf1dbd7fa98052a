#pragma once

// The loader of an open XPS document: owns the package, the document record and the page
// drawing machinery; creates one empty page per package page and a thumbnail for each when
// the file is opened, fills the bookmark panel from the document structure, and draws single
// pages into the document on request.

#include "model/PageLoader.h"
#include "pdf/PdfRecords.h"
#include "xps/XpsFormat.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class BookmarkSink;
class ThumbnailSink;
class DocumentSink;
class XpsPackage;
class XpsPageDevice;
class XpsPageReader;
class ZipPackageReader;
struct xps_document_t;
struct xps_page_entry_t;
struct xml_node_t;

class xpsParser : public QObject, public PageLoader
{
    Q_OBJECT

public:
    explicit xpsParser(QObject *parent = nullptr);
    ~xpsParser() override;

    void setBookmarksTree(BookmarkSink *tree) { m_bookmarkTree = tree; }

    // Reads the package and creates the pages. False when the file is no readable zip
    // package or holds no page; lastError() then says why.
    bool openFile(const QString &fileName, ThumbnailSink *thumbnails, DocumentSink *document);
    // The same over a package held in memory (the bytes are copied).
    bool openMemory(const QByteArray &bytes, ThumbnailSink *thumbnails, DocumentSink *document);
    // The package set-up after a save: no properties, outline, pages or thumbnails.
    void reopenFile(const QString &fileName, ThumbnailSink *thumbnails, DocumentSink *document);

    PdfInfo info() const { return m_info; }
    // The package's core properties as the document properties show and save them (title,
    // author, subject, keywords, creator, producer, category, description); the other
    // fields stay as they are.
    void readDocumentProperties(doc_properties_t &properties) const;
    int pageCount() const { return m_pageCount; }
    // The part name of a package page (0-based), empty outside the list.
    QString pagePartName(int pageNumber) const;
    QString lastError() const { return m_lastError; }
    // Whether the last loadPage could read its page.
    bool lastPageRead() const { return m_lastPageRead; }
    XpsPageReader *pageReader() const { return m_reader.get(); }
    const QMap<QString, int> &linkTargets() const { return m_linkTargets; }
    // The page (1 for the first) a hyperlink's target names; 0 when it names none.
    int linkedPage(const QString &target) const;

    void loadPage(int slot, int pageNumber, bool notify) override;

    void setAbort() { m_abort.store(true); }
    bool isAborted() const { return m_abort.load(); }

    // Largest outline the loader builds.
    static constexpr int kMaxOutlineEntries = 1 << 20;

signals:
    void updatePage(int slot);
    void Exit();

private:
    bool openPackage(std::unique_ptr<XpsPackage> package, ThumbnailSink *thumbnails,
                     DocumentSink *document, bool full);
    void renderPage(xps_document_t *doc, xps_page_entry_t *page);
    void readCoreProperties();
    void readLinkTargets(xps_document_t *doc);
    void readDocumentStructure(xps_document_t *doc);
    void readOutline(xml_node_t *root);
    void buildOutlineTree();
    void freeDocument();

    std::unique_ptr<XpsPageDevice> m_device;
    std::unique_ptr<XpsPageReader> m_reader;
    std::unique_ptr<XpsPackage> m_package;
    xps_document_t *m_doc = nullptr;
    int m_pageCount = 0;
    std::atomic<bool> m_abort {false};
    int m_currentSlot = 0;
    DocumentSink *m_document = nullptr;
    ThumbnailSink *m_thumbnails = nullptr;
    QVector<pdf_bookmarks> m_outline;
    PdfInfo m_info;
    QMap<QString, int> m_linkTargets;
    BookmarkSink *m_bookmarkTree = nullptr;
    QString m_lastError;
    bool m_lastPageRead = false;
};

// Text of markup with its predefined and numeric character references decoded.
QString xpsDecodeEntities(const QByteArray &utf8);
