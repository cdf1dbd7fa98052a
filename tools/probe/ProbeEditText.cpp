// The edit script's verbs over in-place text editing, as a user types: the glyph editor is
// opened over a text run (or at a point with the Add Text tool), keys go to it as key
// events, and a press elsewhere closes it applying the text (exit code 3).
//
//     replace-text PAGE "OLD" "NEW"   the first Text shape holding OLD: OLD's glyphs are
//                                     selected, deleted, NEW typed ("\n" is Return)
//     add-text PAGE X Y "TEXT"        a new text at X, Y points from the page's top-left
//
// Each prints one line: the shape, its font's PostScript name, how many of the run's glyphs
// are in the shape's own font (kept) and in fallback faces (fallback), and the box of the
// old and new run together (points, y down from the crop box's top-left).

#include "ProbeEdit.h"

#include "ProbeCommands.h"

#include "graphics/font_face.h"
#include "model/Document.h"
#include "model/edit/QPDFTextWidget.h"
#include "model/page/DocPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

#include <cmath>

namespace {

// The crop box's top-left in the page's own coordinates.
QPointF cropOrigin(const DocPage *p)
{
    return p->showMediaBox ? QPointF(p->cropBox.x0, p->cropBox.y0) : QPointF(0, 0);
}

QRectF pageBox(const DocPage *p, const PdfShape &s)
{
    const double z = p->zoom > 0 ? p->zoom : 1.0;
    const QPointF o = cropOrigin(p);
    return QRectF(s.m_rect.left() / z - o.x(), s.m_rect.top() / z - o.y(), s.m_rect.width() / z,
                  s.m_rect.height() / z);
}

QString boxText(const QRectF &r)
{
    return QString("%1,%2,%3,%4")
        .arg(twoDecimals(r.left()), twoDecimals(r.top()), twoDecimals(r.right()),
             twoDecimals(r.bottom()));
}

void sendKey(QWidget *to, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

// Types the text into the editor, one key event per character.
void typeText(QWidget *editor, const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    for (uint c : chars) {
        if (c == '\n') {
            sendKey(editor, Qt::Key_Return, QStringLiteral("\r"));
            continue;
        }
        const char32_t u = char32_t(c);
        const QString t = QString::fromUcs4(&u, 1);
        const int key = c < 0x80 ? QChar(char16_t(c)).toUpper().unicode() : int(c);
        sendKey(editor, key, t);
    }
}

// Document positions of the glyph images in reading order ("null" line starts skipped).
QList<int> glyphImagePositions(QTextDocument *doc)
{
    QList<int> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            if (f.charFormat().toImageFormat().name() == QLatin1String("null"))
                continue;
            for (int q = 0; q < f.length(); ++q)
                out.append(f.position() + q);
        }
    }
    return out;
}

// Closes the editor as a press elsewhere does and reports the shapes it left.
struct RunReport
{
    QRectF box;
    int kept = 0;
    int fallback = 0;
};

// Glyphs of the shapes from..to (exclusive) in the editor's font and in other faces.
void countRun(const DocPage *p, int fontIndex, int from, int to, RunReport *r)
{
    for (int i = std::max(0, from); i < to && i < p->shapes.size(); ++i) {
        const PdfShape &s = p->shapes.at(i);
        (s.m_fontIndex == fontIndex ? r->kept : r->fallback) += int(s.m_glyphIds.size());
        r->box = r->box.united(pageBox(p, s));
    }
}

QString fontName(const DocPage *p, const PdfShape &s)
{
    return p->fontFaces ? p->fontFaces->postscriptNameAt(s.m_fontIndex) : QString();
}

bool runReplaceText(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    const QString oldText = args.at(1);
    const QString newText = args.at(2);
    if (oldText.isEmpty())
        return s.fail("nothing to replace");
    int index = -1;
    for (int i = 0; i < p->shapes.size() && index < 0; ++i) {
        if (p->shapes.at(i).m_type == PdfShape::Text && p->shapes.at(i).m_text.contains(oldText))
            index = i;
    }
    if (index < 0)
        return s.fail(QString("no text \"%1\" on page %2").arg(oldText, args.at(0)));
    QStringList messages;
    const auto connection = QObject::connect(p, &DocPage::ShowMessage, p,
                                             [&messages](const QString &m) { messages << m; });
    p->setCurrentShape(index);
    p->editText();
    QPDFTextWidget *w = p->textEditWidget;
    if (!w) {
        QObject::disconnect(connection);
        return s.fail(messages.isEmpty() ? QString("the text cannot be edited")
                                         : messages.join(' ').replace('\n', ' '));
    }
    const QString name = p->shapes.at(index).m_name;
    const QRectF oldBox = pageBox(p, p->shapes.at(index));
    const int oldCount = int(p->shapes.size());
    const int fontIndex = p->shapes.at(index).m_fontIndex;
    // The glyph images of OLD: its characters counted in code points.
    const PdfShape &shape = p->shapes.at(index);
    const qsizetype at = shape.m_text.indexOf(oldText);
    const int first = int(QStringView(shape.m_text).left(at).toUcs4().size());
    const int count = int(oldText.toUcs4().size());
    QPDFPlainTextEdit *editor = w->editor();
    const QList<int> positions = glyphImagePositions(editor->document());
    if (first + count > positions.size()) {
        p->closeEditor(0);
        QObject::disconnect(connection);
        return s.fail("the editor does not show the whole run");
    }
    QTextCursor cursor(editor->document());
    cursor.setPosition(positions.at(first));
    cursor.setPosition(positions.at(first + count - 1) + 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    sendKey(editor, Qt::Key_Delete, QString(QChar(0x7f)));
    typeText(editor, newText);
    p->closeEditor(3);
    QObject::disconnect(connection);
    const int now = p->indexOfShape(name);
    RunReport r;
    r.box = oldBox;
    const int added = int(p->shapes.size()) - oldCount;
    countRun(p, fontIndex, now, now + 1 + added, &r);
    s.print(QString("replaced page=%1 shape=%2 font=\"%3\" kept=%4 fallback=%5 box=%6")
                .arg(args.at(0))
                .arg(now)
                .arg(now >= 0 ? fontName(p, p->shapes.at(now)) : QString())
                .arg(r.kept)
                .arg(r.fallback)
                .arg(boxText(r.box)));
    for (const QString &m : std::as_const(messages))
        s.print(QString("message %1").arg(QString(m).replace('\n', ' ')));
    return true;
}

bool runAddText(EditSession &s, const QStringList &args)
{
    DocPage *p = s.page(args.at(0));
    if (!p)
        return false;
    double x = 0, y = 0;
    if (!s.number(args.at(1), &x) || !s.number(args.at(2), &y))
        return false;
    const QPointF o = cropOrigin(p);
    const QPoint at = EditSession::toWidget(p, x + o.x(), y + o.y());
    QStringList messages;
    const auto connection = QObject::connect(p, &DocPage::ShowMessage, p,
                                             [&messages](const QString &m) { messages << m; });
    const int oldCount = int(p->shapes.size());
    p->setToolMode(DocPage::AddText);
    sendMouse(p, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(p, QEvent::MouseButtonRelease, at, Qt::NoButton);
    QPDFTextWidget *w = p->textEditWidget;
    if (!w) {
        QObject::disconnect(connection);
        return s.fail(messages.isEmpty() ? QString("the Add Text tool opened no editor")
                                         : messages.join(' ').replace('\n', ' '));
    }
    const int fontIndex = w->fontIndex();
    typeText(w->editor(), args.at(3));
    p->closeEditor(3);
    QObject::disconnect(connection);
    if (p->shapes.size() == oldCount)
        return s.fail("no text was added");
    RunReport r;
    countRun(p, fontIndex, oldCount, int(p->shapes.size()), &r);
    s.print(QString("added page=%1 shape=%2 font=\"%3\" kept=%4 fallback=%5 box=%6")
                .arg(args.at(0))
                .arg(oldCount)
                .arg(fontName(p, p->shapes.at(oldCount)))
                .arg(r.kept)
                .arg(r.fallback)
                .arg(boxText(r.box)));
    for (const QString &m : std::as_const(messages))
        s.print(QString("message %1").arg(QString(m).replace('\n', ' ')));
    return true;
}

[[maybe_unused]] const bool kTextVerbs = registerEditVerbs({
    {"replace-text", "replace-text PAGE \"OLD\" \"NEW\"", 3, runReplaceText},
    {"add-text", "add-text PAGE X Y \"TEXT\"", 4, runAddText},
});

} // namespace
