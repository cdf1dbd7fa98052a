// Values kept from the opened file (a widget's appearance, its /MK, its default
// appearance's font) written again as read: their objects get new numbers, once per object
// and save, and every reference is renumbered; strings and streams are encrypted for their
// new numbers when the file is, and stream data keep their filters.

#include "writer/QPDFWriter.h"

#include "pdf/PdfFontNames.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfSerializer.h"
#include "pdf/StreamDevice.h"

#include <QSet>

#include <memory>

namespace {

// Points every reference of a copied value at its new number.
void renumber(PdfObject *o, const QHash<int, int> &numbers)
{
    if (!o)
        return;
    switch (o->type) {
    case PdfTypeReference:
        o->objectNumber = numbers.value(o->objectNumber, 0);
        o->generation = 0;
        break;
    case PdfTypeArray:
        for (PdfObject *item : static_cast<PdfArray *>(o)->items)
            renumber(item, numbers);
        break;
    case PdfTypeDictionary: {
        auto &entries = static_cast<PdfDictionary *>(o)->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            renumber(it.value(), numbers);
        break;
    }
    case PdfTypeStream:
        renumber(static_cast<PdfStream *>(o)->dict, numbers);
        break;
    default:
        break;
    }
}

// The numbers of the references in a value (kept values are nested within the parser's
// depth limit, so this recursion is bounded).
void referencesOf(const PdfObject *o, QList<int> &out)
{
    if (!o)
        return;
    switch (o->type) {
    case PdfTypeReference:
        out.append(o->objectNumber);
        break;
    case PdfTypeArray:
        for (const PdfObject *item : static_cast<const PdfArray *>(o)->items)
            referencesOf(item, out);
        break;
    case PdfTypeDictionary: {
        const auto &entries = static_cast<const PdfDictionary *>(o)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            referencesOf(it.value(), out);
        break;
    }
    case PdfTypeStream:
        referencesOf(static_cast<const PdfStream *>(o)->dict, out);
        break;
    default:
        break;
    }
}

// Texts a field shows, for the question whether a font has their characters.
QString shownText(const pdf_annot_props_t &r)
{
    QString text = r.value;
    if (r.kind == 2)
        text += r.contents + r.downCaption + r.rolloverCaption;
    if (r.kind == 5 || r.kind == 6) {
        for (const QString &option : r.optionTexts)
            text += option;
    }
    return text;
}

// Whether a kept font dictionary reaches beyond WinAnsiEncoding: a composite font, or a
// simple one with its own encoding differences or a ToUnicode map.
bool fontBeyondWinAnsi(const PdfObject *font, const PdfKeptObjects &kept)
{
    const auto resolved = [&kept](const PdfObject *v) -> const PdfObject * {
        return v && v->IsReference() ? kept.objects().value(v->objectNumber).get() : v;
    };
    if (PdfObject::IsNameOf(resolved(font->GetKey(QStringLiteral("Subtype"))),
                            QStringLiteral("Type0")))
        return true;
    if (font->GetKey(QStringLiteral("ToUnicode")))
        return true;
    const PdfObject *encoding = resolved(font->GetKey(QStringLiteral("Encoding")));
    return encoding && encoding->IsDictionary() && encoding->GetKey(QStringLiteral("Differences"));
}

} // namespace

QHash<int, int> QPDFWriter::writeKeptObjects(const PdfKeptObjects &kept, const QStringList &names)
{
    const QMap<int, std::shared_ptr<const PdfObject>> &objects = kept.objects();
    // The objects the named values reach.
    QList<int> pending;
    for (const QString &name : names)
        referencesOf(kept.value(name), pending);
    QList<int> reached;
    QSet<int> seen;
    while (!pending.isEmpty()) {
        const int source = pending.takeLast();
        if (seen.contains(source) || !objects.contains(source))
            continue;
        seen.insert(source);
        reached.append(source);
        referencesOf(objects.value(source).get(), pending);
    }
    // Numbers first, so that objects may refer to each other in any order.
    QHash<int, int> numbers;
    QList<int> fresh;
    for (int source : std::as_const(reached)) {
        const QPair<quint64, int> id(kept.source(), source);
        int n = m_keptNumbers.value(id, -1);
        if (n < 0) {
            n = m_nextObject++;
            m_keptNumbers.insert(id, n);
            fresh.append(source);
        }
        numbers.insert(source, n);
    }
    for (int source : std::as_const(fresh)) {
        const int n = numbers.value(source);
        std::unique_ptr<PdfObject> copy(PdfObject::Clone(objects.value(source).get()));
        renumber(copy.get(), numbers);
        beginObject(n, true);
        PdfSerializeOptions options;
        options.hexStrings = encrypting();
        if (encrypting())
            options.stringFilter = [this, n](const QByteArray &b) { return encryptBytes(b, n); };
        if (copy->IsStream()) {
            QByteArray data;
            static_cast<PdfStream *>(copy.get())->GetData(data);
            data = encryptBytes(data, n, true);
            options.streamLength = data.size();
            writeRaw(pdfSerialized(copy.get(), options) + "\nstream\n");
            writeRaw(data);
            writeRaw("\nendstream\nendobj\n");
        } else {
            writeRaw(pdfSerialized(copy.get(), options) + "\nendobj\n");
        }
    }
    return numbers;
}

QByteArray QPDFWriter::keptValueText(const PdfObject *value, const QHash<int, int> &numbers,
                                     int objectNumber)
{
    std::unique_ptr<PdfObject> copy(PdfObject::Clone(value));
    if (!copy)
        return QByteArray();
    renumber(copy.get(), numbers);
    PdfSerializeOptions options;
    options.hexStrings = encrypting();
    if (encrypting()) {
        options.stringFilter
            = [this, objectNumber](const QByteArray &b) { return encryptBytes(b, objectNumber); };
    }
    return pdfSerialized(copy.get(), options);
}

bool QPDFWriter::writeKeptAppearance(const pdf_annot_props_t &r, QHash<int, int> &numbers)
{
    numbers.clear();
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (!kept || !kept->value(QStringLiteral("AP")) || r.keptAppearanceKey.isEmpty()
        || r.keptAppearanceKey != widgetAppearanceKey(r))
        return false;
    numbers = writeKeptObjects(*kept, {QStringLiteral("AP"), QStringLiteral("MK")});
    return true;
}

void QPDFWriter::keptWidgetEntries(const pdf_annot_props_t &r, const QHash<int, int> &numbers,
                                   int objectNumber, QByteArray &ap, QByteArray &mk)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    ap.clear();
    mk.clear();
    if (!kept)
        return;
    if (const PdfObject *value = kept->value(QStringLiteral("AP")))
        ap = "/AP" + keptValueText(value, numbers, objectNumber) + "\n";
    if (const PdfObject *value = kept->value(QStringLiteral("MK")))
        mk = "/MK" + keptValueText(value, numbers, objectNumber) + "\n";
}

QString QPDFWriter::defaultAppearanceFont(const pdf_annot_props_t &r)
{
    const QString postScript = standardFontPostScriptName(r.fontName);
    const PdfKeptObjects *kept = r.keptAppearance.get();
    const PdfObject *ref = kept ? kept->value(QStringLiteral("DAFont")) : nullptr;
    const PdfObject *font
        = ref && ref->IsReference() ? kept->objects().value(ref->objectNumber).get() : nullptr;
    if (!font || !font->IsDictionary() || r.keptFontResource.isEmpty())
        return postScript;
    // The field still uses the file's font when its font name is the one read from it.
    const QString base = PdfObject::TextOf(font->GetKey(QStringLiteral("BaseFont")));
    if (standardFontDisplayName(base.isEmpty() ? r.keptFontResource : base) != r.fontName)
        return postScript;
    bool winAnsi = true;
    for (QChar c : shownText(r)) {
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && winAnsiCode(c) < 0)
            winAnsi = false;
    }
    if (!winAnsi && !fontBeyondWinAnsi(font, *kept))
        return postScript;
    const QString name = r.keptFontResource;
    if (!m_formFonts.contains(name)) {
        const QHash<int, int> numbers = writeKeptObjects(*kept, {QStringLiteral("DAFont")});
        m_formFonts.insert(name, numbers.value(ref->objectNumber));
    }
    return name;
}
