#pragma once

// Values of an opened file kept as they were read, so that a save can write them again
// unchanged: a widget's appearance dictionary with every state stream, its /MK with its
// icons, the font its default appearance names. Each kept value is a direct copy; the
// objects it refers to, directly or through others, are kept beside it under their numbers
// in the opened file, streams with their data as stored (decrypted, still filtered), so
// that a writer only renumbers the references.
//
// A kept set is never changed after it is collected; records share it.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

class PdfObject;
class PdfParser;

// The objects a reader has kept so far, by number, shared by every set collected with it:
// the font or picture that many widgets' appearances use is read and held once. Safe to use
// from several threads.
class PdfKeptCache
{
public:
    std::shared_ptr<const PdfObject> find(int number) const;
    void insert(int number, const std::shared_ptr<const PdfObject> &object);
    void clear();
    // Empties the cache when it holds objects of another reader.
    void useFor(quint64 readerSerial);

private:
    mutable QMutex m_lock;
    quint64 m_serial = 0;
    QHash<int, std::shared_ptr<const PdfObject>> m_objects;
};

class PdfKeptObjects
{
public:
    PdfKeptObjects() = default;
    ~PdfKeptObjects();
    PdfKeptObjects(const PdfKeptObjects &) = delete;
    PdfKeptObjects &operator=(const PdfKeptObjects &) = delete;

    // Keeps the values under their names with every object they reach. Null (logged) when
    // one of them cannot be kept whole: a stream whose data cannot be read, a page or annotation
    // among them (a drawing never refers to one), more than maxObjects objects or more than
    // maxBytes stream bytes. A missing value is left out; a reference to an object that cannot be
    // read keeps a null object.
    // Objects found in the cache are taken from it; those read are added to it.
    static std::shared_ptr<const PdfKeptObjects> collect(PdfParser *parser,
                                                         const QMap<QString, PdfObject *> &values,
                                                         PdfKeptCache *cache = nullptr,
                                                         int maxObjects = 4096,
                                                         qint64 maxBytes = qint64(64) << 20);

    // The kept value of a name, null when it was not kept.
    const PdfObject *value(const QString &name) const { return m_values.value(name); }
    // The kept objects by their numbers in the opened file.
    const QMap<int, std::shared_ptr<const PdfObject>> &objects() const { return m_objects; }
    // The parser they were read with (its serial): the same number from the same parser is
    // the same object, which a writer writes once.
    quint64 source() const { return m_source; }

private:
    quint64 m_source = 0;
    QMap<QString, PdfObject *> m_values;
    QMap<int, std::shared_ptr<const PdfObject>> m_objects;
};
