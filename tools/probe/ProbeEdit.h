#pragma once

// scrivet-probe edit IN OUT SCRIPT: runs an editing script on a document built as the main
// window builds it (pages read by the loader into a real Document, zoom 1, no drag delay),
// then saves it to OUT, or with OUT "-" prints what was edited.
//
// A script holds one verb per line ("#" starts a comment; a word in double quotes may hold
// spaces). Verbs come in families, each registered from its own file with one call:
//
//     static const bool kMyVerbs = registerEditVerbs({
//         {"set-info", "set-info KEY VALUE", 2, runSetInfo},
//     });
//
// A verb gets the session and its words (the verb itself not included) and returns false
// after reporting an error through EditSession::fail; the run then stops with status 1.

#include <QEvent>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

class Document;
class DocPage;
class QAttachment;
class QBookmarksTree;
class QPDFParser;
class SysFontList;
class PdfShape;
class ProbePageState;
struct doc_properties_t;

class EditSession
{
public:
    Document *doc = nullptr;
    QPDFParser *loader = nullptr;
    const SysFontList *fonts = nullptr;
    // The window's bookmark and attachment panels for this document.
    QBookmarksTree *bookmarks = nullptr;
    QAttachment *attachments = nullptr;
    // The properties the document is saved with (title, protection, open mode, ...): the
    // file's own when the script starts; verbs may change them.
    doc_properties_t *properties = nullptr;
    // The document's file and the script's folder (relative file names in verbs are taken
    // from the script's folder).
    QString inputPath;
    QString scriptDir;
    int line = 0;
    // The page commands and their hidden thumbnail strip, made by the first page verb.
    std::shared_ptr<ProbePageState> pageState;
    // Saves the document as the final save does (the loader then reads the written file);
    // false with the reason.
    std::function<bool(const QString &, QString *)> saveAs;

    // Reports "line N: text" and returns false.
    bool fail(const QString &text) const;
    // The page of a 1-based PAGE word, read and made current first; null after fail.
    DocPage *page(const QString &word);
    // Reads a page that was never shown, as the window does when it comes into view.
    bool ensureLoaded(int index);
    // A shape index word of the page's list; false after fail.
    bool shapeIndex(DocPage *page, const QString &word, int *index) const;
    // A number word; false after fail.
    bool number(const QString &word, double *value) const;
    bool integer(const QString &word, int *value) const;
    // A point in page units (from the top-left) as widget pixels of the page.
    static QPoint toWidget(const DocPage *page, double x, double y);
    // A file name of a verb: relative names are taken from the script's folder.
    QString filePath(const QString &word) const;
    // 1-based page lists such as "1,3-5" as 0-based indices in order; false after fail.
    bool pageList(const QString &word, QList<int> *indices) const;
    // Prints one line of the verb's output.
    void print(const QString &text) const;
};

using EditVerbRun = bool (*)(EditSession &session, const QStringList &args);

struct EditVerb
{
    const char *name;
    const char *usage;
    int minArgs;
    EditVerbRun run;
};

// A mouse event of the left button sent to the page at a point in widget pixels, as a hand
// on the mouse gives it.
void sendMouse(DocPage *page, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons,
               bool ctrl = false);

// Adds a family of verbs to the table; returns true so that it can initialise a constant.
bool registerEditVerbs(std::initializer_list<EditVerb> verbs);
const EditVerb *findEditVerb(const QString &name);
