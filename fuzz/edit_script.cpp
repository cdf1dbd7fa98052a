// Turns arbitrary bytes into editing steps on a page of shapes (mouse presses, moves and
// releases sent as real events, tools, setters, deletion, clipboard, z-order, zoom, undo
// and redo), then undoes everything: the page must hold the shapes it started with, in the
// same order and at the same places, and redoing everything must not fail.
#include "model/Document.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Runs a byte-coded script against one page and uses the undo history as its own check. Each run
// builds a fresh Document, seeds it through fill() and takes a Snapshot; the loop then decodes
// five bytes per step into a document call or a burst of events sent by mouse(). Afterwards the
// history is unwound, a second Snapshot is held against the first and a mismatch aborts, and
// finally the history is replayed. The QApplication made here lives for the whole process, is
// shared by the runs, and must exist before the first Document.
QApplication *app()
{
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and not locals.
    static int argc = 1;
    static char name[] = "edit_script";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // A platform named in the environment wins; otherwise the run needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return instance;
}

void fill(DocPage *p)
{
    // Shape 4, for example, lands at x 220, y 50 with pen width 1: neighbours keep a gap of 10
    // across, and the rows and widths repeat every three shapes.
    for (int i = 0; i < 6; ++i) {
        PdfShape s(PdfShape::Path, Qt::black);
        QPainterPath path;
        path.addRect(20 + 50 * i, 20 + 30 * (i % 3), 40, 25);
        s.setPath(path);
        s.m_pen = QPen(Qt::black, i % 3);
        s.m_brush = QBrush(Qt::blue);
        s.updateBoundsFromPath();
        p->addShape(s, false);
    }
    PdfShape text(PdfShape::Text, Qt::black, "Fuzz", QRectF(40, 200, 50, 12));
    // snapshot() reads m_pageRect, and this shape has no path to take its bounds from, so the box
    // is set by hand.
    text.m_pageRect = text.m_rect;
    text.m_fontSize = 12;
    text.m_boundsPending = false;
    p->addShape(text, false);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    PdfShape img(PdfShape::Image, QColor(), QString(), QRectF(200, 200, 30, 30));
    img.setImage(image);
    img.m_pageRect = img.m_rect;
    p->addShape(img, false);
}

struct Snapshot
{
    QStringList names;
    QList<QRectF> boxes;
    // Both lists compare position by position, so swapping two different shapes counts as a
    // difference too.
    bool operator==(const Snapshot &o) const { return names == o.names && boxes == o.boxes; }
};

Snapshot snapshot(const DocPage *p)
{
    Snapshot s;
    for (const PdfShape &shape : p->shapes) {
        s.names << shape.m_name;
        // Page-unit boxes, rounded to a hundredth: undo restores copies exactly.
        const QRectF r = shape.m_pageRect;
        // For example, 20.004 is stored as 2000 and 20.006 as 2001.
        s.boxes << QRectF(std::round(r.x() * 100), std::round(r.y() * 100),
                          std::round(r.width() * 100), std::round(r.height() * 100));
    }
    return s;
}

void mouse(DocPage *p, QEvent::Type type, QPoint at, bool ctrl)
{
    QMouseEvent e(type, QPointF(at), QPointF(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  ctrl ? Qt::ControlModifier : Qt::NoModifier);
    // sendEvent() delivers before it returns and takes no ownership, so an event on the stack is
    // enough.
    QCoreApplication::sendEvent(p, &e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    app();
    auto doc = std::make_unique<Document>(nullptr, 600, 800, QString());
    doc->setMouseMoveTime(0);
    doc->addPage(400, 300, {0, 0, 400, 300});
    DocPage *p = doc->page(0);
    fill(p);
    doc->pageLoaded(0);
    doc->activatePage(0);
    // Taken after loading and activation, so that whatever those two do to the page belongs to the
    // baseline.
    const Snapshot start = snapshot(p);

    static const DocPage::ToolMode tools[]
        = {DocPage::Rectangle,         DocPage::Line,          DocPage::Ellipse,
           DocPage::Polygon,           DocPage::AddCheckBox,   DocPage::AddRadio,
           DocPage::AddLink,           DocPage::AddStickyNote, DocPage::HighlightText,
           DocPage::AddSignatureField, DocPage::AddFormField};
    // Only whole records count: 14 bytes give 2 steps, and the last 4 bytes are ignored.
    const size_t steps = std::min<size_t>(size / 5, 300);
    bool turned = false;
    for (size_t k = 0; k < steps; ++k) {
        const uint8_t *b = data + k * 5;
        // Scales a byte to the 400 by 300 page: 255 gives x 398 and y 298, so a press starts
        // inside it.
        const QPoint a(b[1] * 400 / 256, b[2] * 300 / 256);
        // The offsets are signed, -128 to 127, so a drag may end outside the page.
        const QPoint c(a.x() + int(int8_t(b[3])), a.y() + int(int8_t(b[4])));
        // This bit also takes part in the modulus below: a control drag needs a byte such as 140
        // (0x8C), where 140 % 20 is 0.
        const bool ctrl = b[0] & 0x80;
        // Worked out afresh in each step because earlier steps may have changed the number of
        // shapes; the test avoids a modulus by zero.
        const int shape = p->shapes.isEmpty() ? 0 : b[1] % int(p->shapes.size());
        switch (b[0] % 20) {
        case 0:
        case 1:
            // Control is passed both as document state and as an event modifier; the state is
            // cleared after the release so that it does not leak into later steps.
            doc->setControlPressed(ctrl);
            mouse(p, QEvent::MouseButtonPress, a, ctrl);
            mouse(p, QEvent::MouseMove, (a + c) / 2, ctrl);
            mouse(p, QEvent::MouseMove, c, ctrl);
            mouse(p, QEvent::MouseButtonRelease, c, ctrl);
            doc->setControlPressed(false);
            break;
        case 2:
            doc->setToolMode(tools[b[3] % std::size(tools)]);
            mouse(p, QEvent::MouseButtonPress, a, false);
            mouse(p, QEvent::MouseMove, c, false);
            mouse(p, QEvent::MouseButtonRelease, c, false);
            doc->resetToolMode();
            break;
        case 3:
            doc->selectAll();
            break;
        case 4:
            doc->deleteSelected();
            break;
        case 5:
            doc->cutSelection();
            break;
        case 6:
            doc->CopyToClipboard();
            break;
        case 7:
            doc->isPasteFromClipboard();
            break;
        case 8:
            doc->undo();
            break;
        case 9:
            doc->redo();
            break;
        case 10:
            doc->changeShapeRect(PdfShape::AlignObject(b[2] % 4), int(int8_t(b[3])) * 3);
            break;
        case 11:
            doc->alignShapes(b[2] % 4);
            break;
        case 12:
            doc->setSelectedFontSize(1 + b[3] % 40);
            break;
        case 13:
            doc->setSelectedLineWidth(QPen(QColor(b[2], b[3], b[4]), b[2] % 9));
            break;
        case 14:
            doc->setFitToPageShape();
            break;
        case 15:
            p->setCurrentShape(shape);
            doc->sendToBack();
            break;
        case 16:
            p->setCurrentShape(shape);
            doc->bringToFront();
            break;
        case 17:
            doc->setZoomStep(1 + b[2] % 12);
            break;
        case 18:
            doc->rotatePages(0, 0, b[2] % 3);
            turned = true;
            break;
        default:
            doc->setSelectedFillBrush(QBrush(QColor(b[2], b[3], b[4])));
            break;
        }
    }
    // Turning pages is no undo step: after turns only the names and order are compared.
    int guard = 0;
    // The guard ends the loop even if canUndo() never turns false.
    while (doc->canUndo() && guard++ < 100000)
        doc->undo();
    {
        // The script may have left another zoom step, so the closing snapshot is taken at a fixed
        // zoom.
        doc->setZoomStep(4);
        p->setZoom(1.0, false, true, false);
        const Snapshot end = snapshot(p);
        if (end.names != start.names || (!turned && end.boxes != start.boxes))
            std::abort();
    }
    // The undo loop has used up part of the count, so redo starts from zero again.
    guard = 0;
    while (doc->canRedo() && guard++ < 100000)
        doc->redo();
    return 0;
}
