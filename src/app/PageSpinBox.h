#pragma once

// The tool bar's page box: the current page's number, or its label when the document labels
// its pages ("iii", "A-2"). A label typed goes to the page it names; a page number still goes
// to that page when no page has it as its label.

#include <QSpinBox>
#include <QStringList>

class PageSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit PageSpinBox(QWidget *parent = nullptr);

    // One label a page, in page order; empty: the box shows page numbers.
    void setPageLabels(const QStringList &labels);
    const QStringList &pageLabels() const { return m_labels; }
    // The page (1 for the first) that `text` names: a label first, then a page number; 0 when
    // it names none.
    int pageOf(const QString &text) const;

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    QStringList m_labels;
};
