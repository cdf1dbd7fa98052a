// scrivet-probe edit: the script runner, the session's helpers and the verb table. The
// verbs themselves are registered by family from their own files (ProbeEditVerbs.cpp, ...).
#include "ProbeEdit.h"

#include "ProbeCommands.h"

#include "ProbeDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

// The table lives inside a function so that it is built on its first use. Files register their
// verbs while their static constants are initialised, in no fixed order between files, and a plain
// global vector might not exist yet at that moment.
std::vector<EditVerb> &verbTable()
{
    static std::vector<EditVerb> table;
    return table;
}

// The words of a script line: white space separates them, double quotes group (a quote
// inside is written twice).
QStringList splitWords(const QString &line)
{
    // For example, the line set-info Title "A ""B"" c" gives three words: set-info, Title and A
    // "B" c.
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
                word += c;
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // Setting inWord here keeps an empty pair of quotes as an empty word. Quotes also join
            // what touches them: a"b c"d is the single word ab cd.
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no white space after it to end it, so it is added here.
    if (inWord)
        words << word;
    return words;
}

} // namespace

bool registerEditVerbs(std::initializer_list<EditVerb> verbs)
{
    for (const EditVerb &v : verbs)
        verbTable().push_back(v);
    return true;
}

const EditVerb *findEditVerb(const QString &name)
{
    // When two verbs share a name, the one registered first is found. The pointer leads into the
    // vector, so it holds only until another registration makes the table grow.
    for (const EditVerb &v : verbTable()) {
        if (name == QLatin1String(v.name))
            return &v;
    }
    return nullptr;
}

bool EditSession::fail(const QString &text) const
{
    // The text is put in last, so a percent sign followed by a digit in a script word is printed
    // as it stands.
    probeErr(QString("line %1: %2").arg(line).arg(text));
    return false;
}

void EditSession::print(const QString &text) const
{
    probeOutLine(text);
}

bool EditSession::ensureLoaded(int index)
{
    DocPage *p = doc->page(index);
    if (!p)
        return false;
    // A page already read is left alone, so calling this before every access does not read it
    // twice.
    if (p->loaded)
        return true;
    // A page with no source page has nothing to read from the file, but it still goes through
    // pageLoaded below.
    if (p->sourcePage >= 0 && loader)
        loader->loadPage(index, p->sourcePage, false);
    doc->pageLoaded(index);
    return true;
}

DocPage *EditSession::page(const QString &word)
{
    bool ok = false;
    const int n = word.toInt(&ok);
    if (!ok || n < 1 || n > doc->pageCount()) {
        fail(QString("no page %1").arg(word));
        return nullptr;
    }
    // The page is read before it is made current. Script pages count from 1 and the document's
    // from 0, so word 1 is index 0.
    ensureLoaded(n - 1);
    doc->activatePage(n - 1);
    return doc->page(n - 1);
}

bool EditSession::shapeIndex(DocPage *p, const QString &word, int *index) const
{
    // Shape indices count from 0, unlike page words. The index is written even when the check
    // fails, so callers must go by the return value.
    bool ok = false;
    *index = word.toInt(&ok);
    if (!ok || *index < 0 || *index >= p->shapes.size())
        return fail(QString("no shape %1").arg(word));
    return true;
}

bool EditSession::number(const QString &word, double *value) const
{
    bool ok = false;
    *value = word.toDouble(&ok);
    if (!ok || !std::isfinite(*value))
        return fail(QString("not a number: %1").arg(word));
    return true;
}

bool EditSession::integer(const QString &word, int *value) const
{
    bool ok = false;
    *value = word.toInt(&ok);
    if (!ok)
        return fail(QString("not an integer: %1").arg(word));
    return true;
}

QPoint EditSession::toWidget(const DocPage *p, double x, double y)
{
    // At zoom 1.5 the point (10, 20) becomes pixel (15, 30).
    return QPoint(saturatedRound(x * p->zoom), saturatedRound(y * p->zoom));
}

QString EditSession::filePath(const QString &word) const
{
    const QFileInfo info(word);
    if (info.isAbsolute() || scriptDir.isEmpty())
        return word;
    return scriptDir + "/" + word;
}

bool EditSession::pageList(const QString &word, QList<int> *indices) const
{
    indices->clear();
    // "1,3-5" gives 0, 2, 3, 4. Order and repeats are kept, so "3,1,3" gives 2, 0, 2, and empty
    // parts are skipped.
    for (const QString &part : word.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).toInt(&ok1);
        const int last = ends.size() > 1 ? ends.value(1).toInt(&ok2) : first;
        // ok2 stays false for a single number, so it counts only when there is a second end. "-3"
        // fails because its first end is empty, and "5-3" because it runs backwards.
        if (!ok1 || (ends.size() > 1 && !ok2) || ends.size() > 2 || first < 1 || last < first
            || last > doc->pageCount())
            return fail(QString("bad page list: %1").arg(word));
        for (int i = first; i <= last; ++i)
            indices->append(i - 1);
    }
    if (indices->isEmpty())
        return fail(QString("bad page list: %1").arg(word));
    return true;
}

int probeEdit(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 3) {
        probeErr("usage: scrivet-probe edit IN OUT SCRIPT [--password P]");
        probeErr("prints: edited pages=N undo=U redo=R, then saves OUT (saved pages=N bytes=B);"
                 " OUT \"-\" saves nothing");
        return 2;
    }
    QFile scriptFile(a.at(2));
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        probeErr(QString("cannot open script: %1").arg(a.at(2)));
        return 1;
    }
    const QStringList lines = QString::fromUtf8(scriptFile.readAll()).split('\n');
    if (!QFileInfo(a.at(0)).isFile()) {
        probeErr(QString("cannot open file: %1").arg(a.at(0)));
        return 1;
    }

    // The session below holds plain pointers into this object, so it is declared first and
    // outlives the session.
    ProbeDocument opened;
    const int status = opened.open(a.at(0), a.value("password"));
    if (status != 0) {
        probeErr(status == 1 ? QString("password needed: %1").arg(a.at(0))
                             : QString("unreadable: %1").arg(a.at(0)));
        return 1;
    }
    Document *doc = &opened.document();
    doc->setMouseMoveTime(0);
    doc->layoutPages(false);
    doc_properties_t properties = opened.properties();

    EditSession session;
    session.doc = doc;
    session.loader = opened.loader();
    session.fonts = &opened.fonts();
    session.bookmarks = &opened.bookmarks();
    session.attachments = &opened.attachments();
    session.properties = &properties;
    session.inputPath = a.at(0);
    session.scriptDir = QFileInfo(a.at(2)).absolutePath();
    // The properties are captured by reference, so a save in the middle of the script includes
    // what earlier verbs changed.
    session.saveAs = [&](const QString &file, QString *reason) {
        return opened.save(file, properties, reason);
    };
    for (int i = 0; i < lines.size(); ++i) {
        session.line = i + 1;
        // Trimming also drops the carriage return left by Windows line ends.
        QString text = lines.at(i).trimmed();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        const QStringList words = splitWords(text);
        if (words.isEmpty())
            continue;
        const EditVerb *verb = findEditVerb(words.first());
        if (!verb) {
            session.fail(QString("unknown verb: %1").arg(words.first()));
            return 1;
        }
        const QStringList verbArgs = words.mid(1);
        // Verbs rely on this check and read their first minArgs words without testing the size.
        // Extra words are passed on to them.
        if (verbArgs.size() < verb->minArgs) {
            session.fail(QString("usage: %1").arg(QLatin1String(verb->usage)));
            return 1;
        }
        // The first verb that fails ends the run before the final save to OUT.
        if (!verb->run(session, verbArgs))
            return 1;
    }

    int edited = 0;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const DocPage *p = doc->page(i);
        // A page whose edits were all undone still counts as edited, because its redo stack is not
        // empty.
        edited += (!p->undoStack.isEmpty() || !p->redoStack.isEmpty()) ? 1 : 0;
    }
    probeOutLine(QString("edited pages=%1 undo=%2 redo=%3")
                     .arg(edited)
                     .arg(doc->undoPages().size())
                     .arg(doc->redoPages().size()));
    if (a.at(1) == "-")
        return 0;
    QString reason;
    if (!opened.save(a.at(1), properties, &reason)) {
        probeErr("cannot save: " + reason);
        return 1;
    }
    probeOutLine(
        QString("saved pages=%1 bytes=%2").arg(doc->pageCount()).arg(QFileInfo(a.at(1)).size()));
    return 0;
}
