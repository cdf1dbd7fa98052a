#pragma once

// A value of an opened file kept as it was read, with every indirect object it reaches, so
// that a save writes it again unchanged although the program has no record of its own for
// it (the XMP packet, page labels, viewer preferences, an action of a kind the editors do
// not know). The copy is independent of the parser: it stays valid after the file closes.
//
// The walk does not leave the value's own objects: a reference to a page becomes the
// page's index (the writer points it at the page it writes, or null), and a reference to
// the page tree, the catalog, an annotation, a form field or an outline item becomes null,
// since those are written anew by the program and have other numbers there. Strings are
// kept decrypted and stream data as stored (filtered, decrypted).

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <memory>

class PdfObject;
class PdfParser;

class PdfKeptObjects
{
public:
    PdfKeptObjects() = default;
    ~PdfKeptObjects();
    PdfKeptObjects(const PdfKeptObjects &) = delete;
    PdfKeptObjects &operator=(const PdfKeptObjects &) = delete;

    // Copies `value` (borrowed; a reference is followed) and what it reaches. Keys in
    // `dropKeys` are left out of the value's own dictionary (not of the objects below it).
    // Null when there is no value or it cannot be read; a part beyond the limits (depth,
    // object count, data size) is written as null in the copy.
    static std::shared_ptr<const PdfKeptObjects> capture(PdfParser &parser, PdfObject *value,
                                                         const QStringList &dropKeys = {});

    // The value itself (a direct object; its references name the indirect objects below).
    const PdfObject *root() const { return m_root; }
    // The indirect objects the value reaches, by their number in the source file, in the
    // order they were met.
    const QList<int> &objectNumbers() const { return m_order; }
    const PdfObject *object(int number) const { return m_objects.value(number, nullptr); }
    // The stored data of a stream object (filtered as stored, decrypted).
    QByteArray streamData(int number) const { return m_streamData.value(number); }
    // The 0-based page a reference names, -1 when it is no page (then it is one of the
    // objects above, or null when the walk left it out).
    int pageOf(int number) const { return m_pages.value(number, -1); }

private:
    PdfObject *m_root = nullptr;
    QMap<int, PdfObject *> m_objects;
    QList<int> m_order;
    QHash<int, QByteArray> m_streamData;
    QHash<int, int> m_pages;
    friend struct PdfKeptCapture;
};

using PdfKeptValue = std::shared_ptr<const PdfKeptObjects>;
