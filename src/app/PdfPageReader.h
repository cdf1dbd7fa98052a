#pragma once

#include "app/PageThread.h"

class QPDFParser;

// The page-reading threads' view of a PDF loader: page reads go to QPDFParser::loadPage,
// and the abort flag is the loader's own.
class PdfPageReader : public PageThreadLoader
{
public:
    explicit PdfPageReader(QPDFParser *loader)
        : m_loader(loader)
    {
    }

    void loadPage(int slot, int filePage, bool notify) override;
    void setAbort(bool abort) override;
    bool isAborted() const override;

private:
    QPDFParser *m_loader;
};
