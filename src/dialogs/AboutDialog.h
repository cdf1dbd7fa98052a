#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the application icon, name, build, a link to the web site (the "web_site"
// setting; none when it is empty) and an Ok button.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QPushButton *okButton() const { return pushButton; }
    QLabel *linkLabel() const { return label_5; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();

    QLabel *label = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_5 = nullptr;
    QLabel *label_2 = nullptr;
    QPushButton *pushButton = nullptr;
};

// The place that centres a window of frame size (w, h) on a screen: the screen's last pixel
// column and row minus the size, halved and truncated towards zero.
QPoint centredTopLeft(const QRect &screen, int w, int h);
