// In-place editing on a page: the glyph editor over a Text shape or a new text, the field
// editor over a text field or an editable combo box, and what their exit codes do to the
// shapes (one undo step per applied edit, the walk to the next field of a form).

#include "model/page/DocPage.h"

#include "graphics/font_face.h"
#include "graphics/sys_font_list.h"
#include "model/PdfShapeTextSource.h"
#include "model/edit/QPDFLineEdit.h"
#include "model/edit/QPDFTextWidget.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>

namespace {

constexpr int kMultilineFlag = 0x1000;
constexpr int kPasswordFlag = 0x2000;
// Comb fields are told by these flags exactly (DoNotSpellCheck, DoNotScroll and Comb).
// The Comb bit: a comb field spreads its characters over MaxLen cells, whatever other
// flags it has.
constexpr int kCombFlag = 0x1000000;

// A subset font's name without its six-letter tag ("ABCDEF+Times" -> "Times").
QString untaggedFontName(const QString &name)
{
    if (name.size() > 7 && name.at(6) == QLatin1Char('+')) {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && name.at(i) >= QLatin1Char('A') && name.at(i) <= QLatin1Char('Z');
        if (tag)
            return name.mid(7);
    }
    return name;
}

// The next numbered field name after a name such as total.3 (total.4); empty when the name
// ends in no number after a separator.
QString nextNumberedName(const QString &name)
{
    qsizetype p = -1;
    for (const QChar sep :
         {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('_'), QLatin1Char(' ')}) {
        p = name.lastIndexOf(sep);
        if (p >= 0)
            break;
    }
    if (p <= 0)
        return QString();
    const QString suffix = name.mid(p + 1);
    bool ok = false;
    const qlonglong n = suffix.toLongLong(&ok, 10);
    if (!ok)
        return QString();
    if (n > 0 || suffix == QLatin1String("0"))
        return name.left(p + 1) + QString::number(n + 1);
    return QString();
}

} // namespace

QString DocPage::textEditRefusal(const PdfShape &s) const
{
    if (s.m_isType3)
        return tr("Text in a Type 3 font cannot be edited in place.");
    const float *m = s.m_textMatrix;
    // The editor lays glyphs out on horizontal lines: turned or mirrored text would collapse
    // onto one point when it is written back.
    if (m[1] != 0 || !(m[0] > 0) || !(m[3] > 0))
        return tr("Rotated or mirrored text cannot be edited in place.");
    if (!s.m_fontFace || s.m_fontIndex < 0 || !fontFaces)
        return tr("This text has no font to edit it with.");
    return QString();
}

int DocPage::faceIndexForFontFile(const QString &file, const QString &name)
{
    if (file.isEmpty() || !fontFaces)
        return -1;
    const int index = fontFaceIndexOfName(*fontFaces, file);
    if (index >= 0)
        return index;
    return addFontFaceFromFile(
        *fontFaces, name.isEmpty() ? QFileInfo(file).completeBaseName() : name, file, false);
}

namespace {

enum class FontStyle { Serif, Sans, Mono };

// The style of a font, told by its family name (subset fonts keep the family in their
// names), or by its fixed pitch; a face of an unknown family counts as sans serif.
FontStyle fontStyleOf(const QString &family, FT_Face face)
{
    const QString f = family.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    const auto any = [&f](std::initializer_list<const char *> keys) {
        for (const char *k : keys) {
            if (f.contains(QLatin1String(k)))
                return true;
        }
        return false;
    };
    if (any({"mono", "courier", "typewriter", "cmtt", "consol", "fixed"}))
        return FontStyle::Mono;
    if (face && FT_IS_FIXED_WIDTH(face))
        return FontStyle::Mono;
    if (any({"sans", "arial", "helvet", "verdana", "tahoma", "calibri", "cmss", "gothic", "grotesk",
             "frutiger", "futura", "segoe", "lucidagrande"}))
        return FontStyle::Sans;
    if (any({"serif",   "times",   "roman",       "cmr",      "cmmi",       "cmti",
             "cmbx",    "cmsl",    "georgia",     "garamond", "palatino",   "palladio",
             "minion",  "cambria", "century",     "bookman",  "schoolbook", "utopia",
             "charter", "bodoni",  "baskerville", "caslon",   "didot",      "nimbusrom",
             "lmroman", "cmu",     "stix",        "tex",      "mathpazo"}))
        return FontStyle::Serif;
    return FontStyle::Sans;
}

// Installed families of each style, nearest first.
QStringList familiesOfStyle(FontStyle style)
{
    switch (style) {
    case FontStyle::Serif:
        return {"Nimbus Roman", "Times New Roman", "Liberation Serif", "DejaVu Serif", "Times"};
    case FontStyle::Mono:
        return {"Nimbus Mono PS",  "Nimbus Mono",      "Courier New",
                "Liberation Mono", "DejaVu Sans Mono", "Courier"};
    case FontStyle::Sans:
        break;
    }
    return {"Nimbus Sans", "Arial", "Liberation Sans", "DejaVu Sans", "Helvetica"};
}

} // namespace

std::function<int(uint)> DocPage::fallbackLookup(const QString &family, bool bold, bool italic,
                                                 FT_Face face)
{
    const QStringList styleFamilies = familiesOfStyle(fontStyleOf(family, face));
    return [this, family, bold, italic, styleFamilies](uint character) -> int {
        if (!fontFaces)
            return -1;
        QList<QPair<QString, QString>> files; // file, display name
        if (systemFonts) {
            systemFonts->waitUntilBuilt();
            const auto displayNameOf = [this](const QString &file) {
                for (const sys_font_list_t &e : *systemFonts) {
                    if (e.path == file)
                        return e.displayName;
                }
                return QString();
            };
            if (!family.isEmpty()) {
                const QString file = findSystemFontFile(*systemFonts, family, bold, italic);
                files.append({file, displayNameOf(file)});
            }
            // Then the nearest faces of the same style (serif for serif) and weight.
            for (const QString &f : styleFamilies) {
                const QString file = findSystemFontFile(*systemFonts, f, bold, italic);
                if (!file.isEmpty())
                    files.append({file, displayNameOf(file)});
            }
            QStringList names;
            if (!defaultFontFamily.isEmpty())
                names << defaultFontFamily;
            names << QStringLiteral("Arial");
            if (!systemFonts->isEmpty())
                names << systemFonts->first().familyName;
            for (const QString &n : std::as_const(names))
                files.append({findSystemFontFileByDisplayName(*systemFonts, n), n});
        }
        for (const auto &f : std::as_const(files)) {
            if (f.first.isEmpty())
                continue;
            const int index = faceIndexForFontFile(f.first, f.second);
            if (index >= 0 && fontFaceHasCharacter(fontFaces->faceAt(index), character, nullptr))
                return index;
        }
        QString dir = appDir;
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        const int index = fallbackFontFaceIndex(*fontFaces, dir);
        if (index >= 0 && fontFaceHasCharacter(fontFaces->faceAt(index), character, nullptr))
            return index;
        return -1;
    };
}

void DocPage::editText()
{
    if (editedIndex >= 0) {
        // Another editor is open: it is applied first, and the shape found again by name
        // (applying may insert shapes before it).
        const QString name = currentIndex >= 0 && currentIndex < shapes.size()
            ? shapes.at(currentIndex).m_name
            : QString();
        closeEditor(3);
        currentIndex = name.isEmpty() ? -1 : indexOfShape(name);
    }
    if (currentIndex < 0 || currentIndex >= shapes.size())
        return;
    PdfShape &s = shapes[currentIndex];
    if (s.m_type != PdfShape::Text)
        return;
    const QString refusal = textEditRefusal(s);
    if (!refusal.isEmpty()) {
        emit ShowMessage(refusal);
        return;
    }
    if (s.m_boundsPending)
        s.updateTextBounds();
    auto *w = new QPDFTextWidget(this);
    textEditWidget = w;
    editedIndex = currentIndex;
    w->setColors(s.m_fillColor, s.m_strokeColor);
    QRect r = s.m_rect.toRect();
    r.setLeft(r.left() - 2);
    r.setTop(r.top() - 2);
    const double baseline
        = s.m_glyphs.isEmpty() ? 0.0 : s.m_glyphs.first().y * zoom - r.top() - 2.0;
    w->placeAt(r, baseline);
    QList<QPair<int, QChar>> pairs;
    collectFontGlyphs(pairs, s.m_fontIndex);
    QList<CodeMapEntry> codeMap;
    codeMap.reserve(pairs.size());
    for (const auto &p : std::as_const(pairs))
        codeMap.append({p.first, p.second});
    w->setCodeMap(codeMap);
    w->setRenderMode(s.m_textRenderMode);
    w->setLineWidth(s.m_strokeWidth);
    w->setFontList(fontFaces);
    w->setZoom(zoom);
    w->setFontSize(s.m_fontSize);
    const float *m = s.m_textMatrix;
    w->setTextMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    w->selectFont(s.ftFace(), s.m_fontIndex);
    w->editor()->setPageHeight(pageHeight);
    w->editor()->setFallbackLookup(
        fallbackLookup(untaggedFontName(fontFaces->familyNameAt(s.m_fontIndex)), s.m_bold,
                       s.m_italic, s.ftFace()));
    w->setText(s.m_text, s.m_glyphIds, s.m_glyphs, r.left() - 2);
    w->show();
    w->setBold(s.m_bold, false);
    w->setItalic(s.m_italic, false);
    w->resetUndo();
    w->setFocusPolicy(Qt::ClickFocus);
    emit currentShapeChanged(editedShape());
    connect(w, &QPDFTextWidget::exit_event, this, &DocPage::textedit_exit_event);
    connect(w, &QPDFTextWidget::format_changed, this, &DocPage::textedit_format_changed);
    connect(w, &QPDFTextWidget::ShowMessage, this, &DocPage::showMessage);
    connect(w->editor(), &QTextEdit::textChanged, this, &DocPage::editedTextChanged);
}

void DocPage::addTextAt(const QPoint &point)
{
    if (editedIndex >= 0)
        closeEditor(3);
    if (!fontFaces)
        return;
    // The text gets the first of these faces that has letters: a face without them (the
    // default "DroidSans Fallback" holds CJK characters and a space only) would leave every
    // word to a fallback face, the typed line cut into an object per word, and the font box
    // naming a font the text does not have. A face without letters is the last resort.
    int index = -1;
    int withoutLetters = -1;
    const auto tryName = [&](const QString &name) {
        if (index >= 0 || name.isEmpty() || !systemFonts)
            return;
        systemFonts->waitUntilBuilt();
        const QString file = findSystemFontFileByDisplayName(*systemFonts, name);
        const int found = file.isEmpty() ? -1 : faceIndexForFontFile(file, name);
        if (found < 0)
            return;
        FT_Face face = fontFaces->faceAt(found);
        if (face && fontFaceHasCharacter(face, 'a', nullptr)
            && fontFaceHasCharacter(face, 'A', nullptr))
            index = found;
        else if (withoutLetters < 0)
            withoutLetters = found;
    };
    tryName(defaultFontFamily);
    tryName(QStringLiteral("Arial"));
    tryName(QStringLiteral("Helvetica"));
    if (systemFonts && !systemFonts->isEmpty())
        tryName(systemFonts->first().familyName);
    if (index < 0)
        index = withoutLetters;
    if (index < 0) {
        emit ShowMessage(tr("Error loading default font"));
        return;
    }
    auto *w = new QPDFTextWidget(this);
    textEditWidget = w;
    editedIndex = int(shapes.size());
    const QRect r(point, QSize(20, 20));
    // A size of 0 from the options means the 12 points the editor falls back to; the
    // baseline follows the size the text gets, so the text sits at the click.
    const double size = defaultFontSize > 0 ? double(defaultFontSize) : 12.0;
    w->setZoom(zoom);
    w->setFontSize(size);
    w->setFontList(fontFaces);
    w->selectFont(fontFaces->faceAt(index), index);
    w->placeAt(r, (size - 2) * zoom);
    const QColor color {QRgb(defaultTextColor)};
    w->setColors(color, color);
    w->setTextMatrix(1, 0, 0, 1, 0, 0);
    w->editor()->setPageHeight(pageHeight);
    w->editor()->setFallbackLookup(fallbackLookup(QString(), false, false));
    w->editor()->prepareSampleGlyphs();
    w->show();
    w->setFocusPolicy(Qt::ClickFocus);
    w->resetUndo();
    emit currentShapeChanged(editedShape());
    connect(w, &QPDFTextWidget::exit_event, this, &DocPage::textedit_exit_event);
    connect(w, &QPDFTextWidget::format_changed, this, &DocPage::textedit_format_changed);
    connect(w, &QPDFTextWidget::ShowMessage, this, &DocPage::showMessage);
    connect(w->editor(), &QTextEdit::textChanged, this, &DocPage::editedTextChanged);
}

void DocPage::editTextField(int index)
{
    if (editedIndex >= 0)
        closeEditor(3);
    if (index < 0 || index >= shapes.size())
        return;
    const PdfShape &s = shapes.at(index);
    if (s.m_type != PdfShape::TextField && s.m_type != PdfShape::ComboBox)
        return;
    const pdf_annot_props_t &a = s.m_annot;
    auto *w = new QPDFLineEdit(this, (a.fieldFlags & kMultilineFlag) != 0);
    fieldEditWidget = w;
    QRect r = s.m_rect.toRect();
    r.setTop(r.top() - 1);
    if (a.quadding == 0)
        r.setLeft(r.left() - 2);
    w->setRect(r);
    w->setPassword((a.fieldFlags & kPasswordFlag) != 0);
    if (s.m_type == PdfShape::TextField)
        w->setAlignment(int(a.quadding));
    w->setText(a.value);
    w->setFieldFont(a.fontName, int(a.fontSize), zoom);
    if (s.m_type == PdfShape::TextField)
        w->setMaxLength(a.maxLength, (a.fieldFlags & kCombFlag) != 0);
    connect(w, &QPDFLineEdit::exit_event, this, &DocPage::textedit_exit_event);
    // The text is set before these: only the user's typing reports.
    if (w->lineEdit())
        connect(w->lineEdit(), &QLineEdit::textChanged, this, &DocPage::editedTextChanged);
    if (w->plainEdit())
        connect(w->plainEdit(), &QPlainTextEdit::textChanged, this, &DocPage::editedTextChanged);
    w->showAndFocus();
    editedIndex = index;
}

bool DocPage::closeEditor(int exitCode)
{
    if (!textEditWidget && !fieldEditWidget) {
        editedIndex = -1;
        return false;
    }
    textedit_exit_event(exitCode);
    return m_editorChanged;
}

void DocPage::textedit_exit_event(const int &exitCode)
{
    const int code = exitCode; // the reference may point into the closing editor
    m_editorChanged = false;
    if (fieldEditWidget && editedIndex >= 0 && editedIndex < shapes.size()
        && shapes.at(editedIndex).m_isAnnotation) {
        QPDFLineEdit *w = fieldEditWidget;
        disconnect(w, nullptr, this, nullptr);
        const QString t = w->text();
        pendingUndo.clear();
        const int edited = editedIndex;
        PdfShape &s = shapes[edited];
        if (code > 0 && s.m_annot->value != t) {
            pendingUndo.append(edited, s, 0);
            s.m_annot.edit().value = t;
            m_editorChanged = true;
        } else if (code == 0 && s.m_annot->value != t) {
            m_editorChanged = true;
        }
        // Keys go on to the page when the editor held them (not when a click elsewhere
        // closed it).
        QWidget *focus = QApplication::focusWidget();
        const bool editorHadFocus = focus && (focus == w || w->isAncestorOf(focus));
        // The editor is inside its own signal: it goes once that returns.
        w->hide();
        w->deleteLater();
        fieldEditWidget = nullptr;
        update(s.m_hitRect);
        const bool textField = s.m_type == PdfShape::TextField;
        const QString fieldName = s.m_annot->fieldName;
        if (textField && code == 1) {
            for (int j = 0; j < shapes.size(); ++j) {
                PdfShape &o = shapes[j];
                // Fields that already show the text (Return in an unchanged field) stay out of
                // the step.
                if (o.m_type != PdfShape::TextField || o.m_annot->fieldName != fieldName
                    || o.m_annot->value == t)
                    continue;
                pendingUndo.append(j, o, 0);
                o.m_annot.edit().value = t;
                update(o.m_hitRect);
            }
        }
        if (!pendingUndo.isEmpty())
            pushPendingUndo();
        emit editedTextChanged();
        editedIndex = -1;
        if (textField && code == 1) {
            const QString next = nextNumberedName(fieldName);
            if (!next.isEmpty()) {
                for (int j = 0; j < shapes.size(); ++j) {
                    if (shapes.at(j).m_type == PdfShape::TextField
                        && shapes.at(j).m_annot->fieldName == next) {
                        editTextField(j);
                        return;
                    }
                }
            }
        } else if (code == 2 && lockFields) {
            // Tab or Shift+Tab: on to the next or previous field in the page's tab order.
            moveFieldFocus(edited, !w->leftBackwards());
            return;
        } else if (textField && code == 2) {
            int next = -1;
            for (int j = edited + 1; j < shapes.size() && next < 0; ++j) {
                if (shapes.at(j).m_type == PdfShape::TextField)
                    next = j;
            }
            for (int j = 0; j < shapes.size() && next < 0; ++j) {
                if (j != edited && shapes.at(j).m_type == PdfShape::TextField)
                    next = j;
            }
            if (next >= 0) {
                editTextField(next);
                return;
            }
        }
        if (editorHadFocus && lockFields)
            setFocus(Qt::OtherFocusReason);
        return;
    }
    if (fieldEditWidget) {
        // The field under the editor is gone (its page changed): the editor just closes.
        fieldEditWidget->hide();
        fieldEditWidget->deleteLater();
        fieldEditWidget = nullptr;
    }
    QPDFTextWidget *w = textEditWidget;
    if (!w) {
        editedIndex = -1;
        return;
    }
    disconnect(w, nullptr, this, nullptr);
    if (code > 0 && w->isTextModified() && !editorHoldsShape(w, editedIndex)) {
        commitTextEdit();
        m_editorChanged = true;
    } else if (code == 0 && w->editor()->document()->isModified()) {
        m_editorChanged = true;
    }
    editedIndex = -1;
    // With the fields locked no shape stays current once its text is edited.
    if (lockFields)
        currentIndex = -1;
    w->hide();
    w->deleteLater();
    textEditWidget = nullptr;
    emit editedTextChanged();
    emit reloadDoc();
}

bool DocPage::editorHoldsTypedText() const
{
    if (textEditWidget)
        return textEditWidget->isTextModified() && !editorHoldsShape(textEditWidget, editedIndex);
    if (fieldEditWidget && editedIndex >= 0 && editedIndex < shapes.size())
        return fieldEditWidget->text() != shapes.at(editedIndex).m_annot->value;
    return notePopupHoldsTypedText();
}

bool DocPage::editorHoldsShape(QPDFTextWidget *w, int index) const
{
    if (index < 0 || index >= shapes.size())
        return false;
    // Typing undone in the editor leaves the run as it was: nothing to store.
    const PdfShape &s = shapes.at(index);
    const QPDFPlainTextEdit::Collected c = w->editor()->collectText(w->geometry().topLeft());
    if (c.text != s.glyphCharacters() || c.codes != s.m_glyphIds
        || c.positions.size() != s.m_glyphs.size())
        return false;
    for (qsizetype i = 0; i < c.positions.size(); ++i) {
        if (c.faces.at(i) != s.m_fontFace || c.positions.at(i).x() != s.m_glyphs.at(i).x
            || c.positions.at(i).y() != s.m_glyphs.at(i).y)
            return false;
    }
    return true;
}

namespace {

// A glyph group (a glyph and the continuation entries of a ligature) as a font's code shows
// it: the code and the declared advance of each entry of the group.
struct GroupCode
{
    QByteArray code;
    QList<float> widths;
};

// The key of a group: its glyph and every character it shows.
using GroupKey = QPair<int, QString>;

// Calls take(first, end) for each glyph group of a run: entries first..end-1, a glyph and
// the continuation entries after it.
template<typename Take> void forEachGroup(const QList<int> &glyphs, Take take)
{
    const int n = int(glyphs.size());
    for (int i = 0; i < n;) {
        int end = i + 1;
        while (end < n && glyphs.at(end) == gfx_glyph_continuation)
            ++end;
        take(i, end);
        i = end;
    }
}

GroupKey groupKey(const QList<int> &glyphs, const QList<uint> &characters, int first, int end)
{
    const QList<uint> shown = characters.mid(first, end - first);
    return {glyphs.at(first),
            QString::fromUcs4(reinterpret_cast<const char32_t *>(shown.constData()), shown.size())};
}

// The codes of a font as the runs of a page show them, by glyph group: every run that keeps
// the file's font dictionary `font` and draws with the same face.
void collectGroupCodes(const PdfShape &s, const pdf_text_source_t &like,
                       QHash<GroupKey, GroupCode> *codes)
{
    const pdf_text_source_t *source = s.keptTextSource();
    if (!source || source->font != like.font || source->face != like.face)
        return;
    const QList<uint> characters = s.glyphCharacters();
    if (characters.size() != source->count())
        return;
    forEachGroup(s.m_glyphIds, [&](int first, int end) {
        const GroupKey key = groupKey(s.m_glyphIds, characters, first, end);
        if (key.first < 0 || codes->contains(key))
            return;
        const QByteArray code = source->code(first);
        if (code.isEmpty())
            return;
        codes->insert(key, {code, source->widths.mid(first, end - first)});
    });
}

// The edited run written with the file's own font again: each of its glyph groups takes the
// code (and declared advance) that shows the same glyph and characters in a run of the page
// in that font. Readers then find the line in the font it was read in, with that font's
// ascent, descent and widths, and the file gains no font. Null when a group has no such
// code, or the run changed its face, size or style. The entries the edit left before and
// after the change keep the file's line moves and string starts.
std::shared_ptr<pdf_text_source_t> reencodedSource(const PdfShape &edited,
                                                   const pdf_text_source_t &old,
                                                   const QList<const PdfShape *> &runs)
{
    if (!old.font || edited.m_type != PdfShape::Text || edited.m_isType3
        || edited.m_fontFace != old.face || edited.m_fontIndex != old.fontIndex
        || edited.m_fontSize != old.fontSize || edited.m_textRenderMode != old.renderMode
        || edited.m_bold != old.bold || edited.m_italic != old.italic)
        return nullptr;
    const QList<uint> characters = edited.glyphCharacters();
    const int n = int(edited.m_glyphIds.size());
    if (n == 0 || characters.size() != n || edited.m_glyphs.size() != n)
        return nullptr;
    QHash<GroupKey, GroupCode> codes;
    for (const PdfShape *s : runs)
        collectGroupCodes(*s, old, &codes);
    // The file's font, matrix and stroke style as read; the codes and what the shape holds
    // anew (its face, size and style are those it was read with, checked above).
    auto source = std::make_shared<pdf_text_source_t>(old);
    source->codes.clear();
    source->codeEnds.clear();
    source->widths.clear();
    source->stringStarts.clear();
    source->lineMoves.clear();
    source->glyphIds = edited.m_glyphIds;
    source->text = edited.m_text;
    bool complete = true;
    forEachGroup(edited.m_glyphIds, [&](int first, int end) {
        const auto found = codes.constFind(groupKey(edited.m_glyphIds, characters, first, end));
        if (!complete || found == codes.cend() || found->widths.size() != end - first) {
            complete = false;
            return;
        }
        source->codes += found->code;
        for (int k = first; k < end; ++k) {
            source->codeEnds.append(int(source->codes.size()));
            source->widths.append(found->widths.at(k - first));
        }
    });
    if (!complete)
        return nullptr;
    // The entries the edit kept at the run's start and end.
    const int oldCount = old.count();
    const QList<uint> oldCharacters = old.text.toUcs4();
    if (oldCharacters.size() != oldCount || old.glyphIds.size() != oldCount)
        return nullptr;
    const auto same = [&](int i, int j) {
        return edited.m_glyphIds.at(i) == old.glyphIds.at(j)
            && characters.at(i) == oldCharacters.at(j);
    };
    int head = 0;
    while (head < n && head < oldCount && same(head, head))
        ++head;
    int tail = 0;
    while (tail < n - head && tail < oldCount - head && same(n - 1 - tail, oldCount - 1 - tail))
        ++tail;
    const int shift = n - oldCount;
    // A string the file began where the change starts begins the new text too.
    for (const int start : old.stringStarts) {
        if (start <= head && start < n)
            source->stringStarts.append(start);
        else if (start >= oldCount - tail)
            source->stringStarts.append(start + shift);
    }
    if (old.lineMoves.size() == oldCount) {
        // New glyphs follow the glyph before them in the line's array.
        source->lineMoves = QList<bool>(n, false);
        for (int i = 0; i < n; ++i) {
            if (i < head)
                source->lineMoves[i] = old.lineMoves.at(i);
            else if (i >= n - tail)
                source->lineMoves[i] = old.lineMoves.at(i - shift);
        }
    }
    return source;
}

} // namespace

// The tagged sections of an edited run with their replacement text marked stale: the
// /ActualText a section held spoke for the text as read. Sections without one stay shared.
static std::shared_ptr<const pdf_layer_t>
withStaleActualText(const std::shared_ptr<const pdf_layer_t> &layer, int depth = 0)
{
    if (!layer || depth > 64)
        return layer;
    const std::shared_ptr<const pdf_layer_t> outer = withStaleActualText(layer->outer, depth + 1);
    const PdfKeptObjects *kept = layer->isTag() ? layer->properties.get() : nullptr;
    const PdfObject *dict = kept ? kept->root() : nullptr;
    if (dict && dict->IsReference())
        dict = kept->object(dict->objectNumber);
    const bool replaced = dict && dict->IsDictionary() && dict->GetKey(QStringLiteral("ActualText"))
        && !layer->actualTextStale;
    if (!replaced && outer == layer->outer)
        return layer;
    auto copy = std::make_shared<pdf_layer_t>(*layer);
    copy->outer = outer;
    copy->actualTextStale = copy->actualTextStale || replaced;
    return copy;
}

void DocPage::commitTextEdit()
{
    QPDFTextWidget *w = textEditWidget;
    if (!w || editedIndex < 0)
        return;
    const QPoint origin = w->geometry().topLeft();
    // The step holds only this edit: a snapshot left by an earlier selection would restore
    // shapes this edit never touched.
    pendingUndo.clear();
    if (editedIndex < shapes.size()) {
        const int edited = editedIndex;
        pendingUndo.append(edited, shapes.at(edited), 0);
        PdfShape &s = shapes[edited];
        // The run as read, while it still holds the file's font and codes.
        const PdfShape before = s.keptTextSource() ? s : PdfShape();
        const std::shared_ptr<const pdf_text_source_t> old = before.m_textSource;
        s.setClipPath(QPainterPath());
        s.setPath(QPainterPath());
        const QString textBefore = s.m_text;
        QList<PdfShape> extra = w->storeToShape(s, origin);
        if (s.m_text != textBefore || !extra.isEmpty()) {
            s.m_layer = withStaleActualText(s.m_layer);
            for (PdfShape &e : extra)
                e.m_layer = s.m_layer;
        }
        if (old && !s.keptTextSource()) {
            // The page's runs, those of hidden layers too, and the run as it was read.
            QList<const PdfShape *> runs {&before};
            for (const PdfShape &o : std::as_const(shapes))
                runs.append(&o);
            for (const hidden_shape_t &h : std::as_const(hiddenShapes))
                runs.append(&h.shape);
            if (auto source = reencodedSource(s, *old, runs))
                s.m_textSource = std::move(source);
        }
        s.updateTextBounds();
        update(s.m_hitRect);
        int at = edited + 1;
        for (PdfShape &e : extra) {
            e.m_name = nextShapeName();
            e.m_fallbackOf = s.m_name;
            e.m_selected = false;
            e.updateTextBounds();
            shapes.insert(at, e);
            pendingUndo.append(at, e, 1);
            update(e.m_hitRect);
            ++at;
        }
        if (currentIndex > edited)
            currentIndex += int(extra.size());
        pushPendingUndo();
        pendingUndo.clear();
        return;
    }
    PdfShape s;
    s.setRect(QRectF(w->geometry()));
    s.m_zoom = zoom;
    s.m_type = PdfShape::Text;
    QList<PdfShape> extra = w->storeToShape(s, origin);
    s.updateTextBounds();
    addShape(s, true);
    const int added = int(shapes.size()) - 1;
    pendingUndo.append(added, shapes.at(added), 1);
    update(shapes.at(added).m_hitRect);
    for (PdfShape &e : extra) {
        e.updateTextBounds();
        e.m_fallbackOf = shapes.at(added).m_name;
        addShape(e, false);
        const int i = int(shapes.size()) - 1;
        pendingUndo.append(i, shapes.at(i), 1);
        update(shapes.at(i).m_hitRect);
    }
    pushPendingUndo();
    pendingUndo.clear();
}

void DocPage::textedit_format_changed()
{
    emit currentShapeChanged(editedShape());
}

PdfShape DocPage::editedShape() const
{
    PdfShape r;
    if (editedIndex < 0)
        return r;
    if (fieldEditWidget && editedIndex < shapes.size() && shapes.at(editedIndex).m_isAnnotation)
        return shapes.at(editedIndex);
    const QPDFTextWidget *w = textEditWidget;
    if (!w)
        return r;
    r.m_type = PdfShape::Text;
    r.m_fillColor = w->fillColor();
    r.m_strokeColor = w->strokeColor();
    r.m_fontIndex = w->fontIndex();
    r.setItalic(w->isItalic(), false);
    r.m_textRenderMode = w->renderMode();
    r.m_bold = false;
    r.setBold(w->isBold(), false);
    r.m_strokeWidth = w->lineWidth();
    r.setFontSize(w->fontSize());
    return r;
}

PdfShape DocPage::currentShapeForInspector() const
{
    if (editedIndex >= 0 && (textEditWidget || fieldEditWidget))
        return editedShape();
    return currentShape();
}

QString DocPage::runTextWithFallbacks(const PdfShape &run) const
{
    // The run's characters and those of the runs split off it, by line and then along it.
    struct Placed
    {
        double y, x;
        QString character;
    };
    QList<Placed> placed;
    const auto take = [&placed](const PdfShape &s) {
        const QList<uint> chars = s.m_text.toUcs4();
        if (chars.size() != s.m_glyphs.size())
            return false;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const char32_t one = char32_t(chars.at(i));
            placed.append({s.m_glyphs.at(i).y, s.m_glyphs.at(i).x, QString::fromUcs4(&one, 1)});
        }
        return true;
    };
    bool any = false;
    for (const PdfShape &s : shapes)
        any = any || (!run.m_name.isEmpty() && s.m_fallbackOf == run.m_name);
    if (!any || !take(run))
        return run.m_text;
    for (const PdfShape &s : shapes) {
        if (s.m_fallbackOf == run.m_name && s.m_type == PdfShape::Text && !take(s))
            return run.m_text;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return std::abs(a.y - b.y) > 0.5 ? a.y < b.y : a.x < b.x;
    });
    QString out;
    for (const Placed &p : std::as_const(placed))
        out += p.character;
    return out;
}
