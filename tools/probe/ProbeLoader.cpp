// scrivet-probe subcommands over the document loader: shapes, render, outline, dests,
// attachments, fields. Each prints one JSON line; points with y downwards, colours as #rrggbbaa.
#include "ProbeCommands.h"

#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/LoaderPanels.h"
#include "model/PdfShape.h"
#include "model/RecordingDocument.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "pdf/PdfInfoKeys.h"
#include "pdf/PdfParser.h"
#include "xps/XpsFormat.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString boolJson(bool b)
{
    return b ? "true" : "false";
}

// An invalid colour becomes an empty string, which keeps "no colour" apart from black. Alpha comes
// last.
QString colorJson(const QColor &c)
{
    if (!c.isValid())
        return "\"\"";
    // Two hex digits for each part, filled with zeros: red 5, green 0, blue 255 and alpha 255 give
    // #0500ffff.
    return QString("\"#%1%2%3%4\"")
        .arg(c.red(), 2, 16, QChar('0'))
        .arg(c.green(), 2, 16, QChar('0'))
        .arg(c.blue(), 2, 16, QChar('0'))
        .arg(c.alpha(), 2, 16, QChar('0'));
}

// Corner, width and height, unlike the "box" values of the page lines, which are two corners.
QString rectJson(const QRectF &r)
{
    return QString("[%1,%2,%3,%4]")
        .arg(jsonNumber(r.x()), jsonNumber(r.y()), jsonNumber(r.width()), jsonNumber(r.height()));
}

QString textListJson(const QVector<QString> &list)
{
    QStringList items;
    for (const QString &t : list)
        items << jsonString(t);
    return "[" + items.join(',') + "]";
}

QString actionsJson(const QVector<pdf_action_t> &actions)
{
    QStringList items;
    for (const pdf_action_t &a : actions) {
        items << QString("{\"id\":%1,\"hide\":%2,\"resetFlags\":%3,\"submitFlags\":%4,"
                         "\"submitFormat\":%5,\"kind\":%6,\"trigger\":%7,\"fields\":%8,"
                         "\"javaScript\":%9,\"uri\":%10,\"file\":%11,\"page\":%12,"
                         "\"left\":%13,\"top\":%14,\"zoom\":%15}")
                     .arg(a.id)
                     .arg(a.hide)
                     .arg(a.resetFlags)
                     .arg(a.submitFlags)
                     .arg(jsonString(a.submitFormat), jsonString(a.kind), jsonString(a.trigger),
                          textListJson(a.fields), jsonString(a.javaScript), jsonString(a.uri),
                          jsonString(a.file))
                     .arg(a.page)
                     .arg(a.left)
                     .arg(a.top)
                     .arg(a.zoom);
    }
    return "[" + items.join(',') + "]";
}

// The signature's contents are reported by their length alone, while the byte range is printed
// number by number.
QString signatureJson(const pdf_signature_t &s)
{
    QStringList range;
    for (int v : s.byteRange)
        range << QString::number(v);
    return QString("{\"type\":%1,\"contentsLength\":%2,\"byteRange\":[%3],\"filter\":%4,"
                   "\"subFilter\":%5,\"fieldType\":%6,\"name\":%7,\"reason\":%8,"
                   "\"location\":%9,\"signingTime\":%10,\"contactInfo\":%11}")
        .arg(jsonString(s.type))
        .arg(s.contents.size())
        .arg(range.join(','), jsonString(s.filter), jsonString(s.subFilter),
             jsonString(s.fieldType), jsonString(s.name), jsonString(s.reason),
             jsonString(s.location), jsonString(s.signingTime), jsonString(s.contactInfo));
}

// Every member of the record that the loader fills, under its own name.
QString propsJson(const pdf_annot_props_t &p)
{
    QStringList f;
    // Quotes the name but takes the value as finished JSON, so each call has to pass its value
    // through jsonString, colorJson or the like, or give a plain number.
    auto add = [&](const char *name, const QString &value) {
        f << jsonString(QString::fromLatin1(name)) + ":" + value;
    };
    add("rect", rectJson(p.rect));
    add("subtype", jsonString(p.subtype));
    add("author", jsonString(p.author));
    add("fieldName", jsonString(p.fieldName));
    add("contents", jsonString(p.contents));
    add("tooltip", jsonString(p.tooltip));
    add("rolloverCaption", jsonString(p.rolloverCaption));
    add("downCaption", jsonString(p.downCaption));
    add("fileName", jsonString(p.fileName));
    add("blendMode", jsonString(p.blendMode));
    add("creationDate", jsonString(p.creationDate));
    add("optionTexts", textListJson(p.optionTexts));
    add("optionValues", textListJson(p.optionValues));
    add("styleChar", jsonString(p.styleChar));
    add("backgroundColor", colorJson(p.backgroundColor));
    add("borderColor", colorJson(p.borderColor));
    add("kind", QString::number(p.kind));
    add("borderStyle", jsonString(p.borderStyle));
    add("borderWidth", QString::number(p.borderWidth));
    add("visible", boolJson(p.visible));
    add("printable", boolJson(p.printable));
    add("locked", boolJson(p.locked));
    add("checked", boolJson(p.checked));
    add("annotFlags", QString::number(p.annotFlags));
    add("fieldFlags", QString::number(p.fieldFlags));
    add("rotation", QString::number(p.rotation));
    add("linkBorderWidth", QString::number(p.linkBorderWidth));
    add("maxLength", QString::number(p.maxLength));
    add("value", jsonString(p.value));
    add("exportValue", jsonString(p.exportValue));
    add("fontName", jsonString(p.fontName));
    add("fontSize", QString::number(p.fontSize));
    add("textColor", colorJson(p.textColor));
    add("highlightMode", QString::number(p.highlightMode));
    add("quadding", QString::number(p.quadding));
    add("opacity", jsonNumber(p.opacity));
    add("selectedIndex", QString::number(p.selectedIndex));
    // The bytes of an attached file are not printed, only how many there are.
    add("fileSize", QString::number(p.fileData.size()));
    add("signature", signatureJson(p.signature));
    add("actions", actionsJson(p.actions));
    // No braces around the list: probeFields puts it into an object that already holds keys of its
    // own.
    return f.join(',');
}

// An open document together with what its loader works on. The loader is given the addresses of
// the other members, so the struct is made on the heap and passed on by unique_ptr, never copied
// or moved.
struct OpenLoader
{
    SysFontList fonts;
    RecordingDocument doc;
    // The side panels, for the commands that report the outline and the attachments (they
    // are widgets: only those commands run with a widget application).
    std::unique_ptr<QBookmarksTree> bookmarks;
    std::unique_ptr<QAttachment> attachments;
    std::unique_ptr<QPDFParser> loader = std::make_unique<QPDFParser>(nullptr, 0);

    // The loader has to go before the fonts, the document and the panels whose addresses it was
    // given. It is declared last and would go first anyway; the explicit reset keeps that order if
    // the members are ever rearranged.
    ~OpenLoader() { loader.reset(); }
};

// Opens FILE (first positional argument) with the loader; prints the reason and sets the
// exit status when it cannot. The password is never printed.
std::unique_ptr<OpenLoader> openLoader(const ProbeArgs &a, int minArgs, int *status,
                                       bool panels = false)
{
    *status = 0;
    // Status 2 stands for a faulty command line, 1 for a file that cannot be opened. A null result
    // comes with one of these, so callers return the status as it is.
    if (!a.ok() || a.count() < minArgs) {
        probeErr(a.ok() ? QString("missing arguments") : a.error());
        *status = 2;
        return nullptr;
    }
    auto o = std::make_unique<OpenLoader>();
    QPDFParser *loader = o->loader.get();
    // Supplies the tag of a recorded shape: the object of the annotation the loader is reading at
    // that moment. probeFields prints the tags as "object". The plain pointer is enough, because
    // the loader lives in the same struct as the document.
    o->doc.tagShape = [loader] { return loader->currentAnnotObject(); };
    o->loader->setDocument(&o->doc);
    // Fonts a file does not embed come from the fonts folder beside the probe, as in the shell.
    addApplicationFonts(QCoreApplication::applicationDirPath(), o->fonts);
    o->loader->setSystemFontList(&o->fonts);
    o->loader->setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
    // The panels have to be attached before openFile: probeOutline reads the outline, and
    // probeAttachments counts the first rows, straight after opening and before any page is
    // loaded.
    if (panels) {
        o->bookmarks = std::make_unique<QBookmarksTree>();
        o->attachments = std::make_unique<QAttachment>();
        o->loader->setBookmarksTree(o->bookmarks.get());
        o->loader->setAttachments(o->attachments.get());
    }
    const QString path = a.at(0);
    // Catches missing files and folders here, so that they are not reported as unreadable
    // documents.
    if (!QFileInfo(path).isFile()) {
        probeErr(QString("cannot open file: %1").arg(path));
        *status = 1;
        return nullptr;
    }
    const int r = o->loader->openFile(path, a.value("password"));
    // Zero is success and 1 asks for a password; any other result is reported as unreadable.
    if (r != 0) {
        probeErr(r == 1 ? QString("password needed: %1").arg(path)
                        : QString("unreadable: %1").arg(path));
        *status = 1;
        return nullptr;
    }
    return o;
}

// The name a text shape's font was registered under with the device: its second name when
// it has one (the name the document gives the font), else its own.
QString textFontName(const RecordingShapeSink &device, const PdfShape &s)
{
    // Type 3 fonts and the other faces stand in separate lists, each counted from 0, so
    // m_fontIndex means nothing without m_isType3.
    const std::vector<RecordingShapeSink::FontRecord> fonts
        = s.m_isType3 ? device.type3Fonts() : device.faces();
    // An index outside its list gives an empty name, and the shape is still printed.
    if (s.m_fontIndex < 0 || size_t(s.m_fontIndex) >= fonts.size())
        return QString();
    const RecordingShapeSink::FontRecord &f = fonts.at(size_t(s.m_fontIndex));
    return f.secondName.isEmpty() ? f.name : f.secondName;
}

// Glyph origins of a text shape as [x, y, glyph id], page units with y downwards.
QString glyphsJson(const PdfShape &s)
{
    QStringList items;
    // Positions and glyph ids are two parallel lists; if one is longer, its surplus entries are
    // left out.
    const qsizetype n = std::min(s.m_glyphs.size(), s.m_glyphIds.size());
    for (qsizetype i = 0; i < n; ++i)
        items << QString("[%1,%2,%3]")
                     .arg(s.m_glyphs.at(i).x, 0, 'f', 3)
                     .arg(s.m_glyphs.at(i).y, 0, 'f', 3)
                     .arg(s.m_glyphIds.at(i));
    return "[" + items.join(',') + "]";
}

// Type 3 text keeps its whole scale in the text matrix and a size of 1: its size is the
// height of the matrix's vertical axis.
double shapeFontSize(const PdfShape &s)
{
    // An annotation's size comes from its own record, so this test stands before the two for page
    // text.
    if (s.m_isAnnotation)
        return s.m_annot->fontSize;
    // With m_fontSize 1 and matrix entries 0 and 12 the size is 12. With entries 3 and 4 it is 5,
    // so turned or slanted text gets the length of the axis and not just its vertical part.
    if (s.m_isType3)
        return std::hypot(double(s.m_textMatrix[2]), double(s.m_textMatrix[3])) * s.m_fontSize;
    return s.m_fontSize;
}

// Makes the JSON object of one shape. "subtype" and "name" are read through m_annot for page
// content too, so m_annot must be readable for every shape; "kind" is read from it for annotations
// only and is -1 otherwise.
QString shapeJson(const PdfShape &s, const RecordingShapeSink &device)
{
    const bool text = s.type() == PdfShape::Text || s.type() == PdfShape::ClipImageText;
    QString font;
    if (s.m_isAnnotation)
        font = s.m_annot->fontName;
    else if (text)
        font = textFontName(device, s);
    QString json = QString("{\"type\":%1,\"rect\":%2,\"text\":%3,\"font\":%4,\"size\":%5,"
                           "\"fill\":%6,\"stroke\":%7,\"opacity\":%8,\"annot\":%9,\"kind\":%10,"
                           "\"subtype\":%11,\"name\":%12")
                       .arg(jsonString(PdfShape::typeName(s.type())), rectJson(s.m_rect),
                            jsonString(s.m_text), jsonString(font))
                       .arg(jsonNumber(shapeFontSize(s)))
                       .arg(colorJson(s.m_fillColor), colorJson(s.m_strokeColor))
                       .arg(s.m_opacity)
                       .arg(s.m_annotNumber)
                       .arg(s.m_isAnnotation ? s.m_annot->kind : -1)
                       .arg(jsonString(s.m_annot->subtype), jsonString(s.m_annot->fieldName));
    // The render mode and the glyphs are added for the two text types alone, so a reader of the
    // output must expect these keys to be absent.
    if (text)
        json += QString(",\"mode\":%1,\"glyphs\":%2").arg(s.m_textRenderMode).arg(glyphsJson(s));
    return json + "}";
}

// The outline entries as JSON objects, joined by commas.
QString outlineItemsJson(const std::vector<outline_record_t> &entries)
{
    QStringList items;
    for (const outline_record_t &b : entries) {
        // The entries form a flat list and "depth" alone tells how they nest. The colour parts are
        // held within 0 to 255 because QColor turns invalid outside that range, and colorJson
        // would then print an empty string.
        items << QString("{\"title\":%1,\"depth\":%2,\"page\":%3,\"style\":%4,\"color\":%5,"
                         "\"actions\":%6}")
                     .arg(jsonString(b.title))
                     .arg(b.depth)
                     .arg(b.page)
                     .arg(b.style)
                     .arg(colorJson(QColor(qBound(0, int(b.red), 255), qBound(0, int(b.green), 255),
                                           qBound(0, int(b.blue), 255))),
                          actionsJson(b.actions));
    }
    return items.join(',');
}

// Counts a built page's shapes (all, and text) and drops them.
void countAndDropPage(RecordingDocument &doc, int page, qint64 &shapes, qint64 &text)
{
    // "text" counts the type Text only; text of the type ClipImageText adds to "shapes" alone,
    // although shapeJson prints glyphs for both.
    RecordingDocument::Slot &slot = doc.pages[page];
    shapes += slot.shapes.size();
    for (const PdfShape &s : slot.shapes)
        text += s.type() == PdfShape::Text ? 1 : 0;
    // Assigning empty lists gives their storage back: clear() would keep each page's
    // capacity, so a walk over every page would hold the room of all of them at the end.
    slot.shapes = QList<PdfShape>();
    slot.tags = QList<int>();
    doc.clearRecords();
}

// The counterpart of OpenLoader for XPS packages. Members are destroyed in reverse order, so the
// loader, declared last, goes before the document and the tree it was given pointers to; a new
// member that the loader points to belongs above it.
struct OpenXps
{
    RecordingDocument doc;
    std::unique_ptr<QBookmarksTree> bookmarks;
    std::unique_ptr<xpsParser> loader = std::make_unique<xpsParser>();
};

// Opens the package named by the first argument. Unlike openLoader it does not look at a.ok() or
// the argument count. The outline tree is made on request only, since it is a widget and needs a
// widget application.
std::unique_ptr<OpenXps> openXpsLoader(const ProbeArgs &a, int *status, bool outline = false)
{
    auto o = std::make_unique<OpenXps>();
    if (outline) {
        o->bookmarks = std::make_unique<QBookmarksTree>();
        o->loader->setBookmarksTree(o->bookmarks.get());
    }
    // This openFile returns true on success, while the one of QPDFParser returns 0. The tree has
    // to be attached by now, because xpsOutline reads it straight after opening.
    if (!o->loader->openFile(a.at(0), nullptr, &o->doc)) {
        probeErr(QString("unreadable: %1: %2").arg(a.at(0), o->loader->lastError()));
        *status = 1;
        return nullptr;
    }
    *status = 0;
    return o;
}

// Builds one page; false (with the loader's reason printed) when it cannot be read.
bool loadXpsPage(OpenXps &o, int page)
{
    // Loads the range from page to page, which is this one page. The outcome is not taken from the
    // call but asked for afterwards with lastPageRead.
    o.loader->loadPage(page, page, false);
    if (!o.loader->lastPageRead()) {
        probeErr(o.loader->lastError());
        return false;
    }
    return true;
}

QString xpsInfoJson(const PdfInfo &info)
{
    // values and keys run in parallel, so an entry added to one needs its partner at the same
    // place in the other and a higher loop limit.
    const QString values[] = {info.title(),    info.author(),      info.subject(),
                              info.keywords(), info.description(), info.category()};
    const char *keys[] = {"Title", "Author", "Subject", "Keywords", "Description", "Category"};
    QStringList fields;
    for (int i = 0; i < 6; ++i) {
        // Empty entries are left out here, whereas probeOutline prints each key of a PDF's
        // information even when its value is empty.
        if (!values[i].isEmpty())
            fields << jsonString(QString::fromLatin1(keys[i])) + ":" + jsonString(values[i]);
    }
    return "{" + fields.join(',') + "}";
}

int xpsShapes(const ProbeArgs &a, bool all)
{
    int status = 0;
    auto o = openXpsLoader(a, &status);
    if (!o)
        return status;
    const int count = o->loader->pageCount();
    // Adds up the shapes page by page. The first unreadable page ends the walk with status 1, and
    // no totals are printed.
    if (all) {
        qint64 shapes = 0, text = 0;
        for (int page = 0; page < count; ++page) {
            if (!loadXpsPage(*o, page))
                return 1;
            countAndDropPage(o->doc, page, shapes, text);
        }
        probeOutLine(
            QString("{\"pages\":%1,\"shapes\":%2,\"text\":%3}").arg(count).arg(shapes).arg(text));
        return 0;
    }
    // The 1 is the place of the page among the arguments. The result counts from 0 and is negative
    // when the page does not exist; the output adds 1 again.
    const int page = probePageIndex(a, 1, count);
    if (page < 0) {
        probeErr(QString("page out of range: %1").arg(a.at(1)));
        return 1;
    }
    if (!loadXpsPage(*o, page))
        return 1;
    const RecordingDocument::Slot &slot = o->doc.pages.at(page);
    QStringList shapes;
    for (const PdfShape &s : slot.shapes)
        shapes << shapeJson(s, o->doc);
    // Keeps the keys of probeShapes, so one reader can take both formats. "rotate" is fixed at 0,
    // "W" and "H" repeat the slot's size for want of a separate page geometry, and "part" is found
    // in this line only.
    probeOutLine(QString("{\"page\":%1,\"rotate\":0,\"W\":%2,\"H\":%3,\"slot\":[%4,%5],"
                         "\"box\":[%6,%7,%8,%9],\"part\":%10,\"shapes\":[%11]}")
                     .arg(page + 1)
                     .arg(jsonNumber(slot.width), jsonNumber(slot.height), jsonNumber(slot.width),
                          jsonNumber(slot.height), jsonNumber(slot.cropBox.x0),
                          jsonNumber(slot.cropBox.y0), jsonNumber(slot.cropBox.x1),
                          jsonNumber(slot.cropBox.y1), jsonString(o->loader->pagePartName(page)))
                     .arg(shapes.join(',')));
    return 0;
}

int xpsOutline(const ProbeArgs &a)
{
    int status = 0;
    auto o = openXpsLoader(a, &status, true);
    if (!o)
        return status;
    const QString items = outlineItemsJson(o->bookmarks->getOutlines());
    // pageMode and openPage are constants here, present so that the line has the same keys as the
    // one probeOutline prints for a PDF.
    probeOutLine(QString("{\"pageMode\":\"\",\"openPage\":1,\"info\":%1,\"outline\":[%2]}")
                     .arg(xpsInfoJson(o->loader->info()), items));
    return 0;
}

} // namespace

// Builds every page in turn and prints how many shapes they made, dropping each page's shapes
// once counted: the whole document's page building, for timing against other tools.
static int shapesOfAllPages(OpenLoader &o)
{
    // Counts in 64 bits, since the totals run over a whole document. The page shapes are dropped
    // after each step, so the peak use of memory follows the largest page and not the page count.
    qint64 shapes = 0, text = 0;
    const int count = o.loader->pageCount();
    for (int page = 0; page < count; ++page) {
        o.loader->loadPage(page, page, false);
        countAndDropPage(o.doc, page, shapes, text);
    }
    probeOutLine(
        QString("{\"pages\":%1,\"shapes\":%2,\"text\":%3}").arg(count).arg(shapes).arg(text));
    return 0;
}

int probeShapes(const QStringList &args)
{
    // "all" is declared as a flag, that is an option without a value, so a file name written after
    // it remains a positional argument.
    const ProbeArgs a(args, {"all"});
    const bool all = a.has("all");
    // With --all the file is the one positional argument; without it the page has to follow.
    if (!a.ok() || a.count() != (all ? 1 : 2)) {
        probeErr("usage: scrivet-probe shapes FILE PAGE|--all [--password P]");
        return 2;
    }
    // XPS packages go to a loader of their own, so the kind of file is settled before openLoader
    // would try it as a PDF.
    if (probeIsXpsFile(a))
        return xpsShapes(a, all);
    int status = 0;
    auto o = openLoader(a, 1, &status);
    if (!o)
        return status;
    if (all)
        return shapesOfAllPages(*o);
    const int page = probePageIndex(a, 1, o->loader->pageCount());
    if (page < 0) {
        probeErr(QString("page out of range: %1").arg(a.at(1)));
        return 1;
    }
    o->loader->loadPage(page, page, false);
    // The geometry is that of the page loaded last, so it is read after loadPage. "W", "H" and
    // "rotate" come from the loader, "slot" and "box" from what the document recorded; printing
    // both shows where they differ.
    const pdf_page_geometry_t &g = o->loader->currentGeometry();
    const RecordingDocument::Slot &slot = o->doc.pages.at(page);
    QStringList shapes;
    for (const PdfShape &s : slot.shapes)
        shapes << shapeJson(s, o->doc);
    probeOutLine(QString("{\"page\":%1,\"rotate\":%2,\"W\":%3,\"H\":%4,\"slot\":[%5,%6],"
                         "\"box\":[%7,%8,%9,%10],\"shapes\":[%11]}")
                     .arg(page + 1)
                     .arg(g.rotation)
                     .arg(jsonNumber(g.width), jsonNumber(g.height), jsonNumber(slot.width),
                          jsonNumber(slot.height), jsonNumber(slot.cropBox.x0),
                          jsonNumber(slot.cropBox.y0), jsonNumber(slot.cropBox.x1),
                          jsonNumber(slot.cropBox.y1), shapes.join(',')));
    return 0;
}

int probeOutline(const QStringList &args)
{
    const ProbeArgs a(args);
    // As in probeShapes, the kind of file is settled before openLoader. Both ways attach an
    // outline tree, so this command needs a widget application for either format.
    if (probeIsXpsFile(a))
        return xpsOutline(a);
    int status = 0;
    auto o = openLoader(a, 1, &status, true);
    if (!o)
        return status;
    const PdfInfo info = o->loader->info();
    const QString infoValues[]
        = {info.title(),   info.author(),   info.subject(),      info.keywords(),
           info.creator(), info.producer(), info.creationDate(), info.modDate()};
    QStringList infoFields;
    // The list of keys ends with an empty string, which stops the loop. infoValues has to hold one
    // value for each key in the same order; a key added to the list without a value here would
    // make the loop read past the array.
    for (int i = 0; pdfInfoKeys[i][0] != '\0'; ++i)
        infoFields << jsonString(QString::fromLatin1(pdfInfoKeys[i])) + ":"
                + jsonString(infoValues[i]);
    const QString items = outlineItemsJson(o->bookmarks->getOutlines());
    probeOutLine(QString("{\"pageMode\":%1,\"openPage\":%2,\"info\":{%3},\"outline\":[%4]}")
                     .arg(jsonString(o->loader->pageMode()))
                     .arg(o->loader->openingPage())
                     .arg(infoFields.join(','), items));
    return 0;
}

// Prints the named destinations the loader has once the file is open, so no page is built. Targets
// are printed as the loader stores them, with nothing added to the page number.
int probeDests(const QStringList &args)
{
    const ProbeArgs a(args);
    int status = 0;
    auto o = openLoader(a, 1, &status);
    if (!o)
        return status;
    QStringList items;
    const auto &dests = o->loader->namedDestinations();
    for (auto it = dests.cbegin(); it != dests.cend(); ++it) {
        items << QString("{\"name\":%1,\"page\":%2,\"left\":%3,\"top\":%4,\"zoom\":%5}")
                     .arg(jsonString(it.key()))
                     .arg(it.value().page)
                     .arg(it.value().left)
                     .arg(it.value().top)
                     .arg(it.value().zoom);
    }
    probeOutLine(QString("{\"dests\":[%1]}").arg(items.join(',')));
    return 0;
}

int probeAttachments(const QStringList &args)
{
    const ProbeArgs a(args);
    int status = 0;
    // The attachments are read from the side panel and not from the loader, hence the request for
    // panels.
    auto o = openLoader(a, 1, &status, true);
    if (!o)
        return status;
    // Files of annotations follow the document's own, page by page; the page of each row is
    // the page whose reading added it.
    QList<int> rowPages(o->attachments->count(), -1);
    // The rows present after opening hold -1, and each page then adds its number, counted from 1,
    // for the rows it brought. Two files of the document and one on page 3 give -1, -1, 3. This
    // relies on the panel appending new rows at the end.
    for (int page = 0; page < o->loader->pageCount(); ++page) {
        o->loader->loadPageAnnotations(page, page);
        // Reading the annotations also records shapes. They are not needed here, so they are
        // dropped before the next page.
        o->doc.pages[page].shapes.clear();
        o->doc.pages[page].tags.clear();
        while (rowPages.size() < o->attachments->count())
            rowPages << page + 1;
    }
    const bool extract = a.has("extract");
    const QString folder = a.value("extract");
    // The folder is made, with its parents, before the first file is written, and only when it
    // does not exist.
    if (extract && !QDir(folder).exists() && !QDir().mkpath(folder)) {
        probeErr(QString("cannot create folder: %1").arg(folder));
        return 1;
    }
    QStringList items;
    const QVector<pdf_attachment_t> files = o->attachments->getAttachments();
    for (int i = 0; i < files.size(); ++i) {
        const pdf_attachment_t &f = files.at(i);
        QString written;
        if (extract) {
            // The name comes from the document: only its last part, in the folder, never
            // replacing a file.
            written = freeFilePathIn(folder, attachmentFileName(f.name));
            QFile out(written);
            // NewOnly makes the open fail if the file has come into being since the name was
            // chosen. The flush brings out write errors that buffering would otherwise hide. A
            // failure ends the command before the JSON line is printed, and files written up to
            // then stay in the folder.
            if (!out.open(QIODevice::NewOnly | QIODevice::WriteOnly)
                || out.write(f.fileData) != f.fileData.size() || !out.flush()) {
                probeErr(QString("cannot write: %1").arg(written));
                return 1;
            }
        }
        // "page" is -1 for files of the document itself, and "file" is empty unless --extract was
        // given.
        items << QString("{\"name\":%1,\"description\":%2,\"date\":%3,\"size\":%4,"
                         "\"sizeText\":%5,\"documentLevel\":%6,\"key\":%7,\"page\":%8,"
                         "\"file\":%9}")
                     .arg(jsonString(f.name), jsonString(f.description), jsonString(f.modDate))
                     .arg(f.fileData.size())
                     .arg(jsonString(f.sizeText), boolJson(f.documentLevel))
                     .arg(f.key)
                     .arg(rowPages.value(i, -1))
                     .arg(jsonString(written));
    }
    probeOutLine(QString("{\"attachments\":[%1]}").arg(items.join(',')));
    return 0;
}

// Prints the annotations of the whole document, not just form fields: any shape marked as an
// annotation gets an entry with its page, its object and its full record.
int probeFields(const QStringList &args)
{
    const ProbeArgs a(args);
    int status = 0;
    auto o = openLoader(a, 1, &status);
    if (!o)
        return status;
    QStringList items;
    for (int page = 0; page < o->loader->pageCount(); ++page) {
        o->loader->loadPageAnnotations(page, page);
        RecordingDocument::Slot &slot = o->doc.pages[page];
        // Goes by index because shapes and tags are parallel lists: tag i holds the object of
        // shape i, and -1 is printed where there is no tag.
        for (int i = 0; i < slot.shapes.size(); ++i) {
            const PdfShape &s = slot.shapes.at(i);
            if (!s.m_isAnnotation)
                continue;
            items << QString("{\"page\":%1,\"object\":%2,\"type\":%3,\"annot\":%4,%5}")
                         .arg(page + 1)
                         .arg(slot.tags.value(i, -1))
                         .arg(jsonString(PdfShape::typeName(s.type())))
                         .arg(s.m_annotNumber)
                         .arg(propsJson(s.m_annot));
        }
        // Comes after the loop, since s refers into this list; the texts in items are already
        // finished copies.
        slot.shapes.clear();
        slot.tags.clear();
    }
    probeOutLine(QString("{\"annotations\":[%1]}").arg(items.join(',')));
    return 0;
}

namespace {

// Object numbers of the widgets of the form's signature fields: the /Fields tree walked from
// the catalog (the field type inherited from parents), with a depth limit and a visited set.
QSet<int> signatureWidgets(PdfParser *parser)
{
    QSet<int> widgets;
    QSet<int> seen;
    // A missing parser or catalog, or a form that is no dictionary, leaves the set empty, which
    // callers read as a document without signature fields.
    PdfObject *catalog = parser ? parser->GetCatalog() : nullptr;
    PdfObjectHolder form(catalog ? parser->Resolve(catalog->GetKey("AcroForm")) : nullptr);
    if (!form || !form->IsDictionary())
        return widgets;
    // A std::function, because the lambda calls itself by name. sig tells whether the parent is a
    // signature field. The depth starts at 0 and lists are read down to depth 31; at 32 the loop
    // does not start.
    std::function<void(PdfObject *, bool, int)> walk = [&](PdfObject *list, bool sig, int depth) {
        PdfObjectHolder items(parser->Resolve(list));
        for (int i = 0; depth < 32 && i < PdfObject::ArrayLength(items.get()); ++i) {
            // Entries that are not references are passed over, as they have no object number to
            // collect. Numbers already seen are skipped too, so a tree that leads back to itself
            // ends and a shared node is taken once.
            PdfObject *item = PdfObject::ArrayItem(items.get(), i);
            if (!item || !item->IsReference() || seen.contains(item->objectNumber))
                continue;
            seen.insert(item->objectNumber);
            PdfObjectHolder node(parser->Resolve(item));
            if (!node || !node->IsDictionary())
                continue;
            PdfObject *type = node->GetKey("FT");
            // A type of the node's own wins over the inherited one. For a parent with FT Sig and
            // two kids without FT, both kids are collected and the parent is not, because a node
            // with Kids is only walked through.
            const bool isSig = type ? PdfObject::IsNameOf(type, "Sig") : sig;
            if (PdfObject *kids = node->GetKey("Kids"))
                walk(kids, isSig, depth + 1);
            else if (isSig)
                widgets.insert(item->objectNumber);
        }
    };
    walk(form->GetKey("Fields"), false, 0);
    return widgets;
}

// True when one of the page's annotations is one of these widgets (references compared, no
// annotation read).
bool pageHoldsWidget(PdfParser *parser, int page, const QSet<int> &widgets)
{
    // Needs the annotation list alone, so a page can be ruled out before its annotations are
    // loaded. Entries written directly into the list have no object number and cannot match.
    PdfObjectHolder annots(parser->GetPageAnnots(page));
    for (int i = 0; i < PdfObject::ArrayLength(annots.get()); ++i) {
        PdfObject *item = PdfObject::ArrayItem(annots.get(), i);
        if (item && item->IsReference() && widgets.contains(item->objectNumber))
            return true;
    }
    return false;
}

} // namespace

// Appends to the caller's list without emptying it. False means the document could not be opened,
// with the status set by openLoader; a document without annotations still gives true.
bool probeReadAnnotations(const ProbeArgs &a, QList<pdf_annot_props_t> *annotations, int *status,
                          bool signatureFieldsOnly)
{
    auto o = openLoader(a, 1, status);
    if (!o)
        return false;
    // Reading only the pages that hold a signature field spares building every other page's
    // annotations (a long manual has thousands of links).
    QSet<int> widgets;
    // If the form has no signature fields the set stays empty, each page is then passed over, and
    // the call succeeds with nothing added.
    if (signatureFieldsOnly)
        widgets = signatureWidgets(o->loader->parser());
    for (int page = 0; page < o->loader->pageCount(); ++page) {
        // The filter chooses pages, not annotations: from a page with a signature widget its links
        // and other annotations are appended as well, so the caller still has to pick out the
        // signatures.
        if (signatureFieldsOnly && !pageHoldsWidget(o->loader->parser(), page, widgets))
            continue;
        o->loader->loadPageAnnotations(page, page);
        RecordingDocument::Slot &slot = o->doc.pages[page];
        for (const PdfShape &s : slot.shapes) {
            if (s.m_isAnnotation)
                annotations->append(s.m_annot);
        }
        // The records were appended to the caller's list as values, so they outlast both this
        // clearing and the loader, which ends with the function.
        slot.shapes.clear();
        slot.tags.clear();
    }
    return true;
}

// Serves XPS packages only and goes straight to their loader, with no test of the file's kind. The
// "format" key marks the line as an XPS one.
int probeXpsInfo(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: info FILE");
        return 2;
    }
    int status = 0;
    auto o = openXpsLoader(a, &status);
    if (!o)
        return status;
    probeOutLine(QString("{\"format\":\"xps\",\"pages\":%1,\"info\":%2}")
                     .arg(o->loader->pageCount())
                     .arg(xpsInfoJson(o->loader->info())));
    return 0;
}

int probeXpsPages(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() < 1) {
        probeErr("usage: pages FILE");
        return 2;
    }
    int status = 0;
    auto o = openXpsLoader(a, &status);
    if (!o)
        return status;
    QStringList pages;
    // No page is loaded: the sizes are in the document's slots once the package is open.
    for (int i = 0; i < o->doc.pageCount(); ++i) {
        const RecordingDocument::Slot &slot = o->doc.pages.at(i);
        const QString box = QString("[%1,%2,%3,%4]")
                                .arg(jsonNumber(slot.cropBox.x0), jsonNumber(slot.cropBox.y0),
                                     jsonNumber(slot.cropBox.x1), jsonNumber(slot.cropBox.y1));
        // The marker %2 stands twice, so one box fills both the media box and the crop box.
        // "object" is -1, since an XPS page has a part name instead of an object number, and
        // "index" counts from 0, unlike the page number printed by xpsShapes.
        pages << QString("{\"index\":%1,\"object\":-1,\"mediabox\":%2,\"cropbox\":%2,"
                         "\"rotate\":0,\"part\":%3}")
                     .arg(i)
                     .arg(box, jsonString(o->loader->pagePartName(i)));
    }
    probeOutLine(
        QString("{\"count\":%1,\"pages\":[%2]}").arg(o->doc.pageCount()).arg(pages.join(',')));
    return 0;
}
