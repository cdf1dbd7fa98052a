#include "interpreter/QPDFParser.h"

QPDFParser::QPDFParser(QObject *parent, int attachmentCounter) : QObject(parent)
{
    Q_UNUSED(attachmentCounter);
}

QPDFParser::~QPDFParser() = default;
