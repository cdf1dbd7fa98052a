#include "app/QtDotNetStyle.h"

#include "panels/LazyIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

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

QIcon QtDotNetStyle::standardIcon(StandardPixmap which, const QStyleOption *option,
                                  const QWidget *widget) const
{
    // The icon keeps what the base style reads of the option and the widget: the direction.
    Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    if (option)
        direction = option->direction;
    else if (widget)
        direction = widget->layoutDirection();
    QPointer<QStyle> style(const_cast<QtDotNetStyle *>(this));
    return lazyIcon([style, which, direction] {
        QStyleOption made;
        made.direction = direction;
        // A style replaced meanwhile leaves the icon to the application's present one.
        QStyle *from = style ? static_cast<QtDotNetStyle *>(style.data())->baseStyle()
                             : QApplication::style();
        return from->standardIcon(which, &made, nullptr);
    });
}

QPixmap QtDotNetStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                           const QStyleOption *option) const
{
    // The base styles read the option's palette: a caller without one gets the
    // application's.
    QStyleOption fallback;
    if (!option) {
        fallback.palette = QGuiApplication::palette();
        option = &fallback;
    }
    const QPixmap base = QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    if (mode != QIcon::Disabled || base.isNull())
        return base;
    QPixmap faded(base.size());
    faded.setDevicePixelRatio(base.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, base);
    return faded;
}
