#pragma once

#include <QString>

// Offers the program for PDF and XPS files on the desktop: an XDG desktop entry
// "quorvel-scrivet.desktop" in $XDG_DATA_HOME/applications (~/.local/share/applications) that
// names the program as a capable handler of their MIME types. It never changes which program
// is the default (mimeapps.list is left alone). Written again only when its text changes,
// then the folder's MIME cache is refreshed by update-desktop-database in the background;
// failures go to the debug log only.
void registerFileAssociations(const QString &executable);

// The desktop entry's text for an executable path.
QString desktopEntryText(const QString &executable);

// One argument of a desktop entry's Exec key: quoted and escaped by the Desktop Entry rules
// (reserved characters quoted, '"', '`', '$' and '\' escaped inside the quotes, '%' doubled,
// then the string escape of the backslashes). Empty when the text cannot be written there
// (control characters).
QString desktopExecArgument(const QString &argument);
