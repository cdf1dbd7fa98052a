/*
 * Builds the note options form in code and moves a note's values through it.
 * DialogNotesRunner::editNote creates a dialog for each call, fills it with setValues, runs it and
 * writes the widgets' contents back with getValues. The widgets are the only store for the edited
 * values between those two calls. Visible captions are set apart from the construction, in
 * retranslateUi, so that a language change can replace them while the dialog is open. The mouse
 * handlers share m_dragging and m_pressPoint to move the window by its background.
 */
#include "dialogs/DialogNotes.h"

#include "panels/QtColorComboBox.h"
#include "panels/WindowFade.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <cmath>

namespace {

const char *const kWhite = "background-color: rgb(255, 255, 255);";

// The label starts without text; its caption comes from m_texts, so a new label needs an entry
// there too.
QLabel *namedLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

DialogNotes::DialogNotes(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName("DialogNotes");
    // This does not weaken editNote: exec() still runs the dialog modally and returns only once it
    // is closed.
    setWindowModality(Qt::NonModal);
    resize(346, 228);

    auto *outer = new QGridLayout(this);
    outer->setObjectName("gridLayout_3");
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    outer->addWidget(tabWidget, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName("frame");
    // Only the height is limited, so extra vertical space goes to the tabs and not to the button
    // row.
    frame->setMaximumSize(16777215, 42);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame, 1, 0);
    auto *frameLayout = new QGridLayout(frame);
    frameLayout->setObjectName("gridLayout");
    checkBox = new QCheckBox(frame);
    checkBox->setObjectName("checkBox");
    frameLayout->addWidget(checkBox, 0, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, frame);
    buttonBox->setObjectName("buttonBox");
    frameLayout->addWidget(buttonBox, 0, 1);

    auto *tab = new QWidget;
    tab->setObjectName("tab");
    auto *tabLayout = new QGridLayout(tab);
    tabLayout->setObjectName("gridLayout_2");
    text = new QPlainTextEdit(tab);
    text->setObjectName("text");
    tabLayout->addWidget(text, 0, 0);
    // The titles are empty here because retranslateUi sets them by index: 0 Text, 1 Appearance, 2
    // General. Adding or reordering tabs means changing those indexes as well.
    tabWidget->addTab(tab, QString());

    auto *appearance = new QWidget;
    appearance->setObjectName("Appearance");
    auto *appearanceLayout = new QGridLayout(appearance);
    appearanceLayout->setObjectName("gridLayout_5");
    auto *groupBox = new QGroupBox(appearance);
    groupBox->setObjectName("groupBox");
    appearanceLayout->addWidget(groupBox, 0, 0);
    auto *colorLayout = new QGridLayout(groupBox);
    colorLayout->setObjectName("gridLayout_7");
    auto *label4 = namedLabel(groupBox, "label_4");
    colorLayout->addWidget(label4, 0, 0);
    auto *label3 = namedLabel(groupBox, "label_3");
    colorLayout->addWidget(label3, 1, 0);
    Opacity = new QSpinBox(groupBox);
    Opacity->setObjectName("Opacity");
    Opacity->setRange(0, 100);
    Opacity->setStyleSheet(kWhite);
    colorLayout->addWidget(Opacity, 1, 1);
    tabWidget->addTab(appearance, QString());

    auto *general = new QWidget;
    general->setObjectName("General");
    auto *generalLayout = new QGridLayout(general);
    generalLayout->setObjectName("gridLayout_4");
    auto *groupBox2 = new QGroupBox(general);
    groupBox2->setObjectName("groupBox_2");
    generalLayout->addWidget(groupBox2, 0, 0);
    auto *nameLayout = new QGridLayout(groupBox2);
    nameLayout->setObjectName("gridLayout_6");
    auto *label = namedLabel(groupBox2, "label");
    nameLayout->addWidget(label, 0, 0);
    Author = new QLineEdit(groupBox2);
    Author->setObjectName("Author");
    Author->setStyleSheet(kWhite);
    nameLayout->addWidget(Author, 0, 1);
    auto *label2 = namedLabel(groupBox2, "label_2");
    nameLayout->addWidget(label2, 1, 0);
    Subject = new QLineEdit(groupBox2);
    Subject->setObjectName("Subject");
    Subject->setStyleSheet(kWhite);
    nameLayout->addWidget(Subject, 1, 1);
    tabWidget->addTab(general, QString());
    tabWidget->setCurrentIndex(0);

    // Pairs each widget with its untranslated caption. The pointers refer to string literals,
    // which live as long as the program, so they can be looked up again on each language change.
    m_texts = {{checkBox, "Locked"},
               {label4, "Color"},
               {label3, "Opacity"},
               {label, "Author"},
               {label2, "Subject"}};
    // Has to follow the three addTab calls and the filling of m_texts, since it uses both.
    retranslateUi();

    setTabOrder(tabWidget, text);
    setTabOrder(text, Opacity);
    setTabOrder(Opacity, Author);
    setTabOrder(Author, Subject);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Created after the other fields but placed in cell (0, 1), left free beside label_4. It is
    // not part of the setTabOrder chain above.
    m_color = new QtColorComboBox(groupBox, true);
    m_color->setObjectName("colorCombo");
    m_color->addStandardColorSet();
    m_color->enableMoreItem(true);
    colorLayout->addWidget(m_color, 0, 1);
    m_color->setVisible(true);
    // The current item count serves as the index, which appends the entry after those already
    // there.
    m_color->addColorEntry(m_color->colorItemCount(), QColor(Qt::transparent),
                           QStringLiteral("Transparent"));
    m_dragging = false;
    text->setFocus();
    // The later call wins, so the colour box and not the text has the focus within the dialog.
    m_color->setFocus();
}

DialogNotes::~DialogNotes() = default;

void DialogNotes::retranslateUi()
{
    setWindowTitle(tr("Options"));
    // as_const keeps the loop from detaching the list. A widget that is neither a label nor a
    // check box is skipped silently, so a new kind of widget needs a branch of its own.
    for (const auto &[widget, source] : std::as_const(m_texts)) {
        if (auto *l = qobject_cast<QLabel *>(widget))
            l->setText(tr(source));
        else if (auto *c = qobject_cast<QCheckBox *>(widget))
            c->setText(tr(source));
    }
    tabWidget->setTabText(0, tr("Text"));
    tabWidget->setTabText(1, tr("Appearance"));
    tabWidget->setTabText(2, tr("General"));
}

void DialogNotes::setValues(const QColor &color, const QString &noteText, const QString &author,
                            const QString &subject, double opacity, bool locked, bool colorEditable,
                            const QString &name)
{
    // The combo starts enabled and is only ever disabled here. Disabling stops the user, not the
    // code: the colour is still selected below and read back by getValues.
    if (!colorEditable)
        m_color->setEnabled(false);
    m_name = name;
    m_color->selectColor(color);
    Author->setText(author);
    Subject->setText(subject);
    text->setPlainText(noteText);
    // Rounds to the nearest whole percent. 0.29 * 100 comes out just below 29 in floating point,
    // and plain truncation would show 28; adding 0.5 before the floor gives 29. The spin box
    // limits the result to 0 to 100, so 1.2 becomes 100.
    Opacity->setValue(int(std::floor(opacity * 100 + 0.5)));
    checkBox->setChecked(locked);
}

void DialogNotes::getValues(QColor &color, QString &noteText, QString &author, QString &subject,
                            double &opacity, bool &locked) const
{
    color = m_color->colorOfCurrentItem();
    noteText = text->toPlainText();
    author = Author->text();
    subject = Subject->text();
    // Opacity comes back in whole percent steps: 0.375 is shown as 38 and returned as 0.38, even
    // when the user leaves it alone.
    opacity = Opacity->value() / 100.0;
    locked = checkBox->isChecked();
}

void DialogNotes::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

// Starts a drag for presses that reach the dialog itself; a child that accepts the press, such as
// a text field, keeps it. The point is stored in dialog coordinates, as mouseMoveEvent expects.
void DialogNotes::mousePressEvent(QMouseEvent *event)
{
    m_dragging = true;
    m_pressPoint = event->position().toPoint();
    event->accept();
}

void DialogNotes::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // Shifts the window by the distance between the cursor and the pressed point, which brings
    // that point back under the cursor. With the window at (200, 100) and a press at (50, 10), a
    // move to (60, 15) puts the window at (210, 105). Without a preceding press the window stays
    // put.
    if (m_dragging)
        move(pos() + event->position().toPoint() - m_pressPoint);
}

void DialogNotes::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

void DialogNotes::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fadeWindowIn(this);
}

void DialogNotesRunner::editNote(note_values_t &values, bool colorEditable, const QString &name)
{
    DialogNotes dialog;
    dialog.setValues(values.color, values.text, values.author, values.subject, values.opacity,
                     values.locked, colorEditable, name);
    // The result code is ignored on purpose of the rule below: Ok, Escape and the window's close
    // button all end in the same read-back into values.
    dialog.exec();
    // However the dialog was closed, what it shows is taken.
    dialog.getValues(values.color, values.text, values.author, values.subject, values.opacity,
                     values.locked);
}

// Built on the first call and kept until the program ends; callers share the pointer and must not
// delete it.
DialogNotesRunner *DialogNotesRunner::instance()
{
    static DialogNotesRunner runner;
    return &runner;
}
