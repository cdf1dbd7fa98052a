#pragma once

// Plain value records shared by the parser, the loaders, the document model, the panels and
// the writers: annotation and form-field properties, actions, signatures, bookmarks,
// attachments, document information and document properties. All of them are copied,
// assigned and destroyed member by member; none owns a pointer (the parts of a file kept as
// read, a widget's appearance among them, are shared, immutable copies). Every member starts at a
// defined value.

#include "pdf/PdfKeptObjects.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// One action of a form field, a link or a bookmark.
struct pdf_action_t
{
    // Object number of the action dictionary while the PDF writer writes it (scratch value).
    qint32 objectNumber = -1;
    // Object number of the following action of the same trigger (/Next); negative for none.
    qint32 nextObjectNumber = -1;
    // Number of the action within its owner; -1 for an action not yet added.
    qint32 id = -1;
    // Hide actions: /H (nonzero hides, 0 shows).
    qint32 hide = 0;
    // ResetForm actions: /Flags.
    qint32 resetFlags = 0;
    // SubmitForm actions: /Flags, one of 0 (FDF), 4 (HTML), 32 (XFDF), 256 (PDF).
    qint32 submitFlags = 0;
    // SubmitForm actions: "FDF", "HTML", "XFDF" or "PDF", derived from the flags.
    QString submitFormat;
    // "GoTo", "Launch", "URI", "ResetForm", "Hide", "SubmitForm" or "JavaScript".
    QString kind;
    // "A", "D", "E", "X", "Fo" or "Bl".
    QString trigger;
    // Hide, ResetForm and SubmitForm actions: the field names.
    QVector<QString> fields;
    QString javaScript;
    QString uri;
    // Launch actions: the file; SubmitForm actions: the URL.
    QString file;
    // GoTo actions: destination page, 1-based (-1 none).
    qint32 page = -1;
    // GoTo actions: left and top (measured from the top of the page) in page units.
    qint32 left = 0;
    qint32 top = 0;
    // GoTo actions: zoom in percent (0 keeps the current zoom).
    qint32 zoom = 0;
    // The action dictionary as the file held it (without /Next), for the kinds the record
    // cannot hold in full, and the record's fields as they were read (pdfActionFields):
    // while they are unchanged, a save writes the dictionary as read.
    PdfKeptValue asRead;
    QByteArray fieldsAsRead;
};

// The editable fields of an action as one byte string, to tell whether an editor changed
// them since the action was read.
QByteArray pdfActionFields(const pdf_action_t &action);

// A new action as the loader and the action editors start from it.
inline pdf_action_t newPdfAction()
{
    return pdf_action_t();
}

// The value dictionary of a signed field.
struct pdf_signature_t
{
    pdf_signature_t() { initMembers(); }
    // Resets every member to its empty value.
    void initMembers();

    QString type;
    // /Contents, the raw bytes of the PKCS #7 signature.
    QByteArray contents;
    // /ByteRange, each number truncated to an integer.
    QList<int> byteRange;
    QString filter;
    QString subFilter;
    QString fieldType;
    QString name;
    QString reason;
    QString location;
    QString signingTime;
    QString contactInfo;
    // Hexadecimal length of the /Contents placeholder to reserve on the next write; greater
    // than 0 marks a field that is about to be signed.
    qint32 contentsLength = 0;
};

// Form-field and annotation properties, embedded in every page object.
// What a field read from a file shows beyond its properties: a push button's icon (/MK /I)
// with the layout of icon and caption (/TP, /IF), and the normal appearance (/AP /N) of a
// button, text or choice field, both drawn into pixels when the field was read, so that the
// page view, printing and exports draw them without the file.
struct pdf_button_icon_t
{
    // The normal appearance over the widget's rectangle, with alpha; null without one.
    QImage appearance;
    // The icon over its form's box, with alpha; null without an icon.
    QImage image;
    // The icon form's box in its own space (after its /Matrix), in points.
    QRectF box;
    // /TP: 0 caption only, 1 icon only, 2 caption below the icon, 3 above it, 4 to its right,
    // 5 to its left, 6 over it.
    qint32 position = 0;
    // /IF /SW: when the icon is scaled: 'A' always, 'B' when it is bigger than its room,
    // 'S' when smaller, 'N' never.
    char scaleWhen = 'A';
    // /IF /S: keeps the icon's proportions (else it is stretched to its room).
    bool proportional = true;
    // /IF /A: the share of the room left over put left of and below the icon.
    double alignX = 0.5;
    double alignY = 0.5;
    // /IF /FB: the icon's room is the whole rectangle, the border ignored.
    bool fitBounds = false;

    bool hasIcon() const { return box.width() > 0 && box.height() > 0 && position != 0; }
};

struct pdf_layer_t;

// One node of a form's field tree as the file it was read from holds it: a widget (which
// may be its field too), a field with widgets below it, or a field that only groups others
// under a name. A save that keeps a field as read writes its nodes again, each with the keys
// it held itself, so that names, inherited keys and /Kids stay where the file had them.
struct pdf_field_node_t
{
    // The node's object number in the file read, and the file (its reader's serial): equal
    // pairs are one node, which a save writes once.
    qint32 objectNumber = -1;
    quint64 source = 0;
    // The node's place among its parent's /Kids (or the form's /Fields for a top node).
    qint32 order = 0;
    // The field above it; null for a top node. A kid that only its parent's /Kids lists
    // (it has no /Parent of its own) is written so again.
    std::shared_ptr<const pdf_field_node_t> parent;
    bool linksUp = true;
    // The node's own partial name (/T) and whether it has one.
    QString partialName;
    bool hasName = false;
    // The field keys the node holds itself (FT, Ff, T, TU, TM, V, DV, DA, Q, Opt, TI,
    // MaxLen, AA, ...), by name.
    QStringList ownKeys;
    // A node above the widget: its own entries as read without /Kids, /Parent and /P, with
    // what they reach. The widget's own node: its own /V and /DV of a button (the writer
    // writes the rest from the record).
    PdfKeptValue entries;
    // Whether the node holds `key` itself.
    bool holds(const QString &key) const { return ownKeys.contains(key); }
};

struct pdf_annot_props_t
{
    // Member construction followed by the defaults of a new field or annotation.
    pdf_annot_props_t();
    // Member construction only: rectangle 0, texts, lists and bytes empty, colours invalid,
    // numbers and flags at zero (opacity 1), the embedded signature reset.
    void initMembers();

    QRectF rect;
    // A text markup made here: the box of each marked line, in page units from the top-left
    // corner of rect (so that they move with it); written as the annotation's quadrilaterals.
    // Empty otherwise: one quadrilateral over rect.
    QVector<QRectF> markupQuads;
    QString subtype;
    QString author;
    QString fieldName;
    QString contents;
    QString tooltip;
    QString rolloverCaption;
    QString downCaption;
    QString fileName;
    QString blendMode;
    QString creationDate;
    QVector<QString> optionTexts;
    QVector<QString> optionValues;
    QString styleChar;
    QVector<pdf_action_t> actions;
    QColor backgroundColor;
    QColor borderColor;
    // Form fields and links: 0 link, 1 text field, 2 push button, 3 check box, 4 radio button,
    // 5 combo box, 6 list box, 7 signature. Markup annotations: 7 file attachment, 8 other
    // markup, 9 text annotation.
    qint32 kind;
    QString borderStyle;
    qint32 borderWidth;
    bool visible;
    bool printable;
    bool locked;
    bool checked;
    // The state a check box or radio button was read with (1 on, 0 off, -1 for a button not
    // read from a file): while every button of a radio group keeps it, a save writes the
    // group's value (value) as read.
    qint8 checkedAsRead = -1;
    quint32 annotFlags;
    // Set when annotFlags were read from a file (/F), so that a save keeps them; a new
    // annotation gets the writer's defaults.
    bool flagsFromFile;
    qint32 fieldFlags;
    quint32 rotation;
    qint32 linkBorderWidth;
    qint32 maxLength;
    QString value;
    QString exportValue;
    // The field's default value (/DV), to which a form reset returns it: a text field's
    // default text, a check box's or radio button's on state name (empty or Off: off), a
    // choice field's default option. A field read from a file has its /DV as read; a new
    // field has what its properties set, empty by default. Filling a field in never
    // changes it.
    QString defaultValue;
    // Set when the field's properties set the default value: a save writes defaultValue in
    // place of the /DV as read.
    bool defaultEdited = false;
    QString fontName;
    qint32 fontSize;
    QColor textColor;
    // Links: 0 N, 1 I, 2 O, 3 P; push buttons: 0 N, 1 P, 2 O, 3 I.
    quint32 highlightMode;
    // Text fields: /Q; file attachments: the 1-based attachment number.
    quint32 quadding;
    double opacity;
    qint32 selectedIndex;
    // List boxes that allow several choices (/Ff MultiSelect): every chosen option, in option
    // order, the first being selectedIndex; empty for other fields and for no choice.
    QVector<qint32> selectedIndices;
    QByteArray fileData;
    // A file attachment's embedded file as stored, when the document opened without the
    // password that seals its embedded files: a save writes it unchanged, still sealed.
    PdfKeptValue sealedFile;
    pdf_signature_t signature;
    // Form fields read from a file: the widget's /AP, /MK and the /DR font its /DA names
    // (under "AP", "MK" and "DAFont"), kept as read, and widgetAppearanceKey of the record
    // as read. A save writes them again while the key is unchanged.
    PdfKeptValue keptAppearance;
    QByteArray keptAppearanceKey;
    // The quarter turn (0, 90, 180, 270) of the page the widget was read on: the page is
    // written upright, so a save turns the kept appearance with it.
    qint32 keptPageTurn = 0;
    // The font resource name the file's /DA uses (without the slash); empty for a new
    // field.
    QString keptFontResource;
    // Fields read from a file: the default appearance (/DA) of the field as read (its own or
    // its parent field's; empty for none) and defaultAppearanceKey of the record as read. A
    // save writes it again as read while the key is unchanged.
    QByteArray keptDefaultAppearance;
    QByteArray keptDefaultAppearanceKey;
    // Fields read from a file: fieldValueKey of the record as read. While it is unchanged, a
    // save writes the field's /V and /DV as read (under "V" and "DV" of keptAppearance):
    // a value may be a name, a string, a stream or an array of several choices.
    QByteArray keptValueKey;
    // Fields read from a file: widgetMkKey of the record as read. While it is unchanged, a
    // save writes the widget's /MK as read even when its appearance is made anew.
    QByteArray keptMkKey;
    // Annotations read from a file that a save writes as the file held them while
    // keptAnnotationKey still equals annotationKeptKey of the record: a markup annotation's
    // or an annotation of a kind the program does not edit (under "Annot": its dictionary
    // without /P, /Popup and /OC, a file attachment's also without /FS), a link's /AP,
    // /Border, /BS and /C (under those names). keptPageTurn is the turn of its page.
    PdfKeptValue keptAnnotation;
    QByteArray keptAnnotationKey;
    // Buttons, text and choice fields read from a file: their drawn appearance (and a push
    // button's icon).
    pdf_button_icon_t buttonIcon;
    // The layer the annotation's /OC puts it in, null for none: a save writes the /OC
    // again, and leaves out an annotation of a hidden layer it cannot mark.
    std::shared_ptr<const pdf_layer_t> layer;
    // Form fields read from a file: the widget's own node of the field tree, its ancestors
    // through parent; null for a new field. fieldTreeKey of the record as read: while it is
    // unchanged, a save writes the widget under its field's nodes as read.
    std::shared_ptr<const pdf_field_node_t> fieldNode;
    QByteArray keptFieldKey;
    // Annotations read from a file: the pop-up annotation its /Popup names, as read without
    // /P and /Parent; a save writes it beside the annotation, the two linked both ways.
    PdfKeptValue keptPopup;
    // Markup annotations written anew from the record: the entries of the dictionary as
    // read that the record does not hold (/NM, /RC, /IRT, /RT, /IT, /State, /Border, ...),
    // written again beside those made from the record.
    PdfKeptValue keptEntries;
    // Links and widgets: the additional actions (/AA) of triggers that `actions` does not
    // hold (keystroke, format, validate, calculate, page open and close ...), as read.
    PdfKeptValue keptTriggers;
    // A widget read with its mouse-up action under /AA /U (and no /A): the actions of
    // trigger "A" are written there again.
    bool mouseUpInAdditional = false;
    // The annotation's object number in the opened file, -1 for none (made here, or direct):
    // a save maps references to it (/IRT of a reply) to the number it writes it under.
    qint32 sourceObject = -1;
    // The opened file (PdfParser::Serial) the annotation was read from, 0 for none.
    quint64 sourceFile = 0;
    // The object number in the opened file of the annotation /IRT names, -1 for none.
    qint32 replyTo = -1;
};

// What places a field in the field tree (kind, full name, flags, tooltip, options, limits),
// as one text.
QByteArray fieldTreeKey(const pdf_annot_props_t &record);
// What a widget's appearance shows, as one text: equal texts draw equal appearances. A check
// box's or radio button's state is left out (its appearance holds both states).
QByteArray widgetAppearanceKey(const pdf_annot_props_t &record);
// The font, size and colour of a field's default appearance, as one text.
QByteArray defaultAppearanceKey(const pdf_annot_props_t &record);
// What a widget's /MK says (colours, rotation, captions, symbol), as one text.
QByteArray widgetMkKey(const pdf_annot_props_t &record);
// A field's value as the user fills it (value, default value, chosen options, state), as one
// text.
QByteArray fieldValueKey(const pdf_annot_props_t &record);
// What a link or markup annotation shows and says, as one text, its place left out (a moved
// annotation is written as read, moved): equal texts keep the annotation as read.
QByteArray annotationKeptKey(const pdf_annot_props_t &record);
// Whether a save writes the annotation of the record as read: it has a kept dictionary, on a
// page read upright or turned by quarters, and (a markup annotation) shows what it was read
// with, its rectangle being where the page holds it now.
bool annotationKeptAsRead(const pdf_annot_props_t &record);
// Whether a save writes the widget's appearance as read: it has a kept /AP and still shows
// what it was read with (widgetAppearanceKey), and is no signature field being signed now,
// whose new appearance is drawn on the page.
bool widgetAppearanceKeptAsRead(const pdf_annot_props_t &record);
// Whether a save leaves the field's widget without an appearance, as it was read: read
// without /AP on an upright page, it still shows what it was read with, and a check box or
// radio button is in the state it was read in. Readers make its look as they did.
bool widgetKeptWithoutAppearance(const pdf_annot_props_t &record);

// One outline entry.
struct pdf_bookmarks
{
    // Depth in the outline tree (0 top level); -1 until the bookmark panel collects the tree.
    qint32 depth = -1;
    QString title;
    qint32 red = 0;
    qint32 green = 0;
    qint32 blue = 0;
    // Destination page, 1-based; -1 without a destination.
    qint32 page = -1;
    // 0 plain, 1 italic, 2 bold, 3 bold italic.
    qint32 style = 0;
    QVector<pdf_action_t> actions;
    // An item that named its destination with /Dest: the destination as read and
    // outlineDestFields of the item as read. While these fields are unchanged, a save
    // writes the /Dest as read (its page renumbered) instead of a GoTo action to the page.
    PdfKeptValue destAsRead;
    QByteArray destFieldsAsRead;
    // False for an item the file shows closed (a negative /Count): its children hidden.
    bool open = true;
};

// The page and the actions of an outline item as one byte string, to tell whether the
// bookmark editor changed its destination since it was read.
QByteArray outlineDestFields(qint32 page, const QVector<pdf_action_t> &actions);

// One embedded file of the document.
struct pdf_attachment_t
{
    // Object number of the /Filespec dictionary the PDF writer wrote for it; -1 before.
    qint32 objectNumber = -1;
    QString name;
    QString description;
    QString modDate;
    QString sizeText;
    QByteArray fileData;
    // True for a file of the document's embedded-files tree or one added in the panel; false
    // for the file of a file-attachment annotation.
    bool documentLevel = true;
    // -1 for a document-level file, else the owning annotation's number.
    qint32 key = -1;
    // Set while the file's bytes wait for the document's password (fileData is empty then):
    // given the password, true with the file's bytes; false when it does not open them.
    std::function<bool(const QString &password, QByteArray *bytes)> lockedReader;
    // With lockedReader, when the file's key does not depend on an object's number (AES-256):
    // the file's stream as stored, still encrypted (PdfKeptObjects::captureSealedFile). A
    // save that keeps the document's encryption writes it unchanged without the password.
    PdfKeptValue storedFile;
    // The key the document's embedded-files name tree lists the file under, as read; empty
    // for a file added in the panel. A save keeps the keys while they still order the tree.
    QByteArray treeKey;
};

// The size text of the attachments panel: "K KB" with K the size in whole kilobytes, at
// least 1 for a file that is not empty.
QString attachmentSizeText(qsizetype bytes);
// The file name to save an attachment under, from the name the document gives it: its last
// component (after "/" or "\\"), control characters replaced by "_", shortened to at most 200
// characters (the suffix kept); "attachment" for a name that is empty, "." or "..". Never a
// path: the result has no separator.
QString attachmentFileName(const QString &name);
// A path for a new file named `fileName` directly in `folder` that does not exist yet: the
// name itself, else the name with "-2", "-3", ... before its suffix.
QString freeFilePathIn(const QString &folder, const QString &fileName);

// The document-information texts as a loader found them.
class PdfInfo
{
public:
    PdfInfo() = default;
    PdfInfo(const PdfInfo &) = default;
    PdfInfo &operator=(const PdfInfo &) = default;
    virtual ~PdfInfo() = default;

    QString category() const { return m_category; }
    QString description() const { return m_description; }
    QString title() const { return m_title; }
    QString author() const { return m_author; }
    QString subject() const { return m_subject; }
    QString keywords() const { return m_keywords; }
    QString creator() const { return m_creator; }
    QString producer() const { return m_producer; }
    QString creationDate() const { return m_creationDate; }
    QString modDate() const { return m_modDate; }

    void setCategory(const QString &text) { m_category = text; }
    void setDescription(const QString &text) { m_description = text; }
    void setTitle(const QString &text) { m_title = text; }
    void setAuthor(const QString &text) { m_author = text; }
    void setSubject(const QString &text) { m_subject = text; }
    void setKeywords(const QString &text) { m_keywords = text; }
    void setCreator(const QString &text) { m_creator = text; }
    void setProducer(const QString &text) { m_producer = text; }
    void setCreationDate(const QString &text) { m_creationDate = text; }
    void setModDate(const QString &text) { m_modDate = text; }

private:
    QString m_category;
    QString m_description;
    QString m_title;
    QString m_author;
    QString m_subject;
    QString m_keywords;
    QString m_creator;
    QString m_producer;
    QString m_creationDate;
    QString m_modDate;
};

// The optional content a shape was read inside: an optional content group or membership
// dictionary of the opened file, with the one around it when marked sections nest. A save
// writes the shape inside the same marked section, so a viewer shows or hides it as the file
// did. Shapes that share a section share one record.
struct pdf_layer_t
{
    // The page's property entry as read: a reference to the group or membership dictionary
    // (or the dictionary itself), with the objects it reaches.
    PdfKeptValue properties;
    // Off under the file's default configuration, by this level or one around it: the shape
    // is kept for saving but neither shown, exported, printed nor searched.
    bool hidden = false;
    std::shared_ptr<const pdf_layer_t> outer;
    // The catalog's /OCProperties of the file the layer was read from: a save of pages of
    // several files (imported pages) lists the groups of each, as each file set them.
    PdfKeptValue fileProperties;
    // A marked-content section that is no optional content (a structure tag, an artifact,
    // a span with its replacement text) has its tag here, and `properties` holds its
    // property list without /MCID (null when it had none or only that). Optional content
    // and such sections nest in one chain, so a save writes them back nested as read.
    QByteArray tag;
    // The section's marked-content id on its page, -1 for none (or one of a form's own
    // content, which numbers its ids apart from the page's).
    qint32 mcid = -1;
    // The text of the shapes inside was edited: a save leaves out the /ActualText that
    // stood for the text as read.
    bool actualTextStale = false;
    bool isTag() const { return !tag.isEmpty(); }
};

// The named destinations of an opened file, read when a save needs them: a save writes them
// again as a name tree (or as the catalog's /Dests dictionary they came from), each on the
// written page its page became, so that links into the file by name still lead there.
struct pdf_named_dest_t
{
    // The name followed by what follows the page in the explicit destination, as PDF text
    // ("/XYZ 64 771 null", "/Fit", "/FitH 700"): one block for both, as a large book has
    // tens of thousands of them. The name is the string's bytes in the name tree, the
    // name's characters (one per byte) in a /Dests dictionary.
    QByteArray text;
    qint32 nameSize = 0;
    // The page the destination leads to: 0-based in the opened file when read, the written
    // page's index when handed to a writer.
    qint32 page = -1;

    QByteArray name() const { return text.left(nameSize); }
};

struct pdf_named_dests_t
{
    // True when they came from the catalog's /Dests dictionary (names are name objects),
    // false for the name tree under /Names /Dests (names are strings).
    bool fromDictionary = false;
    // The page count of the file they were read from.
    qint32 filePages = 0;
    // Sorted by name as byte strings, one entry per name.
    std::vector<pdf_named_dest_t> entries;
    // Sorts the entries by name, keeping the last entry of a name that comes twice.
    void sortByName();
};

// Document-level data of an opened PDF file that the program does not edit; a save of the
// whole document writes them again as read.
struct pdf_document_data_t
{
    // The information dictionary without the entries the properties hold (its
    // /CreationDate and any other keys of the file's own).
    PdfKeptValue info;
    // The XMP packet of the catalog's /Metadata, decoded; empty when the file has none.
    QByteArray metadata;
    // The information entries the document properties edit, as the file held them: a save
    // brings the packet's title, author, subject, keywords and creator tool in step with
    // the entries the user changed, and leaves the others as read.
    QString infoTitle;
    QString infoAuthor;
    QString infoSubject;
    QString infoKeywords;
    QString infoCreator;
    // The catalog's /Metadata as read when it holds no XMP packet to bring up to date (a
    // dictionary where a stream belongs, or a stream of other data); null otherwise.
    PdfKeptValue metadataAsRead;
    // Catalog entries, each null when the file has none.
    PdfKeptValue pageLabels;
    PdfKeptValue lang;
    // The logical structure as read: the catalog's /StructTreeRoot with every element,
    // its parent tree, role and class maps (pages as page indices), and /MarkInfo. A save
    // writes them again, without the content ids that are no longer on their pages.
    PdfKeptValue structTree;
    PdfKeptValue markInfo;
    PdfKeptValue viewerPreferences;
    PdfKeptValue openAction;
    // The catalog's additional actions (will close, will save, did save, will print, did
    // print), written again as read: the program has no editor for them.
    PdfKeptValue additionalActions;
    // The catalog's /OCProperties (the optional content groups, their names and the default
    // configuration that says which are on): shapes of a layer refer to its groups, and a
    // save writes it again so that a hidden layer stays hidden.
    PdfKeptValue ocProperties;
    // The named destinations: the catalog's /Dests dictionary and the name tree under
    // /Names /Dests. Outline items and actions that name their destination keep the name
    // while these are written again. Null when the file has none or they are too large to
    // keep whole.
    PdfKeptValue dests;
    PdfKeptValue nameTreeDests;
    // The catalog's entries that no editor writes, as read: the page layout, the output
    // intents with their profiles, the extensions, the private data of the applications that
    // made the file (/PieceInfo), the associated files (/AF) with their embedded files, a
    // version above the header's. Null when
    // the file has none of them.
    PdfKeptValue catalogEntries;
    // The name trees under /Names other than the destinations and the embedded files
    // (document JavaScript, web capture, named appearances, templates...), by their key.
    QMap<QString, PdfKeptValue> nameTrees;
    // The open page as the document properties read it from /OpenAction: while the user
    // leaves it so, the open action is written as read.
    qint32 openPage = 1;
    // Whether the file's form asks readers to make its appearances anew (/NeedAppearances
    // true): a save that writes every widget's appearance as read asks it only then, since
    // a reader that makes them anew draws them otherwise.
    bool needAppearances = true;
    // Whether the file has a form (/AcroForm) at all.
    bool hasForm = false;
    // Whether the file's form has no default appearance (/DA) of its own: a save writes
    // none either, since a reader that makes appearances anew takes the form's font for a
    // widget whose /DA names none, and so draws text where the file's reader drew none.
    bool formWithoutDA = false;
    // The form dictionary as read when its /Fields lists no field (a form of /DA and /DR
    // alone): a save that writes no field writes it again as read.
    PdfKeptValue formWithoutFields;
    // The form's default appearance, quadding and resources (/DA, /Q, /DR) as read: a
    // widget that names no /DA of its own (nor its field) takes the form's, so a plain save
    // writes them again, with the fonts of the fields it writes anew added to /DR. Null
    // when the form has none of them.
    PdfKeptValue formDefaults;
    // The form's XFA description (/XFA) as read: a save keeps it while no field's value
    // changed, since XFA readers show the values it holds rather than the fields'.
    PdfKeptValue formXfa;
};

// The properties of the open document that the main window keeps, the properties dialog
// edits and the writers consume.
struct doc_properties_t
{
    bool protect = false;
    bool print = false;
    bool edit = false;
    bool copy = false;
    bool editNotes = false;
    bool fillAndSign = false;
    bool accessible = false;
    bool assemble = false;
    bool highPrint = false;
    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString creator;
    QString producer;
    QString description;
    QString category;
    QString userPassword;
    QString ownerPassword;
    // How a password set here encrypts the saved file: 0 AES-256 (revision 6), 1 the older
    // RC4 with a 128-bit key (revision 3), for readers that know no AES-256.
    qint32 encryptionMethod = 0;
    QString pageMode;
    qint32 openPage = 1;
    qint32 pageCount = 0;
    // 0 JPEG, 1 JPEG 2000, 2 ZIP.
    qint32 colorImageCompression = 0;
    qint32 jpegQuality = 80;
    bool lossless = false;
    // 2 ZIP, 3 JBIG2.
    qint32 monochromeCompression = 2;
    // What the opened PDF file holds beyond the properties; null for a new document or
    // another format.
    std::shared_ptr<const pdf_document_data_t> documentData;
};

Q_DECLARE_METATYPE(pdf_action_t)
Q_DECLARE_METATYPE(pdf_bookmarks)

// Registers the records that travel in queued signals under their type names. Safe to call
// more than once.
void registerPdfRecordMetaTypes();
