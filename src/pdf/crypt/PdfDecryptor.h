#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

class PdfObject;

// How the strings or the streams of a document are encrypted.
enum PdfCryptMethod {
    PdfCryptNone = 0, // data pass unchanged
    PdfCryptRC4 = 1, // crypt filter method V2, and every V 1 or 2 document
    PdfCryptAESV2 = 2, // AES-128-CBC
    PdfCryptAESV3 = 3, // AES-256-CBC
};

// The reading side of the standard security handler (revisions 2 to 5: RC4 with the key
// length of /Length, AESV2, AESV3). The parser builds one from the trailer's /Encrypt
// dictionary, authenticates once with the password the file was opened with, and then
// passes every string and stream through Decrypt with the number and generation of the
// object that holds it.
//
// Decrypt only reads the decryptor's state, so after Authenticate any number of threads
// may decrypt at the same time.
class PdfDecryptor
{
public:
    // Embedded file streams have a crypt filter of their own (/EFF, else that of streams).
    enum DataKind { KindString = 0, KindStream = 1, KindEmbeddedFile = 2 };

    // Reads the encryption dictionary, its crypt filters (/CF, or null) and the first
    // string of the trailer's /ID. Never fails; a dictionary this reader cannot use leaves
    // IsOk() false and Problem() saying why, and then no password opens the document.
    PdfDecryptor(const PdfObject *encrypt, const PdfObject *cryptFilters, const uint8_t *id,
                 int idLength);
    ~PdfDecryptor();

    PdfDecryptor(const PdfDecryptor &) = delete;
    PdfDecryptor &operator=(const PdfDecryptor &) = delete;

    // False when the document cannot be opened with any password: its handler is not the
    // standard one, its revision or version is not supported, or a value is damaged.
    bool IsOk() const { return m_ok; }
    // Set together with !IsOk() when the document uses a handler or algorithm this reader
    // does not implement (as opposed to a damaged dictionary).
    bool IsUnsupported() const { return m_unsupported; }
    // One line for the user on why the document cannot be decrypted; empty when IsOk().
    QString Problem() const { return m_problem; }

    // True when the password (user or owner) opens the document; the file key is set.
    // The QString form encodes the password as the revision expects: UTF-8 for
    // revision 5, Latin-1 for revisions 2 to 4.
    bool Authenticate(const QByteArray &password);
    bool Authenticate(const QString &password);
    bool IsAuthenticated() const { return m_authenticated; }
    // True when the owner password was the one that matched.
    bool OpenedWithOwnerPassword() const { return m_owner; }

    // Decrypts length bytes in place with the method of the kind and returns the new
    // length: unchanged for None and RC4; for AES the plaintext is written from the start
    // of the buffer without the 16-byte IV and the padding. AES data that is not an IV
    // followed by at least one whole block, or whose length is not whole blocks, gives 0.
    int Decrypt(int objectNumber, int generation, uint8_t *data, int length, DataKind kind) const;
    // The same on a byte array (returns the decrypted bytes).
    QByteArray Decrypt(int objectNumber, int generation, const QByteArray &data,
                       DataKind kind) const;
    // The inverse, for data appended to the document in an update under the same key: RC4
    // as is; AES a fresh random IV followed by the CBC ciphertext with 1 to 16 bytes of
    // padding. Data of a kind stored in clear pass unchanged.
    QByteArray Encrypt(int objectNumber, int generation, const QByteArray &data,
                       DataKind kind) const;

    // True when /CF holds a crypt filter of this name whose method this reader knows, so
    // that a stream naming it in its own /Crypt filter decrypts with DecryptNamed.
    bool HasNamedFilter(const QString &name) const { return m_namedMethods.contains(name); }
    // Decrypt for a stream whose own /Crypt filter names a filter of /CF (HasNamedFilter):
    // that filter's method, in place of the one its kind of data would take.
    int DecryptNamed(int objectNumber, int generation, uint8_t *data, int length,
                     const QString &filterName) const;

    // True when a stream with this dictionary is stored in clear although the document is
    // encrypted: a cross-reference stream, a metadata stream when /EncryptMetadata is
    // false, or a stream whose /Crypt filter names the Identity filter.
    bool IsClearStream(const PdfObject *streamDictionary) const;

    int Revision() const { return m_r; }
    int Version() const { return m_v; }
    int32_t Permissions() const { return m_p; }
    int KeyLength() const { return m_keyLength; }
    bool EncryptMetadata() const { return m_encryptMetadata; }
    PdfCryptMethod StreamMethod() const { return m_streamMethod; }
    PdfCryptMethod StringMethod() const { return m_stringMethod; }
    PdfCryptMethod EmbeddedFileMethod() const { return m_embeddedMethod; }
    // True when only embedded files are encrypted (strings and streams stored in clear):
    // the document itself reads without a password, which only its attachments need.
    bool EmbeddedFilesOnly() const
    {
        return m_ok && m_streamMethod == PdfCryptNone && m_stringMethod == PdfCryptNone
            && m_embeddedMethod != PdfCryptNone;
    }

private:
    void Fail(const QString &logMessage, const QString &problem = QString(),
              bool unsupported = false);
    PdfCryptMethod ReadCryptFilter(const PdfObject *filterName, int *lengthBits);
    void ComputeFileKey(const uint8_t *password, int length);
    bool CheckUserPassword(const uint8_t *password, int length);
    bool CheckOwnerPassword(const uint8_t *password, int length);
    bool CheckPasswordR5(const uint8_t *password, int length, bool owner);
    int ObjectKey(int objectNumber, int generation, PdfCryptMethod method, uint8_t key[32]) const;

    bool m_ok = true;
    bool m_unsupported = false;
    QString m_problem;
    QByteArray m_documentId;
    uint8_t m_ue[32] = {};
    uint8_t m_oe[32] = {};
    uint8_t m_u[48] = {};
    uint8_t m_o[48] = {};
    int32_t m_p = 0;
    int m_r = 0;
    int m_v = 0;
    uint8_t m_fileKey[32] = {};
    int m_keyLength = 5;
    bool m_guessKeyLength = false; // no /Length given: 5 or 16 bytes
    bool m_encryptMetadata = true;
    bool m_authenticated = false;
    bool m_owner = false;
    const PdfObject *m_cryptFilters = nullptr; // only while constructing
    PdfCryptMethod m_streamMethod = PdfCryptNone;
    PdfCryptMethod m_stringMethod = PdfCryptNone;
    PdfCryptMethod m_embeddedMethod = PdfCryptNone;
    int m_streamFilterBits = 40;
    int m_stringFilterBits = 40;
    int m_embeddedFilterBits = 40;
    // The method of a kind of data.
    PdfCryptMethod MethodOf(DataKind kind) const;
    int DecryptWith(int objectNumber, int generation, uint8_t *data, int length,
                    PdfCryptMethod method) const;
    // The methods of the filters in /CF, by name (those this reader knows).
    QHash<QString, PdfCryptMethod> m_namedMethods;
};
