#pragma once

#include "../pdf/LogCapture.h"
#include "../pdf/PdfFixtures.h"
#include "interpreter/ContentFixture.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "support/TestSupport.h"

#include <QDir>

#include <memory>

// A small file of numbered objects opened by the file parser, and a loader with an
// interpreter state over it, for the colour, function, shading and image loaders.
namespace colourfixture {

// "<< dict /Length n >> stream ... endstream": the content fixture's, so that files using
// either fixture can be compiled together.
using contentfixture::stream;

class File
{
public:
    explicit File(QMap<int, QByteArray> objects)
    {
        if (!objects.contains(1))
            objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        if (!objects.contains(2))
            objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
        static int counter = 0;
        m_path = QDir(testsupport::tempDir()).filePath(QString("colour-%1.pdf").arg(++counter));
        testsupport::writeFile(m_path, pdffixture::build(objects, "/Root 1 0 R"));
        parser = std::make_unique<PdfParser>(m_path, QString());
        state = std::make_unique<pdf_content_state_t>();
        state->parser = parser.get();
    }
    // Object n as the parser reads it (owned by the file).
    PdfObject *object(int n)
    {
        m_held.push_back(std::make_unique<PdfObjectHolder>(parser->GetObject(n)));
        return m_held.back()->get();
    }
    // A reference to object n (owned by the file).
    PdfObject *ref(int n)
    {
        m_refs.push_back(std::make_unique<PdfIndirectReference>(n, 0));
        return m_refs.back().get();
    }
    // A direct object parsed from text (owned by the file).
    PdfObject *parse(const QByteArray &text)
    {
        PdfParser p(text.constData(), int(text.size()));
        m_parsed.push_back(std::unique_ptr<PdfObject>(p.ParseObject()));
        return m_parsed.back().get();
    }

    std::unique_ptr<PdfParser> parser;
    QPDFParser loader;
    std::unique_ptr<pdf_content_state_t> state;

private:
    QString m_path;
    std::vector<std::unique_ptr<PdfObjectHolder>> m_held;
    std::vector<std::unique_ptr<PdfIndirectReference>> m_refs;
    std::vector<std::unique_ptr<PdfObject>> m_parsed;
};

} // namespace colourfixture
