/*
 * Turns a password into text for the settings and back, with encryption and an authentication tag
 * under a key file of the user. Writing runs from scramblePassword through userKey, which creates
 * the key file if there is none, to the cipher and then the tag. Reading first sorts the text by
 * form in protectedPayload, then checks the tag before it decrypts, and does not create a key. The
 * key file is the only state shared between calls; it is opened again for each password. Failures
 * come back as empty text with a line in the debug log.
 */
#include "pdf/PdfSecret.h"

#include "core/DebugLog.h"
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/Sha256.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr int kTagSize = 32;
// The marker is also part of the authenticated bytes, so changing it makes texts stored earlier
// unreadable.
constexpr char kMarker[] = "v1:";

QString settingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Larkspire");
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    QRandomGenerator *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(gen->bounded(256));
    return bytes;
}

// Loops because read may deliver fewer bytes than asked for. End of file before count bytes is a
// failure, so a true result means the buffer is full.
bool readAll(int fd, char *data, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, data + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

bool writeAll(int fd, const char *data, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// Reads the key file. Returns 1 with the key, 0 when there is no key file, -1 when a file
// is there but unusable (not a regular file of ours, wrong size).
int readKeyFile(const QByteArray &path, QByteArray *key)
{
    // O_NOFOLLOW makes the open fail on a symbolic link with an error other than ENOENT, which
    // gives -1. Only 0 lets userKey create a key, so an unreadable file is not taken for a missing
    // one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    int result = -1;
    // The checks use the open descriptor, so they describe the same file that is read below, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && st.st_size == kKeySize) {
        // Tighten a key file that others could read; the key itself stays valid.
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        key->resize(kKeySize);
        if (readAll(fd, key->data(), kKeySize))
            result = 1;
    }
    ::close(fd);
    return result;
}

// Creates a key file atomically: a private temporary file is written completely, then linked
// under the final name, which fails when another process created the key meanwhile.
bool createKeyFile(const QByteArray &path)
{
    if (!QDir().mkpath(settingsFolder()))
        return false;
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems. mkstemp replaces the X characters in place, so temp then holds the real name for
    // link and unlink.
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    const QByteArray key = randomBytes(kKeySize);
    // The data are flushed before the link is made, so the final name does not appear ahead of a
    // completely written key.
    const bool written = writeAll(fd, key.constData(), kKeySize) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    bool ok = false;
    // EEXIST counts as success: another process was first, its key stays, and the one generated
    // here is dropped with the temporary file.
    if (written && closed)
        ok = ::link(temp.constData(), path.constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    return ok;
}

// The user's key; creates it on first use when asked to.
bool userKey(bool create, QByteArray *key)
{
    const QByteArray path = QFile::encodeName(secretKeyFilePath());
    int state = readKeyFile(path, key);
    if (state == 0 && create) {
        if (!createKeyFile(path)) {
            debugLog(QStringLiteral("scramblePassword: Cannot create the key file"));
            return false;
        }
        // The key is read back from the file instead of being handed over by createKeyFile, since
        // the file may hold the key of another process.
        state = readKeyFile(path, key);
    }
    if (state < 0)
        debugLog(QStringLiteral("scramblePassword: The key file is not usable"));
    return state == 1;
}

// HMAC with the 64-byte block of SHA-256. Key bytes are XORed into both pads; past the end of a
// shorter key the pads stay as they are, which equals filling the key with zeros. The keys used
// here have 32 bytes.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    QByteArray inner(64, '\x36');
    QByteArray outer(64, '\x5c');
    for (int i = 0; i < key.size() && i < 64; ++i) {
        inner[i] = char(inner[i] ^ key[i]);
        outer[i] = char(outer[i] ^ key[i]);
    }
    return sha256Digest(outer + sha256Digest(inner + message));
}

// Separate keys for encryption and authentication, derived from the user's key.
QByteArray subKey(const QByteArray &key, const char *purpose)
{
    // The purpose text is the message of the HMAC. Changing any character of it gives other keys,
    // and stored passwords no longer verify.
    return hmacSha256(key, QByteArray("Quorvel Scrivet password ") + purpose);
}

// Collects the differences over the full length instead of stopping at the first, so the time
// taken does not tell how many leading bytes match.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The decoded bytes (IV, ciphertext, tag) of a protected text; empty when it is not one.
QByteArray protectedPayload(const QString &stored)
{
    if (!stored.startsWith(QLatin1String(kMarker)))
        return QByteArray();
    // sizeof counts the terminating zero, so 4 - 1 = 3 characters are skipped.
    const QByteArray text = stored.mid(int(sizeof(kMarker)) - 1).toLatin1();
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    const QByteArray &bytes = *decoded;
    // At least one cipher block must remain: the shortest payload is 16 + 16 + 32 = 64 bytes,
    // while 48 bytes would leave 0 and are refused.
    const int cipherSize = int(bytes.size()) - kIvSize - kTagSize;
    if (cipherSize < 16 || cipherSize % 16 != 0)
        return QByteArray();
    return bytes;
}

} // namespace

QString secretKeyFilePath()
{
    return settingsFolder() + QStringLiteral("/Quorvel Scrivet.key");
}

bool isProtectedPassword(const QString &stored)
{
    return !protectedPayload(stored).isEmpty();
}

QString scramblePassword(const QString &password)
{
    // Returns before userKey, so storing empty passwords does not create a key file.
    if (password.isEmpty())
        return QString();
    QByteArray key;
    if (!userKey(true, &key))
        return QString();
    // A new IV for each call makes equal passwords give different stored texts.
    const QByteArray iv = randomBytes(kIvSize);
    const QByteArray cipher = aesCbcEncryptPadded(subKey(key, "encryption"), iv, password.toUtf8());
    if (cipher.isEmpty()) {
        debugLog(QStringLiteral("scramblePassword: Encryption failed"));
        return QString();
    }
    const QByteArray tag = hmacSha256(subKey(key, "authentication"), kMarker + iv + cipher);
    return QLatin1String(kMarker) + QString::fromLatin1((iv + cipher + tag).toBase64());
}

QString unscramblePassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QByteArray payload = protectedPayload(stored);
    if (payload.isEmpty()) {
        // The older interleaved form: every password character is followed by a filler.
        QString password;
        // For example "a1b2c" reserves 5 / 2 + 1 = 3 characters and yields "abc" from positions 0,
        // 2 and 4.
        password.reserve(stored.size() / 2 + 1);
        for (qsizetype i = 0; i < stored.size(); i += 2)
            password += stored[i];
        return password;
    }
    QByteArray key;
    // No key is created here, because a new one could not verify a text made under another.
    if (!userKey(false, &key)) {
        debugLog(QStringLiteral("unscramblePassword: No key to read the stored password"));
        return QString();
    }
    const QByteArray iv = payload.left(kIvSize);
    const QByteArray cipher = payload.mid(kIvSize, payload.size() - kIvSize - kTagSize);
    const QByteArray tag = payload.right(kTagSize);
    // The tag covers marker, IV and ciphertext in the order used by scramblePassword, and is
    // compared before decryption so that altered data do not reach the cipher.
    if (!sameBytes(tag, hmacSha256(subKey(key, "authentication"), kMarker + iv + cipher))) {
        debugLog(QStringLiteral("unscramblePassword: The stored password does not verify"));
        return QString();
    }
    QByteArray plain;
    if (!aesCbcDecryptPadded(subKey(key, "encryption"), iv, cipher, &plain)) {
        debugLog(QStringLiteral("unscramblePassword: The stored password does not decrypt"));
        return QString();
    }
    return QString::fromUtf8(plain);
}

void writeDefaultPasswords(QSettings &settings, const QString &userPassword,
                           const QString &ownerPassword)
{
    settings.setValue(QStringLiteral("pdf_user_pw"), scramblePassword(userPassword));
    settings.setValue(QStringLiteral("pdf_owner_pw"), scramblePassword(ownerPassword));
}

void readDefaultPasswords(const QSettings &settings, QString *userPassword, QString *ownerPassword)
{
    // Either pointer may be null; that password is then neither looked up nor decrypted.
    if (userPassword)
        *userPassword
            = unscramblePassword(settings.value(QStringLiteral("pdf_user_pw")).toString());
    if (ownerPassword)
        *ownerPassword
            = unscramblePassword(settings.value(QStringLiteral("pdf_owner_pw")).toString());
}
