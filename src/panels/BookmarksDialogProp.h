#pragma once

// The modal "Bookmark Properties" dialog: title, style, colour, destination page and the
// actions of one outline entry. It edits the record it is given as the user changes each
// control; callers hand it a copy and keep the copy only when the dialog is accepted.

#include "pdf/PdfRecords.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QtColorComboBox;

class BookmarksDialogProp : public QDialog
{
    Q_OBJECT

public:
    // Runs the action editor on an action with the dialog's field names; true when accepted.
    // Without one the Add and Edit buttons stay disabled.
    using ActionEditor = std::function<bool(pdf_action_t &action, const QStringList &fields)>;
    static void setActionEditor(ActionEditor editor);
    static bool hasActionEditor();

    explicit BookmarksDialogProp(QWidget *parent = nullptr);
    ~BookmarksDialogProp() override;

    // A new record: gets a "GoTo" action to its page; the title is selected for typing.
    void setNewBookmark(pdf_bookmarks *bookmark);
    // An existing record: its title, style, colour and actions are shown.
    void setBookmark(pdf_bookmarks *bookmark);

    // The widgets, for the window and tests.
    QLineEdit *titleEdit() const { return lineEdit; }
    QComboBox *styleCombo() const { return comboBox; }
    QtColorComboBox *colorCombo() const { return comboColor; }
    QGroupBox *pageGroup() const { return gb_action; }
    QSpinBox *pageSpin() const { return spinBox_pageNo; }
    QTreeWidget *actionTree() const { return treeWidget_action; }
    QTabWidget *tabs() const { return tabWidget; }
    QDialogButtonBox *buttons() const { return buttonBox; }

public slots:
    void tabCurrentChanged(int index);
    void pushButton_addAction(bool checked = false);
    void pushButton_action_edit(bool checked = false);
    void pushButton_action_delete(bool checked = false);
    void itemClicked(QTreeWidgetItem *item, int column);
    void gb_toggled(bool on);
    void valueChangedPageNo();
    void lineEdit_Text(const QString &text);
    void comboBox_style(int index);
    void comboColor_activated(const QColor &color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void fillActionTree();
    void addActionItem(QTreeWidgetItem *heading, const pdf_action_t &action);
    void syncGotoPage();
    void setPageGroup(bool on);
    void enableItemButtons(bool enable);

    pdf_bookmarks *m_bookmark = nullptr;
    QStringList m_fieldNames;

    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QLineEdit *lineEdit = nullptr;
    QComboBox *comboBox = nullptr;
    QtColorComboBox *comboColor = nullptr;
    QGroupBox *gb_action = nullptr;
    QSpinBox *spinBox_pageNo = nullptr;
    QComboBox *comboBox_trigger = nullptr;
    QComboBox *comboBox_action = nullptr;
    QPushButton *pushButton_add = nullptr;
    QTreeWidget *treeWidget_action = nullptr;
    QPushButton *pushButton_edit = nullptr;
    QPushButton *pushButton_delete = nullptr;
    // Texts set again on a language change.
    QList<std::pair<QWidget *, const char *>> m_texts;
};
