/*
 * Builds the About box at fixed pixel positions with no layout, so the 512 by 220 window size and
 * the widget rectangles have to change together. The constructor creates the labels and the
 * button, lets retranslateUi fill the window title and button text, and last moves the window to
 * the point centredTopLeft works out. A later language change runs retranslateUi again, which
 * touches only those two texts.
 */
#include "dialogs/AboutDialog.h"

#include "core/ProductVersion.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

// For a 1920 by 1080 screen at the origin, right() is 1919 and bottom() is 1079, so a 512 by 220
// window goes to (1407 / 2, 859 / 2) = (703, 429).
QPoint centredTopLeft(const QRect &screen, int w, int h)
{
    return QPoint((screen.right() - w) / 2, (screen.bottom() - h) / 2);
}

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("AboutDialog");
    setFixedSize(512, 220);
    setStyleSheet(QString());

    label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(20, 20, 141, 131);
    label->setPixmap(QPixmap(":/new/prefix1/app_icons/app.png")
                         .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    label_3 = new QLabel(this);
    label_3->setObjectName("label_3");
    label_3->setGeometry(160, 20, 341, 41);
    QFont big = label_3->font();
    big.setPointSize(22);
    label_3->setFont(big);
    label_3->setText(QStringLiteral("Quorvel Scrivet ") + QLatin1String(scrivetversion::kRelease));

    label_4 = new QLabel(this);
    label_4->setObjectName("label_4");
    label_4->setGeometry(160, 60, 331, 20);
    label_4->setText("build");

    // The web site is a deployment setting; without one there is no link.
    const QString site = QSettings().value("web_site").toString().trimmed();
    // Created even when there is no site, so linkLabel() then gives an empty label, not null.
    label_5 = new QLabel(this);
    label_5->setObjectName("label_5");
    label_5->setGeometry(160, 110, 311, 16);
    // The test is case-sensitive; a value without one of these schemes, such as a bare host name,
    // leaves the label empty.
    if (site.startsWith("http://") || site.startsWith("https://")) {
        label_5->setTextFormat(Qt::RichText);
        // Both %1 places take the same escaped text; without the escaping a quote in the setting
        // would end the href attribute.
        label_5->setText(QString("<a href=\"%1\"><span style=\" text-decoration: underline; "
                                 "color:#0000ff;\">%1</span></a>")
                             .arg(site.toHtmlEscaped()));
        label_5->setOpenExternalLinks(true);
    }

    label_2 = new QLabel(this);
    label_2->setObjectName("label_2");
    label_2->setGeometry(30, 180, 341, 16);
    label_2->setText("Copyright (C) Larkspire. All rights reserved.");

    pushButton = new QPushButton(this);
    pushButton->setObjectName("pushButton");
    pushButton->setGeometry(390, 180, 91, 23);
    connect(pushButton, &QPushButton::clicked, this, &QDialog::close);

    retranslateUi();
    label_4->setText(QStringLiteral("Build ") + QLatin1String(scrivetversion::kBuild));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect frame = frameGeometry();
        move(centredTopLeft(screen->geometry(), frame.width(), frame.height()));
    }
}

void AboutDialog::retranslateUi()
{
    setWindowTitle(tr("About"));
    pushButton->setText(tr("Ok"));
}

void AboutDialog::mousePressEvent(QMouseEvent *)
{
    // A press on the background does nothing (no drag, no close).
}

void AboutDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}
