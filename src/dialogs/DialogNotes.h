#pragma once

// The "Options" dialog of a note annotation: its text, colour and opacity, author and
// subject, and whether it is locked. It only holds the values: the caller runs it modally and
// reads every value back however it was closed. It can be moved by dragging its background.

#include "panels/StickyNoteDlg.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QtColorComboBox;

class DialogNotes : public QDialog
{
    Q_OBJECT

public:
    explicit DialogNotes(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~DialogNotes() override;

    void setValues(const QColor &color, const QString &text, const QString &author,
                   const QString &subject, double opacity, bool locked, bool colorEditable,
                   const QString &name);
    void getValues(QColor &color, QString &text, QString &author, QString &subject, double &opacity,
                   bool &locked) const;

    // The form's widgets, for tests and the probe.
    QTabWidget *tabs() const { return tabWidget; }
    QPlainTextEdit *textEdit() const { return text; }
    QtColorComboBox *colorCombo() const { return m_color; }
    QSpinBox *opacitySpin() const { return Opacity; }
    QLineEdit *authorEdit() const { return Author; }
    QLineEdit *subjectEdit() const { return Subject; }
    QCheckBox *lockedCheck() const { return checkBox; }
    QDialogButtonBox *buttons() const { return buttonBox; }

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retranslateUi();

    QString m_name;
    bool m_dragging = false;
    QPoint m_pressPoint;

    QTabWidget *tabWidget = nullptr;
    QPlainTextEdit *text = nullptr;
    QtColorComboBox *m_color = nullptr;
    QSpinBox *Opacity = nullptr;
    QLineEdit *Author = nullptr;
    QLineEdit *Subject = nullptr;
    QCheckBox *checkBox = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QList<std::pair<QWidget *, const char *>> m_texts;
};

// Runs DialogNotes for the sticky-note window's "Options" link; the shell and the probe
// install one (StickyNoteDlg::setOptionsDialog).
class DialogNotesRunner : public NoteOptionsDialog
{
public:
    void editNote(note_values_t &values, bool colorEditable, const QString &name) override;
    // One shared runner, for installing.
    static DialogNotesRunner *instance();
};
