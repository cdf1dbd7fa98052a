#include "app/QtDotNetStyle.h"

#include <QPalette>
#include <QStyleFactory>

QtDotNetStyle::QtDotNetStyle(int colorTheme)
    : QProxyStyle(QStyleFactory::create("Fusion"))
    , m_theme(colorTheme)
{
}

void QtDotNetStyle::polish(QPalette &palette)
{
    QProxyStyle::polish(palette);
    // A pale window and a grey-blue dark role behind the pages.
    palette.setColor(QPalette::Window, QColor(240, 243, 247));
    palette.setColor(QPalette::Button, QColor(236, 240, 245));
    palette.setColor(QPalette::Dark, QColor(128, 136, 148));
}
