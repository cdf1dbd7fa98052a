// Operations that walk pages: search of the whole document, deleting, rotating and moving
// pages, export of pages to image files, the permission bits and the purge of fonts that a
// walk registered only for itself. Pages never read are built through the loader for the
// walk and released again afterwards, so they are read anew when shown.

#include "model/Document.h"
#include "model/WalkProgress.h"

#include "core/DebugLog.h"
#include "core/FileMoves.h"
#include "pdf/PdfUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

bool Document::buildMissingPage(int index, PageLoader *loader)
{
    DocPage *p = page(index);
    if (!p || p->loaded)
        return false;
    if (!loader) {
        debugLog(QString("Document::buildMissingPage: no loader for page %1").arg(index));
        return false;
    }
    loader->loadPage(index, p->sourcePage, false);
    p->walkRotation = p->pendingRotation;
    p->setLoaded(false);
    return true;
}

void Document::releaseBuiltPage(int index)
{
    DocPage *p = page(index);
    if (!p)
        return;
    p->unloadPage();
    p->suspended = false;
    p->loaded = false;
    // A page read only for its annotations kept its pending turn; one built whole used it up.
    if (p->walkRotation != 0) {
        p->pendingRotation = p->walkRotation;
        p->walkRotation = 0;
    }
}

void Document::searchAll(QProgressBar *bar, PageLoader *loader, bool loaderIsPdf,
                         const QString &text, bool caseSensitive,
                         const std::function<bool()> &keepGoing)
{
    completePages();
    Q_UNUSED(loaderIsPdf);
    WalkProgress progress(bar, int(m_pages.size()));
    for (int i = 0; i < m_pages.size(); ++i) {
        progress.set(i);
        DocPage *p = m_pages.at(i);
        bool built = false;
        if (p->loaded) {
            p->searchText.clear();
            p->searchResume = 0;
        } else {
            built = buildMissingPage(i, loader);
            if (!built)
                continue;
            p->setZoom(m_zoom, false, false, true);
        }
        const QList<search_st_t> hits = p->findAll(text, caseSensitive);
        if (built)
            releaseBuiltPage(i);
        if (!hits.isEmpty())
            emit searchRes(hits);
        if (keepGoing && !keepGoing())
            break;
    }
}

void Document::scrollHitIntoView(int index, int c)
{
    const DocPage *p = page(index);
    if (!p)
        return;
    // The hit's line goes to the middle of the view, where the eye finds it, as far as the
    // document reaches: a hit near its top or end stays where the view can show it.
    const qint64 top = p->geometry().top();
    qint64 y = c >= 0 ? top + c - m_viewportHeight / 2 : top;
    if (height() > m_viewportHeight)
        y = std::min<qint64>(y, qint64(height()) - m_viewportHeight);
    y = std::max<qint64>(y, 0);
    move(x(), -int(y));
}

bool Document::findNext(QProgressBar *bar, PageLoader *loader, bool loaderIsPdf,
                        const QString &text)
{
    completePages();
    Q_UNUSED(loaderIsPdf);
    if (m_pages.isEmpty())
        return false;
    const int start = std::clamp(m_currentPage, 0, int(m_pages.size()) - 1);
    // One page: its next hit, building a page that was never read and releasing it again
    // when it holds none.
    const auto search = [&](int i) {
        DocPage *p = m_pages.at(i);
        // The find goes on after its own last hit; any other page, the one the user moved
        // to as every page the find walks into, is searched from its top (a panel search
        // leaves its own place on the pages it read).
        if (i != start || start != m_findPage)
            p->searchResume = 0;
        bool built = false;
        if (!p->loaded) {
            built = buildMissingPage(i, loader);
            if (!built)
                return -1;
            p->setZoom(m_zoom, false, false, true);
        }
        const int c = p->findNext(text);
        if (c < 0 && built)
            releaseBuiltPage(i);
        return c;
    };
    int hitPage = -1;
    int c = -1;
    {
        WalkProgress progress(bar, int(m_pages.size()) - start);
        for (int i = start; i < m_pages.size() && hitPage < 0; ++i) {
            progress.set(i - start);
            c = search(i);
            if (c >= 0)
                hitPage = i;
        }
    }
    if (hitPage < 0) {
        clearFindState();
        WalkProgress progress(bar, int(m_pages.size()));
        for (int i = 0; i < m_pages.size() && hitPage < 0; ++i) {
            progress.set(i);
            c = search(i);
            if (c >= 0)
                hitPage = i;
        }
    }
    if (hitPage < 0)
        return false;
    m_findPage = hitPage;
    scrollHitIntoView(hitPage, c);
    if (hitPage != m_currentPage) {
        m_currentPage = hitPage;
        emit pageChange();
    }
    return true;
}

void Document::showSearchResult(int index, int shapeIndex, const QString &text, bool caseSensitive,
                                PageLoader *loader)
{
    DocPage *p = page(index);
    if (!p)
        return;
    // The search released the pages it built: the hit's page is read again.
    if (!p->loaded && loader && buildMissingPage(index, loader))
        p->setZoom(m_zoom, false, false, true);
    movePageToTop(index);
    const int c = p->highlightSearchResult(shapeIndex, text, caseSensitive);
    if (c >= 0)
        scrollHitIntoView(index, c);
    if (index == m_currentPage) {
        p->update();
    } else {
        m_currentPage = index;
        emit pageChange();
    }
}

// ---- page operations ----

void Document::deletePageAt(int index)
{
    DocPage *p = page(index);
    if (!p)
        return;
    removePageIds(index);
    p->unloadPage();
    m_pages.removeAt(index);
    delete p;
}

void Document::finishPageChange()
{
    if (m_currentPage < 0 || m_currentPage >= m_pages.size())
        m_currentPage = int(m_pages.size()) - 1;
    layoutPages(false);
    emit pageChange();
}

void Document::deletePages(QList<int> indices)
{
    completePages();
    if (m_pages.isEmpty() || indices.isEmpty())
        return;
    const QList<DocPage *> before = m_pages;
    for (int k = 0; k < indices.size(); ++k)
        deletePageAt(indices.at(k) - k);
    renumberActionPages(before);
    finishPageChange();
}

void Document::deletePageRange(int first, int last)
{
    completePages();
    if (m_pages.isEmpty())
        return;
    const QList<DocPage *> before = m_pages;
    for (qint64 k = first; k <= last; ++k) {
        if (first < 0 || first >= m_pages.size())
            break;
        deletePageAt(first);
    }
    renumberActionPages(before);
    finishPageChange();
}

void Document::rotatePages(int first, int last, int direction)
{
    completePages();
    if (m_pages.isEmpty())
        return;
    for (int i = std::max(first, 0); i <= last && i < m_pages.size(); ++i) {
        DocPage *p = m_pages.at(i);
        // A page shown cropped holds its shapes shifted by the content box's corner; they
        // turn about the whole page, so the page shows its whole media box while it turns
        // and is cropped again by its turned box afterwards.
        if (!m_showMediaBox)
            p->setShowCropped(true, false);
        p->rotatePage(direction);
        if (!m_showMediaBox)
            p->setShowCropped(false, false);
    }
    layoutPages(false);
    emit pageChange();
}

void Document::movePage(int from, int to)
{
    if (from < 0 || from >= m_pages.size())
        return;
    to = std::clamp(to, 0, int(m_pages.size()) - 1);
    m_pages.move(from, to);
}

void Document::movePages(const QList<int> &indices, int target)
{
    completePages();
    if (m_pages.isEmpty())
        return;
    const int count = int(m_pages.size());
    const QList<DocPage *> before = m_pages;
    int t = std::clamp(target, 0, count - 1);
    int s = 0;
    for (int p : indices) {
        // Entries outside the document are skipped; the target stays inside it.
        if (p < 0 || p >= count)
            continue;
        if (p > t) {
            if (s < 0) {
                ++t;
                s = 0;
            }
            movePage(p, t);
            t = std::min(t + 1, count - 1);
        } else {
            movePage(p + s, t);
            --s;
        }
    }
    renumberActionPages(before);
    layoutPages(false);
}

int Document::movePageRange(int first, int last, int target)
{
    completePages();
    if (first == last && last == target)
        return -1;
    const int count = int(m_pages.size());
    if (count == 0)
        return 0;
    first = std::clamp(first, 1, count);
    last = std::clamp(last, 1, count);
    const int t = std::clamp(target - 1, 0, count - 1);
    const QList<DocPage *> before = m_pages;
    if (first - 1 > t) {
        for (int k = 0; k <= last - first; ++k)
            movePage(first - 1 + k, t + k);
    } else if (first <= last) {
        for (int k = 0; k <= last - first; ++k)
            movePage(first - 1, t);
    }
    renumberActionPages(before);
    layoutPages(false);
    return 0;
}

// ---- export to image files ----

namespace {

bool writeImageFile(const QString &path, const QImage &image, const char *format)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format) || !file.flush()) {
        debugLog("Document::exportImages: cannot write " + path);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

bool writeJpegFile(const QString &path, const QImage &image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray rows;
    rows.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        rows.append(reinterpret_cast<const char *>(rgb.constScanLine(y)),
                    qsizetype(rgb.width()) * 3);
    QByteArray jpeg;
    if (encodeRgbToJpeg(reinterpret_cast<const uchar *>(rows.constData()), rgb.width(),
                        rgb.height(), quality, jpeg)
        <= 0) {
        debugLog("Document::exportImages: JPEG compression failed for " + path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.flush()) {
        debugLog("Document::exportImages: cannot write " + path);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

int tiffCompressionValue(int index, int previous)
{
    switch (index) {
    case 0:
        return 5;
    case 1:
        return 32946;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 7;
    default:
        return previous;
    }
}

} // namespace

QString Document::typedImageName(const QString &typed, const QString &extension, int index,
                                 bool severalPages)
{
    const QString suffix = QFileInfo(typed).suffix().toLower();
    const bool hasSuffix = suffix == extension || (extension == "jpg" && suffix == "jpeg")
        || (extension == "tif" && suffix == "tiff");
    const QString stem = hasSuffix ? typed.left(typed.size() - suffix.size() - 1) : typed;
    const QString ending = hasSuffix ? typed.right(suffix.size() + 1) : "." + extension;
    return severalPages ? stem + "_" + QString::number(index) + ending : stem + ending;
}

bool Document::exportImages(const QString &baseName, const QString &extension, int first, int last,
                            double zoom, int tiffCompression, int jpegQuality, int resolution,
                            bool multiPageTiff, bool transparent, bool antialias,
                            PageLoader *loader, bool loaderIsPdf, QStringList *written,
                            bool namesAsTyped)
{
    completePages();
    Q_UNUSED(loaderIsPdf);
    if (written)
        written->clear();
    if (extension != "bmp" && extension != "png" && extension != "jpg" && extension != "tif") {
        debugLog("Document::exportImages: unknown format " + extension);
        return false;
    }
    if (extension == "tif" && !m_tiffSink) {
        debugLog("Document::exportImages: no TIFF writer");
        return false;
    }
    const int from = std::max(first - 1, 0);
    const int to = std::min(last - 1, int(m_pages.size()) - 1);
    if (from > to) {
        debugLog("Document::exportImages: no page in the range");
        return false;
    }
    // Every file is written into a temporary folder beside the output first and moved into
    // place only when all of them are complete: a failed export leaves nothing new behind
    // and older files of the same names as they were.
    const QFileInfo base(baseName);
    QTemporaryDir work(base.absolutePath() + "/.scrivet-export-XXXXXX");
    if (!work.isValid()) {
        debugLog("Document::exportImages: cannot write into " + base.absolutePath());
        return false;
    }
    QList<QPair<QString, QString>> moves; // temporary file, final name
    int compression = 5;
    const int dpi = resolution < 1 ? 96 : resolution;
    const int dotsPerMetre = qRound(dpi / 0.0254);
    for (int i = from; i <= to; ++i) {
        const QString name = namesAsTyped ? typedImageName(baseName, extension, i, from != to)
                                          : baseName + "_" + QString::number(i) + "." + extension;
        const QString temporary = work.filePath(QString::number(i) + "." + extension);
        DocPage *p = m_pages.at(i);
        const bool built = buildMissingPage(i, loader);
        // An opaque page is drawn as the window draws it; only a transparent one needs alpha.
        QImage image(1, 1, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        p->renderAtZoom(image, zoom, transparent, antialias);
        if (built)
            releaseBuiltPage(i);
        if (image.isNull()) {
            debugLog(QString("Document::exportImages: page %1 could not be rendered").arg(i));
            return false;
        }
        bool ok = false;
        if (extension == "bmp" || extension == "png") {
            image.setDotsPerMeterX(dotsPerMetre);
            image.setDotsPerMeterY(dotsPerMetre);
            ok = writeImageFile(temporary, image, extension == "bmp" ? "bmp" : "png");
        } else if (extension == "jpg") {
            ok = writeJpegFile(temporary, image, jpegQuality);
        } else {
            compression = tiffCompressionValue(tiffCompression, compression);
            const bool fax = compression == 3 || compression == 4;
            QImage page = image.convertToFormat(QImage::Format_RGB32);
            // The fax codes take one bit per pixel; the TIFF writer maps the bits through
            // the palette, so paper stays white whatever order the palette has.
            if (fax)
                page = page.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
            page.setDotsPerMeterX(dotsPerMetre);
            page.setDotsPerMeterY(dotsPerMetre);
            const QString bmp = work.filePath(QString::number(i) + ".bmp");
            ok = writeImageFile(bmp, page, "bmp")
                && m_tiffSink->bmpToTiff(bmp, temporary, compression, jpegQuality);
            QFile::remove(bmp);
        }
        if (!ok)
            return false;
        moves.append({temporary, name});
    }
    if (extension == "tif" && multiPageTiff) {
        QString output = baseName;
        if (base.suffix().isEmpty())
            output += ".tiff";
        const QString temporary = work.filePath("pages.tiff");
        if (!m_tiffSink->open(temporary, compression))
            return false;
        bool ok = true;
        for (const auto &m : std::as_const(moves))
            ok = ok && m_tiffSink->appendFile(m.first);
        ok = m_tiffSink->close() && ok;
        if (!ok) {
            debugLog("Document::exportImages: cannot write " + output);
            return false;
        }
        moves = {{temporary, output}};
    }
    // All files or none: a move that fails part-way takes back those made and restores the
    // older files they replaced.
    FileMoveSet moving(moves, work.path());
    if (!moving.moveAll()) {
        debugLog("Document::exportImages: cannot move the files beside " + baseName);
        return false;
    }
    if (written) {
        for (const auto &m : std::as_const(moves))
            written->append(m.second);
    }
    return true;
}

// ---- printing ----

Document::PrintOptions Document::storedPrintOptions()
{
    QSettings settings;
    PrintOptions options;
    options.aspectRatioMode = settings.value("Printer AspectRatioMode", 1).toInt();
    options.centre = settings.value("Printer is_center", true).toBool();
    options.antialias = settings.value("Printer is_antialiasing", false).toBool();
    options.grayscale = settings.value("Printer is_grayscale", false).toBool();
    return options;
}

bool Document::print(QPrinter &printer, PageLoader *loader, bool loaderIsPdf)
{
    completePages();
    Q_UNUSED(loaderIsPdf);
    return print(printer, loader, storedPrintOptions());
}

bool Document::print(QPrinter &printer, PageLoader *loader, const PrintOptions &options)
{

    completePages();
    int from = printer.fromPage(), to = printer.toPage();
    if (from == 0 && to == 0) {
        from = 1;
        to = int(m_pages.size());
    }
    const int aspect = options.aspectRatioMode;
    const bool centre = options.centre;
    const bool antialias = options.antialias;
    const bool grayscale = options.grayscale;
    const Qt::AspectRatioMode mode = aspect == 0 ? Qt::IgnoreAspectRatio
        : aspect == 2                            ? Qt::KeepAspectRatioByExpanding
                                                 : Qt::KeepAspectRatio;
    // The window shows the message (a modal box titled with the program's name); a caller
    // without a window, such as the probe, gets the log line and the result.
    const auto fail = [this] {
        debugLog("Document::print: the document could not be printed");
        emit ShowMessage(tr("There was an error printing the document"));
        return false;
    };
    QPainter painter;
    if (!painter.begin(&printer))
        return fail();
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect target = printer.pageRect(QPrinter::DevicePixel).toRect();
    bool first = true;
    for (int i = std::max(from - 1, 0); i <= to - 1 && i < m_pages.size(); ++i) {
        if (!first)
            printer.newPage();
        first = false;
        DocPage *p = m_pages.at(i);
        if (!(p->pageWidth > 0 && p->pageHeight > 0)) {
            painter.end();
            return fail();
        }
        // The page fills the sheet at the printer's resolution, but is rendered at no more
        // than kMaxPrintDpi and drawn scaled up.
        const int dpi = printer.resolution();
        const double reduce = dpi > kMaxPrintDpi ? double(kMaxPrintDpi) / dpi : 1.0;
        const double zoom
            = std::min(paper.height() / p->pageHeight, paper.width() / p->pageWidth) * reduce;
        const bool built = buildMissingPage(i, loader);
        QImage image(1, 1, QImage::Format_ARGB32);
        p->renderAtZoom(image, zoom, false, antialias);
        if (built)
            releaseBuiltPage(i);
        // A page that cannot be rendered would print blank: report it instead.
        if (image.isNull()) {
            painter.end();
            return fail();
        }
        if (grayscale)
            image = toGrayscale(image.convertToFormat(QImage::Format_ARGB32));
        const QSize size = image.size().scaled(target.size(), mode);
        const QPoint offset = centre
            ? QPoint((target.width() - size.width()) / 2, (target.height() - size.height()) / 2)
            : QPoint(0, 0);
        painter.drawImage(QRect(offset, size), image);
    }
    painter.end();
    return true;
}

// ---- permissions and fonts ----

void Document::setPermissions(const doc_properties_t &props)
{
    int p = 0;
    if (props.print)
        p |= 0x4;
    if (props.edit)
        p |= 0x8;
    if (props.copy)
        p |= 0x10;
    if (props.editNotes)
        p |= 0x20;
    if (props.fillAndSign)
        p |= 0x100;
    if (props.accessible)
        p |= 0x200;
    if (props.assemble)
        p |= 0x400;
    if (props.highPrint)
        p |= 0x800;
    m_permissions = p;
}

void Document::purgeTemporaryFonts()
{
    m_fontFaces.removeTemporary();
    QMutexLocker lock(&m_type3Mutex);
    m_type3Fonts.erase(
        std::remove_if(m_type3Fonts.begin(), m_type3Fonts.end(),
                       [](const std::unique_ptr<type3_font_t> &f) { return f->temporary; }),
        m_type3Fonts.end());
}
