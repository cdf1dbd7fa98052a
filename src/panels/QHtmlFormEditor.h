#pragma once

// The formatted-text window: the user writes rich text (fonts, sizes, bold, italic,
// underline, colours, alignment, lists) over a picture of the current page, then applies it.
// Apply prints the text into a PDF file whose page is exactly as large as the text, at 96
// pixels per inch (the scale the page picture is shown at); the caller reads that file and
// places its content on the page. The window tells its result only through that file: a
// file that exists after the window closed holds the applied text. It can also open and save
// its text as HTML.

#include <QTextCharFormat>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFontComboBox;
class QScrollArea;
class QTextEditor;

class QHtmlFormEditor : public QWidget
{
    Q_OBJECT

public:
    enum CloseAnswer { ApplyAndClose, Discard, KeepOpen };

    // The questions the window asks, replaceable so that a caller (and a test) answers them
    // with its own dialogs. Unset entries use Qt's standard dialogs.
    struct Questions
    {
        std::function<CloseAnswer(QWidget *)> askApply; // modified text at closing
        std::function<void(QWidget *, const QString &)> report; // a failure
        std::function<QString(QWidget *)> openName; // empty: cancelled
        std::function<QString(QWidget *)> saveName; // empty: cancelled
        std::function<QColor(QWidget *, const QColor &)> pickColor; // invalid: cancelled
    };

    explicit QHtmlFormEditor(QWidget *parent = nullptr);

    void setOutputFileName(const QString &name) { m_outputFile = name; }
    QString outputFileName() const { return m_outputFile; }
    void setQuestions(const Questions &questions) { m_questions = questions; }

    void setPageImage(const QImage &image);
    void paste();
    void centerOnScreen();
    QTextEditor *editor() const { return m_editor; }
    QAction *applyAction() const { return m_actApply; }

public slots:
    void fileOpen();
    // Apply: prints the text into the output file and closes the window. A print that fails
    // is reported and leaves the window open with the text still marked modified.
    bool fileSave();
    bool fileSaveAs();
    void textBold();
    void textUnderline();
    void textItalic();
    void textFamily(const QString &family);
    void textSize(const QString &size);
    void textStyle(int styleIndex);
    void textColor();
    void textAlign(QAction *action);
    void currentCharFormatChanged(const QTextCharFormat &format);
    void cursorPositionChanged();
    void clipboardDataChanged();
    void drawSourcePdf();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void buildActions();
    void setDocumentName(const QString &name);
    bool loadFile(const QString &name);
    bool confirmClose();
    void showFontState(const QFont &font);
    void showColorIcon(const QColor &color);
    void showAlignment(Qt::Alignment alignment);
    void applyCharFormat(const QTextCharFormat &format);
    void report(const QString &text);

    QWidget *m_toolbarArea = nullptr;
    QAction *m_actApply = nullptr;
    QAction *m_actBold = nullptr;
    QAction *m_actUnderline = nullptr;
    QAction *m_actItalic = nullptr;
    QAction *m_actColor = nullptr;
    QAction *m_actLeft = nullptr;
    QAction *m_actCenter = nullptr;
    QAction *m_actRight = nullptr;
    QAction *m_actJustify = nullptr;
    QAction *m_actUndo = nullptr;
    QAction *m_actRedo = nullptr;
    QAction *m_actCut = nullptr;
    QAction *m_actCopy = nullptr;
    QAction *m_actPaste = nullptr;
    QAction *m_actViewPdf = nullptr;
    QComboBox *m_comboStyle = nullptr;
    QFontComboBox *m_comboFont = nullptr;
    QComboBox *m_comboSize = nullptr;
    QString m_outputFile;
    QString m_documentName;
    QTextEditor *m_editor = nullptr;
    QScrollArea *m_pageScroll = nullptr;
    Questions m_questions;
    bool m_applying = false;
};
