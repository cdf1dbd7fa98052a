#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers shared by every test executable.
namespace testsupport {

// The project's source root.
QString sourceDir();
// Folder of the built executables (scrivet-probe, fonts/, cmaps/).
QString binDir();
// ../shared/corpus relative to the source root; empty when it is not there.
QString corpusDir();
// Every file below corpusDir()/sub whose name matches one of the patterns, sorted.
QStringList corpusFiles(const QString &sub, const QStringList &patterns = {"*.pdf"});
// A fresh temporary folder that lives until the test program ends.
QString tempDir();

// True under CI=true: a missing outside tool then fails the test instead of skipping it.
bool underCi();
// True when the program can be started (found on PATH or given as a path).
bool haveTool(const QString &program);

struct ToolResult
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program with arguments, optional standard input, and a time limit.
ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {},
                   int timeoutMs = 120000);
// Runs scrivet-probe from the build tree.
ToolResult runProbe(const QStringList &args, int timeoutMs = 120000);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

// One page as pdftotext -bbox-layout sees it: its size and its text lines (words joined by
// one blank), in reading order.
struct TextLinesPage
{
    double width = 0;
    double height = 0;
    QStringList lines;
};
// The first maxPages pages of a PDF file through pdftotext -bbox-layout; false when the tool
// fails or finds no page.
bool pdftotextLines(const QString &file, int maxPages, QList<TextLinesPage> &pages);
// Up to three distinct words of four or more letters from the lines: from the start, the
// middle and the end of the text.
QStringList sampleWords(const QList<TextLinesPage> &pages);

} // namespace testsupport

// Skips the test (or fails it under CI=true) when an outside tool is missing.
#define REQUIRE_TOOL(program)                                                                      \
    do {                                                                                           \
        if (!testsupport::haveTool(program)) {                                                     \
            if (testsupport::underCi())                                                            \
                FAIL() << "required tool missing: " << qPrintable(QString(program));               \
            GTEST_SKIP() << "tool missing: " << qPrintable(QString(program));                      \
        }                                                                                          \
    } while (0)

// Skips the test when the shared corpus is not beside the source tree (fails under CI).
#define REQUIRE_CORPUS()                                                                           \
    do {                                                                                           \
        if (testsupport::corpusDir().isEmpty()) {                                                  \
            if (testsupport::underCi())                                                            \
                FAIL() << "corpus missing";                                                        \
            GTEST_SKIP() << "corpus missing";                                                      \
        }                                                                                          \
    } while (0)
