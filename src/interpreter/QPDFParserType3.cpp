#include "interpreter/QPDFParserFonts.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "core/gfx_memory.h"
#include "graphics/device/QtConversions.h"
#include "graphics/gfx_pixmap.h"
#include "interpreter/CMap.h"
#include "interpreter/pdf_content.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfTokenizer.h"
#include "pdf/StreamDevice.h"

#include <algorithm>
#include <cstring>

namespace {

int intOf(const PdfObject *object)
{
    return object && object->IsNumber() ? gfx_float_to_int_saturated(object->NumberOf()) : 0;
}

// Operands kept for one glyph-procedure operator; numbers beyond these are dropped.
constexpr int maxGlyphOperands = 64;

} // namespace

int PdfFontLoader::loadType3Font(pdf_font_info_t **out, PdfObject *fontDict)
{
    *out = nullptr;
    m_type3Glyphs.clear();
    QVector<QByteArray> names(256);

    QByteArray name
        = "nonameT3-N" + QByteArray::number(qint64(fontDict->objectNumber) + m_sourcePage);
    {
        PdfObjectHolder base(m_parser->Resolve(PdfObject::Lookup(fontDict, "BaseFont")));
        if (base && PdfObject::IsNameOrString(base.get()))
            name = PdfObject::TextOf(base.get()).toLatin1();
    }
    pdf_font_info_t *info = pdf_font_info_create();
    // Codes outside FirstChar..LastChar have no width of their own: they advance by 0, as
    // their entry in the font's width table says, not by a default em.
    info->hmtxDefault.width = 0;
    info->font = gfx_font_create(name.constData());
    info->font->t3 = 1;
    PdfObjectHolder matrix(m_parser->Resolve(PdfObject::Lookup(fontDict, "FontMatrix")));
    info->font->t3matrix = matrix ? PdfObject::MatrixOf(matrix.get()) : gfx_identity;
    if (!(matrix && matrix->type == PdfTypeArray && matrix->ArraySize() == 6))
        info->font->t3matrix = gfx_identity;
    PdfObjectHolder box(m_parser->Resolve(PdfObject::Lookup(fontDict, "FontBBox")));
    if (box && box->type == PdfTypeArray && box->ArraySize() == 4) {
        for (int i = 0; i < 4; ++i)
            info->font->bbox[i] = float(PdfObject::ArrayNumber(box.get(), i));
    } else {
        std::fill(info->font->bbox, info->font->bbox + 4, 0.0f);
    }

    PdfObjectHolder encoding(m_parser->Resolve(PdfObject::Lookup(fontDict, "Encoding")));
    if (PdfObject::IsNameOrString(encoding.get())) {
        applyBaseEncoding(names, PdfObject::TextOf(encoding.get()).toLatin1());
    } else if (encoding && encoding->IsDictOrStream()) {
        PdfObject *base = PdfObject::Lookup(encoding.get(), "BaseEncoding");
        if (base && base->IsName())
            applyBaseEncoding(names, PdfObject::TextOf(base).toLatin1());
        PdfObjectHolder differences(
            m_parser->Resolve(PdfObject::Lookup(encoding.get(), "Differences")));
        if (differences && differences->type == PdfTypeArray) {
            int code = 0;
            for (int i = 0; i < differences->ArraySize(); ++i) {
                PdfObject *item = differences->GetItem(i);
                if (item && item->IsNumber())
                    code = intOf(item);
                else if (item && item->IsName())
                    names[code++] = PdfObject::TextOf(item).toLatin1();
                code = std::clamp(code, 0, 255);
            }
        }
    }
    info->encoding = createIdentityCMap(0, 1);

    PdfObjectHolder toUnicode(m_parser->Resolve(PdfObject::Lookup(fontDict, "ToUnicode")));
    if (loadToUnicode(info, &names, QByteArray(), toUnicode.get()) != 0)
        debugLog("cannot load ToUnicode");

    PdfObjectHolder widths(m_parser->Resolve(PdfObject::Lookup(fontDict, "Widths")));
    if (!widths) {
        pdf_font_info_release(info);
        return -1;
    }
    PdfObjectHolder firstValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "FirstChar")));
    PdfObjectHolder lastValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "LastChar")));
    int first = intOf(firstValue.get());
    int last = intOf(lastValue.get());
    if (first < 0 || last > 255 || last < first)
        first = last = 0;
    info->font->t3widths = static_cast<float *>(gfx_malloc_array(256, sizeof(float)));
    std::fill(info->font->t3widths, info->font->t3widths + 256, 0.0f);
    for (int c = first; c <= last; ++c) {
        PdfObject *item = widths->type == PdfTypeArray ? widths->GetItem(c - first) : nullptr;
        PdfObjectHolder value(m_parser->Resolve(item));
        const double raw = value && value->IsNumber() ? value->NumberOf() : 0.0;
        const double w = info->font->t3matrix.a * raw * 1000;
        info->font->t3widths[c] = float(w * 0.001);
        pdf_font_info_add_width_range(info, c, c, gfx_float_to_int_saturated(w));
    }
    pdf_font_info_sort_metrics(info, false);

    PdfObjectHolder charProcs(m_parser->Resolve(PdfObject::Lookup(fontDict, "CharProcs")));
    if (!charProcs || !charProcs->IsDictOrStream()) {
        pdf_font_info_release(info);
        return -1;
    }
    PdfObjectHolder resources(m_parser->Resolve(PdfObject::Lookup(fontDict, "Resources")));
    for (int c = 0; c < 256; ++c) {
        if (names[c].isEmpty())
            continue;
        PdfObjectHolder proc(
            m_parser->Resolve(PdfObject::Lookup(charProcs.get(), QString::fromLatin1(names[c]))));
        if (!proc || !proc->IsStream())
            continue;
        type3_glyph_t glyph;
        buf_to_char(resources.get(), streamData(proc.get()), glyph);
        glyph.code = c;
        glyph.name = QString::fromLatin1(names[c]);
        m_type3Glyphs.append(glyph);
    }
    *out = info;
    return 0;
}

void PdfFontLoader::buf_to_char(PdfObject *resources, const QByteArray &bytes, type3_glyph_t &glyph)
{
    QPainterPath path;
    QImage picture;
    glyph.path = QPainterPath();
    glyph.image = QImage();
    glyph.matrix = gfx_identity;
    const float d1Default[6] = {1, 0, 0, 1, 0, 0};
    std::copy(d1Default, d1Default + 6, glyph.d1);

    StreamDevice device(bytes);
    PdfTokenizer tokenizer(&device);
    double ops[maxGlyphOperands];
    int count = 0;
    bool firstCm = true;
    bool failed = false;
    for (;;) {
        int c;
        do {
            c = tokenizer.ReadChar();
        } while (c != -1 && isPdfWhitespace(c));
        if (c == -1)
            break;
        tokenizer.Unread(c);
        if (!tokenizer.NextToken()) {
            failed = true;
            break;
        }
        if (tokenizer.type == PdfTokenNumber) {
            if (count < maxGlyphOperands)
                ops[count++] = tokenizer.NumberValue();
            continue;
        }
        if (tokenizer.type != PdfTokenKeyword)
            continue;
        const QByteArray op = tokenizer.TokenBytes().left(3);
        auto op_ = [&](int i) { return i < count ? ops[i] : 0.0; };
        if (op == "endstream" || tokenizer.IsKeyword("endstream"))
            break;
        if (op == "m" && count >= 2) {
            path.moveTo(op_(0), op_(1));
        } else if (op == "l" && count >= 2) {
            path.lineTo(op_(0), op_(1));
        } else if (op == "c" && count >= 6) {
            path.cubicTo(op_(0), op_(1), op_(2), op_(3), op_(4), op_(5));
        } else if (op == "y" && count >= 4) {
            path.cubicTo(op_(0), op_(1), op_(2), op_(3), op_(2), op_(3));
        } else if (op == "h") {
            path.closeSubpath();
        } else if (op == "d1") {
            for (int i = 0; i < 6; ++i)
                glyph.d1[i] = float(op_(i));
        } else if (op == "cm" && count >= 6) {
            const gfx_matrix_t m = {float(op_(0)), float(op_(1)), float(op_(2)),
                                    float(op_(3)), float(op_(4)), float(op_(5))};
            glyph.matrix = firstCm ? m : gfx_matrix_concat(m, glyph.matrix);
            firstCm = false;
        } else if (op == "BI") {
            // A glyph drawn by an image is that image: whatever follows EI is not read.
            picture = inlineImagePicture(resources, bytes, device.pos());
            failed = picture.isNull();
            break;
        }
        count = 0;
    }
    if (failed) {
        debugLog("ERROR QPDFParser::buf_to_char");
        return;
    }
    glyph.path = path;
    glyph.image = picture;
}

QImage PdfFontLoader::inlineImagePicture(PdfObject *resources, const QByteArray &bytes,
                                         qint64 position)
{
    if (!m_inlineImages || position < 0 || position > bytes.size() || bytes.size() > INT32_MAX)
        return QImage();
    pdf_content_reader_t reader;
    reader.set(bytes.constData(), int(bytes.size()));
    reader.position = int(position);
    gfx_pixmap_t *pixmap = nullptr;
    if (m_inlineImages(resources, &reader, &pixmap) != 0 || !pixmap) {
        gfx_pixmap_drop(pixmap);
        return QImage();
    }
    QImage picture = pixmapToImage(pixmap, nullptr, 255);
    gfx_pixmap_drop(pixmap);
    return picture;
}
