#pragma once

// Writes a document as a word-processing package (Office Open XML): one section whose page
// size is the first page's, each page's text in reading order as one paragraph per line with
// runs in their fonts, sizes and colours, each picture inline from word/media/, and a page
// break between pages. The package replaces the target only when finish() succeeds.

#include "model/ModelHosts.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

class ZipPackageWriter;

class DocxWriter : public DocxSink
{
public:
    explicit DocxWriter(const QString &fileName);
    ~DocxWriter() override;
    DocxWriter(const DocxWriter &) = delete;
    DocxWriter &operator=(const DocxWriter &) = delete;

    void setProperties(const doc_properties_t &properties) override { m_properties = properties; }
    bool begin() override;
    void addFontName(int index, const QString &name) override;
    void beginPage(double width, double height) override;
    void addText(const PdfShape &text) override;
    void addImage(const QRectF &rect, const QImage &image) override;
    void endPage() override;
    bool finish() override;

    // A font's lookup name as a family for Word: no subset tag ("ABCDEF+"), nothing after a
    // comma, hyphens of the style part left as they are.
    static QString familyName(const QString &lookupName);

private:
    struct Item
    {
        double x = 0;
        double right = 0; // where the item ends along x
        double y = 0; // baseline (text) or top (picture)
        double height = 0; // font size or picture height
        QByteArray xml; // runs, or a picture's run
        QString text;
        bool picture = false;
        bool spaceBefore = false; // the run's text began with a space, left out of xml
        bool spaceAfter = false; // and ended with one

        double top() const { return picture ? y : y - 0.75 * height; }
        double bottom() const { return picture ? y + height : y + 0.25 * height; }
    };
    using Items = QList<const Item *>;

    // Reading order of a page: columns before lines (a recursive cut of the page at the
    // widest gutter that runs through every line, within bands that the gutter runs
    // through), each leaf's lines from the top; the paragraphs go to the body.
    void orderItems(const Items &items, int depth);
    void writeLines(const Items &items);
    double m_gutter = 12; // the narrowest gap that separates columns, from the text size

    bool store(const QString &name, const QByteArray &bytes);

    QString m_fileName;
    std::unique_ptr<ZipPackageWriter> m_package;
    doc_properties_t m_properties;
    QMap<int, QString> m_fontNames;
    QByteArray m_body;
    QByteArray m_relationships;
    QList<Item> m_items;
    int m_pages = 0;
    int m_images = 0;
    double m_sectionWidth = 612;
    double m_sectionHeight = 792;
    bool m_failed = false;
};
