/*
 * Keeps a per-user desktop entry in step with the running executable's path. The path is escaped
 * first, the escaped form is placed in the entry's text, and that text is compared with the file
 * on disk. Only a difference leads to a write and then a detached cache refresh. An empty string
 * passed up from the escaping step means no entry can be written.
 */
#include "app/FileAssociations.h"

#include "core/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

QString desktopExecArgument(const QString &argument)
{
    QString quoted = "\"";
    for (const QChar c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    // The quotes are there even for an empty argument, so an empty result can only mean a control
    // character. The order matters: in "a$b" the dollar first gains one backslash, and the
    // replacement below then makes it two.
    quoted += '"';
    // The value is also a string of the desktop entry, whose own escape doubles backslashes.
    quoted.replace("\\", "\\\\");
    return quoted;
}

QString desktopEntryText(const QString &executable)
{
    const QString exec = desktopExecArgument(executable);
    if (exec.isEmpty())
        return QString();
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel Scrivet\n"
                          "GenericName=PDF Editor\n"
                          "Comment=Edit PDF and XPS documents\n"
                          "Exec=%1 %f\n"
                          "Terminal=false\n"
                          "Categories=Office;Viewer;\n"
                          "MimeType=application/pdf;application/oxps;"
                          "application/vnd.ms-xpsdocument;\n")
        .arg(exec);
}

void registerFileAssociations(const QString &executable)
{
    const QString text = desktopEntryText(executable);
    // An empty path still yields a non-empty text, with Exec="" in it, so it needs its own test.
    if (executable.isEmpty() || text.isEmpty()) {
        debugLog("registerFileAssociations: the program's path cannot be written in an entry");
        return;
    }
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
    // With no writable data location the folder would be "/applications" at the file system's
    // root.
    if (folder.startsWith("/applications") || !QDir().mkpath(folder)) {
        debugLog("registerFileAssociations: no applications folder");
        return;
    }
    const QString path = folder + "/quorvel-scrivet.desktop";
    const QByteArray bytes = text.toUtf8();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return;
    current.close();
    QSaveFile file(path);
    // QSaveFile replaces the old entry only on commit, so a failed write leaves that one intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        debugLog("registerFileAssociations: cannot write " + path);
        return;
    }
    // The desktop's index of MIME types to handlers (mimeinfo.cache) learns of the entry from
    // the desktop-file tools, when they are installed; the start does not wait for it.
    const QString tool = QStandardPaths::findExecutable("update-desktop-database");
    if (tool.isEmpty() || !QProcess::startDetached(tool, {"--quiet", folder}))
        debugLog("registerFileAssociations: the desktop's MIME cache was not refreshed");
}
