#pragma once

// The popup window of a note annotation: subject and author, the note's text, a close button
// and an "Options" link that opens the note's properties dialog. It floats over the document
// view, can be dragged by its background or its two labels and resized by its bottom-right
// corner. It never writes the annotation: it reports by signals that carry the annotation's
// name, and the page reads the values back through getNote.

#include "model/ModelHosts.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;
class QFrame;

// A label that reports presses, releases and moves: the window's "Options" link (clickable)
// and the two labels the window is dragged by.
class CLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CLabel(QWidget *parent = nullptr);
    void setClickable(bool on) { m_clickable = on; }
    bool isClickable() const { return m_clickable; }

signals:
    void clicked();
    void mouseRelease();
    // The pointer position in the label's parent widget.
    void mouseMove(const QPoint &pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_clickable = false;
};

// A note's values as the window and its options dialog exchange them.
struct note_values_t
{
    QColor color;
    QString text;
    QString author;
    QString subject;
    double opacity = 1;
    bool locked = false;
};

// The note's properties dialog, as the window opens it from "Options". The dialogs library
// installs the real one; without one the link does nothing.
class NoteOptionsDialog
{
public:
    virtual ~NoteOptionsDialog() = default;
    // Runs the dialog on the values; however it is closed, the values take what it shows.
    virtual void editNote(note_values_t &values, bool colorEditable, const QString &name) = 0;
};

class StickyNoteDlg : public QWidget
{
    Q_OBJECT

public:
    explicit StickyNoteDlg(QWidget *parent = nullptr);
    ~StickyNoteDlg() override;

    void setNote(const QColor &color, const QString &text, const QString &author,
                 const QString &subject, double opacity, bool locked, bool colorEditable,
                 const QString &name);
    void getNote(QColor &color, QString &text, QString &author, QString &subject, double &opacity,
                 bool &locked) const;

    // The options dialog in use (not owned); null: "Options" does nothing.
    static void setOptionsDialog(NoteOptionsDialog *dialog);
    static NoteOptionsDialog *optionsDialog();

    // The form's widgets, for the page and tests.
    QPlainTextEdit *textEdit() const { return plainTextEdit; }
    QToolButton *closeButton() const { return tb_close; }
    CLabel *optionsLabel() const { return m_options; }
    CLabel *subjectLabel() const { return m_subject; }
    CLabel *authorLabel() const { return m_author; }
    QString name() const { return m_name; }

signals:
    void IsClose(const QString &name);
    void isAccept(const QString &name);
    void isNeedDrawArrow(const QString &name, const QRect &rect);

public slots:
    void accepted();
    void label_options();
    void label_mouseRelease();
    void label_mouseMove(const QPoint &pos);

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslateUi();

    QString m_name;
    QColor m_color;
    QString m_authorText;
    QString m_subjectText;
    double m_opacity = 1;
    bool m_locked = false;
    bool m_colorEditable = true;
    bool m_dragging = false;
    bool m_resizing = false;
    QPoint m_pressPoint;
    QPoint m_gripOffset;

    QFrame *frame = nullptr;
    QToolButton *tb_close = nullptr;
    QPlainTextEdit *plainTextEdit = nullptr;
    CLabel *m_subject = nullptr;
    CLabel *m_author = nullptr;
    CLabel *m_options = nullptr;
};

// The page's popup window over one StickyNoteDlg, which it owns and deletes with itself.
class StickyNoteWindow : public NoteWindow
{
    Q_OBJECT

public:
    explicit StickyNoteWindow(QWidget *parent);
    ~StickyNoteWindow() override;

    void setNote(const QColor &color, const QString &contents, const QString &author,
                 const QString &subject, double opacity, bool locked, bool flag,
                 const QString &name) override;
    void moveTo(const QPoint &topLeft) override;
    QPoint position() const override;
    QRect windowGeometry() const override;
    void showWindow() override;
    void closeWindow() override;
    void getNote(QColor &color, QString &contents, QString &author, QString &subject,
                 double &opacity, bool &locked) const override;

    StickyNoteDlg *dialog() const { return m_dialog; }

    // What the shell and the probe install on a document.
    static NoteWindowFactory factory();

private:
    QPointer<StickyNoteDlg> m_dialog;
};
