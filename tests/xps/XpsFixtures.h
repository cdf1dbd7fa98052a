#pragma once

// Small XPS packages made by the tests: the parts of a one-page (or n-page) document around
// given page markup, written as a zip archive through the package writer, and raw archives
// whose entries declare what the test wants (for damaged and hostile packages).

#include "xps/ZipPackage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

namespace xpsfixtures {

using Parts = QList<QPair<QString, QByteArray>>;

inline QByteArray packageRels(const QByteArray &extra = {})
{
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\"><Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/"
           "2005/06/fixedrepresentation\" Target=\"/FixedDocumentSequence.fdseq\"/>"
        + extra + "</Relationships>";
}

// The parts of a document whose pages hold the given markup (FixedPage children).
inline Parts documentParts(const QList<QByteArray> &pages, int width = 816, int height = 1056)
{
    Parts parts;
    parts << qMakePair(QString("_rels/.rels"), packageRels());
    parts << qMakePair(QString("FixedDocumentSequence.fdseq"),
                       QByteArray("<FixedDocumentSequence><DocumentReference "
                                  "Source=\"Documents/1/FixedDocument.fdoc\"/>"
                                  "</FixedDocumentSequence>"));
    QByteArray fdoc = "<FixedDocument>";
    for (int i = 0; i < pages.size(); ++i) {
        fdoc += "<PageContent Source=\"Pages/" + QByteArray::number(i + 1) + ".fpage\"/>";
        parts << qMakePair(QString("Documents/1/Pages/%1.fpage").arg(i + 1),
                           "<FixedPage Width=\"" + QByteArray::number(width) + "\" Height=\""
                               + QByteArray::number(height) + "\">" + pages.at(i) + "</FixedPage>");
    }
    fdoc += "</FixedDocument>";
    parts << qMakePair(QString("Documents/1/FixedDocument.fdoc"), fdoc);
    return parts;
}

// Replaces (or adds) a part.
inline void setPart(Parts &parts, const QString &name, const QByteArray &bytes)
{
    for (auto &p : parts) {
        if (p.first == name) {
            p.second = bytes;
            return;
        }
    }
    parts << qMakePair(name, bytes);
}

inline void removePart(Parts &parts, const QString &name)
{
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i).first == name) {
            parts.removeAt(i);
            return;
        }
    }
}

// The words of each page of sizedTextPages.
inline QStringList sizedTextWords()
{
    return {"Letter alpha words", "Second bravo page", "Landscape charlie end"};
}

// Three pages of different sizes (Letter, A4, Letter landscape, in 1/96 inch), each with one
// line of text in the given TrueType font, with the markup libgxps requires.
inline Parts sizedTextPages(const QByteArray &font)
{
    const int sizes[3][2] = {{816, 1056}, {794, 1123}, {1056, 816}};
    Parts parts = documentParts({"", "", ""});
    for (int i = 0; i < 3; ++i) {
        setPart(parts, QString("Documents/1/Pages/%1.fpage").arg(i + 1),
                "<FixedPage xml:lang=\"en\" Width=\"" + QByteArray::number(sizes[i][0])
                    + "\" Height=\"" + QByteArray::number(sizes[i][1])
                    + "\"><Glyphs FontUri=\"/f.ttf\" FontRenderingEmSize=\"24\" OriginX=\"96\" "
                      "OriginY=\"144\" Fill=\"#000000\" UnicodeString=\""
                    + sizedTextWords().at(i).toUtf8() + "\"/></FixedPage>");
    }
    setPart(parts, "f.ttf", font);
    return parts;
}

// Writes the parts as a zip package at path; false when the writer fails.
inline bool writePackage(const QString &path, const Parts &parts)
{
    ZipPackageWriter writer(path);
    for (const auto &p : parts) {
        if (!writer.addFile(p.first, p.second))
            return false;
    }
    return writer.close();
}

inline QByteArray packageBytes(const Parts &parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.xps");
    if (!writePackage(path, parts))
        return QByteArray();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// One entry of a raw archive: the stored data (already compressed when deflated) and the
// sizes and check sum the headers declare.
struct RawEntry
{
    QByteArray name;
    QByteArray data;
    quint32 declaredSize = 0;
    quint32 crc = 0;
    bool deflated = false;
};

inline RawEntry storedEntry(const QByteArray &name, const QByteArray &bytes)
{
    RawEntry e;
    e.name = name;
    e.data = bytes;
    e.declaredSize = quint32(bytes.size());
    e.crc
        = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    return e;
}

// Bytes deflated without a zlib header, as a zip entry holds them.
inline QByteArray deflatedRaw(const QByteArray &bytes)
{
    z_stream s {};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&s, uLong(bytes.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// A zip archive written byte by byte, so that its headers can say anything.
inline QByteArray rawZip(const QList<RawEntry> &entries)
{
    QByteArray out, central;
    auto u16 = [](QByteArray &b, quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    auto u32 = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    for (const RawEntry &e : entries) {
        const quint32 offset = quint32(out.size());
        const quint16 method = e.deflated ? 8 : 0;
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, method);
        u16(out, 0);
        u16(out, 0);
        u32(out, e.crc);
        u32(out, quint32(e.data.size()));
        u32(out, e.declaredSize);
        u16(out, quint16(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += e.data;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, method);
        u16(central, 0);
        u16(central, 0);
        u32(central, e.crc);
        u32(central, quint32(e.data.size()));
        u32(central, e.declaredSize);
        u16(central, quint16(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += e.name;
    }
    const quint32 centralAt = quint32(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint16(entries.size()));
    u16(out, quint16(entries.size()));
    u32(out, quint32(central.size()));
    u32(out, centralAt);
    u16(out, 0);
    return out;
}

// The raw entries of a package's parts, stored.
inline QList<RawEntry> rawEntries(const Parts &parts)
{
    QList<RawEntry> list;
    for (const auto &p : parts)
        list << storedEntry(p.first.toUtf8(), p.second);
    return list;
}

} // namespace xpsfixtures
