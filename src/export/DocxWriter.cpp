#include "export/DocxWriter.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"
#include "xps/XpsWriter.h"
#include "xps/ZipPackage.h"

#include <QBuffer>

#include <ft2build.h>
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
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

long long twips(double points, double low, double high)
{
    return std::llround(std::clamp(std::isfinite(points) ? points : low, low, high) * 20.0);
}

// Advances of a text object's glyphs in thousandths of an em: the width the PDF font declares
// where the glyph list carries it (fonts taken from a substitute file), else the advance of
// the embedded font program itself; 0 where neither is known.
QList<double> glyphAdvances(const PdfShape &s)
{
    QList<double> advances(s.m_glyphs.size(), 0.0);
    FT_Face face = s.ftFace();
    const bool program = face && face->units_per_EM > 0 && s.m_glyphIds.size() == s.m_glyphs.size();
    std::unique_ptr<FontFaceLocker> lock;
    if (program)
        lock = std::make_unique<FontFaceLocker>(face);
    for (qsizetype i = 0; i < s.m_glyphs.size(); ++i) {
        if (s.m_glyphs.at(i).width > 0) {
            advances[i] = s.m_glyphs.at(i).width;
            continue;
        }
        FT_Fixed advance = 0;
        if (program && s.m_glyphIds.at(i) > 0
            && FT_Get_Advance(face, FT_UInt(s.m_glyphIds.at(i)), FT_LOAD_NO_SCALE, &advance) == 0)
            advances[i] = double(advance) * 1000.0 / face->units_per_EM;
    }
    return advances;
}

} // namespace

DocxWriter::DocxWriter(const QString &fileName)
    : m_fileName(fileName)
    , m_package(std::make_unique<ZipPackageWriter>(fileName))
{
    if (!m_package->isOpen())
        m_failed = true;
}

DocxWriter::~DocxWriter() = default;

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

    return store("[Content_Types].xml", types) && store("_rels/.rels", rels)
        && store("docProps/app.xml", app) && store("word/settings.xml", settings)
        && store("word/webSettings.xml", web) && store("docProps/core.xml", core);
}

void DocxWriter::addFontName(int index, const QString &name)
{
    if (index >= 0 && !m_fontNames.contains(index))
        m_fontNames.insert(index, familyName(name));
}

void DocxWriter::beginPage(double width, double height)
{
    if (m_pages == 0 && width > 0 && height > 0) {
        m_sectionWidth = width;
        m_sectionHeight = height;
    }
    if (m_pages > 0)
        m_body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>\n";
    ++m_pages;
    m_items.clear();
}

void DocxWriter::addText(const PdfShape &s)
{
    const double a = s.m_textMatrix[0], b = s.m_textMatrix[1];
    const double c = s.m_textMatrix[2], d = s.m_textMatrix[3];
    const double scale = std::sqrt(std::abs(a * d - b * c));
    const double factor = s.m_isType3 ? s.m_fontSize : 1.0;
    const double size = std::abs(s.m_fontSize) * (scale > 0 ? scale : 1.0);
    if (!std::isfinite(size) || s.m_glyphs.isEmpty())
        return;
    // Characters paired with glyphs; a gap wider than a fifth of the size between two glyphs
    // that carry no space becomes a space, since many files place words apart by position.
    // Where a glyph's advance is unknown only a step wider than an em counts as a gap: no
    // letter is that wide, while counting the whole step would put a space after every one.
    const QList<uint> chars = s.m_text.toUcs4();
    QString text;
    if (chars.size() == s.m_glyphs.size()) {
        const QList<double> advances = glyphAdvances(s);
        for (int i = 0; i < chars.size(); ++i) {
            if (i > 0) {
                const glyph_pos_t &p = s.m_glyphs.at(i - 1);
                const double step = (s.m_glyphs.at(i).x - p.x) * factor;
                const double advance = advances.at(i - 1) * size / 1000.0;
                const bool gap = advance > 0 ? step - advance > size * 0.2 : step > size * 1.2;
                if (gap && chars.at(i) != ' ' && chars.at(i - 1) != ' ')
                    text += ' ';
            }
            const char32_t one = char32_t(chars.at(i));
            text += QString::fromUcs4(&one, 1);
        }
    } else {
        text = s.m_text;
    }
    Item item;
    item.x = s.m_glyphs.first().x * factor;
    item.y = s.m_glyphs.first().y * factor;
    item.height = size;
    item.text = text;
    const QString family
        = m_fontNames.value(s.m_isType3 ? -1 : s.m_fontIndex, QStringLiteral("Arial"));
    const QColor colour = s.m_fillColor.toRgb();
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%02X%02X%02X", colour.red(), colour.green(), colour.blue());
    const QByteArray font = esc(family);
    item.xml = "<w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\""
        + font + "\"/><w:color w:val=\"" + hex + "\"/><w:sz w:val=\""
        + num(std::clamp<long long>(std::llround(size * 2), 2, 3276)) + "\"/></w:rPr>"
        + "<w:t xml:space=\"preserve\">" + esc(text) + "</w:t></w:r>";
    m_items << item;
}

void DocxWriter::addImage(const QRectF &rect, const QImage &image)
{
    if (image.isNull() || !rect.isValid())
        return;
    const int k = ++m_images;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png")) {
        debugLog("DocxWriter::addImage: cannot encode a picture");
        m_failed = true;
        return;
    }
    const QString name = "image" + QString::number(k) + ".png";
    if (!store("word/media/" + name, png))
        return;
    const QByteArray id = "rIdImg" + num(k);
    m_relationships += "<Relationship Id=\"" + id + "\" Type=\"" + QByteArray(kR)
        + "/image\" Target=\"media/" + name.toUtf8() + "\"/>\n";
    // Sizes in EMU: 12700 per point.
    const long long cx = std::llround(std::clamp(rect.width(), 1.0, 20000.0) * 12700);
    const long long cy = std::llround(std::clamp(rect.height(), 1.0, 20000.0) * 12700);
    Item item;
    item.picture = true;
    item.x = rect.x();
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
    // Reading order: lines from top to bottom, each line's runs from left to right. A run
    // joins a line when its baseline lies within half a size of the line's.
    QList<Item> text, pictures;
    for (const Item &i : std::as_const(m_items))
        (i.picture ? pictures : text) << i;
    std::stable_sort(text.begin(), text.end(),
                     [](const Item &l, const Item &r) { return l.y < r.y; });
    QList<QList<Item>> lines;
    double lineY = 0, lineSize = 0;
    for (const Item &i : std::as_const(text)) {
        if (lines.isEmpty() || std::abs(i.y - lineY) > 0.5 * std::max(lineSize, i.height)) {
            lines.append(QList<Item>());
            lineY = i.y;
            lineSize = i.height;
        }
        lines.last() << i;
    }
    struct Block
    {
        double top;
        QByteArray xml;
    };
    QList<Block> blocks;
    const QByteArray paragraph = "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>";
    for (QList<Item> &line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const Item &l, const Item &r) { return l.x < r.x; });
        QByteArray xml = paragraph;
        double top = line.first().y;
        for (int k = 0; k < line.size(); ++k) {
            const Item &i = line.at(k);
            top = std::min(top, i.y - i.height);
            // Runs placed apart on one line are words apart.
            if (k > 0 && !line.at(k - 1).text.endsWith(' ') && !i.text.startsWith(' '))
                xml += "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
            xml += i.xml;
        }
        blocks.append({top, xml + "</w:p>\n"});
    }
    for (const Item &p : std::as_const(pictures))
        blocks.append({p.y, paragraph + p.xml + "</w:p>\n"});
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block &l, const Block &r) { return l.top < r.top; });
    for (const Block &b : std::as_const(blocks))
        m_body += b.xml;
    m_items.clear();
}

bool DocxWriter::finish()
{
    if (!m_package || !m_package->isOpen())
        return false;
    m_body += "<w:sectPr><w:pgSz w:w=\"" + num(twips(m_sectionWidth, 12, 1584)) + "\" w:h=\""
        + num(twips(m_sectionHeight, 12, 1584))
        + "\"/><w:pgMar w:top=\"0\" w:right=\"0\" w:bottom=\"0\" w:left=\"0\" w:header=\"0\" "
          "w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>\n</w:body></w:document>";
    QByteArray fonts = QByteArray(kDeclaration) + "<w:fonts xmlns:w=\"" + kW + "\">\n";
    QStringList seen;
    for (const QString &name : std::as_const(m_fontNames)) {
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
    if (m_failed) {
        m_package.reset();
        return false;
    }
    return m_package->close();
}
