#pragma once

// An object of an opened file together with every object it refers to, copied out of the
// parser so that a writer can put them into another file as they were: values as parsed
// (references keep their numbers in the source file) and streams with their stored bytes
// (decrypted, their filters not applied). An image read from a file keeps one, so that a
// save can write the image's own encoded stream, colour space, masks and functions instead
// of re-encoding the decoded pixels.
//
// A copy is immutable once made and is shared between the shapes that show the same object.
// It is made with the walk that keeps other parts of a file (PdfKeptObjects::collectObject)
// and holds that set, so that a writer writes it with the other kept objects, each object
// once per file.

#include "pdf/PdfKeptObjects.h"

#include <QByteArray>
#include <QPainterPath>
#include <QRectF>
#include <QSet>

#include <memory>
#include <vector>

class PdfDictionary;
class PdfObject;
class PdfParser;

struct pdf_copied_object_t
{
    pdf_copied_object_t() = default;
    pdf_copied_object_t(pdf_copied_object_t &&) = default;
    pdf_copied_object_t &operator=(pdf_copied_object_t &&) = default;
    ~pdf_copied_object_t();

    // Number and generation in the source file; 0 for a direct object (the root only).
    int number = 0;
    int generation = 0;
    // The value; for a stream, its dictionary (as a PdfStream; the kept set's object).
    std::shared_ptr<const PdfObject> value;
    // A stream's stored bytes, decrypted, filters kept.
    QByteArray data;

    bool isStream() const;
};

struct pdf_object_graph_t
{
    // The source parser's serial: numbers of two graphs name the same object only when
    // their sources are the same.
    quint64 source = 0;
    // The root first, then the objects it reaches, each once.
    std::vector<pdf_copied_object_t> objects;
    // The same objects as a kept set, which a writer writes.
    PdfKeptValue kept;

    const pdf_copied_object_t &root() const { return objects.front(); }
    // The copied object with this number and generation, or null.
    const pdf_copied_object_t *find(int number, int generation) const;
};

// A shading that a page paints (by the sh operator or as a shading pattern's fill), or a
// tiling pattern it fills with, that was read into a picture: the shading as the file holds
// it and where it was painted, so that a save can paint the shading again while the shape
// still shows that picture.
struct pdf_shading_source_t
{
    // The shading dictionary or stream with its functions and colour space.
    std::shared_ptr<const pdf_object_graph_t> shading;
    // Painted as a shading pattern's fill, where the shading's /Background shows, rather
    // than by sh, which leaves it out.
    bool patternFill = false;
    // Shading space to the shape's page units (y down) as read.
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    // The shape's rectangle as read: a move or resize of the shape maps it onto the new one.
    QRectF rect;
    // Whether the shading paints beyond that rectangle (an unbounded or extended shading the
    // page's edges cut): the shape then shows only what falls inside it.
    bool beyondRect = false;
    // The cache key of the picture the shape was read with.
    qint64 imageKey = 0;
    // A tiling pattern's stream (/PatternType 1) in place of a shading is painted as a
    // pattern fill, the matrix being the pattern's; an uncoloured one (/PaintType 2) in
    // this RGB colour.
    bool uncoloured = false;
    double colour[3] = {0, 0, 0};
    // A stencil (an image mask) the tiling pattern paints through, null for an area's fill,
    // and the stencil's unit square to the shape's page units as read.
    std::shared_ptr<const pdf_object_graph_t> stencil;
    double stencilMatrix[6] = {1, 0, 0, 1, 0, 0};

    // In place of a shading: an XObject (a transparency group, or an image or form painted
    // under a soft mask or blend mode) that the page painted by Do and that was read into one
    // picture. `matrix` is then the space Do painted it in, and these are the graphics state
    // parameters and the clip that applied, so that a save paints it again as read.
    std::shared_ptr<const pdf_object_graph_t> xobject;
    // The soft mask's group form (null for none), the space the mask was set in (to page
    // units, y down), its subtype and backdrop (/BC, empty when the file gave none).
    std::shared_ptr<const pdf_object_graph_t> softMask;
    double softMaskMatrix[6] = {1, 0, 0, 1, 0, 0};
    bool luminosity = false;
    std::vector<float> backdrop;
    int blendMode = 0;
    double fillAlpha = 1;
    double strokeAlpha = 1;
    // The clip in force, page units; clipped false when nothing clipped.
    QPainterPath clip;
    bool clipped = false;
};

struct pdf_object_graph_limits_t
{
    // Most objects one copy may hold, and most stored stream bytes in all.
    int maxObjects = 256;
    qint64 maxBytes = qint64(1) << 30;
    // Keys of the root that are neither copied nor followed.
    QSet<QString> rootKeysLeftOut;
    // When set, the root's /ColorSpace becomes a copy of this value (the objects it refers
    // to are copied as well): an image drawn in a device space that the resources of its
    // content map to a default space keeps its colours in a file written without them. The
    // root is then no longer the file's object: the copy holds it as a direct root (number
    // 0) with its data, which a writer writes as an object of its own.
    const PdfObject *rootColorSpace = nullptr;
    // When set, the objects below the root are shared with other copies made with the same
    // cache while those live (see PdfKeptCache) instead of being read and copied again.
    PdfKeptCache *cache = nullptr;
};

// Copies the indirect object `number` and every object it refers to, directly or through
// others (a stream's /Length is not followed: a writer writes its own). The root is numbered
// as in the file unless the limits change its colour space. Null, logged, when
// the object cannot be read, a stream's data cannot be read, a stream is encrypted with a
// crypt filter of its own, or the limits are passed.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// The same for a direct dictionary (the root, numbered 0 in the copy) and every indirect
// object it refers to; null for anything else.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectObjectGraph(PdfParser *parser, const PdfObject *value,
                         const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// A stream that is not an object of the file (the root, numbered 0 in the copy; an inline
// image made an image XObject) with the dictionary given (taken over) and its stored bytes,
// together with every indirect object its dictionary refers to. Null, logged, as
// pdfCopyObjectGraph.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectStreamGraph(PdfParser *parser, PdfDictionary *dict, const QByteArray &data,
                         const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// The copy of a shading as a resource or pattern entry names it: a reference, or a shading
// dictionary written in place.
std::shared_ptr<const pdf_object_graph_t> pdfCopyShadingObjectGraph(PdfParser *parser,
                                                                    const PdfObject *entry);

// The copy of an image XObject for a writer, without what a written file cannot honour:
// its /OC entry (a copy would name groups of its own, apart from the document's; the writer
// marks the image's layer in the page content instead), the structure tree's entries, and
// alternate or outside versions of the image. With `colorSpace`, that space stands for the
// image's own (see pdf_object_graph_limits_t::rootColorSpace).
std::shared_ptr<const pdf_object_graph_t>
pdfCopyImageObjectGraph(PdfParser *parser, int number, int generation,
                        const PdfObject *colorSpace = nullptr);

// One 64-bit key for an object number and generation.
quint64 pdfObjectKey(int number, int generation);
