#include "writer/DocumentSaver.h"

#include "core/DebugLog.h"
#include "model/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString backupFileName(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.baseName() + QStringLiteral("_backup.")
        + info.suffix();
}

bool makeBackupCopy(const QString &path)
{
    const QString backup = backupFileName(path);
    if (QFileInfo::exists(backup) || !QFileInfo::exists(path))
        return true;
    if (QFile::copy(path, backup))
        return true;
    debugLog(QStringLiteral("makeBackupCopy: cannot copy %1 to %2").arg(path, backup));
    return false;
}

bool saveDocumentAsPdf(Document &document, PageLoader *pdfLoader, PageLoader *xpsLoader,
                       QProgressBar *bar, const QString &target, const doc_properties_t &properties,
                       const pdf_save_options_t &options, QString *errorText)
{
    if (document.pageCount() < 1) {
        if (errorText)
            *errorText = QCoreApplication::translate("Document", "The document has no pages.");
        return false;
    }
    const QFileInfo info(target);
    if (info.isDir()) {
        if (errorText)
            *errorText = QCoreApplication::translate("Document", "%1 is a folder.").arg(target);
        return false;
    }
    const bool existed = info.exists();
    if (existed && options.backup)
        makeBackupCopy(target);
    document.setPermissions(properties);
    QString reason;
    const bool ok = document.savePdf(pdfLoader, xpsLoader, bar, target, properties, options.signing,
                                     -1, -1, &reason);
    if (!ok) {
        if (errorText)
            *errorText = reason;
        return false;
    }
    if (options.afterCommit)
        options.afterCommit();
    return true;
}
