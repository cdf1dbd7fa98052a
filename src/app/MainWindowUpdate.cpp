// The update check: asks the update server of the settings for the latest build number over
// HTTP, from the Help menu or at start when the interval of the settings has passed.
#include "app/MainWindow.h"

#include "app/ShellDialogs.h"
#include "app/update/UpdateFetch.h"
#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLibrary>
#include <QSettings>
#include <QUrl>

namespace {

const int kBuild = 2206;
// The answer is a build number: a few bytes. A longer body is not one, and a server that
// does not answer within the timeout counts as a failed check.
const qint64 kMaxUpdateBody = 64;
const int kUpdateTimeoutMs = 10000;

// The request's address from the "update_server" setting (a host name or address with an
// optional ":port", port 80 by default); invalid when the setting is empty or not a plain host.
QUrl updateUrl()
{
    const QString server = QSettings().value("update_server").toString().trimmed();
    if (server.isEmpty())
        return QUrl();
    QUrl url;
    url.setScheme("http");
    QString host = server;
    int port = 80;
    const int colon = server.lastIndexOf(':');
    if (colon > 0 && !server.startsWith('[')) {
        bool ok = false;
        port = server.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return QUrl();
        host = server.left(colon);
    }
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    url.setPath("/update/scrivet.inf");
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

// The update plug-in beside the executable, loaded once; null when it cannot be loaded.
const UpdateFetchApi *updateFetchApi()
{
    static const UpdateFetchApi *api = [] {
        QLibrary plugin(QCoreApplication::applicationDirPath() + "/scrivet_update");
        using Entry = const UpdateFetchApi *(*)();
        const auto entry = reinterpret_cast<Entry>(plugin.resolve("scrivetUpdateFetchApi"));
        if (!entry) {
            debugLog("MainWindow: the update plug-in could not be loaded: " + plugin.errorString());
            return static_cast<const UpdateFetchApi *>(nullptr);
        }
        return entry();
    }();
    return api;
}

} // namespace

bool MainWindow::updateCheckDue(int interval, quint32 now, quint32 last)
{
    if (interval == 1)
        return quint64(now) >= quint64(last) + 604800u;
    if (interval == 2)
        return quint64(now) >= quint64(last) + 2592000u;
    return false;
}

void MainWindow::checkUpdatesAtStart()
{
    if (checkUpdates == 0)
        return;
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    QSettings s;
    const quint32 last = quint32(s.value("last_check_update", 0).toInt());
    if (!updateCheckDue(checkUpdates, now, last))
        return;
    if (!updateUrl().isValid())
        return;
    // Stored before sending: a failed check waits for the next interval.
    s.setValue("last_check_update", now);
    startUpdateRequest(false);
}

void MainWindow::on_actionCheck_for_Update_triggered()
{
    startUpdateRequest(true);
}

void MainWindow::startUpdateRequest(bool fromMenu)
{
    const QUrl url = updateUrl();
    if (!url.isValid()) {
        if (fromMenu)
            dialogs->message(this, QCoreApplication::applicationName(),
                             tr("No update server is set up.\nSet \"update_server\" to a host "
                                "name (with an optional :port) in the settings file:\n%1")
                                 .arg(QSettings().fileName()));
        return;
    }
    if (updateFetch)
        return;
    updateFromMenu = fromMenu;
    const UpdateFetchApi *api = updateFetchApi();
    if (!api) {
        UpdateFetchResult failed;
        failed.error = true;
        failed.errorString = "no network plug-in";
        httpdone(failed);
        return;
    }
    UpdateFetchRequest request;
    request.url = url;
    request.timeoutMs = kUpdateTimeoutMs;
    request.maxBody = kMaxUpdateBody;
    updateFetch = api->start(this, request, [this](const UpdateFetchResult &result) {
        updateFetch = nullptr;
        httpdone(result);
    });
}

void MainWindow::httpdone(const UpdateFetchResult &result)
{
    const QByteArray &updateBody = result.body;
    const int status = result.status;
    const bool failed
        = result.error || result.tooLarge || updateBody.size() > kMaxUpdateBody || status != 200;
    if (failed)
        debugLog(QString("MainWindow::httpdone: the update check failed (%1, status %2)")
                     .arg(result.tooLarge ? QString("answer too long") : result.errorString)
                     .arg(status));

    bool isNumber = false;
    const int build = failed ? 0 : QString::fromLatin1(updateBody).trimmed().toInt(&isNumber);
    const QString title = QCoreApplication::applicationName();
    if (isNumber && build > kBuild) {
        show();
        if (dialogs->askOkCancel(this, title,
                                 tr("New Version Is Available !\nDo you want to Download Now?"))) {
            const QString site = QSettings().value("web_site").toString().trimmed();
            const QUrl url(site + "/get.scrivet.php?-update&w&ver=" + QString::number(kBuild),
                           QUrl::StrictMode);
            if ((site.startsWith("http://") || site.startsWith("https://")) && url.isValid())
                QDesktopServices::openUrl(url);
        }
    } else if (updateFromMenu) {
        show();
        // A check that did not reach the server says so, rather than that all is current.
        if (failed)
            dialogs->message(this, title,
                             tr("The check for updates failed. Please try again later."));
        else
            dialogs->message(this, title, tr("Your version already has the last update!"));
    }
}
