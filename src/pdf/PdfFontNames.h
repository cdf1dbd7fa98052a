#pragma once

// Translation between the display names of the fourteen standard PDF fonts (as form fields
// and the font pickers show them, for example "Helvetica Bold Italic"), their PostScript
// names (as PDF files write them, for example "Helvetica-BoldOblique") and Qt fonts.

#include <QFont>
#include <QString>

// The PostScript name for a display name; any other name loses its spaces, and a name that
// is then empty becomes "Helvetica".
QString standardFontPostScriptName(const QString &displayName);
// The display name for a font family name: one of the twelve Helvetica, Times and Courier
// names when the family looks like one of them, else the name split into words.
QString standardFontDisplayName(const QString &familyName);
// A Qt font for a family name: a standard family, else the best match among the installed
// families, else the name itself; weight and style from the words in the name. Needs a
// QGuiApplication.
QFont fontFromFamilyName(const QString &familyName);
