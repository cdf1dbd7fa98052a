#pragma once

#include "app/PageThread.h"

class xpsParser;

// The page-reading threads' view of an XPS loader: page reads go to xpsParser::loadPage,
// and the abort flag is the loader's own.
class XpsThreadLoader : public PageThreadLoader
{
public:
    explicit XpsThreadLoader(xpsParser *loader)
        : m_loader(loader)
    {
    }

    void loadPage(int slot, int filePage, bool notify) override;
    void setAbort(bool abort) override;
    bool isAborted() const override;

private:
    xpsParser *m_loader;
};
