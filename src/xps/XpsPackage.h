#pragma once

// The structure of an XPS package: the start part through the package relationships, the
// FixedDocumentSequence, its FixedDocuments and their pages in order; single FixedPage parts
// loaded and freed on demand; resource dictionaries.

#include "xps/XpsDocument.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

class ZipPackageReader;
class XpsPageDevice;
struct package_part_t;
struct xml_node_t;

// Relationship types the reader follows.
inline constexpr char kXpsFixedRepresentation[]
    = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr char kXpsDocumentStructure[]
    = "http://schemas.microsoft.com/xps/2005/06/documentstructure";
inline constexpr char kOpcCoreProperties[]
    = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

class XpsPackage
{
public:
    XpsPackage(const QString &fileName, XpsPageDevice *device);
    // A package over an archive already opened (from memory, for example); takes it.
    XpsPackage(ZipPackageReader *reader, XpsPageDevice *device);
    ~XpsPackage();
    XpsPackage(const XpsPackage &) = delete;
    XpsPackage &operator=(const XpsPackage &) = delete;

    ZipPackageReader *zipReader() const { return m_zip.get(); }
    bool isReadable() const;

    // A new part, or none when it is missing or empty.
    package_part_t *readPart(const char *name) const;
    QByteArray readPartBytes(const char *name) const;
    // The same with a lower cap (see ZipPackageReader::readPart).
    QByteArray readPartBytes(const char *name, qint64 cap) const;

    // Allocates a document record (always handed out) and fills it; 0 or -1.
    int readDocument(xps_document_t **out);
    int readStructure(xps_document_t *doc);
    int scanPart(xps_document_t *doc, const char *name);
    static int pageCount(const xps_document_t *doc);
    // The link targets of the first FixedDocument (name -> 1-based page in that document),
    // gathered by readStructure from the parse it makes anyway.
    const QMap<QString, int> &linkTargets() const { return m_linkTargets; }
    int getPage(xps_page_entry_t **out, xps_document_t *doc, int index);
    int loadFixedPage(xps_page_entry_t *page);
    static void releasePage(xps_page_entry_t *page);

    // Resource dictionaries; 0 or -1. A dictionary read from its own part may name a further
    // part through Source; such chains are followed at most kMaxDictionaryChain deep and
    // never back to a part already on the chain.
    int readResourceDictionary(xps_resource_t **out, const char *base, xml_node_t *element);
    int readResourceDictionaryPart(xps_resource_t **out, const char *base, const char *source);

    static constexpr int kMaxDictionaryChain = 8;
    // Largest relationships, FixedDocumentSequence or FixedDocument entry that is read: these
    // are lists of references to other entries (with link targets), far smaller than page
    // markup.
    static constexpr qint64 kMaxStructurePartSize = 16ll * 1024 * 1024;

private:
    int readDictionary(xps_resource_t **out, const char *base, xml_node_t *element, int depth,
                       const char *const *chain);
    int readDictionaryPart(xps_resource_t **out, const char *base, const char *source, int depth,
                           const char *const *chain);
    int scanPart(xps_document_t *doc, const char *name, QMap<QString, int> *linkTargets);
    void scanTree(xps_document_t *doc, xml_node_t *root);

    XpsPageDevice *m_device;
    std::unique_ptr<ZipPackageReader> m_zip;
    QMap<QString, int> m_linkTargets;
};

// The folder of a part name: the name up to its last "/" (without it); "" for top-level
// names.
QByteArray xpsPartFolder(const char *name);
