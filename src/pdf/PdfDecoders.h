#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

// Byte-level stream decoders used by the filter chain (PdfParser::GetStreamBytes). Each one
// works on a whole input buffer and appends to an output buffer; the PdfParser members wrap
// them over StreamDevice. They keep no state between calls and never end the process: bad
// input gives a false result (and one debugLog line), never a crash.

// Largest output one decoding stage may produce for a stream that is not an image (an
// image's own declared size may raise it). Larger output fails the stage: a few kilobytes of
// Flate or LZW data can otherwise expand to gigabytes.
constexpr qint64 kMaxDecodedStreamBytes = qint64(256) << 20;
// Ceiling of the cap for an image, whatever size it declares.
constexpr qint64 kMaxDecodedImageBytes = qint64(2) << 30;

// The one log line of a stage that stops at its output cap.
void logDecodeLimit(const char *who, qint64 limit);

// Outcome of one decoding stage.
enum class DecodeResult {
    Ok, // complete output
    Damaged, // output holds what could be decoded before an error in the data
    Failed // nothing usable: the stage's input must be kept as it was
};

// The general decoders below set *limitReached (when given) when they stop at maxOutput, so
// that the filter chain can count the work against its budget.

// Flate (zlib format). The output holds everything inflated before an error; Failed when the
// output would exceed maxOutput or zlib cannot start.
// LimitLog::Quiet leaves reaching the cap unlogged (for a trial with a smaller cap).
enum class LimitLog { Log, Quiet };
// Flate inflated a piece at a time, for a reader that takes the output in order and need not
// hold it whole (the rows of a large image). Keeps a view of the input, which must outlive
// it. The plain zlib header is stepped over as in flateDecodeBytes.
class FlateReader
{
public:
    explicit FlateReader(const QByteArray &in);
    ~FlateReader();
    FlateReader(const FlateReader &) = delete;
    FlateReader &operator=(const FlateReader &) = delete;

    // Inflates up to `size` bytes into out; fewer only at the end of the data or where they
    // are damaged (logged once), after which every read gives 0.
    qint64 read(unsigned char *out, qint64 size);

private:
    struct State;
    State *m_state = nullptr;
};

// sizeHint, when positive, is the output the caller expects (an image's declared size): the
// output is allocated at that size at once (within what the input can inflate to) instead of
// growing step by step.
DecodeResult flateDecodeBytes(const QByteArray &in, QByteArray &out,
                              qint64 maxOutput = kMaxDecodedStreamBytes,
                              bool *limitReached = nullptr, LimitLog log = LimitLog::Log,
                              qint64 sizeHint = 0);

// Parameters of the PNG and TIFF predictors that may follow Flate or LZW.
struct PredictorParams
{
    int predictor = 1;
    int columns = 1;
    int colors = 1;
    int bitsPerComponent = 8;
};

// Undoes a predictor. Returns Failed for parameters whose row size is unusable (zero,
// negative, overflowing or absurdly large), Ok otherwise. Predictor 1 copies the data.
// PNG rows whose tag no PNG filter has are kept as stored; with unknownRows given they are
// counted there for the caller to report, else one line is logged for the data.
DecodeResult decodePredictorBytes(const QByteArray &in, QByteArray &out,
                                  const PredictorParams &params,
                                  qint64 maxOutput = kMaxDecodedStreamBytes,
                                  bool *limitReached = nullptr, qint64 *unknownRows = nullptr);

// LZW with codes packed most significant bit first. earlyChange 1 widens the codes one code
// early, as PDF writers do by default. Damaged when the data hold a code that is not yet
// defined or fill the table without a clear code; Failed for the LSB-first flavour (data
// starting 00 01) and for output above maxOutput.
class PdfLzwDecoder
{
public:
    explicit PdfLzwDecoder(int earlyChange = 1, qint64 maxOutput = kMaxDecodedStreamBytes);
    virtual ~PdfLzwDecoder();

    DecodeResult Decode(const QByteArray &in, QByteArray &out);
    // The last Decode stopped at maxOutput.
    bool LimitReached() const { return m_limitReached; }

private:
    void InitTable();
    int ReadCode();
    void WriteEntry(int code, QByteArray &out);
    void AddEntry(int prefix, uchar byte);
    int FirstByte(int code) const;

    static constexpr int kTableSize = 4096;
    static constexpr int kClearCode = 256;
    static constexpr int kEndCode = 257;

    const uchar *m_in = nullptr;
    qint64 m_inSize = 0;
    qint64 m_consumed = 0;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    int m_nextCode = 258;
    int m_codeWidth = 9;
    int m_earlyChange = 1;
    qint64 m_maxOutput = 0;
    bool m_limitReached = false;
    // Entry i is entry m_prefix[i] followed by the byte m_suffix[i]; m_length[i] bytes long.
    int m_prefix[kTableSize];
    uchar m_suffix[kTableSize];
    int m_length[kTableSize];
};

// ASCIIHexDecode: false on a byte that is neither a hex digit, white-space nor ">".
bool asciiHexDecodeBytes(const QByteArray &in, QByteArray &out);
// ASCII85Decode: false on a byte outside the alphabet, "z" inside a group, or one digit left.
bool ascii85DecodeBytes(const QByteArray &in, QByteArray &out);
// RunLengthDecode; Failed only when the output would exceed maxOutput.
DecodeResult runLengthDecodeBytes(const QByteArray &in, QByteArray &out,
                                  qint64 maxOutput = kMaxDecodedStreamBytes,
                                  bool *limitReached = nullptr);

// Parameters of CCITTFaxDecode, with the defaults the PDF format gives every entry.
struct CcittParams
{
    int k = 0;
    int columns = 1728;
    int rows = 0; // 0: as many rows as the data hold
    bool blackIs1 = false;
    bool encodedByteAlign = false;
    bool endOfBlock = true;
};

// Decodes CCITT Group 3 / Group 4 data into packed 1-bit rows (most significant bit first,
// rows padded to whole bytes). Failed when Columns or Rows are out of range.
DecodeResult ccittFaxDecodeBytes(const QByteArray &in, QByteArray &out, const CcittParams &p,
                                 qint64 maxOutput = kMaxDecodedStreamBytes);

// JPEG baseline/progressive through libjpeg: interleaved 8-bit samples, 1, 3 (RGB) or 4
// (CMYK, as stored) components per pixel. Failed for data without the FF D8 start marker
// near the start, a header that cannot be read or an image larger than maxOutput; Damaged when
// libjpeg stopped with an error part way (the rows decoded so far are kept, the rest zero).
struct JpegInfo
{
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobe = false; // an Adobe APP14 marker was present
    int colorTransform = -1; // the Adobe transform flag, -1 without that marker
};
DecodeResult dctDecodeBytes(const QByteArray &in, QByteArray &out, JpegInfo *info = nullptr,
                            int colorTransform = -1, qint64 maxOutput = kMaxDecodedStreamBytes);

// JPEG data decoded a few rows at a time, optionally scaled down by 2, 4 or 8 while the
// blocks are decoded (so an image drawn far below its size never has its full-size samples
// made). The rows come out as dctDecodeBytes gives them (gray, RGB or CMYK), scaled sides
// rounded up. When the data cannot be started ok() is false; an error part way is logged
// once and ends the rows early.
class DctReader
{
public:
    DctReader(const QByteArray &in, int colorTransform, int scale);
    ~DctReader();
    DctReader(const DctReader &) = delete;
    DctReader &operator=(const DctReader &) = delete;

    bool ok() const;
    // The stored image's size and components (the output is width / scale, rounded up).
    JpegInfo info() const;
    int outputWidth() const;
    int outputHeight() const;
    // Up to `size` bytes of whole rows into out (fewer only at the end or after an error,
    // after which every read gives 0).
    qint64 read(unsigned char *out, qint64 size);

private:
    struct State;
    State *m_state = nullptr;
};

// A decoded JPEG 2000 image: components interleaved per pixel, 8 bits each.
struct JpxImage
{
    int width = 0;
    int height = 0;
    int components = 0; // colour components
    bool hasAlpha = false; // one more component after the colour ones
    int colorSpace = 0; // OpenJPEG's colour space of the image (OPJ_COLOR_SPACE)
    QByteArray samples; // width * height * (components + hasAlpha) bytes
};
// Decodes a J2K codestream (FF 4F) or a JP2 file from memory. Components with another
// precision than 8 bits are scaled to 0..255. Returns false on damaged or oversized data.
bool decodeJpx(const QByteArray &in, JpxImage &image, qint64 maxOutput = kMaxDecodedStreamBytes);

// J2K encoder for the writer's JPEG 2000 images.
class Jpeg2000Encoder
{
public:
    // Encodes the red, green and blue of a 32-bit image as a J2K codestream. Returns a new
    // array (free with delete[]) and sets length; null and length 0 on failure.
    unsigned char *encode(const QImage &image, bool lossless, int *length);
};
