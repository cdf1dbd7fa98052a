// scrivet-probe page-render: builds one page of the document model from a scene file (the
// small PDF-operator language of the raster command): fills, strokes and clips become Path
// shapes, images become Image shapes, all in page units with y downwards. The page is then
// rendered the way printing and image export render pages (DocPage::renderAtZoom).

#include "ProbeCommands.h"
#include "ProbeScene.h"

#include "model/Document.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTransform>

#include <cmath>
#include <cstring>

namespace {

// Turns a list of scene tokens into page shapes and sends the resulting page to a printer, to
// image files or to one PPM image. SceneBuilder::run reads the tokens once: path operators collect
// m_path in user space, and painting operators map it through toPage() and append a PdfShape under
// the clip in force. This struct is the graphics state that q saves and Q restores; the path is
// not part of it. probePageRender checks the options, runs the builder, puts the same shapes on
// each page of a Document and lays it out before any output. A scene has to give its page size
// before it paints or clips, because the height goes into each mapping.
struct SceneState
{
    QTransform ctm; // user space to PDF page space
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
    double lineWidth = 1;
    int cap = 0;
    int join = 0;
    double miterLimit = 10;
    QList<double> dashes;
    double dashPhase = 0;
    bool clipped = false; // a clip is in force
    QPainterPath clip; // in page units; empty while clipped means nothing is visible
};

class SceneBuilder
{
public:
    // The scale is output pixels per page unit and affects only how finely images are resampled;
    // shape coordinates stay in page units.
    explicit SceneBuilder(double scale)
        : m_scale(scale)
    {
    }

    bool run(const std::vector<Token> &tokens, const QString &baseDir, QString *error);

    // Used when the scene has no page operator. The height is also the axis offset in toPage(), so
    // shapes made before a later page operator keep the position the old height gave them.
    double width = 612;
    double height = 792;
    QList<PdfShape> shapes;

private:
    // User space to page units: the CTM, then the page's y axis turned downwards.
    QTransform toPage() const { return m_gs.ctm * QTransform(1, 0, 0, -1, 0, height); }
    // One average length factor for line widths and dashes, which cannot follow a CTM that
    // stretches x and y differently. A CTM scaling by 2 and 8 has determinant 16 and gives 4; a
    // mirrored one gives the same through abs().
    double expansion() const { return std::sqrt(std::abs(m_gs.ctm.determinant())); }
    void paint(bool fill, bool stroke, bool evenOdd);
    void clip(bool evenOdd);
    bool image(const QString &path, QString *error);
    bool addWithClip(PdfShape &shape);

    double m_scale;
    SceneState m_gs;
    QList<SceneState> m_stack;
    QPainterPath m_path; // user space
};

bool SceneBuilder::addWithClip(PdfShape &shape)
{
    // The flag is tested apart from the path because an empty path alone cannot tell "no clip yet"
    // from "everything clipped away". In the second case the shape is dropped, which callers do
    // not treat as an error.
    if (m_gs.clipped) {
        if (m_gs.clip.isEmpty())
            return false; // clipped away entirely
        shape.setClipPath(m_gs.clip);
    }
    shapes.append(shape);
    return true;
}

void SceneBuilder::paint(bool fill, bool stroke, bool evenOdd)
{
    // Works on a copy, so m_path stays in user space for a pending clip that endPath() applies
    // after the painting. The CTM in force now maps the whole path, whatever it was when the
    // points were added.
    QPainterPath user = m_path;
    user.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QPainterPath page = toPage().map(user);
    page.setFillRule(user.fillRule());
    PdfShape s(PdfShape::Path);
    s.setPath(page);
    s.m_brush = fill ? QBrush(m_gs.fill) : QBrush(Qt::NoBrush);
    if (stroke) {
        // The pen is applied to a path already in page units, so the width has to be brought there
        // too: width 3 under a CTM that doubles everything becomes 6.
        const double w = m_gs.lineWidth * expansion();
        QPen pen(m_gs.stroke);
        pen.setWidthF(w);
        static const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
        static const Qt::PenJoinStyle joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
        // Cap and join come straight from scene numbers, so they are clamped to index the
        // three-entry tables: a cap of 7 is drawn as 2, square.
        pen.setCapStyle(caps[std::clamp(m_gs.cap, 0, 2)]);
        pen.setJoinStyle(joins[std::clamp(m_gs.join, 0, 2)]);
        // Qt measures the miter from the join point in pen widths; PDF the whole miter.
        pen.setMiterLimit(m_gs.miterLimit / 2);
        // A list without a positive entry, such as an empty one or [0 0], leaves the line solid.
        bool anyDash = false;
        for (double d : std::as_const(m_gs.dashes))
            anyDash = anyDash || d > 0;
        if (anyDash) {
            // Qt counts dashes in pen widths, the scene in user units. With width 2 and no
            // scaling, [6 3] becomes 3 and 1.5, and a phase of 4 becomes 2. A zero-width pen has
            // no width to divide by, so 1 stands in.
            const double unit = w > 0 ? w : 1;
            QList<qreal> pattern;
            // The small minimum keeps a zero entry beside a positive one from giving Qt an empty
            // dash or gap.
            for (double d : std::as_const(m_gs.dashes))
                pattern << std::max(d * expansion() / unit, 1e-3);
            if (pattern.size() % 2)
                pattern += pattern; // an odd list repeats to make dash-gap pairs
            pen.setDashPattern(pattern);
            // The phase needs the same conversion as the entries, or the pattern would start at
            // the wrong place.
            pen.setDashOffset(m_gs.dashPhase * expansion() / unit);
        }
        s.m_pen = pen;
    } else {
        s.m_pen = QPen(Qt::NoPen);
    }
    // A horizontal or vertical line has a bounding box without height or width; the margin of one
    // unit on each side gives its shape a rectangle with an area.
    const QRectF bounds = stroke ? page.boundingRect().adjusted(-1, -1, 1, 1) : page.boundingRect();
    s.setRect(bounds);
    addWithClip(s);
}

void SceneBuilder::clip(bool evenOdd)
{
    QPainterPath user = m_path;
    user.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QPainterPath page = toPage().map(user);
    page.setFillRule(user.fillRule());
    // The first clip is taken as it is, even when the path is empty, and from then on everything
    // is hidden. Later clips can only shrink the region, and an empty one stays empty until Q
    // brings back an older state.
    if (!m_gs.clipped) {
        m_gs.clip = page;
        m_gs.clipped = true;
    } else if (!m_gs.clip.isEmpty()) {
        m_gs.clip = m_gs.clip.intersected(page);
    }
}

bool SceneBuilder::image(const QString &path, QString *error)
{
    QImage img(path);
    // A file that cannot be read or decoded gives a null image. The size limit applies to the
    // source pixels, not to the placed result.
    if (img.isNull() || img.width() > 20000 || img.height() > 20000) {
        *error = "unsupported image " + path;
        return false;
    }
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Image pixels (u, v), row 0 at the top, to the unit square (u / w, 1 - v / h), then to
    // page units; drawn at the output scale so the rendering does not resample again.
    const QTransform pixelToUser(1.0 / img.width(), 0, 0, -1.0 / img.height(), 0, 1);
    // Qt multiplies in the order of application: pixels to unit square first, then CTM and flip.
    // Pixel corner (0, 0) goes to (0, 1) in user space, the top left of the unit square.
    const QTransform pixelToPage = pixelToUser * toPage();
    const QRectF bounds = pixelToPage.mapRect(QRectF(img.rect()));
    // A CTM that flattens the image leaves nothing to draw. That counts as success, so the rest of
    // the scene is still built.
    if (!(bounds.width() > 0 && bounds.height() > 0))
        return true;
    // The offset is left out because the position comes from bounds alone; this matrix only sizes,
    // turns and mirrors the pixels. For example, a 200 by 100 image under "50 0 0 50 0 0 cm" at
    // scale 2 becomes 100 by 100 pixels, placed in a 50 by 50 rectangle.
    QTransform linear(pixelToPage.m11(), pixelToPage.m12(), pixelToPage.m21(), pixelToPage.m22(), 0,
                      0);
    linear *= QTransform::fromScale(m_scale, m_scale);
    const QImage placed = img.transformed(linear, Qt::SmoothTransformation);
    PdfShape s(PdfShape::Image);
    s.setImage(placed);
    s.setRect(bounds);
    addWithClip(s);
    return true;
}

bool SceneBuilder::run(const std::vector<Token> &tokens, const QString &baseDir, QString *error)
{
    // Operands wait here until an operator uses them; the end of the loop empties the list after
    // each operator. The array is different: only the next opening bracket empties it.
    std::vector<double> ops;
    std::vector<double> array;
    bool inArray = false;
    QByteArray pendingString;
    int pendingClip = 0; // 1 non-zero, 2 even-odd
    const auto need = [&](size_t n, const QByteArray &op) {
        if (ops.size() < n) {
            *error = QString("%1 needs %2 operands").arg(QString::fromLatin1(op)).arg(n);
            return false;
        }
        return true;
    };
    // Counts from the end, so surplus leading operands are ignored: for "9 1 2 m", arg(0, 2) is 1.
    // Call need() with the same n first, since the unsigned subtraction wraps round when there are
    // too few.
    const auto arg = [&](size_t i, size_t n) { return ops[ops.size() - n + i]; };
    // Ends each painting operator and n. The clip has to be made before the path is reset, and
    // after the painting, so that the shape just painted is still under the old clip.
    const auto endPath = [&] {
        if (pendingClip)
            clip(pendingClip == 2);
        pendingClip = 0;
        m_path = QPainterPath();
    };
    const auto gray = [](double v) {
        // Rounds to the nearest of 256 levels after clamping: 0.5 gives 127.5 and so 128, and 1.7
        // gives 255.
        const int c = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        return QColor(c, c, c);
    };
    for (const Token &t : tokens) {
        if (t.kind == Token::Number) {
            (inArray ? array : ops).push_back(t.number);
            continue;
        }
        if (t.kind == Token::ArrayOpen) {
            inArray = true;
            array.clear();
            continue;
        }
        if (t.kind == Token::ArrayClose) {
            inArray = false;
            continue;
        }
        if (t.kind == Token::String) {
            pendingString = t.text;
            continue;
        }
        const QByteArray op = t.text;
        if (op == "page") {
            // The comparisons are written positively and then negated so that a NaN operand fails
            // as well. This message replaces the one need() may have set.
            if (!need(2, op)
                || !(arg(0, 2) > 0 && arg(1, 2) > 0 && arg(0, 2) < 20000 && arg(1, 2) < 20000)) {
                *error = "bad page size";
                return false;
            }
            width = arg(0, 2);
            height = arg(1, 2);
        } else if (op == "m" || op == "l") {
            if (!need(2, op))
                return false;
            const QPointF p(arg(0, 2), arg(1, 2));
            // A line without any path before it starts one at its own end point instead of drawing
            // from the origin.
            if (op == "m" || m_path.elementCount() == 0)
                m_path.moveTo(p);
            else
                m_path.lineTo(p);
        } else if (op == "c") {
            if (!need(6, op))
                return false;
            m_path.cubicTo(arg(0, 6), arg(1, 6), arg(2, 6), arg(3, 6), arg(4, 6), arg(5, 6));
        } else if (op == "v") {
            if (!need(4, op))
                return false;
            // The current point doubles as the first control point here; for y below, the end
            // point doubles as the second.
            m_path.cubicTo(m_path.currentPosition(), QPointF(arg(0, 4), arg(1, 4)),
                           QPointF(arg(2, 4), arg(3, 4)));
        } else if (op == "y") {
            if (!need(4, op))
                return false;
            const QPointF end(arg(2, 4), arg(3, 4));
            m_path.cubicTo(QPointF(arg(0, 4), arg(1, 4)), end, end);
        } else if (op == "h") {
            m_path.closeSubpath();
        } else if (op == "re") {
            if (!need(4, op))
                return false;
            const double x = arg(0, 4), y = arg(1, 4), w = arg(2, 4), h = arg(3, 4);
            m_path.moveTo(x, y);
            m_path.lineTo(x + w, y);
            m_path.lineTo(x + w, y + h);
            m_path.lineTo(x, y + h);
            m_path.closeSubpath();
        } else if (op == "f" || op == "F" || op == "f*") {
            paint(true, false, op == "f*");
            endPath();
        } else if (op == "S" || op == "s") {
            // Closing must come before the stroke, so that the closing segment is drawn and the
            // corner gets a join rather than two caps.
            if (op == "s")
                m_path.closeSubpath();
            paint(false, true, false);
            endPath();
        } else if (op == "B" || op == "B*") {
            paint(true, true, op == "B*");
            endPath();
        } else if (op == "n") {
            endPath();
        } else if (op == "W" || op == "W*") {
            // Only noted here. The path takes effect as a clip in endPath(), once the next
            // painting operator or n has run.
            pendingClip = op == "W" ? 1 : 2;
        } else if (op == "rg" || op == "RG") {
            if (!need(3, op))
                return false;
            QColor c;
            c.setRgbF(float(std::clamp(arg(0, 3), 0.0, 1.0)),
                      float(std::clamp(arg(1, 3), 0.0, 1.0)),
                      float(std::clamp(arg(2, 3), 0.0, 1.0)));
            // Rebuilding the colour from its integer channels keeps 8 bits of each, the same
            // precision gray() gives.
            c = QColor(c.red(), c.green(), c.blue());
            (op == "rg" ? m_gs.fill : m_gs.stroke) = c;
        } else if (op == "g" || op == "G") {
            if (!need(1, op))
                return false;
            (op == "g" ? m_gs.fill : m_gs.stroke) = gray(arg(0, 1));
        } else if (op == "w") {
            if (!need(1, op))
                return false;
            m_gs.lineWidth = std::max(0.0, arg(0, 1));
        } else if (op == "J") {
            if (!need(1, op))
                return false;
            m_gs.cap = int(arg(0, 1));
        } else if (op == "j") {
            if (!need(1, op))
                return false;
            m_gs.join = int(arg(0, 1));
        } else if (op == "M") {
            if (!need(1, op))
                return false;
            m_gs.miterLimit = arg(0, 1);
        } else if (op == "d") {
            if (!need(1, op))
                return false;
            m_gs.dashes.clear();
            // The phase is the only operand in the list, as the dash lengths went to the array. At
            // most 32 of them are kept.
            for (size_t i = 0; i < array.size() && i < 32; ++i)
                m_gs.dashes << array[i];
            m_gs.dashPhase = arg(0, 1);
        } else if (op == "cm") {
            if (!need(6, op))
                return false;
            const QTransform m(arg(0, 6), arg(1, 6), arg(2, 6), arg(3, 6), arg(4, 6), arg(5, 6));
            // The new matrix goes on the left so that it applies first. With a CTM that doubles, a
            // cm moving by 10 in x takes (1, 0) to (11, 0) and then to (22, 0).
            m_gs.ctm = m * m_gs.ctm;
        } else if (op == "q") {
            m_stack.append(m_gs);
        } else if (op == "Q") {
            // A Q without a matching q is ignored and leaves the state unchanged.
            if (!m_stack.isEmpty())
                m_gs = m_stack.takeLast();
        } else if (op == "image" || op == "Do") {
            QString path = QString::fromLocal8Bit(pendingString);
            // Relative names are looked up beside the scene file, not in the working directory.
            if (QFileInfo(path).isRelative())
                path = baseDir + "/" + path;
            if (!image(path, error))
                return false;
        } else if (op == "sh" || op == "axial" || op == "radial") {
            // Shadings have no shape of their own here: left out.
            probeErr("page-render: shading left out");
        } else {
            *error = "unknown operator " + QString::fromLatin1(op);
            return false;
        }
        // Runs after each operator that succeeded, including a skipped shading, so that leftovers
        // cannot reach the next one.
        ops.clear();
        pendingString.clear();
    }
    return true;
}

} // namespace

bool probeNeedsGui(const char *command)
{
    // Exact, case-sensitive names. A subcommand missing from this list gets false, and the pointer
    // must not be null.
    return std::strcmp(command, "page-render") == 0 || std::strcmp(command, "render") == 0
        || std::strcmp(command, "print") == 0 || std::strcmp(command, "save") == 0
        || std::strcmp(command, "edit") == 0 || std::strcmp(command, "find") == 0
        || std::strcmp(command, "sign") == 0 || std::strcmp(command, "outline") == 0
        || std::strcmp(command, "attachments") == 0 || std::strcmp(command, "export") == 0;
}

// Returns 2 for wrong options, 1 when reading, building or output fails, and 0 on success. When
// several outputs are asked for, print wins over export, and both win over the single image.
int probePageRender(const QStringList &args)
{
    const ProbeArgs a(args, {"gray"});
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: scrivet-probe page-render SCENE [--scale S] [--out F.ppm] [--pages N]");
        probeErr("       [--export BASE --ext bmp|jpg|png [--quality Q]] [--print OUT.pdf [--dpi "
                 "D] [--gray]]");
        probeErr("Builds one page of shapes from the scene (see scrivet-probe raster) and");
        probeErr("renders it at S pixels per point (default 1), opaque and antialiased.");
        return 2;
    }
    bool ok = false;
    const double scale = a.value("scale", "1").toDouble(&ok);
    // The negated test also turns away NaN, which would pass a plain "scale <= 0".
    if (!ok || !(scale > 0) || scale > 100) {
        probeErr("bad --scale");
        return 2;
    }
    QFile f(a.at(0));
    if (!f.open(QIODevice::ReadOnly)) {
        probeErr("cannot read " + a.at(0));
        return 1;
    }
    std::vector<Token> tokens;
    QString error;
    if (!tokenize(f.readAll(), tokens, &error)) {
        probeErr(error);
        return 1;
    }
    SceneBuilder scene(scale);
    if (!scene.run(tokens, QFileInfo(a.at(0)).absolutePath(), &error)) {
        probeErr(error.isEmpty() ? QString("cannot build the page") : error);
        return 1;
    }

    bool pagesOk = false;
    const int pages = a.value("pages", "1").toInt(&pagesOk);
    if (!pagesOk || pages < 1 || pages > 100000) {
        probeErr("bad --pages");
        return 2;
    }
    Document doc(nullptr, 600, 800, QString());
    doc.setShowMediaBox(true);
    for (int i = 0; i < pages; ++i) {
        doc.addPage(scene.width, scene.height,
                    gfx_rect_t {0, 0, float(scene.width), float(scene.height)});
        for (PdfShape &s : scene.shapes)
            doc.page(i)->addShape(s, false);
    }
    // Layout needs all pages to be present with their sizes, and it runs before the pages are
    // reported as loaded and before any output.
    doc.layoutPages(false);
    for (int i = 0; i < pages; ++i)
        doc.pageLoaded(i);
    DocPage *page = doc.page(0);
    if (a.has("print")) {
        // Every page printed as a full-page image into a PDF file at the resolution.
        const int dpi = a.value("dpi", "150").toInt();
        // Text that is not a number reads as 0 and is turned away here too.
        if (dpi < 10 || dpi > 1200) {
            probeErr("bad --dpi");
            return 2;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(a.value("print"));
        // At the default 150 dpi, a page 612 points wide comes to 612 * 150 / 72 = 1275 device
        // pixels.
        printer.setResolution(dpi);
        printer.setFullPage(true);
        printer.setPageSize(QPageSize(QSizeF(scene.width, scene.height), QPageSize::Point));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        Document::PrintOptions options;
        options.antialias = true;
        options.grayscale = a.has("gray");
        const bool ok = doc.print(printer, nullptr, options);
        probeOutLine(QString("printed=%1").arg(ok ? pages : 0));
        return ok ? 0 : 1;
    }
    if (a.has("export")) {
        // Every page to BASE_i.EXT at the scale, as the export of pages to image files does.
        const QString ext = a.value("ext", "png");
        if (ext != "bmp" && ext != "jpg" && ext != "png") {
            probeErr("bad --ext");
            return 2;
        }
        const int quality = a.value("quality", "90").toInt();
        const bool ok = doc.exportImages(a.value("export"), ext, 1, pages, scale, 0, quality, 96,
                                         false, false, true, nullptr, true);
        probeOutLine(QString("exported=%1").arg(ok ? pages : 0));
        return ok ? 0 : 1;
    }
    // The single pixel is only a starting value; the size in the summary is read after the
    // rendering.
    QImage image(1, 1, QImage::Format_RGB32);
    page->renderAtZoom(image, scale, false, true);
    if (image.isNull()) {
        probeErr("cannot render the page");
        return 1;
    }
    const QString summary = QString("size=%1x%2 shapes=%3")
                                .arg(image.width())
                                .arg(image.height())
                                .arg(page->shapes.size());
    // The image goes to the file, or to standard output with the summary beside it.
    if (!probeWriteImagePpm(a.value("out"), image))
        return 1;
    // Without --out the image bytes take standard output, and a summary line written there would
    // become part of them.
    if (a.has("out"))
        probeOutLine(summary);
    else
        probeErr(summary);
    return 0;
}
