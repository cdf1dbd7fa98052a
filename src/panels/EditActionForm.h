#pragma once

// The modal dialog that edits the details of one action of a field, link or bookmark. The
// caller chooses the action's kind before it opens; the dialog shows that kind's page and on
// OK writes the page's values into the caller's action. Cancel, Escape and the window's close
// button leave the action untouched.

#include "pdf/PdfRecords.h"

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

class EditActionForm : public QDialog
{
    Q_OBJECT

public:
    explicit EditActionForm(QWidget *parent = nullptr);
    ~EditActionForm() override;

    // The form-field names the field pages offer; called before setAction.
    void setFieldNames(const QStringList &names);
    // Shows the action's kind page with its values and fixes the dialog's size; the action
    // must stay alive until the dialog's run ends.
    void setAction(pdf_action_t *action);

    // The widgets, for tests and the probe.
    QStackedWidget *pages() const { return stackedWidget; }
    QPlainTextEdit *scriptEdit() const { return plainTextEdit_java; }
    QSpinBox *pageSpin() const { return spinBox_pageNo; }
    QSpinBox *leftSpin() const { return spinBox_left; }
    QSpinBox *topSpin() const { return spinBox_top; }
    QSpinBox *zoomSpin() const { return spinBox_zoom; }
    QLineEdit *fileEdit() const { return lineEdit; }
    QLineEdit *methodEdit() const { return lineEdit_method; }
    QListWidget *fieldList() const { return listWidget_forms; }
    QListWidget *submitFieldList() const { return listWidget_forms_2; }
    QRadioButton *hideRadio() const { return radioButton_hide; }
    QRadioButton *showRadio() const { return radioButton_show; }
    QRadioButton *formatRadio(int submitFlags) const;
    QDialogButtonBox *buttons() const { return buttonBox; }

public slots:
    void buttonBox_accepted();
    void pushButton_select();
    void pushButton_deselect();
    void pushButton_select_2();
    void pushButton_deselect_2();

private:
    // Lists the offered names and those the action holds beyond them; ticked are the fields
    // the action applies to: with `excluding`, the action's names are the fields it leaves
    // out (a ResetForm action with flag 1), so that every other entry is ticked.
    void fillFieldList(QListWidget *list, bool tickAll, bool excluding = false);
    static QStringList tickedNames(const QListWidget *list);

    pdf_action_t *m_action = nullptr;
    QStringList m_fieldNames;

    QStackedWidget *stackedWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPlainTextEdit *plainTextEdit_java = nullptr;
    QSpinBox *spinBox_pageNo = nullptr;
    QSpinBox *spinBox_left = nullptr;
    QSpinBox *spinBox_top = nullptr;
    QSpinBox *spinBox_zoom = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *lineEdit = nullptr;
    QGroupBox *groupBox_7 = nullptr;
    QListWidget *listWidget_forms = nullptr;
    QRadioButton *radioButton_hide = nullptr;
    QRadioButton *radioButton_show = nullptr;
    QRadioButton *radioButton_fdf = nullptr;
    QRadioButton *radioButton_html = nullptr;
    QRadioButton *radioButton_xfdf = nullptr;
    QRadioButton *radioButton_pdf = nullptr;
    QListWidget *listWidget_forms_2 = nullptr;
    QLineEdit *lineEdit_method = nullptr;
};

// Runs EditActionForm on the action with the offered field names (construct, names, action,
// run, delete); true when accepted. The form-field and bookmark dialogs call it.
bool editActionWithForm(pdf_action_t &action, const QStringList &fieldNames);
