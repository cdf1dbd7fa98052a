#include "pdf/StreamDevice.h"

#include "core/LargePages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Reads bytes [from, to) of the file into memory; the bytes read before an error or the end
// of the file (a file that shrank while it was read).
qint64 readRange(int fd, uchar *into, qint64 from, qint64 to)
{
    qint64 at = from;
    while (at < to) {
        const ssize_t n = pread(fd, into + at, size_t(to - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    return at - from;
}

} // namespace

StreamDevice::StreamDevice() = default;

QFile &StreamDevice::file()
{
    if (!m_file)
        m_file = std::make_unique<QFile>();
    return *m_file;
}

StreamDevice::StreamDevice(const QByteArray &bytes)
    : m_bytes(bytes)
{
}

StreamDevice::~StreamDevice()
{
    closeFile();
}

void StreamDevice::closeFile()
{
    m_fileBytes.reset();
    m_map = nullptr;
    m_mapSize = 0;
    m_mapPos = 0;
    if (m_file && m_file->isOpen())
        m_file->close();
    m_fileMode = false;
}

bool StreamDevice::attachFile(QIODevice::OpenMode mode)
{
    if (!file().open(mode))
        return false;
    const qint64 fileSize = file().size();
    if (fileSize > maxFileSize) {
        // Offsets are 32-bit throughout the engine; a larger file would wrap them.
        debugLog(QString("StreamDevice::open: File of %1 bytes is too large: %2")
                     .arg(fileSize)
                     .arg(file().fileName()));
        file().close();
        return false;
    }
    // Files above this size are read through the file on demand instead of copied whole.
    constexpr qint64 maxCopiedFileSize = qint64(512) << 20;
    if (mode == QIODevice::ReadOnly && fileSize > 0 && fileSize <= maxCopiedFileSize) {
        // The whole file is read into memory rather than mapped: a mapped file that another
        // program truncates ends the process with SIGBUS on the next access, while a copy
        // stays readable. One read of the page cache costs about what faulting the pages
        // of a mapping in would.
        // The copy lives in large pages where the system has them: a copy in small pages
        // costs a page fault for every 4 KiB the read and the parser touch.
        m_fileBytes = std::make_unique<LargePageBlock>(size_t(fileSize));
        if (m_fileBytes->data()) {
            const qint64 got = readRange(file().handle(), m_fileBytes->data(), 0, fileSize);
            if (got < fileSize) {
                debugLog(QString("StreamDevice::open: Read %1 of %2 bytes (the file shrank "
                                 "while it was read): %3")
                             .arg(got)
                             .arg(fileSize)
                             .arg(file().fileName()));
            }
            m_map = m_fileBytes->data();
            m_mapSize = got;
        }
    }
    m_mapPos = 0;
    m_openSize = fileSize;
    m_fileMode = true;
    return true;
}

void StreamDevice::setFileName(const QString &fileName)
{
    closeFile();
    file().setFileName(fileName);
    attachFile(QIODevice::ReadOnly);
}

bool StreamDevice::open(QIODevice::OpenMode mode)
{
    closeFile();
    return attachFile(mode);
}

void StreamDevice::close()
{
    if (m_fileMode)
        closeFile();
    else
        m_memPos = 0;
}

qint64 StreamDevice::seekSlow(qint64 offset)
{
    if (offset >= 0) {
        if (!m_fileMode)
            m_memPos = offset;
        else if (m_map)
            m_mapPos = offset;
        else
            file().seek(offset);
    }
    return pos();
}

qint64 StreamDevice::filePos() const
{
    return m_file ? m_file->pos() : 0;
}

qint64 StreamDevice::size() const
{
    if (!m_fileMode)
        return m_bytes.size();
    return m_map ? m_mapSize : (m_file ? m_file->size() : 0);
}

int StreamDevice::readByteSlow()
{
    if (m_fileMode && !m_map) {
        char c = 0;
        if (file().getChar(&c)) {
            m_lastCount = 1;
            return uchar(c);
        }
    }
    m_lastCount = 0;
    return -1;
}

int StreamDevice::read(char *buffer, int n)
{
    if (n <= 0 || !buffer) {
        m_lastCount = 0;
        return 0;
    }
    qint64 got = 0;
    if (!m_fileMode) {
        got = std::clamp<qint64>(m_bytes.size() - m_memPos, 0, n);
        if (got > 0)
            std::memcpy(buffer, m_bytes.constData() + m_memPos, size_t(got));
        m_memPos += got;
    } else if (m_map) {
        got = std::clamp<qint64>(m_mapSize - m_mapPos, 0, n);
        if (got > 0)
            std::memcpy(buffer, m_map + m_mapPos, size_t(got));
        m_mapPos += got;
    } else {
        const qint64 at = file().pos();
        got = std::max<qint64>(file().read(buffer, n), 0);
        if (got < n && file().openMode() == QIODevice::ReadOnly && at + got < m_openSize) {
            debugLog(QString("StreamDevice::read: The file ended at %1 of %2 bytes (truncated "
                             "while open?): %3")
                         .arg(at + got)
                         .arg(m_openSize)
                         .arg(file().fileName()));
        }
    }
    m_lastCount = int(got);
    return m_lastCount;
}

QByteArray StreamDevice::readBytes(int n)
{
    QByteArray out;
    if (n <= 0) {
        m_lastCount = 0;
        return out;
    }
    // Never allocate more than what is left of the stream: n may come from a hostile file.
    const qint64 left = std::max<qint64>(size() - pos(), 0);
    out.resize(qsizetype(std::min<qint64>(n, left)));
    const int got = read(out.data(), int(out.size()));
    out.resize(got);
    return out;
}

int StreamDevice::write(const char *bytes, int n)
{
    if (n <= 0 || !bytes) {
        m_lastCount = 0;
        return 0;
    }
    if (!m_fileMode) {
        const qint64 end = m_memPos + n;
        if (end > maxFileSize) {
            debugLog("StreamDevice::write: Memory stream would exceed 2 GiB");
            m_lastCount = 0;
            return 0;
        }
        if (end > m_bytes.size()) {
            // Writing past the end (after a seek beyond it) fills the gap with zeros.
            m_bytes.resize(qsizetype(end), '\0');
        }
        std::memcpy(m_bytes.data() + m_memPos, bytes, size_t(n));
        m_memPos = end;
        m_lastCount = n;
        return n;
    }
    if (m_map) {
        // A read-only mapped file takes no writes.
        m_lastCount = 0;
        return 0;
    }
    m_lastCount = int(std::max<qint64>(file().write(bytes, n), 0));
    return m_lastCount;
}

int StreamDevice::writeString(const char *text)
{
    if (!text) {
        m_lastCount = 0;
        return 0;
    }
    return write(text, int(std::strlen(text)));
}

void StreamDevice::writeByte(char byte)
{
    const int keep = m_lastCount;
    write(&byte, 1);
    m_lastCount = keep;
}

void StreamDevice::setBuffer(const QByteArray &bytes)
{
    if (m_fileMode)
        closeFile();
    m_bytes = bytes;
    m_memPos = 0;
}

QByteArray StreamDevice::readAll()
{
    if (!m_fileMode)
        return m_bytes;
    if (m_map)
        return QByteArray(reinterpret_cast<const char *>(m_map), qsizetype(m_mapSize));
    const qint64 keep = file().pos();
    file().seek(0);
    QByteArray out = file().readAll();
    file().seek(keep);
    return out;
}
