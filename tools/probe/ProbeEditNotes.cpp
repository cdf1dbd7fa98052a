// The edit script's verbs over note annotations, as a user makes and edits them: the Sticky
// Note tool's press, typing into the note's popup window, its "Options" dialog and its close
// button.
#include "ProbeEdit.h"

#include "dialogs/DialogNotes.h"
#include "dialogs/FormHosts.h"
#include "model/Document.h"
#include "panels/QtColorComboBox.h"
#include "panels/StickyNoteDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <optional>

namespace {

// The probe has no scroll area around its pages: popups float over a plain widget. Both go
// with the document.
class ProbeConnectorHost : public QObject, public ConnectorHost
{
public:
    explicit ProbeConnectorHost(QWidget *document)
        : QObject(document)
        , m_parent(new QWidget(document))
    {
        // installNoteHosts() looks this name up to see whether the document already has its host,
        // so the two strings must stay the same.
        setObjectName("probeConnectorHost");
    }
    QWidget *popupParent() override { return m_parent; }
    // Both highlight calls do nothing here: popups are the only part of the connector the probe
    // needs.
    void setHighlightRect(const QPoint &, const QRect &, const QColor &) override { }
    void setHighlightVisible(bool) override { }

private:
    QWidget *m_parent;
};

// Can be called by every note verb: the first call on a document installs the hosts, later ones
// return at once. It has to run before a popup is opened.
void installNoteHosts(EditSession &s)
{
    // A direct-children search is enough, because the host is constructed with the document itself
    // as its QObject parent.
    if (s.doc->findChild<QObject *>("probeConnectorHost", Qt::FindDirectChildrenOnly))
        return;
    s.doc->setConnectorHost(new ProbeConnectorHost(s.doc));
    installFormHosts(*s.doc);
}

// Finds a popup by the name of its shape. Returns null when no entry has the name, and also when
// the entry's window is gone or is not a StickyNoteWindow, since the cast then gives null and the
// loop goes on.
StickyNoteDlg *openPopupOf(DocPage *p, const QString &name)
{
    for (const DocPage::NotePopupEntry &e : std::as_const(p->notePopups)) {
        if (e.name != name)
            continue;
        if (auto *w = qobject_cast<StickyNoteWindow *>(e.window.data()))
            return w->dialog();
    }
    return nullptr;
}

// The options a note's "Options" dialog sets; unset ones stay as the dialog shows them.
struct NoteOptions
{
    // Set by parseOptions() once at least one option was read; fillAndClose() chooses between the
    // dialog and plain typing by it.
    bool any = false;
    std::optional<QString> author, subject;
    std::optional<int> opacity;
    std::optional<QColor> color;
    std::optional<bool> locked;
};

// Reads the words as key and value pairs, hence the step of 2. A key given twice keeps its later
// value. On an error it returns through s.fail() and may leave the options partly filled, so the
// caller must drop them.
bool parseOptions(const EditSession &s, const QStringList &words, NoteOptions *o)
{
    for (int i = 0; i < words.size(); i += 2) {
        const QString key = words.at(i);
        if (i + 1 >= words.size())
            return s.fail(QString("%1 needs a value").arg(key));
        const QString value = words.at(i + 1);
        if (key == "--author") {
            o->author = value;
        } else if (key == "--subject") {
            o->subject = value;
        } else if (key == "--opacity") {
            bool ok = false;
            const double v = value.toDouble(&ok);
            // The negated range test also refuses NaN, for which both comparisons are false.
            if (!ok || !(v >= 0 && v <= 1))
                return s.fail(QString("opacity is a number from 0 to 1: %1").arg(value));
            // Rounds to the nearest percent. 0.29 * 100 comes out just under 29 in binary floating
            // point, so a bare int() would give 28; adding 0.5 before floor() gives 29.
            o->opacity = int(std::floor(v * 100 + 0.5));
        } else if (key == "--color") {
            const QColor c(value);
            // QColor also takes colour names and short forms such as #rgb, so the first character
            // and the length are tested too.
            if (!value.startsWith('#') || value.size() != 7 || !c.isValid())
                return s.fail(QString("not a colour #rrggbb: %1").arg(value));
            o->color = c;
        } else if (key == "--locked") {
            if (value != "0" && value != "1")
                return s.fail(QString("--locked takes 0 or 1: %1").arg(value));
            o->locked = value == "1";
        } else {
            return s.fail(QString("unknown option: %1").arg(key));
        }
        o->any = true;
    }
    return true;
}

// Clicks "Options" of the popup and fills the modal dialog that opens; OK closes it.
bool runOptions(EditSession &s, StickyNoteDlg *popup, const QString &text, const NoteOptions &o)
{
    // Tells whether the timer's lambda met the dialog. It is written by reference while
    // sendEvent() below is still running.
    bool seen = false;
    // Queued before the press because the modal dialog keeps sendEvent() from returning: only the
    // dialog's own event loop can run this lambda, and without its click on OK the verb would wait
    // for ever.
    QTimer::singleShot(0, popup, [&] {
        auto *dialog = qobject_cast<DialogNotes *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        dialog->textEdit()->setPlainText(text);
        if (o.author)
            dialog->authorEdit()->setText(*o.author);
        if (o.subject)
            dialog->subjectEdit()->setText(*o.subject);
        if (o.opacity)
            dialog->opacitySpin()->setValue(*o.opacity);
        // With the colour control disabled a given colour is passed over without an error.
        if (o.color && dialog->colorCombo()->isEnabled())
            dialog->colorCombo()->selectColor(*o.color);
        if (o.locked)
            dialog->lockedCheck()->setChecked(*o.locked);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    CLabel *link = popup->optionsLabel();
    const QPointF at(link->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &press);
    if (!seen)
        return s.fail("the note's Options dialog did not open");
    return true;
}

// Types the text into the popup (or its Options dialog) and presses its close button.
bool fillAndClose(EditSession &s, StickyNoteDlg *popup, const QString &text, const NoteOptions &o)
{
    // Handling the Options dialog runs a nested event loop, in which the popup may be destroyed.
    // The guard turns null in that case and the close click is skipped.
    const QPointer<StickyNoteDlg> guard(popup);
    // With options the text goes in through the dialog together with them; without options it is
    // typed into the popup. Text equal to the present one is not typed, so a locked note given its
    // own text does not fail.
    if (o.any) {
        if (!runOptions(s, popup, text, o))
            return false;
    } else if (popup->textEdit()->toPlainText() != text) {
        if (popup->textEdit()->isReadOnly())
            return s.fail("the note is locked");
        // Inserting over a full selection replaces the old text, and an empty string just removes
        // it.
        popup->textEdit()->selectAll();
        popup->textEdit()->insertPlainText(text);
    }
    if (guard)
        popup->closeButton()->click();
    return true;
}

bool runAddNote(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    double x = 0, y = 0;
    if (!p || !s.number(args.at(1), &x) || !s.number(args.at(2), &y))
        return false;
    // Points exactly on the page's edges are accepted.
    if (x < 0 || y < 0 || x > p->pageWidth || y > p->pageHeight)
        return s.fail(QString("the point %1 %2 is off the page").arg(args.at(1), args.at(2)));
    installNoteHosts(s);
    // Shapes from this index on are those the press added; the search below looks at no earlier
    // ones, so an older note is never taken for the new one.
    const int before = int(p->shapes.size());
    s.doc->setLockFields(false);
    s.doc->setToolMode(DocPage::AddStickyNote);
    const QPoint at = EditSession::toWidget(p, x, y);
    sendMouse(p, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(p, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // Reset before the result is checked, so that a failed press does not leave the tool active
    // for the next verb.
    s.doc->resetToolMode();
    QString name;
    for (int i = before; i < p->shapes.size(); ++i) {
        if (p->shapes.at(i).m_type == PdfShape::Popup)
            name = p->shapes.at(i).m_name;
    }
    if (name.isEmpty())
        return s.fail("the Sticky Note tool made no note");
    StickyNoteDlg *popup = openPopupOf(p, name);
    if (!popup)
        return s.fail("the new note's popup did not open");
    // The words after PAGE X Y are joined by single spaces. Empty options send the text straight
    // into the popup.
    return fillAndClose(s, popup, args.mid(3).join(' '), NoteOptions());
}

bool runEditNote(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    int annot = -1;
    if (!p || !s.integer(args.at(1), &annot))
        return false;
    // TEXT runs up to the first option.
    QStringList textWords, optionWords;
    for (int i = 2; i < args.size(); ++i) {
        // No word of TEXT can begin with two dashes. With no text before the first option the
        // note's text becomes empty: "edit-note 1 4 --locked 1" clears it as well as locking the
        // note.
        if (args.at(i).startsWith("--")) {
            optionWords = args.mid(i);
            break;
        }
        textWords << args.at(i);
    }
    NoteOptions options;
    if (!parseOptions(s, optionWords, &options))
        return false;
    int record = -1;
    // A negative number matches nothing, even if some shape carries that number.
    for (int i = 0; i < p->shapes.size() && annot >= 0; ++i) {
        const PdfShape &sh = p->shapes.at(i);
        if (sh.m_annotNumber == annot
            && (sh.m_type == PdfShape::Popup || sh.m_type == PdfShape::Highlight)) {
            record = i;
            break;
        }
    }
    if (record < 0)
        return s.fail(QString("no note %1 on page %2").arg(args.at(1), args.at(0)));
    installNoteHosts(s);
    // A copy, not a reference: it stays valid if opening the popup changes the shape list.
    const QString name = p->shapes.at(record).m_name;
    // The page's Properties on an annotation opens its popup.
    p->setCurrentShape(record);
    p->showFormProperties(false);
    StickyNoteDlg *popup = openPopupOf(p, name);
    if (!popup)
        return s.fail("the note's popup did not open");
    return fillAndClose(s, popup, textWords.join(' '), options);
}

// Registration happens while the program's statics are initialised; nothing reads the constant.
// The number covers the arguments a handler reads unchecked: edit-note uses at(0) and at(1)
// without looking at the size, so its entry must not drop below 2.
[[maybe_unused]] const bool kNoteVerbs = registerEditVerbs({
    {"add-note", "add-note PAGE X Y TEXT", 4, runAddNote},
    {"edit-note",
     "edit-note PAGE ANNOT TEXT [--author A] [--subject S] [--opacity O] [--color #rrggbb] "
     "[--locked 0|1]",
     3, runEditNote},
});

} // namespace
