#pragma once

#include <QIcon>

#include <functional>

// An icon that is made when it is first drawn or measured rather than when it is set.
//
// Making an icon reads its image files, and the first image the toolkit reads by file loads
// every image-format plug-in it has: at start that cost tens of milliseconds before the first
// page could be painted, for icons of menus and overflow buttons that are rarely shown. The
// window's actions and the style's standard icons are made this way.
QIcon lazyIcon(std::function<QIcon()> make);
