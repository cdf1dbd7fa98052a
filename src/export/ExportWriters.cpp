/*
 * Makes one new writer per call and returns it as a unique_ptr to its sink interface, so the
 * caller owns it.
 */
#include "export/ExportWriters.h"

#include "export/DocxWriter.h"
#include "export/HtmlConverter.h"
#include "xps/XpsWriter.h"

std::unique_ptr<XpsSink> ExportWriters::createXps(const QString &fileName)
{
    return std::make_unique<XpsWriter>(fileName);
}

std::unique_ptr<HtmlSink> ExportWriters::createHtml()
{
    return std::make_unique<HtmlConverter>();
}

std::unique_ptr<DocxSink> ExportWriters::createDocx(const QString &fileName)
{
    return std::make_unique<DocxWriter>(fileName);
}
