#pragma once

// The editor the page puts over a text field or an editable combo box while a form is
// filled: the field's value in the field's font at the current zoom, auto-sized fonts fitted
// to the box, comb fields spread across it. How the user leaves it is one signal: 0 Escape
// (discard), 1 Return, Enter or Tab in a single line (apply, go to the next numbered field),
// 2 the inner editor finished, as Tab in a multi-line field (apply, go to the next field).

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

// Inner editors: Tab reports editing_finished() instead of moving the focus.
class qLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void editing_finished();
    // Shift+Tab: the field is left towards the previous one.
    void back_tab();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class qPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    void editing_finished();
    // Shift+Tab: the field is left towards the previous one.
    void back_tab();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class QPDFLineEdit : public QWidget
{
    Q_OBJECT

public:
    QPDFLineEdit(QWidget *parent, bool multiLine);

    void setRect(const QRect &rect);
    void setPassword(bool on);
    void setAlignment(int quadding);
    void setText(const QString &text);
    void setFieldFont(const QString &fontName, int fontSize, double zoom);
    void setMaxLength(int maxLength, bool comb);
    void showAndFocus();
    QString text() const;

    bool isMultiLine() const { return m_multiLine; }
    // Whether the editor was left with Shift+Tab (towards the previous field).
    bool leftBackwards() const { return m_backwards; }
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *plainEdit() const { return m_plain; }

signals:
    void exit_event(const int &code);

public slots:
    void textChanged(const QString &text);
    void editing_finished();
    void leaveBackwards();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool m_backwards = false;
    // Shrinks the line editor's font from two thirds of the height until the text fits.
    void fitFont();
    // Spreads a comb field's characters over `available` pixels by letter spacing.
    void spaceComb(int available);

    bool m_multiLine = false;
    qLineEdit *m_line = nullptr;
    qPlainTextEdit *m_plain = nullptr;
    bool m_comb = false;
    int m_maxLength = 0;
    QString m_text;
    bool m_autoSize = false;
};
