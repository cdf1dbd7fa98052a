/*
 * Signs digests, computes hashes and reads certificate details through the NSS calls reached by
 * nss(). One mutex-guarded, process-wide state holds the database folder, the password provider
 * and the outcome of the single attempt to open NSS. Hashing, signing, fingerprints and nickname
 * lookup go through nssOpen first, so the folder has to be set before any of them runs. A typical
 * signature feeds a file to NssDigest, finds a certificate by nickname and hands both results to
 * nssSignDetachedDigest, during which NSS may call back for a password.
 */
#include "writer/SignatureNss.h"

#include "core/DebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>

#include "writer/NssLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// The mutex guards the other fields. `opened` means that opening was attempted, `running` that NSS
// started, and `hasDatabase` that it started with the database; a failed database with a working
// fallback gives true, true, false.
struct NssState
{
    std::mutex mutex;
    bool opened = false;
    bool running = false;
    bool hasDatabase = false;
    // Empty until a folder is set; nssOpen then stores the folder it tried, so later changes to
    // the setting no longer alter the reported one.
    QString folder;
    NssPasswordProvider provider;
};

NssState &state()
{
    static NssState s;
    return s;
}

// NSS asks here for a token's password; the answer is handed over in NSS's own allocation,
// which NSS frees. Nothing of the password is kept or logged.
char *passwordCallback(PK11SlotInfo *slot, PRBool retry, void *)
{
    NssPasswordProvider provider;
    {
        // The provider is copied and then called with the mutex released. It may wait for a user
        // or call functions here that lock the same non-recursive mutex, which would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(state().mutex);
        provider = state().provider;
    }
    if (!provider)
        return nullptr;
    const char *token = slot ? nss().PK11_GetTokenName(slot) : "";
    const QByteArray answer = provider(QString::fromUtf8(token ? token : ""), retry).toUtf8();
    if (answer.isEmpty())
        return nullptr;
    return nss().PORT_Strdup(answer.constData());
}

void shutdownNss()
{
    nss().NSS_Shutdown();
}

// The "sql:" prefix makes NSS use its SQLite database format; it is part of the name given to NSS,
// not of the file system path.
QString defaultFolder()
{
    return "sql:" + QDir::homePath() + "/.pki/nssdb";
}

// For strings that NSS allocates for the caller: copies the text, then frees the original. Text
// owned by a certificate must not be passed here.
QString takeText(char *text)
{
    if (!text)
        return QString();
    const QString result = QString::fromUtf8(text);
    nss().PORT_Free(text);
    return result;
}

QString timeText(PRTime t)
{
    // PRTime counts microseconds and Qt wants milliseconds: 1,700,000,000,000,000 becomes
    // 1,700,000,000,000.
    return QDateTime::fromMSecsSinceEpoch(t / PR_USEC_PER_MSEC).toString(Qt::ISODate);
}

// The start (or end) of the certificate's validity as a local date text.
QString validityText(CERTCertificate *certificate, bool end)
{
    PRTime notBefore = 0;
    PRTime notAfter = 0;
    if (!certificate || nss().CERT_GetCertTimes(certificate, &notBefore, &notAfter) != SECSuccess)
        return QString();
    return timeText(end ? notAfter : notBefore);
}

} // namespace

void nssSetDatabase(const QString &folder)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().opened)
        state().folder = folder;
}

QString nssDatabaseFolder()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().folder.isEmpty())
        return state().folder;
    const QString setting = QSettings().value("certificate_db").toString();
    return setting.isEmpty() ? defaultFolder() : setting;
}

void nssSetPasswordProvider(NssPasswordProvider provider)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().provider = std::move(provider);
}

bool nssOpen()
{
    // Read before locking, because nssDatabaseFolder takes the same mutex. The lock below is held
    // until opening ends, so a second thread waits and then gets the finished outcome.
    const QString folder = nssDatabaseFolder();
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().opened)
        return state().running;
    // Set before the attempt, so a failure is final: later calls return the stored `running`
    // instead of trying again.
    state().opened = true;
    state().folder = folder;
    QString error;
    if (!nssLibrary(&error)) {
        debugLog("nssOpen: " + error);
        return false;
    }
    const QByteArray dir = QFile::encodeName(folder);
    if (nss().NSS_Initialize(dir.constData(), "", "", SECMOD_DB, NSS_INIT_READONLY) == SECSuccess) {
        state().hasDatabase = true;
        state().running = true;
    } else {
        debugLog("nssOpen: cannot open the certificate database " + folder);
        state().running = nss().NSS_NoDB_Init(nullptr) == SECSuccess;
    }
    // Reached at most once per process, so the shutdown handler is registered once. The password
    // callback is installed with or without a database.
    if (state().running) {
        nss().PK11_SetPasswordFunc(passwordCallback);
        std::atexit(shutdownNss);
    }
    return state().running;
}

bool nssHasDatabase()
{
    nssOpen();
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().hasDatabase;
}

// Each early return leaves m_context null, which isValid() reports and which turns update() and
// finish() into no-ops.
NssDigest::NssDigest(int oidTag)
{
    if (!nssOpen())
        return;
    const HASH_HashType type
        = oidTag < 0 ? HASH_AlgSHA256 : nss().HASH_GetHashTypeByOidTag(SECOidTag(oidTag));
    if (type == HASH_AlgNULL)
        return;
    HASHContext *context = nss().HASH_Create(type);
    if (!context)
        return;
    nss().HASH_Begin(context);
    m_context = context;
}

NssDigest::~NssDigest()
{
    if (m_context)
        nss().HASH_Destroy(static_cast<HASHContext *>(m_context));
}

void NssDigest::update(const char *data, qint64 length)
{
    if (!m_context || length <= 0)
        return;
    // The length is narrowed to unsigned int, so a single call must stay within that range;
    // updateFromFile passes at most 256 KiB.
    nss().HASH_Update(static_cast<HASHContext *>(m_context),
                      reinterpret_cast<const unsigned char *>(data),
                      static_cast<unsigned int>(length));
}

bool NssDigest::updateFromFile(QFile &file, qint64 start, qint64 length)
{
    // Large enough that a big file is read in few system calls.
    constexpr qint64 kBlock = 256 * 1024;
    if (!file.seek(start))
        return false;
    // The buffer is no larger than the range and never empty. A range of 600 KiB is read as 256,
    // 256 and 88 KiB; a length of 0 skips the loop and succeeds.
    QByteArray block(int(std::min(kBlock, std::max<qint64>(length, 1))), '\0');
    while (length > 0) {
        const qint64 got = file.read(block.data(), std::min<qint64>(length, block.size()));
        // Blocks read before a failure are already in the digest, so after false the digest no
        // longer stands for a known range.
        if (got <= 0)
            return false;
        update(block.constData(), got);
        length -= got;
    }
    return true;
}

QByteArray NssDigest::finish()
{
    if (!m_context)
        return QByteArray();
    auto *context = static_cast<HASHContext *>(m_context);
    // Sized for the longest digest NSS produces, then cut to the length reported, 32 bytes for
    // SHA-256.
    QByteArray out(HASH_LENGTH_MAX, '\0');
    unsigned int length = 0;
    nss().HASH_End(context, reinterpret_cast<unsigned char *>(out.data()), &length,
                   static_cast<unsigned int>(out.size()));
    nss().HASH_Destroy(context);
    // Keeps the destructor from destroying the context twice, and makes a second finish() return
    // an empty array.
    m_context = nullptr;
    out.resize(length);
    return out;
}

QByteArray nssSignDetachedDigest(CERTCertificate *certificate, const QByteArray &sha256)
{
    if (!certificate || sha256.size() != SHA256_LENGTH || !nssOpen())
        return QByteArray();
    NSSCMSMessage *message = nss().NSS_CMSMessage_Create(nullptr);
    if (!message)
        return QByteArray();
    QByteArray result;
    PLArenaPool *arena = nullptr;
    // Runs once; `break` jumps to the shared cleanup below, with `result` still empty to mark the
    // failure.
    do {
        NSSCMSSignedData *signedData = nss().NSS_CMSSignedData_Create(message);
        if (!signedData)
            break;
        NSSCMSContentInfo *info = nss().NSS_CMSMessage_GetContentInfo(message);
        if (nss().NSS_CMSContentInfo_SetContent_SignedData(message, info, signedData)
            != SECSuccess) {
            // Until it is attached, signedData must be destroyed separately; afterwards it goes
            // with the message. The signer below follows the same rule.
            nss().NSS_CMSSignedData_Destroy(signedData);
            break;
        }
        // Detached: the signed content is not carried, only its digest is signed.
        info = nss().NSS_CMSSignedData_GetContentInfo(signedData);
        if (nss().NSS_CMSContentInfo_SetContent_Data(message, info, nullptr, PR_TRUE) != SECSuccess)
            break;
        NSSCMSSignerInfo *signer
            = nss().NSS_CMSSignerInfo_Create(message, certificate, SEC_OID_SHA256);
        if (!signer)
            break;
        // NSSCMSCM_CertOnly embeds the signer's certificate without the rest of its chain.
        if (nss().NSS_CMSSignerInfo_IncludeCerts(signer, NSSCMSCM_CertOnly, certUsageEmailSigner)
                != SECSuccess
            || nss().NSS_CMSSignedData_AddSignerInfo(signedData, signer) != SECSuccess) {
            nss().NSS_CMSSignerInfo_Destroy(signer);
            break;
        }
        SECItem digest;
        digest.type = siBuffer;
        digest.data = reinterpret_cast<unsigned char *>(const_cast<char *>(sha256.constData()));
        digest.len = static_cast<unsigned int>(sha256.size());
        // Has to come before encoding: no content passes through the encoder, so this is where the
        // digest to sign comes from.
        if (nss().NSS_CMSSignedData_SetDigestValue(signedData, SEC_OID_SHA256, &digest)
            != SECSuccess)
            break;
        arena = nss().PORT_NewArena(4096);
        if (!arena)
            break;
        SECItem out = {siBuffer, nullptr, 0};
        // Without an output function, the encoded bytes collect in `out`, whose memory belongs to
        // the arena.
        NSSCMSEncoderContext *encoder
            = nss().NSS_CMSEncoder_Start(message, nullptr, nullptr, &out, arena, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
        if (!encoder)
            break;
        // The private key is used while the encoding is finished, so a missing key or refused
        // password shows up here.
        if (nss().NSS_CMSEncoder_Finish(encoder) != SECSuccess || !out.data || out.len == 0)
            break;
        // A deep copy, needed because the arena is freed below.
        result = QByteArray(reinterpret_cast<const char *>(out.data), int(out.len));
    } while (false);
    // The error code is read before the cleanup, whose NSS calls could overwrite it.
    if (result.isEmpty())
        debugLog(QString("nssSignDetachedDigest: signing failed (NSS error %1)")
                     .arg(nss().PORT_GetError()));
    if (arena)
        nss().PORT_FreeArena(arena, PR_FALSE);
    nss().NSS_CMSMessage_Destroy(message);
    return result;
}

QString nssCommonName(CERTCertificate *certificate)
{
    return certificate ? takeText(nss().CERT_GetCommonName(&certificate->subject)) : QString();
}

QString nssEmailAddress(CERTCertificate *certificate)
{
    if (!certificate)
        return QString();
    // This address belongs to the certificate and is only copied; the fallback from the subject is
    // a fresh allocation, which takeText frees.
    if (certificate->emailAddr && certificate->emailAddr[0])
        return QString::fromUtf8(certificate->emailAddr);
    return takeText(nss().CERT_GetCertEmailAddress(&certificate->subject));
}

QString nssSubject(CERTCertificate *certificate)
{
    return certificate && certificate->subjectName ? QString::fromUtf8(certificate->subjectName)
                                                   : QString();
}

QString nssIssuer(CERTCertificate *certificate)
{
    return certificate && certificate->issuerName ? QString::fromUtf8(certificate->issuerName)
                                                  : QString();
}

QString nssNickname(CERTCertificate *certificate)
{
    return certificate && certificate->nickname ? QString::fromUtf8(certificate->nickname)
                                                : QString();
}

QString nssValidFrom(CERTCertificate *certificate)
{
    return validityText(certificate, false);
}

QString nssValidTo(CERTCertificate *certificate)
{
    return validityText(certificate, true);
}

QString nssFingerprint(CERTCertificate *certificate)
{
    if (!certificate || !nssOpen())
        return QString();
    unsigned char hash[SHA256_LENGTH];
    if (nss().PK11_HashBuf(SEC_OID_SHA256, hash, certificate->derCert.data,
                           PRInt32(certificate->derCert.len))
        != SECSuccess)
        return QString();
    const QByteArray bytes(reinterpret_cast<const char *>(hash), SHA256_LENGTH);
    // 32 bytes give 64 hex digits and 31 colons, 95 characters in all; bytes 0x0a 0xff read
    // "0A:FF".
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

QStringList nssChainSubjects(CERTCertificate *certificate)
{
    QStringList subjects;
    // Starts from its own reference, so the loop can release each certificate alike and the
    // caller's stays untouched. A null certificate gives an empty list.
    CERTCertificate *current = nssDuplicate(certificate);
    // A chain longer than this is not a chain a signer is given; it also ends loops.
    for (int depth = 0; current && depth < 16; ++depth) {
        subjects << nssSubject(current);
        if (current->isRoot)
            break;
        CERTCertificate *issuer
            = nss().CERT_FindCertIssuer(current, nss().PR_Now(), certUsageAnyCA);
        // Released only after the issuer lookup, which still needs it. A root leaves the loop
        // before this point and is released after it, as is a certificate left over at the depth
        // limit.
        nssRelease(current);
        current = issuer;
    }
    nssRelease(current);
    return subjects;
}

CERTCertificate *nssDuplicate(CERTCertificate *certificate)
{
    return certificate ? nss().CERT_DupCertificate(certificate) : nullptr;
}

void nssRelease(CERTCertificate *certificate)
{
    if (certificate)
        nss().CERT_DestroyCertificate(certificate);
}

CERTCertificate *nssFindByNickname(const QString &nickname)
{
    if (nickname.isEmpty() || !nssOpen())
        return nullptr;
    // The temporary UTF-8 array lives until the end of this full expression, long enough for the
    // lookup.
    return nss().CERT_FindCertByNickname(nss().CERT_GetDefaultCertDB(),
                                         nickname.toUtf8().constData());
}
