#pragma once

// The colour chooser used wherever the program asks for a colour: a combo box of named
// colours, each with a small swatch, and a trailing "More..." entry that opens the colour
// dialog and adds the picked colour as a numbered user colour. Callers set and read it by
// colour and hear of choices through activated(QColor).

#include <QColor>
#include <QComboBox>

class QtColorComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QtColorComboBox(QWidget *parent = nullptr, bool showNames = true);

    // The 17 standard colours, each inserted at colorItemCount() (before "More...").
    void addStandardColorSet();
    // Switching on appends the "More..." entry; switching off removes it again.
    void enableMoreItem(bool enable);
    // Inserts a colour entry with a 12 x 12 swatch; "More..." stays last.
    void addColorEntry(int index, const QColor &color, const QString &name);
    // Number of colour entries (all entries but "More...").
    int colorItemCount() const;
    // The colour of an entry; invalid for "More..." and entries without colour.
    QColor colorAt(int index) const;
    QColor colorOfCurrentItem() const;
    // Makes the first entry equal to the colour (alpha included) current, inserting it at the
    // top under its #rrggbb name when none is; never emits activated(QColor).
    void selectColor(const QColor &color);

    QSize sizeHint() const override;

signals:
    void activated(const QColor &color);
    void highlighted(const QColor &color);

public slots:
    void emitActivatedColor(int index);
    void emitHighlightedColor(int index);

private:
    bool isMoreIndex(int index) const;

    bool m_showNames = true;
    QColor m_lastActivated;
    // The colour of the last colour entry that was current: what a cancelled colour dialog
    // returns to when no colour was ever activated.
    QColor m_lastCurrent;
    int m_userColors = 0;
    bool m_hasMore = false;
};
