/*
 * Signs one field of a PDF by appending an incremental update to a copy of the file, so the bytes
 * already there keep their places. signFileIncrementally is the outer path: writeSignatureUpdate
 * fills a temporary file, the signer works on it with the ByteRange left in `sig`, and a rename
 * puts the result in place. The update is built in memory, and each object's absolute offset is
 * noted just before its text is added, so offsets and text have to advance together. For an
 * encrypted source, strings and streams are encrypted for the object number they are written
 * under.
 */
#include "writer/SignatureUpdate.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"
#include "pdf/PdfUtils.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "writer/PDFWriteSignature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// Gives the free functions here a translation context, which a QObject class would otherwise
// supply.
QString tr(const char *text)
{
    return QCoreApplication::translate("SignatureUpdate", text);
}

// UTF-16BE behind a byte order mark, by which a PDF reader recognises Unicode text: "A" becomes FE
// FF 00 41.
QByteArray utf16WithMark(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf16BE);
    return QByteArray("\xFE\xFF", 2) + QByteArray(encoder(text));
}

// The number of the last cross-reference section the file's "startxref" names.
qint64 lastStartXref(QFile &file)
{
    // Only the last 2048 bytes, or the whole of a shorter file, are searched; a "startxref"
    // further from the end counts as not found.
    const qint64 size = file.size();
    const qint64 tail = qMin<qint64>(size, 2048);
    if (!file.seek(size - tail))
        return -1;
    const QByteArray bytes = file.read(tail);
    // The last occurrence counts, because earlier updates leave their own "startxref" in the file.
    const qsizetype at = bytes.lastIndexOf("startxref");
    if (at < 0)
        return -1;
    bool ok = false;
    // The 9 skips the word itself. The outer trim drops the line break after it and the inner one
    // a carriage return before the newline, so "startxref", CR LF, "5120", CR LF gives 5120.
    const qint64 offset = bytes.mid(at + 9).trimmed().split('\n').first().trimmed().toLongLong(&ok);
    return ok && offset > 0 && offset < size ? offset : -1;
}

// Whether the cross-reference section at `offset` is a stream object rather than an
// "xref" table.
bool lastXrefIsStream(QFile &file, qint64 offset)
{
    if (!file.seek(offset))
        return false;
    // A cross-reference stream begins with an object header such as "12 0 obj", so a leading digit
    // tells it from the word "xref". Anything else, an empty read included, counts as a table.
    const QByteArray head = file.read(32).trimmed();
    return !head.startsWith("xref") && !head.isEmpty()
        && std::isdigit(static_cast<unsigned char>(head.at(0)));
}

// An update's cross-reference stream object `number`: one subsection per listed object
// (offsets by number, their generations), the trailer's entries in its dictionary.
QByteArray xrefStreamObject(int number, const QMap<int, qint64> &offsets,
                            const QMap<int, int> &generations, int size, const QByteArray &entries)
{
    // The largest values are found first because /W sets one byte width for a whole column, and no
    // row can be written before the widths are known.
    qint64 largest = 0;
    int largestGeneration = 0;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        largest = qMax(largest, it.value());
        largestGeneration = qMax(largestGeneration, generations.value(it.key()));
    }
    const int w2 = pdfXrefFieldWidth(largest);
    const int w3 = pdfXrefFieldWidth(largestGeneration);
    QByteArray index;
    QByteArray rows;
    // Writes the value high byte first, as cross-reference streams require: in three bytes, 70000
    // (0x011170) becomes 01 11 70.
    const auto put = [&rows](int bytes, qint64 value) {
        for (int i = bytes - 1; i >= 0; --i)
            rows.append(char((value >> (8 * i)) & 0xff));
    };
    // One pass fills both /Index and the rows, since a reader pairs them by position. A row is
    // type 1 (an object in use), the offset and the generation; an object missing from
    // `generations`, such as the signature value, gets 0.
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        index += QByteArray::number(it.key()) + " 1 ";
        put(1, 1);
        put(w2, it.value());
        put(w3, generations.value(it.key()));
    }
    // `size` must already count this stream's own number. The rows stay in clear even in an
    // encrypted file, because a reader needs them before it can decrypt anything.
    return QByteArray::number(number) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size)
        + " /Index [ " + index + "] /W [1 " + QByteArray::number(w2) + " " + QByteArray::number(w3)
        + "] " + entries + " /Length " + QByteArray::number(rows.size()) + " >>\nstream\n" + rows
        + "\nendstream\nendobj\n";
}

// Latin-1 text for a standard font's string, with characters outside it as "?".
QByteArray latin1Text(const QString &text)
{
    // Works by UTF-16 unit, so a character stored as a surrogate pair comes out as two "?".
    QByteArray out;
    for (QChar c : text)
        out += c.unicode() < 256 ? char(c.unicode()) : '?';
    return pdfLiteralStringText(out);
}

// Full name of a field: the /T of it and of its parents, joined by ".".
QString fullName(PdfParser &parser, PdfObject *field)
{
    QStringList parts;
    QSet<int> seen;
    PdfObject *current = field;
    PdfObjectHolder parent;
    // Two guards end the walk when the parents form a loop: a numbered object met a second time,
    // and a limit of 32 levels that also covers objects without a number.
    for (int depth = 0; current && current->IsDictionary() && depth < 32; ++depth) {
        if (current->objectNumber > 0 && seen.contains(current->objectNumber))
            break;
        seen.insert(current->objectNumber);
        const QString t = parser.GetKeyText(current, "T");
        // Prepending puts the outermost name first: "sig1" under "form" gives "form.sig1". A level
        // without /T adds nothing, so a nameless widget answers to the name of its field.
        if (!t.isEmpty())
            parts.prepend(t);
        // The next parent is resolved before the holder is reset, because `current` may be the
        // very object the holder gives up.
        PdfObject *next = parser.Resolve(current->GetKey("Parent"));
        parent.reset(next);
        current = next;
    }
    return parts.join('.');
}

// What writeSignatureUpdate keeps from the search: copies it can change after the parsed objects
// have been let go. A null `field` means widget and field are one object, and /V then goes on the
// widget.
struct FoundField
{
    std::unique_ptr<PdfObject> widget; // a copy, with its number
    std::unique_ptr<PdfObject> field; // the field holding /T when it is not the widget
    double width = 0;
    double height = 0;
};

// Goes through the widgets page by page and stops at the first whose full name matches. On false,
// `found` may already be partly filled.
bool findField(PdfParser &parser, const QString &name, FoundField *found)
{
    for (int page = 0; page < parser.GetPageCount(); ++page) {
        PdfObjectHolder annots(parser.GetPageAnnots(page));
        for (int i = 0; i < PdfObject::ArrayLength(annots.get()); ++i) {
            PdfObject *item = PdfObject::ArrayItem(annots.get(), i);
            // Only a reference leads to an object with a number of its own, which the update needs
            // in order to replace it; a widget written directly into the array is passed over.
            if (!item || !item->IsReference())
                continue;
            PdfObjectHolder widget(parser.Resolve(item));
            if (!widget || !widget->IsDictionary() || widget->objectNumber <= 0
                || !PdfObject::IsNameOf(widget->GetKey("Subtype"), "Widget")
                || fullName(parser, widget.get()) != name)
                continue;
            found->widget.reset(PdfObject::Clone(widget.get()));
            // The copy is given its number and generation by hand because objectHeader and the
            // string encryption read them from it later.
            found->widget->objectNumber = widget->objectNumber;
            found->widget->generation = widget->generation;
            const gfx_rect_t r = widget->GetKeyRect("Rect");
            // /Rect may name either pair of opposite corners, so x0 = 200 and x1 = 50 still give a
            // width of 150.
            found->width = qAbs(double(r.x1) - r.x0);
            found->height = qAbs(double(r.y1) - r.y0);
            // A widget without /T is only a view of its parent field, and the value belongs on the
            // parent. The parent is then written again too, so it also needs a number.
            if (parser.GetKeyText(widget.get(), "T").isEmpty()) {
                PdfObjectHolder parent(parser.Resolve(widget->GetKey("Parent")));
                if (!parent || !parent->IsDictionary() || parent->objectNumber <= 0)
                    return false;
                found->field.reset(PdfObject::Clone(parent.get()));
                found->field->objectNumber = parent->objectNumber;
                found->field->generation = parent->generation;
            }
            return true;
        }
    }
    return false;
}

QByteArray objectHeader(const PdfObject *object)
{
    // The generation is clamped to 0 here as it is in addObject, so the header and the
    // cross-reference entry agree.
    return QByteArray::number(object->objectNumber) + " "
        + QByteArray::number(qMax(0, object->generation)) + " obj\n";
}

bool copyFile(QFile &from, QFile &to)
{
    // lastStartXref has already moved the read position, hence the rewind. The copy leaves `to` at
    // its end, where the update is written next.
    if (!from.seek(0))
        return false;
    QByteArray block(256 * 1024, '\0');
    for (;;) {
        const qint64 n = from.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (to.write(block.constData(), n) != n)
            return false;
    }
}

bool isAppearanceDocument(const QByteArray &appearance)
{
    // A stream from signatureAppearanceStream begins with "q", so it cannot be mistaken for a
    // file.
    return appearance.startsWith("%PDF-");
}

// Gives every reference inside `value` the number its object gets in the update, and queues
// the objects not numbered yet. Values nested deeper than a file may nest are left alone.
void renumberReferences(PdfObject *value, QMap<int, int> &numbers, QList<int> &pending, int &next,
                        int depth = 0)
{
    // Changes the value in place and cannot tell a new number from an old one, so an object must
    // pass through here only once, and it must be one the caller may alter.
    if (!value || depth > 64)
        return;
    switch (value->type) {
    case PdfTypeReference: {
        // With `next` at 54, the first reference to object 7 gets 54 and queues 7; a second one
        // finds 54 in the map and queues nothing. The copies are all written with generation 0, so
        // the old generation is dropped.
        const int old = value->objectNumber;
        if (!numbers.contains(old)) {
            numbers.insert(old, next++);
            pending.append(old);
        }
        value->objectNumber = numbers.value(old);
        value->generation = 0;
        break;
    }
    case PdfTypeArray:
        for (PdfObject *item : static_cast<PdfArray *>(value)->items)
            renumberReferences(item, numbers, pending, next, depth + 1);
        break;
    case PdfTypeDictionary:
        for (PdfObject *entry : static_cast<PdfDictionary *>(value)->entries)
            renumberReferences(entry, numbers, pending, next, depth + 1);
        break;
    case PdfTypeStream:
        renumberReferences(static_cast<PdfStream *>(value)->dict, numbers, pending, next,
                           depth + 1);
        break;
    default:
        break;
    }
}

// The objects of an appearance drawn as a one-page PDF file (its page content becomes the
// form's content, its resources and every object they reach are copied under new numbers).
struct AppearanceObjects
{
    // Object number -> the whole object text, "n 0 obj" to "endobj".
    QMap<int, QByteArray> objects;
};

// Copies page 1 of `document` as the form XObject `apNumber`, numbering the objects it needs
// from `next` on; strings and streams are encrypted for their new numbers when `crypt` is
// set. False when the document cannot be read or holds too many objects for an appearance.
bool copyAppearanceDocument(const QByteArray &document, int apNumber, int &next,
                            const PdfDecryptor *crypt, AppearanceObjects *out)
{
    // An appearance is a handful of fonts and images: more objects than this is no
    // appearance the program drew.
    constexpr int kMaxObjects = 4096;
    // The parser reads files: the drawing goes through a scratch file of its own.
    QTemporaryFile scratch(QDir::tempPath() + "/scrivet-appearance-XXXXXX.pdf");
    // The parser opens the scratch file by name, so the bytes must be flushed out of this object's
    // buffer first. The file is removed when `scratch` goes out of scope, after the parser
    // declared below it.
    if (!scratch.open() || scratch.write(document) != document.size() || !scratch.flush()) {
        debugLog("SignatureUpdate::copyAppearanceDocument: " + scratch.errorString());
        return false;
    }
    PdfParser source(scratch.fileName(), QString());
    if (!source.IsLoaded() || source.GetPageCount() < 1) {
        debugLog("SignatureUpdate::copyAppearanceDocument: the appearance file cannot be read");
        return false;
    }
    // Serializes for the object number the text will stand under, since that number goes into the
    // encryption. Encrypted strings can hold any byte, hence the hexadecimal form. `length`
    // matters for streams; other objects pass -1.
    const auto serializeAs = [crypt](const PdfObject *object, int number, qint64 length) {
        PdfSerializeOptions options;
        options.streamLength = length;
        if (crypt) {
            options.hexStrings = true;
            options.stringFilter = [crypt, number](const QByteArray &bytes) {
                return crypt->Encrypt(number, 0, bytes, PdfDecryptor::KindString);
            };
        }
        return pdfSerialized(object, options);
    };
    const auto streamData = [crypt](int number, const QByteArray &data) {
        return crypt ? crypt->Encrypt(number, 0, data, PdfDecryptor::KindStream) : data;
    };
    QMap<int, int> numbers;
    QList<int> pending;

    // The form: the page's content streams decoded and joined, the page's resources.
    QByteArray content;
    QVector<PdfObject *> contents;
    source.GetPageContents(0, contents);
    for (PdfObject *part : contents) {
        // Parts that could not be decoded are left out, as their bytes would not be drawing
        // operators. The newline after each part keeps the last token of one from running into the
        // first of the next.
        if (part && part->type == PdfTypeStream && !static_cast<PdfStream *>(part)->undecoded)
            static_cast<PdfStream *>(part)->GetData(content);
        content += '\n';
        PdfObject::Release(part);
    }
    std::unique_ptr<PdfObject> resources;
    {
        // Renumbering changes the dictionary in place, so it works on a copy and not on the
        // parser's object. A page without resources gets an empty dictionary, and the found object
        // is released only when it was handed over to the caller.
        PdfObject *found = source.GetPageResources(0);
        resources.reset(found && found->IsDictionary() ? PdfObject::Clone(found)
                                                       : new PdfDictionary());
        if (found && found->callerOwns)
            PdfObject::Release(found);
    }
    // This must come before the resources are serialized into the form, and it fills the queue
    // that the loop below empties.
    renumberReferences(resources.get(), numbers, pending, next);
    const gfx_rect_t box = source.GetPageMediaBox(0);
    // Encrypted before the dictionary is written, because /Length must count the bytes as stored.
    // The content was decoded above, so the form names no /Filter.
    const QByteArray formData = streamData(apNumber, content);
    out->objects.insert(apNumber,
                        QByteArray::number(apNumber) + " 0 obj\n<< /Type /XObject /Subtype /Form "
                            + "/BBox [" + pdfNumberText(box.x0) + " " + pdfNumberText(box.y0) + " "
                            + pdfNumberText(box.x1) + " " + pdfNumberText(box.y1) + "] /Resources "
                            + serializeAs(resources.get(), apNumber, -1) + " /Length "
                            + QByteArray::number(formData.size()) + " >>\nstream\n" + formData
                            + "\nendstream\nendobj\n");

    // Every object the resources reach, breadth first; the numbers map is the visited set.
    while (!pending.isEmpty()) {
        // `numbers` counts the queued objects as well as the copied ones, so a large file is
        // refused before all of it has been read.
        if (numbers.size() > kMaxObjects) {
            debugLog("SignatureUpdate::copyAppearanceDocument: too many objects");
            return false;
        }
        const int old = pending.takeFirst();
        const int number = numbers.value(old);
        PdfObjectHolder object(source.GetObject(old));
        QByteArray body;
        // The references to this object already carry its new number, so something has to stand
        // there; null is what PDF gives for an absent object.
        if (!object) {
            body = "null";
        } else if (object->type == PdfTypeStream) {
            auto *stream = static_cast<PdfStream *>(object.get());
            // The stored bytes as they are filtered: the dictionary keeps its /Filter.
            source.ReadRawStreamData(stream);
            QByteArray raw;
            stream->GetData(raw);
            // /Length may be a reference to another object. Replacing it before the renumbering
            // keeps that object from being queued and copied for nothing; the true size is passed
            // to serializeAs below.
            if (stream->dict)
                stream->dict->SetKey("Length", new PdfNumber(0));
            renumberReferences(stream, numbers, pending, next);
            // Encryption can change the size, so the length is taken from the encrypted data and
            // not from `raw`.
            const QByteArray data = streamData(number, raw);
            body = serializeAs(stream, number, data.size()) + "\nstream\n" + data + "\nendstream";
        } else {
            renumberReferences(object.get(), numbers, pending, next);
            body = serializeAs(object.get(), number, -1);
        }
        out->objects.insert(number, QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    }
    return true;
}

} // namespace

QString signatureSigningTime()
{
    return "D:" + QDateTime::currentDateTime().toString("yyyyMMddHHmmss") + timeZoneSuffix();
}

void fillSignatureValue(pdf_signature_t &sig, int placeholder, const QString &reason,
                        const QString &name, const QString &email, const QString &location)
{
    // Counted in hexadecimal digits, two to a byte: a placeholder of 8192 has room for a signature
    // of 4096 bytes.
    sig.contentsLength = placeholder;
    // Filler: formatSignatureDict sets the second, third and fourth numbers before it prints them,
    // and the first stays 0.
    sig.byteRange = {0, 0, 0, 1234567890};
    sig.filter = "Adobe.PPKLite";
    sig.subFilter = "adbe.pkcs7.detached";
    sig.reason = reason;
    sig.name = name;
    sig.contactInfo = email;
    sig.signingTime = signatureSigningTime();
    sig.location = location;
    sig.contents.clear();
}

// Every offset is `base` plus the length of the text so far, so `base` must be the position right
// after the object's "n 0 obj" line, and nothing may later be inserted ahead of text already
// measured.
QByteArray formatSignatureDict(pdf_signature_t &sig, qint64 base,
                               const std::function<QByteArray(const QByteArray &)> &encrypt)
{
    while (sig.byteRange.size() < 4)
        sig.byteRange.append(0);
    auto text = [&](const QString &t) -> QByteArray {
        // An empty text stays an empty string: no byte order mark, and nothing passed to
        // `encrypt`.
        if (t.isEmpty())
            return "<>";
        const QByteArray bytes = utf16WithMark(t);
        return "<" + (encrypt ? encrypt(bytes) : bytes).toHex().toUpper() + ">";
    };
    QByteArray out = "<<\n/Contents<";
    // The opening text is 13 bytes with "<" as its last, so with `base` = 1000 this gives 1012,
    // the position of the "<".
    sig.byteRange[1] = int(base + out.size() - 1);
    out += sig.contents.toHex().toUpper();
    out += QByteArray(qMax(0, sig.contentsLength), ' ');
    // The ">" is added next at `base` + out.size(), and the range resumes one byte after it. With
    // `base` = 1000, no contents and a placeholder of 100, the ">" lies at 1113 and this gives
    // 1114.
    sig.byteRange[2] = int(base + out.size() + 1);
    out += ">\n/Name" + text(sig.name) + "\n/Reason" + text(sig.reason) + "\n/ContactInfo"
        + text(sig.contactInfo) + "\n/Location" + text(sig.location);
    out += "\n/Filter " + pdfNameText(sig.filter) + "\n/SubFilter " + pdfNameText(sig.subFilter);
    if (!sig.type.isEmpty())
        out += "\n/Type " + pdfNameText(sig.type);
    if (!sig.fieldType.isEmpty())
        out += "\n/FT " + pdfNameText(sig.fieldType);
    const QByteArray time = sig.signingTime.toLatin1();
    // Encrypted bytes need the hexadecimal form; the plain date is ASCII and fits a literal
    // string.
    out += "\n/M"
        + (encrypt ? "<" + encrypt(time).toHex().toUpper() + ">" : pdfLiteralStringText(time));
    out += "\n/ByteRange [";
    for (int i = 0; i < sig.byteRange.size(); ++i) {
        if (i > 0)
            out += ' ';
        // The fourth number is the offset of its own first digit, patched by the signer.
        if (i == 3)
            sig.byteRange[3] = int(base + out.size());
        out += QByteArray::number(sig.byteRange.at(i));
    }
    // The spaces after the bracket let the fourth number gain digits later without moving any byte
    // behind it.
    out += "]          \n>>\nendobj\n";
    return out;
}

QByteArray signatureAppearanceStream(double width, double height, const QString &name,
                                     const QStringList &lines)
{
    // Helvetica's average advance is close to half the size; the text is fitted with it.
    auto fit = [](const QStringList &texts, double w, double h, double start, double least) {
        // Steps down by 1 until the widest line and the stacked height both fit. When nothing
        // fits, the least size is returned and the text may run past its part. An empty list fits
        // at once and keeps the starting size.
        double size = start;
        for (; size > least; size -= 1) {
            double widest = 0;
            for (const QString &t : texts)
                widest = qMax(widest, 0.5 * size * t.size());
            if (widest <= w && texts.size() * size * 1.15 <= h)
                break;
        }
        return qMax(size, least);
    };
    const bool landscape = height < width;
    const double split = landscape ? qRound(width * 0.5 - 2) : qRound(height * 0.5 - 2);
    // Details: right half (landscape) or lower half (portrait); the name in the other part.
    const double dx = landscape ? split : 5;
    const double dw = landscape ? width - split : width - 5;
    const double dh = landscape ? height - 5 : split;
    const double detailSize = fit(lines, dw, dh, 20, 4);
    const double nx = 0;
    const double nw = landscape ? split : width;
    const double nh = landscape ? height : height - split;
    const double ny = landscape ? 0 : split;
    const double nameSize = fit({name}, nw - 5, nh, detailSize + 5, 4);
    QByteArray out = "q\n1 1 1 rg\n0 0 ";
    char number[64];
    // The buffer is shared by all calls, and several calls stand in one expression, so each result
    // is returned as a copy of its own.
    auto num = [&](double v) {
        std::snprintf(number, sizeof number, "%.2f", v);
        return QByteArray(number);
    };
    // The white background is painted between q and Q so that its fill colour does not carry over
    // to the text.
    out += num(width) + " " + num(height) + " re f\nQ\nBT\n0 g\n";
    // Details vertically centred in their part, the first line on top.
    const double block = lines.size() * detailSize * 1.15;
    // `y` is a baseline: the bottom margin plus the block height gives the block's top, and one
    // font size below that is the first line.
    double y = (landscape ? (height - 5 - block) / 2 : (dh - block) / 2) + block - detailSize;
    // In a tall field whose lower part is too small for the text, the first baseline is kept from
    // dropping below the box.
    if (!landscape)
        y = qMax(0.0, y);
    for (const QString &line : lines) {
        // Tm sets an absolute position, so no line depends on the one before. The name /Helv must
        // match the font resource that writeSignatureUpdate puts in the form.
        out += "/Helv " + num(detailSize) + " Tf\n1 0 0 1 " + num(dx) + " " + num(y) + " Tm\n"
            + latin1Text(line) + " Tj\n";
        y -= detailSize * 1.15;
    }
    if (!name.isEmpty()) {
        // Uses the same width estimate as `fit`, so the centring is approximate. A name wider than
        // its part starts at the left edge instead of at a negative x.
        const double textWidth = 0.5 * nameSize * name.size();
        const double x = nx + qMax(0.0, (nw - textWidth) / 2);
        const double baseline = ny + (nh - nameSize) / 2 + nameSize * 0.2;
        out += "/Helv " + num(nameSize) + " Tf\n1 0 0 1 " + num(x) + " "
            + num(landscape ? baseline : height - nh + (nh - nameSize) / 2 + nameSize * 0.2)
            + " Tm\n" + latin1Text(name) + " Tj\n";
    }
    out += "ET\n";
    return out;
}

bool fileHasSignatures(const QString &path, const QString &password)
{
    PdfParser parser(path, password);
    if (!parser.IsLoaded())
        return false;
    // Fields are found through the pages' widgets, so one without a widget on a page is not
    // noticed.
    for (int page = 0; page < parser.GetPageCount(); ++page) {
        PdfObjectHolder annots(parser.GetPageAnnots(page));
        for (int i = 0; i < PdfObject::ArrayLength(annots.get()); ++i) {
            PdfObjectHolder widget(parser.Resolve(PdfObject::ArrayItem(annots.get(), i)));
            if (!widget || !widget->IsDictionary()
                || !PdfObject::IsNameOf(widget->GetKey("Subtype"), "Widget"))
                continue;
            // The value sits on the widget or, for a widget without a name, on its field.
            PdfObjectHolder parent;
            PdfObject *field = widget.get();
            // A widget with either key is taken as the field itself; otherwise its direct parent
            // is asked, one level up.
            if (!field->GetKey("V") && !field->GetKey("FT")) {
                parent.reset(parser.Resolve(widget->GetKey("Parent")));
                if (parent && parent->IsDictionary())
                    field = parent.get();
            }
            if (!PdfObject::IsNameOf(field->GetKey("FT"), "Sig"))
                continue;
            PdfObjectHolder value(parser.Resolve(field->GetKey("V")));
            // An empty signature field has no value dictionary, and one without /ByteRange does
            // not count as signed.
            if (value && value->IsDictionary() && value->GetKey("ByteRange"))
                return true;
        }
    }
    return false;
}

bool writeSignatureUpdate(const QString &source, const QString &target, const QString &fieldName,
                          pdf_signature_t &sig, const QByteArray &appearance, QString *error,
                          const QString &password)
{
    PdfParser parser(source, password);
    if (!parser.IsLoaded()) {
        *error = parser.IsEncrypted() ? tr("The password does not open the file.")
                                      : tr("The file cannot be read.");
        return false;
    }
    // An encrypted file gets its update encrypted under the same key: every string of the
    // objects written again and the appearance stream (the signature's /Contents stays in
    // clear, as readers expect).
    const PdfDecryptor *crypt = parser.IsEncrypted() ? parser.GetDecryptor() : nullptr;
    // Without the decryptor the update would put clear strings into a file whose readers decrypt
    // every string, so the work stops here.
    if (parser.IsEncrypted() && !crypt) {
        *error = tr("The file cannot be read.");
        return false;
    }
    // Takes the number and generation from the object itself, so a copy must have both set before
    // it comes here, or its strings are encrypted for the wrong object. The lambdas hold `crypt`,
    // which comes from `parser`, so the parser must outlive them.
    auto serialized = [crypt](const PdfObject *object) {
        if (!crypt)
            return pdfSerialized(object);
        const int number = object->objectNumber;
        const int generation = qMax(0, object->generation);
        PdfSerializeOptions options;
        options.hexStrings = true;
        options.stringFilter = [crypt, number, generation](const QByteArray &bytes) {
            return crypt->Encrypt(number, generation, bytes, PdfDecryptor::KindString);
        };
        return pdfSerialized(object, options);
    };
    FoundField found;
    if (!findField(parser, fieldName, &found)) {
        *error = tr("The signature field %1 is not in the file.").arg(fieldName);
        return false;
    }
    PdfObject *trailer = parser.GetTrailer();
    PdfObject *rootRef = trailer ? trailer->GetKey("Root") : nullptr;
    PdfObjectHolder catalog(parser.Resolve(rootRef));
    // `rootRef` is null when there is no trailer, so past this check the trailer can be used
    // without another test.
    if (!rootRef || !rootRef->IsReference() || !catalog || !catalog->IsDictionary()) {
        *error = tr("The file has no document catalog.");
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = tr("The file cannot be read.");
        return false;
    }
    // Read before the target is created, so a source without usable cross-reference data leaves no
    // file behind.
    const qint64 prev = lastStartXref(in);
    if (prev < 0) {
        *error = tr("The file's cross-reference data cannot be found.");
        return false;
    }
    QFile out(target);
    // From here on a failure leaves a partial file at `target`, which the caller has to clear
    // away; signFileIncrementally passes a temporary file for that reason.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !copyFile(in, out)) {
        *error = tr("Cannot write the file: %1").arg(out.errorString());
        return false;
    }
    // Position of the update's first byte in the finished file; adding update.size() gives the
    // place of whatever is appended next.
    qint64 offset = in.size();
    QByteArray update;
    // The first object has to start on a line of its own. A source of 5000 bytes without a final
    // newline gets one, and its first update object lies at 5001.
    if (!in.seek(in.size() - 1) || in.read(1) != "\n")
        update += '\n';
    // Each object written again keeps its number and generation; the table lists both.
    QMap<int, qint64> offsets;
    QMap<int, int> generations;
    auto addObject
        = [&](int number, int generation, const QByteArray &header, const QByteArray &body) {
              // The offset must be taken before the text is added, so that it points at the
              // header's first digit.
              offsets[number] = offset + update.size();
              generations[number] = qMax(0, generation);
              update += header + body;
          };
    // New numbers start above both the parser's table and the trailer's /Size, so they cannot
    // replace an existing object: with 50 and 52, the value becomes 52, the appearance 53, and
    // `next` is 54.
    int next = qMax(qMax(parser.GetXRefSize(), PdfObject::IntOf(trailer->GetKey("Size"))), 1);
    const int sigNumber = next++;
    const int apNumber = next++;

    // The field's value and the widget's appearance.
    PdfObject *fieldObject = found.field ? found.field.get() : found.widget.get();
    // Both keys must be set before anything is serialized. When widget and field are one object,
    // it carries /V and /AP and is written once; otherwise each is written with its own key.
    fieldObject->SetKey("V", new PdfIndirectReference(sigNumber, 0));
    // A fresh dictionary with only /N replaces the old /AP, so rollover or pressed appearances of
    // the empty field do not remain.
    auto *ap = new PdfDictionary();
    ap->SetKey("N", new PdfIndirectReference(apNumber, 0));
    found.widget->SetKey("AP", ap);
    addObject(found.widget->objectNumber, found.widget->generation,
              objectHeader(found.widget.get()), serialized(found.widget.get()) + "\nendobj\n");
    if (found.field)
        addObject(found.field->objectNumber, found.field->generation,
                  objectHeader(found.field.get()), serialized(found.field.get()) + "\nendobj\n");

    // The form: /SigFlags 3 (signatures exist, append only).
    PdfObject *formRef = catalog->GetKey("AcroForm");
    // A form with an object number of its own can be replaced alone, and the catalog is left
    // untouched.
    if (formRef && formRef->IsReference()) {
        PdfObjectHolder form(parser.Resolve(formRef));
        if (!form || !form->IsDictionary()) {
            *error = tr("The file's form cannot be read.");
            return false;
        }
        std::unique_ptr<PdfObject> copy(PdfObject::Clone(form.get()));
        copy->objectNumber = form->objectNumber;
        copy->generation = form->generation;
        copy->SetKey("SigFlags", new PdfNumber(3));
        addObject(copy->objectNumber, copy->generation, objectHeader(copy.get()),
                  serialized(copy.get()) + "\nendobj\n");
    } else if (formRef && formRef->IsDictionary()) {
        // The form lies inside the catalog and has no number, so the whole catalog is written
        // again to change the one key.
        std::unique_ptr<PdfObject> copy(PdfObject::Clone(catalog.get()));
        copy->objectNumber = rootRef->objectNumber;
        copy->generation = rootRef->generation;
        copy->GetKey("AcroForm")->SetKey("SigFlags", new PdfNumber(3));
        addObject(copy->objectNumber, copy->generation, objectHeader(copy.get()),
                  serialized(copy.get()) + "\nendobj\n");
    } else {
        *error = tr("The file has no form.");
        return false;
    }

    if (isAppearanceDocument(appearance)) {
        // A drawing of its own (fonts and images included): its objects follow the form.
        AppearanceObjects drawn;
        // `next` moves past every number the drawing takes, so the cross-reference number and
        // /Size further down must be taken after this call.
        if (!copyAppearanceDocument(appearance, apNumber, next, crypt, &drawn)) {
            *error = tr("The signature's appearance cannot be written.");
            return false;
        }
        for (auto it = drawn.objects.cbegin(); it != drawn.objects.cend(); ++it) {
            // No generation is recorded for these objects; the cross-reference code reads a
            // missing one as 0, which is what their headers say.
            offsets[it.key()] = offset + update.size();
            update += it.value();
        }
    } else {
        // The box starts at 0 0 with the field's own size, the same coordinates in which
        // signatureAppearanceStream draws.
        char box[128];
        std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", found.width, found.height);
        const QByteArray stream = crypt
            ? crypt->Encrypt(apNumber, 0, appearance, PdfDecryptor::KindStream)
            : appearance;
        addObject(apNumber, 0, QByteArray::number(apNumber) + " 0 obj\n",
                  "<< /Type /XObject /Subtype /Form /BBox " + QByteArray(box)
                      + " /Resources << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont "
                        "/Helvetica /Encoding /WinAnsiEncoding >> >> >> /Length "
                      + QByteArray::number(stream.size()) + " >>\nstream\n" + stream
                      + "\nendstream\nendobj\n");
    }
    const QByteArray sigHeader = QByteArray::number(sigNumber) + " 0 obj\n";
    // The value is not added through addObject because its text depends on its own position: the
    // header goes in first, and the offset behind it becomes `base` for the ByteRange.
    offsets[sigNumber] = offset + update.size();
    update += sigHeader;
    std::function<QByteArray(const QByteArray &)> encryptText;
    if (crypt)
        encryptText = [crypt, sigNumber](const QByteArray &bytes) {
            return crypt->Encrypt(sigNumber, 0, bytes, PdfDecryptor::KindString);
        };
    update += formatSignatureDict(sig, offset + update.size(), encryptText);

    // The trailer's entries. A file whose last cross-reference is a stream gets its update's
    // as a stream too: a reader that follows /Prev from a stream section expects one.
    QByteArray entries = "/Root " + QByteArray::number(rootRef->objectNumber) + " "
        + QByteArray::number(qMax(0, rootRef->generation)) + " R";
    if (PdfObject *info = trailer->GetKey("Info"); info && info->IsReference())
        entries += " /Info " + pdfSerialized(info);
    // /Encrypt and /ID are written without a string filter, because a reader needs them in clear
    // to work out the key. Hexadecimal form keeps their binary strings intact.
    if (PdfObject *encrypt = trailer->GetKey("Encrypt"); crypt && encrypt)
        entries += " /Encrypt " + pdfSerialized(encrypt, PdfSerializeOptions {true, {}, -1});
    if (PdfObject *id = trailer->GetKey("ID"); id && PdfObject::IsArray(id))
        entries += " /ID " + pdfSerialized(id, PdfSerializeOptions {true, {}, -1});
    entries += " /Prev " + QByteArray::number(prev);
    // Both "startxref" and, for a stream, the section's own entry point here, so nothing may be
    // added before the section starts.
    const qint64 xref = offset + update.size();
    if (lastXrefIsStream(in, prev)) {
        // The stream is an object too: it takes the last number and lists itself, and `next`,
        // passed after the increment, is then the right /Size.
        const int xrefNumber = next++;
        offsets[xrefNumber] = xref;
        generations[xrefNumber] = 0;
        update += xrefStreamObject(xrefNumber, offsets, generations, next, entries);
    } else {
        update += "xref\n";
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
            char entry[64];
            // The format requires entries of exactly 20 bytes, which is why a space stands before
            // the newline. Object 12 at offset 5001 becomes "12 1" and then "0000005001 00000 n ".
            // Each object is a subsection of its own, so gaps between the numbers do not matter.
            std::snprintf(entry, sizeof entry, "%d 1\n%010lld %05d n \n", it.key(),
                          static_cast<long long>(it.value()), generations.value(it.key()));
            update += entry;
        }
        update += "trailer\n<< /Size " + QByteArray::number(next) + " " + entries + " >>\n";
    }
    update += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    // The ByteRange holds int values, and the signature value lies before `xref`, so this limit
    // covers the narrowing in formatSignatureDict. It is checked before any of the update is
    // written.
    if (xref + 64 >= std::numeric_limits<qint32>::max()) {
        *error = tr("The file is too large to be signed.");
        return false;
    }
    if (out.write(update) != update.size() || !out.flush()) {
        *error = tr("Cannot write the file: %1").arg(out.errorString());
        return false;
    }
    out.close();
    // close() returns nothing, so a failure while closing shows only in error().
    if (out.error() != QFileDevice::NoError) {
        *error = tr("Cannot write the file: %1").arg(out.errorString());
        return false;
    }
    return true;
}

bool replaceFile(const QString &temporary, const QString &target)
{
    // QFile::rename refuses to replace an existing file, whereas the POSIX rename does so in one
    // step.
    return std::rename(QFile::encodeName(temporary).constData(),
                       QFile::encodeName(target).constData())
        == 0;
}

bool signFileIncrementally(const QString &source, const QString &target, const QString &fieldName,
                           pdf_signature_t &sig, CERTCertificate *certificate,
                           const QByteArray &appearance, QString *error, const QString &password)
{
    if (!certificate) {
        *error = tr("No certificate was chosen.");
        return false;
    }
    const QFileInfo info(target);
    // Placed in the target's folder because a rename can only replace a file in one step within
    // the same file system.
    QTemporaryFile temporary(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    if (!temporary.open()) {
        *error = tr("Can't create temp file:\n%1").arg(info.absolutePath());
        return false;
    }
    // Closing keeps the file and its name; writeSignatureUpdate opens it again by path. Until
    // auto-removal is switched off, every return deletes it.
    temporary.close();
    if (!writeSignatureUpdate(source, temporary.fileName(), fieldName, sig, appearance, error,
                              password))
        return false;
    // Must follow writeSignatureUpdate, which sets the offsets in `sig` that the signer is given
    // here.
    PDFWriteSignature signer;
    signer.setCertificate(certificate);
    signer.setFilePath(temporary.fileName());
    signer.setByteRange(sig.byteRange);
    signer.setPlaceholderLength(sig.contentsLength);
    if (!signer.addData()) {
        *error = tr("The file could not be signed.");
        return false;
    }
    // A temporary file is readable by its owner only. The permissions are set before the rename,
    // so the target never appears under its name with the wrong ones.
    if (QFileInfo::exists(target))
        QFile::setPermissions(temporary.fileName(), QFile::permissions(target));
    else
        QFile::setPermissions(temporary.fileName(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                  | QFile::ReadOther);
    if (!replaceFile(temporary.fileName(), target)) {
        *error = tr("Cannot replace the file %1").arg(target);
        return false;
    }
    // After the rename the temporary name no longer exists, so the object has nothing left to
    // delete.
    temporary.setAutoRemove(false);
    return true;
}
