// Push-button icons and field appearances drawn into pixels when the field is read: the page view,
// printing and exports paint fields from their records, without the file, so what a button
// shows beyond its properties (the picture of its /MK /I, its whole normal appearance) is
// drawn here once, with the content interpreter, on a device of its own.

#include "interpreter/QPDFParser.h"

#include "graphics/device/QtConversions.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_pixmap.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfTokenizer.h"
#include "pdf/StreamDevice.h"

#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Pixels a point of the drawn pictures: sharp enough at the zooms the view offers most.
constexpr double kIconScale = 3;
// The longer side of a drawn picture at most, in pixels.
constexpr double kMaxIconSide = 1500;

// Two drawings of the same content, over white and over black, give its colours and their
// coverage: where the white one is lighter, the content lets the background through.
QImage imageWithAlpha(const QImage &overWhite, const QImage &overBlack)
{
    if (overWhite.isNull() || overWhite.size() != overBlack.size())
        return QImage();
    const QImage white = overWhite.convertToFormat(QImage::Format_RGB32);
    const QImage black = overBlack.convertToFormat(QImage::Format_RGB32);
    QImage out(white.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    for (int y = 0; y < out.height(); ++y) {
        const auto *w = reinterpret_cast<const QRgb *>(white.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(black.constScanLine(y));
        auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int through = std::max({qRed(w[x]) - qRed(b[x]), qGreen(w[x]) - qGreen(b[x]),
                                          qBlue(w[x]) - qBlue(b[x]), 0});
            const int alpha = 255 - through;
            // Over black, the colour is already multiplied by its coverage.
            o[x] = qRgba(std::min(qRed(b[x]), alpha), std::min(qGreen(b[x]), alpha),
                         std::min(qBlue(b[x]), alpha), alpha);
        }
    }
    return out;
}

// Whether running the content can leave no mark: it only sets state, builds paths that it
// does not paint (or clips with them) and marks content. The button laid over a clickable
// plot is often drawn so, and its picture then needs no pixels at all.
bool drawsNothing(const char *data, int length)
{
    static const QSet<QByteArray> quiet
        = {"q",  "Q",  "cm", "w",  "J",  "j",  "M",   "d",   "ri",  "i",   "gs", "m",   "l",  "c",
           "v",  "y",  "h",  "re", "n",  "W",  "W*",  "BT",  "ET",  "Tc",  "Tw", "Tz",  "TL", "Tf",
           "Tr", "Ts", "Td", "TD", "Tm", "T*", "CS",  "cs",  "SC",  "SCN", "sc", "scn", "G",  "g",
           "RG", "rg", "K",  "k",  "MP", "DP", "BMC", "BDC", "EMC", "BX",  "EX"};
    // Long content is drawn rather than read twice.
    constexpr int kMaxTokens = 256;
    if (!data || length <= 0)
        return true;
    StreamDevice input(QByteArray(data, length));
    PdfTokenizer lexer(&input);
    qint64 before = 0;
    for (int tokens = 0;; ++tokens) {
        before = input.pos();
        if (!lexer.NextToken())
            break;
        if (tokens >= kMaxTokens)
            return false;
        if (lexer.type == PdfTokenKeyword && !quiet.contains(lexer.TokenBytes()))
            return false;
    }
    // Only blanks may follow the last token: one that could not be read (a string left
    // open) is left to the interpreter.
    for (qint64 i = before; i < length; ++i) {
        if (!isPdfWhitespace(uchar(data[i])))
            return false;
    }
    return true;
}

char scaleWhenOf(const QString &name)
{
    if (name == QLatin1String("B") || name == QLatin1String("S") || name == QLatin1String("N"))
        return name.at(0).toLatin1();
    return 'A';
}

} // namespace

QImage QPDFParser::renderFormImage(PdfObject *stream, double width, double height)
{
    if (!m_parser || !stream || !stream->IsStream())
        return QImage();
    PdfParser *parser = m_parser;
    const gfx_matrix_t identity = {1, 0, 0, 1, 0, 0};
    // The form's box in its own space, measured first.
    gfx_rect_t t = {0, 0, 0, 0};
    bool blank = false;
    {
        pdf_content_state_t *probe = newContentState(parser, identity);
        if (!probe)
            return QImage();
        pdf_xobject_t *form = nullptr;
        if (load_xobject(probe, &form, stream) == 0 && form) {
            t = gfx_rect_transform(form->matrix, form->bbox);
            blank = drawsNothing(form->contents.data, form->contents.length);
            pdf_xobject_release(form);
        }
        freeContentState(probe);
    }
    const double tw = double(t.x1) - t.x0;
    const double th = double(t.y1) - t.y0;
    if (!(width > 0) || !(height > 0) || !(tw > 0) || !(th > 0) || !std::isfinite(tw)
        || !std::isfinite(th) || !std::isfinite(width) || !std::isfinite(height))
        return QImage();
    if (blank) {
        // A picture all transparent: one pixel stands for it, drawn stretched as any other.
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        return none;
    }
    const double scale = std::min(kIconScale, kMaxIconSide / std::max(width, height));
    const int w = std::max(1, int(std::ceil(width * scale)));
    const int h = std::max(1, int(std::ceil(height * scale)));
    // The form's box fills the picture; its y axis points up, as the device's page does.
    const double sx = w / tw;
    const double sy = h / th;
    const gfx_matrix_t placement
        = {float(sx), 0, 0, float(sy), float(-t.x0 * sx), float(-t.y0 * sy)};
    PdfObjectHolder formObject(stream->objectNumber >= 1 ? parser->GetObject(stream->objectNumber)
                                                         : nullptr);
    PdfObjectHolder resources(
        formObject ? parser->Resolve(PdfObject::Lookup(formObject.get(), "Resources")) : nullptr);

    // The page being read keeps its device and observers: the picture is drawn on a device
    // of its own, into pixels only, and reported to nobody.
    SplashQPainter *pageDevice = m_device;
    const bool pageOpen = m_pageOpen;
    const double renderScale = m_renderScale;
    ContentTrace *trace = m_trace;
    const auto onImageSaved = std::move(onImage);
    const auto onTextSpanSaved = std::move(onTextSpan);
    onImage = nullptr;
    onTextSpan = nullptr;
    m_trace = nullptr;
    m_renderScale = scale;
    QImage drawn[2];
    for (int pass = 0; pass < 2; ++pass) {
        SplashQPainter device;
        device.setRasterOnly(true);
        gfx_pixmap_t *pixels = SplashQPainter::createPagePixmap(float(w), float(h));
        if (!pixels)
            break;
        if (pass == 1)
            gfx_pixmap_clear_with_value(pixels, 0);
        device.beginPage(pixels, {0, 0, float(w), float(h)}, 0);
        m_device = &device;
        m_pageOpen = true;
        if (pdf_content_state_t *state = newContentState(parser, identity)) {
            pdf_xobject_t *form = nullptr;
            if (load_xobject(state, &form, stream) == 0 && form) {
                runXObject(state, resources.get(), form, placement);
                pdf_xobject_release(form);
            }
            freeContentState(state);
        }
        if (const gfx_pixmap_t *pix = device.pagePixmap())
            drawn[pass] = pixmapToImage(pix, nullptr, 255);
        device.freeRasterState();
        gfx_pixmap_drop(pixels);
    }
    m_device = pageDevice;
    m_pageOpen = pageOpen;
    m_renderScale = renderScale;
    m_trace = trace;
    onImage = onImageSaved;
    onTextSpan = onTextSpanSaved;
    return imageWithAlpha(drawn[0], drawn[1]);
}

void QPDFParser::loadButtonIcon(PdfObject *annot, pdf_annot_props_t &props)
{
    pdf_button_icon_t &icon = props.buttonIcon;
    icon = pdf_button_icon_t();
    if (!m_parser || !annot)
        return;
    const double width = props.rect.width();
    const double height = props.rect.height();
    // The rectangle is the page view's: on a turned page its sides are exchanged, and the
    // pictures are turned with the page.
    const bool sideways = m_rotation == 90 || m_rotation == 270;
    const double formWidth = sideways ? height : width;
    const double formHeight = sideways ? width : height;
    const auto turned = [this](const QImage &image) {
        return m_rotation == 0 || image.isNull()
            ? image
            : image.transformed(QTransform().rotate(m_rotation), Qt::SmoothTransformation);
    };

    PdfObjectHolder ap(m_parser->Resolve(annot->GetKey("AP")));
    PdfObjectHolder normal(ap && ap->IsDictionary() ? m_parser->Resolve(ap->GetKey("N")) : nullptr);
    // A check box or radio button shows the state its /AS names.
    if (normal && normal->IsDictionary() && (props.kind == 3 || props.kind == 4)) {
        const QString shown = m_parser->GetKeyText(annot, "AS");
        normal.reset(shown.isEmpty() ? nullptr : m_parser->Resolve(normal->GetKey(shown)));
    }
    if (normal && normal->IsStream())
        icon.appearance = turned(renderFormImage(normal.get(), formWidth, formHeight));
    if (props.kind != 2)
        return;

    PdfObjectHolder mk(m_parser->Resolve(annot->GetKey("MK")));
    if (!mk || !mk->IsDictionary())
        return;
    PdfObjectHolder image(m_parser->Resolve(mk->GetKey("I")));
    if (!image || !image->IsStream())
        return;
    // /TP defaults to the caption alone: a button that names an icon without it shows none.
    icon.position = std::clamp(PdfObject::IntOf(mk->GetKey("TP")), 0, 6);
    PdfObjectHolder fit(m_parser->Resolve(mk->GetKey("IF")));
    if (fit && fit->IsDictionary()) {
        icon.scaleWhen = scaleWhenOf(m_parser->GetKeyText(fit.get(), "SW"));
        icon.proportional = m_parser->GetKeyText(fit.get(), "S") != QLatin1String("A");
        PdfObjectHolder align(m_parser->Resolve(fit->GetKey("A")));
        if (PdfObject::ArrayLength(align.get()) == 2) {
            icon.alignX = std::clamp(PdfObject::ArrayNumber(align.get(), 0), 0.0, 1.0);
            icon.alignY = std::clamp(PdfObject::ArrayNumber(align.get(), 1), 0.0, 1.0);
        }
        icon.fitBounds = fit->LookupBool("FB") == 1;
    }
    auto *stream = static_cast<PdfStream *>(image.get());
    PdfObjectHolder bbox(m_parser->Resolve(stream->GetKey("BBox")));
    const gfx_rect_t box
        = gfx_rect_transform(stream->GetKeyMatrix("Matrix"), PdfObject::RectOf(bbox.get()));
    const double bw = double(box.x1) - box.x0;
    const double bh = double(box.y1) - box.y0;
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh)) {
        icon.position = 0;
        return;
    }
    icon.box = sideways ? QRectF(box.y0, box.x0, bh, bw) : QRectF(box.x0, box.y0, bw, bh);
    if (icon.hasIcon())
        icon.image = turned(renderFormImage(image.get(), bw, bh));
}
