// Actions of links, form fields and outline items.

#include "interpreter/QPDFParser.h"
#include "pdf/PdfParser.h"

#include <cmath>

namespace {

// A /Next chain longer than this is cut off (chains in real files hold a handful).
constexpr int kMaxChainedActions = 256;

int cutToInt(double v)
{
    return gfx_float_to_int_saturated(v);
}

} // namespace

void appendTextList(const PdfObject *object, QVector<QString> &list)
{
    if (!object)
        return;
    if (object->IsString()) {
        list.append(PdfObject::TextOf(object));
        return;
    }
    if (!PdfObject::IsArray(object))
        return;
    for (int i = 0; i < object->ArraySize(); ++i) {
        const PdfObject *item = object->GetItem(i);
        if (item && item->IsString())
            list.append(PdfObject::TextOf(item));
    }
}

void QPDFParser::loadAnnotActions(PdfObject *owner, QVector<pdf_action_t> &actions)
{
    if (!m_parser || !owner || !owner->IsDictOrStream())
        return;
    PdfObjectHolder d(
        m_parser->Resolve(owner->GetKey(QStringLiteral("Dest"), QStringLiteral("D"))));
    if (d) {
        pdf_dest_t dest;
        dest.page = 0;
        if (PdfObject::IsNameOrString(d.get())) {
            pdf_dest_t named;
            if (findNamedDestination(PdfObject::TextOf(d.get()), named)) {
                dest = named;
            } else {
                // A file with both a name tree and the catalog's older /Dests dictionary:
                // readers look the name up in either.
                PdfObjectHolder dests(
                    m_parser->Resolve(PdfObject::Lookup(m_parser->GetCatalog(), "Dests")));
                QSet<int> path;
                if (dests && dests->IsDictionary()
                    && searchNameTree(dests.get(), PdfObject::TextOf(d.get()), 0, path, named)
                        == NameSearch::Found)
                    dest = named;
            }
        } else if (PdfObject::IsArray(d.get())) {
            destinationPage(d.get(), dest);
        }
        pdf_action_t action = newPdfAction();
        action.kind = "GoTo";
        action.trigger = "A";
        applyNamedDest(dest, action);
        action.page = documentPageOf(action.page);
        // The destination as read (an array or a name, never an action dictionary): while
        // the action is unchanged the owner is saved with this /Dest rather than a GoTo. A
        // name that leads nowhere in the file stays that name.
        const bool leadsNowhere = PdfObject::IsNameOrString(d.get()) && dest.page < 1;
        if (PdfObject::IsArray(d.get()) || namedDestinationsKept(d.get()) || leadsNowhere) {
            action.asRead = PdfKeptObjects::capture(*m_parser, d.get());
            action.fieldsAsRead = pdfActionFields(action);
        }
        action.id = int(actions.size());
        actions.append(action);
    }
    {
        PdfObjectHolder a(m_parser->Resolve(owner->GetKey(QStringLiteral("A"))));
        loadAction(a.get(), actions, "A");
    }
    PdfObjectHolder aa(m_parser->Resolve(owner->GetKey(QStringLiteral("AA"))));
    if (!aa || !aa->IsDictionary())
        return;
    static const char *const triggers[][2]
        = {{"U", "A"}, {"E", "E"}, {"X", "X"}, {"D", "D"}, {"Fo", "Fo"}, {"Bl", "Bl"}};
    for (const auto &t : triggers) {
        PdfObjectHolder entry(m_parser->Resolve(aa->GetKey(t[0])));
        loadAction(entry.get(), actions, t[1]);
    }
}

void QPDFParser::loadAction(PdfObject *action, QVector<pdf_action_t> &actions,
                            const QString &trigger)
{
    // Follows /Next in a loop, each action dictionary at most once.
    QSet<int> visited;
    PdfObject *owner = nullptr;
    PdfObject *current = action;
    for (int count = 0; current && count < kMaxChainedActions; ++count) {
        if (!current->IsDictionary() || !markVisited(current, visited))
            break;
        loadActionChain(current, actions, trigger);
        PdfObject *next = m_parser->Resolve(current->GetKey(QStringLiteral("Next")));
        if (next && next->callerOwns) {
            PdfObject::Release(owner);
            owner = next;
        }
        current = next;
    }
    PdfObject::Release(owner);
}

// One action dictionary, without its /Next.
void QPDFParser::loadActionChain(PdfObject *dict, QVector<pdf_action_t> &actions,
                                 const QString &trigger)
{
    pdf_action_t a = newPdfAction();
    a.trigger = trigger;
    // The kind as read: a Named action's record becomes a GoTo.
    const QString kind = m_parser->GetKeyText(dict, QStringLiteral("S"));
    a.kind = kind;
    if (a.kind == "Named") {
        a.kind = "GoTo";
        PdfObjectHolder n(m_parser->Resolve(dict->GetKey(QStringLiteral("N"))));
        if (n && n->IsName()) {
            const QString name = PdfObject::TextOf(n.get());
            // The next and previous page are relative to the page the action is on: an
            // outline item is on none, and its action leads to no page that could be listed.
            if (name == "NextPage" && !m_readingOutline)
                a.page = m_sourcePage + 2;
            else if (name == "PrevPage" && !m_readingOutline)
                a.page = m_sourcePage;
            else if (name == "FirstPage")
                a.page = 1;
            else if (name == "LastPage")
                a.page = pageCount();
        }
    } else if (a.kind == "GoTo") {
        PdfObjectHolder d(
            m_parser->Resolve(dict->GetKey(QStringLiteral("D"), QStringLiteral("Dest"))));
        if (PdfObject::IsArray(d.get())) {
            const PdfObject *first = d->GetItem(0);
            if (first && first->IsReference())
                a.page = pageNumberOf(first->objectNumber);
            else if (first && first->IsNumber())
                a.page = cutToInt(first->NumberOf() + 1);
            if (d->GetItemText(1) == "XYZ" && d->ArraySize() == 5) {
                a.left = cutToInt(PdfObject::ArrayNumber(d.get(), 2));
                a.top = cutToInt(pageHeightOf(a.page) - PdfObject::ArrayNumber(d.get(), 3));
                const PdfObject *zoom = d->GetItem(4);
                a.zoom = zoom && zoom->IsNumber()
                    ? cutToInt(std::floor(zoom->NumberOf() * 100 + 0.5))
                    : 0;
            }
        } else if (PdfObject::IsNameOrString(d.get())) {
            pdf_dest_t named;
            if (findNamedDestination(PdfObject::TextOf(d.get()), named))
                applyNamedDest(named, a);
        }
    } else if (a.kind == "JavaScript") {
        a.javaScript = m_parser->GetKeyText(dict, QStringLiteral("JS"));
    } else if (a.kind == "Launch") {
        a.file = launchFile(dict);
    } else if (a.kind == "URI") {
        a.uri = m_parser->GetKeyText(dict, QStringLiteral("URI"));
    } else if (a.kind == "Hide") {
        appendTextList(dict->GetKey(QStringLiteral("T")), a.fields);
        const PdfObject *h = dict->GetKey(QStringLiteral("H"));
        if (h && h->IsBoolean())
            a.hide = static_cast<const PdfBoolean *>(h)->value ? 1 : 0;
    } else if (a.kind == "SubmitForm") {
        a.submitFlags = PdfObject::IntOf(dict->GetKey(QStringLiteral("Flags")));
        // The flags name one format as a whole; any other value is FDF.
        switch (a.submitFlags) {
        case 4:
            a.submitFormat = "HTML";
            break;
        case 32:
            a.submitFormat = "XFDF";
            break;
        case 256:
            a.submitFormat = "PDF";
            break;
        default:
            a.submitFormat = "FDF";
        }
        appendTextList(dict->GetKey(QStringLiteral("Fields")), a.fields);
        a.file = launchFile(dict);
    } else if (a.kind == "ResetForm") {
        appendTextList(dict->GetKey(QStringLiteral("Fields")), a.fields);
        a.resetFlags = PdfObject::IntOf(dict->GetKey(QStringLiteral("Flags")));
    }
    // What the record cannot hold in full (a Named action's name, the target of a GoToR,
    // a rendition, a chain's other entries, a GoTo's /Fit or named destination) stays as
    // the file had it, so that an action nobody edits is saved as read; the page of a
    // GoTo is renumbered as the writer numbers pages. A GoTo whose name leads into a map
    // that is not kept is written from its page; one whose name leads nowhere in the file
    // (no map holds it) is kept as read, and leads nowhere in the copy either.
    if (a.kind == QLatin1String("GoTo"))
        a.page = documentPageOf(a.page);
    bool keep = true;
    if (kind == QLatin1String("GoTo")) {
        PdfObjectHolder d(m_parser->Resolve(dict->GetKey(QStringLiteral("D"))));
        keep = PdfObject::IsArray(d.get()) || namedDestinationsKept(d.get())
            || (PdfObject::IsNameOrString(d.get()) && a.page < 1);
    }
    if (keep) {
        a.asRead = PdfKeptObjects::capture(*m_parser, dict, {QStringLiteral("Next")});
        a.fieldsAsRead = pdfActionFields(a);
    }
    a.id = int(actions.size());
    actions.append(a);
}

// /F of a Launch or SubmitForm action: a file dictionary's /F (or /UF when that is
// empty), or a plain string.
QString QPDFParser::launchFile(PdfObject *dict)
{
    PdfObject *f = dict->GetKey(QStringLiteral("F"));
    if (!f)
        return QString();
    if (f->IsString())
        return PdfObject::TextOf(f);
    if (!f->IsDictionary())
        return QString();
    QString file = m_parser->GetKeyText(f, QStringLiteral("F"));
    if (file.isEmpty())
        file = m_parser->GetKeyText(f, QStringLiteral("UF"));
    return file;
}
