/*
 * Holds the values of a PDF file as a tree of typed objects, with tolerant ways to read, change
 * and copy them. Arrays, dictionaries and streams own what is put into them and delete it with
 * themselves, while the getters hand out borrowed pointers. Reads go through a few checked
 * helpers, so a null object, a wrong type or a missing key gives a default instead of a crash.
 * References are not followed here: a reference where a number is expected reads as 0, so callers
 * resolve it first.
 */
#include "pdf/PdfObject.h"

#include "core/gfx_string.h"
#include "pdf/StreamDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {

// Checked downcasts: the type code decides, and a bare base object constructed with a
// container's type code is never taken for that container. The containers have no
// subclasses, so the exact dynamic type is compared (cheaper than a dynamic_cast on every
// dictionary look-up).
template<typename T> const T *exactly(const PdfObject *o, int type)
{
    return o && o->type == type && typeid(*o) == typeid(T) ? static_cast<const T *>(o) : nullptr;
}

const PdfArray *asArray(const PdfObject *o)
{
    return exactly<PdfArray>(o, PdfTypeArray);
}

const PdfDictionary *asDict(const PdfObject *o)
{
    return exactly<PdfDictionary>(o, PdfTypeDictionary);
}

const PdfStream *asStream(const PdfObject *o)
{
    return exactly<PdfStream>(o, PdfTypeStream);
}

// Null stands for no dictionary as well as for a missing key.
PdfObject *dictLookup(const PdfDictionary *d, const QString &key)
{
    if (!d)
        return nullptr;
    const auto it = d->entries.constFind(key);
    return it == d->entries.constEnd() ? nullptr : it.value();
}

PdfObject *dictGet(const PdfDictionary *d, const QString &key, const QString &alternate)
{
    PdfObject *v = dictLookup(d, key);
    // The alternate counts only when the key is missing; a stored null object is a found value and
    // stops the search.
    if (!v && !alternate.isEmpty())
        v = dictLookup(d, alternate);
    return v;
}

// The dictionary of a dictionary, or of a stream.
const PdfDictionary *dictOf(const PdfObject *o)
{
    if (const PdfDictionary *d = asDict(o))
        return d;
    // A stream's dictionary may still be unset, so this can return null, which dictLookup accepts.
    if (const PdfStream *s = asStream(o))
        return s->dict;
    return nullptr;
}

// A boolean or a reference gives 0 here; only ArrayNumber also counts booleans.
double numberValue(const PdfObject *o)
{
    if (o && o->type == PdfTypeNumber)
        return static_cast<const PdfNumber *>(o)->value;
    return 0;
}

} // namespace

PdfObject::PdfObject(int t)
    : type(t)
{
}

PdfObject::~PdfObject() = default;

// On a reference these fields are its target, so calling this there makes it point to another
// object.
void PdfObject::SetObjectNumber(int number, int gen)
{
    objectNumber = number;
    generation = gen;
}

bool PdfObject::IsArray(const PdfObject *object)
{
    return object && object->type == PdfTypeArray;
}

bool PdfObject::IsNameOrString(const PdfObject *object)
{
    return object && (object->type == PdfTypeName || object->type == PdfTypeString);
}

bool PdfObject::IsNameOf(const PdfObject *object, const QString &name)
{
    return object && object->type == PdfTypeName
        && static_cast<const PdfName *>(object)->text == name;
}

QString PdfObject::TextOf(const PdfObject *object)
{
    if (!object)
        return QString();
    if (object->type == PdfTypeString)
        return static_cast<const PdfString *>(object)->text;
    if (object->type == PdfTypeName)
        return static_cast<const PdfName *>(object)->text;
    return QString();
}

int PdfObject::IntOf(const PdfObject *object)
{
    return gfx_float_to_int_saturated(numberValue(object));
}

double PdfObject::NumberOf() const
{
    return numberValue(this);
}

int PdfObject::ArraySize() const
{
    const PdfArray *a = asArray(this);
    return a ? int(a->items.size()) : 0;
}

int PdfObject::ArrayLength(const PdfObject *object)
{
    const PdfArray *a = asArray(object);
    return a ? int(a->items.size()) : 0;
}

PdfObject *PdfObject::GetItem(int index) const
{
    return ArrayItem(this, index);
}

// The item is borrowed and goes away with the array; an index out of range gives null.
PdfObject *PdfObject::ArrayItem(const PdfObject *object, int index)
{
    const PdfArray *a = asArray(object);
    if (!a || index < 0 || index >= a->items.size())
        return nullptr;
    return a->items.at(index);
}

// Unlike numberValue this reads a boolean as 1 or 0, which also reaches RectOf and MatrixOf.
double PdfObject::ArrayNumber(const PdfObject *array, int index)
{
    const PdfObject *item = ArrayItem(array, index);
    if (!item)
        return 0;
    if (item->type == PdfTypeNumber)
        return static_cast<const PdfNumber *>(item)->value;
    if (item->type == PdfTypeBoolean)
        return static_cast<const PdfBoolean *>(item)->value ? 1 : 0;
    return 0;
}

QString PdfObject::GetItemText(int index) const
{
    return TextOf(ArrayItem(this, index));
}

// Three results: 1, 0, and -1 when there is no boolean at that index.
int PdfObject::GetItemBool(int index) const
{
    const PdfObject *item = ArrayItem(this, index);
    if (!item || item->type != PdfTypeBoolean)
        return -1;
    return static_cast<const PdfBoolean *>(item)->value ? 1 : 0;
}

// The array may name any two opposite corners: [100 200 0 50] becomes 0, 50, 100, 200. Any length
// but four gives the empty rectangle, while an item that is no number counts as 0.
gfx_rect_t PdfObject::RectOf(const PdfObject *array)
{
    if (ArrayLength(array) != 4)
        return gfx_empty_rect;
    const float a = float(ArrayNumber(array, 0));
    const float b = float(ArrayNumber(array, 1));
    const float c = float(ArrayNumber(array, 2));
    const float d = float(ArrayNumber(array, 3));
    return {std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

// Only the length decides on the identity; in an array of six, an item that is no number becomes
// 0.
gfx_matrix_t PdfObject::MatrixOf(const PdfObject *array)
{
    if (ArrayLength(array) != 6)
        return gfx_identity;
    gfx_matrix_t m;
    m.a = float(ArrayNumber(array, 0));
    m.b = float(ArrayNumber(array, 1));
    m.c = float(ArrayNumber(array, 2));
    m.d = float(ArrayNumber(array, 3));
    m.e = float(ArrayNumber(array, 4));
    m.f = float(ArrayNumber(array, 5));
    return m;
}

gfx_rect_t PdfObject::ArrayRect() const
{
    return RectOf(this);
}

// Takes ownership of `value` in every case, so the caller must not delete or use it as its own
// afterwards. A value replaced by another is deleted, and borrowed pointers to it become invalid.
void PdfObject::SetKey(const QString &key, PdfObject *value)
{
    PdfDictionary *d = const_cast<PdfDictionary *>(asDict(this));
    if (!d) {
        // Not a dictionary: the value was handed over all the same, so it goes.
        delete value;
        return;
    }
    // One search: the lower bound is either the key's entry or the place for a new one.
    auto it = d->entries.lowerBound(key);
    if (it == d->entries.end() || it.key() != key) {
        d->entries.insert(it, key, value);
        return;
    }
    // Storing the pointer that is already there must not delete it, or the entry would be left
    // dangling.
    if (it.value() != value) {
        delete it.value();
        it.value() = value;
    }
}

// Looks in a dictionary only and finds nothing in a stream object; Lookup accepts both.
PdfObject *PdfObject::GetKey(const QString &key, const QString &alternate) const
{
    return dictGet(asDict(this), key, alternate);
}

double PdfObject::KeyNumber(const PdfObject *dictionary, const QString &key)
{
    return numberValue(dictLookup(asDict(dictionary), key));
}

// A missing key and a false one look alike here; LookupBool tells them apart with -1.
bool PdfObject::GetKeyBool(const QString &key) const
{
    const PdfObject *v = dictLookup(asDict(this), key);
    return v && v->type == PdfTypeBoolean && static_cast<const PdfBoolean *>(v)->value;
}

gfx_rect_t PdfObject::GetKeyRect(const QString &key) const
{
    return RectOf(dictLookup(asDict(this), key));
}

gfx_matrix_t PdfObject::GetKeyMatrix(const QString &key) const
{
    return MatrixOf(dictLookup(asDict(this), key));
}

PdfObject *PdfObject::Lookup(const PdfObject *object, const QString &key)
{
    return dictLookup(dictOf(object), key);
}

int PdfObject::LookupBool(const QString &key) const
{
    const PdfObject *v = dictLookup(dictOf(this), key);
    if (!v || v->type != PdfTypeBoolean)
        return -1;
    return static_cast<const PdfBoolean *>(v)->value ? 1 : 0;
}

double PdfObject::StreamNumber(const PdfObject *object, const QString &key)
{
    const PdfStream *s = asStream(object);
    return s ? numberValue(dictLookup(s->dict, key)) : 0;
}

double PdfObject::LookupNumber(const PdfObject *object, const QString &key)
{
    return numberValue(dictLookup(dictOf(object), key));
}

gfx_rect_t PdfObject::LookupRect(const PdfObject *object, const QString &key)
{
    return RectOf(dictLookup(dictOf(object), key));
}

gfx_matrix_t PdfObject::LookupMatrix(const PdfObject *object, const QString &key)
{
    return MatrixOf(dictLookup(dictOf(object), key));
}

// Deletes only an object marked as the caller's, so one that a container owns can be passed too
// and is left alone.
void PdfObject::Release(PdfObject *object)
{
    if (object && object->callerOwns)
        delete object;
}

// Makes a deep copy that the caller owns and that shares no object with the source. References are
// copied as references, so objects that refer to each other do not make this run in circles. The
// callerOwns mark is not carried over.
PdfObject *PdfObject::Clone(const PdfObject *object)
{
    if (!object)
        return nullptr;
    PdfObject *copy = nullptr;
    switch (object->type) {
    case PdfTypeNull:
        copy = new PdfNull;
        break;
    case PdfTypeBoolean:
        copy = new PdfBoolean(static_cast<const PdfBoolean *>(object)->value);
        break;
    case PdfTypeNumber: {
        const auto *n = static_cast<const PdfNumber *>(object);
        auto *c = new PdfNumber(n->value);
        // The constructor sets this flag by its argument's type, so the source's own flag has to
        // be put back.
        c->integer = n->integer;
        copy = c;
        break;
    }
    case PdfTypeString: {
        const auto *s = static_cast<const PdfString *>(object);
        // Only the bytes are passed on; length and text are worked out from them again.
        auto *c = new PdfString(s->bytes);
        c->hex = s->hex;
        copy = c;
        break;
    }
    case PdfTypeName:
        copy = new PdfName(static_cast<const PdfName *>(object)->text);
        break;
    case PdfTypeArray: {
        auto *c = new PdfArray;
        // A bare base object with this type code fails the check and is copied as an empty array;
        // dictionaries and streams below do the same.
        if (const PdfArray *a = asArray(object)) {
            c->items.reserve(a->items.size());
            for (const PdfObject *item : a->items)
                c->items.append(Clone(item));
        }
        copy = c;
        break;
    }
    case PdfTypeDictionary: {
        auto *c = new PdfDictionary;
        if (const PdfDictionary *d = asDict(object)) {
            for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it)
                c->entries.insert(it.key(), Clone(it.value()));
        }
        copy = c;
        break;
    }
    case PdfTypeStream: {
        auto *c = new PdfStream;
        if (const PdfStream *s = asStream(object)) {
            c->dataOffset = s->dataOffset;
            c->dict = static_cast<PdfDictionary *>(Clone(s->dict));
            // The copy gets a device of its own in memory, since each stream deletes its device.
            // GetData moves the read position of the source's device, though the source is const.
            if (s->data) {
                QByteArray bytes;
                s->GetData(bytes);
                c->data = new StreamDevice(bytes);
            }
            c->offsetsCached = s->offsetsCached;
            c->offsets = s->offsets;
            c->objectNumbers = s->objectNumbers;
            c->undecoded = s->undecoded;
        }
        copy = c;
        break;
    }
    case PdfTypeReference:
        copy = new PdfIndirectReference(object->objectNumber, object->generation);
        break;
    default:
        // Negative types are literals. One that is only a bare base object has no text, so the
        // copy gets an empty one; an unknown type that is not negative becomes a null object.
        if (object->type < 0) {
            const auto *l = dynamic_cast<const PdfLiteral *>(object);
            copy = new PdfLiteral(object->type, l ? l->text : QString());
        } else {
            copy = new PdfNull;
        }
        break;
    }
    // Runs for nested objects too, as each goes through Clone, so the whole tree keeps its
    // numbers.
    copy->objectNumber = object->objectNumber;
    copy->generation = object->generation;
    return copy;
}

PdfNull::PdfNull()
    : PdfObject(PdfTypeNull)
{
}

PdfBoolean::PdfBoolean(bool v)
    : PdfObject(PdfTypeBoolean)
    , value(v)
{
}

PdfNumber::PdfNumber(int v)
    : PdfObject(PdfTypeNumber)
    , value(v)
    , integer(true)
{
}

PdfNumber::PdfNumber(double v)
    : PdfObject(PdfTypeNumber)
    , value(v)
    , integer(false)
{
}

PdfNumber::PdfNumber(float v)
    : PdfObject(PdfTypeNumber)
    , value(v)
    , integer(false)
{
}

// A null pointer or a count of zero or less makes an empty string.
PdfString::PdfString(const char *data, int count)
    : PdfString(QByteArray(data ? data : "", data && count > 0 ? count : 0))
{
}

PdfString::PdfString(const QByteArray &data)
    : PdfObject(PdfTypeString)
    , length(int(data.size()))
    , text(TextFromBytes(data))
    , bytes(data)
{
}

// Bytes that start with FE FF are read as UTF-16, others as Latin-1 up to the first zero byte. The
// bytes 41 00 42 give the text "A", while the string's length stays 3 and its bytes stay whole.
QString PdfString::TextFromBytes(const QByteArray &data)
{
    const qsizetype n = data.size();
    if (n >= 2 && uchar(data.at(0)) == 0xfe && uchar(data.at(1)) == 0xff) {
        char *utf8 = gfx_utf16_bom_to_utf8(data.constData(), int(n));
        // The converted text is zero-terminated, so it ends at the first zero unit.
        QString text = QString::fromUtf8(utf8);
        // The converter may return its input, which belongs to `data`; only a buffer of its own is
        // freed.
        if (utf8 != data.constData())
            std::free(utf8);
        // The byte order mark can survive the conversion as a character, and it is not part of the
        // text.
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        return text;
    }
    const qsizetype end = data.indexOf('\0');
    return QString::fromLatin1(data.constData(), end < 0 ? n : end);
}

const char *PdfString::GetBytes(int *count) const
{
    if (count)
        *count = length;
    return bytes.constData();
}

PdfName::PdfName(const QString &name)
    : PdfObject(PdfTypeName)
    , text(name)
{
}

PdfLiteral::PdfLiteral(int negativeType, const QString &literal)
    : PdfObject(negativeType)
    , text(literal)
{
}

PdfArray::PdfArray()
    : PdfObject(PdfTypeArray)
{
}

// Deletes the items, so an object may belong to one container only; put a Clone into a second one.
PdfArray::~PdfArray()
{
    qDeleteAll(items);
}

// The array owns the object from here on.
void PdfArray::Append(PdfObject *object)
{
    items.append(object);
}

void PdfArray::AppendInt(int value)
{
    items.append(new PdfNumber(value));
}

PdfDictionary::PdfDictionary()
    : PdfObject(PdfTypeDictionary)
{
}

PdfDictionary::~PdfDictionary()
{
    qDeleteAll(entries);
}

PdfStream::PdfStream()
    : PdfObject(PdfTypeStream)
{
}

PdfStream::PdfStream(int offset)
    : PdfObject(PdfTypeStream)
    , dataOffset(offset)
{
}

PdfStream::~PdfStream()
{
    delete dict;
    delete data;
}

PdfObject *PdfStream::GetKey(const QString &key, const QString &alternate) const
{
    const PdfStream *s = asStream(this);
    return s ? dictGet(s->dict, key, alternate) : nullptr;
}

int PdfStream::GetKeyInt(const QString &key, const QString &alternate) const
{
    return gfx_float_to_int_saturated(numberValue(GetKey(key, alternate)));
}

gfx_rect_t PdfStream::GetKeyRect(const QString &key) const
{
    return RectOf(GetKey(key));
}

gfx_matrix_t PdfStream::GetKeyMatrix(const QString &key) const
{
    return MatrixOf(GetKey(key));
}

// Appends to `out` without clearing it, and adds nothing when the stream has no device. Reading
// starts at the beginning wherever the device stood.
void PdfStream::GetData(QByteArray &out) const
{
    if (!data)
        return;
    data->seek(0);
    if (!data->isFileMode()) {
        out.append(data->buffer());
        // Leaves the device at its end, as the reading loop below does.
        data->seek(data->size());
        return;
    }
    char chunk[4096];
    for (;;) {
        const int got = data->read(chunk, int(sizeof chunk));
        if (got > 0)
            out.append(chunk, got);
        // A short read means the end: 10000 bytes arrive as 4096, 4096 and 1808. With exactly 8192
        // a third read returns nothing and ends the loop.
        if (got < int(sizeof chunk))
            break;
    }
}

// Gives -1 for an index outside the list.
int PdfStream::GetObjectOffset(int index) const
{
    if (index < 0 || index >= offsets.size())
        return -1;
    return offsets.at(index);
}

// The stream takes over the device and deletes the one it had; passing the same one again keeps
// it, and null drops the data.
void PdfStream::SetData(StreamDevice *device)
{
    if (device != data)
        delete data;
    data = device;
}

PdfIndirectReference::PdfIndirectReference(int number, int gen)
    : PdfObject(PdfTypeReference)
{
    // The inherited number fields hold the target of the reference, not a number of its own.
    objectNumber = number;
    generation = gen;
}
