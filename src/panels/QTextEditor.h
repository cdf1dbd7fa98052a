#pragma once

// The editing surface of the formatted-text window: a rich-text edit that can show a picture
// of the page under the text (it scrolls with the text) and always marks the page's right
// and bottom edges, so that the user sees where the text will land.

#include <QImage>
#include <QTextEdit>

class QTextEditor : public QTextEdit
{
    Q_OBJECT

public:
    explicit QTextEditor(QWidget *parent = nullptr);

    // Keeps the page picture and hides it until setShowPageImage(true).
    void setPageImage(const QImage &image);
    void setShowPageImage(bool show);
    const QImage &pageImage() const { return m_pageImage; }
    bool showsPageImage() const { return m_showPage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_pageImage;
    bool m_showPage = false;
};
