#pragma once

// The file choosers every window and dialog of the program opens. They are Qt's own widget
// dialogs (never the desktop's), set up so that listing a folder never reads a file: icons
// and types come from the names alone, symbolic links are not followed, and folder icons are
// not looked up in the folders. Reading a file to guess its type can block for good (a
// kernel log or a pipe under /proc or /dev). A chooser never starts in /proc, /sys or /dev:
// a start there is moved to the home folder, keeping the proposed file name.

#include <QFileDialog>
#include <QString>

class QAbstractFileIconProvider;
class QWidget;

namespace filedialogs {

// True when the path lies in one of the kernel's pseudo file systems (/proc, /sys, /dev),
// before or after its symbolic links are followed.
bool isSystemPath(const QString &path);
// The start of a chooser: `path` (a folder, or a folder and a proposed file name), or the
// home folder with the proposed file name when the folder is a system path.
QString safeStart(const QString &path);
// The icon provider the choosers use: types and icons from the file name only.
QAbstractFileIconProvider *nameOnlyIconProvider();
// Applies the options and the icon provider above to a chooser built by the caller.
void configure(QFileDialog &dialog);

// The folder of the document the window shows (empty for a document without a file), set by
// the window whenever its file changes; `inDocumentFolder` puts a bare proposed file name
// (an attachment's name) in that folder, so a chooser starts beside the document rather than
// in the folder the program was started from.
void setDocumentFolder(const QString &folder);
QString inDocumentFolder(const QString &fileName);

// The choosers; an empty text when cancelled. The save chooser asks before overwriting.
QString openFileName(QWidget *parent, const QString &caption, const QString &start,
                     const QString &filter, QString *selectedFilter = nullptr);
QString saveFileName(QWidget *parent, const QString &caption, const QString &start,
                     const QString &filter, QString *selectedFilter = nullptr);
QString existingDirectory(QWidget *parent, const QString &caption, const QString &start);

} // namespace filedialogs
