/*
 * Turns drawing calls into XPS markup and stores the finished parts in a zip package. newPage()
 * stores the page before it and starts two strings, the page's markup and its relationships; the
 * draw calls append to them and do nothing before the first page. Except for Type 3 text, a font
 * has to pass through addFont() before a run that uses it, or drawText() leaves the run out. A
 * part that cannot be stored sets m_failed, which stays set, so close() can drop the whole package
 * even where a caller ignored a result.
 */
#include "xps/XpsWriter.h"

#include "core/DebugLog.h"
#include "graphics/font_face_type3.h"
#include "pdf/PdfUtils.h"
#include "xps/ZipPackage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageWriter>

#include <cmath>
#include <cstdio>

namespace {

constexpr char kXpsNs[] = "http://schemas.microsoft.com/xps/2005/06";
constexpr char kStructureNs[] = "http://schemas.microsoft.com/xps/2005/06/documentstructure";
constexpr char kFixedRepresentation[]
    = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr char kRequiredResource[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr char kContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr char kRelationshipsNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kCorePropertiesNs[]
    = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr char kCorePropertiesType[]
    = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Part names have no leading slash. close() spells the same name relative to Documents/1 and
// finishPage() builds the matching .rels name, so the three must change together.
QByteArray pageName(int n)
{
    return "Documents/1/Pages/" + QByteArray::number(n) + ".fpage";
}

// The same name is used to store the font and, with a slash in front, as the FontUri and the
// relationship target of a run.
QByteArray fontPart(int index)
{
    return "Documents/1/Resources/Fonts/f" + QByteArray::number(index) + ".ttf";
}

bool isFiniteNumber(double v)
{
    return std::isfinite(v);
}

} // namespace

XpsWriter::XpsWriter(const QString &fileName)
    : m_fileName(fileName)
    , m_package(std::make_unique<ZipPackageWriter>(fileName))
{
    // A target that cannot be opened is remembered here, so that writePackageParts() and newPage()
    // report it through their results.
    if (!m_package->isOpen())
        m_failed = true;
}

// Defined here because the header only forward-declares ZipPackageWriter, and unique_ptr needs the
// complete type to delete it.
XpsWriter::~XpsWriter() = default;

// Every part goes through here. writeOutline() and close() ignore the result and rely on m_failed
// instead, so a failure must be recorded before returning.
bool XpsWriter::store(const QString &name, const QByteArray &bytes)
{
    if (!m_package || !m_package->addFile(name, bytes)) {
        debugLog("XpsWriter::store: cannot add " + name);
        m_failed = true;
        return false;
    }
    return true;
}

QByteArray XpsWriter::number(double value)
{
    // Text such as "nan" or "inf" would be no valid number in the markup.
    if (!isFiniteNumber(value))
        return "0";
    QByteArray text = QByteArray::number(value, 'f', 4);
    // Stripping stops at the decimal point, so whole numbers keep their zeros: 12.5 goes from
    // "12.5000" to "12.5", and 100 from "100.0000" over "100." to "100".
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    // Small negative values round to this: -0.00001 is printed as "-0.0000" and stripped to "-0".
    if (text == "-0")
        text = "0";
    return text;
}

QByteArray XpsWriter::escaped(const QString &text)
{
    QByteArray out;
    // Works on code points rather than UTF-16 units, so that a character outside the basic plane
    // is tested and encoded as one.
    const QList<uint> chars = text.toUcs4();
    out.reserve(chars.size());
    for (uint c : chars) {
        // XML 1.0 characters only: tab, line feed, carriage return and the printable planes.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
            || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed)
            continue;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default: {
            const char32_t one = char32_t(c);
            out += QString::fromUcs4(&one, 1).toUtf8();
        }
        }
    }
    return out;
}

QByteArray XpsWriter::colorText(const QColor &color, int alpha)
{
    const QColor rgb = color.toRgb();
    // The two alphas multiply: an opacity of 128 on a colour with alpha 128 gives 128 * 128 / 255
    // = 64, so red becomes "#40ff0000".
    const int a = qBound(0, alpha * rgb.alpha() / 255, 255);
    char buffer[16];
    if (a == 255)
        std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x", rgb.red(), rgb.green(), rgb.blue());
    else
        std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x%02x", a, rgb.red(), rgb.green(),
                      rgb.blue());
    return buffer;
}

QByteArray XpsWriter::pathData(const QPainterPath &path)
{
    QByteArray out = path.fillRule() == Qt::WindingFill ? "F1" : "F0";
    const int count = path.elementCount();
    QPointF start;
    QPointF last;
    bool open = false;
    // Runs before each new figure and once after the loop. The Z makes a stroke join at the start
    // point, where an open figure would get two caps.
    const auto closeIfReturned = [&] {
        if (open && last == start)
            out += " Z";
        open = false;
    };
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // One bad coordinate gives up the whole path and returns geometry without figures.
        // number() would turn it into 0 and draw a stray line to the edge of the page.
        if (!isFiniteNumber(e.x) || !isFiniteNumber(e.y))
            return "F0";
        if (e.isMoveTo()) {
            closeIfReturned();
            out += " M " + number(e.x) + "," + number(e.y);
            start = last = QPointF(e.x, e.y);
            open = true;
        } else if (e.isLineTo()) {
            out += " L " + number(e.x) + "," + number(e.y);
            last = QPointF(e.x, e.y);
        } else if (e.isCurveTo() && i + 2 < count) {
            // QPainterPath keeps a cubic curve as three elements: this one holds the first control
            // point, the next two the second control point and the end. Both are consumed here,
            // hence the extra step of 2.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            if (!isFiniteNumber(c2.x) || !isFiniteNumber(c2.y) || !isFiniteNumber(end.x)
                || !isFiniteNumber(end.y))
                return "F0";
            out += " C " + number(e.x) + "," + number(e.y) + " " + number(c2.x) + "," + number(c2.y)
                + " " + number(end.x) + "," + number(end.y);
            last = QPointF(end.x, end.y);
            i += 2;
        }
    }
    // The last figure has no move after it that would close it.
    closeIfReturned();
    return out;
}

// An empty clip means no clipping at all, not that everything is hidden. The trailing space lets
// callers join the result directly to the next attribute.
QByteArray XpsWriter::clipAttribute(const QPainterPath &clip) const
{
    if (clip.isEmpty())
        return {};
    return "Clip=\"" + pathData(clip) + "\" ";
}

bool XpsWriter::writePackageParts()
{
    if (m_failed)
        return false;
    QByteArray types = kXmlDeclaration;
    types += QByteArray("<Types xmlns=\"") + kContentTypesNs + "\">\n";
    // Parts get their content type by extension alone, so a part stored with a new extension needs
    // an entry here.
    static const char *const defaults[][2] = {
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
        {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
        {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
        {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
        {"xml", "application/vnd.ms-printing.printticket+xml"},
        {"struct", "application/vnd.ms-package.xps-documentstructure+xml"},
        {"jpg", "image/jpeg"},
        {"png", "image/png"},
        {"dict", "application/vnd.ms-package.xps-resourcedictionary+xml"},
        {"ttf", "application/vnd.ms-opentype"},
        {"coreprop", "application/vnd.openxmlformats-package.core-properties+xml"},
    };
    for (const auto &d : defaults)
        types += QByteArray("<Default Extension=\"") + d[0] + "\" ContentType=\"" + d[1] + "\"/>\n";
    types += "</Types>";

    QByteArray sequence = kXmlDeclaration;
    sequence += QByteArray("<FixedDocumentSequence xmlns=\"") + kXpsNs + "\">\n"
        + "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>\n"
        + "</FixedDocumentSequence>";

    QByteArray rels = kXmlDeclaration;
    rels += QByteArray("<Relationships xmlns=\"") + kRelationshipsNs + "\">\n"
        + "<Relationship Type=\"" + kFixedRepresentation
        + "\" Target=\"/FixedDocumentSequence.fdseq\" Id=\"R0\"/>\n"
        + "<Relationship Target=\"/package/services/metadata/core-properties.coreprop\" "
          "Id=\"R1\" Type=\""
        + kCorePropertiesType + "\"/>\n</Relationships>";

    // The properties are read now, so setProperties() has to be called before this method to have
    // an effect.
    const doc_properties_t &p = m_properties;
    QByteArray core = kXmlDeclaration;
    core += QByteArray("<coreProperties xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns=\"")
        + kCorePropertiesNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        + "<dc:title>" + escaped(p.title) + "</dc:title>\n" + "<dc:creator>" + escaped(p.author)
        + "</dc:creator>\n" + "<dc:subject>" + escaped(p.subject) + "</dc:subject>\n"
        + "<dc:description>" + escaped(p.description) + "</dc:description>\n" + "<keywords>"
        + escaped(p.keywords) + "</keywords>\n" + "<category>" + escaped(p.category)
        + "</category>\n</coreProperties>";

    // The chain stops at the first part that cannot be stored.
    return store("[Content_Types].xml", types) && store("FixedDocumentSequence.fdseq", sequence)
        && store("_rels/.rels", rels)
        && store("package/services/metadata/core-properties.coreprop", core);
}

// 72 units per inch give 96 / 72 = 4/3, 96 give 1, and zero or less falls back to 1. The scale
// must not change while a page is open: newPage() opens a canvas when it differs from 1, and
// finishPage() tests it again to close that canvas.
void XpsWriter::setUnitsPerInch(int units)
{
    m_scale = units > 0 ? 96.0 / units : 1;
}

bool XpsWriter::newPage(double width, double height)
{
    // The page before is complete only now. If it cannot be stored, no new page is begun and the
    // counter stays.
    if (m_pageCounter > 0 && !finishPage())
        return false;
    ++m_pageCounter;
    // A size that is zero, negative or not finite becomes 1, so that the page always has a
    // positive extent.
    m_pageWidth = isFiniteNumber(width) && width > 0 ? width : 1;
    m_pageHeight = isFiniteNumber(height) && height > 0 ? height : 1;
    m_pageRelationships = kXmlDeclaration;
    m_pageRelationships += QByteArray("<Relationships xmlns=\"") + kRelationshipsNs + "\">\n";
    m_pageRelationshipIds.clear();
    // The page size is written outside the scaling canvas and so has to be converted here: 612 by
    // 792 points become 816 by 1056.
    m_page = "<FixedPage Width=\"" + number(m_pageWidth * m_scale) + "\" Height=\""
        + number(m_pageHeight * m_scale) + "\" xmlns=\"" + kXpsNs + "\" xml:lang=\"und\">\n";
    // Content stays in page units under one canvas that scales them to the markup's:
    // paths, clips, glyph runs and images alike.
    if (m_scale != 1) {
        // Ten significant digits instead of the four decimals of number(): 1.3333 in place of 4/3
        // would shift content at x = 612 by about 0.02 units.
        const QByteArray s = QByteArray::number(m_scale, 'g', 10);
        m_page += "<Canvas RenderTransform=\"" + s + ",0,0," + s + ",0,0\">\n";
    }
    // Also false when an earlier part failed, so a caller can stop at the next page.
    return !m_failed;
}

void XpsWriter::addRelationship(const QByteArray &target, const QByteArray &id)
{
    // An id may appear once per page, though many runs share a font and many paths an image. The
    // prefixes FR and IR keep font and image ids apart.
    if (m_pageCounter == 0 || m_pageRelationshipIds.contains(id))
        return;
    m_pageRelationshipIds.insert(id);
    m_pageRelationships += "<Relationship Target=\"/" + target + "\" Id=\"" + id + "\" Type=\""
        + kRequiredResource + "\"/>\n";
}

// Adds the closing tags to copies and leaves the page strings as they are. It runs once for each
// page, from newPage() for the previous one and from close() for the last.
bool XpsWriter::finishPage()
{
    const QByteArray rels = m_pageRelationships + "</Relationships>";
    const QByteArray markup = m_page + (m_scale != 1 ? "</Canvas>\n" : "") + "</FixedPage>";
    const QByteArray n = QByteArray::number(m_pageCounter);
    return store("Documents/1/Pages/_rels/" + n + ".fpage.rels", rels)
        && store(pageName(m_pageCounter), markup);
}

bool XpsWriter::addFont(int index, const QByteArray &program)
{
    // Nothing to store counts as success: a negative index or a font already in the package
    // returns true without a look at the program.
    if (index < 0 || m_storedFonts.contains(index))
        return true;
    // An empty program returns false but does not fail the save; drawText() then skips the runs of
    // that font. A store that fails does fail the save.
    if (program.isEmpty() || !store(fontPart(index), program))
        return false;
    m_storedFonts.insert(index);
    return true;
}

void XpsWriter::drawPath(const QBrush &brush, const QPen &pen, const line_style_t &line,
                         const QPainterPath &path, const QPainterPath &clip)
{
    const bool stroke = pen.style() != Qt::NoPen;
    const bool fill = brush.style() != Qt::NoBrush;
    if (m_pageCounter == 0 || path.isEmpty() || (!stroke && !fill))
        return;
    QByteArray out = "<Path Data=\"" + pathData(path) + "\" " + clipAttribute(clip);
    if (fill) {
        QColor c = brush.color();
        // A gradient is reduced to the colour of its first stop.
        if (const QGradient *g = brush.gradient(); g && !g->stops().isEmpty())
            c = g->stops().first().second;
        out += "Fill=\"" + colorText(c) + "\" ";
    }
    // With 72 units per inch, a width of 0 becomes 1 / (4/3) = 0.75 page units, which the page's
    // canvas scales back to 1.
    if (stroke) {
        // A width of 0 is the thinnest line a device can draw: one pixel at 96 dpi, one
        // markup unit.
        const double width = line.lineWidth > 0 ? line.lineWidth : 1 / m_scale;
        out += "Stroke=\"" + colorText(pen.color()) + "\" StrokeThickness=\"" + number(width)
            + "\" ";
        static const char *const caps[] = {"Flat", "Round", "Square", "Triangle"};
        static const char *const joins[] = {"Miter", "Round", "Bevel"};
        // The line style's numbers index the two tables directly, so the order of the names
        // matters. Numbers out of range take the nearest entry.
        out += QByteArray("StrokeStartLineCap=\"") + caps[qBound(0, line.startCap, 3)]
            + "\" StrokeEndLineCap=\"" + caps[qBound(0, line.endCap, 3)] + "\" StrokeDashCap=\""
            + caps[qBound(0, line.dashCap, 3)] + "\" StrokeLineJoin=\""
            + joins[qBound(0, line.lineJoin, 2)] + "\" ";
        if (line.lineJoin == 0)
            out += "StrokeMiterLimit=\"" + number(std::max(1.0f, line.miterLimit)) + "\" ";
        // The count is held to the size of the dash array before it is used as a loop bound.
        const int dashes = qBound(0, line.dashCount, int(line_style_t::maxDashes));
        double total = 0;
        for (int i = 0; i < dashes; ++i)
            total += std::abs(line.dashes[i]);
        // A pattern whose lengths are all 0 is written as a solid line.
        if (dashes > 0 && total > 0) {
            // Dash lengths are in multiples of the stroke's width.
            QByteArray list;
            // With a width of 2, dashes of 6 and 3 are written as "3 1.5".
            for (int i = 0; i < dashes; ++i)
                list += (i ? " " : "") + number(std::abs(line.dashes[i]) / width);
            // An odd pattern swaps dashes and gaps on every repeat, so it is written twice to get
            // an even list: "1 2 3" becomes "1 2 3 1 2 3".
            if (dashes % 2 == 1)
                list += " " + list;
            out += "StrokeDashArray=\"" + list + "\" StrokeDashOffset=\""
                + number(line.dashPhase / width) + "\" ";
        }
    }
    out += "/>\n";
    m_page += out;
}

void XpsWriter::drawText(const PdfShape &s)
{
    if (m_pageCounter == 0 || s.m_glyphs.isEmpty())
        return;
    if (s.m_isType3) {
        writeGlyphOutlines(s);
        return;
    }
    // A run without its stored font is left out altogether, since its FontUri would name a part
    // that does not exist.
    if (s.m_fontIndex < 0 || !m_storedFonts.contains(s.m_fontIndex))
        return;
    double size = s.m_fontSize;
    // The glyph transform in page space (y down): (a, -b) and (-c, d) map em units.
    double m11 = s.m_textMatrix[0], m12 = -s.m_textMatrix[1];
    // A quarter turn with the text matrix 0, 1, -1, 0 gives 0, -1, 1, 0: the baseline then runs up
    // the page, towards smaller y.
    double m21 = -s.m_textMatrix[2], m22 = s.m_textMatrix[3];
    // The em size has to be positive. Turning the sign of the size and of all four matrix numbers
    // leaves their products, and so the glyphs' shape, unchanged.
    if (size < 0) {
        size = -size;
        m11 = -m11;
        m12 = -m12;
        m21 = -m21;
        m22 = -m22;
    }
    const double det = m11 * m22 - m12 * m21;
    // The origins below are divided by det, so a flat matrix draws nothing. Written as !(size >
    // 0), the first test also catches NaN.
    if (!(size > 0) || !isFiniteNumber(size) || !isFiniteNumber(det) || std::abs(det) < 1e-9)
        return;
    // Origins in the run's own space: the page positions through the inverse transform.
    const int count = int(std::min(s.m_glyphs.size(), s.m_glyphIds.size()));
    // Sized by the shorter of the two lists, so that both can be indexed up to count.
    QVector<QPointF> origin(count);
    for (int i = 0; i < count; ++i) {
        const double x = s.m_glyphs.at(i).x, y = s.m_glyphs.at(i).y;
        // The transform is written without an offset, so the origin alone must carry the position.
        // For the matrix 0, -1, 1, 0 det is 1, and the page point (100, 200) becomes (-200, 100),
        // which the transform maps back to (100, 200).
        origin[i] = QPointF((m22 * x - m21 * y) / det, (m11 * y - m12 * x) / det);
    }
    const QString text = s.m_text;
    // Only when there is one UTF-16 unit per glyph entry can the text be cut at the same places as
    // the glyphs.
    const bool oneToOne = text.size() == count;
    // Text whose render mode does not fill (invisible text over a scanned page, outlined
    // text) keeps its glyph runs for search and copy, with a fill that paints nothing.
    const QByteArray fill = colorText(s.m_fillColor, s.textFills() ? s.m_opacity : 0);
    const QByteArray transform
        = number(m11) + "," + number(m12) + "," + number(m21) + "," + number(m22) + ",0,0";
    addRelationship(fontPart(s.m_fontIndex), "FR" + QByteArray::number(s.m_fontIndex));
    // One Glyphs element per stretch of glyphs on one baseline.
    int from = 0;
    while (from < count) {
        int to = from + 1;
        // The tolerance is a thousandth of the em size, 0.012 at size 12. Each glyph is compared
        // with the first of the stretch, not with its neighbour, so a slow drift cannot add up
        // unnoticed.
        while (to < count && std::abs(origin[to].y() - origin[from].y()) <= size * 1e-3)
            ++to;
        // Text that does not pair with the glyphs cannot be divided: the first stretch takes it
        // whole and later ones get none, so it is not repeated.
        QString runText;
        if (oneToOne)
            runText = text.mid(from, to - from);
        else if (from == 0)
            runText = text;
        // The glyphs drawn: a ligature's further characters (continuation entries) belong
        // to the cluster of the glyph before them.
        QVector<int> drawn;
        for (int i = from; i < to; ++i) {
            if (s.m_glyphIds.at(i) != gfx_glyph_continuation)
                drawn.append(i);
        }
        const int units = int(runText.size());
        const int glyphs = int(drawn.size());
        // A stretch of continuation entries alone has nothing to draw. from must still move on, or
        // the loop would not end.
        if (glyphs == 0) {
            from = to;
            continue;
        }
        QByteArray indices;
        for (int k = 0; k < glyphs; ++k) {
            const int i = drawn[k];
            if (k > 0)
                indices += ';';
            // For the entries glyph, continuation, glyph, drawn holds 0 and 2. The first cluster
            // is 2 - 0 = 2 units and gets "(2:1)"; a cluster of one unit needs no map.
            if (oneToOne) {
                // One unit per entry: a glyph takes its own and its continuations' units.
                const int cluster = (k + 1 < glyphs ? drawn[k + 1] : to) - i;
                if (cluster > 1)
                    indices += "(" + QByteArray::number(cluster) + ":1)";
            } else if (units > glyphs && k == glyphs - 1) {
                // Cluster maps join what does not pair one to one: the last glyph takes the
                // remaining characters, or the last character the remaining glyphs.
                indices += "(" + QByteArray::number(units - glyphs + 1) + ":1)";
            } else if (units > 0 && units < glyphs && k == units - 1) {
                // With 3 characters and 5 glyphs, the third glyph gets "(1:3)": the last character
                // covers it and the two after it. In the branch above, 5 characters and 3 glyphs
                // put "(3:1)" before the last glyph.
                indices += "(1:" + QByteArray::number(glyphs - units + 1) + ")";
            }
            indices += QByteArray::number(std::max(0, s.m_glyphIds.at(i)));
            // Advances are in hundredths of the em size: origins 6 apart at size 10 give 60.
            // Taking them from the origins keeps the run's own spacing. The last glyph has no
            // successor to measure against and needs no advance.
            if (k + 1 < glyphs)
                indices += "," + number((origin[drawn[k + 1]].x() - origin[i].x()) / size * 100.0);
        }
        QByteArray unicode = escaped(runText);
        // An attribute value that begins with a brace would be read as a markup extension; the
        // prefix "{}" marks it as plain text, so "{a}" is written as "{}{a}".
        if (unicode.startsWith('{'))
            unicode.prepend("{}");
        // A clip goes on a canvas around the run: on the Glyphs element it would be read in
        // the run's transformed space.
        const bool clipped = !s.m_pageClipPath.isEmpty();
        if (clipped)
            m_page += "<Canvas " + clipAttribute(s.m_pageClipPath) + ">\n";
        m_page += "<Glyphs RenderTransform=\"" + transform + "\" Fill=\"" + fill + "\" FontUri=\"/"
            + fontPart(s.m_fontIndex) + "\" FontRenderingEmSize=\"" + number(size)
            + "\" StyleSimulations=\"None\" OriginX=\"" + number(origin[from].x()) + "\" OriginY=\""
            + number(origin[from].y()) + "\" " + "Indices=\"" + indices + "\" "
            + (unicode.isEmpty() ? QByteArray() : "UnicodeString=\"" + unicode + "\" ") + "/>\n";
        if (clipped)
            m_page += "</Canvas>\n";
        from = to;
    }
    // Comes after the glyph runs so that the outline lies over the fill. The opacity goes into the
    // pen's colour because drawPath() has no parameter for it.
    if (s.textStrokes()) {
        // Glyph runs cannot be stroked: the outlines are written as a stroked path.
        const QPainterPath outline = s.textOutline();
        QColor colour = s.m_strokeColor;
        colour.setAlpha(s.m_opacity);
        line_style_t line;
        line.lineWidth = float(s.m_strokeWidth);
        if (!outline.isEmpty())
            drawPath(QBrush(Qt::NoBrush), QPen(colour), line, outline, s.m_pageClipPath);
    }
}

void XpsWriter::writeGlyphOutlines(const PdfShape &s)
{
    // Type 3 glyphs have no font program: each glyph is written as the page paints it. The
    // outlines of glyphs in the text's colours become one filled path (and one path for what
    // their procedures stroke); a glyph in colours of its own is written area by area; a
    // picture glyph becomes an image, its set pixels in the fill colour.
    const type3_font_t *font = s.type3Font();
    // Text that neither fills nor strokes writes nothing here, as there is no glyph run to keep
    // for searching.
    if (!font || (!s.textFills() && !s.textStrokes()))
        return;
    const double scale = s.m_fontSize;
    // The glyph positions place each glyph: the text matrix gives only its shape.
    const gfx_matrix_t text
        = {s.m_textMatrix[0], s.m_textMatrix[1], s.m_textMatrix[2], s.m_textMatrix[3], 0, 0};
    gfx_matrix_t m = gfx_matrix_concat(font->fontMatrix, text);
    // With a font matrix of 0.001, an upright text matrix and size 12, m.a is 0.012, so 500 glyph
    // units become 6 page units.
    m.a = float(m.a * scale);
    m.b = float(m.b * scale);
    m.c = float(m.c * scale);
    m.d = float(m.d * scale);
    // Clearing the offset also drops one held in the font matrix; each glyph is moved by
    // translated() instead.
    m.e = 0;
    m.f = 0;
    const QColor fill
        = QColor(s.m_fillColor.red(), s.m_fillColor.green(), s.m_fillColor.blue(), s.m_opacity);
    QColor stroke = s.m_strokeColor;
    stroke.setAlpha(s.m_opacity);
    line_style_t none;
    QPainterPath fills;
    QPainterPath strokes;
    const int count = int(std::min(s.m_glyphs.size(), s.m_glyphIds.size()));
    for (int i = 0; i < count; ++i) {
        // For these fonts the glyph ids are looked up as character codes; a code without a glyph
        // is passed over.
        const type3_glyph_t *glyph = font->glyphForCode(s.m_glyphIds.at(i));
        if (!glyph)
            continue;
        const double ox = scale * s.m_glyphs.at(i).x, oy = scale * s.m_glyphs.at(i).y;
        if (!glyph->image.isNull()) {
            writeImageGlyph(s, *glyph, gfx_matrix_concat(glyph->matrix, font->fontMatrix), text,
                            QPointF(ox, oy), fill);
            continue;
        }
        if (!glyph->layers.isEmpty()) {
            // Layers are written at once and in order, while plain glyphs are collected until
            // after the loop. Within a run, layered and picture glyphs therefore lie below the
            // plain ones.
            for (const type3_layer_t &layer : glyph->layers) {
                QPainterPath area = transformPainterPath(layer.area, m).translated(ox, oy);
                area.setFillRule(layer.area.fillRule());
                // A layer without a colour of its own takes the run's stroke or fill colour. The
                // run's opacity then replaces whatever alpha the colour had.
                QColor c = layer.colour.isValid() ? layer.colour : layer.stroke ? stroke : fill;
                c.setAlpha(s.m_opacity);
                if (!area.isEmpty())
                    drawPath(QBrush(c), QPen(Qt::NoPen), none, area, s.m_pageClipPath);
            }
            continue;
        }
        fills.addPath(transformPainterPath(glyph->path, m).translated(ox, oy));
        if (!glyph->strokePath.isEmpty())
            strokes.addPath(transformPainterPath(glyph->strokePath, m).translated(ox, oy));
    }
    // A new QPainterPath uses the even-odd rule, under which overlapping glyphs in one path would
    // cut holes into each other.
    fills.setFillRule(Qt::WindingFill);
    strokes.setFillRule(Qt::WindingFill);
    if (!fills.isEmpty())
        drawPath(QBrush(fill), QPen(Qt::NoPen), none, fills, s.m_pageClipPath);
    // These are areas already, the shapes that strokes cover, so they are filled with the stroke
    // colour and no pen.
    if (!strokes.isEmpty())
        drawPath(QBrush(stroke), QPen(Qt::NoPen), none, strokes, s.m_pageClipPath);
}

void XpsWriter::writeImageGlyph(const PdfShape &s, const type3_glyph_t &glyph,
                                const gfx_matrix_t &glyphMatrix, const gfx_matrix_t &text,
                                const QPointF &origin, const QColor &fill)
{
    // The picture's unit square through the glyph's image matrix, the font matrix and the
    // text matrix at the font size, at the glyph's position.
    const double scale = s.m_fontSize;
    gfx_matrix_t g = gfx_matrix_concat(glyphMatrix, text);
    g.a = float(g.a * scale);
    g.b = float(g.b * scale);
    g.c = float(g.c * scale);
    g.d = float(g.d * scale);
    g.e = float(g.e * scale);
    g.f = float(g.f * scale);
    // drawImage() takes an upright rectangle, so the transformed square is passed on as its
    // bounding box.
    const gfx_rect_t box = gfx_rect_transform(g, gfx_unit_rect);
    if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1)
        || !std::isfinite(box.y1) || !(box.x1 > box.x0) || !(box.y1 > box.y0))
        return;
    QImage mask = glyph.image.convertToFormat(QImage::Format_Mono);
    if (mask.isNull())
        return;
    // In the one-bit picture, index 0 becomes transparent and index 1 the fill colour. The later
    // conversion to ARGB32 gives it an alpha channel, which makes storeImage() choose PNG.
    mask.setColorCount(2);
    mask.setColor(0, qRgba(0, 0, 0, 0));
    mask.setColor(1, fill.rgba());
    drawImage(QRectF(box.x0 + origin.x(), box.y0 + origin.y(), box.x1 - box.x0, box.y1 - box.y0),
              mask.convertToFormat(QImage::Format_ARGB32), s.m_pageClipPath);
}

QByteArray XpsWriter::imagePart(const QImage &image)
{
    // A picture drawn many times (a tiled brush, a logo on every page) is stored once: the
    // same image data, or equal pixels, name the image file already in the package.
    const auto known = m_imagesByKey.constFind(image.cacheKey());
    if (known != m_imagesByKey.constEnd())
        return known.value();
    // Reached for image data not seen before. writeImageGlyph() builds a new picture for every
    // glyph it draws, so repeated glyphs are recognised by this digest and not by the cache key.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Only the bytes that hold pixels are hashed, as QImage pads its rows to 4 bytes and the
    // padding may differ between equal pictures. A one-bit row of 10 pixels has (10 + 7) / 8 = 2
    // such bytes.
    const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
    // Size and format are part of the digest because the same bytes can mean different pictures,
    // such as 2 by 8 and 8 by 2 pixels.
    const int header[] = {image.width(), image.height(), int(image.format())};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(header), sizeof(header)));
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes));
    // Here the pixels are indices, so pictures that differ only in their colours need the table in
    // the digest.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8) {
        const QList<QRgb> colours = image.colorTable();
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(colours.constData()),
                                    colours.size() * qsizetype(sizeof(QRgb))));
    }
    const QByteArray digest = hash.result();
    QByteArray part = m_imagesByContent.value(digest);
    // Stored names are never empty, so an empty value means the digest is unknown. A picture that
    // cannot be stored is not remembered under either key.
    if (part.isEmpty()) {
        part = storeImage(image);
        if (part.isEmpty())
            return {};
        m_imagesByContent.insert(digest, part);
    }
    // Also recorded when the digest was known, so the next use of this image data skips the
    // hashing.
    m_imagesByKey.insert(image.cacheKey(), part);
    return part;
}

QByteArray XpsWriter::storeImage(const QImage &image)
{
    // One sequence numbers PNG and JPEG files alike, so a number never occurs with both
    // extensions; drawImage() relies on this when it builds an id from the number alone.
    const int k = ++m_imageCounter;
    // JPEG has no transparency, so pictures with alpha go to PNG, as do one-bit and tiny ones. An
    // opaque picture of 12 by 13 pixels has 468 bytes and becomes PNG, one of 13 by 13 has 507 and
    // becomes JPEG. The 64-bit product avoids overflow for large sizes.
    const bool png = qint64(image.width()) * image.height() * 3 < 500
        || image.format() == QImage::Format_Mono || image.hasAlphaChannel();
    QByteArray bytes;
    QByteArray part = "Documents/1/Resources/Images/" + QByteArray::number(k);
    if (png) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "png"))
            bytes.clear();
        part += ".png";
    } else {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QByteArray rows;
        rows.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
        // The encoder is given no row stride, so the rows are packed without QImage's padding: 5
        // RGB pixels take 15 bytes but occupy 16 in the image.
        for (int y = 0; y < rgb.height(); ++y)
            rows.append(reinterpret_cast<const char *>(rgb.constScanLine(y)),
                        qsizetype(rgb.width()) * 3);
        if (encodeRgbToJpeg(reinterpret_cast<const uchar *>(rows.constData()), rgb.width(),
                            rgb.height(), 80, bytes)
            <= 0)
            bytes.clear();
        part += ".jpg";
    }
    // Both encoders leave bytes empty on failure, so one test serves them. A picture that cannot
    // be encoded fails the whole save.
    if (bytes.isEmpty()) {
        debugLog("XpsWriter::drawImage: cannot encode an image");
        m_failed = true;
        return {};
    }
    if (!store(part, bytes))
        return {};
    return part;
}

void XpsWriter::drawImage(const QRectF &rect, const QImage &image, const QPainterPath &clip)
{
    // isValid() is false for a width or height of zero or less.
    if (m_pageCounter == 0 || image.isNull() || !rect.isValid())
        return;
    const QByteArray part = imagePart(image);
    if (part.isEmpty())
        return;
    // The relationship's name follows the image file's number, so that a page naming one picture
    // twice declares it once.
    const QByteArray serial = part.mid(part.lastIndexOf('/') + 1).split('.').value(0);
    // "Documents/1/Resources/Images/7.png" is cut to "7.png" and then "7", which gives the id IR7.
    addRelationship(part, "IR" + serial);
    const QByteArray x = number(rect.x()), y = number(rect.y());
    const QByteArray r = number(rect.x() + rect.width()), b = number(rect.y() + rect.height());
    // The picture is the fill of a rectangle. The viewport repeats that rectangle in the same
    // coordinates, because an untiled brush paints nothing outside its viewport.
    m_page += "<Path Data=\"M " + x + "," + y + " L " + r + "," + y + " " + r + "," + b + " " + x
        + "," + b + " Z\" " + clipAttribute(clip) + ">\n<Path.Fill>\n<ImageBrush ImageSource=\"/"
        + part + "\" Viewbox=\"0,0," + QByteArray::number(image.width()) + ","
        + QByteArray::number(image.height())
        + "\" TileMode=\"None\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
          "Viewport=\""
        + x + "," + y + "," + number(rect.width()) + "," + number(rect.height())
        + "\"/>\n</Path.Fill>\n</Path>\n";
}

// Call this after the last newPage(), since entries are checked against the number of pages begun
// so far, and before close(), which finishes the package.
void XpsWriter::writeOutline(const std::vector<outline_record_t> &outlines)
{
    QByteArray out = kXmlDeclaration;
    out += QByteArray("<DocumentStructure xmlns=\"") + kStructureNs + "\">\n";
    QByteArray entries;
    for (const outline_record_t &o : outlines) {
        // Only bookmarks to pages of this package can be targets.
        if (o.page < 1 || o.page > m_pageCounter)
            continue;
        const QByteArray page = QByteArray::number(o.page);
        // The target has to match the LinkTarget name that close() writes for the page, such as
        // PG_3_LNK_3 for page 3. Levels start at 1, so a depth of 0 gives level 1.
        entries += "<OutlineEntry OutlineLevel=\""
            + QByteArray::number(qBound(1, o.depth + 1, 1000)) + "\" Description=\""
            + escaped(o.title) + "\" OutlineTarget=\"../FixedDocument.fdoc#PG_" + page + "_LNK_"
            + page + "\"/>\n";
    }
    if (!entries.isEmpty())
        out += "<DocumentStructure.Outline>\n<DocumentOutline xml:lang=\"und\">\n" + entries
            + "</DocumentOutline>\n</DocumentStructure.Outline>\n";
    out += "</DocumentStructure>\n";
    // Stored even without any bookmark, because the relationships written by close() point to this
    // part in every case.
    store("Documents/1/Structure/DocumentStructure.struct", out);
}

bool XpsWriter::close()
{
    if (!m_package || !m_package->isOpen())
        return false;
    if (m_pageCounter == 0) {
        // A package without a page is no XPS document.
        debugLog("XpsWriter::close: no page to write");
        m_failed = true;
    } else {
        // No newPage() follows the last page to store it. A failure shows in m_failed, which is
        // tested below.
        finishPage();
    }
    QByteArray doc = kXmlDeclaration;
    doc += QByteArray("<FixedDocument xmlns=\"") + kXpsNs + "\">\n";
    // The order of these entries is the order of the pages in the document. Each page gets a link
    // target, whether or not a bookmark uses it.
    for (int n = 1; n <= m_pageCounter; ++n) {
        const QByteArray k = QByteArray::number(n);
        doc += "<PageContent Source=\"Pages/" + k + ".fpage\">\n<PageContent.LinkTargets>\n"
            + "<LinkTarget Name=\"PG_" + k + "_LNK_" + k + "\"/>\n"
            + "</PageContent.LinkTargets>\n</PageContent>\n";
    }
    doc += "</FixedDocument>";
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    rels += QByteArray("<Relationships xmlns=\"") + kRelationshipsNs + "\">\n"
        + "<Relationship Id=\"rId1\" Type=\"" + kStructureNs
        + "\" Target=\"/Documents/1/Structure/DocumentStructure.struct\"/>\n</Relationships>";
    store("Documents/1/FixedDocument.fdoc", doc);
    store("Documents/1/_rels/FixedDocument.fdoc.rels", rels);
    // Tested only after the last parts have been stored, so it covers every failure since the
    // constructor. With the package gone, a second close() returns false at the top.
    if (m_failed) {
        // Nothing of a failed save replaces the target.
        m_package.reset();
        return false;
    }
    return m_package->close();
}
