#pragma once

// The certificate database and the cryptography behind signing and verifying: NSS.
//
// The database is the user's NSS certificate database, the one other Linux signing tools
// share: the folder named by the setting "certificate_db", else sql:$HOME/.pki/nssdb. It is
// opened once per process, on first use; a database that cannot be opened leaves NSS running
// without one, so that signatures can still be checked (no certificate is then trusted and
// none can sign). NSS asks for the database password through the provider set here.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;
struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

// Names the database folder to open instead of the setting (the probe's --db, tests). Only
// takes effect before the database is first used.
void nssSetDatabase(const QString &folder);
// The folder opened (or to be opened): the one set, else the setting, else the default.
QString nssDatabaseFolder();
// Asked for the password of a token (the database's key store) when NSS needs it; `retry` is
// true after a wrong answer. An empty answer cancels. Without a provider, no password is given.
using NssPasswordProvider = std::function<QString(const QString &token, bool retry)>;
void nssSetPasswordProvider(NssPasswordProvider provider);
// Opens NSS and the database once; true when NSS runs (with or without the database).
bool nssOpen();
// True when the database itself was opened.
bool nssHasDatabase();

// An incremental message digest for a digest algorithm given by its NSS object tag (the one
// a signature names), or SHA-256 by default.
class NssDigest
{
public:
    explicit NssDigest(int oidTag = -1);
    ~NssDigest();
    NssDigest(const NssDigest &) = delete;
    NssDigest &operator=(const NssDigest &) = delete;

    bool isValid() const { return m_context != nullptr; }
    void update(const char *data, qint64 length);
    // Digests `length` bytes of the file from `start`, read in blocks so that memory stays
    // flat whatever the size; false when the file ends early or cannot be read.
    bool updateFromFile(QFile &file, qint64 start, qint64 length);
    // The digest of everything given so far; ends the digest.
    QByteArray finish();

private:
    void *m_context = nullptr;
};

// A detached CMS SignedData over content whose SHA-256 digest is given: signed by the
// certificate's private key without signed attributes, the certificate included. Empty when
// signing fails (no private key, a refused password, an unusable key).
QByteArray nssSignDetachedDigest(CERTCertificate *certificate, const QByteArray &sha256);

// Texts of a certificate.
QString nssCommonName(CERTCertificate *certificate);
QString nssEmailAddress(CERTCertificate *certificate);
QString nssSubject(CERTCertificate *certificate);
QString nssIssuer(CERTCertificate *certificate);
QString nssNickname(CERTCertificate *certificate);
// Not-before and not-after times as local date texts (ISO form); empty when unreadable.
QString nssValidFrom(CERTCertificate *certificate);
QString nssValidTo(CERTCertificate *certificate);
// SHA-256 fingerprint of the certificate's DER bytes, as colon-separated hex pairs.
QString nssFingerprint(CERTCertificate *certificate);
// The chain from the certificate up to its root as NSS builds it, subject texts first to last.
QStringList nssChainSubjects(CERTCertificate *certificate);
// A new reference to the same certificate; releases one reference.
CERTCertificate *nssDuplicate(CERTCertificate *certificate);
void nssRelease(CERTCertificate *certificate);
// The database's certificate of that nickname, or null (the caller releases it).
CERTCertificate *nssFindByNickname(const QString &nickname);
