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

private:
    int m_theme = 0;
};
