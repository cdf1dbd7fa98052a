// Actions of links, form fields and outline items: one object per action (a lone /A action
// of an owner whose number is known goes inline), the actions of one trigger chained
// through /Next, and the owner's /A and /AA entries.

#include "writer/QPDFWriter.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfSerializer.h"

#include <QScopedValueRollback>
#include <QUrl>

#include <algorithm>

namespace {

// The triggers in the order of their groups; "A" is the owner's /A, the others go into
// its additional-actions dictionary under the same key.
constexpr const char *kTriggers[] = {"A", "D", "E", "X", "Fo", "Bl"};
constexpr int kTriggerCount = int(sizeof kTriggers / sizeof kTriggers[0]);

int triggerGroup(const QString &trigger)
{
    for (int i = 0; i < kTriggerCount; ++i) {
        if (trigger == QLatin1String(kTriggers[i]))
            return i;
    }
    return -1;
}

// The bytes of a URI: Latin-1 text as it was read, characters beyond Latin-1 as
// percent-escaped UTF-8 (a URI is 7-bit; such characters can only have been typed).
QByteArray uriBytes(const QString &uri)
{
    QByteArray out;
    for (qsizetype i = 0; i < uri.size(); ++i) {
        const QChar c = uri.at(i);
        if (c.unicode() <= 0xff) {
            out += char(c.unicode());
            continue;
        }
        qsizetype n = 1;
        if (c.isHighSurrogate() && i + 1 < uri.size() && uri.at(i + 1).isLowSurrogate())
            n = 2;
        out += QUrl::toPercentEncoding(uri.mid(i, n));
        i += n - 1;
    }
    return out;
}

} // namespace

void QPDFWriter::setDestinationPages(int firstPage, const QVector<double> &heights)
{
    m_destFirstPage = qMax(0, firstPage);
    m_destHeights.clear();
    const double s = m_resolution > 0 ? 72.0 / m_resolution : 1.0;
    for (double h : heights)
        m_destHeights.append(h * s);
}

bool QPDFWriter::destinationPage(int page, int &object, double &height) const
{
    const qint64 index = qint64(page) - 1 - m_destFirstPage;
    if (page < 1 || index < 0 || index >= m_pageObjects.size())
        return false;
    object = m_pageObjects.at(index);
    height = index < m_destHeights.size() ? m_destHeights.at(index) : double(m_pageHeight);
    return true;
}

void QPDFWriter::writeByteString(const QByteArray &bytes, int objectNumber)
{
    if (encrypting()) {
        writeRaw("<" + encryptBytes(bytes, objectNumber).toHex().toUpper() + ">");
        return;
    }
    writeRaw(pdfLiteralStringText(bytes));
}

void QPDFWriter::writeAdditionalActions(QString &entries, QVector<pdf_action_t> &actions, int owner,
                                        const pdf_annot_props_t *record)
{
    const PdfKeptValue keptTriggers = record ? record->keptTriggers : PdfKeptValue();
    const bool mouseUpInAdditional = record && record->mouseUpInAdditional;
    entries.clear();
    // A GoTo to a page that is not written has nowhere to go: it is left out.
    QList<int> written;
    for (int i = 0; i < actions.size(); ++i) {
        pdf_action_t &a = actions[i];
        a.objectNumber = -1;
        a.nextObjectNumber = -1;
        // An action written as read needs nothing of the record.
        if (writtenAsRead(a)) {
            written.append(i);
            continue;
        }
        int object = 0;
        double height = 0;
        // A name that led nowhere when read stays that name, as the owner's /Dest.
        const PdfObject *asRead = a.asRead ? a.asRead->root() : nullptr;
        const bool keptName = owner >= 0 && a.trigger == QLatin1String("A") && asRead
            && (asRead->IsName() || asRead->IsString()) && !keptOwnerDest(a, owner).isEmpty();
        if (a.kind == QLatin1String("GoTo") && !destinationPage(a.page, object, height)
            && !keptName)
            continue;
        // A kind the record keeps nothing of (GoToR, Thread, Sound, ...) would be written
        // as an action without its required entries: it is left out.
        static const QStringList writable {"JavaScript", "URI",        "Hide",     "GoTo",
                                           "Launch",     "SubmitForm", "ResetForm"};
        if (!writable.contains(a.kind))
            continue;
        written.append(i);
    }
    const PdfObject *keptRoot = keptTriggers ? keptTriggers->root() : nullptr;
    const bool keptAny = keptRoot && keptRoot->IsDictionary()
        && !static_cast<const PdfDictionary *>(keptRoot)->entries.isEmpty();
    if (written.isEmpty() && !keptAny)
        return;

    QList<int> groups[kTriggerCount];
    for (int i : std::as_const(written)) {
        const int g = triggerGroup(actions.at(i).trigger);
        if (g >= 0)
            groups[g].append(i);
    }
    // A lone /A action goes inline into its owner: it needs no number of its own. One that
    // the owner held as a /Dest and that is unchanged stays a /Dest.
    QByteArray inlineAction;
    if (owner >= 0 && groups[0].size() == 1 && !mouseUpInAdditional) {
        const pdf_action_t &a = actions.at(groups[0].first());
        written.removeOne(groups[0].first());
        groups[0].clear();
        const QByteArray dest = keptOwnerDest(a, owner);
        if (!dest.isEmpty()) {
            inlineAction = "/Dest " + dest;
        } else {
            QByteArray captured;
            m_capture = &captured;
            writeActionDictionary(a, owner);
            m_capture = nullptr;
            inlineAction = "/A" + captured;
        }
    }
    for (int i : std::as_const(written))
        actions[i].objectNumber = m_nextObject++;
    QByteArray additional;
    for (int g = 0; g < kTriggerCount; ++g) {
        const QList<int> &group = groups[g];
        for (int k = 0; k + 1 < group.size(); ++k)
            actions[group.at(k)].nextObjectNumber = actions.at(group.at(k + 1)).objectNumber;
        if ((g > 0 || mouseUpInAdditional) && !group.isEmpty())
            additional += QByteArray("/") + (g == 0 ? "U" : kTriggers[g]) + ' '
                + QByteArray::number(actions.at(group.first()).objectNumber) + " 0 R";
    }
    for (int i : std::as_const(written))
        writeAction(actions.at(i));
    // What the actions written as read refer to (a /Filespec dictionary, a media clip).
    writeKeptObjects();
    if (!inlineAction.isEmpty())
        entries = QString::fromLatin1(inlineAction);
    else if (!groups[0].isEmpty() && !mouseUpInAdditional)
        entries = QString("/A %1 0 R").arg(actions.at(groups[0].first()).objectNumber);
    // The triggers no record holds, as read, beside those written from the records.
    const int m = additional.isEmpty() && !keptAny ? -1 : beginObject(-1, false);
    if (keptAny)
        additional += keptEntriesText(keptTriggers, m);
    if (m > 0) {
        beginObject(m, true);
        writeRaw("<<" + additional + ">>\nendobj\n");
        writeKeptObjects();
        entries += QString("/AA %1 0 R").arg(m);
    }
    entries += QLatin1Char('\n');
}

void QPDFWriter::writeAction(pdf_action_t a)
{
    beginObject(a.objectNumber, true);
    writeActionDictionary(a, a.objectNumber);
    xprintf("\nendobj\n");
}

bool QPDFWriter::writtenAsRead(const pdf_action_t &a) const
{
    const PdfObject *root = a.asRead ? a.asRead->root() : nullptr;
    if (!root || !root->IsDictionary() || a.fieldsAsRead != pdfActionFields(a))
        return false;
    // A GoTo to a page left out of the save is written from its page (and so left out).
    if (!PdfObject::IsNameOf(root->GetKey(QStringLiteral("S")), QStringLiteral("GoTo")))
        return true;
    return keptDestUsable(root->GetKey(QStringLiteral("D")), a.page);
}

QByteArray QPDFWriter::keptOwnerDest(const pdf_action_t &a, int owner)
{
    const PdfObject *root = a.asRead ? a.asRead->root() : nullptr;
    if (!root || root->IsDictionary() || a.kind != QLatin1String("GoTo")
        || a.fieldsAsRead != pdfActionFields(a) || !keptDestUsable(root, a.page))
        return QByteArray();
    const QScopedValueRollback<int> page(m_keptDestPage, qMax(0, a.page));
    return keptValueText(a.asRead, root, owner);
}

bool QPDFWriter::keptDestUsable(const PdfObject *dest, int page) const
{
    int object = 0;
    double height = 0;
    if (page >= 1 && !destinationPage(page, object, height))
        return false;
    // A name that led to no page when read is written as read: it leads nowhere in the copy
    // either, whether or not the maps are written.
    if (dest && dest->IsName())
        return namedDestinationsWritten(true) || page < 1;
    if (dest && dest->IsString())
        return namedDestinationsWritten(false) || page < 1;
    return PdfObject::IsArray(dest);
}

bool QPDFWriter::namedDestinationsWritten(bool dictionary) const
{
    if (m_namedDestsForm == int(dictionary))
        return true;
    const pdf_document_data_t *data = m_properties.documentData.get();
    return data && (dictionary ? data->dests : data->nameTreeDests);
}

void QPDFWriter::setFilePages(quint64 source, const std::vector<int> &written)
{
    m_filePages.insert(source, written);
}

void QPDFWriter::setNamedDestinations(const std::shared_ptr<const pdf_named_dests_t> &dests)
{
    m_namedDests = dests;
    m_namedDestsForm = dests ? int(dests->fromDictionary) : -1;
    // Every value goes to a page the writer writes.
    const auto outside = [this](const pdf_named_dest_t &entry) {
        return entry.page < 0 || entry.page >= m_pageCount;
    };
    if (dests && std::any_of(dests->entries.begin(), dests->entries.end(), outside)) {
        auto inside = std::make_shared<pdf_named_dests_t>(*dests);
        inside->entries.erase(
            std::remove_if(inside->entries.begin(), inside->entries.end(), outside),
            inside->entries.end());
        m_namedDests = inside;
    }
}

void QPDFWriter::writeNamedDestinations()
{
    // Written once, right after the catalog; the list is not needed after that.
    const std::shared_ptr<const pdf_named_dests_t> dests = std::move(m_namedDests);
    m_namedDests.reset();
    if (m_namedDestsNumber < 0 || !dests)
        return;
    const std::vector<pdf_named_dest_t> &entries = dests->entries;
    const auto writeValue = [this](const pdf_named_dest_t &entry) {
        writeRaw("[" + QByteArray::number(m_pageObjects.at(entry.page)) + " 0 R ");
        writeRaw(entry.text.constData() + entry.nameSize, entry.text.size() - entry.nameSize);
        writeRaw("]");
    };
    if (dests->fromDictionary) {
        beginObject(m_namedDestsNumber, true);
        writeRaw("<<");
        for (const pdf_named_dest_t &entry : entries) {
            writeRaw("\n" + pdfNameText(QString::fromLatin1(entry.name())) + " ");
            writeValue(entry);
        }
        xprintf("\n>>\nendobj\n");
        return;
    }
    // Leaves of kLeafNames names; each level above holds up to kNodeKids kids, until one
    // node (the root, which carries no /Limits) holds them all.
    constexpr qsizetype kLeafNames = 64;
    constexpr qsizetype kNodeKids = 64;
    struct Node
    {
        int number;
        qsizetype first; // index of its first and last name
        qsizetype last;
    };
    const qsizetype count = qsizetype(entries.size());
    const auto writeLimits = [&](int number, qsizetype first, qsizetype last) {
        writeRaw("/Limits[");
        writeByteString(entries.at(size_t(first)).name(), number);
        writeByteString(entries.at(size_t(last)).name(), number);
        writeRaw("]");
    };
    const auto writeLeaf = [&](int number, qsizetype first, qsizetype end, bool root) {
        beginObject(number, true);
        writeRaw("<<");
        if (!root)
            writeLimits(number, first, end - 1);
        writeRaw("/Names[");
        for (qsizetype i = first; i < end; ++i) {
            writeRaw("\n");
            writeByteString(entries.at(size_t(i)).name(), number);
            writeValue(entries.at(size_t(i)));
        }
        xprintf("\n]>>\nendobj\n");
    };
    if (count <= kLeafNames) {
        writeLeaf(m_namedDestsNumber, 0, count, true);
        return;
    }
    QVector<Node> level;
    for (qsizetype first = 0; first < count; first += kLeafNames) {
        const qsizetype end = qMin(count, first + kLeafNames);
        const int number = beginObject(-1, false);
        writeLeaf(number, first, end, false);
        level.append({number, first, end - 1});
    }
    while (true) {
        const bool root = level.size() <= kNodeKids;
        QVector<Node> upper;
        for (qsizetype k = 0; k < level.size(); k += kNodeKids) {
            const qsizetype end = qMin(level.size(), k + kNodeKids);
            const int number = root ? m_namedDestsNumber : beginObject(-1, false);
            beginObject(number, true);
            writeRaw("<<");
            if (!root)
                writeLimits(number, level.at(k).first, level.at(end - 1).last);
            writeRaw("/Kids[");
            for (qsizetype i = k; i < end; ++i)
                xprintf("%d 0 R ", level.at(i).number);
            xprintf("]>>\nendobj\n");
            upper.append({number, level.at(k).first, level.at(end - 1).last});
        }
        if (root)
            return;
        level = std::move(upper);
    }
}

void QPDFWriter::writeActionDictionary(const pdf_action_t &a, int n)
{
    if (writtenAsRead(a)) {
        // The dictionary as read, its /Next now the next written action of the trigger; a
        // GoTo's destination on the page the record leads to.
        const QScopedValueRollback<int> page(
            m_keptDestPage, a.kind == QLatin1String("GoTo") ? qMax(0, a.page) : -1);
        const QByteArray dict = keptValueText(a.asRead, a.asRead->root(), n);
        writeRaw(dict.left(dict.size() - 2));
        if (a.nextObjectNumber >= 0)
            xprintf("/Next %d 0 R", a.nextObjectNumber);
        xprintf(">>");
        return;
    }
    // The type is optional: the standalone objects carry it, the inline ones (one a link
    // in a document of thousands of links) leave it out.
    writeRaw((n == a.objectNumber ? "<</Type /Action/S " : "<</S ") + pdfUtf8NameText(a.kind));
    if (a.kind == QLatin1String("JavaScript")) {
        writeRaw("/JS");
        writeString(a.javaScript, n);
    } else if (a.kind == QLatin1String("URI")) {
        writeRaw("/URI");
        writeByteString(uriBytes(a.uri), n);
    } else if (a.kind == QLatin1String("Hide")) {
        writeRaw(a.hide ? "/H true /T[" : "/H false /T[");
        for (const QString &field : std::as_const(a.fields))
            writeString(field, n);
        writeRaw("]");
    } else if (a.kind == QLatin1String("GoTo")) {
        int page = 0;
        double height = 0;
        if (destinationPage(a.page, page, height))
            xprintf("/D [ %d 0 R /XYZ %d %d %f ]", page, a.left, int(float(height) - float(a.top)),
                    a.zoom / 100.0);
    } else if (a.kind == QLatin1String("Launch")) {
        writeRaw("/F <</Type /Filespec/F ");
        writeString(a.file, n);
        writeRaw("/UF ");
        writeString(a.file, n);
        writeRaw(">>/NewWindow true");
    } else if (a.kind == QLatin1String("SubmitForm")) {
        xprintf("/Flags %d /F <</Type /Filespec/FS /URL/F ", a.submitFlags);
        writeString(a.file, n);
        writeRaw("/UF ");
        writeString(a.file, n);
        writeRaw(">>");
        // The fields to submit are part of the action: without them it submits all.
        if (!a.fields.isEmpty()) {
            writeRaw("/Fields [");
            for (const QString &field : std::as_const(a.fields))
                writeString(field, n);
            writeRaw("]");
        }
    } else if (a.kind == QLatin1String("ResetForm")) {
        xprintf("/Flags %d/Fields [", a.resetFlags);
        for (const QString &field : std::as_const(a.fields))
            writeString(field, n);
        writeRaw("]");
    }
    if (a.nextObjectNumber >= 0)
        xprintf("/Next %d 0 R", a.nextObjectNumber);
    xprintf(">>");
}
