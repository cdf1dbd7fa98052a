// Page verbs of scrivet-probe edit: deleting, rotating, moving, dropping, inserting,
// importing, extracting and laying out pages through the window's page commands, with a
// thumbnail strip that is never shown. Page lists are 1-based as qpdf writes them: "3",
// "2-5", "z" (the last page), "4-z", joined by commas.

#include "ProbeEdit.h"

#include "app/PageCommands.h"
#include "graphics/sys_font_list.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "panels/QThumbnailsList.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <climits>

// The thumbnail strip and page commands shared by all page verbs of a session. It is made on first
// use by pageCommands() and held in EditSession::pageState, so it stands outside the unnamed
// namespace.
class ProbePageState
{
public:
    explicit ProbePageState(EditSession &s)
        : commands(s.doc, &strip)
    {
        strip.setDocument(s.doc);
        // One thumbnail per page from the start, so that strip and document agree before the first
        // command; page-state prints both counts for comparison.
        for (int i = 0; i < s.doc->pageCount(); ++i)
            strip.appendThumbnail(false);
        // The current page can be negative when there is none; the strip then starts at its first
        // page.
        strip.setCurrentPage(std::max(s.doc->currentPage(), 0));
        commands.pdfLoader = s.loader;
        commands.openFileName = s.inputPath;
        commands.importContext.systemFonts = s.fonts;
        commands.importContext.attachments = s.attachments;
        commands.importContext.bookmarks = s.bookmarks;
        commands.importContext.resourceDir = QCoreApplication::applicationDirPath() + "/";
        // The import context keeps the address of a member, so this object must stay where it was
        // built. make_shared() and the shared pointer see to that.
        commands.importContext.attachmentCounter = &attachmentCounter;
    }

    // Declared before commands, which takes its address in the constructor: members are built in
    // this order and destroyed in reverse, so the strip outlives the commands.
    QThumbnailsList strip;
    PageCommands commands;
    int attachmentCounter = 0;
};

namespace {

// The way each page verb reaches the commands. Verbs call it after checking their arguments, so a
// bad argument does not build the strip.
PageCommands &pageCommands(EditSession &s)
{
    if (!s.pageState)
        s.pageState = std::make_shared<ProbePageState>(s);
    PageCommands &c = s.pageState->commands;
    // Copied on every call, not just at creation, so that a command sees the session's properties
    // as they are now.
    c.properties = *s.properties;
    return c;
}

// One page number of a list: a number from 1 or "z" for the last page.
bool pageNumber(const EditSession &s, const QString &word, int *n)
{
    // Only the form of the word is judged here. A number such as 0 or 999 passes, and callers must
    // test the range themselves.
    if (word == "z") {
        *n = s.doc->pageCount();
        return true;
    }
    bool ok = false;
    *n = word.toInt(&ok);
    return ok;
}

// A 1-based list as 0-based indices in the order written; a range may run backwards.
bool parseList(const EditSession &s, const QString &word, QList<int> *indices)
{
    indices->clear();
    // Empty parts are skipped: "3,,5" reads as 3 and 5, while "," leaves nothing and is refused at
    // the end.
    for (const QString &part : word.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        int first = 0, last = 0;
        // A single number splits into one part, so both lookups read the same word and give a
        // range of one page. "-3" splits into an empty word and "3" and fails on the empty one.
        if (ends.size() > 2 || !pageNumber(s, ends.value(0), &first)
            || !pageNumber(s, ends.value(ends.size() - 1), &last))
            return s.fail(QString("bad page list: %1").arg(word));
        const int count = s.doc->pageCount();
        if (first < 1 || last < 1 || first > count || last > count)
            return s.fail(QString("bad page list: %1").arg(word));
        const int step = first <= last ? 1 : -1;
        // The end test comes after the append, so the last page is included in either direction:
        // "5-2" gives the indices 4, 3, 2, 1, and "3" gives just 2.
        for (int i = first;; i += step) {
            indices->append(i - 1);
            if (i == last)
                break;
        }
    }
    if (indices->isEmpty())
        return s.fail(QString("bad page list: %1").arg(word));
    return true;
}

// Works on its own copy. "5-2,3" parses to 4, 3, 2, 1, 2 and comes out as 1, 2, 3, 4, so the order
// and repeats the user wrote have no effect on the verbs that use it.
QList<int> sortedUnique(QList<int> list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// A 1-based position word: a number or "z".
bool positionWord(const EditSession &s, const QString &word, int *at)
{
    // The range is left to the verbs because it differs: move-pages and drop-pages stop at the
    // page count, insert-page allows one more.
    if (!pageNumber(s, word, at))
        return s.fail(QString("not a page position: %1").arg(word));
    return true;
}

bool runDeletePages(EditSession &s, const QStringList &args)
{
    QList<int> pages;
    if (!parseList(s, args.at(0), &pages))
        return false;
    QString message;
    if (!pageCommands(s).deletePages(sortedUnique(pages), &message))
        return s.fail("delete-pages: " + message);
    return true;
}

bool runRotatePages(EditSession &s, const QStringList &args)
{
    QList<int> pages;
    int degrees = 0;
    if (!parseList(s, args.at(0), &pages) || !s.integer(args.at(1), &degrees))
        return false;
    // The command takes a code, not degrees. Other angles, 0 and 360 among them, become -1 and are
    // refused.
    const int direction = degrees == 90 ? 0 : degrees == 180 ? 1 : degrees == 270 ? 2 : -1;
    if (direction < 0)
        return s.fail("rotate-pages: 90, 180 or 270 degrees");
    // Runs of consecutive pages go to the command as one range, as the dialog gives them.
    const QList<int> sorted = sortedUnique(pages);
    PageCommands &c = pageCommands(s);
    // Each turn widens the range while the next index follows directly. Pages 1-3,5 are the
    // indices 0, 1, 2, 4 and give two calls, (0, 2) and (4, 4). Repeats must be gone by now, or
    // they would break a run and turn a page twice.
    for (int k = 0; k < sorted.size();) {
        int end = k;
        while (end + 1 < sorted.size() && sorted.at(end + 1) == sorted.at(end) + 1)
            ++end;
        c.rotatePages(sorted.at(k), sorted.at(end), direction);
        k = end + 1;
    }
    return true;
}

bool runMovePages(EditSession &s, const QStringList &args)
{
    const QStringList ends = args.at(0).split('-');
    int from = 0, to = 0, at = 0;
    // Unlike a page list, the range may not run backwards.
    if (ends.size() > 2 || !pageNumber(s, ends.value(0), &from)
        || !pageNumber(s, ends.value(ends.size() - 1), &to) || from < 1 || to < from
        || to > s.doc->pageCount())
        return s.fail(QString("bad page range: %1").arg(args.at(0)));
    if (!positionWord(s, args.at(1), &at))
        return false;
    if (at < 1 || at > s.doc->pageCount())
        return s.fail(QString("no position %1").arg(args.at(1)));
    QString message;
    // The command gets the 1-based numbers unchanged, where dropPages() and deletePages() take
    // 0-based indices. A refusal is only printed as a note and the script goes on.
    if (!pageCommands(s).movePageRange(from, to, at, &message))
        s.print("note: " + message.trimmed());
    return true;
}

bool runDropPages(EditSession &s, const QStringList &args)
{
    QList<int> pages;
    int at = 0;
    if (!parseList(s, args.at(0), &pages) || !positionWord(s, args.at(1), &at))
        return false;
    if (at < 1 || at > s.doc->pageCount())
        return s.fail(QString("no position %1").arg(args.at(1)));
    pageCommands(s).dropPages(sortedUnique(pages), at - 1);
    return true;
}

bool runInsertPage(EditSession &s, const QStringList &args)
{
    int at = 0, count = 1;
    double w = 0, h = 0;
    if (!positionWord(s, args.at(0), &at) || !s.number(args.at(1), &w) || !s.number(args.at(2), &h))
        return false;
    // One past the last page is a valid position, for adding at the end. The word "z" means the
    // last page's own number here, unlike in import, where it means the place after it.
    if (at < 1 || at > s.doc->pageCount() + 1)
        return s.fail(QString("no position %1").arg(at));
    // Without --box the box covers the whole page.
    gfx_rect_t box = {0, 0, float(w), float(h)};
    // The count and --box may come in either order, and a later one replaces an earlier one.
    for (int k = 3; k < args.size(); ++k) {
        if (args.at(k) == "--box") {
            double v[4];
            // The last of the four numbers sits at k + 4, which must still be inside the list.
            if (k + 4 >= args.size())
                return s.fail("insert-page: --box X0 Y0 X1 Y1");
            for (int j = 0; j < 4; ++j) {
                if (!s.number(args.at(k + 1 + j), &v[j]))
                    return false;
            }
            box = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
            // Steps over the four numbers; the loop's own increment then passes the --box word.
            k += 4;
        } else if (!s.integer(args.at(k), &count) || count < 1 || count > 10000) {
            return s.fail("insert-page: a page count from 1 to 10000");
        }
    }
    // Written as a negated test so that NaN is refused as well as sizes above the limit.
    if (!(w <= 14400 && h <= 14400))
        return s.fail("page size out of range");
    QString message;
    if (!pageCommands(s).insertBlankPages(at - 1, w, h, box, count, &message))
        return s.fail("insert-page: " + message);
    return true;
}

bool runImport(EditSession &s, const QStringList &args)
{
    const QString file = s.filePath(args.at(0));
    // These defaults stand for "all": the other file's page count is not known here, so the end is
    // left open.
    int first = 1, last = INT_MAX, at = 0;
    if (args.at(1) != "all") {
        const QStringList ends = args.at(1).split('-');
        bool ok1 = false, ok2 = false;
        // The range belongs to the imported file, so it is parsed without pageNumber(): "z" would
        // give this document's last page. For the same reason there is no upper check here.
        first = ends.value(0).toInt(&ok1);
        last = ends.value(ends.size() - 1).toInt(&ok2);
        if (ends.size() > 2 || !ok1 || !ok2 || first < 1 || last < first)
            return s.fail(QString("bad page range: %1").arg(args.at(1)));
    }
    if (args.at(2) == "z") {
        at = s.doc->pageCount() + 1;
    } else if (!s.integer(args.at(2), &at)) {
        return false;
    }
    if (at < 1 || at > s.doc->pageCount() + 1)
        return s.fail(QString("no position %1").arg(args.at(2)));
    QString message;
    int imported = 0;
    // The position becomes the 0-based index of the page before it: position 1 gives -1, and "z"
    // in a document of 10 pages is position 11 and gives 9.
    if (!pageCommands(s).importPages(file, first, last, at - 2, &message, &imported))
        return s.fail(message.replace('\n', ' '));
    s.print(QString("imported pages=%1").arg(imported));
    return true;
}

bool runExtract(EditSession &s, const QStringList &args)
{
    const QStringList ends = args.at(0).split('-');
    int from = 0, to = 0;
    if (ends.size() > 2 || !pageNumber(s, ends.value(0), &from)
        || !pageNumber(s, ends.value(ends.size() - 1), &to) || from < 1 || to < from
        || to > s.doc->pageCount())
        return s.fail(QString("bad page range: %1").arg(args.at(0)));
    const bool separate = args.size() > 2 && args.at(2) == "--separate";
    QStringList files;
    QString message;
    // The start is made 0-based while the end is passed as it is, so it lies one past the last
    // index: "2-4" gives 1 and 4, which is 3 pages.
    if (!pageCommands(s).extractPages(s.filePath(args.at(1)), from - 1, to, separate, &files,
                                      &message))
        return s.fail(message.replace('\n', ' '));
    s.print(QString("extracted pages=%1 files=%2").arg(to - from + 1).arg(files.size()));
    for (const QString &f : std::as_const(files))
        s.print("file " + f);
    return true;
}

bool runPageLayout(EditSession &s, const QStringList &args)
{
    QList<int> pages;
    int w = 0, h = 0;
    if (!parseList(s, args.at(0), &pages) || !s.integer(args.at(1), &w)
        || !s.integer(args.at(2), &h))
        return false;
    gfx_rect_t box = {0, 0, float(w), float(h)};
    // The box is all or nothing: four numbers after W and H set it, none leaves it at the full
    // page size, and one to three are an error.
    if (args.size() >= 7) {
        double v[4];
        for (int j = 0; j < 4; ++j) {
            if (!s.number(args.at(3 + j), &v[j]))
                return false;
        }
        box = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
    } else if (args.size() > 3) {
        return s.fail("page-layout: LIST W H [X0 Y0 X1 Y1]");
    }
    QString message;
    if (!pageCommands(s).setPageLayout(w, h, box, sortedUnique(pages), &message))
        return s.fail("page-layout: " + message);
    return true;
}

// Saves the document in the middle of the script, as a Save As in the window: the steps
// after it edit the document read from the written file.
bool runSaveAs(EditSession &s, const QStringList &args)
{
    QString reason;
    // The session may have no save function; the verb then fails with an empty reason.
    if (!s.saveAs || !s.saveAs(s.filePath(args.at(0)), &reason))
        return s.fail("save-as: " + reason);
    return true;
}

// What the strip and the document hold: their page counts, the current page and whether
// every page has an id of its own.
bool runPageState(EditSession &s, const QStringList &)
{
    // Called for its side effect: it creates the page state, without which the strip read on the
    // next line would not exist when this is the first page verb.
    pageCommands(s);
    const QThumbnailsList &strip = s.pageState->strip;
    QSet<int> ids;
    for (int i = 0; i < s.doc->pageCount(); ++i)
        ids.insert(s.doc->page(i)->pageId);
    // Page numbers are printed 1-based, so a current page of -1 shows as 0. A set holds each id
    // once, so its size equals the page count only when no two pages share one.
    s.print(QString("pages=%1 thumbnails=%2 current=%3 strip-current=%4 unique-ids=%5")
                .arg(s.doc->pageCount())
                .arg(strip.count())
                .arg(s.doc->currentPage() + 1)
                .arg(strip.currentPage() + 1)
                .arg(ids.size() == s.doc->pageCount() ? 1 : 0));
    return true;
}

} // namespace

// Registered during static initialisation. The number covers the arguments a handler reads without
// a size check; optional ones, such as --separate or the box of page-layout, are tested by the
// handler.
static const bool kPageVerbs = registerEditVerbs({
    {"delete-pages", "delete-pages LIST", 1, runDeletePages},
    {"rotate-pages", "rotate-pages LIST 90|180|270", 2, runRotatePages},
    {"move-pages", "move-pages A-B AT", 2, runMovePages},
    {"drop-pages", "drop-pages LIST AT", 2, runDropPages},
    {"insert-page", "insert-page AT W H [N] [--box X0 Y0 X1 Y1]", 3, runInsertPage},
    {"import", "import FILE A-B|all AT", 3, runImport},
    {"extract", "extract A-B OUT [--separate]", 2, runExtract},
    {"page-layout", "page-layout LIST W H [X0 Y0 X1 Y1]", 3, runPageLayout},
    {"page-state", "page-state", 0, runPageState},
    {"save-as", "save-as FILE", 1, runSaveAs},
});
