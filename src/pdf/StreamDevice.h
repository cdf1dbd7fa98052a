#pragma once

#include "core/DebugLog.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

class LargePageBlock;

// The engine's byte stream: either memory mode, over a byte array that the stream owns,
// or file mode, over a named file. Memory mode has one position shared by reading and
// writing, so what was written is read back after a rewind (close() or seek(0)).
//
// End of input is signalled through lastCount(): the number of bytes the most recent
// read or write moved (-1 on a new stream). After readByte() a count of 0 or less means
// that no byte was available.
//
// File offsets in the engine are 32-bit, so files of 2 GiB or more are refused.
class StreamDevice
{
public:
    // Largest file the engine reads: offsets inside it must fit a signed 32-bit value.
    static constexpr qint64 maxFileSize = 0x7fffffff;

    StreamDevice();
    // Memory mode over a copy of the bytes, rewound to offset 0.
    explicit StreamDevice(const QByteArray &bytes);
    ~StreamDevice();

    StreamDevice(const StreamDevice &) = delete;
    StreamDevice &operator=(const StreamDevice &) = delete;

    // Opens the named file read-only; on failure the stream stays in memory mode.
    void setFileName(const QString &fileName);
    // Opens the file named by setFileName() with the given mode; true on success.
    bool open(QIODevice::OpenMode mode);
    // File mode: closes the file. Memory mode: rewinds to offset 0.
    void close();

    // Moves the position and returns the position afterwards; a failed seek (negative
    // offset) leaves it unchanged. In memory mode a seek beyond the end is allowed and
    // reads nothing there.
    qint64 seek(qint64 offset)
    {
        if (offset >= 0 && !m_fileMode) {
            m_memPos = offset;
            return offset;
        }
        if (offset >= 0 && m_map) {
            m_mapPos = offset;
            return offset;
        }
        return seekSlow(offset);
    }
    qint64 pos() const
    {
        if (!m_fileMode)
            return m_memPos;
        return m_map ? m_mapPos : filePos();
    }
    // Steps back one byte, as seek(pos() - 1) does; nothing at offset 0. Inline: the
    // tokenizer's look-ahead gives back a byte after nearly every token.
    void stepBack()
    {
        if (!m_fileMode) {
            if (m_memPos > 0)
                --m_memPos;
        } else if (m_map) {
            if (m_mapPos > 0)
                --m_mapPos;
        } else {
            const qint64 p = filePos();
            if (p > 0)
                seekSlow(p - 1);
        }
    }
    qint64 size() const;
    bool isFileMode() const { return m_fileMode; }
    int lastCount() const { return m_lastCount; }

    // One byte as 0..255; when lastCount() is 0 or below afterwards there was none and
    // the result (-1) means nothing. Inline: the tokenizer reads every byte through it.
    int readByte()
    {
        if (!m_fileMode) {
            if (m_memPos < m_bytes.size()) {
                m_lastCount = 1;
                return uchar(m_bytes.constData()[m_memPos++]);
            }
        } else if (m_map && m_mapPos < m_mapSize) {
            m_lastCount = 1;
            return m_map[m_mapPos++];
        }
        return readByteSlow();
    }
    // Reads up to n bytes; returns the number read (also in lastCount()).
    int read(char *buffer, int n);
    // Reads up to n bytes into a byte array (sets lastCount()).
    QByteArray readBytes(int n);
    int write(const char *bytes, int n);
    int write(const QByteArray &bytes) { return write(bytes.constData(), int(bytes.size())); }
    int writeString(const char *text);
    // Writes one byte; lastCount() is left unchanged.
    void writeByte(char byte);

    // Memory mode contents (empty in file mode). The filters read and replace whole
    // buffers through these instead of byte by byte.
    const QByteArray &buffer() const { return m_bytes; }
    // Memory mode: replaces the contents and rewinds to offset 0.
    void setBuffer(const QByteArray &bytes);
    // All bytes of the stream from offset 0 to the end, in either mode; the position is
    // left where it was.
    QByteArray readAll();

private:
    int readByteSlow();
    // seek() and pos() of a file that is read through QFile (not held in memory).
    qint64 seekSlow(qint64 offset);
    qint64 filePos() const;
    QFile &file();
    void closeFile();
    bool attachFile(QIODevice::OpenMode mode);

    QByteArray m_bytes;
    qint64 m_memPos = 0;
    // The file of file mode; memory-mode streams (nearly all of them) never create one.
    std::unique_ptr<QFile> m_file;
    // Read-only file mode holds the whole file in memory (see attachFile); the tokenizer
    // then reads without system calls.
    std::unique_ptr<LargePageBlock> m_fileBytes;
    const uchar *m_map = nullptr;
    qint64 m_mapSize = 0;
    qint64 m_mapPos = 0;
    // The file's size when it was opened.
    qint64 m_openSize = 0;
    int m_lastCount = -1;
    bool m_fileMode = false;
};
