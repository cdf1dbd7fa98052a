#pragma once

// Zip packages (XPS, DOCX): reading parts by name, writing parts one by one, and the
// buffer in which the XPS reader holds a part it has read.
//
// Entry names in a package are never used as file-system paths: the reader only looks
// them up inside the archive, and the writer stores the names it is given.

#include <QByteArray>
#include <QString>

struct zip;
typedef struct zip zip_t;

// One part read from a package: the name as it was asked for, the byte count and the
// bytes followed by one zero byte (so that markup can be read as zero-terminated text).
struct package_part_t
{
    char *name;
    int length;
    char *data;
};

// A new part with a copy of the name and length + 1 bytes of data whose last byte is 0;
// the caller fills the first length bytes. None for a negative length.
package_part_t *package_part_create(const char *name, int length);
void package_part_free(package_part_t *part);

class ZipPackageReader
{
public:
    // Opens the archive read-only; isReadable() tells whether that worked.
    explicit ZipPackageReader(const QString &fileName);
    // Opens an archive held in memory (the bytes are copied).
    static ZipPackageReader *fromMemory(const QByteArray &bytes);
    ~ZipPackageReader();
    ZipPackageReader(const ZipPackageReader &) = delete;
    ZipPackageReader &operator=(const ZipPackageReader &) = delete;

    bool isReadable() const { return m_zip != nullptr; }

    // The part's bytes, empty when it is missing, empty, damaged or larger than the cap.
    // A leading "/" is dropped; leading folders are dropped while the name climbs with
    // ".."; a part stored as interleaved pieces ("name/[0].piece" ... "[n].last.piece")
    // is joined.
    QByteArray readPart(const QString &name) const;
    // The same with a lower cap on the entry's bytes (whole, or all its pieces together), for
    // kinds of entry that never need kMaxPartSize; a larger one is refused with a log line.
    QByteArray readPart(const QString &name, qint64 cap) const;

    // Largest part (whole, or all its pieces together) that is ever inflated.
    static constexpr qint64 kMaxPartSize = 128ll * 1024 * 1024;

private:
    ZipPackageReader() = default;
    // One entry exactly as named; false when it is missing or cannot be read whole.
    bool readEntry(const QByteArray &entry, QByteArray &out, qint64 budget) const;

    zip_t *m_zip = nullptr;
    QByteArray m_memory;
};

class ZipPackageWriter
{
public:
    // Opens the package to write; an existing file is replaced only when close() succeeds
    // (the archive is written to a temporary file beside it and then renamed).
    explicit ZipPackageWriter(const QString &fileName);
    ~ZipPackageWriter();
    ZipPackageWriter(const ZipPackageWriter &) = delete;
    ZipPackageWriter &operator=(const ZipPackageWriter &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // Adds one part, deflated; names carry no leading slash by convention. False when the
    // writer is not open or the part cannot be added.
    bool addFile(const QString &name, const QByteArray &bytes);
    // Writes the archive and replaces the target. False when anything failed on the way:
    // the target is then left as it was.
    bool close();

private:
    zip_t *m_zip = nullptr;
    bool m_failed = false;
    QString m_fileName;
};
