#pragma once

// Value types of the PDF loader: named destinations and the geometry of a page slot.

#include "core/gfx_geometry.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVector>

class PdfObject;

// A destination of the file: 1-based page (-1 when the target is no page of the file), and
// for "XYZ" destinations left, top (from the bottom of the page, as stored) and zoom cut to
// integers; 0 for the other kinds.
struct pdf_dest_t
{
    qint32 page = -1;
    qint32 left = 0;
    qint32 top = 0;
    qint32 zoom = 0;
};

// How a source page maps onto its page slot. width and height are the page's upper media
// corner (or its extent when the media box starts below zero at rotation 0), swapped at 270
// degrees; box is the crop box in slot coordinates (y downwards) that the slot shows;
// slotWidth and slotHeight the size the document gives the slot.
struct pdf_page_geometry_t
{
    int rotation = 0;
    double originX = 0;
    double originY = 0;
    double width = 0;
    double height = 0;
    gfx_rect_t box = {0, 0, 0, 0};
    // Offset (PDF units) added to the page's content before it is placed: an unturned page
    // whose crop box starts below zero has its box moved to 0, and its content moves with it.
    double shiftX = 0;
    double shiftY = 0;
    double slotWidth = 0;
    double slotHeight = 0;
};

// Rotation reduced to 0, 90, 180 or 270: taken modulo 360, and any value that is not a
// multiple of 90 counts as 0.
int normalizePageRotation(int rotate);

// The geometry of a page from its media and crop boxes (x0, y0, x1, y1 as the file gives
// them; a crop box of all zeros stands for the media box) and its /Rotate.
pdf_page_geometry_t pageGeometry(const gfx_rect_t &mediaBox, const gfx_rect_t &cropBox, int rotate);

// True the first time a numbered object is met on a walk (the number is then recorded);
// direct objects always pass.
bool markVisited(const PdfObject *object, QSet<int> &visited);

// Appends the text of a string, or of every string item of an array (field names of Hide,
// SubmitForm and ResetForm actions).
void appendTextList(const PdfObject *object, QVector<QString> &list);

class PdfParser;
class QColor;
// The colour under a key: 1 (grey), 3 (RGB) or 4 (CMYK) components 0..1, opaque;
// transparent for anything else.
QColor annotColor(PdfParser *parser, PdfObject *dict, const QString &key);
