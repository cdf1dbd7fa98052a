/*
 * Runs one HTTP GET and hands its outcome to a callback, behind a small function table exported
 * with C linkage. The fetch object collects the body as it arrives, and finish() fills in status
 * and error, then calls back. Redirects are not followed, so one shows up as its own status code.
 */
#include "app/update/UpdateFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {

class UpdateFetch : public QObject
{
public:
    UpdateFetch(QObject *parent, const UpdateFetchRequest &request,
                std::function<void(const UpdateFetchResult &)> done)
        : QObject(parent)
        , m_manager(new QNetworkAccessManager(this))
        , m_maxBody(request.maxBody)
        , m_done(std::move(done))
    {
        QNetworkRequest get(request.url);
        get.setTransferTimeout(request.timeoutMs);
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        m_reply = m_manager->get(get);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            // Reading stops one byte past the limit, enough to prove the answer too long. With a
            // limit of 1000 and 990 bytes held, at most 11 more are read, and a size of 1001
            // triggers the abort.
            m_result.body += m_reply->read(m_maxBody + 1 - m_result.body.size());
            if (m_result.body.size() > m_maxBody) {
                m_result.tooLarge = true;
                m_reply->abort();
            }
        });
        connect(m_reply, &QNetworkReply::finished, this, &UpdateFetch::finish);
    }

    ~UpdateFetch() override
    {
        // A transfer cancelled by deleting this object ends without calling back.
        if (m_reply)
            m_reply->disconnect(this);
    }

private:
    void finish()
    {
        // Clearing m_reply tells the destructor that there is no transfer left to cut off.
        QNetworkReply *reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        m_result.error = reply->error() != QNetworkReply::NoError;
        if (!m_result.tooLarge && m_result.body.size() <= m_maxBody)
            m_result.body += reply->read(m_maxBody + 1 - m_result.body.size());
        // Without an HTTP response the attribute is invalid and the status becomes 0.
        m_result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_result.errorString = reply->errorString();
        reply->deleteLater();
        // Deletion waits for the event loop, so m_result is still alive while the callback reads
        // it.
        deleteLater();
        std::exchange(m_done, nullptr)(m_result);
    }

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    qint64 m_maxBody;
    std::function<void(const UpdateFetchResult &)> m_done;
    UpdateFetchResult m_result;
};

QObject *startUpdateFetch(QObject *parent, const UpdateFetchRequest &request,
                          std::function<void(const UpdateFetchResult &)> done)
{
    return new UpdateFetch(parent, request, std::move(done));
}

} // namespace

extern "C" Q_DECL_EXPORT const UpdateFetchApi *scrivetUpdateFetchApi()
{
    static const UpdateFetchApi api {&startUpdateFetch};
    return &api;
}
