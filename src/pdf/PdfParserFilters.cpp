#include "core/DebugLog.h"
#include "pdf/PdfCcitt.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfParser.h"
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

} // namespace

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
static int clampToInt(double v)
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
    const DecodeResult r = flateDecodeBytes(allBytes(data), out);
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
    p.predictor = clampToInt(v);
    if (p.predictor == 1)
        return data;
    if (DecodeParam(params, "Columns", v))
        p.columns = clampToInt(v);
    if (DecodeParam(params, "Colors", v))
        p.colors = clampToInt(v);
    if (DecodeParam(params, "BitsPerComponent", v))
        p.bitsPerComponent = clampToInt(v);
    QByteArray out;
    const DecodeResult r = decodePredictorBytes(allBytes(data), out, p);
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::LZWDecode(StreamDevice *data, int earlyChange)
{
    QByteArray out;
    PdfLzwDecoder decoder(earlyChange);
    const DecodeResult r = decoder.Decode(allBytes(data), out);
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::ASCIIHexDecode(StreamDevice *data)
{
    QByteArray out;
    if (!asciiHexDecodeBytes(allBytes(data), out)) {
        NoteDecodeResult(DecodeResult::Failed);
        return nullptr;
    }
    return newStream(out);
}

StreamDevice *PdfParser::ASCII85Decode(StreamDevice *data)
{
    QByteArray out;
    if (!ascii85DecodeBytes(allBytes(data), out)) {
        NoteDecodeResult(DecodeResult::Failed);
        return nullptr;
    }
    return newStream(out);
}

StreamDevice *PdfParser::RunLengthDecode(StreamDevice *data)
{
    QByteArray out;
    const DecodeResult r = runLengthDecodeBytes(allBytes(data), out);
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
            p.k = clampToInt(v);
        if (DecodeParam(params, "Columns", v))
            p.columns = clampToInt(v);
        if (DecodeParam(params, "Rows", v))
            p.rows = clampToInt(v);
        p.blackIs1 = DecodeParamBool(params, "BlackIs1") == 1;
        p.encodedByteAlign = DecodeParamBool(params, "EncodedByteAlign") == 1;
        p.endOfBlock = DecodeParamBool(params, "EndOfBlock") != 0;
    }
    // Without parameters every entry takes the format's default (K 0, Columns 1728, Rows
    // as many as the data hold).
    QByteArray out;
    const DecodeResult r = ccittFaxDecodeBytes(allBytes(data), out, p);
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

StreamDevice *PdfParser::DCTDecode(StreamDevice *data, PdfObject *params)
{
    double v = -1;
    const int colorTransform = DecodeParam(params, "ColorTransform", v) ? clampToInt(v) : -1;
    QByteArray out;
    const DecodeResult r = dctDecodeBytes(allBytes(data), out, nullptr, colorTransform);
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}

void PdfParser::GetStreamBytes(PdfStream *stream)
{
    if (!stream || !stream->dict || !stream->data)
        return;
    stream->undecoded = false;

    PdfObjectHolder filterValue(Resolve(stream->GetKey("Filter", "F")));
    QList<PdfObject *> filters;
    if (filterValue && filterValue->IsName())
        filters << filterValue.get();
    else if (filterValue && filterValue->type == PdfTypeArray)
        filters = static_cast<PdfArray *>(filterValue.get())->items;
    if (filters.isEmpty()) {
        stream->data->seek(0);
        return;
    }
    PdfObjectHolder paramValue(Resolve(stream->GetKey("DecodeParms", "DP")));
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

    for (int i = 0; i < filters.size(); ++i) {
        StreamDevice *current = stream->data;
        current->seek(0);
        PdfObject *param = i < params.size() ? params.at(i) : nullptr;
        // A null item keeps its place in the list but stands for no parameters.
        if (param && param->IsNull())
            param = nullptr;
        // A parameter item given as a reference is resolved for this stage only.
        PdfObjectHolder resolvedParam(param && param->IsReference() ? Resolve(param) : nullptr);
        if (resolvedParam)
            param = resolvedParam.get();

        StreamDevice *result = nullptr;
        switch (filterKind(filters.at(i))) {
        case FilterKind::Flate:
        case FilterKind::Lzw: {
            const bool flate = filterKind(filters.at(i)) == FilterKind::Flate;
            int earlyChange = 1;
            double v = 1;
            if (!flate && DecodeParam(param, "EarlyChange", v))
                earlyChange = clampToInt(v) == 0 ? 0 : 1;
            result = flate ? FlateDecode(current) : LZWDecode(current, earlyChange);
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
            const int width = GetInt(stream, "Width", "W");
            const int height = GetInt(stream, "Height", "H");
            result = CCITTFaxDecode(current, param, height, width);
            break;
        }
        case FilterKind::Jbig2: {
            // JBIG2Globals: a stream whose data were decoded by the parse that resolved it.
            PdfObjectHolder globals(
                param && param->IsDictionary() ? Resolve(param->GetKey("JBIG2Globals")) : nullptr);
            StreamDevice *globalsData = globals && globals->IsStream()
                ? static_cast<PdfStream *>(globals.get())->data
                : nullptr;
            if (globalsData)
                globalsData->seek(0);
            result = JBIG2Decode(current, globalsData, GetInt(stream, "Width", "W"),
                                 GetInt(stream, "Height", "H"));
            break;
        }
        case FilterKind::Jpx:
            // JPEG 2000 data stay encoded: the image loader decodes them itself.
            result = current;
            break;
        case FilterKind::Crypt: {
            // The Identity crypt filter (also the default when no name is given) changes
            // nothing; other crypt filters are not supported here.
            const QString name
                = param && param->IsDictionary() ? PdfObject::TextOf(param->GetKey("Name")) : "";
            if (name.isEmpty() || name == "Identity") {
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
    NoteDecodeResult(r);
    if (r == DecodeResult::Failed)
        return nullptr;
    return newStream(out);
}
