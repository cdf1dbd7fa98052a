#pragma once

// The font family picker: an editable combo box listing the font catalogue, each row drawn
// in its own face beside a TrueType badge, with a popup wider than the box. The free
// functions below fill such a box, add a name to it, select a name in it and read the name
// chosen; callers use them rather than touching the entries.
//
// Each entry holds the name the font is looked up by (FontLookupRole) apart from the text it
// shows: a document's font "RCISND+Georgia,Bold" shows as "Georgia,Bold", without the subset
// tag, and is still chosen, selected and reported under its full name.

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
    // The user picked a row of the popup or confirmed the typed text with Enter; the name is
    // the entry's lookup name (the typed text for a name of no entry).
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

// The role of an entry's lookup name; an entry without it is looked up by its text.
constexpr int FontLookupRole = Qt::UserRole + 1;

// The lookup name of the entry at the index.
QString comboEntryName(const QComboBox *box, int index);
// Empties the box and appends one entry per catalogue entry (text and lookup name: display
// name, data: the entry); returns the number added.
int fillFontCombo(QComboBox *box, const QList<sys_font_list_t> &fonts);
// The index of the first entry looked up by the name (exactly); when there is none, appends
// one (no catalogue data) showing the name without its subset tag. A shown text another
// entry already has is told apart: "Georgia (embedded)", "Georgia (embedded 2)" for tagged
// names, "Georgia (2)" for others.
int comboFindOrAppend(QComboBox *box, const QString &name);
// Makes the first entry looked up by the name current; otherwise shows the name without its
// subset tag in the line edit (still read back as the name) and keeps the current index.
// Emits no activated signal.
void comboSelectText(QComboBox *box, const QString &name);
// Shows the start of a name longer than the line edit, and the whole name as its tooltip (a
// name that fits leaves the box's own tooltip); not while the user types in it.
void showFontNameFromStart(QComboBox *box);
// The lookup name of what the box shows: the current entry's, the name comboSelectText
// showed, the entry showing the typed text, else the typed text.
QString comboFontName(const QComboBox *box);
