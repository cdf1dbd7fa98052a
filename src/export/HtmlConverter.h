#pragma once

// Exports a document as one XHTML file in which every character and every image of every
// page is placed absolutely, in CSS pixels equal to page units, the pages stacked one below
// the other. Images go as PNG files into a folder named after the output file (without its
// ".html"). Everything is written to temporaries beside the output and moved into place by
// finish() once complete; a failed export leaves no new file and an existing one as it was.

#include "model/ModelHosts.h"

#include <QObject>
#include <QSaveFile>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class HtmlConverter : public QObject, public HtmlSink
{
    Q_OBJECT

public:
    explicit HtmlConverter(QObject *parent = nullptr);
    ~HtmlConverter() override;

    bool begin(const QString &fileName, const QString &title) override;
    void addFontFamily(const QString &family) override { m_families << family; }
    void addText(const QList<glyph_pos_t> &positions, const QString &text, int fontIndex,
                 int fontSize, const QColor &color) override;
    void addOutlinedText(const QList<glyph_pos_t> &positions, const QString &text, int fontIndex,
                         int fontSize, const QColor &fill, const QColor &stroke) override;
    void addImage(const QRectF &rect, const QImage &image) override;
    void endPage(int height) override { m_pageOffset += height; }
    bool finish() override;

    // Text for element content or an attribute: markup characters escaped, characters XML
    // does not allow dropped.
    static QByteArray escaped(const QString &text);
    // The image folder of an output name: the name without ".html" (any case), or with
    // "_files" added when it has another ending.
    static QString imageFolder(const QString &fileName);

private:
    void write(const QByteArray &bytes);
    // One span of absolutely placed characters with the colour declarations given.
    void writeText(const QList<glyph_pos_t> &positions, const QString &text, int fontIndex,
                   int fontSize, const QByteArray &colours);

    std::unique_ptr<QSaveFile> m_output;
    std::unique_ptr<QTemporaryDir> m_images;
    QString m_imageFolder;
    QStringList m_imageFiles;
    int m_imageCounter = 0;
    qint64 m_pageOffset = 0;
    QStringList m_families;
    bool m_failed = false;
};
