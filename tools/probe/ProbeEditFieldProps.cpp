// The edit script's verbs over a field's properties, as a user sets them in the field's
// Properties dialog: the option boxes of the field flags, the name, tooltip, export value and
// default value editors, and an action added on the Actions tab through the action editor.
// Every verb opens the real dialog on the field's widget and presses Close.
#include "ProbeEdit.h"

#include "dialogs/FormHosts.h"
#include "model/Document.h"
#include "panels/EditActionForm.h"
#include "panels/FormDialogProp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

struct FieldWidget
{
    // The index is a position in the page's shapes list, so it holds only while that list keeps
    // its order. withDialog compares the shape's name to notice a wrong selection.
    DocPage *page = nullptr;
    int pageIndex = -1;
    int index = -1;
};

// Every widget of the field, in page order; every page is read first.
QList<FieldWidget> widgetsOf(EditSession &s, const QString &name)
{
    QList<FieldWidget> out;
    for (int i = 0; i < s.doc->pageCount(); ++i) {
        if (!s.ensureLoaded(i))
            continue;
        DocPage *p = s.doc->page(i);
        for (int j = 0; j < p->shapes.size(); ++j) {
            const PdfShape &shape = p->shapes.at(j);
            // The annotation record is read last, once the shape is known to be an annotation
            // other than a link.
            if (shape.m_isAnnotation && shape.m_annotNumber < 0 && shape.m_type != PdfShape::Link
                && shape.m_annot->fieldName == name)
                out.append({p, i, j});
        }
    }
    return out;
}

void installHosts(EditSession &s)
{
    // withDialog comes here for every widget, so the last document served is remembered and the
    // hosts are installed again only when the document changes.
    static Document *installed = nullptr;
    if (installed != s.doc) {
        installFormHosts(*s.doc);
        installed = s.doc;
    }
}

// Opens the Properties dialog of the widget, runs `edit` on it while it is shown and presses
// Close. `edit` returns an error text, empty when all went well.
bool withDialog(EditSession &s, const FieldWidget &w,
                const std::function<QString(FormDialogProp &)> &edit)
{
    installHosts(s);
    // The fill verb leaves the fields locked, so the lock is taken off before each dialog.
    s.doc->setLockFields(false);
    s.doc->activatePage(w.pageIndex);
    // The name is kept before selecting and compared afterwards, so that the dialog is never
    // opened on another shape when the selection did not take.
    const QString shapeName = w.page->shapes.at(w.index).m_name;
    w.page->setCurrentShape(w.index);
    if (w.page->currentShapeName() != shapeName)
        return s.fail("the field cannot be selected");
    QString error;
    bool seen = false;
    // The timer must be set before showFormProperties, which does not return while the modal
    // dialog is open. It fires inside the dialog's own event loop, and the locals captured by
    // reference are still alive there.
    QTimer::singleShot(0, w.page, [&] {
        auto *dialog = qobject_cast<FormDialogProp *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        error = edit(*dialog);
        // Close is pressed even after an error, because otherwise the modal call below would wait
        // for ever.
        dialog->control<QPushButton>("pushButton_close")->click();
    });
    w.page->showFormProperties(false);
    // seen stays false when no modal dialog of this class was up as the timer fired.
    if (!seen)
        return s.fail("the Properties dialog did not open");
    if (!error.isEmpty())
        return s.fail(error);
    return true;
}

// Types the text into the line edit as keys do: everything selected, then replaced.
void typeInto(QLineEdit *edit, const QString &text)
{
    // Sent keys pass through the line edit's own input handling, including its validator and the
    // textEdited signal, which setText would bypass. An empty text just leaves the editor cleared.
    edit->setFocus();
    edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        // The key code is 0 because the line edit inserts the event's text, whatever the code is.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &key);
    }
}

// ---- set-field-flags ----

struct FlagBox
{
    // The word is what the script writes. box and count are object names looked up in the dialog,
    // so they must match its widgets exactly.
    const char *word;
    const char *box;
    const char *count; // the spin box of a count, or null
};

// The order of the entries is the order in which setFlags unticks boxes. Flag words point at these
// entries and are compared by address, so there must be only one table.
const FlagBox kFlagBoxes[] = {
    {"readonly", "ch_readonly", nullptr},
    {"required", "ch_required", nullptr},
    {"multiline", "checkBox_MultipleLineText", nullptr},
    {"password", "checkBox_Password", nullptr},
    {"scroll", "checkBox_ScrollLongText", nullptr},
    {"spell", "checkBox_spelling", nullptr},
    {"richtext", "checkBox_AllowRichText", nullptr},
    {"limit", "checkBox_maxchar", "spinBox_maxchar"},
    {"comb", "checkBox_comb_char", "spinBox_maxchar_comb"},
    {"sort", "checkBox_listbox_sort", nullptr},
    {"edit", "checkBox_ComBox_text", nullptr},
    {"multiselect", "checkBox_listbox_mselect", nullptr},
    {"commit", "checkBox_listbox_commit", nullptr},
};

// The words that apply to a field kind.
bool flagAppliesTo(const QString &word, int kind)
{
    // These two go with every kind. Kind 1 is a text field, and kinds 5 and 6 are the choice
    // fields, of which only 5 takes edit and only 6 multiselect. Any other kind takes nothing
    // more, so multiline on kind 3 gives false.
    if (word == "readonly" || word == "required")
        return true;
    if (kind == 1)
        return QStringList {"multiline", "password", "scroll", "spell", "richtext", "limit", "comb"}
            .contains(word);
    if (kind == 5)
        return word == "sort" || word == "edit" || word == "commit";
    if (kind == 6)
        return word == "sort" || word == "multiselect" || word == "commit";
    return false;
}

// Makes the tab that holds the widget current, as a user goes to it before clicking.
void showTabOf(FormDialogProp &d, QWidget *w)
{
    // isAncestorOf finds the widget at any depth inside a tab. A widget on a tab that is not
    // current is not visible, and setFlags tests visibility, so it calls this first.
    auto *tabs = d.control<QTabWidget>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(w))
            tabs->setCurrentIndex(i);
    }
}

struct FlagWord
{
    const FlagBox *box;
    // Stays -1 for flags without a count, and setFlags does not read it for those.
    int count = -1;
};

QString setFlags(FormDialogProp &d, int kind, const QList<FlagWord> &wanted)
{
    // For example, "readonly,limit=20" on a text field that is required and multiline first
    // unticks required and multiline, then ticks readonly and limit and sets the limit's count to
    // 20.
    auto isWanted = [&](const FlagBox *b) {
        for (const FlagWord &w : wanted)
            if (w.box == b)
                return true;
        return false;
    };
    // Boxes not in the list are unticked first, then the listed ones ticked in order.
    for (const FlagBox &b : kFlagBoxes) {
        auto *box = d.control<QCheckBox>(b.box);
        if (!flagAppliesTo(QLatin1String(b.word), kind) || isWanted(&b) || !box->isChecked())
            continue;
        // A click on a disabled box does nothing and reports nothing, so it is turned into an
        // error here.
        if (!box->isEnabled())
            return QString("the box %1 is disabled").arg(QLatin1String(b.word));
        showTabOf(d, box);
        box->click();
    }
    for (const FlagWord &w : wanted) {
        auto *box = d.control<QCheckBox>(w.box->box);
        showTabOf(d, box);
        // A click toggles, so a box that is already ticked must be left alone or it would be
        // switched off.
        if (!box->isChecked()) {
            if (!box->isEnabled() || !box->isVisible())
                return QString("the box %1 is disabled").arg(QLatin1String(w.box->word));
            box->click();
        }
        // The count is set even when the box was ticked before, so limit=20 also changes an
        // existing limit of 10. Its spin box is tested only after the tick, which may be what
        // enables it.
        if (w.box->count) {
            auto *spin = d.control<QSpinBox>(w.box->count);
            if (!spin->isEnabled())
                return QString("the count of %1 is disabled").arg(QLatin1String(w.box->word));
            spin->setValue(w.count);
        }
    }
    return QString();
}

bool runSetFieldFlags(EditSession &s, const QStringList &args)
{
    const QList<FieldWidget> widgets = widgetsOf(s, args.at(0));
    if (widgets.isEmpty())
        return s.fail(QString("no field %1").arg(args.at(0)));
    // The first widget's kind stands for the whole field.
    const int kind = widgets.first().page->shapes.at(widgets.first().index).m_annot->kind;
    QList<FlagWord> wanted;
    // A lone "-" leaves the list empty, so setFlags unticks every box that applies to the field.
    if (args.at(1) != "-") {
        for (const QString &word : args.at(1).split(',')) {
            // "limit=20" splits into the key limit and the count 20. All words are checked before
            // the first dialog opens, so a mistake in the list changes nothing in the document.
            const QString key = word.section('=', 0, 0);
            const FlagBox *found = nullptr;
            for (const FlagBox &b : kFlagBoxes)
                if (key == QLatin1String(b.word))
                    found = &b;
            if (!found)
                return s.fail(QString("unknown flag: %1").arg(word));
            if (!flagAppliesTo(key, kind))
                return s.fail(QString("%1 has no box %2").arg(args.at(0), key));
            FlagWord w {found};
            if (found->count) {
                bool ok = false;
                w.count = word.section('=', 1).toInt(&ok);
                // "limit=2=3" fails too, because everything after the first equals sign is read as
                // the count.
                if (!ok || !word.contains('=') || w.count < 0 || w.count > 99)
                    return s.fail(QString("%1 needs a count 0..99: %2").arg(key, word));
            } else if (word.contains('=')) {
                return s.fail(QString("%1 takes no count").arg(key));
            }
            wanted << w;
        }
    }
    // The same flags are set through each widget in turn, stopping at the first that fails.
    for (const FieldWidget &w : widgets) {
        if (!withDialog(s, w, [&](FormDialogProp &d) { return setFlags(d, kind, wanted); }))
            return false;
    }
    return true;
}

// ---- field-prop ----

bool runFieldProp(EditSession &s, const QStringList &args)
{
    const QList<FieldWidget> widgets = widgetsOf(s, args.at(0));
    if (widgets.isEmpty())
        return s.fail(QString("no field %1").arg(args.at(0)));
    const QString what = args.at(1);
    // The words are joined with single spaces, so runs of spaces survive only inside quotes. With
    // no VALUE the text is empty and the property is cleared.
    const QString value = args.mid(2).join(' ');
    const int kind = widgets.first().page->shapes.at(widgets.first().index).m_annot->kind;
    QList<FieldWidget> targets = widgets;
    std::function<QString(FormDialogProp &)> edit;
    if (what == "name" || what == "tooltip") {
        const char *editor = what == "name" ? "lineEdit_name" : "lineEdit_tooltip";
        // Captured by copy, because the function is called further down, after this branch's
        // editor variable has gone out of scope.
        edit = [=](FormDialogProp &d) {
            typeInto(d.control<QLineEdit>(editor), value);
            return QString();
        };
    } else if (what == "export") {
        // Each kind keeps its export value in an editor of its own. Text fields and push buttons
        // have none, so the null pointer leads to the error below.
        const char *editor = kind == 3 ? "lineEdit_checkbox_export"
            : kind == 4                ? "lineEdit_radiobox_export"
            : kind == 5 || kind == 6   ? "lineEdit_listbox_export"
                                       : nullptr;
        if (!editor)
            return s.fail(QString("%1 has no export value").arg(args.at(0)));
        // An export value belongs to one widget: the first.
        targets = {widgets.first()};
        edit = [=](FormDialogProp &d) {
            typeInto(d.control<QLineEdit>(editor), value);
            return QString();
        };
    } else if (what == "caption") {
        if (kind != 2)
            return s.fail(QString("%1 is no push button").arg(args.at(0)));
        edit = [=](FormDialogProp &d) {
            typeInto(d.control<QLineEdit>("lineEdit_label"), value);
            return QString();
        };
    } else if (what == "default") {
        if (kind != 1)
            return s.fail(QString("%1 is no text field").arg(args.at(0)));
        edit = [=](FormDialogProp &d) {
            auto *text = d.control<QPlainTextEdit>("plainTextEdit_textfield");
            // Inserting replaces the selection, so the whole old default goes, also when the new
            // value is empty.
            text->selectAll();
            text->insertPlainText(value);
            return QString();
        };
    } else {
        return s.fail(
            QString("unknown property: %1 (name, tooltip, export, caption, default)").arg(what));
    }
    // The targets were collected before any dialog opened, so renaming the first widget does not
    // make the search by name lose the others.
    for (const FieldWidget &w : targets) {
        if (!withDialog(s, w, edit))
            return false;
    }
    return true;
}

// ---- add-action ----

const char *const kTriggerWords[] = {"A", "D", "E", "X", "Fo", "Bl"};
// The position of a word is used directly as the row of the dialog's action box, so URI picks row
// 2. The trigger words above work the same way. Keep both in the order of their boxes, and the
// lengths in runAddAction in step with them.
const char *const kKindWords[]
    = {"GoTo", "Launch", "URI", "ResetForm", "Hide", "SubmitForm", "JavaScript"};

int wordIndex(const char *const *table, int n, const QString &word)
{
    // The match is exact, including case: "URI" gives 2 and "uri" gives -1.
    for (int i = 0; i < n; ++i)
        if (word == QLatin1String(table[i]))
            return i;
    return -1;
}

// Fills the action editor's page from ARG: a page number, a file, an address, a script, or
// field names separated by commas ("hide:" or "show:" before them for Hide).
QString fillActionForm(EditActionForm &form, const QString &kind, const QString &arg)
{
    if (kind == "GoTo") {
        bool ok = false;
        const int page = arg.toInt(&ok);
        // The number goes into the spin box as written, without the shift from 1-based to 0-based
        // that script pages get elsewhere.
        if (!ok || page < 0 || page > 10000)
            return QString("not a page: %1").arg(arg);
        form.pageSpin()->setValue(page);
    } else if (kind == "Launch" || kind == "URI") {
        form.fileEdit()->setText(arg);
    } else if (kind == "JavaScript") {
        form.scriptEdit()->setPlainText(arg);
    } else if (kind == "SubmitForm") {
        form.methodEdit()->setText(arg);
    } else if (kind == "Hide" || kind == "ResetForm") {
        QString names = arg;
        if (kind == "Hide") {
            // "show:a,b" selects the show button and leaves "a,b". Both prefixes are five
            // characters long, and names without a prefix are hidden.
            const bool show = names.startsWith("show:");
            if (show || names.startsWith("hide:"))
                names = names.mid(5);
            (show ? form.showRadio() : form.hideRadio())->setChecked(true);
        }
        // Without names the list keeps the ticks the editor opened with. With names, all rows are
        // cleared first so that only the named ones end up ticked.
        if (!names.isEmpty()) {
            QListWidget *list = form.fieldList();
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
            for (const QString &name : names.split(',')) {
                const auto found = list->findItems(name, Qt::MatchExactly);
                // The error text returned here makes the caller press Cancel instead of OK.
                if (found.isEmpty())
                    return QString("the action editor offers no field %1").arg(name);
                found.first()->setCheckState(Qt::Checked);
            }
        }
    }
    return QString();
}

bool runAddAction(EditSession &s, const QStringList &args)
{
    const QList<FieldWidget> widgets = widgetsOf(s, args.at(0));
    if (widgets.isEmpty())
        return s.fail(QString("no field %1").arg(args.at(0)));
    const int trigger = wordIndex(kTriggerWords, 6, args.at(1));
    if (trigger < 0)
        return s.fail(QString("unknown trigger: %1 (A, D, E, X, Fo, Bl)").arg(args.at(1)));
    const int kind = wordIndex(kKindWords, 7, args.at(2));
    if (kind < 0)
        return s.fail(QString("unknown action: %1").arg(args.at(2)));
    const QString arg = args.mid(3).join(' ');
    // Only the field's first widget gets the action. ARG may be missing, and then arg is empty.
    return withDialog(s, widgets.first(), [&](FormDialogProp &d) {
        // The tab, the trigger and the action kind are chosen before the add button is pressed,
        // since that press opens the editor.
        d.control<QTabWidget>("tabWidget")->setCurrentIndex(3);
        d.control<QComboBox>("comboBox_trigger")->setCurrentIndex(trigger);
        d.control<QComboBox>("comboBox_action")->setCurrentIndex(kind);
        QString error;
        bool seen = false;
        // The same pattern as in withDialog, one level deeper: the timer is set before the click
        // and fires in the action editor's own modal loop, where the active modal widget is the
        // editor and not the Properties dialog.
        QTimer::singleShot(0, &d, [&] {
            auto *form = qobject_cast<EditActionForm *>(QApplication::activeModalWidget());
            if (!form)
                return;
            seen = true;
            error = fillActionForm(*form, args.at(2), arg);
            // One of the two buttons is always pressed, because the click on the add button
            // returns only when the editor has closed.
            form->buttons()
                ->button(error.isEmpty() ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                ->click();
        });
        d.control<QPushButton>("pushButton_addAction")->click();
        if (!seen)
            return QString("the action editor did not open");
        // withDialog reports this text after it has closed the Properties dialog.
        return error;
    });
}

// The constant exists only so that its initialiser registers the verbs before the script runs. The
// number in each entry is the count of words the verb may read unchecked, so optional ones such as
// ARG are left out of it.
[[maybe_unused]] const bool kFieldPropVerbs = registerEditVerbs({
    {"set-field-flags",
     "set-field-flags FIELD readonly,required,multiline,password,scroll,spell,richtext,"
     "limit=N,comb=N,sort,edit,multiselect,commit|-",
     2, runSetFieldFlags},
    {"field-prop", "field-prop FIELD name|tooltip|export|caption|default VALUE", 2, runFieldProp},
    {"add-action", "add-action FIELD A|D|E|X|Fo|Bl KIND [ARG]", 3, runAddAction},
});

} // namespace
