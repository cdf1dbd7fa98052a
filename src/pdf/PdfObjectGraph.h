#pragma once

// An object of an opened file together with every object it refers to, copied out of the
// parser so that a writer can put them into another file as they were: values as parsed
// (references keep their numbers in the source file) and streams with their stored bytes
// (decrypted, their filters not applied). An image read from a file keeps one, so that a
// save can write the image's own encoded stream, colour space, masks and functions instead
// of re-encoding the decoded pixels.
//
// A copy is immutable once made and is shared between the shapes that show the same object.

#include <QByteArray>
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
    // The value; for a stream, its dictionary (as a PdfStream without data).
    std::unique_ptr<PdfObject> value;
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
    // When set, the root's /ColorSpace becomes a copy of this value (the objects it refers
    // to are copied as well): an image drawn in a device space that the resources of its
    // content map to a default space keeps its colours in a file written without them.
    const PdfObject *rootColorSpace = nullptr;
};

// Copies the indirect object `number` and every object it refers to, directly or through
// others (a stream's /Length is not followed: a writer writes its own). Null, logged, when
// the object cannot be read, a stream's data cannot be read, a stream is encrypted with a
// crypt filter of its own, or the limits are passed.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// A stream that is not an object of the file (number 0), with the dictionary given (taken
// over) and its stored bytes, together with the objects of the parser that its dictionary
// refers to. Null, logged, as pdfCopyObjectGraph.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectStreamGraph(PdfParser *parser, PdfDictionary *dict, const QByteArray &data,
                         const pdf_object_graph_limits_t &limits = pdf_object_graph_limits_t());

// The copy of an image XObject for a writer, without what a written file cannot honour:
// optional content (the writer writes no optional-content properties), the structure tree's
// entries, and alternate or outside versions of the image.
std::shared_ptr<const pdf_object_graph_t>
pdfCopyImageObjectGraph(PdfParser *parser, int number, int generation,
                        const PdfObject *colorSpace = nullptr);

// One 64-bit key for an object number and generation.
quint64 pdfObjectKey(int number, int generation);
