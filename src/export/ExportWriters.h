#pragma once

// The writers of the XPS save and the HTML and DOCX exports, as the document asks for them.
// The shell and the probe install one on their document (Document::setExportSinks), with a
// TiffWriter as its TIFF writer.

#include "model/ModelHosts.h"

class ExportWriters : public ExportSinkFactory
{
public:
    std::unique_ptr<XpsSink> createXps(const QString &fileName) override;
    std::unique_ptr<HtmlSink> createHtml() override;
    std::unique_ptr<DocxSink> createDocx(const QString &fileName) override;
};
