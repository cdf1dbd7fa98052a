#pragma once

#include <QProxyStyle>

// The application's widget style: Fusion with a light, flat look. The colour theme is kept
// for callers that choose one; theme 0 is the only one.
class QtDotNetStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit QtDotNetStyle(int colorTheme = 0);

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    // The base style's icon, made when first drawn (see lazyIcon): the menu bar asks for its
    // overflow button's icon while the window is built.
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // A disabled icon is the base style's grey one at a third of its opacity: the tool
    // icons are mostly grey and black already, and grey alone left them looking enabled.
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                const QStyleOption *option) const override;

private:
    int m_theme = 0;
};
