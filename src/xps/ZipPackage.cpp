#include "xps/ZipPackage.h"

#include "core/DebugLog.h"
#include "core/gfx_memory.h"
#include "xps/ZipLibrary.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// libzip's functions, once a reader or writer has found the library there (zipAvailable):
// an archive handle exists only then.
const ZipLibrary &lib()
{
    return *zipLibrary();
}

// Whether libzip could be loaded; when not, the reason is logged for the command `what`.
bool zipAvailable(const char *what)
{
    QString error;
    if (zipLibrary(&error))
        return true;
    debugLog(QString("%1: %2").arg(QString::fromLatin1(what), error));
    return false;
}

} // namespace

package_part_t *package_part_create(const char *name, int length)
{
    if (length < 0)
        return nullptr;
    auto *part = static_cast<package_part_t *>(gfx_malloc(sizeof(package_part_t)));
    part->name = gfx_strdup(name ? name : "");
    part->length = length;
    part->data = static_cast<char *>(gfx_malloc(size_t(length) + 1));
    part->data[length] = 0;
    return part;
}

void package_part_free(package_part_t *part)
{
    if (!part)
        return;
    free(part->name);
    free(part->data);
    free(part);
}

ZipPackageReader::ZipPackageReader(const QString &fileName)
{
    if (!zipAvailable("ZipPackageReader"))
        return;
    int error = 0;
    m_zip = lib().zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!m_zip)
        debugLog(QString("ZipPackageReader::ZipPackageReader: cannot open %1 (libzip error %2)")
                     .arg(fileName)
                     .arg(error));
}

ZipPackageReader *ZipPackageReader::fromMemory(const QByteArray &bytes)
{
    auto *reader = new ZipPackageReader;
    reader->m_memory = bytes;
    reader->m_memory.detach();
    if (!zipAvailable("ZipPackageReader::fromMemory"))
        return reader;
    zip_error_t error;
    lib().zip_error_init(&error);
    zip_source_t *source = lib().zip_source_buffer_create(
        reader->m_memory.constData(), zip_uint64_t(reader->m_memory.size()), 0, &error);
    if (source) {
        reader->m_zip = lib().zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!reader->m_zip)
            lib().zip_source_free(source);
    }
    lib().zip_error_fini(&error);
    return reader;
}

ZipPackageReader::~ZipPackageReader()
{
    if (m_zip)
        lib().zip_discard(m_zip);
}

bool ZipPackageReader::readEntry(const QByteArray &entry, QByteArray &out, qint64 budget) const
{
    const zip_int64_t index = lib().zip_name_locate(m_zip, entry.constData(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return false;
    zip_stat_t st;
    lib().zip_stat_init(&st);
    if (lib().zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0
        || !(st.valid & ZIP_STAT_SIZE))
        return false;
    // The size is the archive's word: check it before anything is allocated.
    if (st.size > zip_uint64_t(budget)) {
        debugLog(QString("ZipPackageReader::readPart: %1 declares %2 bytes, above the cap of %3")
                     .arg(QString::fromUtf8(entry))
                     .arg(qulonglong(st.size))
                     .arg(budget));
        return false;
    }
    if (st.size == 0) {
        out.clear();
        return true;
    }
    zip_file_t *file = lib().zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file)
        return false;
    // The buffer grows with the bytes that really inflate: an entry that declares far more
    // than it holds costs what it holds, not what it declares.
    constexpr zip_int64_t kChunk = 1 << 20;
    QByteArray bytes;
    zip_int64_t done = 0;
    while (done < zip_int64_t(st.size)) {
        const zip_int64_t want = std::min<zip_int64_t>(kChunk, zip_int64_t(st.size) - done);
        if (bytes.capacity() < done + want)
            bytes.reserve(std::max<qsizetype>(2 * bytes.capacity(), qsizetype(done + want)));
        bytes.resize(qsizetype(done + want));
        const zip_int64_t n = lib().zip_fread(file, bytes.data() + done, zip_uint64_t(want));
        if (n <= 0)
            break;
        done += n;
    }
    // The data must match the size it declares; a short or damaged entry is refused.
    // Nothing may follow, and the check sum at the end must hold.
    char extra;
    const bool clean = done == zip_int64_t(st.size) && lib().zip_fread(file, &extra, 1) == 0;
    lib().zip_fclose(file);
    if (!clean) {
        debugLog(QString("ZipPackageReader::readPart: %1 does not hold the %2 bytes it declares")
                     .arg(QString::fromUtf8(entry))
                     .arg(qulonglong(st.size)));
        return false;
    }
    bytes.resize(qsizetype(done));
    out = bytes;
    return true;
}

QByteArray ZipPackageReader::readPart(const QString &partName) const
{
    return readPart(partName, kMaxPartSize);
}

QByteArray ZipPackageReader::readPart(const QString &partName, qint64 cap) const
{
    cap = std::min(cap, kMaxPartSize);
    if (!m_zip || cap <= 0)
        return QByteArray();
    QByteArray name = partName.toUtf8();
    if (name.startsWith('/'))
        name.remove(0, 1);
    // Names that climb out of a folder lose their leading folders until no ".." is left.
    while (name.contains("..")) {
        const qsizetype slash = name.indexOf('/');
        if (slash < 0)
            break;
        name.remove(0, slash + 1);
    }
    QByteArray whole;
    if (readEntry(name, whole, cap) && !whole.isEmpty())
        return whole;
    // Interleaved pieces, joined in order; together they stay within the cap.
    QByteArray joined;
    int n = 0;
    for (;; ++n) {
        QByteArray piece;
        const QByteArray entry = name + "/[" + QByteArray::number(n) + "].piece";
        if (!readEntry(entry, piece, cap - joined.size()) || piece.isEmpty())
            break;
        joined += piece;
    }
    QByteArray last;
    const QByteArray lastEntry = name + "/[" + QByteArray::number(n) + "].last.piece";
    if (readEntry(lastEntry, last, cap - joined.size()))
        joined += last;
    return joined;
}

ZipPackageWriter::ZipPackageWriter(const QString &fileName)
    : m_fileName(fileName)
{
    if (!zipAvailable("ZipPackageWriter"))
        return;
    int error = 0;
    // libzip writes the archive into a temporary file beside the target when it closes
    // and renames it over the target only when everything was written.
    m_zip = lib().zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                           &error);
    if (!m_zip)
        debugLog(QString("ZipPackageWriter::ZipPackageWriter: cannot open %1 (libzip error %2)")
                     .arg(fileName)
                     .arg(error));
}

ZipPackageWriter::~ZipPackageWriter()
{
    if (m_zip)
        lib().zip_discard(m_zip);
}

bool ZipPackageWriter::addFile(const QString &name, const QByteArray &bytes)
{
    if (!m_zip)
        return false;
    void *copy = nullptr;
    if (!bytes.isEmpty()) {
        copy = malloc(size_t(bytes.size()));
        if (!copy) {
            m_failed = true;
            return false;
        }
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    zip_source_t *source = lib().zip_source_buffer(m_zip, copy, zip_uint64_t(bytes.size()), 1);
    if (!source) {
        free(copy);
        m_failed = true;
        return false;
    }
    const zip_int64_t index = lib().zip_file_add(m_zip, name.toUtf8().constData(), source,
                                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        lib().zip_source_free(source);
        debugLog(QString("ZipPackageWriter::addFile: cannot add %1: %2")
                     .arg(name, QString::fromUtf8(lib().zip_strerror(m_zip))));
        m_failed = true;
        return false;
    }
    lib().zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    return true;
}

bool ZipPackageWriter::close()
{
    if (!m_zip)
        return false;
    if (m_failed) {
        lib().zip_discard(m_zip);
        m_zip = nullptr;
        return false;
    }
    const int r = lib().zip_close(m_zip);
    if (r != 0) {
        debugLog(QString("ZipPackageWriter::close: cannot write %1: %2")
                     .arg(m_fileName, QString::fromUtf8(lib().zip_strerror(m_zip))));
        lib().zip_discard(m_zip);
    }
    m_zip = nullptr;
    return r == 0;
}
