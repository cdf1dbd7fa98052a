#include "core/DebugLog.h"
#include "pdf/PdfCcitt.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfParser.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/jbig2/Jbig2Filter.h"

#include <cmath>
#include <memory>
#include <vector>

// The stream filter chain and the PdfParser members that run each decoder over a
// StreamDevice. Each decoder member returns a new memory stream rewound to offset 0, the
// stream it was given (no change), or null (the stage failed: the chain keeps the bytes it
// had before that stage and marks the stream as undecoded).

namespace {

enum class FilterKind {
    Flate,
    Lzw,
    AsciiHex,
    Ascii85,
    RunLength,
    Ccitt,
    Dct,
    Jbig2,
    Jpx,
    Crypt,
    Unknown
};

FilterKind filterKind(const PdfObject *item)
{
    if (!item || !item->IsName())
        return FilterKind::Unknown;
    const QString name = PdfObject::TextOf(item);
    if (name == "FlateDecode" || name == "Fl")
        return FilterKind::Flate;
    if (name == "LZWDecode" || name == "LZW")
        return FilterKind::Lzw;
    if (name == "ASCIIHexDecode" || name == "AHx")
        return FilterKind::AsciiHex;
    if (name == "ASCII85Decode" || name == "A85")
        return FilterKind::Ascii85;
    if (name == "RunLengthDecode" || name == "RL")
        return FilterKind::RunLength;
    if (name == "CCITTFaxDecode" || name == "CCF")
        return FilterKind::Ccitt;
    if (name == "DCTDecode" || name == "DCT")
        return FilterKind::Dct;
    if (name == "JBIG2Decode")
        return FilterKind::Jbig2;
    if (name == "JPXDecode")
        return FilterKind::Jpx;
    if (name == "Crypt")
        return FilterKind::Crypt;
    return FilterKind::Unknown;
}

// The bytes of a stream without copying them in memory mode.
QByteArray allBytes(StreamDevice *data)
{
    return data->isFileMode() ? data->readAll() : data->buffer();
}

StreamDevice *newStream(const QByteArray &bytes)
{
    return new StreamDevice(bytes);
}

// The output cap of the stage running now; negative stands for the default one.
qint64 stageLimit(qint64 limit)
{
    return limit < 0 ? kMaxDecodedStreamBytes : limit;
}

// What the whole chain of one stream may decode, over all its stages: twice the stage cap
// (a predictor stage remakes what Flate or LZW made) and no more than a generous expansion
// of the encoded bytes. Flate and LZW expand real data about a thousandfold at most; a
// chain of expanding filters over a few bytes must not cost seconds.
constexpr qint64 kChainBudgetFloor = qint64(1) << 20;
constexpr qint64 kChainExpansion = 4096;

// Components per pixel of an image's colour space; 0 when it cannot be told.
int colourComponents(PdfParser *parser, PdfObject *space, PdfObject *iccStream)
{
    if (!space)
        return 0;
    QString name = PdfObject::TextOf(space);
    PdfArray *array = space->type == PdfTypeArray ? static_cast<PdfArray *>(space) : nullptr;
    if (array && !array->items.isEmpty())
        name = PdfObject::TextOf(array->items.first());
    if (name == "DeviceGray" || name == "G" || name == "CalGray" || name == "Indexed" || name == "I"
        || name == "Separation")
        return 1;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab")
        return 3;
    if (name == "DeviceCMYK" || name == "CMYK")
        return 4;
    if (name == "DeviceN" && array && array->items.size() > 1) {
        PdfObjectHolder names(parser->Resolve(array->items.at(1)));
        if (names && names->type == PdfTypeArray)
            return int(static_cast<PdfArray *>(names.get())->items.size());
    }
    if (name == "ICCBased" && iccStream && iccStream->IsStream())
        return static_cast<PdfStream *>(iccStream)->GetKeyInt(QStringLiteral("N"));
    return 0;
}

} // namespace

qint64 PdfParser::DeclaredImageBytes(PdfStream *stream)
{
    PdfObjectHolder subtype(Resolve(stream->GetKey(QStringLiteral("Subtype"))));
    // Inline images carry no Subtype; any other stream with one is no image.
    if (subtype && !PdfObject::IsNameOf(subtype.get(), QStringLiteral("Image")))
        return 0;
    const qint64 width = GetInt(stream, QStringLiteral("Width"), QStringLiteral("W"));
    const qint64 height = GetInt(stream, QStringLiteral("Height"), QStringLiteral("H"));
    if (width <= 0 || height <= 0)
        return 0;
    PdfObjectHolder mask(
        Resolve(stream->GetKey(QStringLiteral("ImageMask"), QStringLiteral("IM"))));
    int components = 1;
    qint64 bits = 1;
    if (!mask || !mask->IsBoolean() || !static_cast<PdfBoolean *>(mask.get())->value) {
        PdfObjectHolder space(
            Resolve(stream->GetKey(QStringLiteral("ColorSpace"), QStringLiteral("CS"))));
        PdfArray *array
            = space && space->type == PdfTypeArray ? static_cast<PdfArray *>(space.get()) : nullptr;
        PdfObjectHolder icc(array && array->items.size() > 1 ? Resolve(array->items.at(1))
                                                             : nullptr);
        components = colourComponents(this, space.get(), icc.get());
        // An unknown space counts as four components; DeviceN allows 32.
        components = components > 0 ? qMin(components, 32) : 4;
        bits = GetInt(stream, QStringLiteral("BitsPerComponent"), QStringLiteral("BPC"));
        bits = bits > 0 ? qMin<qint64>(bits, 16) : 8;
    }
    // Fits in 64 bits: Width and Height are ints, components x bits at most 512.
    const qint64 rowBytes = (width * components * bits + 7) / 8;
    if (rowBytes > kMaxDecodedImageBytes || height > kMaxDecodedImageBytes)
        return kMaxDecodedImageBytes + 1;
    const qint64 bytes = height * (rowBytes + 1); // one predictor tag per row
    return bytes + bytes / 16 + 65536;
}

// A stage that stops at its cap spends the whole cap: the work up to it was done.
void PdfParser::SpendDecodeBudget(qint64 bytes)
{
    if (m_chainBudget < 0)
        return;
    m_chainBudget = qMax<qint64>(0, m_chainBudget - bytes);
    // The next step of the same stage (a predictor after Flate) stays within what is left.
    if (m_stageLimit > m_chainBudget)
        m_stageLimit = m_chainBudget;
}

bool PdfParser::DecodeParam(PdfObject *params, const QString &key, double &value)
{
    if (!params || !params->IsDictionary())
        return false;
    PdfObjectHolder v(Resolve(params->GetKey(key)));
    if (!v || !v->IsNumber())
        return false;
    value = v->NumberOf();
    return std::isfinite(value);
}

int PdfParser::DecodeParamBool(PdfObject *params, const QString &key)
{
    if (!params || !params->IsDictionary())
        return -1;
    PdfObjectHolder v(Resolve(params->GetKey(key)));
    if (!v || !v->IsBoolean())
        return -1;
    return static_cast<PdfBoolean *>(v.get())->value ? 1 : 0;
}

// Absurd values saturate and then fail the validation of the decoder that uses them.
static int clampNumberToInt(double v)
{
    return gfx_float_to_int_saturated(v);
}

void PdfParser::NoteDecodeResult(DecodeResult result)
{
    if (result != DecodeResult::Ok)
        ++streamDecodeErrors;
}

StreamDevice *PdfParser::FlateDecode(StreamDevice *data)
{
    QByteArray out;
    bool reached = false;
    DecodeResult r;
    const qint64 limit = stageLimit(m_stageLimit);
    // Inflated beforehand on another thread from these very bytes: usable when its cap was
    // this one, or a smaller one that the data ended before.
    if (m_preInflated && m_preInflated->input == data
        && (m_preInflated->limit == limit
            || (m_preInflated->limit < limit && !m_preInflated->limitReached))) {
        out = std::move(m_preInflated->output);
        r = m_preInflated->result;
        reached = m_preInflated->limitReached;
        m_preInflated = nullptr;
    } else {
        r = flateDecodeBytes(allBytes(data), out, limit, &reached, LimitLog::Log, m_flateHint);
    }
    SpendDecodeBudget(reached ? qMax(out.size(), m_stageLimit) : out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::DecodePredictor(StreamDevice *data, PdfObject *params)
{
    if (!params || !params->IsDictionary())
        return data;
    double v = 0;
    if (!DecodeParam(params, "Predictor", v))
        return data;
    PredictorParams p;
    p.predictor = clampNumberToInt(v);
    if (p.predictor == 1)
        return data;
    if (DecodeParam(params, "Columns", v))
        p.columns = clampNumberToInt(v);
    if (DecodeParam(params, "Colors", v))
        p.colors = clampNumberToInt(v);
    if (DecodeParam(params, "BitsPerComponent", v))
        p.bitsPerComponent = clampNumberToInt(v);
    QByteArray out;
    bool reached = false;
    qint64 unknownRows = 0;
    const DecodeResult r = decodePredictorBytes(allBytes(data), out, p, stageLimit(m_stageLimit),
                                                &reached, &unknownRows);
    // Rows whose tag no PNG filter has are kept as stored: the first stream of the file that
    // has them is named, the others are not (one cause, one line).
    if (unknownRows > 0 && !m_unknownPngTagLogged) {
        m_unknownPngTagLogged = true;
        debugLog(QString("PdfParser::DecodePredictor: object %1: %2 rows with an unknown PNG "
                         "filter tag kept as stored (other streams with such rows not logged)")
                     .arg(m_decodingObject)
                     .arg(unknownRows));
    }
    SpendDecodeBudget(reached ? qMax(out.size(), m_stageLimit) : out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::LZWDecode(StreamDevice *data, int earlyChange)
{
    QByteArray out;
    PdfLzwDecoder decoder(earlyChange, stageLimit(m_stageLimit));
    const DecodeResult r = decoder.Decode(allBytes(data), out);
    SpendDecodeBudget(decoder.LimitReached() ? qMax(out.size(), m_stageLimit) : out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::ASCIIHexDecode(StreamDevice *data)
{
    QByteArray out;
    const bool ok = asciiHexDecodeBytes(allBytes(data), out);
    SpendDecodeBudget(out.size());
    if (!ok) {
        NoteDecodeResult(DecodeResult::Failed);
        return nullptr;
    }
    return newStream(out);
}

StreamDevice *PdfParser::ASCII85Decode(StreamDevice *data)
{
    QByteArray out;
    const bool ok = ascii85DecodeBytes(allBytes(data), out);
    SpendDecodeBudget(out.size());
    if (!ok) {
        NoteDecodeResult(DecodeResult::Failed);
        return nullptr;
    }
    return newStream(out);
}

StreamDevice *PdfParser::RunLengthDecode(StreamDevice *data)
{
    QByteArray out;
    bool reached = false;
    const DecodeResult r
        = runLengthDecodeBytes(allBytes(data), out, stageLimit(m_stageLimit), &reached);
    SpendDecodeBudget(reached ? qMax(out.size(), m_stageLimit) : out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::CCITTFaxDecode(StreamDevice *data, PdfObject *params, int rows,
                                        int columns)
{
    CcittParams p;
    if (params && params->IsDictionary()) {
        // The image's own size stands in for missing Columns and Rows.
        if (columns > 0)
            p.columns = columns;
        if (rows > 0)
            p.rows = rows;
        double v = 0;
        if (DecodeParam(params, "K", v))
            p.k = clampNumberToInt(v);
        if (DecodeParam(params, "Columns", v))
            p.columns = clampNumberToInt(v);
        if (DecodeParam(params, "Rows", v))
            p.rows = clampNumberToInt(v);
        p.blackIs1 = DecodeParamBool(params, "BlackIs1") == 1;
        p.encodedByteAlign = DecodeParamBool(params, "EncodedByteAlign") == 1;
        p.endOfBlock = DecodeParamBool(params, "EndOfBlock") != 0;
    }
    // Without parameters every entry takes the format's default (K 0, Columns 1728, Rows
    // as many as the data hold).
    QByteArray out;
    const DecodeResult r = ccittFaxDecodeBytes(allBytes(data), out, p, stageLimit(m_stageLimit));
    SpendDecodeBudget(out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::DCTDecode(StreamDevice *data, PdfObject *params)
{
    double v = -1;
    const int colorTransform = DecodeParam(params, "ColorTransform", v) ? clampNumberToInt(v) : -1;
    QByteArray out;
    const DecodeResult r
        = dctDecodeBytes(allBytes(data), out, nullptr, colorTransform, stageLimit(m_stageLimit));
    SpendDecodeBudget(out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

PdfParser::ChainLimits PdfParser::ChainLimitsOf(PdfStream *stream, qint64 declared) const
{
    const qint64 limit = m_decodeLimit > 0 ? m_decodeLimit : kMaxDecodedStreamBytes;
    ChainLimits chain;
    chain.cap = qMax(limit, qMin(declared, kMaxDecodedImageBytes));
    const qint64 encoded = stream->data ? stream->data->size() : 0;
    chain.budget
        = qMin(2 * chain.cap, kChainBudgetFloor + qMin(encoded, chain.cap) * kChainExpansion);
    return chain;
}

qint64 PdfParser::FirstFlateStageLimit(PdfStream *stream)
{
    const ChainLimits chain = ChainLimitsOf(stream, DeclaredImageBytes(stream));
    return stageLimit(qMin(chain.cap, chain.budget));
}

void PdfParser::GetStreamBytes(PdfStream *stream)
{
    if (!stream || !stream->dict || !stream->data)
        return;
    stream->undecoded = false;

    PdfObjectHolder filterValue(
        Resolve(stream->GetKey(QStringLiteral("Filter"), QStringLiteral("F"))));
    QList<PdfObject *> filters;
    if (filterValue && filterValue->IsName())
        filters << filterValue.get();
    else if (filterValue && filterValue->type == PdfTypeArray)
        filters = static_cast<PdfArray *>(filterValue.get())->items;
    if (filters.isEmpty()) {
        stream->data->seek(0);
        return;
    }
    PdfObjectHolder paramValue(
        Resolve(stream->GetKey(QStringLiteral("DecodeParms"), QStringLiteral("DP"))));
    QList<PdfObject *> params;
    if (paramValue && paramValue->IsDictionary())
        params << paramValue.get();
    else if (paramValue && paramValue->type == PdfTypeArray)
        params = static_cast<PdfArray *>(paramValue.get())->items;

    // Items of a filter array given as references are resolved too: indirect objects are
    // allowed anywhere, and the data are otherwise left encoded for no reason.
    std::vector<std::unique_ptr<PdfObjectHolder>> resolvedFilters;
    for (PdfObject *&item : filters) {
        if (item && item->IsReference()) {
            resolvedFilters.push_back(std::make_unique<PdfObjectHolder>(Resolve(item)));
            item = resolvedFilters.back()->get();
        }
    }

    // The stage cap: the parser's limit, or an image's declared size when that is larger
    // (within a ceiling). The image codecs stop at the cap; the general filters also share
    // the chain's budget.
    const qint64 declared = DeclaredImageBytes(stream);
    if (declared > kMaxDecodedImageBytes)
        debugLog(QString("PdfParser::GetStreamBytes: the image declares %1 bytes; decoding "
                         "stops at %2")
                     .arg(declared)
                     .arg(kMaxDecodedImageBytes));
    const ChainLimits chain = ChainLimitsOf(stream, declared);
    const qint64 cap = chain.cap;
    const qint64 budget = chain.budget;
    m_chainBudget = budget;
    m_decodingObject = stream->objectNumber;

    for (int i = 0; i < filters.size(); ++i) {
        StreamDevice *current = stream->data;
        current->seek(0);
        const FilterKind kind = filterKind(filters.at(i));
        const bool codec
            = kind == FilterKind::Ccitt || kind == FilterKind::Dct || kind == FilterKind::Jbig2;
        m_stageLimit = codec ? cap : qMin(cap, m_chainBudget);
        if (!codec && kind != FilterKind::Jpx && kind != FilterKind::Crypt && m_chainBudget <= 0) {
            debugLog(QString("PdfParser::GetStreamBytes: the filters before %1 decoded the "
                             "chain's whole budget of %2 bytes; the stage is left undecoded")
                         .arg(PdfObject::TextOf(filters.at(i)))
                         .arg(budget));
            ++streamDecodeErrors;
            stream->undecoded = true;
            continue;
        }
        PdfObject *param = i < params.size() ? params.at(i) : nullptr;
        // A null item keeps its place in the list but stands for no parameters.
        if (param && param->IsNull())
            param = nullptr;
        // A parameter item given as a reference is resolved for this stage only.
        PdfObjectHolder resolvedParam(param && param->IsReference() ? Resolve(param) : nullptr);
        if (resolvedParam)
            param = resolvedParam.get();

        StreamDevice *result = nullptr;
        switch (kind) {
        case FilterKind::Flate:
        case FilterKind::Lzw: {
            const bool flate = kind == FilterKind::Flate;
            int earlyChange = 1;
            double v = 1;
            if (!flate && DecodeParam(param, "EarlyChange", v))
                earlyChange = clampNumberToInt(v) == 0 ? 0 : 1;
            // The first stage of an image holds its samples (and a predictor's tag bytes, one
            // a row): its output is allocated at that size at once.
            m_flateHint = i == 0 && declared > 0 && declared <= cap
                ? declared + GetInt(stream, QStringLiteral("Height"), QStringLiteral("H"))
                : 0;
            result = flate ? FlateDecode(current) : LZWDecode(current, earlyChange);
            m_flateHint = 0;
            if (result && param) {
                StreamDevice *predicted = DecodePredictor(result, param);
                if (predicted != result) {
                    delete result;
                    result = predicted; // null when the predictor's parameters are unusable
                }
            }
            break;
        }
        case FilterKind::AsciiHex:
            result = ASCIIHexDecode(current);
            break;
        case FilterKind::Ascii85:
            result = ASCII85Decode(current);
            break;
        case FilterKind::RunLength:
            result = RunLengthDecode(current);
            break;
        case FilterKind::Dct:
            result = DCTDecode(current, param);
            break;
        case FilterKind::Ccitt: {
            const int width = GetInt(stream, QStringLiteral("Width"), QStringLiteral("W"));
            const int height = GetInt(stream, QStringLiteral("Height"), QStringLiteral("H"));
            result = CCITTFaxDecode(current, param, height, width);
            break;
        }
        case FilterKind::Jbig2: {
            // JBIG2Globals: a stream whose data were decoded by the parse that resolved it.
            PdfObjectHolder globals(param && param->IsDictionary()
                                        ? Resolve(param->GetKey(QStringLiteral("JBIG2Globals")))
                                        : nullptr);
            StreamDevice *globalsData = globals && globals->IsStream()
                ? static_cast<PdfStream *>(globals.get())->data
                : nullptr;
            if (globalsData)
                globalsData->seek(0);
            result = JBIG2Decode(current, globalsData,
                                 GetInt(stream, QStringLiteral("Width"), QStringLiteral("W")),
                                 GetInt(stream, QStringLiteral("Height"), QStringLiteral("H")));
            break;
        }
        case FilterKind::Jpx:
            // JPEG 2000 data stay encoded: the image loader decodes them itself.
            result = current;
            break;
        case FilterKind::Crypt: {
            // The Identity crypt filter (also the default when no name is given) changes
            // nothing, and a filter of /CF decrypted the data as they were read (once the
            // password opened the file); other crypt filters are not supported here.
            const QString name = param && param->IsDictionary()
                ? PdfObject::TextOf(param->GetKey(QStringLiteral("Name")))
                : "";
            if (name.isEmpty() || name == "Identity"
                || (decryptor && decryptor->IsAuthenticated() && decryptor->HasNamedFilter(name))) {
                result = current;
                break;
            }
            debugLog("PdfParser::GetStreamBytes: Filter Crypt not supported");
            ++streamDecodeErrors;
            break;
        }
        case FilterKind::Unknown:
            debugLog(QString("PdfParser::GetStreamBytes: Filter %1 not supported")
                         .arg(PdfObject::TextOf(filters.at(i))));
            ++streamDecodeErrors;
            break;
        }
        if (!result) {
            stream->undecoded = true;
            continue;
        }
        if (result != current)
            stream->SetData(result);
    }
    m_chainBudget = -1;
    m_stageLimit = -1;
    stream->data->seek(0);
}

// JBIG2 stage: page 1 of the data (after the globals, when given), one byte per pixel
// (0 white, 255 black). The image's declared size bounds the decoder's work.
StreamDevice *PdfParser::JBIG2Decode(StreamDevice *data, StreamDevice *globals, int width,
                                     int height)
{
    QByteArray out;
    const DecodeResult r = jbig2DecodeBytes(
        allBytes(data), globals ? allBytes(globals) : QByteArray(), out, width, height);
    SpendDecodeBudget(out.size());
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}
