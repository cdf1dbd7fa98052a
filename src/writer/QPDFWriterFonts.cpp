// The font objects written at close: embedded TrueType subsets as Type0 fonts with a
// CIDFontType2 descendant, and rebuilt Type 3 fonts; and the text runs of Type 3 text.

#include "writer/QPDFWriter.h"

#include "model/PdfShape.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfSerializer.h"
#include "writer/QFontSubset.h"
#include "writer/Type3FontRecord.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

void QPDFWriter::writeDataStream(int number, const QByteArray &data, const QByteArray &entries)
{
    beginObject(number, true);
    const int length = m_nextObject++;
    xprintf("<<\n/Length %d 0 R\n", length);
    writeRaw(entries);
    xprintf(m_compressStreams ? "/Filter /FlateDecode\n>>\nstream\n" : ">>\nstream\n");
    const int count = writeCompressed(data.constData(), int(data.size()), number);
    xprintf("endstream\nendobj\n");
    beginObject(length, true);
    xprintf("%d\nendobj\n", count);
}

void QPDFWriter::setPageKeptFonts(const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts)
{
    if (!m_page)
        return;
    // A number for each font, once per file however many pages list it, named in the page's
    // font resources like the fonts its text uses. What the number holds is known at close:
    // another page's text may yet use the same font.
    for (const auto &font : fonts)
        keptFont(font);
}

QByteArray QPDFWriter::keptFontName(const pdf_object_graph_t &font)
{
    static const QRegularExpression tagged(QStringLiteral("^[A-Z]{6}\\+"));
    const PdfObject *root = font.objects.empty() ? nullptr : font.root().value.get();
    return PdfObject::TextOf(root ? root->GetKey(QStringLiteral("BaseFont")) : nullptr)
        .remove(tagged)
        .toLatin1();
}

int QPDFWriter::subsetFontNumber(const QByteArray &name)
{
    for (kept_font_t &kept : m_keptFonts) {
        if (!kept.shown && !kept.merged && kept.number > 0 && !name.isEmpty()
            && keptFontName(*kept.graph) == name) {
            kept.merged = true;
            return kept.number;
        }
    }
    return m_nextObject++;
}

QPDFWriter::kept_font_t *QPDFWriter::keptFont(const std::shared_ptr<const pdf_object_graph_t> &font,
                                              bool show)
{
    if (!m_page || !font || font->objects.empty() || !font->kept || font->root().number < 0)
        return nullptr;
    // A font given in place (numbered 0 in its copy) is known by its content alone: each
    // such font of another content gets a key of its own, below the numbers of objects.
    const bool directRoot = font->root().number == 0;
    QPair<quint64, int> key {font->source, font->root().number};
    if (directRoot) {
        const QByteArray digest = graphDigest(*font);
        key = m_keptFontDigests.value(digest, {font->source, -1 - int(m_keptFontDigests.size())});
        m_keptFontDigests.insert(digest, key);
    } else if (const auto alias = m_keptFontAliases.constFind(key);
               alias != m_keptFontAliases.cend()) {
        key = alias.value();
    } else if (!m_keptFonts.contains(key)) {
        // The same font read from another file (after a save the window reads the pages it
        // had not read from the saved file) is the font written already.
        const QByteArray digest = graphDigest(*font);
        if (const auto first = m_keptFontDigests.constFind(digest);
            first != m_keptFontDigests.cend()) {
            m_keptFontAliases.insert(key, first.value());
            key = first.value();
        } else {
            m_keptFontDigests.insert(digest, key);
        }
    }
    kept_font_t &kept = m_keptFonts[key];
    if (kept.number <= 0) {
        kept.graph = font;
        // A form (text under a soft mask or a pattern) that refers to the font object has
        // written it already: the page names that object, and it stays as read.
        const int written
            = directRoot ? -1 : m_keptNumbers.value({font->source, font->root().number}, -1);
        if (written > 0) {
            kept.number = written;
            kept.writtenAsKept = true;
            kept.shown = true;
        }
        // A subset of the same name written already stands for a font no text shows.
        const QByteArray name = keptFontName(*font);
        for (const QFontSubset *subset : std::as_const(m_fonts)) {
            if (!show && !name.isEmpty() && subset->baseFontName() == name) {
                kept.number = subset->objectNumber;
                kept.merged = true;
                break;
            }
        }
        if (kept.number <= 0)
            kept.number = m_nextObject++;
    } else if (show && kept.merged) {
        kept.number = m_nextObject++;
        kept.merged = false;
    }
    if (show)
        kept.shown = true;
    PdfByteStream::addUnique(m_page->m_fonts, kept.number);
    return &kept;
}

int QPDFWriter::sharedKeptFontNumber(quint64 source, int number)
{
    QPair<quint64, int> key {source, number};
    key = m_keptFontAliases.value(key, key);
    const auto it = m_keptFonts.find(key);
    if (it == m_keptFonts.end() || it->number <= 0)
        return -1;
    // Text of the form shows the font with its codes, as a run written as read does.
    if (it->merged) {
        it->number = m_nextObject++;
        it->merged = false;
    }
    it->shown = true;
    return it->number;
}

void QPDFWriter::writeKeptFonts()
{
    // A font written here may refer to another kept font (a Type 3 font's resources), which
    // then is written as read under its own number even where a subset stood for it: the
    // walk goes on until every font that needs writing is written.
    QSet<QPair<quint64, int>> written;
    for (bool more = true; more;) {
        more = false;
        const QList<QPair<quint64, int>> keys = m_keptFonts.keys();
        for (const QPair<quint64, int> &key : keys) {
            const kept_font_t kept = m_keptFonts.value(key);
            // The subset that stands for it holds its number; other kept objects wrote it.
            if (kept.merged || kept.writtenAsKept || written.contains(key))
                continue;
            written.insert(key);
            more = true;
            const PdfObject *font = kept.graph->root().value.get();
            const QByteArray name = keptFontName(*kept.graph);
            // A font whose subset the text of other pages made is that subset here too: the
            // file holds the font once, as the subset, rather than whole beside it.
            const QByteArray subset
                = name.isEmpty() || kept.shown ? QByteArray() : m_subsetDictionaries.value(name);
            if (!subset.isEmpty()) {
                beginObject(kept.number, true);
                writeRaw(subset + "\nendobj\n");
                continue;
            }
            const QByteArray text = keptValueText(kept.graph->kept, font, kept.number);
            beginObject(kept.number, true);
            writeRaw(text + "\nendobj\n");
            writeKeptObjects();
        }
    }
    m_keptFonts.clear();
    m_keptFontDigests.clear();
    m_keptFontAliases.clear();
    m_subsetDictionaries.clear();
}

namespace {

// A value of the graph, a reference followed to the object the graph holds for it.
const PdfObject *resolved(const pdf_object_graph_t &graph, const PdfObject *value)
{
    for (int hops = 0; value && value->IsReference() && hops < 8; ++hops) {
        const pdf_copied_object_t *o = graph.find(value->objectNumber, value->generation);
        value = o ? o->value.get() : nullptr;
    }
    return value;
}

// A finite number of sane size, or false.
bool descriptorNumber(const PdfObject *value, double *out)
{
    if (!value || !value->IsNumber())
        return false;
    const double v = value->NumberOf();
    if (!std::isfinite(v) || std::fabs(v) > 1e5)
        return false;
    *out = v;
    return true;
}

} // namespace

bool QPDFWriter::descriptorMetricsOf(const pdf_object_graph_t &font,
                                     subset_descriptor_metrics_t *out)
{
    if (font.objects.empty() || !out)
        return false;
    const PdfObject *dict = font.root().value.get();
    // A composite font's metrics are its descendant's.
    if (const PdfObject *kids
        = resolved(font, dict ? dict->GetKey(QStringLiteral("DescendantFonts")) : nullptr))
        dict = resolved(font, PdfObject::IsArray(kids) ? PdfObject::ArrayItem(kids, 0) : kids);
    const PdfObject *descriptor = dict && dict->IsDictOrStream()
        ? resolved(font, dict->GetKey(QStringLiteral("FontDescriptor")))
        : nullptr;
    if (!descriptor || !descriptor->IsDictOrStream())
        return false;
    subset_descriptor_metrics_t m;
    const auto key
        = [&](const char *name) { return resolved(font, descriptor->GetKey(QLatin1String(name))); };
    // Readers size a line by the ascent and descent: without both there is nothing to keep.
    if (!descriptorNumber(key("Ascent"), &m.ascent) || !descriptorNumber(key("Descent"), &m.descent)
        || m.ascent < m.descent)
        return false;
    if (!descriptorNumber(key("CapHeight"), &m.capHeight))
        m.capHeight = m.ascent;
    if (!descriptorNumber(key("ItalicAngle"), &m.italicAngle))
        m.italicAngle = 0;
    const PdfObject *box = key("FontBBox");
    bool boxRead = PdfObject::ArrayLength(box) == 4;
    for (int k = 0; k < 4 && boxRead; ++k)
        boxRead = descriptorNumber(resolved(font, PdfObject::ArrayItem(box, k)), &m.bbox[k]);
    if (!boxRead) {
        m.bbox[0] = 0;
        m.bbox[1] = m.descent;
        m.bbox[2] = 1000;
        m.bbox[3] = m.ascent;
    }
    m.set = true;
    *out = m;
    return true;
}

void QPDFWriter::setTextRunOrigin(const std::shared_ptr<const pdf_object_graph_t> &font)
{
    m_runOrigin = font;
}

void QPDFWriter::writeTrueTypeFont(QFontSubset *font)
{
    if (!font)
        return;
    const int d = m_nextObject;
    font->nameTag = QFontSubset::subsetTag(d);
    const QByteArray program = font->buildSubsetProgram();
    m_nextObject += 4;
    const subset_font_metrics_t m = font->metrics();
    // The same tagged name in /FontName and both /BaseFont entries: readers show it as the
    // font's name and know from the tag that it is a subset.
    const QByteArray name = font->taggedFontName(d);
    const double em = m.emSquare / 64.0;
    const double s = em > 0 ? 1000.0 / em : 1.0;

    QByteArray descriptor;
    PdfByteStream out(&descriptor);
    out.appendLiteral("<< /Type /FontDescriptor\n/FontName ").appendBytes(name);
    // The flags say what the face is: fixed pitch (1), serif (2), symbolic (4) or not (32),
    // italic (64), bold (ForceBold, 1 << 18); readers take a regular face for bold otherwise.
    const int flags = (m.fixedPitch ? 1 : 0) | (m.serif ? 2 : 0) | (m.symbolic ? 4 : 32)
        | (m.italic ? 64 : 0) | (m.bold ? 1 << 18 : 0);
    out.appendLiteral("\n/Flags ").appendInteger(flags).appendLiteral("\n/FontBBox [");
    const auto scaled = [s](int v) {
        const double x = std::trunc(v / 64.0 * s);
        return std::isfinite(x) ? int(std::clamp(x, -1e9, 1e9)) : 0;
    };
    const subset_descriptor_metrics_t &declared = font->declaredMetrics;
    if (declared.set) {
        // The file's box, grown where a glyph of this face (a fallback face's) reaches out.
        const double own[4] = {m.x * s, -(m.y + m.height) * s, (m.x + m.width) * s, -m.y * s};
        const bool grow = m.width > 0 && m.height > 0 && std::isfinite(s);
        for (int k = 0; k < 4; ++k) {
            const double v = !grow ? declared.bbox[k]
                : k < 2            ? std::min(declared.bbox[k], std::floor(own[k]))
                                   : std::max(declared.bbox[k], std::ceil(own[k]));
            out.appendNumber(v);
        }
        out.appendLiteral("]\n/ItalicAngle ").appendNumber(declared.italicAngle);
        out.appendLiteral("\n/Ascent ").appendNumber(declared.ascent);
        out.appendLiteral("\n/Descent ").appendNumber(declared.descent);
        out.appendLiteral("\n/CapHeight ").appendNumber(declared.capHeight);
    } else {
        out.appendNumber(m.x * s).appendNumber(-(m.y + m.height) * s);
        out.appendNumber((m.x + m.width) * s).appendNumber(-m.y * s);
        out.appendLiteral("]\n/ItalicAngle ").appendNumber(m.italicAngle / 64.0);
        out.appendLiteral("\n/Ascent ").appendInteger(scaled(m.ascent));
        out.appendLiteral("\n/Descent ").appendInteger(scaled(-m.descent));
        out.appendLiteral("\n/CapHeight ").appendInteger(scaled(m.capHeight));
    }
    // The vertical stem width follows the face's weight: about 88 for a regular face, 166
    // for a bold one.
    const double weight = std::clamp(m.weightClass, 100, 1000) / 65.0;
    out.appendLiteral("\n/StemV ").appendInteger(int(std::lround(50 + weight * weight)));
    out.appendLiteral("\n/FontFile2 ").appendInteger(d + 1).appendLiteral("0 R\n>>\nendobj\n");
    beginObject(d, true);
    writeRaw(descriptor);

    // /Length1: the program's own size, which readers need for a TrueType program.
    writeDataStream(d + 1, program, "/Length1 " + QByteArray::number(program.size()) + "\n");

    beginObject(d + 2, true);
    // The two strings are encrypted like every string of an encrypted file.
    writeRaw("<< /Type /Font\n/Subtype /CIDFontType2\n/BaseFont " + name
             + "\n/CIDSystemInfo << /Registry ");
    writeByteString("Adobe", d + 2);
    writeRaw(" /Ordering ");
    writeByteString("Identity", d + 2);
    writeRaw(" /Supplement 0 >>\n/FontDescriptor " + QByteArray::number(d)
             + " 0 R\n/CIDToGIDMap /Identity\n" + font->cidWidths() + ">>\nendobj\n");

    writeDataStream(d + 3, font->toUnicodeCMap());

    const QByteArray type0 = "<< /Type /Font\n/Subtype /Type0\n/BaseFont " + name
        + "\n/Encoding /Identity-H\n/DescendantFonts [" + QByteArray::number(d + 2)
        + " 0 R]\n/ToUnicode " + QByteArray::number(d + 3) + " 0 R>>";
    beginObject(font->objectNumber, true);
    writeRaw(type0 + "\nendobj\n");
    m_subsetDictionaries.insert(font->baseFontName(), type0);
}

void QPDFWriter::writeType3TextRun(const QList<int> &codes, const PdfShape &shape, double size,
                                   const type3_font_t *font, int fontIndex, const QString &text,
                                   const float textMatrix[6], bool restore)
{
    if (!font) {
        if (restore)
            m_page->appendLiteral("Q\n");
        return;
    }
    const writer_font_key_t key {font->name.toUtf8(), fontIndex, 0};
    type3_font_record_t *record = m_type3Fonts.value(key, nullptr);
    if (!record) {
        record = new type3_font_record_t(font, fontIndex, m_nextObject++);
        m_type3Fonts.insert(key, record);
    }
    m_alphaStale = true;
    PdfByteStream::addUnique(m_page->m_fonts, record->objectNumber);
    m_page->appendLiteral("BT\n/F").appendInteger(record->objectNumber);
    m_page->appendDictNumber(size).appendLiteral("Tf\n");
    // Procedures kept as read that show text of their own show it in the run's render mode
    // (a stroke of the nested glyphs); outlines written from what was drawn are filled
    // whatever the mode. Invisible text (mode 3) stays invisible, as the page paints it:
    // readers draw no Type 3 glyph in that mode.
    const int mode = shape.m_textRenderMode;
    if (mode == 3
        || ((mode == 1 || mode == 2)
            && std::any_of(font->glyphs.cbegin(), font->glyphs.cend(),
                           [](const type3_glyph_t &g) { return bool(g.procedureResources); })))
        m_page->appendInteger(mode).appendLiteral("Tr\n");
    // One character per glyph; a character beyond the basic plane is one glyph too.
    const QList<uint> characters = text.toUcs4();
    const QList<glyph_pos_t> &positions = shape.m_glyphs;
    const qsizetype n = std::min({characters.size(), positions.size(), codes.size()});
    char hex[8];
    for (qsizetype i = 0; i < n; ++i) {
        // A code without a glyph draws nothing (as on the page).
        const int glyph = record->glyphIndexForCode(codes[i]);
        if (glyph < 0)
            continue;
        // A ligature's further characters follow it as continuation entries.
        QList<uint> more;
        for (qsizetype j = i + 1; j < n && codes[j] == gfx_glyph_continuation; ++j)
            more.append(characters[j]);
        record->noteCharacter(glyph, characters[i], more);
        for (int k = 0; k < 4; ++k)
            m_page->appendDictNumber(textMatrix[k]);
        // The page places a glyph at its position scaled by the font size.
        m_page->appendDictNumber(positions[i].x * size).appendDictNumber(positions[i].y * size);
        m_page->appendLiteral("Tm\n<");
        m_page->appendLiteral(formatHex2(glyph, hex)).appendLiteral(">Tj\n");
    }
    m_page->appendLiteral("ET\n");
    if (restore)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::writeType3Font(type3_font_record_t *record)
{
    if (!record || !record->font)
        return;
    const type3_font_t *font = record->font;
    const int m = record->glyphCount();
    const int e = m_nextObject;
    m_nextObject += 3; // Encoding, CharProcs, Widths
    const QByteArray cmap = record->toUnicodeCMap();
    const int toUnicode = cmap.isEmpty() ? -1 : m_nextObject++;

    // Kept procedures go out with a copy of the font's resources where they were read with
    // one (the font's glyphs share it); else with the images they paint, copied once under
    // their resource names. A glyph whose resources cannot be copied is written from what
    // was drawn of it.
    int resources = -1;
    const pdf_object_graph_t *resourcesSource = nullptr;
    for (int i = 0; i < m && !resourcesSource; ++i) {
        const type3_glyph_t &g = font->glyphs[i];
        if (!g.procedure.isEmpty() && g.procedureResources) {
            resourcesSource = g.procedureResources.get();
            resources = copyObjectGraph(*resourcesSource);
        }
    }
    QHash<QByteArray, int> images;
    QList<bool> kept(m, false);
    for (int i = 0; i < m; ++i) {
        const type3_glyph_t &g = font->glyphs[i];
        if (g.procedure.isEmpty())
            continue;
        if (resources > 0) {
            kept[i] = g.procedureResources.get() == resourcesSource;
            continue;
        }
        bool all = true;
        for (const auto &[name, source] : g.procedureImages) {
            int n = images.value(name, -1);
            if (n < 0 && source) {
                n = copyObjectGraph(*source);
                if (n > 0)
                    images.insert(name, n);
            }
            all = all && n > 0;
        }
        kept[i] = all;
    }

    QList<int> procedures;
    for (int i = 0; i < m; ++i) {
        const int number = m_nextObject++;
        writeDataStream(number, record->glyphProcedure(i, kept[i]));
        procedures.append(number);
    }

    beginObject(e + 1, true);
    QByteArray charProcs = "<<\n";
    for (int i = 0; i < m; ++i)
        charProcs += record->names[i] + ' ' + QByteArray::number(procedures[i]) + " 0 R\n";
    writeRaw(charProcs + ">>\nendobj\n");

    beginObject(e + 2, true);
    writeRaw(record->widthsArray() + "\nendobj\n");

    beginObject(e, true);
    writeRaw("<< /Type /Encoding\n/Differences [ 0\n" + record->differencesNames()
             + "]\n>>\nendobj\n");

    if (toUnicode > 0)
        writeDataStream(toUnicode, cmap);

    beginObject(record->objectNumber, true);
    QByteArray dict;
    PdfByteStream out(&dict);
    out.appendLiteral("<<\n/Type /Font\n/Subtype /Type3\n/Name /F");
    out.appendInteger(record->objectNumber).appendLiteral("\n");
    // The name the file gave the font stays its /BaseFont, as readers list it; a font the
    // file left nameless keeps none (its stand-in name is ours).
    if (!font->name.isEmpty() && !font->name.startsWith(QLatin1String("nonameT3-")))
        out.appendLiteral("/BaseFont ").appendBytes(pdfNameText(font->name)).appendLiteral("\n");
    out.appendLiteral("/FirstChar 0\n/LastChar ");
    out.appendInteger(std::max(m - 1, 0)).appendLiteral("\n/FontMatrix [");
    const gfx_matrix_t &fm = font->fontMatrix;
    for (float v : {fm.a, fm.b, fm.c, fm.d, fm.e, fm.f})
        out.appendDictNumber(v);
    // The box rounded outwards, so that it never cuts a glyph.
    const gfx_rect_t &b = font->bbox;
    const auto whole
        = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0; };
    out.appendLiteral("]\n/FontBBox [").appendInteger(whole(std::floor(b.x0)));
    out.appendInteger(whole(std::floor(b.y0))).appendInteger(whole(std::ceil(b.x1)));
    out.appendInteger(whole(std::ceil(b.y1))).appendLiteral("]\n/Encoding ");
    out.appendInteger(e).appendLiteral("0 R\n/Widths ").appendInteger(e + 2);
    out.appendLiteral("0 R\n/CharProcs ").appendInteger(e + 1).appendLiteral("0 R\n");
    if (toUnicode > 0)
        out.appendLiteral("/ToUnicode ").appendInteger(toUnicode).appendLiteral("0 R\n");
    if (resources > 0) {
        out.appendLiteral("/Resources ").appendInteger(resources).appendLiteral("0 R\n");
    } else if (!images.isEmpty()) {
        out.appendLiteral("/Resources << /XObject <<");
        for (auto it = images.cbegin(); it != images.cend(); ++it) {
            out.appendLiteral(" ").appendBytes(pdfNameText(QString::fromLatin1(it.key())));
            out.appendLiteral(" ").appendInteger(it.value()).appendLiteral("0 R");
        }
        out.appendLiteral(" >> >>\n");
    }
    out.appendLiteral(">>\nendobj\n");
    writeRaw(dict);
}
