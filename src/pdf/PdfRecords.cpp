#include "pdf/PdfRecords.h"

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
    annotFlags = 0;
    flagsFromFile = false;
    fieldFlags = 0;
    rotation = 0;
    linkBorderWidth = 0;
    maxLength = 0;
    value.clear();
    exportValue.clear();
    fontName.clear();
    fontSize = 0;
    textColor = QColor();
    highlightMode = 0;
    quadding = 0;
    opacity = 1.0;
    selectedIndex = 0;
    fileData.clear();
    signature.initMembers();
}

void registerPdfRecordMetaTypes()
{
    qRegisterMetaType<pdf_action_t>("pdf_action_t");
    qRegisterMetaType<pdf_bookmarks>("pdf_bookmarks");
}
