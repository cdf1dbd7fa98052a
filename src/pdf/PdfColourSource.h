#pragma once

// The colour a fill, stroke or text run was painted with as the file gave it: its colour
// space (a device space by name, or the space the resources named, kept with its tint
// transform, profile or palette) and its components. Shapes show the colour as RGB; a save
// writes the colour as read while the shape still shows the RGB it was read showing, so that
// a page written anew keeps its spot colours and readers convert them as they did before.

#include "pdf/PdfKeptObjects.h"

#include <QByteArray>
#include <QRgb>

#include <algorithm>

struct pdf_colour_source_t
{
    static constexpr int maxComponents = 32;

    // "DeviceGray", "DeviceRGB" or "DeviceCMYK" for a device space; empty when `space` holds
    // the file's colour space (root(): the resource entry as read, a name, an array or a
    // reference to one).
    QByteArray device;
    PdfKeptValue space;
    int count = 0;
    float components[maxComponents] = {};
    // The colour the shape was read showing (opaque RGB).
    QRgb shown = 0;
    // What else the state held for this side: overprint (0 unset, 1 off, 2 on), its mode
    // (0 unset, else the mode plus one) and the rendering intent's name (empty: unset).
    int overprint = 0;
    int overprintMode = 0;
    QByteArray intent;

    // Whether a shape showing `rgb` still shows this colour.
    bool shows(QRgb rgb) const { return qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb)) == shown; }
    bool sameSpace(const pdf_colour_source_t &other) const
    {
        return device == other.device && space == other.space;
    }
};
