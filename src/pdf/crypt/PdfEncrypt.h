#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class AesContext;

// The writing side of the standard security handler: computes O, U and the file key from
// the passwords, the permissions and the document identifier, and encrypts every string
// and stream of a save with the key of the object that holds it.
//
//   type 2: RC4, 40-bit key, revision 2 (V 1)
//   type 3: RC4, 40 to 128-bit key, revision 3 (V 2)
//   type 4: AES-128-CBC, revision 4 (V 4, crypt filter StdCF with AESV2)
//   type 5: AES-256-CBC, revision 6 (V 5, crypt filter StdCF with AESV3): a random file
//           key, held in /UE and /OE under keys hashed from the passwords, the
//           permissions sealed in /Perms
//
// Any other type is type 2. One handler serves one save on one thread.
class PdfEncrypt
{
public:
    // The protection flags of a document, as bits of /P.
    enum Permission {
        PermPrint = 0x4,
        PermModify = 0x8,
        PermCopy = 0x10,
        PermAnnotate = 0x20,
        PermFillForms = 0x100,
        PermAccessibility = 0x200,
        PermAssemble = 0x400,
        PermPrintHighQuality = 0x800,
        PermAll = 0xF3C,
    };

    PdfEncrypt(int type, int keyBits);
    virtual ~PdfEncrypt();

    PdfEncrypt(const PdfEncrypt &) = delete;
    PdfEncrypt &operator=(const PdfEncrypt &) = delete;

    // The /P value for a set of protection flags: the reserved bits set as the standard
    // requires, the unused bits 1, 2, 7, 8 cleared, and exactly the given flags granted.
    static int32_t PermissionsValue(int flags);

    // Empty when the password can be stored; otherwise a message for the user. Only
    // Latin-1 characters (without NUL) can be stored by the RC4 and AES-128 revisions.
    static QString PasswordProblem(const QString &password);
    // The same for a handler type: type 5 stores any text without NUL (as UTF-8).
    static QString PasswordProblem(const QString &password, int type);

    // Computes P, O, the identifier, the file key and U (and for type 5 OE, UE and Perms).
    // An empty owner password is replaced by the user password; an empty identifier by
    // GenerateDocumentId(). Type 5 takes the passwords as UTF-8 (the text as typed, without
    // further normalisation), the others as Latin-1.
    // Returns false (and computes nothing) when a password has characters that cannot be
    // stored; PasswordProblem says why.
    bool GenerateEncryptionKey(const QString &userPassword, const QString &ownerPassword,
                               int permissionFlags, const QByteArray &documentId);
    // The same on password bytes, of which the first 32 count (127 for type 5).
    void GenerateEncryptionKey(const QByteArray &userPassword, const QByteArray &ownerPassword,
                               int permissionFlags, const QByteArray &documentId);

    // 16 bytes: MD5 of a fresh pdfDocumentId().
    static QByteArray GenerateDocumentId();

    // RC4 types: encrypts length bytes in place and returns true. AES cannot work in
    // place (it adds an IV and padding): types 4 and 5 return false; use EncryptBuffer.
    bool Encrypt(int objectNumber, int generation, uint8_t *data, int length);
    // The encrypted form of data as a new buffer: same length for RC4; for AES a fresh
    // random IV followed by the CBC ciphertext with 1 to 16 bytes of padding.
    QByteArray EncryptBuffer(int objectNumber, int generation, const QByteArray &data);

    // RC4 that reuses the key schedule when the same key comes again.
    void RC4(const uint8_t *key, int keyLength, const uint8_t *input, int inputLength,
             uint8_t *output);

    // The encryption dictionary for these values, "<<" ... ">>", without object header.
    QByteArray EncryptDictionary() const;

    int Type() const { return m_type; }
    int KeyLength() const { return m_keyLength; }
    int Revision() const;
    int Version() const;
    int32_t P() const { return m_p; }
    // 32 bytes, 48 for type 5 (hash, validation salt, key salt).
    QByteArray O() const { return bytes(m_o, m_type == 5 ? 48 : 32); }
    QByteArray U() const { return bytes(m_u, m_type == 5 ? 48 : 32); }
    // Type 5 only (empty otherwise): the file key under the owner and the user password's
    // key (32 bytes each), and the sealed permissions (16 bytes).
    QByteArray OE() const { return m_type == 5 ? bytes(m_oe, 32) : QByteArray(); }
    QByteArray UE() const { return m_type == 5 ? bytes(m_ue, 32) : QByteArray(); }
    QByteArray Perms() const { return m_type == 5 ? bytes(m_perms, 16) : QByteArray(); }
    QByteArray DocumentId() const { return m_documentId; }
    bool HasKey() const { return m_haveKey; }

private:
    static QByteArray bytes(const uint8_t *data, int length)
    {
        return QByteArray(reinterpret_cast<const char *>(data), length);
    }
    void GenerateKeyR6(const QByteArray &userPassword, const QByteArray &ownerPassword);
    void ComputeOwnerKey(const uint8_t userPad[32], const uint8_t ownerPad[32]);
    void ComputeEncryptionKey(const uint8_t userPad[32]);
    int ObjectKey(int objectNumber, int generation, uint8_t key[16]) const;

    QByteArray m_documentId;
    uint8_t m_u[48] = {};
    uint8_t m_o[48] = {};
    uint8_t m_ue[32] = {};
    uint8_t m_oe[32] = {};
    uint8_t m_perms[16] = {};
    int32_t m_p = 0;
    int m_type = 2;
    uint8_t m_fileKey[32] = {};
    int m_keyLength = 5;
    bool m_haveKey = false;
    uint8_t m_rc4Key[16] = {};
    int m_rc4KeyLength = 0;
    uint8_t m_rc4State[256] = {};
    std::unique_ptr<AesContext> m_aes;
};
