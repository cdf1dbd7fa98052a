#pragma once

#include <QIcon>

#include <functional>

// An icon that is made when it is first drawn or measured rather than when it is set.
//
// Making an icon reads its image files, and the first image the toolkit reads by file loads
// every image-format plug-in it has: at start that cost tens of milliseconds before the first
// page could be painted, for icons of menus and overflow buttons that are rarely shown. The
// window's actions and the style's standard icons are made this way.
//
// With `present` the icon reads as not null before it is made (its source is known to
// exist): laying out a tool bar asks every button whether it has an icon, which would
// otherwise make the icons of buttons that are never painted (those in a bar's overflow).
QIcon lazyIcon(std::function<QIcon()> make, bool present = false);

// The icon of an image file (a compiled-in resource or a path). PNG files are decoded with
// their format named: an icon made from a file name otherwise asks every image-format
// plug-in whether it can read the file, which loads all of them and their libraries (WebP,
// MNG with a colour-management library, TIFF, SVG...) the first time, tens of milliseconds
// for a picture the built-in decoder reads anyway. Other files (SVG) go to the toolkit as
// they are. A PNG that cannot be decoded gives a null icon, as QIcon(path) does.
QIcon fileIcon(const QString &path);

// Makes the freedesktop icon theme available where the desktop names none: the theme the
// program installs with it (Adwaita), looked for in the desktop's icon folders, which a
// platform without a desktop theme (no session, the offscreen platform) does not search.
void useDesktopIconTheme();
