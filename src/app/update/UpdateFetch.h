#pragma once

// The update check's HTTP request. It lives in a plug-in of its own (scrivet_update, beside the
// executable) that the window loads the first time a check starts: the network library and
// what it needs (Kerberos, the proxy resolver) are then loaded by the few starts that check,
// not by every start of the program.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

struct UpdateFetchRequest
{
    QUrl url;
    int timeoutMs = 0;
    // The answer is kept up to maxBody bytes; one byte more marks it too long, and the
    // transfer is aborted then.
    qint64 maxBody = 0;
};

struct UpdateFetchResult
{
    QByteArray body;
    bool tooLarge = false;
    // The transfer failed (no connection, timeout, aborted).
    bool error = false;
    int status = 0;
    QString errorString;
};

struct UpdateFetchApi
{
    // Starts a GET without following redirects. done is called once, on the calling thread,
    // when the transfer ends; the returned object (a child of parent) owns the transfer and
    // deletes itself after done. Deleting it before cancels the transfer without calling done.
    QObject *(*start)(QObject *parent, const UpdateFetchRequest &request,
                      std::function<void(const UpdateFetchResult &)> done);
};

// The plug-in's one entry point.
extern "C" const UpdateFetchApi *scrivetUpdateFetchApi();
