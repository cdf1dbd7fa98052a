// The document outline and the document's embedded files (name tree, file
// specifications, embedded file streams).

#include "writer/QPDFWriter.h"

#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"

#include <QScopedValueRollback>

#include <cstdio>

void QPDFWriter::writeOutlines(std::vector<outline_record_t> &outlines)
{
    if (!m_outlines || m_outlinesNumber < 0)
        return;
    beginObject(m_outlinesNumber, true);
    const int n = int(outlines.size());
    if (n == 0) {
        xprintf("<</Type/Outlines /Count 0>> \nendobj\n");
        return;
    }
    // Top-level items: entry 0 and its next siblings; /Last names the last of them.
    int last = 0;
    int topCount = 1;
    for (int i = outlines[0].nextSibling; i > 0 && i < n && topCount <= n;
         i = outlines[size_t(i)].nextSibling) {
        last = i;
        ++topCount;
    }
    outlines[0].objectNumber = beginObject(-1, false);
    if (last > 0)
        outlines[size_t(last)].objectNumber = beginObject(-1, false);
    xprintf("<</Type/Outlines /First %d 0 R  /Last %d 0 R  /Count %d >> \nendobj\n",
            outlines[0].objectNumber, outlines[size_t(last)].objectNumber, n);
    for (int i = 0; i < n; ++i) {
        if (!outlines[size_t(i)].written)
            writeOutlineItem(outlines, i);
    }
}

void QPDFWriter::writeOutlineItem(std::vector<outline_record_t> &outlines, int index)
{
    const int n = int(outlines.size());
    if (index < 0 || index >= n)
        return;
    auto numberOf = [&](int i) {
        outline_record_t &r = outlines[size_t(i)];
        if (r.objectNumber < 0)
            r.objectNumber = beginObject(-1, false);
        return r.objectNumber;
    };
    // The destination: the item's actions when it has any, else its page. The action
    // objects are written before the item that refers to them.
    const int self = numberOf(index);
    QString actionText;
    const QByteArray keptDest = keptOutlineDest(outlines[size_t(index)], self);
    if (keptDest.isEmpty())
        writeAdditionalActions(actionText, outlines[size_t(index)].actions, self);
    outline_record_t &item = outlines[size_t(index)];
    beginObject(self, true);
    xprintf("<</Title ");
    writeString(item.title, self);
    writeRaw(actionText.toLatin1());
    int pageObject = 0;
    double pageHeight = 0;
    if (!keptDest.isEmpty())
        writeRaw(" /Dest " + keptDest);
    else if (actionText.isEmpty() && destinationPage(item.page, pageObject, pageHeight))
        xprintf(" /Dest [%d 0 R /XYZ null null null]", pageObject);
    const int parent = item.parent;
    xprintf(" /Parent %d 0 R", parent >= 0 && parent < n ? numberOf(parent) : m_outlinesNumber);
    if (item.previousSibling >= 0 && item.previousSibling < n)
        xprintf(" /Prev %d 0 R", numberOf(item.previousSibling));
    if (item.firstChild > 0 && item.firstChild < n) {
        xprintf(" /First %d 0 R", numberOf(item.firstChild));
        const int lastChild
            = item.lastChild > 0 && item.lastChild < n ? item.lastChild : item.firstChild;
        xprintf(" /Last %d 0 R", numberOf(lastChild));
    }
    // A closed item counts its children negative, so that readers show it closed too.
    if (item.childCount > 0)
        xprintf(" /Count %d", item.open ? item.childCount : -item.childCount);
    if (item.nextSibling > 0 && item.nextSibling < n)
        xprintf(" /Next %d 0 R", numberOf(item.nextSibling));
    item.written = true;
    xprintf("/F %d /C[ %f %f %f ] >>\nendobj\n", item.style & 3, qBound(0, item.red, 255) / 255.0,
            qBound(0, item.green, 255) / 255.0, qBound(0, item.blue, 255) / 255.0);
}

QByteArray QPDFWriter::keptOutlineDest(const outline_record_t &item, int owner)
{
    const PdfKeptObjects *kept = item.destAsRead.get();
    // A page left out of the save (a page range) gets no destination, as a GoTo to it.
    if (!kept || item.destFieldsAsRead != outlineDestFields(item.page, item.actions)
        || !keptDestUsable(kept->root(), item.page))
        return QByteArray();
    // Objects the destination reaches are written now, before the item; its page is the
    // one the item leads to.
    const QScopedValueRollback<int> page(m_keptDestPage, qMax(0, item.page));
    QByteArray text = keptValueText(item.destAsRead, kept->root(), owner);
    writeKeptObjects();
    return text;
}

void QPDFWriter::writeEmbeddedFiles(QVector<pdf_attachment_t> &attachments)
{
    if (!m_embeddedFiles || m_embeddedFilesNumber < 0)
        return;
    for (pdf_attachment_t &a : attachments) {
        if (!a.documentLevel)
            continue;
        // A file still sealed with the document's key goes out as stored (the save keeps
        // the file's encryption): its stream and what it reaches are numbered now and
        // written after the /Filespec.
        const PdfKeptValue sealed = a.lockedReader ? a.storedFile : PdfKeptValue();
        const QByteArray sealedRef = sealed ? keptValueText(sealed, sealed->root(), 0) : "";
        const int s = beginObject(-1, true);
        a.objectNumber = s;
        xprintf("<<\n/Type /Filespec\n/F ");
        writeString(a.name, s);
        xprintf(" /UF ");
        writeString(a.name, s);
        xprintf("  /Desc ");
        writeString(a.description, s);
        if (sealed) {
            writeRaw("\n/EF <</F " + sealedRef + " /UF " + sealedRef + ">>\n>>\nendobj\n");
            writeKeptObjects();
            continue;
        }
        const int e = beginObject(-1, false);
        xprintf("\n/EF <</F %d 0 R /UF %d 0 R>>\n>>\nendobj\n", e, e);
        const int k = beginObject(-1, false);
        beginObject(e, true);
        // A file that does not shrink (a photo, an archive) is stored as it is.
        const bool compress = m_compressStreams && worthCompressing(a.fileData);
        if (compress)
            xprintf("<<\n/Type /EmbeddedFile\n/Filter/FlateDecode\n/Length %d 0 R \n>>\n", k);
        else
            xprintf("<<\n/Type /EmbeddedFile\n/Length %d 0 R \n>>\n", k);
        xprintf("stream\n");
        const int length
            = writeCompressed(a.fileData.constData(), int(a.fileData.size()), e, compress, true);
        xprintf("endstream\nendobj\n");
        beginObject(k, true);
        xprintf("%d\nendobj\n", length);
    }
    // The keys the file's tree listed the files under, while every file written has one
    // and they still rise in list order (a name tree is sorted by its keys); else keys of
    // one fixed width, so that their text order is their list order.
    bool ownKeys = true;
    QByteArray previous;
    bool first = true;
    for (const pdf_attachment_t &a : std::as_const(attachments)) {
        if (!a.documentLevel || a.objectNumber < 0)
            continue;
        if (a.treeKey.isEmpty() || (!first && !(previous < a.treeKey))) {
            ownKeys = false;
            break;
        }
        previous = a.treeKey;
        first = false;
    }
    int width = 4;
    for (qsizetype count = attachments.size(); count >= 10000; count /= 10)
        ++width;
    beginObject(m_embeddedFilesNumber, true);
    xprintf("<<\n/Names [");
    for (qsizetype j = 0; j < attachments.size(); ++j) {
        const pdf_attachment_t &a = attachments.at(j);
        if (!a.documentLevel || a.objectNumber < 0)
            continue;
        char key[32];
        std::snprintf(key, sizeof key, "%0*d", width, int(j + 1));
        writeRaw("(");
        writeEscapedBytes(ownKeys ? a.treeKey : QByteArray(key), m_embeddedFilesNumber);
        xprintf(") % d 0 R ", a.objectNumber);
    }
    xprintf("]\n>>\nendobj\n");
}
