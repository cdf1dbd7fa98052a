#pragma once

// A loader opened on a fixture written by the test, with recording document and panels.

#include "LoaderFakes.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <memory>

struct LoaderFixture
{
    FakeDocument doc;
    FakeBookmarks bookmarks;
    FakeAttachments attachments;
    FakeThumbnails thumbnails;
    std::unique_ptr<QPDFParser> loader = std::make_unique<QPDFParser>(nullptr, 0);

    LoaderFixture()
    {
        loader->setAttachments(&attachments);
        loader->setDocument(&doc);
        loader->setBookmarksTree(&bookmarks);
        loader->setThumbnails(&thumbnails);
    }

    static QString write(const QByteArray &bytes)
    {
        static int serial = 0;
        const QString path = testsupport::tempDir() + QString("/loader%1.pdf").arg(++serial);
        testsupport::writeFile(path, bytes);
        return path;
    }

    int open(const QByteArray &bytes, const QString &password = QString())
    {
        return loader->openFile(write(bytes), password);
    }

    // Builds page `page` into the slot of the same index.
    void build(int page) { loader->loadPage(page, page, false); }
};

// A catalog (1) with extra entries, a page tree (2) and the pages from object 3 on, then the
// extra objects numbered from `firstExtra` on.
inline QByteArray documentWith(const QList<QByteArray> &pages, const QByteArray &catalogExtra,
                               const QMap<int, QByteArray> &extra = {})
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i) {
        kids += QByteArray::number(3 + i) + " 0 R ";
        objects[3 + i] = "<< /Type /Page /Parent 2 0 R " + pages.at(i) + " >>";
    }
    objects[2]
        = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

// n pages of 612 x 792 with no other keys.
inline QList<QByteArray> plainPages(int n, const QByteArray &body = "/MediaBox [0 0 612 792]")
{
    QList<QByteArray> pages;
    for (int i = 0; i < n; ++i)
        pages << body;
    return pages;
}
