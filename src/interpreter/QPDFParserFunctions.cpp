// PDF function objects (sampled, exponential, stitching and calculator) into the graphics
// core's function records.
#include "core/DebugLog.h"
#include "graphics/gfx_function.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <cmath>

namespace {

// Numbers of an array (resolved by the caller) into pairs; the count of numbers read.
int readPairs(const PdfObject *array, float (*pairs)[2], int maxPairs)
{
    // A flat index i goes to pair i / 2, side i % 2, so [0 1 -1 1] gives {0, 1} and {-1, 1}.
    // Numbers beyond maxPairs are not stored but still count in the result; the callers below
    // compare array lengths themselves.
    const int l = PdfObject::ArrayLength(array);
    for (int i = 0; i < l && i / 2 < maxPairs; ++i)
        pairs[i / 2][i % 2] = float(PdfObject::ArrayNumber(array, i));
    return l;
}

// Reads the sample table of a sampled function from its decoded data.
bool readSamples(pdf_function_t *fn, const QByteArray &data)
{
    const long long count = pdf_function_sample_count(fn);
    const int bps = fn->bps;
    // Testing the width here also keeps the scale below from dividing by zero, which 0 bits would
    // cause.
    if (count < 0
        || (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24
            && bps != 32))
        return false;
    // The data must hold every sample; checked before the table is allocated.
    if ((long long)data.size() * 8 < count * bps)
        return false;
    if (!pdf_function_alloc_samples(fn))
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    // Maps the largest sample value to 1: with 8 bits, 255 becomes 255 / 255. The constant for 32
    // bits is about 1 / 2^32.
    const double scale = bps == 32 ? 2.3283064e-10 : 1.0 / double((1ULL << bps) - 1);
    // Samples are packed without padding between them, so the position is kept in bits and moves
    // on by bps each time.
    long long bit = 0;
    for (long long i = 0; i < count; ++i, bit += bps) {
        unsigned long long v = 0;
        // With whole-byte widths each sample starts on a byte boundary, so bit / 8 is exact. Bytes
        // are joined high byte first: 01 00 at 16 bits is 256.
        if (bps % 8 == 0) {
            for (int b = 0; b < bps / 8; ++b)
                v = (v << 8) | p[bit / 8 + b];
        } else {
            // Narrower samples and 12-bit ones are gathered bit by bit, highest bit first. With 4
            // bits, the byte A5 holds 10 and then 5, and the second is stored as 5 / 15, about
            // 0.333.
            for (int b = 0; b < bps; ++b) {
                const long long at = bit + b;
                v = (v << 1) | ((p[at >> 3] >> (7 - (at & 7))) & 1);
            }
        }
        fn->samples[i] = float(double(v) * scale);
    }
    return true;
}

} // namespace

// Returns true with a function in *out that the caller must release, or false with *out null.
// Stitching functions call this again for each of their parts.
bool QPDFParser::loadFunction(pdf_content_state_t *state, pdf_function_t **out, PdfObject *object)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    const int number = object && object->IsReference() ? object->objectNumber : -1;
    // After this point failures are carried in ok instead of returning early, so that
    // leaveResource below is reached for every successful enterResource.
    if (!object || !enterResource(number, "loadFunction"))
        return false;
    ResolvedObject resolved(parser, object);
    PdfObject *dict = resolved.get();
    pdf_function_t *fn = nullptr;
    bool ok = dict && dict->IsDictOrStream();
    if (ok) {
        fn = pdf_function_create(PdfObject::IntOf(PdfObject::Lookup(dict, "FunctionType")));
        ResolvedObject domain(parser, PdfObject::Lookup(dict, "Domain"));
        ResolvedObject range(parser, PdfObject::Lookup(dict, "Range"));
        const int domainLength = domain.isArray() ? domain.length() : 0;
        const int rangeLength = range.isArray() ? range.length() : 0;
        // Two numbers make one input or output, so a Domain of [0 1 0 1] means m = 2. Without a
        // Range array n stays 0, and types 2 and 3 find their output count elsewhere.
        fn->m = domainLength / 2;
        fn->n = rangeLength / 2;
        fn->has_range = range.isArray() ? 1 : 0;
        ok = fn->m <= 31 && fn->n <= 31;
        if (ok) {
            readPairs(domain.get(), fn->domain, pdf_function_max_io);
            readPairs(range.get(), fn->range, pdf_function_max_io);
        }
    }
    if (ok) {
        switch (fn->type) {
        case 0: {
            ok = dict->IsStream();
            ResolvedObject size(parser, PdfObject::Lookup(dict, "Size"));
            ok = ok && size.isArray() && size.length() == fn->m;
            for (int i = 0; ok && i < fn->m; ++i)
                fn->size[i] = gfx_float_to_int_saturated(PdfObject::ArrayNumber(size.get(), i));
            ResolvedObject bps(parser, PdfObject::Lookup(dict, "BitsPerSample"));
            ok = ok && bps.get() && bps.get()->IsNumber();
            if (ok)
                fn->bps = gfx_float_to_int_saturated(bps.get()->NumberOf());
            ResolvedObject encode(parser, PdfObject::Lookup(dict, "Encode"));
            if (ok && encode.isArray()) {
                ok = encode.length() == 2 * fn->m;
                readPairs(encode.get(), fn->encode, pdf_function_max_io);
            } else if (ok && encode.get()) {
                ok = false;
            } else {
                // The default maps each input onto the whole sample index range: a Size of 5 gives
                // 0 to 4. This branch also runs after an earlier failure, where m is still at most
                // 31.
                for (int i = 0; i < fn->m; ++i) {
                    fn->encode[i][0] = 0.0f;
                    fn->encode[i][1] = float(fn->size[i] - 1);
                }
            }
            ResolvedObject decode(parser, PdfObject::Lookup(dict, "Decode"));
            if (ok && decode.isArray()) {
                ok = decode.length() == 2 * fn->n;
                readPairs(decode.get(), fn->decode, pdf_function_max_io);
            } else if (ok && decode.get()) {
                ok = false;
            } else {
                // Without a Decode array the samples are spread over Range.
                for (int j = 0; j < fn->n; ++j) {
                    fn->decode[j][0] = fn->range[j][0];
                    fn->decode[j][1] = fn->range[j][1];
                }
            }
            QByteArray data;
            if (ok)
                static_cast<PdfStream *>(dict)->GetData(data);
            ok = ok && readSamples(fn, data);
            break;
        }
        case 2: {
            ok = fn->m == 1;
            ResolvedObject exponent(parser, PdfObject::Lookup(dict, "N"));
            ok = ok && exponent.get() && exponent.get()->IsNumber();
            if (!ok)
                break;
            fn->exponent = float(exponent.get()->NumberOf());
            ResolvedObject c0(parser, PdfObject::Lookup(dict, "C0"));
            if (c0.isArray()) {
                // The length of C0 replaces the output count taken from Range, and C1 has to match
                // it.
                fn->n = c0.length();
                ok = fn->n <= 31;
                for (int j = 0; ok && j < fn->n; ++j)
                    fn->c0[j] = float(PdfObject::ArrayNumber(c0.get(), j));
            } else {
                fn->n = 1;
                fn->c0[0] = 0.0f;
            }
            ResolvedObject c1(parser, PdfObject::Lookup(dict, "C1"));
            if (ok && c1.isArray()) {
                ok = c1.length() == fn->n;
                for (int j = 0; ok && j < fn->n; ++j)
                    fn->c1[j] = float(PdfObject::ArrayNumber(c1.get(), j));
            } else if (ok) {
                // The default C1 is a single 1, so it fits only one output: C0 [0 0 0] without C1
                // is refused.
                ok = fn->n == 1;
                fn->c1[0] = 1.0f;
            }
            break;
        }
        case 3: {
            ok = fn->m == 1;
            ResolvedObject functions(parser, PdfObject::Lookup(dict, "Functions"));
            const int k = functions.isArray() ? functions.length() : 0;
            ok = ok && k >= 1 && pdf_function_alloc_stitching(fn, k);
            for (int i = 0; ok && i < k; ++i) {
                pdf_function_t *sub = nullptr;
                ok = loadFunction(state, &sub, functions.get()->GetItem(i));
                // Stored before the checks, so that a part which loads but does not fit is still
                // held by fn when fn is released. After a failed load sub is null, and testing ok
                // first keeps it from being read.
                fn->funcs[i] = sub;
                ok = ok && sub->m == 1 && sub->n == fn->funcs[0]->n;
            }
            // Without Range the parts decide the output count; with Range the two must agree.
            if (ok && fn->n == 0)
                fn->n = fn->funcs[0]->n;
            ok = ok && fn->n == fn->funcs[0]->n;
            ResolvedObject bounds(parser, PdfObject::Lookup(dict, "Bounds"));
            // Three parts need two bounds and, below, six Encode numbers. A single part still
            // needs a Bounds array, an empty one.
            ok = ok && bounds.isArray() && bounds.length() == k - 1;
            for (int i = 0; ok && i < k - 1; ++i) {
                fn->bounds[i] = float(PdfObject::ArrayNumber(bounds.get(), i));
                // Equal neighbours are allowed: [0.2 0.2] passes, [0.5 0.2] fails.
                ok = i == 0 || fn->bounds[i] >= fn->bounds[i - 1];
            }
            ResolvedObject encode(parser, PdfObject::Lookup(dict, "Encode"));
            ok = ok && encode.isArray() && encode.length() == 2 * k;
            for (int i = 0; ok && i < 2 * k; ++i)
                fn->stitch_encode[i] = float(PdfObject::ArrayNumber(encode.get(), i));
            break;
        }
        case 4: {
            ok = dict->IsStream();
            QByteArray data;
            if (ok)
                static_cast<PdfStream *>(dict)->GetData(data);
            pdf_content_reader_t reader;
            reader.set(data.constData(), int(std::min<qsizetype>(data.size(), INT32_MAX)));
            // The program starts with an opening brace after white space and comments.
            int c = reader.readByte();
            while (c >= 0 && (std::strchr(" \t\r\n\f", c) || c == 0 || c == '%')) {
                if (c == '%') {
                    while (c >= 0 && c != '\n' && c != '\r')
                        c = reader.readByte();
                }
                c = reader.readByte();
            }
            int pc = 0;
            // The opening brace has already been read, so the block parser starts just after it.
            ok = ok && c == '{' && parseCalculatorBlock(fn, &reader, &pc) == 0;
            break;
        }
        default:
            ok = false;
        }
    }
    leaveResource(number);
    if (!ok) {
        // fn is still null here when the object was neither a dictionary nor a stream.
        pdf_function_release(fn);
        return false;
    }
    *out = fn;
    return true;
}

// Returns 0 when the block was parsed. The parser works on a plain offset, so the reader's
// position is copied out and written back afterwards, on failure too.
int QPDFParser::parseCalculatorBlock(pdf_function_t *fn, pdf_content_reader_t *reader, int *pc)
{
    if (!fn || !reader || !pc || reader->position < 0 || reader->position > reader->length)
        return -1;
    int offset = reader->position;
    const int result = pdf_calculator_parse_block(fn, reader->data, reader->length, &offset, pc, 0);
    reader->position = offset;
    return result;
}
