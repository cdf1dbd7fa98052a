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
#include <QSet>

#include <memory>
#include <vector>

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

struct pdf_object_graph_limits_t
{
    // Most objects one copy may hold, and most stored stream bytes in all.
    int maxObjects = 256;
    qint64 maxBytes = qint64(1) << 30;
    // Keys of the root that are neither copied nor followed.
    QSet<QString> rootKeysLeftOut;
};

// Copies the indirect object `number` and every object it refers to, directly or through
// others (a stream's /Length is not followed: a writer writes its own). Null, logged, when
// the object cannot be read, a stream's data cannot be read, a stream is encrypted with a
// crypt filter of its own, or the limits are passed.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// The copy of an image XObject for a writer, without what a written file cannot honour:
// its /OC entry (a copy would name groups of its own, apart from the document's; the writer
// marks the image's layer in the page content instead), the structure tree's entries, and
// alternate or outside versions of the image.
std::shared_ptr<const pdf_object_graph_t> pdfCopyImageObjectGraph(PdfParser *parser, int number,
                                                                  int generation);

// One 64-bit key for an object number and generation.
quint64 pdfObjectKey(int number, int generation);
