#pragma once

// The widget rows the import, extract and page-layout dialogs share: the two page boxes of
// "Pages from ... to:" (1-based, the one being edited never passes the other), the file row
// of a name and its Browse button, and the Cancel / "Ok" buttons.

class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace pagerange {

// A page box of 1 to 500 (the dialogs lower the maximum to the page count).
QSpinBox *pageBox(const char *name, QWidget *parent);
// The "to:" label between the two boxes, centred, named label_2 (its text is set by the
// dialog's translation).
QLabel *toLabel(QWidget *parent);
// The row under `first`: `select`, the from box, the label and the to box.
void layoutRange(QGridLayout *grid, QRadioButton *first, QRadioButton *select, QSpinBox *from,
                 QLabel *label, QSpinBox *to);

// The boxes for a document of that many pages: the whole range, both disabled.
void setPageCount(QSpinBox *from, QSpinBox *to, int pageCount);
// The whole range again, both boxes disabled ("All Pages", "Current Page").
void wholeRange(QSpinBox *from, QSpinBox *to);
void enableRange(QSpinBox *from, QSpinBox *to, bool enabled);
// The box being edited stops at the other one; the other one never moves.
void keepFromAtMostTo(QSpinBox *from, QSpinBox *to, int value);
void keepToAtLeastFrom(QSpinBox *from, QSpinBox *to, int value);

// The file row in `group`: the name over the whole first line, the Browse button at the
// right of the second, `label` (may be null) at its left.
void buildFileRow(QGroupBox *group, QLineEdit *&name, QPushButton *&browse,
                  QLabel *label = nullptr);
// Cancel and a button of the accept role (returned in `ok`; its text, "Ok", is set by the
// dialog's translation), named buttonBox.
QDialogButtonBox *okCancelButtons(QWidget *parent, QPushButton *&ok);

} // namespace pagerange
