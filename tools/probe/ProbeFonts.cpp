// scrivet-probe fonts: every font of a page (and of the forms it draws) loaded into a font
// record, with what was read and which substitute was chosen.
#include "ProbeCommands.h"

#include "graphics/gfx_font.h"
#include "interpreter/CMap.h"
#include "interpreter/QPDFParserFonts.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QCoreApplication>
#include <QSet>

#include <memory>

namespace {

constexpr int maxFormDepth = 16;

struct FontRef
{
    QString resource;
    PdfObject *value; // as stored in the font dictionary
};

void collectFonts(PdfParser &parser, PdfObject *resources, QList<FontRef> &out,
                  QSet<int> &visitedForms, int depth, QList<PdfObject *> &owned)
{
    if (!resources || depth > maxFormDepth)
        return;
    PdfObject *fonts = parser.Resolve(PdfObject::Lookup(resources, "Font"));
    if (fonts && fonts->callerOwns)
        owned << fonts;
    if (fonts && fonts->IsDictionary()) {
        const auto &entries = static_cast<PdfDictionary *>(fonts)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            out << FontRef {it.key(), it.value()};
    }
    PdfObject *xobjects = parser.Resolve(PdfObject::Lookup(resources, "XObject"));
    if (xobjects && xobjects->callerOwns)
        owned << xobjects;
    if (!xobjects || !xobjects->IsDictionary())
        return;
    const auto &entries = static_cast<PdfDictionary *>(xobjects)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        PdfObject *ref = it.value();
        if (!ref || !ref->IsReference() || visitedForms.contains(ref->objectNumber))
            continue;
        visitedForms.insert(ref->objectNumber);
        PdfObject *form = parser.Resolve(ref);
        if (!form)
            continue;
        owned << form;
        if (!PdfObject::IsNameOf(PdfObject::Lookup(form, "Subtype"), "Form"))
            continue;
        PdfObject *formResources = parser.Resolve(PdfObject::Lookup(form, "Resources"));
        if (formResources && formResources->callerOwns)
            owned << formResources;
        collectFonts(parser, formResources, out, visitedForms, depth + 1, owned);
    }
}

QString textOf(PdfParser &parser, PdfObject *dict, const char *key)
{
    PdfObjectHolder v(parser.Resolve(PdfObject::Lookup(dict, key)));
    return v && PdfObject::IsNameOrString(v.get()) ? PdfObject::TextOf(v.get()) : QString();
}

} // namespace

int probeFonts(const QStringList &args)
{
    const ProbeArgs a(args);
    bool pageOk = false;
    const int page = a.at(1).toInt(&pageOk);
    if (!a.ok() || a.count() != 2 || !pageOk || page < 1) {
        probeErr("usage: scrivet-probe fonts FILE PAGE [--password P]");
        return 2;
    }
    PdfParser parser(a.at(0), a.value("password"));
    if (!parser.IsLoaded() || page > parser.GetPageCount()) {
        probeErr(QString("cannot open %1 or no page %2").arg(a.at(0)).arg(page));
        return 1;
    }
    const QString resourceDir = QCoreApplication::applicationDirPath() + "/";
    SysFontList catalogue;
    addApplicationFonts(QCoreApplication::applicationDirPath(), catalogue);

    QList<FontRef> refs;
    QSet<int> visited;
    QList<PdfObject *> owned;
    PdfObjectHolder resources(parser.GetPageResources(page - 1));
    collectFonts(parser, resources.get(), refs, visited, 0, owned);

    QStringList items;
    for (const FontRef &ref : refs) {
        PdfObjectHolder dict(parser.Resolve(ref.value));
        PdfFontLoader loader(&parser, resourceDir, &catalogue, page - 1);
        pdf_font_info_t *info = nullptr;
        const bool loaded = dict && loader.load_font(&info, dict.get()) == 0;
        QString descendant = "null";
        QString encoding = textOf(parser, dict.get(), "Encoding");
        PdfObject *encodingValue = PdfObject::Lookup(dict.get(), "Encoding");
        if (encodingValue && encodingValue->IsReference())
            encoding = encoding.isEmpty() ? "stream" : encoding;
        else if (encodingValue && encodingValue->IsDictionary())
            encoding = "dictionary";
        QString baseFont = textOf(parser, dict.get(), "BaseFont");
        PdfObjectHolder descendants(
            parser.Resolve(PdfObject::Lookup(dict.get(), "DescendantFonts")));
        if (descendants && descendants->type == PdfTypeArray) {
            PdfObjectHolder d(parser.Resolve(descendants->GetItem(0)));
            descendant = jsonString(textOf(parser, d.get(), "Subtype"));
        }
        QString toUnicode = "none";
        PdfObject *tu = PdfObject::Lookup(dict.get(), "ToUnicode");
        if (tu && tu->IsReference())
            toUnicode = "stream";
        else if (info && info->toUnicode)
            toUnicode = "collection";
        QString substitute = "null";
        if (info && info->fileSubstitute && !loader.lastSubstitute().isEmpty())
            substitute = jsonString(loader.lastSubstitute().startsWith('/')
                                        ? loader.lastSubstitute()
                                        : "fonts/" + loader.lastSubstitute());
        items << QString("{\"resource\":%1,\"object\":%2,\"basefont\":%3,\"subtype\":%4,"
                         "\"descendant\":%5,\"embedded\":%6,\"substitute\":%7,"
                         "\"encoding\":%8,\"tounicode\":\"%9\",\"loaded\":%10}")
                     .arg(jsonString(ref.resource))
                     .arg(ref.value && ref.value->IsReference() ? ref.value->objectNumber : -1)
                     .arg(jsonString(baseFont), jsonString(textOf(parser, dict.get(), "Subtype")),
                          descendant, info && info->embedded ? "true" : "false", substitute,
                          jsonString(encoding), toUnicode, loaded ? "true" : "false");
        pdf_font_info_release(info);
    }
    for (PdfObject *o : owned)
        PdfObject::Release(o);
    probeOutLine(QString("{\"page\":%1,\"fonts\":[%2]}").arg(page).arg(items.join(',')));
    return 0;
}
