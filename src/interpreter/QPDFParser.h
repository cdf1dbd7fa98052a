#pragma once

#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class PdfParser;
class PdfObject;
class SplashQPainter;
class DocumentSink;

// The PDF loader: owns the file parser and the drawing device, fills the document model
// and the side panels, and is the object on which the content interpreter and font
// loading run. One loader serves one thread at a time.
//
// The class is implemented across several files, one per topic (QPDFParser*.cpp). Its
// declaration keeps one block per topic below so that each topic's members stay together.
class QPDFParser : public QObject
{
    Q_OBJECT

public:
    explicit QPDFParser(QObject *parent = nullptr, int attachmentCounter = 0);
    ~QPDFParser() override;

    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // ---- Fonts, CMaps and text ----

signals:
    void updatePage(int slot);
    void Exit();

private:
    // ---- Loading: opening, page geometry, pages, outline, attachments, annotations ----

    // ---- Content interpreter: lexer, run loop, graphics state, paths, forms ----

    // ---- Colour spaces, functions, shadings, patterns, images ----

    // ---- Fonts, CMaps and text ----
};
