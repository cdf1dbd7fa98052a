#pragma once

// Values of an opened file kept as they were read, with every indirect object they reach,
// so that a save writes them again unchanged although the program has no record of its own
// for them: the XMP packet, page labels, viewer preferences, an action of a kind the
// editors do not know, a widget's appearance dictionary with every state stream, its /MK
// with its icons, the font its default appearance names. Each kept value is a direct copy;
// the objects it reaches are kept beside it under their numbers in the opened file, streams
// with their data as stored (decrypted, still filtered), so that a writer only renumbers
// the references. The copy is independent of the parser: it stays valid after the file
// closes, and it is never changed after it is made; records share it.
//
// Pages, the page tree, the catalog, annotations, form fields and outline items are never
// copied: the program writes them anew under other numbers.
//
// This is the one copy of parts of an opened file for a writer: an image's encoded object
// (pdf_object_graph_t) is kept with the same walk (collectObject), and a writer writes every
// kept object with one numbering per file.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PdfObject;
class PdfParser;

// The objects a reader has kept, by number, for the sets collected with it: the font or
// picture that many widgets' appearances use is read and held once. An object stays in it
// while a set that holds it lives (a page's widgets); one found there again while it lives
// is shared and held on until clear(), up to a bound, so that the next page's widgets take
// it without reading it again. An object that only one set used (a widget's own appearance
// stream) goes with that set, so the cache does not grow with every page built. Safe to use
// from several threads.
class PdfKeptCache
{
public:
    std::shared_ptr<const PdfObject> find(int number);
    void insert(int number, const std::shared_ptr<const PdfObject> &object);
    void clear();
    // Empties the cache when it holds objects of another reader.
    void useFor(quint64 readerSerial);

    // The bound of the objects held on once shared: their number and their stream bytes.
    static constexpr int kMaxShared = 1024;
    static constexpr qint64 kMaxSharedBytes = qint64(16) << 20;

private:
    mutable QMutex m_lock;
    quint64 m_serial = 0;
    QHash<int, std::weak_ptr<const PdfObject>> m_objects;
    QHash<int, std::shared_ptr<const PdfObject>> m_shared;
    qint64 m_sharedBytes = 0;
    // The size at which the next insert drops the entries of objects gone.
    qsizetype m_sweepAt = 1024;
};

class PdfKeptObjects
{
public:
    PdfKeptObjects() = default;
    ~PdfKeptObjects();
    PdfKeptObjects(const PdfKeptObjects &) = delete;
    PdfKeptObjects &operator=(const PdfKeptObjects &) = delete;

    // Keeps the values under their names with every object they reach, for a drawing (a
    // widget's appearance): it is kept whole or not at all. Null (logged) when one of them
    // cannot be kept whole: a stream whose data cannot be read, a page or annotation among
    // them (a drawing never refers to one), more than maxObjects objects or more than maxBytes
    // stream bytes. A missing value is left out; a reference to an object that cannot be read
    // keeps a null object. Objects found in the cache are taken from it; those read are added.
    static std::shared_ptr<const PdfKeptObjects> collect(PdfParser *parser,
                                                         const QMap<QString, PdfObject *> &values,
                                                         PdfKeptCache *cache = nullptr,
                                                         int maxObjects = 4096,
                                                         qint64 maxBytes = qint64(64) << 20);

    // Keeps one value of the document's data (borrowed; a reference is followed) as root().
    // Keys in `dropKeys` are left out of the value's own dictionary (not of the objects below
    // it). A reference to a page becomes the page's index (pageOf), one to another object the
    // program writes anew is left out (null); so is a part beyond the limits (depth, object
    // count, data size). Null when there is no value or it cannot be read.
    static std::shared_ptr<const PdfKeptObjects> capture(PdfParser &parser, PdfObject *value,
                                                         const QStringList &dropKeys = {});
    // Keeps the value as capture does when it reaches fewer than maxObjects objects; a larger
    // value is not kept (null), without a word, for callers that write it another way then.
    static std::shared_ptr<const PdfKeptObjects> captureWithin(PdfParser &parser, PdfObject *value,
                                                               int maxObjects);
    // Keeps only the entries `keys` of a dictionary (borrowed; a reference is followed) as
    // capture keeps a value: root() is a dictionary of those of them it has. Null when it has
    // none of them. With a cache, objects found there are shared and those read are added, as
    // collect does (a profile that every page's entries reach is held once).
    static std::shared_ptr<const PdfKeptObjects> captureKeys(PdfParser &parser,
                                                             PdfObject *dictionary,
                                                             const QStringList &keys,
                                                             PdfKeptCache *cache = nullptr);

    // Keeps the indirect object `number` whole with every object it reaches, as collect
    // keeps a drawing, the object itself among objects() (it has no value); `dropKeys` are
    // left out of its own dictionary, and `setKeys` (borrowed) stand in its own dictionary in
    // place of what the file holds under those keys, kept with what they reach. Null (logged)
    // when it cannot be kept whole or is not there. With a cache, the objects below the root
    // are taken from it and those read are added, as collect does; the root itself is always
    // read, since its own dictionary may differ from the file's.
    static std::shared_ptr<const PdfKeptObjects>
    collectObject(PdfParser *parser, int number, int generation, int maxObjects, qint64 maxBytes,
                  const QStringList &dropKeys = {},
                  const QMap<QString, const PdfObject *> &setKeys = {},
                  PdfKeptCache *cache = nullptr);

    // Keeps page `index` (0-based) of the file as read, for a save that writes it as the file
    // has it: root() is a copy of the page's dictionary without `dropKeys`, with Resources,
    // MediaBox, CropBox and Rotate taken from the page tree where the page inherits them,
    // and every object they reach is kept beside it, streams with their data as stored.
    // Objects `skip` names are neither read nor kept (a writer holds them already), so that
    // what many pages share is read once per save. A page reached becomes its index
    // (pageOf); a reference to nothing is left out (null). Unlike capture nothing else is
    // left out: null (logged) when a part cannot be kept whole (a stream that cannot be
    // read or has a crypt filter of its own, an annotation or another object written anew,
    // more than maxObjects objects or maxBytes of stream data).
    static std::shared_ptr<const PdfKeptObjects> capturePage(PdfParser &parser, int index,
                                                             const QStringList &dropKeys,
                                                             const std::function<bool(int)> &skip,
                                                             int maxObjects, qint64 maxBytes);

    // Keeps the embedded file stream that `reference` names, of a file whose embedded files
    // wait for the password it was opened without and are encrypted with AES-256 (else null:
    // other methods mix the object's number into the key), as root(): the reference, with
    // the stream among objects() and what its dictionary reaches. Its data are kept as
    // stored, still encrypted and filtered, a /Crypt filter of its own included: a save that
    // keeps the file's encryption writes them unchanged. Null (logged) when it is no stream,
    // cannot be read, or its data are over maxBytes.
    static std::shared_ptr<const PdfKeptObjects>
    captureSealedFile(PdfParser &parser, const PdfObject *reference, qint64 maxBytes);

    // Appends the number and generation of every reference in the value, at any depth up to
    // the parser's nesting limit.
    static void referencesOf(const PdfObject *value, QList<QPair<int, int>> &out);

    // The kept value of a name, null when it was not kept.
    const PdfObject *value(const QString &name) const { return m_values.value(name); }
    // The value kept by capture.
    const PdfObject *root() const { return value(QString()); }
    // The kept objects by their numbers in the opened file.
    const QMap<int, std::shared_ptr<const PdfObject>> &objects() const { return m_objects; }
    // Their numbers and generations in the order the walk reached them.
    const QList<QPair<int, int>> &order() const { return m_order; }
    const PdfObject *object(int number) const { return m_objects.value(number).get(); }
    // The stored data of a kept stream object (filtered as stored, decrypted).
    QByteArray streamData(int number) const;
    // The 0-based page a reference names, -1 when it is no page.
    int pageOf(int number) const { return m_pages.value(number, -1); }
    // The parser they were read with (its serial): the same number from the same parser is
    // the same object, which a writer writes once.
    quint64 source() const { return m_source; }

private:
    // capture and captureWithin: `within` drops a value over maxObjects quietly, where
    // capture keeps what it reached and says so.
    static std::shared_ptr<const PdfKeptObjects> captureUpTo(PdfParser &parser, PdfObject *value,
                                                             const QStringList &dropKeys,
                                                             int maxObjects, bool within,
                                                             PdfKeptCache *cache = nullptr);
    quint64 m_source = 0;
    QMap<QString, PdfObject *> m_values;
    QMap<int, std::shared_ptr<const PdfObject>> m_objects;
    QList<QPair<int, int>> m_order;
    QHash<int, int> m_pages;
    friend struct PdfKeptWalk;
};

using PdfKeptValue = std::shared_ptr<const PdfKeptObjects>;
