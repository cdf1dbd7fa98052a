#pragma once

#include "pdf/jbig2/Jbig2ArithmeticDecoder.h"
#include "pdf/jbig2/Jbig2ByteReader.h"
#include "pdf/jbig2/Jbig2HuffmanDecoder.h"
#include "pdf/jbig2/Jbig2MmrDecoder.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class Jbig2Bitmap;
class Segment;
class PageInformationSegment;

// The header that starts every segment.
struct Jbig2SegmentHeader
{
    static constexpr quint32 lengthUnknown = 0xFFFFFFFF;

    quint32 segmentNumber = 0;
    int type = 0;
    bool pageAssociationIs4Bytes = false;
    quint32 referredToCount = 0;
    std::vector<quint16> retentionFlags;
    std::vector<quint32> referredToSegments;
    quint32 pageAssociation = 0;
    quint32 dataLength = 0;
};

// Decodes the JBIG2 data of one PDF stream (with its optional globals) into the pixels of
// page 1. Every size read from the data is checked against limits before anything is
// allocated; when the image's declared size is known the limits follow it.
class Jbig2Decoder
{
public:
    Jbig2Decoder();
    ~Jbig2Decoder();
    Jbig2Decoder(const Jbig2Decoder &) = delete;
    Jbig2Decoder &operator=(const Jbig2Decoder &) = delete;

    // The image's declared width and height (0: not known); call before decode().
    void setImageSize(qint64 width, qint64 height);
    void decode(const uint8_t *data, qint64 length, const uint8_t *globals, qint64 globalsLength);

    // Page 1's bitmap, or null when the data held no page 1.
    const Jbig2Bitmap *pageBitmap() const;

    Segment *findSegment(quint32 number) const;
    PageInformationSegment *findPageSegment(quint32 page) const;
    Jbig2Bitmap *findBitmap(quint32 number) const;
    void addBitmap(std::unique_ptr<Jbig2Bitmap> bitmap);

    int readByte() { return m_reader.readByte(); }
    quint32 readBits(int n) { return m_reader.readBits(n); }
    int readBit() { return m_reader.readBit(); }
    void alignToByte() { m_reader.alignToByte(); }
    void skip(qint64 count) { m_reader.skip(count); }

    Jbig2ByteReader &reader() { return m_reader; }
    Jbig2ArithmeticDecoder &arithmeticDecoder() { return m_arithmetic; }
    Jbig2HuffmanDecoder &huffmanDecoder() { return m_huffman; }
    Jbig2MmrDecoder &mmrDecoder() { return m_mmr; }

    // Largest bitmap (in pixels) that one allocation may have.
    qint64 maxBitmapPixels() const { return m_maxBitmapPixels; }
    // Charges decoding work (pixels decoded, allocated or combined, values decoded).
    // False once the budget is spent: a broken or hostile stream cannot run for long.
    bool spend(qint64 units);
    bool aborted() const { return m_aborted; }
    int numberOfPages() const { return m_numberOfPages; }
    bool randomAccess() const { return m_randomAccess; }

    // Writes one message to the debug log.
    static void log(const QString &message);

private:
    bool checkFileSignature();
    void readFileHeader();
    void readSegments();
    bool readSegmentHeader(Jbig2SegmentHeader &header);
    std::unique_ptr<Segment> createSegment(std::unique_ptr<Jbig2SegmentHeader> header);
    // Reads one segment's data from the reader's position; returns false when reading
    // has to stop.
    bool readSegmentData(Segment *segment, qint64 dataStart);

    Jbig2ByteReader m_reader;
    bool m_pagesKnown = false;
    bool m_randomAccess = false;
    int m_numberOfPages = -1;
    std::vector<std::unique_ptr<Segment>> m_segments;
    std::vector<std::unique_ptr<Jbig2Bitmap>> m_intermediate;
    Jbig2ArithmeticDecoder m_arithmetic;
    Jbig2HuffmanDecoder m_huffman;
    Jbig2MmrDecoder m_mmr;
    qint64 m_maxBitmapPixels;
    qint64 m_budget;
    qint64 m_declaredPixels = 0;
    quint64 m_chargedDecisions = 0;
    bool m_aborted = false;
    bool m_endOfFile = false;
};

// The call interface of the JBIG2Decode filter. A handle is the caller's storage for one
// decoder pointer.
void jbig2Create(Jbig2Decoder **handle);
// Ties the decoder's size limits to the image's /Width and /Height (optional).
void jbig2SetImageSize(Jbig2Decoder **handle, qint64 width, qint64 height);
void jbig2Decode(Jbig2Decoder **handle, const uint8_t *data, qint64 length, const uint8_t *globals,
                 qint64 globalsLength);
// Width × height of page 1, 0 without page 1.
quint32 jbig2PageByteSize(Jbig2Decoder **handle);
// Page 1's pixels, one byte each (0 or 255), rows top to bottom; null without page 1.
const uint8_t *jbig2PageData(Jbig2Decoder **handle);
int jbig2PageWidth(Jbig2Decoder **handle);
int jbig2PageHeight(Jbig2Decoder **handle);
void jbig2Destroy(Jbig2Decoder **handle);
