#include "pdf/PdfRecords.h"

#include "core/gfx_geometry.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

void pdf_signature_t::initMembers()
{
    type.clear();
    contents.clear();
    byteRange.clear();
    filter.clear();
    subFilter.clear();
    fieldType.clear();
    name.clear();
    reason.clear();
    location.clear();
    signingTime.clear();
    contactInfo.clear();
    contentsLength = 0;
}

pdf_annot_props_t::pdf_annot_props_t()
{
    initMembers();
    backgroundColor = QColor(Qt::yellow);
    borderColor = QColor(Qt::red);
    kind = 0;
    borderStyle = QStringLiteral("S");
    borderWidth = 1;
    visible = true;
    printable = true;
    locked = false;
    checked = false;
    checkedAsRead = -1;
    annotFlags = 0;
    flagsFromFile = false;
    fieldFlags = 4;
    rotation = 0;
    linkBorderWidth = 0;
    maxLength = 0;
    fontSize = 0;
    textColor = QColor(Qt::black);
    highlightMode = 0;
    quadding = 0;
    opacity = 1.0;
    selectedIndex = 0;
}

void pdf_annot_props_t::initMembers()
{
    rect = QRectF(0, 0, 0, 0);
    markupQuads.clear();
    subtype.clear();
    author.clear();
    fieldName.clear();
    contents.clear();
    tooltip.clear();
    rolloverCaption.clear();
    downCaption.clear();
    fileName.clear();
    blendMode.clear();
    creationDate.clear();
    optionTexts.clear();
    optionValues.clear();
    styleChar.clear();
    actions.clear();
    backgroundColor = QColor();
    borderColor = QColor();
    kind = 0;
    borderStyle.clear();
    borderWidth = 0;
    visible = false;
    printable = false;
    locked = false;
    checked = false;
    checkedAsRead = -1;
    annotFlags = 0;
    flagsFromFile = false;
    fieldFlags = 0;
    rotation = 0;
    linkBorderWidth = 0;
    maxLength = 0;
    value.clear();
    exportValue.clear();
    defaultValue.clear();
    defaultEdited = false;
    fontName.clear();
    fontSize = 0;
    textColor = QColor();
    highlightMode = 0;
    quadding = 0;
    opacity = 1.0;
    selectedIndex = 0;
    selectedIndices.clear();
    fileData.clear();
    signature.initMembers();
    keptAppearance.reset();
    keptAppearanceKey.clear();
    keptPageTurn = 0;
    keptFontResource.clear();
    keptDefaultAppearance.clear();
    keptDefaultAppearanceKey.clear();
    keptValueKey.clear();
    keptMkKey.clear();
    keptAnnotation.reset();
    keptAnnotationKey.clear();
    buttonIcon = pdf_button_icon_t();
    layer.reset();
    fieldNode.reset();
    keptFieldKey.clear();
    keptPopup.reset();
    keptEntries.reset();
    keptTriggers.reset();
    mouseUpInAdditional = false;
    sourceObject = -1;
    sourceFile = 0;
    replyTo = -1;
}

QByteArray outlineDestFields(qint32 page, const QVector<pdf_action_t> &actions)
{
    QByteArray out = QByteArray::number(page) + '\0';
    for (const pdf_action_t &a : actions)
        out += pdfActionFields(a) + '\1';
    return out;
}

namespace {

// The values of a record as one text for comparing: numbers as their bytes, each string
// after its length (a null string marked apart from an empty one), so that two different
// lists of values of the same types never give the same text. Every plain save computes
// these keys for each link and widget, twice: no stream or buffer device is set up for them.
class KeyText
{
public:
    KeyText() { m_key.resize(256); }

    template<typename T>
    requires std::is_arithmetic_v<T> KeyText &operator<<(T value)
    {
        put(&value, sizeof value);
        return *this;
    }

    KeyText &operator<<(const QString &text)
    {
        *this << (text.isNull() ? qint64(-1) : qint64(text.size()));
        put(text.constData(), text.size() * qsizetype(sizeof(QChar)));
        return *this;
    }

    KeyText &operator<<(const QVector<QString> &texts)
    {
        *this << qint64(texts.size());
        for (const QString &text : texts)
            *this << text;
        return *this;
    }

    QByteArray key()
    {
        m_key.truncate(m_used);
        return m_key;
    }

private:
    // Copies into the array's own bytes; it grows by doubling.
    void put(const void *bytes, qsizetype size)
    {
        if (m_used + size > m_key.size())
            m_key.resize(qMax(m_key.size() * 2, m_used + size));
        memcpy(m_key.data() + m_used, bytes, size_t(size));
        m_used += size;
    }

    QByteArray m_key;
    qsizetype m_used = 0;
};

} // namespace

// The annotation's size on its page as the file has it: a page turned a quarter (as read
// or since) holds it with width and height exchanged, and an appearance kept as read turns
// with the page, so the turn alone does not make it anew.
static QSizeF unturnedSize(const pdf_annot_props_t &r)
{
    const QSizeF size = r.rect.size();
    return r.keptPageTurn % 180 == 0 ? size : size.transposed();
}

// A length in hundredths of a point, for a key: a rectangle read from a file may be of any
// size (or not a number), so the result saturates instead of overflowing.
static qint64 hundredths(double length)
{
    return gfx_float_to_int64_saturated(std::round(length * 100));
}

QByteArray widgetAppearanceKey(const pdf_annot_props_t &r)
{
    // Every property a widget's painter or a reader's appearance builder reads; the field's
    // name, tooltip, actions and flags of view and print do not change what is drawn.
    KeyText out;
    const auto colour = [](const QColor &c) { return c.isValid() ? c.rgba() : QRgb(0); };
    const bool button = r.kind == 3 || r.kind == 4;
    const QSizeF size = unturnedSize(r);
    out << r.kind << hundredths(size.width()) << hundredths(size.height())
        << (button ? QString() : r.value) << r.exportValue << r.optionTexts << r.optionValues
        << r.selectedIndex << r.contents << r.downCaption << r.rolloverCaption << r.styleChar
        << colour(r.backgroundColor) << colour(r.borderColor) << colour(r.textColor)
        << r.borderStyle << r.borderWidth << r.fontName << r.fontSize << r.fieldFlags << r.rotation
        << r.maxLength << r.quadding << r.highlightMode << qint64(r.selectedIndices.size());
    for (qint32 i : r.selectedIndices)
        out << i;
    return out.key();
}

QByteArray defaultAppearanceKey(const pdf_annot_props_t &r)
{
    KeyText out;
    out << r.fontName << r.fontSize << (r.textColor.isValid() ? r.textColor.rgba() : QRgb(0));
    return out.key();
}

QByteArray widgetMkKey(const pdf_annot_props_t &r)
{
    KeyText out;
    const auto colour = [](const QColor &c) { return c.isValid() ? c.rgba() : QRgb(0); };
    out << r.kind << colour(r.backgroundColor) << colour(r.borderColor) << r.rotation << r.contents
        << r.downCaption << r.rolloverCaption << r.styleChar;
    return out.key();
}

QByteArray fieldValueKey(const pdf_annot_props_t &r)
{
    KeyText out;
    out << r.kind << r.value << r.exportValue << r.selectedIndex << r.checked
        << qint64(r.selectedIndices.size());
    for (qint32 i : r.selectedIndices)
        out << i;
    return out.key();
}

QByteArray fieldTreeKey(const pdf_annot_props_t &r)
{
    KeyText out;
    out << r.kind << r.fieldName << r.fieldFlags << r.tooltip << r.maxLength << r.quadding
        << qint64(r.optionTexts.size());
    for (qsizetype i = 0; i < r.optionTexts.size(); ++i)
        out << r.optionTexts.at(i) << r.optionValues.value(i);
    return out.key();
}

QByteArray annotationKeptKey(const pdf_annot_props_t &r)
{
    KeyText out;
    const auto colour = [](const QColor &c) { return c.isValid() ? c.rgba() : QRgb(0); };
    const QSizeF size = unturnedSize(r);
    out << r.kind << r.subtype << hundredths(size.width()) << hundredths(size.height()) << r.author
        << r.fieldName << r.contents << r.fileName << quint64(qHash(r.fileData)) << r.blendMode
        << r.creationDate << r.value << colour(r.backgroundColor) << colour(r.borderColor)
        << r.borderStyle << r.borderWidth << r.linkBorderWidth << r.highlightMode << r.locked
        << r.visible << r.printable << r.annotFlags
        << gfx_float_to_int64_saturated(std::round(r.opacity * 1000));
    return out.key();
}

bool annotationKeptAsRead(const pdf_annot_props_t &r)
{
    const PdfObject *root = r.keptAnnotation ? r.keptAnnotation->root() : nullptr;
    if (!root || !root->IsDictionary() || r.keptPageTurn % 90 != 0 || r.keptPageTurn < 0
        || r.keptPageTurn >= 360)
        return false;
    return r.kind < 0 || r.keptAnnotationKey == annotationKeptKey(r);
}

bool widgetAppearanceKeptAsRead(const pdf_annot_props_t &r)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    if (r.kind == 7 && r.signature.contentsLength > 0)
        return false;
    return kept && kept->value(QStringLiteral("AP")) && !r.keptAppearanceKey.isEmpty()
        && r.keptAppearanceKey == widgetAppearanceKey(r);
}

bool widgetKeptWithoutAppearance(const pdf_annot_props_t &r)
{
    const PdfKeptObjects *kept = r.keptAppearance.get();
    const bool button = r.kind == 3 || r.kind == 4;
    if (!kept || r.kind < 1 || r.kind > 6 || kept->value(QStringLiteral("AP"))
        || r.keptPageTurn != 0 || r.keptAppearanceKey.isEmpty()
        || (button && r.checkedAsRead != (r.checked ? 1 : 0)))
        return false;
    if (r.keptAppearanceKey == widgetAppearanceKey(r))
        return true;
    // A button read without an on state of its own is given its field's name as one when
    // its field is registered for writing: that is no change the user made.
    if (!button || r.exportValue != r.fieldName)
        return false;
    pdf_annot_props_t read = r;
    read.exportValue.clear();
    return r.keptAppearanceKey == widgetAppearanceKey(read);
}

void registerPdfRecordMetaTypes()
{
    qRegisterMetaType<pdf_action_t>("pdf_action_t");
    qRegisterMetaType<pdf_bookmarks>("pdf_bookmarks");
}

QString attachmentSizeText(qsizetype bytes)
{
    qsizetype k = bytes / 1024;
    if (k == 0 && bytes > 0)
        k = 1;
    return QString::number(k) + QStringLiteral(" KB");
}

QString attachmentFileName(const QString &name)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    for (QChar &c : base) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QStringLiteral("attachment");
    // File systems take 255 bytes a name; stay below with some room.
    constexpr qsizetype kMaxChars = 200;
    constexpr qsizetype kMaxBytes = 240;
    if (base.size() > kMaxChars || QFile::encodeName(base).size() > kMaxBytes) {
        // Keep a short suffix so that the file still opens with the right program.
        const int dot = int(base.lastIndexOf(QLatin1Char('.')));
        const QString suffix = dot > 0 && base.size() - dot <= 16 ? base.mid(dot) : QString();
        QString stem = base.left(base.size() - suffix.size());
        while (!stem.isEmpty()
               && (stem.size() + suffix.size() > kMaxChars
                   || QFile::encodeName(stem + suffix).size() > kMaxBytes)) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        base = stem.isEmpty() ? QStringLiteral("attachment") + suffix : stem + suffix;
    }
    return base;
}

QString freeFilePathIn(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    QString path = dir.filePath(fileName);
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix));
    return path;
}

QByteArray pdfActionFields(const pdf_action_t &a)
{
    QByteArray out;
    auto add = [&out](const QString &text) { out += text.toUtf8() + '\0'; };
    auto number = [&out](qint32 value) { out += QByteArray::number(value) + '\0'; };
    add(a.kind);
    add(a.trigger);
    number(a.hide);
    number(a.resetFlags);
    number(a.submitFlags);
    add(a.submitFormat);
    number(qint32(a.fields.size()));
    for (const QString &field : a.fields)
        add(field);
    add(a.javaScript);
    add(a.uri);
    add(a.file);
    number(a.page);
    number(a.left);
    number(a.top);
    number(a.zoom);
    return out;
}

void pdf_named_dests_t::sortByName()
{
    const auto nameOf
        = [](const pdf_named_dest_t &e) { return QByteArrayView(e.text.constData(), e.nameSize); };
    // Stable, so that the entries of one name stay in the order read; the last one wins.
    std::stable_sort(entries.begin(), entries.end(),
                     [&nameOf](const pdf_named_dest_t &a, const pdf_named_dest_t &b) {
                         return nameOf(a) < nameOf(b);
                     });
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && nameOf(entries[i]) == nameOf(entries[i + 1]))
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}
