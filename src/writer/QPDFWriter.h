#pragma once

// The PDF writer: one instance writes one complete new PDF file from the document model
// (never an incremental update). The driver (Document::savePdf) sets the document
// information and options, calls begin, then newPage and the page's drawing calls for each
// page, then the outline and the embedded files, then close.
//
// Objects are numbered from 1 in the order of reservation; an object that others refer to
// before it exists has its number reserved first and is written later (beginObject). The
// file is PDF 1.7. Objects that are not streams are gathered into compressed object
// streams and the cross-reference is a compressed stream, except in an encrypted or PDF/A
// file, which keeps every object at its own offset and a classic cross-reference table.
// Every write is checked: after the first failure the writer writes nothing more and close
// returns false.

#include "graphics/font_face.h"
#include "model/PdfPageWriter.h"
#include "pdf/PdfRecords.h"
#include "pdf/PdfSerializer.h"
#include "writer/BackgroundDeflater.h"
#include "writer/PdfByteStream.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class PdfDecryptor;
class PdfEncrypt;
class PdfKeptObjects;
class PdfObject;
struct pdf_file_security_t;
struct pdf_object_graph_t;
class QSaveFile;
class QFontSubset;
struct subset_descriptor_metrics_t;
class SysFontList;
struct type3_font_record_t;

// One radio-button group: the parent field and its kid widgets.
struct radio_group_t
{
    int parent = -1; // object number of the parent field
    QString name; // field name /T
    QList<int> kids; // widget object numbers
    QString onValue; // on-state name of the group's value, empty for none
    // The field's value as read, written while every button keeps the state it was read with
    // (a file may name a value no button shows on).
    QString valueAsRead;
    bool statesAsRead = true;
    int flags = 0; // field flags Ff
};

// A node of a form's field tree kept as read, as this save writes it: numbered when the first
// widget below it is written, written with the form.
struct field_tree_node_t
{
    std::shared_ptr<const pdf_field_node_t> node;
    int number = -1;
    // The nodes written below it: their place as read and their number here.
    QList<QPair<int, int>> kids;
    // A text or choice field whose value the user changed, held by this node: the record
    // of a widget below it, whose value this node writes in place of its /V as read.
    std::shared_ptr<pdf_annot_props_t> changedValue;
    // Check boxes and radio buttons below it: whether one changed state, and the on-state
    // name (with its slash) of one that is on.
    bool statesChanged = false;
    QByteArray onState;
};

// The options a choice field's record has chosen, in option order, each once.
QVector<qint32> chosenOptions(const pdf_annot_props_t &record);
// The values a choice field's /V names for those options: one, several, or none.
QStringList choiceValues(const pdf_annot_props_t &record, const QVector<qint32> &chosen);

// One registered check-box or radio-button name and how many buttons carry it.
struct field_name_count_t
{
    int count = 0;
    QString name;
};

// The key of an embedded font record: the font's name bytes and the font index value of
// the text run that created it; the third part is 0, or the number of the file's font whose
// edited text the subset shows (its descriptor declares that font's metrics).
struct writer_font_key_t
{
    QByteArray name;
    int index = 0;
    int reserved = 0;

    bool operator<(const writer_font_key_t &other) const
    {
        if (name != other.name)
            return name < other.name;
        if (index != other.index)
            return index < other.index;
        return reserved < other.reserved;
    }
    bool operator==(const writer_font_key_t &other) const = default;
};

class QPDFWriter : public PdfPageWriter
{
public:
    QPDFWriter(const QString &fileName, int pageCount, bool signing, const QString &resourceDir,
               const SysFontList *fonts);
    ~QPDFWriter() override;
    QPDFWriter(const QPDFWriter &) = delete;
    QPDFWriter &operator=(const QPDFWriter &) = delete;

    // ---- document information and options (file layout) ----
    void setTitle(const QString &text) override { m_title = text; }
    void setAuthor(const QString &text) override { m_author = text; }
    void setSubject(const QString &text) override { m_subject = text; }
    void setKeywords(const QString &text) override { m_keywords = text; }
    void setCreator(const QString &text) override { m_creator = text; }
    void setProducer(const QString &text) override { m_producer = text; }
    void setPermissions(int permissions) { m_permissions = permissions; }
    void setOptions(bool pdfA, bool reduceFileSize, int unitsPerInch, const QString &pageMode,
                    const doc_properties_t &properties) override;
    void setEncryption(int permissions, const QString &userPassword,
                       const QString &ownerPassword) override;
    void keepEncryption(const pdf_file_security_t &security) override;
    void begin(bool acroForm, bool outlines, bool embeddedFiles) override;
    bool close() override;
    QString errorText() const override { return m_errorText; }
    void fail(const QString &reason) override;
    bool failed() const { return m_failed; }

    // ---- numbering and file layout ----
    // Starts object `number` (-1: the next free number) and returns its number; with write
    // false the number is only reserved, and the object is begun later. The bytes up to the
    // next beginObject (or the end of the body) are the object.
    int beginObject(int number, bool write);
    // Keeps the open object at its own byte offset, out of any object stream: an object
    // whose offsets are patched later (the signature value) needs it.
    void keepObjectInPlace();
    // Ends the open object: a held object that is not a stream goes into the pending object
    // stream, anything else to the file.
    void closeObject();
    // Writes the pending object stream, if any.
    void writeObjectStream();
    // The cross-reference of objects 0..count-1 as a stream (its own number is `count`),
    // its dictionary holding the trailer's entries.
    void writeXrefStream(int count, const QByteArray &trailerEntries);
    void reservePageObjects();
    void writeHeader();
    void writeInfo();
    void writeMetadata();
    // The metadata object's dictionary and data, the packet being `packet`.
    void writeMetadataStream(const QByteArray &packet);
    void writeTrailer();
    // A value the opened file held, as PDF syntax inside object `owner` (strings encrypted
    // with its key). The indirect objects it reaches that have no number in this save yet
    // are numbered now and written by the next writeKeptObjects, which is called while no
    // object is open; an object reached by several kept values is written once. A page it
    // names is the written page, or null when that page is not written; an object the
    // program writes anew is null. A stream value is spelled as the dictionary of an
    // object whose data are `streamLength` bytes.
    QByteArray keptValueText(const PdfKeptValue &kept, const PdfObject *value, int owner,
                             qint64 streamLength = -1);
    void writeKeptObjects();
    // The number in this save of a kept object (by its number in the opened file), -1 when
    // it has none.
    int keptNumber(const PdfKeptObjects &kept, int source) const;
    // The document page index that page `index` (0-based) of the file known by `source`
    // became: -1 when it is gone; the index itself for a file whose pages were not given.
    int filePageWritten(quint64 source, int index) const;
    // Whether a kept destination, or the GoTo action holding one, leads to a written page:
    // false only when it names a page of its file that the save does not write.
    bool keptDestWritten(const PdfKeptObjects &kept, const PdfObject *value) const;
    // The file's page labels for the written pages: as read while every page is where the
    // file had it, else ranges that give each page of the file the label it had.
    QByteArray writtenPageLabels(const PdfKeptValue &labels, int owner);
    // The entries of a kept dictionary as "/Key value" text, in object `owner`.
    QByteArray keptEntriesText(const PdfKeptValue &kept, int owner);
    void writeFormDefaults();
    // The file's /Dests dictionary as read, without the names whose page is not written.
    QByteArray writtenDestsDictionary(const PdfKeptValue &dests, int owner);
    // How the objects of a kept value are spelled in object `owner`.
    PdfSerializeOptions keptOptions(const PdfKeptObjects &kept, int owner);
    // The save time as a PDF date (UTC).
    QByteArray pdfDate() const;

    // ---- byte output ----
    // printf-style output of the writer's fixed templates (never a document's text).
    void xprintf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void writeRaw(const QByteArray &bytes);
    void writeRaw(const char *bytes, qint64 length);
    // A text string: literal, hexadecimal in PDF/A mode, encrypted hexadecimal when
    // encrypting; UTF-16BE with its byte-order mark.
    void writeString(const QString &text, int objectNumber);
    // The body of a literal string (the caller writes the parentheses), escaped; encrypted
    // with the object's key when encrypting.
    void writeEscapedBytes(const QByteArray &bytes, int objectNumber);
    // A name's text after the slash, with '#xx' escapes.
    void writeName(const QString &name);

    // ---- compression, encryption, identifier ----
    // Writes the stream data of an object (compressed when compressing, encrypted when
    // encrypting) and returns the byte count for /Length. An embedded file's data are
    // encrypted as such (a kept protection may have a filter of its own for them).
    int writeCompressed(const char *data, int length, int objectNumber, bool compress = true,
                        bool embeddedFile = false);
    // Whether flate shrinks the data: a trial on its first 64 KiB (compressed media,
    // archives and random bytes do not shrink, and compressing them costs seconds a file).
    static bool worthCompressing(const QByteArray &data);
    void setupEncryption();
    void writeEncryptDict();
    // The data encrypted with the key of the object (unchanged when not encrypting), as
    // stream data, an embedded file's data or a string (their methods can differ in a kept
    // protection).
    QByteArray encryptBytes(const QByteArray &data, int objectNumber, bool stream = false,
                            bool embeddedFile = false);
    // True when the file is written encrypted (new or kept protection).
    bool encrypting() const { return m_encrypt && (m_security || m_keptSecurity); }

    // ---- pages, resources and the form ----
    void newPage(const gfx_rect_t &mediaBox, const gfx_rect_t &cropBox) override;
    void setPageTabOrder(const QString &order) override;
    void setPageActions(const PdfKeptValue &actions) override;
    void setPageEntries(const PdfKeptValue &entries) override;
    void setPageKeptFonts(const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts) override;
    void setPageMediaBox(const gfx_rect_t &box) override;
    void setPagePrintBoxes(const std::array<gfx_rect_t, 3> &boxes) override;
    bool keepPageAsRead(PdfParser *parser, int index, bool annotations) override;
    // finishPage for a page kept as read: its dictionary with the entries as read and the
    // annotations written for it, then the objects those entries reach that this save has
    // not written yet.
    void finishKeptPage();
    void beginPageStream();
    // The current page's content is complete: the marked sections it left open are ended,
    // the page's closing operators appended, and the stream is compressed on the writer's
    // own thread while the driver builds the next page. finishPage writes the result where
    // it writes the content stream, so the file is the same as without this call.
    void endPageContent() override;
    // Whether endPageContent compresses in the background (on by default); off, the content
    // is compressed by finishPage on the calling thread.
    void setBackgroundCompression(bool on) { m_backgroundCompression = on; }
    void finishPage();
    void writePagesAndForm();
    void pageMatrix(float matrix[6]) const;

    // ---- drawing state ----
    bool setLayer(const pdf_layer_t *layer) override;
    bool canMarkLayer(const pdf_layer_t *layer) const override;
    // "/OC <reference>" for an annotation of a layer the file can mark, empty otherwise;
    // the kept objects it reaches are written now, so no object may be open.
    QByteArray annotationLayerEntry(const pdf_annot_props_t &r);
    void addLayerFile(const PdfKeptValue &ocProperties) override;
    // The catalog's /OCProperties entry: the opened file's as read, with the groups of the
    // other files pages come from added (to /OCGs, /Order and the default configuration's
    // /OFF or /ON, so that each stays as its file set it); nothing when there are none.
    void writeLayerProperties(const PdfKeptValue &own);
    // Ends every marked section the page content has open.
    void closeLayers();
    void beginShapeContent() override;
    // The operator that opens a tagged section (its tag, properties and content id where
    // the page keeps its place in the structure tree).
    QByteArray taggedSectionText(const pdf_layer_t &section);
    // The page of the structure tree's file that written page `written` (1-based) shows,
    // -1 when it shows none or the document has no tree.
    int structPageOf(int written) const;
    // The page's kept entries, /StructParents only on a page of the structure tree.
    QByteArray pageEntriesText(const PdfKeptValue &entries, int owner);
    // The structure tree, once every page is written: the reserved root with every
    // element, without the content ids and object references no longer written.
    void writeStructTree();
    // A copy of a kept object of the structure tree with what is gone taken out, null
    // when it stays as read.
    PdfObject *prunedStructObject(int source, const PdfObject *object);
    void saveGraphicsState() override;
    void setFillColor(const QColor &fill) override;
    void setFillStrokeColor(const QColor &fill, const QColor &stroke) override;
    void setColourSources(const pdf_colour_source_t *fill,
                          const pdf_colour_source_t *stroke) override;
    void setOpacity(double fillAlpha, double strokeAlpha) override;
    void drawPath(const QBrush &brush, const QPen &pen, const QPainterPath &path, int kind,
                  bool closeWithQ, const gfx_stroke_state_t &lineStyle, int blendMode = 0,
                  const QList<qint32> &openSubpaths = {}) override;

    // ---- text runs and fonts ----
    void writeTextRun(const QList<int> &glyphs, const QList<glyph_pos_t> &positions, double size,
                      FT_Face face, int fontIndex, const QString &text, const float textMatrix[6],
                      int renderMode, double strokeWidth, bool close) override;
    void writeTextRunWithMode(const QList<int> &glyphs, const QList<glyph_pos_t> &positions,
                              FT_Face face, int fontIndex, const QString &text, double size,
                              int renderMode, double strokeWidth, bool close) override;
    bool writeKeptTextRun(const PdfShape &shape, int renderMode, bool close) override;
    void nameFontFace(FT_Face face, const QString &name) override;
    void setTextRunOrigin(const std::shared_ptr<const pdf_object_graph_t> &font) override;
    // The metrics the font descriptor of a file's font declares (a composite font's from its
    // descendant); false when it declares no ascent and descent.
    static bool descriptorMetricsOf(const pdf_object_graph_t &font,
                                    subset_descriptor_metrics_t *out);
    void writeFonts();
    // Deletes the font records that were not written.
    void releaseFonts();
    void writeTrueTypeFont(QFontSubset *font);
    void writeType3TextRun(const QList<int> &codes, const PdfShape &shape, double size,
                           const type3_font_t *font, int fontIndex, const QString &text,
                           const float textMatrix[6], bool restore) override;
    void writeType3Font(type3_font_record_t *record);
    // Writes object `number` as a stream of the data (compressed and encrypted as every
    // stream), its dictionary holding the extra entries, and the length object after it.
    void writeDataStream(int number, const QByteArray &data, const QByteArray &entries = {});

    // ---- outlines and embedded files ----
    void writeOutlines(std::vector<outline_record_t> &outlines) override;
    void writeOutlineItem(std::vector<outline_record_t> &outlines, int index);
    // The text of an outline item's /Dest as read, empty when the item has none or its
    // destination was edited; writes the objects it reaches.
    QByteArray keptOutlineDest(const outline_record_t &item, int owner);
    void writeEmbeddedFiles(QVector<pdf_attachment_t> &attachments) override;

    // ---- actions, annotations, form fields ----
    // The document pages the written pages are, for GoTo destinations: written page i is
    // document page firstPage + i (0-based), heights[i] its media height in page units.
    void setDestinationPages(int firstPage, const QVector<double> &heights) override;
    void setNamedDestinations(const std::shared_ptr<const pdf_named_dests_t> &dests) override;
    void setFilePages(quint64 source, const std::vector<int> &written) override;
    // Writes the named destinations set for the save: a name tree (leaves of a few dozen
    // names under /Kids with /Limits when there are many) or a /Dests dictionary, each value
    // an explicit destination on its written page.
    void writeNamedDestinations();
    // Whether names of this form (name objects into the catalog's /Dests, else strings into
    // the name tree) lead into a map the save writes.
    bool namedDestinationsWritten(bool dictionary) const;
    // Writes the action objects of a list (GoTo actions to pages outside the written range
    // are left out) and returns the owner's "/A n 0 R/AA m 0 R\n" entries; empty when
    // nothing was written. The records' objectNumber and nextObjectNumber take the numbers.
    // With the owner's object number (>= 0), a lone /A action is returned inline as a
    // direct dictionary (its strings encrypted with the owner's number): a document with
    // thousands of links then writes one object a link, not two.
    // With the record of a link or widget, the triggers it keeps as read are written beside
    // the actions, and its mouse-up actions go where they were read.
    void writeAdditionalActions(QString &entries, QVector<pdf_action_t> &actions, int owner = -1,
                                const pdf_annot_props_t *record = nullptr);
    void writeAction(pdf_action_t action);
    // The action's dictionary, its strings encrypted for object `objectNumber`.
    void writeActionDictionary(const pdf_action_t &action, int objectNumber);
    // True when the action is written as the file held it: it was kept and no editor
    // changed it, and a GoTo's destination as read can be written (keptDestUsable).
    bool writtenAsRead(const pdf_action_t &action) const;
    // Whether a destination as read (its page the 1-based document page, -1 when it names
    // none) means in the saved file what it meant: its page is written, and a name leads
    // into a named destination map that is written again.
    bool keptDestUsable(const PdfObject *dest, int page) const;
    // The text of the /Dest an owner (a link) held, for its GoTo record read from it; empty
    // when the record came from an action dictionary, was edited, or its page is not written.
    QByteArray keptOwnerDest(const pdf_action_t &action, int owner);
    // The page object and media height (points) of a 1-based document page for a GoTo;
    // false when the page is not among the written pages.
    bool destinationPage(int page, int &object, double &height) const;
    // A byte string (a date, a file name): literal with escapes, or encrypted hexadecimal.
    void writeByteString(const QByteArray &bytes, int objectNumber);
    // The /DR font object for a PostScript name, written and registered on first use (call
    // it while no object is open); its number.
    int formFontObject(const QString &postScriptName);
    void addFieldName(pdf_annot_props_t &record) override;
    void writeAnnotation(pdf_annot_props_t &record) override;
    int writeButtonWidget(pdf_annot_props_t &record);
    // Whether the widget of the record is written under its field's nodes as read: a field
    // read from a file, its name, kind, flags and options as read, not being signed now.
    bool fieldTreeKept(const pdf_annot_props_t &record) const;
    // For a widget numbered `n` written under its field's nodes: numbers its parent nodes,
    // lists it as their kid, and writes its /Parent and its own /T. False (nothing written)
    // when it cannot be (its node written already: a page copied): it is written as a field
    // of its own then.
    bool writeFieldTreePlace(const pdf_annot_props_t &record, int n);
    // The node of the field tree that holds the value of the widget's field: the nearest
    // holding /V, else the nearest with a name; the widget's own node when that is it.
    std::shared_ptr<const pdf_field_node_t> fieldValueHolder(const pdf_annot_props_t &record) const;
    // The file and number a widget's own node was read under.
    static QPair<quint64, int> treeWidgetKey(const pdf_annot_props_t &record)
    {
        return {record.fieldNode->source, record.fieldNode->objectNumber};
    }
    // The tree node this save writes for `node`, numbering it and its ancestors when new.
    field_tree_node_t &fieldTreeNode(const std::shared_ptr<const pdf_field_node_t> &node);
    // The value entries (/V, and /I of a list) of a text or choice field as the record holds
    // it now, written in object `n`.
    void writeFieldValue(const pdf_annot_props_t &record, int n);
    // Writes the field tree's nodes above the widgets; appends the top ones to `fields`.
    void writeFieldTree(QVector<int> &fields);
    // A text or choice field's /DV: as read, else the default its properties set (always
    // written, empty included, when `always`).
    void writeDefaultValue(const pdf_annot_props_t &r, int objectNumber, bool always);
    // A lone check box's /DV and /V entries: as read while it keeps its state, else its state.
    QByteArray checkBoxValueEntries(const pdf_annot_props_t &record, const QByteArray &onName,
                                    int objectNumber);
    int writeTextAppearance(const pdf_annot_props_t &record);
    void writeMarkupAnnotation(pdf_annot_props_t &record) override;
    void drawAnnotationPath(const QBrush &brush, const QPen &pen, const QPainterPath &path,
                            int kind, bool closeWithQ) override;
    void writeAnnotationAppearance() override;
    int writeFileSpec(const pdf_annot_props_t &record);
    int writeSignatureDict(pdf_annot_props_t &record);
    // /F annotation flags of a widget or link from its shown, printed and locked state.
    int widgetFlags(const pdf_annot_props_t &record, bool signatureRule) const;
    // The kept /AP and /MK of a widget, written while the record still shows what it was
    // read with: the objects are written now (call it while no object is open), the entries'
    // texts are set for the widget's number by keptWidgetEntries. False when the widget is
    // written anew.
    bool writeKeptAppearance(const pdf_annot_props_t &record);
    // The kept /AP of a widget read on a turned page, each appearance stream drawn by a form
    // of its own that turns it as the page was turned; the forms are written now.
    QByteArray turnedKeptAppearance(const pdf_annot_props_t &record);
    // The same for an /AP value of a kept set whose forms have their numbers already, the
    // page read turned clockwise by `turn`; empty when it is not turned or not all forms.
    QByteArray turnedAppearanceOf(const PdfKeptObjects &kept, const PdfObject *ap, int turn);
    // Writes an annotation kept as read (pdf_annot_props_t::keptAnnotation) to the current
    // page, mapped onto the page as written; false when the record has none usable or a
    // markup annotation was changed since it was read (it is then written anew).
    bool writeKeptAnnotation(pdf_annot_props_t &record) override;
    // The number this save writes the record's annotation under: the one already reserved
    // for it (a reply written before it names it), else a new one, remembered by its number
    // in the opened file.
    int annotationNumberFor(const pdf_annot_props_t &record);
    // The /IRT entry of a reply, the annotation it names under its number in this save
    // (reserved now when it is written later); empty for none.
    QByteArray replyTargetEntry(const pdf_annot_props_t &record);
    // Remembers the number a widget or link of the opened file was written under.
    void noteAnnotationWritten(const pdf_annot_props_t &record, int number);
    // Writes a kept pop-up annotation as object `number`, linked to its parent annotation
    // `parent` and to the current page (call it while no object is open).
    void writeKeptPopup(const PdfKeptValue &popup, int number, int parent);
    // Points per unit of the document's pages: 1, or 0.75 for an XPS document (1/96 inch).
    // Annotation rectangles are in the document's units, their PDF entries in points.
    double pointsPerUnit() const
    {
        return m_resolution > 0 && m_resolution != 72 ? 72.0 / m_resolution : 1.0;
    }
    // The /Border, /BS, /C and /AP of a link as read, as PDF syntax inside object `owner`,
    // while the link shows what it was read with; the objects they reach that must exist
    // first are written now (call it while no object is open). False otherwise.
    bool keptLinkEntries(const pdf_annot_props_t &record, int owner, QByteArray &entries);
    void keptWidgetEntries(const pdf_annot_props_t &record, int objectNumber, QByteArray &ap,
                           QByteArray &mk);
    // The icon entries (/I, /RI, /IX, /TP, /IF) of a push button's /MK as read, for the /MK
    // written anew when its caption or look changed, as PDF syntax inside object `owner`; the
    // objects they reach are written by the next writeKeptObjects. Empty without an icon.
    QByteArray keptIconEntries(const pdf_annot_props_t &record, int owner);
    // The /BS and /Border entries of a widget whose appearance is kept, as read (empty when
    // the file gave neither), as PDF syntax inside object `owner`.
    QByteArray keptBorderEntries(const pdf_annot_props_t &record, int owner);
    // The number in this save of a push button's normal icon form, written now (call it
    // while no object is open); -1 when the button has none kept.
    int keptIconObject(const pdf_annot_props_t &record);
    // The /DA font resource name of the record: the file's own font (written as read and
    // entered in /DR) while the field uses it and it has the characters the field shows,
    // else the PostScript name of the record's font (registered by formFontObject).
    QString defaultAppearanceFont(const pdf_annot_props_t &record);
    // Enters the file's own /DA font of the record in /DR under the resource name its /DA
    // uses (written as read); false when the record has none kept.
    bool keepDefaultAppearanceFont(const pdf_annot_props_t &record);
    // The /DA of a widget as PDF syntax inside object `owner`: the field's own as read while
    // its font, size and colour are as read, else one made from the record (check boxes and
    // radio buttons draw in ZapfDingbats). Empty for a link or button that needs none. The
    // fonts it names are entered in /DR now (call it while no object is open).
    QByteArray defaultAppearanceEntry(pdf_annot_props_t &record, bool keptAppearance);

    // ---- images ----
    void drawImage(const QRectF &target, const QImage &image, const QRectF &source,
                   bool stateOpen) override;
    void drawImageMask(const QRectF &target, const QImage &image, const QRectF &source,
                       const QColor &colour, bool stateOpen) override;
    bool drawSourceImage(const QRectF &target, const pdf_object_graph_t &source,
                         const QTransform &placement, bool asMask, const QColor &colour,
                         bool stateOpen, double opacity = 1.0) override;
    // Writes the objects of a copied graph that the file does not hold yet (an object shared
    // by several graphs of one source, an ICC profile say, is written once) and returns the
    // number of its root (a direct root becomes an object of its own); -1 when the graph is
    // empty. Call it while no object is open.
    int copyObjectGraph(const pdf_object_graph_t &graph);
    // Whether a copied image is a stencil (/ImageMask true).
    static bool isImageMask(const pdf_object_graph_t &image);
    // A digest of a copied graph's content: its values with references counted as the
    // positions of the objects they name, each stream's /Length as the size of its data, and
    // the data. Graphs of one content read from two files (the opened file and the file a
    // save wrote, read after it) have the same digest.
    static QByteArray graphDigest(const pdf_object_graph_t &graph);
    // The six numbers of a matrix into a content stream; whether a matrix has finite numbers
    // and an inverse (what a kept shading, pattern or XObject is painted under).
    static void appendMatrix(PdfByteStream &s, const QTransform &m);
    static bool finiteMatrix(const QTransform &m);
    bool drawSourceShading(const QRectF &target, const pdf_shading_source_t &source,
                           bool stateOpen) override;
    // Writes a copied tiling pattern (its stream, with what it refers to) as a pattern of
    // its own under the matrix given (pattern space to the page's default space) and
    // returns its number, -1 when the copy is no stream. Call it while no object is open.
    int copyTilingPattern(const pdf_object_graph_t &graph, const QTransform &toDefault);
    // A kept source that is an XObject painted by Do (a transparency group, or an image or
    // form under a soft mask or blend mode): drawSourceShading hands it here.
    bool drawSourceXObject(const QRectF &target, const pdf_shading_source_t &source,
                           bool stateOpen);
    int addImage(const QImage &image, qint64 cacheKey, bool asMask);
    int writeImage(const QByteArray &data, int width, int height, int depth, int maskObject,
                   int softMaskObject, bool stencil, bool encoded);
    int writeJBIG2Image(const char *data, int length, int objectNumber, int width, int height);
    // The image cache's key: a digest of the pixels, their format and colours, and the mask
    // flag (a stencil and an image of the same pixels are different objects).
    QByteArray imageCacheKey(const QImage &image, qint64 cacheKey, bool asMask);

    // ---- members, in order ----
    QDateTime m_creationTime;
    bool m_pdfA = false;
    int m_pageCount = 0;
    int m_nextObject = 1;
    int m_pagesBegun = 0;
    bool m_compressStreams = true;
    bool m_alphaStale = true;
    // The colours as read of the shape being written (null: write its RGB).
    const pdf_colour_source_t *m_fillSource = nullptr;
    const pdf_colour_source_t *m_strokeSource = nullptr;
    // The ExtGState objects that set overprint, by their entries' text.
    QHash<QByteArray, int> m_overprintStates;
    // Sets the fill (stroke: the stroke) colour: as read when the side's source shows the
    // colour, else the RGB in /CSp.
    void appendColour(PdfByteStream &s, const QColor &colour, bool stroke, bool contentFormat);
    // The fill colour of a text run: in its space as read while it still shows that colour,
    // else as RGB through the page's pattern-capable space.
    void appendTextFill(PdfByteStream &s, const QColor &fill);
    // The page's /ColorSpace entries of the file's colour spaces its content names, in
    // object `owner`.
    QByteArray keptColourSpacesText(const PdfByteStream &page, int owner);
    float m_mediaBox[4] = {0, 0, 0, 0};
    float m_cropBox[4] = {0, 0, 0, 0};
    QString m_pageMode;
    int m_permissions = 0;
    QString m_resourceDir;
    QString m_userPassword;
    QString m_ownerPassword;
    bool m_encrypt = false;
    bool m_acroForm = false;
    bool m_signing = false;
    // Set when a widget that is new or changed could not be given an appearance of its own,
    // so that readers are asked to make it.
    bool m_appearancesMadeAnew = false;
    // Set when a field the file left without an appearance gets one from its record.
    bool m_appearancesFilledIn = false;
    // The /AP of the widget being written when its kept appearance is turned with its page
    // (writeKeptAppearance wrote the turned forms); empty otherwise.
    QByteArray m_keptTurnedAp;
    bool m_outlines = false;
    bool m_embeddedFiles = false;
    QString m_fileName;
    QString m_title;
    QString m_author;
    QString m_subject;
    QString m_keywords;
    QString m_creator;
    QString m_producer;
    QByteArray m_documentId;
    std::unique_ptr<PdfEncrypt> m_security;
    // The opened file's handler and dictionary when its protection is kept (then
    // m_security is null); the handler belongs to the loader's parser.
    const PdfDecryptor *m_keptSecurity = nullptr;
    QByteArray m_keptDictionary;
    bool m_keptMetadataEncrypted = true;
    doc_properties_t m_properties;
    std::vector<qint64> m_offsets;
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_byteCount = 0;
    std::unique_ptr<PdfByteStream> m_page;
    std::unique_ptr<PdfByteStream> m_annotStream;
    // Points per document unit of the markup appearance being written (its form's /Matrix).
    double m_annotToPoints = 1;
    int m_embeddedFilesNumber = -1;
    int m_acroFormNumber = -1;
    int m_outlinesNumber = -1;
    int m_pagesNumber = -1;
    int m_catalogNumber = -1;
    int m_infoNumber = -1;
    int m_gsaNumber = -1;
    int m_pcspNumber = -1;
    int m_encryptNumber = -1;
    int m_metadataNumber = -1;
    // The one empty appearance stream of the links that draw nothing, -1 until written.
    int m_emptyAppearance = -1;
    QVector<int> m_pageObjects;
    QVector<int> m_widgetFields;
    QHash<QString, int> m_formFonts;
    QList<radio_group_t> m_radioGroups;
    QList<field_name_count_t> m_fieldNames;
    // The field tree's nodes kept as read, by file and number as read; the top ones by their
    // place in the form as read; the widgets' own nodes written so far.
    QHash<QPair<quint64, int>, field_tree_node_t> m_treeNodes;
    QList<QPair<int, int>> m_treeTops;
    QSet<QPair<quint64, int>> m_treeWidgets;
    // Annotations by (opened file, object number there) -> number in this save, and the
    // numbers already given to an annotation written.
    QHash<QPair<quint64, int>, int> m_annotationNumbers;
    QSet<int> m_annotationNumbersUsed;
    // The pop-up of the markup annotation being written anew, written after it.
    PdfKeptValue m_pendingPopup;
    int m_pendingPopupNumber = -1;
    int m_pendingPopupParent = -1;
    // Whether a field written so far holds another value than it was read with: the form's
    // XFA, which would show the values as read, is then left out.
    bool m_fieldValueChanged = false;
    // The number this save wrote the annotation of the opened file `source` held as object
    // `object` under; -1 when it wrote none.
    int writtenAnnotationNumber(quint64 source, int object) const
    {
        const int n = m_annotationNumbers.value({source, object}, -1);
        return m_annotationNumbersUsed.contains(n) ? n : -1;
    }
    QMap<writer_font_key_t, QFontSubset *> m_fonts;
    // The font the next run was read in (setTextRunOrigin), and a number for each such font
    // (the third part of its subsets' keys).
    std::shared_ptr<const pdf_object_graph_t> m_runOrigin;
    QHash<const pdf_object_graph_t *, int> m_runOriginIds;
    // The document's names of the faces (nameFontFace), for the subsets made of them.
    QHash<FT_Face, QString> m_faceNames;
    QMap<writer_font_key_t, type3_font_record_t *> m_type3Fonts;
    int m_resolution = 72;
    FontFaceList m_fallbackFaces;
    const SysFontList *m_systemFonts = nullptr;
    // Image XObjects already written, by imageCacheKey; the pixel digests by
    // QImage::cacheKey, so that one QImage is read once.
    QHash<QByteArray, int> m_imageCache;
    // Copied graphs by a digest of their content, the number of their root: objects of the
    // same content are written once.
    QHash<QByteArray, int> m_copiedGraphs;
    // Objects kept from an opened file (document data, actions, widget appearances, images
    // passed through) that have a number in this save: (reader serial, number in the opened
    // file) to number. One map for all, so that an object they share is written once.
    QHash<QPair<quint64, int>, int> m_keptNumbers;
    QHash<qint64, QByteArray> m_imageDigests;
    bool m_reduceFileSize = false;
    // The first failure: nothing is written after it and close returns false.
    bool m_failed = false;
    QString m_errorText;
    // The media height of the current page in points (annotation rectangles flip by it).
    float m_pageHeight = 0;
    // Fonts pages list (setPageKeptFonts) or kept runs use, by (reader serial, number in
    // the opened file): the copy and the number reserved for it, written at close by
    // writeKeptFonts.
    struct kept_font_t
    {
        std::shared_ptr<const pdf_object_graph_t> graph;
        int number = 0;
        // Text written with the file's codes shows it: it is written as read, never as the
        // subset of the same name.
        bool shown = false;
        // While no text shows it, a subset of the same name made in this save stands for it
        // under the subset's own number: the file holds that font once, as the subset. Text
        // that shows it later gets it a number of its own.
        bool merged = false;
        // Reached first by other kept objects (a form that paints text of the file under a
        // soft mask or a pattern): written with them under this number, not again at close.
        bool writtenAsKept = false;
    };
    QHash<QPair<quint64, int>, kept_font_t> m_keptFonts;
    // The key of the kept font of each content digest, and the keys of other copies of the
    // same font to it: a font read from two files (pages read before a save from the opened
    // file, the others from the saved file) is written once.
    QHash<QByteArray, QPair<quint64, int>> m_keptFontDigests;
    QHash<QPair<quint64, int>, QPair<quint64, int>> m_keptFontAliases;
    // The record of a kept font (numbered on first use, listed in the page's fonts), null
    // when the copy holds no font object. `show`: text is written with its codes.
    kept_font_t *keptFont(const std::shared_ptr<const pdf_object_graph_t> &font, bool show = false);
    // The name of a kept font without its subset tag.
    static QByteArray keptFontName(const pdf_object_graph_t &font);
    // The number a subset of this name (without tag) takes: that of a kept font of the same
    // name no text has shown yet (which it then stands for), else a new one.
    int subsetFontNumber(const QByteArray &name);
    // The number of a kept font the pages list when other kept objects (a form's font
    // resources) refer to the same font object: they share it, and the font is written as
    // read, never as a subset that may lack the glyphs the form shows. -1 when no page
    // lists it.
    int sharedKeptFontNumber(quint64 source, int number);
    // The Type0 dictionary of each subset written, by its name without the subset tag.
    QHash<QByteArray, QByteArray> m_subsetDictionaries;
    void writeKeptFonts();
    // Kept objects numbered but not yet written: their kept set and source number.
    QList<QPair<PdfKeptValue, int>> m_keptPending;
    // The kept additional actions of the written pages, by 1-based written page.
    QHash<int, PdfKeptValue> m_pageActions;
    QHash<int, PdfKeptValue> m_pageEntries;
    // The dictionary as read of the page being written (keepPageAsRead), for written page
    // m_keptPageAt (1-based); null while pages are written from their content.
    PdfKeptValue m_keptPage;
    int m_keptPageAt = 0;
    // The reader serial of the document's /OCProperties as written in the catalog, 0 when
    // none was: only groups of that file are marked in page content.
    quint64 m_layerSource = 0;
    // The /OCProperties of other files whose layers written pages carry (addLayerFile).
    QList<PdfKeptValue> m_layerFiles;
    // The marked sections open in the page content, outermost first.
    QVector<const pdf_layer_t *> m_openLayers;
    // GoTo destinations: the document page of written page 0 and the written pages' media
    // heights in points (empty: unknown, the current page's height is used).
    int m_destFirstPage = 0;
    QVector<double> m_destHeights;
    // The named destinations written in place of the kept ones of their form, and the
    // number of their root (-1 while none is written).
    std::shared_ptr<const pdf_named_dests_t> m_namedDests;
    int m_namedDestsNumber = -1;
    // Which form the save writes from that list: -1 none (the kept ones, if any), 0 the name
    // tree, 1 the /Dests dictionary.
    int m_namedDestsForm = -1;
    // The pages of each file the document was read from, by the file's serial, as
    // setFilePages gave them (a file not listed: its page index is the document's).
    QHash<quint64, std::vector<int>> m_filePages;
    // While a GoTo destination kept as read is written: the 1-based page its record leads
    // to now (0: none), which its page reference becomes; -1 otherwise.
    int m_keptDestPage = -1;
    // The structure tree: its reserved root object (-1: none written), the tree while its
    // objects are written, the tree file's pages whose content was written from shapes and
    // the content ids each of those holds as written.
    int m_structTreeNumber = -1;
    const PdfKeptObjects *m_structWriting = nullptr;
    QSet<int> m_structRewritten;
    QHash<int, QSet<int>> m_structIds;
    mutable QHash<int, int> m_structPages;
    mutable bool m_structPagesKnown = false;
    QHash<int, QSet<int>> m_structElementIds;
    QSet<int> m_structParentNodes;
    QSet<int> m_structParentArrays;
    // Objects of the tree another kept value reached first (a link's structure
    // destination): numbered then, written with the tree.
    QList<int> m_structDeferred;
    bool structTreeHolds(const PdfKeptObjects &kept, int source) const;

private:
    // Writes stream data that are compressed already (empty: compression failed, and the
    // save fails) or are to stay as they are, encrypted when encrypting; returns the count
    // for /Length.
    int writeDeflated(const QByteArray &packed, int objectNumber, bool embeddedFile);
    int writeStreamData(const QByteArray &bytes, int objectNumber, bool embeddedFile);
    // The current page's content stream data, compressed by endPageContent on the worker
    // when the content is still what was handed to it, else compressed now.
    int writePageContent(const QByteArray &content, int objectNumber);
    bool m_backgroundCompression = true;
    // Set by endPageContent until finishPage writes the page: the content as handed to the
    // worker (shared with the page's buffer, not copied).
    bool m_pageSealed = false;
    QByteArray m_sealedContent;
    std::unique_ptr<BackgroundDeflater> m_deflater;
    // Writes to the file when nothing failed; counts the bytes in any case. While
    // m_capture is set, the bytes go there instead (not counted: the caller writes them).
    void output(const char *bytes, qint64 length);
    QByteArray *m_capture = nullptr;
    // Writes to the file when nothing failed (no counting).
    void writeFile(const char *bytes, qint64 length);
    // Whether objects go into object streams (decided by begin).
    bool m_objectStreams = false;
    // The open object (0: none); while it is held back, its bytes so far. m_byteCount then
    // counts them, as if they were in the file already.
    int m_openObject = 0;
    bool m_objectInPlace = true;
    QByteArray m_heldObject;
    // The pending object stream: "number offset" pairs, the objects' bodies, their count.
    QByteArray m_packedIndex;
    QByteArray m_packedData;
    QList<int> m_packedNumbers;
    // For every object number: the object stream holding it (0: none) and its index there.
    std::vector<int> m_packedIn;
    std::vector<int> m_packedAt;
};

// The on-state appearance content of a check box or radio button: its style symbol in the
// text colour, in a square of the side, top-down.
QByteArray checkSymbolContent(const pdf_annot_props_t &record, double side);
// The content of one state of a new or changed check box or radio button over its
// width x height box (y up): its frame in its own shape (the rectangle, or the circle of a
// radio button) with background and border, and when on its style symbol.
QByteArray buttonStateContent(const pdf_annot_props_t &record, double width, double height,
                              bool radio, bool on);
// The WinAnsiEncoding code of a character, or -1 when it has none.
int winAnsiCode(QChar c);
// The path's elements as content-stream construction operators (dictionary number format).
QByteArray pathToContent(const QPainterPath &path);
// Appends them to a stream, x moved by -dx and, with a flip base of 0 or more, y measured
// upwards from it (markup appearances). A subpath that ends where it began is closed with
// "h" unless openSubpaths lists it (by its move-to element, from 0).
void appendPathContent(PdfByteStream &s, const QPainterPath &path, double dx = 0,
                       double flipBase = -1, const QList<qint32> &openSubpaths = {});
// The painting operator of a path kind (0 clip, 1 fill, 2 stroke, 3 both, other: none),
// with the path's fill rule.
void appendPaintOperator(PdfByteStream &s, int kind, const QPainterPath &path);
// The appearance content of a link, text field, push button or list box, painted by the
// view's field painters at zoom 1 onto the shape-collecting device.
// A push button's icon, when iconResource names its form among the appearance's XObjects,
// is drawn where the button lays it out.
QByteArray fieldAppearanceContent(QPDFWriter &writer, const pdf_annot_props_t &record,
                                  const QString &fontName,
                                  const QByteArray &iconResource = QByteArray());

// Fills the target (a one-bit image of width x height) from rows of whole bytes, most
// significant bit first, then inverts it: its bytes, the fillers that end each row at a
// 32-bit word included, are the layout the JBIG2 encoder takes.
void maskBitsToImage(int width, int height, const QByteArray &packed, QImage &target);

// Installs the factory that makes a QPDFWriter for Document::savePdf.
void installPdfWriterFactory();
