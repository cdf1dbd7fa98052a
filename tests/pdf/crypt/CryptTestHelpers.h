#pragma once

// Builds encryption dictionaries for the handler tests.

#include "pdf/PdfObject.h"
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/PdfEncrypt.h"
#include "pdf/crypt/Sha256.h"

#include <QByteArray>

#include <memory>

namespace crypttest {

inline PdfName *name(const char *text)
{
    return new PdfName(QString::fromLatin1(text));
}

// The /Encrypt dictionary that a PdfEncrypt writes, as parsed objects.
inline std::unique_ptr<PdfDictionary> dictionaryFor(const PdfEncrypt &enc)
{
    auto d = std::make_unique<PdfDictionary>();
    d->SetKey("Filter", name("Standard"));
    d->SetKey("V", new PdfNumber(enc.Version()));
    d->SetKey("R", new PdfNumber(enc.Revision()));
    d->SetKey("Length", new PdfNumber(enc.KeyLength() * 8));
    d->SetKey("P", new PdfNumber(int(enc.P())));
    d->SetKey("O", new PdfString(enc.O()));
    d->SetKey("U", new PdfString(enc.U()));
    if (enc.Type() == 4) {
        d->SetKey("StmF", name("StdCF"));
        d->SetKey("StrF", name("StdCF"));
    }
    return d;
}

// /CF with one StdCF filter of the given method.
inline std::unique_ptr<PdfDictionary> cryptFilters(const char *method, int length)
{
    auto cf = std::make_unique<PdfDictionary>();
    auto *std = new PdfDictionary;
    std->SetKey("CFM", name(method));
    std->SetKey("Length", new PdfNumber(length));
    cf->SetKey("StdCF", std);
    return cf;
}

// A revision 5 dictionary for the given passwords and 32-byte file key, computed the way
// revision 5 writers do (SHA-256 with 8-byte salts, AES-256 wrapped key).
inline std::unique_ptr<PdfDictionary> revision5For(const QByteArray &user, const QByteArray &owner,
                                                   const QByteArray &fileKey, int p)
{
    const QByteArray uSalts("uvalidukeysalt.."); // 8 validation + 8 key salt bytes
    const QByteArray oSalts("ovalidokeysalt..");
    const QByteArray u = sha256Digest(user + uSalts.left(8)) + uSalts;
    const QByteArray o = sha256Digest(owner + oSalts.left(8) + u) + oSalts;
    auto wrap = [&fileKey](const QByteArray &key) {
        aes_context_t ctx;
        aesSetEncryptKey(&ctx, reinterpret_cast<const uint8_t *>(key.constData()), 256);
        QByteArray out(32, '\0');
        uint8_t iv[16] = {};
        aesCryptCbc(&ctx, AesEncrypt, 32, iv, reinterpret_cast<const uint8_t *>(fileKey.data()),
                    reinterpret_cast<uint8_t *>(out.data()));
        return out;
    };
    auto d = std::make_unique<PdfDictionary>();
    d->SetKey("Filter", name("Standard"));
    d->SetKey("V", new PdfNumber(5));
    d->SetKey("R", new PdfNumber(5));
    d->SetKey("Length", new PdfNumber(256));
    d->SetKey("P", new PdfNumber(p));
    d->SetKey("U", new PdfString(u));
    d->SetKey("O", new PdfString(o));
    d->SetKey("UE", new PdfString(wrap(sha256Digest(user + uSalts.mid(8, 8)))));
    d->SetKey("OE", new PdfString(wrap(sha256Digest(owner + oSalts.mid(8, 8) + u))));
    d->SetKey("StmF", name("StdCF"));
    d->SetKey("StrF", name("StdCF"));
    return d;
}

inline const uint8_t *bytes(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

} // namespace crypttest
