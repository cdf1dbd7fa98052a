#pragma once

// The modal "Properties" dialog of one form field or link. It edits the field's property
// record in place, one handler per control, as the user changes each control; there is no
// OK or Cancel: Close, Escape and the window's close button all keep every change (the page
// records an undo step before the dialog opens). Loading a field into the controls never
// writes the record, so opening and closing the dialog leaves the field as it was.
//
// The form is built in FormDialogPropForm.cpp, loading and applying are in FormDialogProp.cpp,
// the field flags (Ff) and the text options that exclude one another in
// FormDialogPropFlags.cpp.

#include "model/ModelHosts.h"
#include "pdf/PdfRecords.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QtColorComboBox;
class QtFontComboBox;
class SysFontList;
struct sys_font_list_t;

class FormDialogProp : public QDialog
{
    Q_OBJECT

public:
    // Field flags the dialog knows by name.
    enum : qint32 {
        FfReadOnly = 0x1,
        FfRequired = 0x2,
        FfNoExport = 0x4,
        FfMultiline = 0x1000,
        FfPassword = 0x2000,
        FfNoToggleToOff = 0x4000,
        FfRadio = 0x8000,
        FfPushButton = 0x10000,
        FfCombo = 0x20000,
        FfEdit = 0x40000,
        FfSort = 0x80000,
        FfFileSelect = 0x100000,
        FfMultiSelect = 0x200000,
        FfDoNotSpellCheck = 0x400000,
        FfDoNotScroll = 0x800000,
        FfComb = 0x1000000,
        FfRichText = 0x2000000,
        FfCommitOnSelChange = 0x4000000,
    };

    explicit FormDialogProp(QWidget *parent = nullptr);
    ~FormDialogProp() override;

    // Loads the record into the controls and keeps its address; the record must outlive the
    // dialog's run. Called once, before the dialog runs.
    void setShape(const QList<sys_font_list_t> &fonts, pdf_annot_props_t *props);
    // The other fields' names, offered to the action editor.
    void setFieldNames(const QStringList &names);

    // The controls by their object names, for tests and the probe.
    template<typename T> T *control(const char *name) const
    {
        return findChild<T *>(QLatin1String(name));
    }
    QtColorComboBox *fillColorPicker() const { return comboColorFill; }
    QtColorComboBox *borderColorPicker() const { return comboColorBorder; }
    QtColorComboBox *textColorPicker() const { return comboColorFont; }
    QtColorComboBox *linkColorPicker() const { return comboColorLink; }
    QtFontComboBox *fontPicker() const { return comboFont; }

public slots:
    void tabCurrentChanged(int index);
    void CloseForm(bool checked = false);
    void comboBox_button_behavior(int index);
    void pushButton_addAction(bool checked = false);
    void pushButton_action_edit(bool checked = false);
    void pushButton_action_delete(bool checked = false);
    void textChanged_lineEdit_name(const QString &text);
    void textChanged_lineEdit_tooltip(const QString &text);
    void comboBox_orientation(int index);
    void change_comboBox_font(int index);
    void spinBox_fontsize(int value);
    void checkBox_locked(int state);
    void ch_print(int state);
    void ch_visible(int state);
    void ch_required(int state);
    void ch_readonly(int state);
    void checkBox_Check_Def(int state);
    void plainTextEdit_textfield_textChanged();
    void comboBox_textfiled_aligment(int index);
    void lineEdit_listbox(const QString &text);
    void lineEdit_listbox_export(const QString &text);
    void lineEdit_checkbox_export(const QString &text);
    void pushButton_ListBox_AddItem(bool checked = false);
    void pushButton_ListBox_DeleteItem(bool checked = false);
    void pushButton_ListBox_UpItem(bool checked = false);
    void pushButton_ListBox_DownItem(bool checked = false);
    void comboColorLink_highlighted(const QColor &color);
    void comboColorFill_highlighted(const QColor &color);
    void comboColorBorder_highlighted(const QColor &color);
    void comboColorFont_highlighted(const QColor &color);
    void comboBox_linestyle(int index);
    void comboBox_thickness(int index);
    void textChanged_lineEdit_label(const QString &text);
    void textChanged_lineEdit_label_down(const QString &text);
    void textChanged_lineEdit_label_roll(const QString &text);
    void comboBox_Radio_Style(int index);
    void comboBox_link_linestyle(int index);
    void comboBox_link_highlight(int index);
    void spinBox_link(int value);
    void spinBox_maxchar_comb(int value);
    void listItemActivated(QListWidgetItem *item);
    void itemClicked(QTreeWidgetItem *item, int column);
    void calculateTextFieldCheckBoxes();
    void calculate_Ff_field(int state = 0);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void retranslateUi();
    void connectControls();
    void fillActionTree();
    void addActionItem(QTreeWidgetItem *heading, const pdf_action_t &action);
    void selectFontName();
    void loadFlags();
    void calcTextFieldFlags();
    void calcChoiceFlags();
    // True while a handler must leave the record alone (no record, or loading).
    bool idle() const { return !m_props || m_loading; }

    pdf_annot_props_t *m_props = nullptr;
    QStringList m_fieldNames;
    bool m_loading = false;
    bool m_itemEditing = false;
    // Makes the item at `row` the field's chosen one: selected row, value and export value
    // name the same item.
    void chooseItem(int row);

    QtColorComboBox *comboColorLink = nullptr;
    QtColorComboBox *comboColorFill = nullptr;
    QtColorComboBox *comboColorBorder = nullptr;
    QtColorComboBox *comboColorFont = nullptr;
    QtFontComboBox *comboFont = nullptr;

    // The form (object names as the fields' controls are known).
    QTabWidget *tabWidget = nullptr;
    QFrame *frame = nullptr;
    QCheckBox *checkBox_locked_ = nullptr;
    QPushButton *pushButton_close = nullptr;
    // General
    QLineEdit *lineEdit_name = nullptr;
    QLineEdit *lineEdit_tooltip = nullptr;
    QComboBox *comboBox_orientation_ = nullptr;
    QCheckBox *ch_readonly_ = nullptr;
    QCheckBox *ch_visible_ = nullptr;
    QCheckBox *ch_print_ = nullptr;
    QCheckBox *ch_required_ = nullptr;
    // Appearance
    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QComboBox *comboBox_linestyle_ = nullptr;
    QComboBox *comboBox_thickness_ = nullptr;
    QSpinBox *spinBox_fontsize_ = nullptr;
    // Options
    QStackedWidget *stackedWidget = nullptr;
    QLineEdit *lineEdit_label = nullptr;
    QComboBox *comboBox_button_behavior_ = nullptr;
    QLabel *label_13 = nullptr;
    QLineEdit *lineEdit_label_down = nullptr;
    QLabel *label_16 = nullptr;
    QLineEdit *lineEdit_label_roll = nullptr;
    QLineEdit *lineEdit_listbox_ = nullptr;
    QLineEdit *lineEdit_listbox_export_ = nullptr;
    QPushButton *pushButton_ListBox_AddItem_ = nullptr;
    QPushButton *pushButton_ListBox_DeleteItem_ = nullptr;
    QListWidget *listWidget_listbox = nullptr;
    QPushButton *pushButton_ListBox_UpItem_ = nullptr;
    QPushButton *pushButton_ListBox_DownItem_ = nullptr;
    QCheckBox *checkBox_listbox_sort = nullptr;
    QCheckBox *checkBox_listbox_mselect = nullptr;
    QCheckBox *checkBox_listbox_commit = nullptr;
    QCheckBox *checkBox_ComBox_text = nullptr;
    QComboBox *comboBox_textfiled_aligment_ = nullptr;
    QPlainTextEdit *plainTextEdit_textfield = nullptr;
    QCheckBox *checkBox_AllowRichText = nullptr;
    QCheckBox *checkBox_MultipleLineText = nullptr;
    QCheckBox *checkBox_Password = nullptr;
    QCheckBox *checkBox_ScrollLongText = nullptr;
    QCheckBox *checkBox_spelling = nullptr;
    QCheckBox *checkBox_maxchar = nullptr;
    QSpinBox *spinBox_maxchar = nullptr;
    QCheckBox *checkBox_comb_char = nullptr;
    QSpinBox *spinBox_maxchar_comb_ = nullptr;
    QComboBox *comboBox_Check_style = nullptr;
    QLineEdit *lineEdit_checkbox_export_ = nullptr;
    QCheckBox *checkBox_Check_Def_ = nullptr;
    QComboBox *comboBox_Radio_style = nullptr;
    QLineEdit *lineEdit_radiobox_export = nullptr;
    QCheckBox *checkBox_Radio_Def = nullptr;
    QSpinBox *spinBox_link_ = nullptr;
    QComboBox *comboBox_link_linestyle_ = nullptr;
    QComboBox *comboBox_link_highlight_ = nullptr;
    QGridLayout *linkLayout = nullptr;
    QGridLayout *bordersLayout = nullptr;
    QGridLayout *textLayout = nullptr;
    // Actions
    QComboBox *comboBox_trigger = nullptr;
    QComboBox *comboBox_action = nullptr;
    QPushButton *pushButton_addAction_ = nullptr;
    QTreeWidget *treeWidget_action = nullptr;
    QPushButton *pushButton_action_edit_ = nullptr;
    QPushButton *pushButton_action_delete_ = nullptr;
    // Texts set again on a language change: a widget and its source text.
    QList<std::pair<QWidget *, const char *>> m_texts;
};

// The form-field properties host over FormDialogProp, as the shell and the probe install it
// on a document.
class FormDialogHost : public FormPropertiesHost
{
public:
    void editField(QWidget *parent, const SysFontList *systemFonts, pdf_annot_props_t &props,
                   const QStringList &otherFieldNames) override;
    static FormDialogHost *instance();
};
