#include "interpreter/QPDFParser.h"

#include "pdf/PdfParser.h"

#include <QLocale>

QPDFParser::QPDFParser(QObject *parent, int attachmentCounter)
    : QObject(parent)
    , m_attachmentCounter(attachmentCounter)
{
    // Numbers are read and written with a point whatever the user's locale.
    QLocale::setDefault(QLocale::c());
}

QPDFParser::~QPDFParser()
{
    delete m_parser;
}
