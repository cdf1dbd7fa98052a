#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace testsupport {

QString sourceDir()
{
    return QString::fromUtf8(SCRIVET_SOURCE_DIR);
}

QString binDir()
{
    return QString::fromUtf8(SCRIVET_BIN_DIR);
}

QString corpusDir()
{
    QDir dir(sourceDir() + "/../shared/corpus");
    if (!dir.exists())
        dir.setPath(sourceDir() + "/../../shared/corpus");
    return dir.exists() ? dir.canonicalPath() : QString();
}

QStringList corpusFiles(const QString &sub, const QStringList &patterns)
{
    QStringList files;
    const QString base = corpusDir();
    if (base.isEmpty())
        return files;
    QDirIterator it(base + "/" + sub, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString tempDir()
{
    // Kept alive until exit so that every test can write beside its fixtures.
    static QTemporaryDir *dir = new QTemporaryDir;
    QDir d(dir->path());
    static int counter = 0;
    const QString sub = QString("t%1").arg(++counter);
    d.mkpath(sub);
    return d.filePath(sub);
}

bool underCi()
{
    return qgetenv("CI") == "true";
}

bool haveTool(const QString &program)
{
    if (program.contains('/'))
        return QFile::exists(program);
    return !QStandardPaths::findExecutable(program).isEmpty();
}

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input,
                   int timeoutMs)
{
    ToolResult result;
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForStarted(10000))
        return result;
    result.started = true;
    if (!input.isEmpty())
        proc.write(input);
    proc.closeWriteChannel();
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished(5000);
        result.exitCode = -2;
    } else {
        result.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -3;
    }
    result.out = proc.readAllStandardOutput();
    result.err = proc.readAllStandardError();
    return result;
}

ToolResult runProbe(const QStringList &args, int timeoutMs)
{
    return runTool(binDir() + "/scrivet-probe", args, {}, timeoutMs);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size() && f.flush();
}

bool pdftotextLines(const QString &file, int maxPages, QList<TextLinesPage> &pages)
{
    const ToolResult r = runTool(
        "pdftotext", {"-bbox-layout", "-l", QString::number(maxPages), file, "-"}, {}, 30000);
    if (r.exitCode != 0)
        return false;
    QXmlStreamReader xml(r.out);
    QStringList words;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("page")) {
            TextLinesPage p;
            p.width = xml.attributes().value("width").toDouble();
            p.height = xml.attributes().value("height").toDouble();
            pages << p;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("line")) {
            words.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("word")) {
            words << xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("line") && !pages.isEmpty()) {
            pages.last().lines << words.join(' ');
        }
    }
    return !xml.hasError() && !pages.isEmpty();
}

QStringList sampleWords(const QList<TextLinesPage> &pages)
{
    QStringList all;
    for (const TextLinesPage &p : pages) {
        for (const QString &line : p.lines) {
            for (const QString &w : line.split(' ', Qt::SkipEmptyParts)) {
                if (w.size() >= 4
                    && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); }))
                    all << w;
            }
        }
    }
    QStringList picked;
    if (all.isEmpty())
        return picked;
    for (qsizetype i : {qsizetype(0), all.size() / 2, all.size() - 1})
        if (!picked.contains(all.at(i), Qt::CaseInsensitive))
            picked << all.at(i);
    return picked;
}

} // namespace testsupport
