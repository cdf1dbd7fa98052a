#include "interpreter/QPDFParser.h"

#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_pixmap.h"
#include "pdf/PdfParser.h"

#include <QLocale>

QPDFParser::QPDFParser(QObject *parent, int attachmentCounter)
    : QObject(parent)
    , m_attachmentCounter(attachmentCounter)
    , m_device(new SplashQPainter())
{
    // Numbers are read and written with a point whatever the user's locale.
    QLocale::setDefault(QLocale::c());
}

QPDFParser::~QPDFParser()
{
    if (m_pageOpen)
        endPageRender();
    gfx_pixmap_drop(m_sparePagePixmap);
    delete m_device;
    delete m_parser;
}
