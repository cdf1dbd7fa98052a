#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

// Small PDF files built by the tests themselves: numbered objects, a classic
// cross-reference table with exact offsets, and incremental updates on top.
namespace pdffixture {

// "n 0 obj\n<body>\nendobj\n" for each object, the table, the trailer (given without
// its << >>) and "startxref". /Size is added unless the trailer text has one.
inline QByteArray build(const QMap<int, QByteArray> &objects, const QByteArray &trailer,
                        const QByteArray &header = "%PDF-1.4\n")
{
    QByteArray out = header;
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = out.size();
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    const int size = objects.isEmpty() ? 1 : objects.lastKey() + 1;
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        if (offsets.contains(n))
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
        else
            out += "0000000000 65535 f \n";
    }
    QByteArray t = trailer;
    if (!t.contains("/Size"))
        t += " /Size " + QByteArray::number(size);
    out += "trailer\n<< " + t + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

// The offset that the file's last "startxref" names.
inline qsizetype lastStartXref(const QByteArray &file)
{
    const qsizetype at = file.lastIndexOf("startxref");
    return file.mid(at + 9).trimmed().split('\n').first().toLongLong();
}

// Appends an update: the objects, a table with one subsection per object, and a trailer
// with /Prev pointing at the previous table.
inline QByteArray update(const QByteArray &base, const QMap<int, QByteArray> &objects,
                         const QByteArray &trailer)
{
    QByteArray out = base;
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets[it.key()] = out.size();
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    out += "xref\n";
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        out += QByteArray::number(it.key()) + " 1\n"
            + QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< " + trailer + " /Prev " + QByteArray::number(lastStartXref(base))
        + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

// A catalog (1), a page tree root (2) with the given extra entries and kids, and pages
// from object 3 on with the given bodies.
inline QByteArray simpleDocument(const QList<QByteArray> &pageBodies,
                                 const QByteArray &rootExtra = QByteArray())
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pageBodies.size(); ++i) {
        kids += QByteArray::number(3 + i) + " 0 R ";
        objects[3 + i] = "<< /Type /Page /Parent 2 0 R " + pageBodies.at(i) + " >>";
    }
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count "
        + QByteArray::number(pageBodies.size()) + " " + rootExtra + " >>";
    return build(objects, "/Root 1 0 R");
}

} // namespace pdffixture
