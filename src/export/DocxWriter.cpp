/*
 * Turns pages of placed text and pictures into a Word document of flowing paragraphs inside a zip
 * package. The fixed parts are stored first; then each page's pieces are collected as items, put
 * into reading order when the page ends, and appended to one growing body. That body, the font
 * table and the relationships are stored last, since they are complete only then. Font names must
 * be registered before the text that uses them, because the lookup happens as the text is added. A
 * failed store or picture encoding is remembered and makes the final step return false.
 */
#include "export/DocxWriter.h"

#include "core/DebugLog.h"
#include "model/TextSpacing.h"
#include "xps/XpsWriter.h"
#include "xps/ZipPackage.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Goes at the very start of each part, since nothing may stand before an XML declaration.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Serves both as a namespace and as the stem of relationship types, as in kR + "/image".
constexpr char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kWp[] = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr char kA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kPic[] = "http://schemas.openxmlformats.org/drawingml/2006/picture";

QByteArray esc(const QString &text)
{
    return XpsWriter::escaped(text);
}

QByteArray num(long long v)
{
    return QByteArray::number(v);
}

// Converts points to twentieths of a point after limiting them. With limits 12 and 1584, 5000
// becomes 31680, and a NaN or infinite value takes the lower limit, as clamp and llround have no
// usable result for it.
long long twips(double points, double low, double high)
{
    return std::llround(std::clamp(std::isfinite(points) ? points : low, low, high) * 20.0);
}

} // namespace

DocxWriter::DocxWriter(const QString &fileName)
    : m_fileName(fileName)
    , m_package(std::make_unique<ZipPackageWriter>(fileName))
{
    // A package that did not open is recorded here, so begin returns false before building
    // anything.
    if (!m_package->isOpen())
        m_failed = true;
}

DocxWriter::~DocxWriter() = default;

// Removes a subset tag and a style suffix: "ABCDEF+Times,Bold" gives "Times". A plus sign counts
// as the end of a tag only after exactly six characters; anywhere else it stays in the name. A
// name with nothing left becomes Arial.
QString DocxWriter::familyName(const QString &lookupName)
{
    QString name = lookupName;
    const int plus = int(name.indexOf('+'));
    if (plus == 6)
        name = name.mid(7);
    const int comma = int(name.indexOf(','));
    if (comma >= 0)
        name = name.left(comma);
    return name.trimmed().isEmpty() ? QStringLiteral("Arial") : name.trimmed();
}

// The failure flag stays set once raised. Callers may therefore ignore the result and leave it to
// finish to report the loss.
bool DocxWriter::store(const QString &name, const QByteArray &bytes)
{
    if (!m_package || !m_package->addFile(name, bytes)) {
        debugLog("DocxWriter::store: cannot add " + name);
        m_failed = true;
        return false;
    }
    return true;
}

bool DocxWriter::begin()
{
    if (m_failed)
        return false;
    m_body = QByteArray(kDeclaration) + "<w:document xmlns:r=\"" + kR + "\" xmlns:w=\"" + kW
        + "\" xmlns:wp=\"" + kWp + "\" xmlns:a=\"" + kA + "\" xmlns:pic=\"" + kPic
        + "\">\n<w:body>\n";
    m_relationships.clear();

    QByteArray types = QByteArray(kDeclaration)
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
          "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>\n"
          "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n";
    // Parts without an entry here fall back to the type of their extension. Each path must match a
    // name passed to store; the document and the font table are listed now but stored only in
    // finish.
    static const char *const overrides[][2] = {
        {"/word/document.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"/docProps/app.xml",
         "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        {"/word/settings.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
        {"/word/fontTable.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"},
        {"/word/webSettings.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
    };
    for (const auto &o : overrides)
        types += QByteArray("<Override PartName=\"") + o[0] + "\" ContentType=\"" + o[1] + "\"/>\n";
    types += "</Types>";

    const QByteArray rels = QByteArray(kDeclaration) + "<Relationships xmlns=\"" + kRel + "\">\n"
        + "<Relationship Id=\"rId3\" Type=\"" + kR
        + "/extended-properties\" Target=\"docProps/app.xml\"/>\n"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
          "core-properties\" Target=\"docProps/core.xml\"/>\n"
          "<Relationship Id=\"rId1\" Type=\""
        + kR + "/officeDocument\" Target=\"word/document.xml\"/>\n</Relationships>";

    const QByteArray app = QByteArray(kDeclaration)
        + "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "extended-properties\"\n"
          "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">\n"
          "<Application>Quorvel Scrivet</Application>\n</Properties>";

    const QByteArray settings
        = QByteArray(kDeclaration) + "<w:settings xmlns:w=\"" + kW + "\">\n</w:settings>";
    const QByteArray web = QByteArray(kDeclaration) + "<w:webSettings xmlns:w=\"" + kW
        + "\">\n<w:optimizeForBrowser/></w:webSettings>";

    const QByteArray author = esc(m_properties.author);
    const QByteArray core = QByteArray(kDeclaration)
        + "<cp:coreProperties "
          "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
          "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
          "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        + "<dc:title>" + esc(m_properties.title) + "</dc:title>\n" + "<dc:creator>" + author
        + "</dc:creator>\n<cp:revision>1</cp:revision>\n<cp:lastModifiedBy>" + author
        + "</cp:lastModifiedBy>\n</cp:coreProperties>";

    // The chain stops at the first part that cannot be stored.
    return store("[Content_Types].xml", types) && store("_rels/.rels", rels)
        && store("docProps/app.xml", app) && store("word/settings.xml", settings)
        && store("word/webSettings.xml", web) && store("docProps/core.xml", core);
}

// The first name given for an index wins. Negative indexes are refused, which keeps -1 free as the
// key that addText uses for Type 3 fonts and that finds no name.
void DocxWriter::addFontName(int index, const QString &name)
{
    if (index >= 0 && !m_fontNames.contains(index))
        m_fontNames.insert(index, familyName(name));
}

void DocxWriter::beginPage(double width, double height)
{
    // The document has a single section, so only the first page can set its size; later pages of
    // another size do not change it.
    if (m_pages == 0 && width > 0 && height > 0) {
        m_sectionWidth = width;
        m_sectionHeight = height;
    }
    // The break comes before each page but the first, so no empty page follows the last one.
    if (m_pages > 0)
        m_body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>\n";
    ++m_pages;
    m_items.clear();
}

void DocxWriter::addText(const PdfShape &s)
{
    // Glyph positions of a Type 3 run are scaled by its font size to reach page units; for other
    // fonts the factor is 1. Values in page units are divided by it wherever they are added to
    // glyph positions.
    const double factor = s.m_isType3 ? s.m_fontSize : 1.0;
    const double size = runTextSize(s);
    // Written as a negation so that a NaN size is turned away too.
    if (!(size > 0) || s.m_glyphs.isEmpty())
        return;
    const QString family
        = m_fontNames.value(s.m_isType3 ? -1 : s.m_fontIndex, QStringLiteral("Arial"));
    const QColor colour = s.m_fillColor.toRgb();
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%02X%02X%02X", colour.red(), colour.green(), colour.blue());
    const QByteArray font = esc(family);
    // Word counts font sizes in half points, so 12 points become 24. The limits keep the value
    // between 1 and 1638 points.
    const QByteArray properties = "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font
        + "\" w:cs=\"" + font + "\"/><w:color w:val=\"" + hex + "\"/><w:sz w:val=\""
        + num(std::clamp<long long>(std::llround(size * 2), 2, 3276)) + "\"/></w:rPr>";
    // Makes one item from a piece of text. Outer spaces are cut off and kept as flags, from which
    // writeLines later puts a single space between neighbours. A piece of nothing but spaces
    // leaves no item.
    const auto add = [&](const QString &text, double x, double right, double y) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return;
        Item item;
        item.x = x * factor;
        item.right = std::max(right * factor, item.x);
        item.y = y * factor;
        item.height = size;
        item.text = trimmed;
        item.spaceBefore = text.front().isSpace();
        item.spaceAfter = text.back().isSpace();
        item.xml
            = "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + esc(trimmed) + "</w:t></w:r>";
        m_items << item;
    };
    // Characters paired with glyphs: a piece of the run per line and per stretch without a
    // gap wider than an em (a run may reach across a gutter or a table's cells), and a space
    // inside a piece where the glyphs stand a word apart.
    const QList<uint> chars = s.m_text.toUcs4();
    // Without one glyph per character, as when a ligature stands for two letters, no gap can be
    // tied to a place in the text. The whole run then becomes one item that ends one text size
    // after its last glyph starts.
    if (chars.size() != s.m_glyphs.size()) {
        const glyph_pos_t &g = s.m_glyphs.first();
        add(s.m_text, g.x, s.m_glyphs.last().x + size / factor, g.y);
        return;
    }
    const QList<double> advances = runGlyphAdvances(s);
    // The direction the run's glyphs advance in: along x for upright text, along the text
    // matrix otherwise (a run turned by a quarter steps along y, and each of its glyphs would
    // else count as a line of its own).
    double dx = 1, dy = 0;
    const double a = s.m_textMatrix[0], b = s.m_textMatrix[1];
    const bool upright = a > 0 && std::abs(b) <= 1e-6 * a;
    if (!upright && std::hypot(a, b) > 0) {
        dx = a / std::hypot(a, b);
        dy = b / std::hypot(a, b);
        const glyph_pos_t &first = s.m_glyphs.first(), &last = s.m_glyphs.last();
        // The matrix may point against the way the glyphs really run. Turning the direction round
        // keeps forward steps positive, which the gap tests below depend on.
        if ((last.x - first.x) * dx + (last.y - first.y) * dy < 0) {
            dx = -dx;
            dy = -dy;
        }
    }
    QString text;
    double startX = s.m_glyphs.first().x, endX = startX, lineY = s.m_glyphs.first().y;
    const auto flush = [&] {
        // A turned piece stands where it starts, as wide as one character.
        add(text, startX, upright ? endX : startX + size / factor, lineY);
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const glyph_pos_t &g = s.m_glyphs.at(i);
        const double advance = advances.at(i) * size / 1000.0 / factor;
        if (i > 0) {
            const glyph_pos_t &p = s.m_glyphs.at(i - 1);
            // The move from the previous glyph is split into a part along the writing direction
            // and a part across it. For a quarter turn with direction (0, 1), a move in y is the
            // step and a move in x goes across.
            const double step = ((g.x - p.x) * dx + (g.y - p.y) * dy) * factor;
            const double across = ((g.y - p.y) * dx - (g.x - p.x) * dy) * factor;
            const double pAdvance = advances.at(i - 1) * size / 1000.0;
            // A shift across of up to half the size, such as a small raised figure, stays in the
            // same piece.
            const bool newLine = std::abs(across) > size * 0.5;
            // With a known advance only the empty space after the previous glyph counts: at size
            // 10 and advance 5, a step of 16 leaves 11 and splits, while a step of 15 does not.
            // Without one the step still contains the glyph's own width, so the limit is two
            // sizes, and a jump back by more than one size splits as well.
            const bool apart
                = pAdvance > 0 ? step - pAdvance > size : step > size * 2 || step < -size;
            if (newLine || apart) {
                flush();
                text.clear();
                startX = g.x;
                lineY = g.y;
            } else if (chars.at(i) != ' ' && chars.at(i - 1) != ' '
                       && isWordGap(step, pAdvance, size)) {
                text += QLatin1Char(' ');
            }
        }
        // Converted as a whole code point, since one beyond the basic plane needs two QChars.
        const char32_t one = char32_t(chars.at(i));
        text += QString::fromUcs4(&one, 1);
        endX = std::max(endX, g.x + (advance > 0 ? advance : size * 0.5 / factor));
    }
    flush();
}

void DocxWriter::addImage(const QRectF &rect, const QImage &image)
{
    if (image.isNull() || !rect.isValid())
        return;
    // Counted up before anything can fail, so a number is not used twice. It ties together the
    // file name, the relationship id and the drawing ids.
    const int k = ++m_images;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A picture that cannot be encoded fails the whole export through the flag, while a null
    // picture or an empty rectangle is merely skipped above.
    if (!image.save(&buffer, "png")) {
        debugLog("DocxWriter::addImage: cannot encode a picture");
        m_failed = true;
        return;
    }
    const QString name = "image" + QString::number(k) + ".png";
    if (!store("word/media/" + name, png))
        return;
    // The prefix keeps picture ids apart from rId2 to rId4, which finish puts into the same
    // relationships part.
    const QByteArray id = "rIdImg" + num(k);
    m_relationships += "<Relationship Id=\"" + id + "\" Type=\"" + QByteArray(kR)
        + "/image\" Target=\"media/" + name.toUtf8() + "\"/>\n";
    // Sizes in EMU: 12700 per point.
    const long long cx = std::llround(std::clamp(rect.width(), 1.0, 20000.0) * 12700);
    const long long cy = std::llround(std::clamp(rect.height(), 1.0, 20000.0) * 12700);
    Item item;
    item.picture = true;
    item.x = rect.x();
    item.right = rect.x() + rect.width();
    item.y = rect.y();
    item.height = rect.height();
    item.xml = "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
               "<wp:extent cx=\""
        + num(cx) + "\" cy=\"" + num(cy) + "\"/><wp:docPr id=\"" + num(k) + "\" name=\"Picture "
        + num(k) + "\"/><a:graphic><a:graphicData uri=\"" + kPic + "\"><pic:pic><pic:nvPicPr>"
        + "<pic:cNvPr id=\"" + num(k) + "\" name=\"" + name.toUtf8()
        + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id
        + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
          "<a:off x=\"0\" y=\"0\"/><a:ext cx=\""
        + num(cx) + "\" cy=\"" + num(cy)
        + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
          "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    m_items << item;
}

void DocxWriter::endPage()
{
    Items items;
    QList<double> sizes;
    for (const Item &i : std::as_const(m_items)) {
        // These are pointers into m_items, so that list must stay unchanged until orderItems
        // returns.
        items << &i;
        if (!i.picture)
            sizes << i.height;
    }
    // A gutter is at least the width of an em of the page's usual text.
    std::sort(sizes.begin(), sizes.end());
    // The middle of the sorted sizes is used, so a few large headings do not widen the gutter: 8,
    // 10, 10, 24 gives 10. It is never below 4, and a page of pictures alone uses 12.
    m_gutter = sizes.isEmpty() ? 12.0 : std::max(4.0, sizes.at(sizes.size() / 2));
    orderItems(items, 0);
    m_items.clear();
}

namespace {

struct Span
{
    double from;
    double to;
};

// The stretches of [low, high] along x that no item covers.
template<typename ItemList> QList<Span> freeSpans(const ItemList &items, double low, double high)
{
    QList<Span> covered;
    for (const auto *i : items)
        covered.append({i->x, i->right});
    std::sort(covered.begin(), covered.end(),
              [](const Span &a, const Span &b) { return a.from < b.from; });
    QList<Span> out;
    double at = low;
    for (const Span &c : std::as_const(covered)) {
        if (c.from > at)
            out.append({at, c.from});
        at = std::max(at, c.to);
    }
    if (at < high)
        out.append({at, high});
    return out;
}

// Keeps what is free in both lists: 100 to 150 and 120 to 180 give 120 to 150. Spans that only
// touch give nothing.
QList<Span> intersect(const QList<Span> &a, const QList<Span> &b)
{
    QList<Span> out;
    for (const Span &x : a) {
        for (const Span &y : b) {
            const double from = std::max(x.from, y.from), to = std::min(x.to, y.to);
            if (to > from)
                out.append({from, to});
        }
    }
    return out;
}

} // namespace

// Finds the reading order by cutting the items again and again, first into columns side by side,
// then into regions from top to bottom. What cannot be cut goes to writeLines, so the order of the
// recursive calls is the order of the text in the document.
void DocxWriter::orderItems(const Items &items, int depth)
{
    if (items.size() < 2 || depth > 64) {
        writeLines(items);
        return;
    }
    double low = items.first()->x, high = items.first()->right;
    for (const Item *i : items) {
        low = std::min(low, i->x);
        high = std::max(high, i->right);
    }
    // Baselines on each side of a cut: a column holds at least two lines.
    const auto lineCount = [](const Items &side) {
        QList<double> ys;
        for (const Item *i : side) {
            bool known = false;
            for (double y : std::as_const(ys))
                known = known || std::abs(y - i->y) <= 0.5 * i->height;
            if (!known)
                ys << i->y;
        }
        return ys.size();
    };
    // A cut along the widest interior gap that runs through every item.
    const QList<Span> gaps = freeSpans(items, low, high);
    const Span *best = nullptr;
    for (const Span &g : gaps) {
        // Space that reaches the outer edge is margin, not a gutter. Of several gaps equally wide
        // the leftmost is kept.
        if (g.from > low && g.to < high && g.to - g.from >= m_gutter
            && (!best || g.to - g.from > best->to - best->from))
            best = &g;
    }
    if (best) {
        Items left, right;
        // No item crosses the gap, so each lies wholly on one side and the right edge alone
        // decides.
        for (const Item *i : items)
            (i->right <= best->from ? left : right) << i;
        // If either side has a single line, the gap is taken as space within a row, and the items
        // go on to the split into bands.
        if (lineCount(left) >= 2 && lineCount(right) >= 2) {
            orderItems(left, depth + 1);
            orderItems(right, depth + 1);
            return;
        }
    }
    // Bands of lines with nothing between them; neighbouring bands through which one gutter
    // runs make one region, which the next level cuts into its columns.
    Items sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item *a, const Item *b) { return a->top() < b->top(); });
    QList<Items> bands;
    double bottom = 0;
    for (const Item *i : std::as_const(sorted)) {
        // A band ends where the next item starts at or below the lowest bottom so far; items that
        // overlap in height stay together.
        if (bands.isEmpty() || i->top() >= bottom) {
            bands.append(Items());
            bottom = i->bottom();
        }
        bands.last() << i;
        bottom = std::max(bottom, i->bottom());
    }
    const auto hasGutter = [&](const QList<Span> &spans) {
        for (const Span &g : spans) {
            // Measured against the edges of all items, so the free space after a short last line
            // does not pass for a gutter.
            if (g.from > low && g.to < high && g.to - g.from >= m_gutter)
                return true;
        }
        return false;
    };
    QList<Items> regions;
    QList<Span> common;
    for (const Items &band : std::as_const(bands)) {
        const QList<Span> spans = freeSpans(band, low, high);
        if (!regions.isEmpty()) {
            const QList<Span> joint = intersect(common, spans);
            // A band joins only while one gutter is still free through the whole region. Take a
            // heading from 50 to 550 above rows filling 50 to 290 and 310 to 550: the heading has
            // no gap and stays alone, while the rows share 290 to 310 and form a second region.
            if (hasGutter(joint)) {
                regions.last() += band;
                common = joint;
                continue;
            }
        }
        regions.append(band);
        common = spans;
    }
    // A single region holds the same items again, so another call would make no progress.
    if (regions.size() < 2) {
        writeLines(items);
        return;
    }
    for (const Items &r : std::as_const(regions))
        orderItems(r, depth + 1);
}

void DocxWriter::writeLines(const Items &items)
{
    // Lines from top to bottom, each line's runs from left to right. A run joins a line
    // when its baseline lies within half a size of the line's; a picture is a line of its
    // own.
    Items sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item *l, const Item *r) { return l->y < r->y; });
    QList<Items> lines;
    double lineY = 0, lineSize = 0;
    bool lastPicture = false;
    for (const Item *i : std::as_const(sorted)) {
        // The first item of a line fixes its baseline and size for the test. At size 10 and y 100,
        // a run at 104 joins and one at 106 starts a new line. A picture also forces the next run
        // onto a new line.
        if (lines.isEmpty() || i->picture || lastPicture
            || std::abs(i->y - lineY) > 0.5 * std::max(lineSize, i->height)) {
            lines.append(Items());
            lineY = i->y;
            lineSize = i->height;
        }
        lastPicture = i->picture;
        lines.last() << i;
    }
    // Text was sorted by baseline but a picture by the y of its rectangle, so the finished lines
    // are sorted once more by a measure common to both.
    std::stable_sort(lines.begin(), lines.end(), [](const Items &l, const Items &r) {
        return l.first()->top() < r.first()->top();
    });
    const QByteArray paragraph = "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>";
    for (Items &line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const Item *l, const Item *r) { return l->x < r->x; });
        QByteArray xml = paragraph;
        for (int k = 0; k < line.size(); ++k) {
            const Item *i = line.at(k);
            // Runs placed apart on one line are words apart; runs that touch continue a word
            // unless a space of their own ends or starts one of them.
            const Item *previous = k > 0 ? line.at(k - 1) : nullptr;
            // At height 10 a gap of 1.5 gives a space and one of 0.5 does not. The flags stand in
            // for the spaces that addText trimmed, and at most one space is written between two
            // items.
            if (previous
                && (i->x - previous->right > 0.1 * i->height || i->spaceBefore
                    || previous->spaceAfter))
                xml += "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
            xml += i->xml;
        }
        m_body += xml + "</w:p>\n";
    }
}

// Closes the body and stores the three parts that had to wait for the last page. The result is
// true only if no earlier step failed and the package closes properly.
bool DocxWriter::finish()
{
    if (!m_package || !m_package->isOpen())
        return false;
    // Section properties at the end of the body apply to the whole document. A page of 612 by 792
    // points becomes 12240 by 15840.
    m_body += "<w:sectPr><w:pgSz w:w=\"" + num(twips(m_sectionWidth, 12, 1584)) + "\" w:h=\""
        + num(twips(m_sectionHeight, 12, 1584))
        + "\"/><w:pgMar w:top=\"0\" w:right=\"0\" w:bottom=\"0\" w:left=\"0\" w:header=\"0\" "
          "w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>\n</w:body></w:document>";
    QByteArray fonts = QByteArray(kDeclaration) + "<w:fonts xmlns:w=\"" + kW + "\">\n";
    QStringList seen;
    for (const QString &name : std::as_const(m_fontNames)) {
        // Several font indexes can share a family once tags and styles are removed; each family is
        // listed once.
        if (seen.contains(name))
            continue;
        seen << name;
        fonts += "<w:font w:name=\"" + esc(name) + "\"/>\n";
    }
    fonts += "</w:fonts>";
    const QByteArray rels = QByteArray(kDeclaration) + "<Relationships xmlns=\"" + kRel + "\">\n"
        + "<Relationship Id=\"rId3\" Type=\"" + kR
        + "/webSettings\" Target=\"webSettings.xml\"/>\n<Relationship Id=\"rId2\" Type=\"" + kR
        + "/settings\" Target=\"settings.xml\"/>\n<Relationship Id=\"rId4\" Type=\"" + kR
        + "/fontTable\" Target=\"fontTable.xml\"/>\n" + m_relationships + "</Relationships>";
    store("word/fontTable.xml", fonts);
    store("word/document.xml", m_body);
    store("word/_rels/document.xml.rels", rels);
    // Catches failures from any earlier page as well as from the stores just above. The package is
    // then dropped without a call to close, and further calls return false at the check on top.
    if (m_failed) {
        m_package.reset();
        return false;
    }
    return m_package->close();
}
