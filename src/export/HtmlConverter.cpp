/*
 * Turns positioned text and pictures into one absolutely placed XHTML page. begin() opens the
 * output and writes the head, the add calls append markup, endPage() moves the vertical offset
 * that later items are placed with, and finish() ends the markup and puts the results in place.
 * Pictures wait as PNG files in a temporary folder until then. The first failure sets a flag that
 * turns later writes into no-ops and makes finish() return false. Neither begin() nor finish()
 * clears that flag, the offset or the font list, so one object serves one export.
 */
#include "export/HtmlConverter.h"

#include "core/DebugLog.h"
#include "core/FileMoves.h"
#include "xps/XpsWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

HtmlConverter::HtmlConverter(QObject *parent)
    : QObject(parent)
{
}

HtmlConverter::~HtmlConverter() = default;

QString HtmlConverter::imageFolder(const QString &fileName)
{
    // The five characters are compared in lower case: "Report.HTML" gives "Report", while
    // "page.htm" gives "page.htm_files".
    if (fileName.right(5).toLower() == ".html")
        return fileName.left(fileName.size() - 5);
    return fileName + "_files";
}

QByteArray HtmlConverter::escaped(const QString &text)
{
    // XML's escapes, but the apostrophe's numeric form, which HTML parsers read as well.
    return XpsWriter::escaped(text).replace("&apos;", "&#39;");
}

void HtmlConverter::write(const QByteArray &bytes)
{
    if (!m_output || m_failed)
        return;
    // A short write counts as a failure too, since a truncated page must not be committed.
    if (m_output->write(bytes) != bytes.size()) {
        debugLog("HtmlConverter::write: cannot write " + m_output->fileName());
        m_failed = true;
    }
}

bool HtmlConverter::begin(const QString &fileName, const QString &title)
{
    m_imageFolder = imageFolder(fileName);
    const QFileInfo folder(m_imageFolder);
    // An existing folder is reused, but a plain file of that name would make mkpath fail in
    // finish(), so it is refused before the output is opened.
    if (folder.exists() && !folder.isDir()) {
        debugLog("HtmlConverter::begin: a file takes the image folder's name: " + m_imageFolder);
        m_failed = true;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(), so an existing
    // page survives a failed export.
    m_output = std::make_unique<QSaveFile>(fileName);
    if (!m_output->open(QIODevice::WriteOnly)) {
        debugLog("HtmlConverter::begin: cannot write " + fileName);
        m_failed = true;
        return false;
    }
    write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
          "<head>\n    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
          "    <title>"
          + escaped(title) + "</title></head>\n<body>\n");
    return !m_failed;
}

namespace {

// A CSS colour; one of alpha 0 is transparent, so that text the page does not paint (the
// invisible text layer of a scanned page) stays selectable without showing.
QByteArray cssColour(const QColor &color)
{
    if (color.alpha() == 0)
        return "transparent";
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "rgb(%d, %d, %d)", color.red(), color.green(),
                  color.blue());
    return buffer;
}

} // namespace

void HtmlConverter::addText(const QList<glyph_pos_t> &positions, const QString &text, int fontIndex,
                            int fontSize, const QColor &color)
{
    writeText(positions, text, fontIndex, fontSize, "color: " + cssColour(color));
}

void HtmlConverter::addOutlinedText(const QList<glyph_pos_t> &positions, const QString &text,
                                    int fontIndex, int fontSize, const QColor &fill,
                                    const QColor &stroke)
{
    writeText(positions, text, fontIndex, fontSize,
              "color: " + cssColour(fill) + "; -webkit-text-stroke: 1px " + cssColour(stroke));
}

void HtmlConverter::writeText(const QList<glyph_pos_t> &positions, const QString &text,
                              int fontIndex, int fontSize, const QByteArray &colours)
{
    // The index counts the addFontFamily() calls from 0; a family must be added before the text
    // that uses it, or the text falls back to Arial.
    const QString family = fontIndex >= 0 && fontIndex < m_families.size()
        ? m_families.at(fontIndex)
        : QStringLiteral("Arial");
    QByteArray extra;
    const QString lower = family.toLower();
    // Weight and style are read from the family name alone, so "Arial Bold Italic" gets both
    // declarations.
    if (lower.contains("bold"))
        extra += ";font-weight: bolder";
    if (lower.contains("italic"))
        extra += ";font-style: italic";
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), "<span style=\"font-size:%dpx; ", fontSize - 1);
    QByteArray out = buffer + colours + "; font-family:" + escaped(family) + extra + "\">";
    // UCS-4 makes a surrogate pair one character, which keeps characters and positions in step.
    // The shorter list decides: 5 characters with 4 positions place 4.
    const QList<uint> chars = text.toUcs4();
    const int count = int(std::min(chars.size(), positions.size()));
    for (int i = 0; i < count; ++i) {
        // The offset is the sum of the heights of the pages already ended: after two pages of 792,
        // y = 100 lands at 1684.
        const double top = double(m_pageOffset) + positions.at(i).y;
        const double left = positions.at(i).x;
        // NaN and infinity have no integer value to convert to, so such a character is left out
        // and the rest of the span goes on.
        if (!std::isfinite(top) || !std::isfinite(left))
            continue;
        std::snprintf(buffer, sizeof(buffer),
                      "<div style=\"position:absolute;top:%lldpx;left:%lldpx\"><nobr>",
                      static_cast<long long>(std::floor(top + 0.5)),
                      static_cast<long long>(std::floor(left + 0.5)));
        const char32_t one = char32_t(chars.at(i));
        out += buffer + escaped(QString::fromUcs4(&one, 1)) + "</nobr></div>\n";
    }
    out += "</span>\n";
    write(out);
}

void HtmlConverter::addImage(const QRectF &rect, const QImage &image)
{
    // isValid() is false for a width or height of zero or less, so empty rectangles write neither
    // a file nor markup.
    if (m_failed || !m_output || image.isNull() || !rect.isValid())
        return;
    if (!m_images) {
        // The images are written into a temporary folder beside the output first.
        const QString parent = QFileInfo(m_output->fileName()).absolutePath();
        m_images = std::make_unique<QTemporaryDir>(parent + "/.scrivet-html-XXXXXX");
        if (!m_images->isValid()) {
            debugLog("HtmlConverter::addImage: cannot make a folder beside "
                     + m_output->fileName());
            m_failed = true;
            return;
        }
    }
    const int k = ++m_imageCounter;
    const QString name = "image_" + QString::number(k) + ".png";
    const long long w = std::llround(rect.width()), h = std::llround(rect.height());
    QImage saved = image;
    // The stored picture is resampled to its size on the page: 200 x 100 pixels in a 100 x 50
    // rectangle are saved as 100 x 50. The clamp keeps a rectangle narrower than one unit from
    // giving an empty image.
    if (w != image.width() || h != image.height()) {
        const int sw = int(std::clamp(rect.width(), 1.0, 32767.0));
        const int sh = int(std::clamp(rect.height(), 1.0, 32767.0));
        saved = image.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (!saved.save(m_images->filePath(name), "png")) {
        debugLog("HtmlConverter::addImage: cannot write " + name);
        m_failed = true;
        return;
    }
    // Listed once it is on disk, because finish() moves exactly the files in this list.
    m_imageFiles << name;
    char buffer[200];
    std::snprintf(
        buffer, sizeof(buffer),
        "<div style=\"position:absolute;top:%lldpx;left:%lldpx;width:%lldpx;height:%lldpx;"
        "\"><img src=\"",
        static_cast<long long>(std::floor(m_pageOffset + rect.y() + 0.5)),
        static_cast<long long>(std::floor(rect.x() + 0.5)), w, h);
    // The source is relative to the page, percent-encoded.
    const QByteArray folder = QUrl::toPercentEncoding(QFileInfo(m_imageFolder).fileName());
    write(buffer + folder + "/" + name.toUtf8() + "\" alt=\"\" /></div>\n");
}

bool HtmlConverter::finish()
{
    if (!m_output)
        return false;
    write("</body></html>\n");
    if (!m_failed && !m_imageFiles.isEmpty()) {
        if (!QDir().mkpath(m_imageFolder)) {
            debugLog("HtmlConverter::finish: cannot make " + m_imageFolder);
            m_failed = true;
        }
    }
    // The images go into place all together or not at all; the page itself is committed
    // only when they did, and when its commit fails the images are taken back again.
    QList<QPair<QString, QString>> moves;
    for (const QString &name : std::as_const(m_imageFiles))
        moves.append({m_images->filePath(name), m_imageFolder + "/" + name});
    // This folder lies inside the temporary one, so it must still exist when takeBack() runs; that
    // is why m_images is reset last.
    const QString aside = m_images ? m_images->filePath("aside") : QString();
    FileMoveSet moving(moves, aside);
    if (!m_failed && !moves.isEmpty() && (!QDir().mkpath(aside) || !moving.moveAll())) {
        debugLog("HtmlConverter::finish: cannot move the images to " + m_imageFolder);
        m_failed = true;
    }
    // After an earlier failure commit() is not even tried. So a false result with m_failed still
    // unset means that the commit itself failed, after the images had moved.
    bool ok = !m_failed && m_output->commit();
    // A page that was not written takes its images back, and the older ones return.
    if (!ok && !m_failed)
        moving.takeBack();
    if (!ok) {
        // After cancelWriting(), commit() discards the temporary file instead of replacing the
        // target.
        m_output->cancelWriting();
        m_output->commit();
    }
    m_output.reset();
    m_images.reset();
    return ok;
}
