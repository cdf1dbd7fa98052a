#pragma once

// The font family picker: an editable combo box listing the font catalogue, each row drawn
// in its own face beside a TrueType badge, with a popup wider than the box. The free
// functions below fill such a box, add a name to it and select a name in it; callers use
// them rather than touching the entries.

#include "graphics/sys_font_list.h"

#include <QComboBox>
#include <QIcon>
#include <QItemDelegate>
#include <QList>

class QtFontComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QtFontComboBox(QWidget *parent = nullptr);

signals:
    // The user picked a row of the popup or confirmed the typed text with Enter.
    void activatedFont(const QString &family);

public slots:
    void emitActivatedFont(const QString &family);

protected:
    // Keeps the popup two thirds wider than the box.
    bool event(QEvent *event) override;
};

// Draws a row of the font popup in the row's face at one and a half times the list font's
// size, after the TrueType badge.
class FontFamilyDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit FontFamilyDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The font a row is drawn in.
    static QFont rowFont(const QStyleOptionViewItem &option, const QModelIndex &index);

private:
    QIcon m_truetype;
};

// Empties the box and appends one entry per catalogue entry (text: display name, data: the
// entry); returns the number added.
int fillFontCombo(QComboBox *box, const QList<sys_font_list_t> &fonts);
// The index of the first entry whose text equals the text exactly; appends it (no data)
// when there is none.
int comboFindOrAppend(QComboBox *box, const QString &text);
// Makes the first entry equal to the text current; otherwise shows the text in the line edit
// and keeps the current index. Emits no activated signal.
void comboSelectText(QComboBox *box, const QString &text);
