// Values kept from the opened file (document data, actions as read, a widget's appearance,
// its /MK, its default appearance's font, an image's encoded object and what it reaches)
// written again as read: their objects get new
// numbers, once per object and save however many kept values reach them, and every
// reference is renumbered; a page is the written page, an object the program writes anew is
// null. Strings and streams are encrypted for their new numbers when the file is, and
// stream data keep their filters.

#include "writer/QPDFWriter.h"

#include "pdf/PdfFontNames.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfPageLabels.h"
#include "pdf/PdfSerializer.h"

#include <QMap>
#include <QSet>
#include <QTransform>

#include <algorithm>

namespace {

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

QByteArray QPDFWriter::writtenPageLabels(const PdfKeptValue &labels, int owner)
{
    if (!labels || !labels->root())
        return QByteArray();
    // The page of the file that each written page shows (-1: a page from elsewhere).
    const auto filePages = m_filePages.constFind(labels->source());
    if (filePages == m_filePages.cend())
        return keptValueText(labels, labels->root(), owner);
    std::vector<int> shown(size_t(m_pageCount), -1);
    for (size_t f = 0; f < filePages->size(); ++f) {
        const int w = (*filePages)[f];
        if (w >= 0 && w < m_pageCount)
            shown[size_t(w)] = int(f);
    }
    bool asRead = true;
    for (int w = 0; w < m_pageCount; ++w)
        asRead = asRead && shown[size_t(w)] == w;
    if (asRead)
        return keptValueText(labels, labels->root(), owner);
    // Labels count pages by their place in the file. Every page keeps the label it showed:
    // a range starts again wherever the written pages no longer follow one another in it.
    // A page from elsewhere continues the numbering of the page before it; at the front it
    // has no label of its own.
    QMap<int, const PdfObject *> ranges;
    QSet<int> seen;
    pagelabels::collectRanges(*labels, labels->root(), 0, seen, ranges);
    QByteArray nums;
    const PdfObject *previous = nullptr;
    qint64 previousNumber = 0;
    for (int w = 0; w < m_pageCount; ++w) {
        const int f = shown[size_t(w)];
        if (f < 0) {
            if (w == 0)
                nums += "0<<>>";
            ++previousNumber;
            continue;
        }
        auto range = ranges.upperBound(f);
        const PdfObject *dict = range == ranges.begin() ? nullptr : (--range).value();
        const PdfObject *st = dict ? dict->GetKey(QStringLiteral("St")) : nullptr;
        if (st && st->IsReference())
            st = labels->object(st->objectNumber);
        const double start = st && st->IsNumber() ? st->NumberOf() : 1;
        const qint64 number
            = qint64(qBound(1.0, start > 0 ? start : 1.0, 1e9)) + (dict ? f - range.key() : 0);
        if (w > 0 && dict == previous && number == previousNumber + 1) {
            previousNumber = number;
            continue;
        }
        previous = dict;
        previousNumber = number;
        nums += QByteArray::number(w) + "<<";
        for (const char *key : {"S", "P"}) {
            if (const PdfObject *value = dict ? dict->GetKey(QLatin1String(key)) : nullptr)
                nums += '/' + QByteArray(key) + ' ' + keptValueText(labels, value, owner);
        }
        if (dict && number != 1)
            nums += "/St " + QByteArray::number(number);
        nums += ">>";
    }
    return "<</Nums[" + nums + "]>>";
}

QByteArray QPDFWriter::keptEntriesText(const PdfKeptValue &kept, int owner)
{
    const PdfObject *root = kept ? kept->root() : nullptr;
    QByteArray text;
    if (!root || !root->IsDictionary())
        return text;
    const auto &entries = static_cast<const PdfDictionary *>(root)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += pdfNameText(it.key()) + ' ' + keptValueText(kept, it.value(), owner) + '\n';
    return text;
}

QByteArray QPDFWriter::writtenDestsDictionary(const PdfKeptValue &dests, int owner)
{
    const PdfObject *root = dests ? dests->root() : nullptr;
    if (root && root->IsReference())
        root = dests->object(root->objectNumber);
    const auto &entries = root && root->IsDictionary()
        ? static_cast<const PdfDictionary *>(root)->entries
        : QMap<QString, PdfObject *>();
    const bool allWritten = std::all_of(entries.cbegin(), entries.cend(), [&](const PdfObject *v) {
        return keptDestWritten(*dests, v);
    });
    if (allWritten)
        return keptValueText(dests, dests ? dests->root() : nullptr, owner);
    // A name whose page is gone goes with it, as the names of the tree do.
    QByteArray text = "<<";
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (keptDestWritten(*dests, it.value()))
            text += pdfNameText(it.key()) + ' ' + keptValueText(dests, it.value(), owner);
    }
    return text + ">>";
}

int QPDFWriter::keptNumber(const PdfKeptObjects &kept, int source) const
{
    return m_keptNumbers.value({kept.source(), source}, -1);
}

PdfSerializeOptions QPDFWriter::keptOptions(const PdfKeptObjects &kept, int owner)
{
    PdfSerializeOptions options;
    options.hexStrings = encrypting();
    if (encrypting())
        options.stringFilter
            = [this, owner](const QByteArray &bytes) { return encryptBytes(bytes, owner); };
    // The copied objects under their new numbers, a page as the written page; whatever
    // the copy left out is null.
    options.referenceText = [this, &kept](int source, int) -> QByteArray {
        const int number = keptNumber(kept, source);
        if (number > 0)
            return QByteArray::number(number) + " 0 R";
        int page = 0;
        double height = 0;
        int index = kept.pageOf(source);
        // A kept destination leads to the page its record names, which follows the pages
        // however they went (and whichever file the destination was read from); another
        // page of a file the document was read from leads to the page it became (moved, or
        // gone), also after a save made the loader read the written file.
        if (index >= 0 && m_keptDestPage >= 0)
            index = m_keptDestPage - 1;
        else if (index >= 0)
            index = filePageWritten(kept.source(), index);
        if (index >= 0 && destinationPage(index + 1, page, height))
            return QByteArray::number(page) + " 0 R";
        return "null";
    };
    return options;
}

int QPDFWriter::filePageWritten(quint64 source, int index) const
{
    const auto it = m_filePages.constFind(source);
    if (it == m_filePages.cend())
        return index;
    return index >= 0 && size_t(index) < it->size() ? (*it)[size_t(index)] : -1;
}

bool QPDFWriter::keptDestWritten(const PdfKeptObjects &kept, const PdfObject *value) const
{
    const auto resolved = [&kept](const PdfObject *v) -> const PdfObject * {
        return v && v->IsReference() && kept.pageOf(v->objectNumber) < 0
            ? kept.object(v->objectNumber)
            : v;
    };
    const PdfObject *dest = resolved(value);
    if (dest && dest->IsDictionary())
        dest = resolved(dest->GetKey(QStringLiteral("D")));
    const PdfObject *first = PdfObject::IsArray(dest) ? dest->GetItem(0) : nullptr;
    if (!first || !first->IsReference())
        return true;
    const int index = kept.pageOf(first->objectNumber);
    if (index < 0)
        return true;
    int page = 0;
    double height = 0;
    return destinationPage(filePageWritten(kept.source(), index) + 1, page, height);
}

QByteArray QPDFWriter::keptValueText(const PdfKeptValue &kept, const PdfObject *value, int owner,
                                     qint64 streamLength)
{
    if (!kept || !value)
        return "null";
    // Numbers for the kept objects the value reaches that have none in this save yet.
    QList<QPair<int, int>> pending;
    PdfKeptObjects::referencesOf(value, pending);
    while (!pending.isEmpty()) {
        const int source = pending.takeFirst().first;
        const PdfObject *object = kept->object(source);
        if (!object || keptNumber(*kept, source) > 0)
            continue;
        // A font the pages list is written once, at close, under the number they use.
        if (const int font = sharedKeptFontNumber(kept->source(), source); font > 0) {
            m_keptNumbers.insert({kept->source(), source}, font);
            continue;
        }
        m_keptNumbers.insert({kept->source(), source}, m_nextObject++);
        m_keptPending.append({kept, source});
        PdfKeptObjects::referencesOf(object, pending);
    }
    PdfSerializeOptions options = keptOptions(*kept, owner);
    options.streamLength = streamLength;
    return pdfSerialized(value, options);
}

void QPDFWriter::writeKeptObjects()
{
    while (!m_keptPending.isEmpty()) {
        const auto [kept, source] = m_keptPending.takeFirst();
        const int number = keptNumber(*kept, source);
        const PdfObject *object = kept->object(source);
        if (kept.get() != m_structWriting && structTreeHolds(*kept, source)) {
            m_structDeferred.append(source);
            continue;
        }
        beginObject(number, true);
        // An object of the structure tree goes without what is no longer written.
        std::unique_ptr<PdfObject> pruned(kept.get() == m_structWriting && !object->IsStream()
                                              ? prunedStructObject(source, object)
                                              : nullptr);
        if (pruned)
            object = pruned.get();
        if (!object->IsStream()) {
            writeRaw(pdfSerialized(object, keptOptions(*kept, number)));
            xprintf("\nendobj\n");
            continue;
        }
        // Stream data go out as stored (still filtered), encrypted as every stream, or in
        // clear where a kept protection keeps metadata in clear.
        QByteArray data = kept->streamData(source);
        const bool metadata = PdfObject::IsNameOf(PdfObject::Lookup(object, QStringLiteral("Type")),
                                                  QStringLiteral("Metadata"));
        if (!(metadata && m_keptSecurity && !m_keptMetadataEncrypted))
            data = encryptBytes(data, number, true);
        PdfSerializeOptions options = keptOptions(*kept, number);
        options.streamLength = data.size();
        writeRaw(pdfSerialized(object, options));
        writeRaw("\nstream\n");
        writeRaw(data);
        xprintf("\nendstream\nendobj\n");
    }
}

bool QPDFWriter::writeKeptAppearance(const pdf_annot_props_t &r)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (!widgetAppearanceKeptAsRead(r)) {
        m_keptTurnedAp.clear();
        // A field added or changed here gets an appearance of ours, drawn as the window
        // shows it: readers need not make one. A field the file left without an appearance
        // gets ours once the user changed it; left as it was, it stays without one.
        if (kept && !kept->value(QStringLiteral("AP")) && !widgetKeptWithoutAppearance(r))
            m_appearancesFilledIn = true;
        return false;
    }
    // The entries' texts come later, inside the widget; their objects get numbers now.
    keptValueText(r.keptAppearance, kept->value(QStringLiteral("AP")), 0);
    keptValueText(r.keptAppearance, kept->value(QStringLiteral("MK")), 0);
    writeKeptObjects();
    m_keptTurnedAp = turnedKeptAppearance(r);
    return true;
}

QByteArray QPDFWriter::turnedKeptAppearance(const pdf_annot_props_t &r)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (!kept)
        return QByteArray();
    return turnedAppearanceOf(*kept, kept->value(QStringLiteral("AP")), r.keptPageTurn);
}

QByteArray QPDFWriter::turnedAppearanceOf(const PdfKeptObjects &keptSet, const PdfObject *apValue,
                                          int turn)
{
    const PdfKeptObjects *kept = &keptSet;
    if (turn != 90 && turn != 180 && turn != 270)
        return QByteArray();
    const auto resolved = [kept](const PdfObject *v) -> const PdfObject * {
        return v && v->IsReference() ? kept->object(v->objectNumber) : v;
    };
    // The page's content is written turned clockwise by `turn` and the widget's rectangle
    // with it; the appearance must turn the same way, or a reader fits it, unturned, into
    // the turned rectangle. Each kept form is drawn by a form whose matrix is the turn and
    // whose box is the kept form's box as its own matrix places it: a reader fits that,
    // turned, into the turned rectangle as it fitted the kept form into the one read.
    static const char *const turns[] = {"0 -1 1 0 0 0", "-1 0 0 -1 0 0", "0 1 -1 0 0 0"};
    const QByteArray matrix = turns[turn / 90 - 1];
    bool usable = true;
    const auto wrapped = [&](const PdfObject *ref) -> QByteArray {
        const PdfObject *form = resolved(ref);
        const int number = ref && ref->IsReference() ? keptNumber(*kept, ref->objectNumber) : -1;
        if (!form || !form->IsStream() || number <= 0) {
            usable = false;
            return QByteArray();
        }
        const gfx_rect_t b = PdfObject::LookupRect(form, QStringLiteral("BBox"));
        const gfx_matrix_t m = PdfObject::LookupMatrix(form, QStringLiteral("Matrix"));
        const QRectF box
            = QTransform(m.a, m.b, m.c, m.d, m.e, m.f)
                  .mapRect(QRectF(b.x0, b.y0, double(b.x1) - b.x0, double(b.y1) - b.y0));
        char x0[256], y0[256], x1[256], y1[256];
        const int wrapper = m_nextObject++;
        writeDataStream(
            wrapper, "/Kept Do",
            "/Type/XObject/Subtype/Form/BBox[ " + QByteArray(formatDictNumber(box.left(), x0))
                + formatDictNumber(box.top(), y0) + formatDictNumber(box.right(), x1)
                + formatDictNumber(box.bottom(), y1) + "]/Matrix[" + matrix
                + "]/Resources<</XObject<</Kept " + QByteArray::number(number) + " 0 R>>>>\n");
        return " " + QByteArray::number(wrapper) + " 0 R";
    };
    const PdfObject *ap = resolved(apValue);
    if (!ap || !ap->IsDictionary())
        return QByteArray();
    QByteArray text = "<<";
    const auto &modes = static_cast<const PdfDictionary *>(ap)->entries;
    for (auto mode = modes.cbegin(); mode != modes.cend() && usable; ++mode) {
        text += pdfNameText(mode.key());
        const PdfObject *value = resolved(mode.value());
        if (value && value->IsDictionary()) {
            // A state per name (check boxes, radio buttons): each state turned.
            text += "<<";
            const auto &states = static_cast<const PdfDictionary *>(value)->entries;
            for (auto state = states.cbegin(); state != states.cend() && usable; ++state)
                text += pdfNameText(state.key()) + wrapped(state.value());
            text += ">>";
        } else {
            text += wrapped(mode.value());
        }
    }
    // A value that is no form (a damaged entry) leaves the appearance as read.
    return usable ? text + ">>" : QByteArray();
}

void QPDFWriter::keptWidgetEntries(const pdf_annot_props_t &r, int objectNumber, QByteArray &ap,
                                   QByteArray &mk)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    ap.clear();
    mk.clear();
    if (!kept)
        return;
    if (!m_keptTurnedAp.isEmpty())
        ap = "/AP" + m_keptTurnedAp + "\n";
    else if (const PdfObject *value = kept->value(QStringLiteral("AP")))
        ap = "/AP " + keptValueText(r.keptAppearance, value, objectNumber) + "\n";
    m_keptTurnedAp.clear();
    if (const PdfObject *value = kept->value(QStringLiteral("MK")))
        mk = "/MK " + keptValueText(r.keptAppearance, value, objectNumber) + "\n";
}

namespace {

// The entry of a widget's kept /MK (the dictionary itself or the object it refers to).
const PdfObject *keptMkEntry(const pdf_annot_props_t &r, const char *key)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    const PdfObject *mk = kept ? kept->value(QStringLiteral("MK")) : nullptr;
    if (mk && mk->IsReference())
        mk = kept->object(mk->objectNumber);
    return mk && mk->IsDictionary() ? mk->GetKey(QLatin1String(key)) : nullptr;
}

} // namespace

QByteArray QPDFWriter::keptIconEntries(const pdf_annot_props_t &r, int owner)
{
    QByteArray entries;
    if (r.kind != 2 || !keptMkEntry(r, "I"))
        return entries;
    for (const char *key : {"I", "RI", "IX", "TP", "IF"}) {
        if (const PdfObject *value = keptMkEntry(r, key))
            entries += '/' + QByteArray(key) + ' ' + keptValueText(r.keptAppearance, value, owner);
    }
    return entries;
}

QByteArray QPDFWriter::keptBorderEntries(const pdf_annot_props_t &r, int owner)
{
    QByteArray entries;
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (!kept)
        return entries;
    for (const char *key : {"BS", "Border"}) {
        if (const PdfObject *value = kept->value(QLatin1String(key)))
            entries += '/' + QByteArray(key) + keptValueText(r.keptAppearance, value, owner);
    }
    return entries;
}

int QPDFWriter::keptIconObject(const pdf_annot_props_t &r)
{
    const PdfObject *icon = r.kind == 2 ? keptMkEntry(r, "I") : nullptr;
    if (!icon || !icon->IsReference())
        return -1;
    const PdfObject *form = r.keptAppearance->object(icon->objectNumber);
    if (!form || !form->IsStream())
        return -1;
    keptValueText(r.keptAppearance, icon, 0);
    writeKeptObjects();
    return keptNumber(*r.keptAppearance, icon->objectNumber);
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
    keepDefaultAppearanceFont(r);
    return r.keptFontResource;
}

bool QPDFWriter::keepDefaultAppearanceFont(const pdf_annot_props_t &r)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    const PdfObject *ref = kept ? kept->value(QStringLiteral("DAFont")) : nullptr;
    const PdfObject *font
        = ref && ref->IsReference() ? kept->objects().value(ref->objectNumber).get() : nullptr;
    if (!font || !font->IsDictionary() || r.keptFontResource.isEmpty())
        return false;
    const QString name = r.keptFontResource;
    if (!m_formFonts.contains(name)) {
        keptValueText(r.keptAppearance, ref, 0);
        writeKeptObjects();
        m_formFonts.insert(name, keptNumber(*kept, ref->objectNumber));
    }
    return m_formFonts.value(name) > 0;
}
