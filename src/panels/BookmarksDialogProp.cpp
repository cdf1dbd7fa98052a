/*
 * Builds the bookmark dialog in code and writes each change straight into the pdf_bookmarks record
 * it was given, which it points to but does not own. The record's action list is the source:
 * fillActionTree draws the tree from it, and the page box is a second view of its "GoTo" action,
 * kept in step by syncGotoPage, gb_toggled and valueChangedPageNo. Work starts with setNewBookmark
 * or setBookmark; until then the slots that write find a null record and return.
 */
#include "panels/BookmarksDialogProp.h"

#include "panels/ActionTree.h"
#include "panels/QtColorComboBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// The editor lives in a function-local static, made on first use and shared by all dialogs; the
// reference returned lets setActionEditor assign it.
BookmarksDialogProp::ActionEditor &actionEditorHook()
{
    static BookmarksDialogProp::ActionEditor editor;
    return editor;
}

} // namespace

// An empty function switches editing off. The constructor reads this for the Add button, so a
// dialog that is already open keeps the state it started with.
void BookmarksDialogProp::setActionEditor(ActionEditor editor)
{
    actionEditorHook() = std::move(editor);
}

bool BookmarksDialogProp::hasActionEditor()
{
    return bool(actionEditorHook());
}

// The parent widgets delete their children, so the members are plain pointers. Visible texts are
// left empty here and put in by retranslate, which finds list entries and tabs by index.
BookmarksDialogProp::BookmarksDialogProp(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("BookmarksDialogProp");
    auto *outer = new QGridLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    outer->addWidget(tabWidget, 0, 0);
    outer->addWidget(buttonBox, 1, 0);

    // "Options": title, style, colour and the destination page.
    auto *tab = new QWidget;
    tab->setObjectName("tab");
    auto *tabLayout = new QGridLayout(tab);
    auto *groupBox = new QGroupBox(tab);
    groupBox->setObjectName("groupBox");
    auto *groupLayout = new QGridLayout(groupBox);
    groupLayout->setContentsMargins(1, 1, 1, 1);
    tabLayout->addWidget(groupBox, 0, 0);

    auto *groupText = new QGroupBox(groupBox);
    groupText->setObjectName("groupBox_6");
    auto *textLayout = new QGridLayout(groupText);
    lineEdit = new QLineEdit(groupText);
    lineEdit->setObjectName("lineEdit");
    textLayout->addWidget(lineEdit, 0, 0);
    groupLayout->addWidget(groupText, 0, 0, 1, 2);

    auto *groupStyle = new QGroupBox(groupBox);
    groupStyle->setObjectName("groupBox_3");
    auto *styleLayout = new QGridLayout(groupStyle);
    comboBox = new QComboBox(groupStyle);
    comboBox->setObjectName("comboBox");
    comboBox->setMinimumWidth(111);
    // Four empty entries hold the places that retranslate fills; an entry's index is the style
    // value stored in the record.
    comboBox->addItems({QString(), QString(), QString(), QString()});
    styleLayout->addWidget(comboBox, 0, 0);
    groupLayout->addWidget(groupStyle, 1, 0);

    auto *groupColor = new QGroupBox(groupBox);
    groupColor->setObjectName("groupBox_2");
    auto *colorLayout = new QGridLayout(groupColor);
    comboColor = new QtColorComboBox(groupColor, true);
    comboColor->setObjectName("comboColor");
    comboColor->addStandardColorSet();
    comboColor->enableMoreItem(true);
    colorLayout->addWidget(comboColor, 0, 0);
    groupLayout->addWidget(groupColor, 1, 1);

    gb_action = new QGroupBox(groupBox);
    gb_action->setObjectName("gb_action");
    // An unchecked group disables its children, so the page number can be edited only while the
    // box is ticked.
    gb_action->setCheckable(true);
    auto *pageLayout = new QGridLayout(gb_action);
    auto *pageLabel = new QLabel(gb_action);
    pageLabel->setObjectName("label");
    spinBox_pageNo = new QSpinBox(gb_action);
    spinBox_pageNo->setObjectName("spinBox_pageNo");
    spinBox_pageNo->setRange(0, 10000);
    pageLayout->addWidget(pageLabel, 0, 0);
    pageLayout->addWidget(spinBox_pageNo, 0, 1);
    groupLayout->addWidget(gb_action, 2, 0, 1, 2);
    tabWidget->addTab(tab, QString());

    // "Actions": the action list grouped by trigger.
    auto *tab2 = new QWidget;
    tab2->setObjectName("tab_2");
    auto *tab2Layout = new QGridLayout(tab2);
    auto *groupAdd = new QGroupBox(tab2);
    groupAdd->setObjectName("groupBox_4");
    auto *addLayout = new QGridLayout(groupAdd);
    auto *triggerLabel = new QLabel(groupAdd);
    triggerLabel->setObjectName("label_11");
    comboBox_trigger = new QComboBox(groupAdd);
    comboBox_trigger->setObjectName("comboBox_trigger");
    comboBox_trigger->addItem(QString());
    auto *actionLabel = new QLabel(groupAdd);
    actionLabel->setObjectName("label_12");
    comboBox_action = new QComboBox(groupAdd);
    comboBox_action->setObjectName("comboBox_action");
    // Seven places, one for each kind in actiontree::kindOfRow and in the same order.
    for (int i = 0; i < 7; ++i)
        comboBox_action->addItem(QString());
    pushButton_add = new QPushButton(groupAdd);
    pushButton_add->setObjectName("pushButton_addAction");
    // In a dialog a push button is auto-default unless told otherwise; switching that off keeps
    // Enter in a field from pressing this button.
    pushButton_add->setAutoDefault(false);
    pushButton_add->setDefault(false);
    addLayout->addWidget(triggerLabel, 0, 0);
    addLayout->addWidget(comboBox_trigger, 0, 1);
    addLayout->addWidget(actionLabel, 1, 0);
    addLayout->addWidget(comboBox_action, 1, 1);
    addLayout->addWidget(pushButton_add, 1, 2);
    tab2Layout->addWidget(groupAdd, 0, 0);

    auto *groupActions = new QGroupBox(tab2);
    groupActions->setObjectName("groupBox_5");
    auto *actionsLayout = new QGridLayout(groupActions);
    treeWidget_action = new QTreeWidget(groupActions);
    treeWidget_action->setObjectName("treeWidget_action");
    treeWidget_action->setColumnCount(1);
    treeWidget_action->header()->hide();
    pushButton_edit = new QPushButton(groupActions);
    pushButton_edit->setObjectName("pushButton_action_edit");
    pushButton_edit->setAutoDefault(false);
    pushButton_delete = new QPushButton(groupActions);
    pushButton_delete->setObjectName("pushButton_action_delete");
    pushButton_delete->setAutoDefault(false);
    actionsLayout->addWidget(treeWidget_action, 0, 0, 3, 1);
    actionsLayout->addWidget(pushButton_edit, 0, 1);
    actionsLayout->addWidget(pushButton_delete, 1, 1);
    tab2Layout->addWidget(groupActions, 1, 0);
    tabWidget->addTab(tab2, QString());

    // Each call places its second widget right after its first, so the calls form a chain and
    // their order matters.
    setTabOrder(lineEdit, buttonBox);
    setTabOrder(buttonBox, comboBox);
    setTabOrder(comboBox, treeWidget_action);
    setTabOrder(treeWidget_action, pushButton_delete);
    setTabOrder(pushButton_delete, pushButton_edit);
    setTabOrder(pushButton_edit, comboBox_trigger);
    setTabOrder(comboBox_trigger, comboBox_action);
    setTabOrder(comboBox_action, pushButton_add);

    // The untranslated texts stay with their widgets, so each language change translates from the
    // source again. Some of these widgets are locals, and retranslate can reach them only through
    // this list.
    m_texts = {{groupText, "Text"},        {groupStyle, "Style"},
               {groupColor, "Color"},      {gb_action, "Goto a Page View"},
               {pageLabel, "Page Number"}, {groupAdd, "Add an Action"},
               {triggerLabel, "Trigger"},  {actionLabel, "Action"},
               {pushButton_add, "Add"},    {groupActions, "Actions"},
               {pushButton_edit, "Edit"},  {pushButton_delete, "Delete"}};
    retranslate();

    // The colour follows the entry the user chose, not the one last highlighted in the open
    // list: a list closed with Escape leaves the colour as it was.
    connect(comboColor, qOverload<const QColor &>(&QtColorComboBox::activated), this,
            &BookmarksDialogProp::comboColor_activated);
    // textEdited comes from typing only, so the setText calls that load a title do not run the
    // slot.
    connect(lineEdit, &QLineEdit::textEdited, this, &BookmarksDialogProp::lineEdit_Text);
    connect(comboBox, &QComboBox::currentIndexChanged, this, &BookmarksDialogProp::comboBox_style);
    connect(tabWidget, &QTabWidget::currentChanged, this, &BookmarksDialogProp::tabCurrentChanged);
    connect(pushButton_add, &QPushButton::clicked, this,
            &BookmarksDialogProp::pushButton_addAction);
    connect(pushButton_edit, &QPushButton::clicked, this,
            &BookmarksDialogProp::pushButton_action_edit);
    connect(pushButton_delete, &QPushButton::clicked, this,
            &BookmarksDialogProp::pushButton_action_delete);
    connect(treeWidget_action, &QTreeWidget::itemClicked, this, &BookmarksDialogProp::itemClicked);
    // clicked, unlike toggled, is not raised by setChecked. With toggled, refreshing the box from
    // the actions would run gb_toggled and change the action list.
    connect(gb_action, &QGroupBox::clicked, this, &BookmarksDialogProp::gb_toggled);
    // editingFinished comes on Enter or loss of focus, so typing 125 updates the action once and
    // not at 1, 12 and 125; setValue does not raise it.
    connect(spinBox_pageNo, &QSpinBox::editingFinished, this,
            &BookmarksDialogProp::valueChangedPageNo);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Without an action editor there is nothing to add or edit actions with.
    pushButton_add->setEnabled(hasActionEditor());
    enableItemButtons(false);
    tabWidget->setCurrentIndex(0);
    // The first tab is already current, so setCurrentIndex(0) raises no signal and the starting
    // size has to be set here.
    setFixedSize(425, 350);
}

BookmarksDialogProp::~BookmarksDialogProp() = default;

void BookmarksDialogProp::retranslate()
{
    setWindowTitle(tr("Bookmark Properties"));
    for (const auto &[widget, text] : m_texts) {
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            group->setTitle(tr(text));
        else if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(tr(text));
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            button->setText(tr(text));
    }
    const char *styles[] = {"Plain", "Italic", "Bold", "Italic & Bold"};
    for (int i = 0; i < 4; ++i)
        comboBox->setItemText(i, tr(styles[i]));
    comboBox_trigger->setItemText(0, tr("Mouse Up"));
    const char *actions[]
        = {"Goto a Page View", "Open/execute a File", "Open a web link", "Reset form",
           "Show/Hide fields", "Submit a form",       "Run a JavaScript"};
    for (int i = 0; i < 7; ++i)
        comboBox_action->setItemText(i, tr(actions[i]));
    tabWidget->setTabText(0, tr("Options"));
    tabWidget->setTabText(1, tr("Actions"));
}

void BookmarksDialogProp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// Editing needs an editor and deleting does not, so Delete can be on while Edit stays off.
void BookmarksDialogProp::enableItemButtons(bool enable)
{
    pushButton_edit->setEnabled(enable && hasActionEditor());
    pushButton_delete->setEnabled(enable);
}

void BookmarksDialogProp::setPageGroup(bool on)
{
    gb_action->setChecked(on);
}

// Appends to the record, so a second call for the same record would add a second "GoTo" action.
// The record has to stay alive while the dialog uses it.
void BookmarksDialogProp::setNewBookmark(pdf_bookmarks *bookmark)
{
    m_bookmark = bookmark;
    if (!m_bookmark)
        return;
    pdf_action_t action = newPdfAction();
    action.kind = "GoTo";
    action.trigger = "A";
    action.page = m_bookmark->page;
    action.left = 0;
    action.top = 0;
    action.zoom = 0;
    m_bookmark->actions.append(action);
    lineEdit->setText(m_bookmark->title);
    fillActionTree();
    lineEdit->selectAll();
    lineEdit->setFocus();
}

void BookmarksDialogProp::setBookmark(pdf_bookmarks *bookmark)
{
    m_bookmark = bookmark;
    if (!m_bookmark)
        return;
    lineEdit->setText(m_bookmark->title);
    // The style is bound to 0..3, so 7 selects entry 3. When this changes the index,
    // comboBox_style runs at once and stores the bound value in the record.
    comboBox->setCurrentIndex(qBound(0, int(m_bookmark->style), 3));
    comboColor->selectColor(QColor(qBound(0, int(m_bookmark->red), 255),
                                   qBound(0, int(m_bookmark->green), 255),
                                   qBound(0, int(m_bookmark->blue), 255)));
    // fillActionTree can tick the page box but not clear it, so it is cleared first; otherwise a
    // bookmark without a "GoTo" action would keep the earlier state.
    setPageGroup(false);
    fillActionTree();
}

void BookmarksDialogProp::addActionItem(QTreeWidgetItem *heading, const pdf_action_t &action)
{
    actiontree::addItem(heading, action);
}

void BookmarksDialogProp::fillActionTree()
{
    treeWidget_action->clear();
    if (!m_bookmark)
        return;
    // actiontree::fill passes over triggers without a heading, so the second callback sees only
    // actions that are shown. With several "GoTo" actions the last one sets the page number.
    actiontree::fill(
        treeWidget_action, m_bookmark->actions, [this](const char *text) { return tr(text); },
        [this](QTreeWidgetItem *heading, const pdf_action_t &action) {
            addActionItem(heading, action);
            if (action.kind == QLatin1String("GoTo")) {
                setPageGroup(true);
                spinBox_pageNo->setValue(action.page);
            }
        });
}

// Derives the page box and the record's page from the action list after the list may have changed.
// Starting from -1 and an unticked box covers a list without a "GoTo" action; with "GoTo" pages 3
// and 8 the loop ends on 8.
void BookmarksDialogProp::syncGotoPage()
{
    if (!m_bookmark)
        return;
    m_bookmark->page = -1;
    setPageGroup(false);
    for (const pdf_action_t &action : m_bookmark->actions) {
        if (action.kind != QLatin1String("GoTo"))
            continue;
        setPageGroup(true);
        spinBox_pageNo->setValue(action.page);
        m_bookmark->page = action.page;
    }
}

void BookmarksDialogProp::tabCurrentChanged(int index)
{
    if (index == 0)
        setFixedSize(425, 350);
    else
        setFixedSize(480, 450);
}

void BookmarksDialogProp::pushButton_addAction(bool)
{
    if (!m_bookmark || !hasActionEditor())
        return;
    // The editor works on a local action, so cancelling it leaves the record's list as it was.
    pdf_action_t action = newPdfAction();
    const QString kind = actiontree::kindOfRow(comboBox_action->currentIndex());
    // With no row selected the kind is empty, and the one from newPdfAction stays.
    if (!kind.isEmpty())
        action.kind = kind;
    if (comboBox_trigger->currentIndex() == 0)
        action.trigger = "A";
    if (actionEditorHook()(action, m_fieldNames)) {
        action.id = actiontree::nextId(m_bookmark->actions);
        m_bookmark->actions.append(action);
        fillActionTree();
    }
    syncGotoPage();
}

void BookmarksDialogProp::pushButton_action_edit(bool)
{
    QTreeWidgetItem *item = treeWidget_action->currentItem();
    if (!item || !m_bookmark)
        return;
    pdf_action_t action;
    // The tests run left to right: itemAction loads the copy before the editor gets it, and a
    // heading ends the chain without opening the editor.
    if (actiontree::itemAction(item, &action) && hasActionEditor()
        && actionEditorHook()(action, m_fieldNames)) {
        // Item and list each hold a copy, so both are written. The item keeps its text and
        // heading, and replace looks for the id, so the editor has to leave id, kind and trigger
        // alone.
        item->setData(0, Qt::UserRole, QVariant::fromValue(action));
        actiontree::replace(m_bookmark->actions, action);
    }
    syncGotoPage();
}

void BookmarksDialogProp::pushButton_action_delete(bool)
{
    QTreeWidgetItem *item = treeWidget_action->currentItem();
    if (!item || !m_bookmark)
        return;
    // The item is deleted here, perhaps with its heading, so the pointer must not be used below.
    actiontree::removeItem(item, m_bookmark->actions);
    enableItemButtons(false);
    syncGotoPage();
}

void BookmarksDialogProp::itemClicked(QTreeWidgetItem *item, int)
{
    // The null pointer asks only whether the item holds an action; a click on a heading switches
    // both buttons off.
    enableItemButtons(actiontree::itemAction(item, nullptr));
}

void BookmarksDialogProp::gb_toggled(bool on)
{
    if (!m_bookmark)
        return;
    int first = -1;
    for (int i = 0; i < m_bookmark->actions.size() && first < 0; ++i) {
        if (m_bookmark->actions.at(i).kind == QLatin1String("GoTo"))
            first = i;
    }
    // Ticking the box writes the page number shown: with the actions "URI" and "GoTo" page 4 and a
    // 9 in the spin box, first is 1 and that action's page becomes 9. A new action is made only
    // when there is none to reuse.
    if (on) {
        m_bookmark->page = spinBox_pageNo->value();
        if (first >= 0) {
            m_bookmark->actions[first].page = m_bookmark->page;
        } else {
            pdf_action_t action = newPdfAction();
            action.kind = "GoTo";
            action.trigger = "A";
            action.page = m_bookmark->page;
            m_bookmark->actions.append(action);
        }
    } else if (first >= 0) {
        m_bookmark->actions.removeAt(first);
    }
    fillActionTree();
}

void BookmarksDialogProp::valueChangedPageNo()
{
    if (!m_bookmark)
        return;
    // The first "GoTo" action takes the page, the same one gb_toggled works on.
    for (pdf_action_t &action : m_bookmark->actions) {
        if (action.kind == QLatin1String("GoTo")) {
            action.page = spinBox_pageNo->value();
            m_bookmark->page = action.page;
            fillActionTree();
            return;
        }
    }
}

void BookmarksDialogProp::lineEdit_Text(const QString &text)
{
    if (m_bookmark)
        m_bookmark->title = text;
}

void BookmarksDialogProp::comboBox_style(int index)
{
    if (m_bookmark && index >= 0)
        m_bookmark->style = index;
}

void BookmarksDialogProp::comboColor_activated(const QColor &color)
{
    // An invalid colour would read as 0, 0, 0 and be stored as black, so it is dropped.
    if (!m_bookmark || !color.isValid())
        return;
    m_bookmark->red = color.red();
    m_bookmark->green = color.green();
    m_bookmark->blue = color.blue();
}
