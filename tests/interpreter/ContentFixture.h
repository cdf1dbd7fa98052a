#pragma once

#include "../pdf/LogCapture.h"
#include "../pdf/PdfFixtures.h"
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "support/TestSupport.h"

#include <QDir>

#include <memory>

// Runs content through the interpreter with a trace in place of the device.
namespace contentfixture {

struct Run
{
    int result = 0;
    QList<QByteArray> lines;
    ContentTrace::Counts counts;
    QStringList log;
    // runFile only: the union of what the page marks (the `bbox` probe's figure), if any.
    bool marked = false;
    gfx_rect_t bounds = {0, 0, 0, 0};
    // Lines that start with the prefix.
    QList<QByteArray> with(const QByteArray &prefix) const
    {
        QList<QByteArray> out;
        for (const QByteArray &l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    // The first word of every line.
    QList<QByteArray> calls() const
    {
        QList<QByteArray> out;
        for (const QByteArray &l : lines)
            out << l.split(' ').first();
        return out;
    }
};

// Content without resources: no file behind it.
inline Run run(const QByteArray &content, bool listOnly = false)
{
    LogCapture log;
    QPDFParser loader;
    ContentTrace trace;
    trace.setListOnly(listOnly);
    loader.setContentTrace(&trace);
    pdf_content_state_t *state = loader.newContentState(nullptr, gfx_identity);
    pdf_content_reader_t reader;
    reader.set(content.constData(), int(content.size()));
    Run r;
    r.result = loader.runBuffer(state, nullptr, nullptr, &reader);
    loader.freeContentState(state);
    r.lines = trace.lines();
    r.counts = trace.counts;
    r.log = LogCapture::lines();
    return r;
}

// A one-page file whose page has the content and whose resources are object 3; further
// objects as given (numbers from 5). Runs the page content with the file's parser.
inline Run runFile(const QByteArray &content, const QByteArray &resources,
                   const QMap<int, QByteArray> &extra = {})
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    objects[3] = resources;
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 3 0 R >>";
    const QString path
        = QDir(testsupport::tempDir())
              .filePath(QString("content-%1.pdf").arg(qHash(content) ^ qHash(resources)));
    testsupport::writeFile(path, pdffixture::build(objects, "/Root 1 0 R"));
    PdfParser parser(path, QString());
    LogCapture log;
    QPDFParser loader;
    ContentTrace trace;
    trace.enableBounds({0, 0, 200, 200});
    loader.setContentTrace(&trace);
    pdf_content_state_t *state = loader.newContentState(&parser, gfx_identity);
    pdf_content_reader_t reader;
    reader.set(content.constData(), int(content.size()));
    PdfObjectHolder resolved(parser.GetObject(3));
    Run r;
    r.result = loader.runBuffer(state, resolved.get(), nullptr, &reader);
    loader.freeContentState(state);
    r.lines = trace.lines();
    r.counts = trace.counts;
    r.log = LogCapture::lines();
    r.marked = trace.bounds(&r.bounds);
    return r;
}

// "n 0 obj" body of a stream with the dictionary entries and the data.
inline QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

} // namespace contentfixture
