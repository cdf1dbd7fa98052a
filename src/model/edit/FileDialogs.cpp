#include "model/edit/FileDialogs.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

namespace filedialogs {

namespace {

// Types and icons by the file's name: a folder is told by its stat, a file by its suffix;
// its content is never opened.
class NameOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    using QAbstractFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        const QMimeType mime
            = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        QIcon found = QIcon::fromTheme(mime.iconName());
        if (found.isNull())
            found = QIcon::fromTheme(mime.genericIconName());
        return found.isNull() ? icon(File) : found;
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QCoreApplication::translate("FileDialogs", "Folder");
        const QMimeType mime
            = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        if (!mime.isDefault())
            return mime.comment().isEmpty() ? mime.name() : mime.comment();
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QCoreApplication::translate("FileDialogs", "File")
                                : QCoreApplication::translate("FileDialogs", "%1 File").arg(suffix);
    }

private:
    QMimeDatabase mimes;
};

bool underSystemRoot(const QString &path)
{
    for (const char *root : {"/proc", "/sys", "/dev"}) {
        const QString r = QLatin1String(root);
        if (path == r || path.startsWith(r + '/'))
            return true;
    }
    return false;
}

// The folder part of a start path: the path itself when it names a folder, else its parent.
QString folderOf(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace

bool isSystemPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (underSystemRoot(absolute))
        return true;
    // A link elsewhere (/dev/fd, a link a user made) may lead into one of them. The
    // nearest existing folder is resolved, so that a name not written yet does not hide it.
    QString existing = absolute;
    while (!existing.isEmpty() && existing != "/" && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return !canonical.isEmpty() && underSystemRoot(canonical);
}

QString safeStart(const QString &path)
{
    if (path.isEmpty() || !isSystemPath(folderOf(path)))
        return path;
    const QFileInfo info(path);
    if (info.isDir() || path.endsWith('/'))
        return QDir::homePath();
    return QDir::homePath() + '/' + info.fileName();
}

QAbstractFileIconProvider *nameOnlyIconProvider()
{
    // Shared by every chooser and never destroyed: a chooser's model keeps using it from its
    // gathering thread until the model is gone.
    static QAbstractFileIconProvider *provider = new NameOnlyIconProvider;
    return provider;
}

void configure(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    dialog.setIconProvider(nameOnlyIconProvider());
    // Qt starts a chooser given no folder in the folder visited last, which may be one of
    // the system folders.
    if (isSystemPath(dialog.directory().absolutePath()))
        dialog.setDirectory(QDir::homePath());
}

namespace {

QString run(QFileDialog &dialog, const QString &start, QString *selectedFilter)
{
    configure(dialog);
    const QString safe = safeStart(start);
    if (!safe.isEmpty()) {
        const QFileInfo info(safe);
        if (info.isDir()) {
            dialog.setDirectory(info.absoluteFilePath());
        } else {
            dialog.setDirectory(info.absolutePath());
            if (!info.fileName().isEmpty())
                dialog.selectFile(info.fileName());
        }
    }
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

QString &documentFolderValue()
{
    static QString folder;
    return folder;
}

} // namespace

void setDocumentFolder(const QString &folder)
{
    documentFolderValue() = folder;
}

QString inDocumentFolder(const QString &fileName)
{
    const QString &folder = documentFolderValue();
    if (folder.isEmpty() || fileName.isEmpty())
        return fileName;
    return QDir(folder).filePath(fileName);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &start,
                     const QString &filter, QString *selectedFilter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, start, selectedFilter);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &start,
                     const QString &filter, QString *selectedFilter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return run(dialog, start, selectedFilter);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &start)
{
    QFileDialog dialog(parent, caption, QString());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return run(dialog, start, nullptr);
}

} // namespace filedialogs
