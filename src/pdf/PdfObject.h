#pragma once

#include "core/gfx_geometry.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class StreamDevice;

// Type code of every parsed value. Literals (tokens that are not values) carry the
// negated token type instead: -7 for "]", -9 for ">>", -13 for any other keyword.
enum PdfObjectType {
    PdfTypeNull = 1,
    PdfTypeBoolean = 2,
    PdfTypeNumber = 3,
    PdfTypeString = 4,
    PdfTypeName = 5,
    PdfTypeArray = 6,
    PdfTypeDictionary = 7,
    PdfTypeStream = 8,
    PdfTypeReference = 9,
};
enum PdfLiteralType {
    PdfLiteralArrayEnd = -7,
    PdfLiteralDictEnd = -9,
    PdfLiteralKeyword = -13,
};

// Base of every PDF value. Plain public fields; the destructor is the only virtual
// operation, everything else dispatches on the type code.
//
// Ownership: containers own their children (an array its items, a dictionary its
// values, a stream its dictionary and data). An object that the parser parsed on demand
// for a caller carries callerOwns and is deleted by that caller; everything reached
// through accessors is borrowed. PdfObjectHolder below does the deleting safely.
//
// Accessors never fail: a missing value or one of the wrong kind gives a default (null,
// 0, an empty text, -1 for a missing boolean, the identity matrix, an all-zero rect).
// The static ones accept a null object.
class PdfObject
{
public:
    explicit PdfObject(int type);
    virtual ~PdfObject();

    PdfObject(const PdfObject &) = delete;
    PdfObject &operator=(const PdfObject &) = delete;

    void SetObjectNumber(int number, int gen);

    // Kind tests.
    static bool IsArray(const PdfObject *object);
    static bool IsNameOrString(const PdfObject *object);
    bool IsString() const { return type == PdfTypeString; }
    bool IsNumber() const { return type == PdfTypeNumber; }
    bool IsDictOrStream() const { return type == PdfTypeDictionary || type == PdfTypeStream; }
    bool IsReference() const { return type == PdfTypeReference; }
    bool IsDictionary() const { return type == PdfTypeDictionary; }
    bool IsStream() const { return type == PdfTypeStream; }
    bool IsName() const { return type == PdfTypeName; }
    bool IsNull() const { return type == PdfTypeNull; }
    bool IsBoolean() const { return type == PdfTypeBoolean; }
    // A name whose text equals the given one.
    static bool IsNameOf(const PdfObject *object, const QString &name);

    // Scalars.
    static QString TextOf(const PdfObject *object);
    static int IntOf(const PdfObject *object);
    double NumberOf() const;

    // Arrays.
    int ArraySize() const;
    static int ArrayLength(const PdfObject *object);
    PdfObject *GetItem(int index) const;
    static PdfObject *ArrayItem(const PdfObject *object, int index);
    static double ArrayNumber(const PdfObject *array, int index);
    QString GetItemText(int index) const;
    int GetItemBool(int index) const;
    gfx_rect_t ArrayRect() const;

    // Dictionaries. GetKey falls back to the alternate key (inline-image abbreviations
    // such as "F" for "Filter"); references are returned as stored, not resolved.
    void SetKey(const QString &key, PdfObject *value);
    PdfObject *GetKey(const QString &key, const QString &alternate = QString()) const;
    static double KeyNumber(const PdfObject *dictionary, const QString &key);
    bool GetKeyBool(const QString &key) const;
    gfx_rect_t GetKeyRect(const QString &key) const;
    gfx_matrix_t GetKeyMatrix(const QString &key) const;

    // Look-ups in a dictionary or in a stream's dictionary.
    static PdfObject *Lookup(const PdfObject *object, const QString &key);
    int LookupBool(const QString &key) const;
    static double StreamNumber(const PdfObject *object, const QString &key);
    static double LookupNumber(const PdfObject *object, const QString &key);
    static gfx_rect_t LookupRect(const PdfObject *object, const QString &key);
    static gfx_matrix_t LookupMatrix(const PdfObject *object, const QString &key);

    // Rectangle and matrix rules shared by the accessors: items read as ArrayNumber,
    // exactly 4 (normalised) or 6 items, otherwise the default.
    static gfx_rect_t RectOf(const PdfObject *array);
    static gfx_matrix_t MatrixOf(const PdfObject *array);

    // Deletes the object when it carries the caller-owns flag; borrowed objects are left.
    static void Release(PdfObject *object);
    // A deep copy (a stream's data included) with the same numbers; the copy does not carry
    // the caller-owns flag. Null for null.
    static PdfObject *Clone(const PdfObject *object);

    int type;
    int objectNumber = -1;
    int generation = -1;
    bool callerOwns = false;
};

// Holds an object returned by the parser and deletes it on scope exit when it carries
// the caller-owns flag; a borrowed object is left alone.
class PdfObjectHolder
{
public:
    explicit PdfObjectHolder(PdfObject *object = nullptr)
        : m_object(object)
    {
    }
    ~PdfObjectHolder() { PdfObject::Release(m_object); }
    PdfObjectHolder(const PdfObjectHolder &) = delete;
    PdfObjectHolder &operator=(const PdfObjectHolder &) = delete;

    PdfObject *get() const { return m_object; }
    PdfObject *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset(PdfObject *object = nullptr)
    {
        if (object != m_object)
            PdfObject::Release(m_object);
        m_object = object;
    }
    // Gives up the object without deleting it.
    PdfObject *take()
    {
        PdfObject *o = m_object;
        m_object = nullptr;
        return o;
    }

private:
    PdfObject *m_object;
};

class PdfNull : public PdfObject
{
public:
    PdfNull();
};

class PdfBoolean : public PdfObject
{
public:
    explicit PdfBoolean(bool v);
    bool value;
};

class PdfNumber : public PdfObject
{
public:
    explicit PdfNumber(int v);
    explicit PdfNumber(double v);
    explicit PdfNumber(float v);
    double value;
    // True only when constructed from an int; parsed numbers are always real.
    bool integer;
};

class PdfString : public PdfObject
{
public:
    PdfString(const char *data, int count);
    explicit PdfString(const QByteArray &data);
    // The bytes (never null) and their count.
    const char *GetBytes(int *count) const;

    int length;
    // FE FF strings read as UTF-16BE (prefix dropped), others as Latin-1; both up to the
    // first zero unit. The bytes keep the full length.
    QString text;
    QByteArray bytes;
    bool hex = false;

    // The text rule above, for callers that decode strings of their own.
    static QString TextFromBytes(const QByteArray &data);
};

class PdfName : public PdfObject
{
public:
    explicit PdfName(const QString &name);
    QString text;
};

// A keyword or delimiter token that is not a value ("]", ">>", "endobj", ...).
class PdfLiteral : public PdfObject
{
public:
    PdfLiteral(int negativeType, const QString &literal);
    QString text;
};

class PdfArray final : public PdfObject
{
public:
    PdfArray();
    ~PdfArray() override;
    // Appends, taking ownership.
    void Append(PdfObject *object);
    void AppendInt(int value);
    QList<PdfObject *> items;
};

class PdfDictionary final : public PdfObject
{
public:
    PdfDictionary();
    ~PdfDictionary() override;
    // Keys without their slash, sorted; the dictionary owns the values.
    QMap<QString, PdfObject *> entries;
};

class PdfStream final : public PdfObject
{
public:
    PdfStream();
    explicit PdfStream(int offset);
    ~PdfStream() override;

    // Look-ups in the stream's dictionary; null/0/all zero/identity when this is not a
    // stream or has no dictionary.
    PdfObject *GetKey(const QString &key, const QString &alternate = QString()) const;
    int GetKeyInt(const QString &key, const QString &alternate = QString()) const;
    gfx_rect_t GetKeyRect(const QString &key) const;
    gfx_matrix_t GetKeyMatrix(const QString &key) const;
    // Appends the stream's current data (rewinding the data stream first).
    void GetData(QByteArray &out) const;
    // Offset of the index-th object of an object stream, -1 outside the list.
    int GetObjectOffset(int index) const;
    // Replaces the data stream (owned), deleting the previous one.
    void SetData(StreamDevice *device);

    // File offset of the first data byte, just after "stream" and its end of line.
    int dataOffset = 0;
    PdfDictionary *dict = nullptr;
    StreamDevice *data = nullptr;
    bool offsetsCached = false;
    QList<int> offsets;
    // For an object stream: the object numbers its header lists, parallel to offsets.
    QList<int> objectNumbers;
    // Set when a filter of the chain failed: data then holds the bytes as they were
    // before that filter, which callers must not take for decoded data.
    bool undecoded = false;
};

class PdfIndirectReference : public PdfObject
{
public:
    PdfIndirectReference(int number, int gen);
};
