// Opens arbitrary bytes as an XPS package held in memory and builds up to four of its pages
// into a recording document, with the outline and the document information.
#include "model/LoaderPanels.h"
#include "model/RecordingDocument.h"
#include "xps/XpsParser.h"

#include <QByteArray>
#include <QTreeWidgetItem>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class Bookmarks : public BookmarkSink
{
public:
    QTreeWidgetItem *appendBookmark(bool, const pdf_bookmarks &, QTreeWidgetItem *) override
    {
        items.push_back(std::make_unique<QTreeWidgetItem>());
        return items.back().get();
    }
    std::vector<std::unique_ptr<QTreeWidgetItem>> items;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RecordingDocument doc;
    Bookmarks bookmarks;
    xpsParser loader;
    loader.setBookmarksTree(&bookmarks);
    if (!loader.openMemory(bytes, nullptr, &doc))
        return 0;
    for (int page = 0; page < loader.pageCount() && page < 4; ++page)
        loader.loadPage(page, page, false);
    loader.info();
    return 0;
}
