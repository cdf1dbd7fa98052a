#pragma once

// A throwaway NSS certificate database for the signing tests, and PDF files with an unsigned
// signature placeholder laid out the way the writer lays it out.

#include <QByteArray>
#include <QList>
#include <QString>

namespace signaturetest {

// Nicknames of the database's certificates.
inline constexpr char kCa[] = "Test CA"; // trusted root (CT,C,C)
inline constexpr char kSigner[] = "Test Signer"; // issued by the CA, with an e-mail address
inline constexpr char kSelfSigned[] = "Self Signer"; // self-signed, not trusted
inline constexpr char kExpired[] = "Expired Signer"; // issued by the CA, expired
inline constexpr char kKeyless[] = "Keyless"; // a certificate without its private key
inline constexpr char kP12[] = "P12 Signer"; // made by openssl, imported from PKCS #12

// Builds the database once per test program (certutil, pk12util, openssl); the folder, or
// empty when a tool is missing or fails (the reason then goes to stderr).
QString database();
// True when certutil, pk12util and openssl are there.
bool haveTools();

// A file with one page and one unsigned signature field "Sig1" (and "Sig2" when `two`),
// whose value dictionary holds a blank /Contents placeholder of `placeholder` hex digits and
// /ByteRange [0 a b d] as the writer leaves it; `byteRange` receives [0, a, b, d].
QByteArray placeholderPdf(int placeholder, QList<int> *byteRange, bool two = false);

// A file with one page and unsigned signature fields "A" and "B" (no value dictionaries).
QByteArray unsignedFieldsPdf();

// openssl's verdict on the detached signature of the file whose ranges a pdfsig report
// ("Signed Ranges: [0 - a], [b - end]") names.
bool opensslVerifies(const QString &path, const QByteArray &pdfsigReport);

} // namespace signaturetest

#define REQUIRE_SIGNING_DB()                                                                       \
    do {                                                                                           \
        REQUIRE_TOOL("certutil");                                                                  \
        REQUIRE_TOOL("pk12util");                                                                  \
        REQUIRE_TOOL("openssl");                                                                   \
        ASSERT_FALSE(signaturetest::database().isEmpty());                                         \
    } while (0)
