// Throughput of the security handler: decrypting streams with RC4 and AES, and the
// per-object key derivation that every string and stream pays.
#include "pdf/PdfObject.h"
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfEncrypt.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The dictionaries are declared before the decryptor built from them, so dec is destroyed first
// and they outlast it.
struct Fixture
{
    std::unique_ptr<PdfDictionary> dict;
    std::unique_ptr<PdfDictionary> cf;
    std::unique_ptr<PdfDecryptor> dec;
    QByteArray cipher;
};

// Encrypts size bytes, then describes the encryption in dictionaries as a PDF file would, so the
// decryptor has to work from them. The password given to Authenticate must be the one the key was
// generated with.
Fixture makeFixture(int type, int size)
{
    Fixture f;
    PdfEncrypt enc(type, 128);
    const QByteArray id = md5Digest("bench");
    enc.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, id);
    f.dict = std::make_unique<PdfDictionary>();
    f.dict->SetKey("Filter", new PdfName("Standard"));
    f.dict->SetKey("V", new PdfNumber(enc.Version()));
    f.dict->SetKey("R", new PdfNumber(enc.Revision()));
    f.dict->SetKey("Length", new PdfNumber(128));
    f.dict->SetKey("P", new PdfNumber(int(enc.P())));
    f.dict->SetKey("O", new PdfString(enc.O()));
    f.dict->SetKey("U", new PdfString(enc.U()));
    f.dict->SetKey("StmF", new PdfName("StdCF"));
    f.cf = std::make_unique<PdfDictionary>();
    auto *std = new PdfDictionary;
    std->SetKey("CFM", new PdfName("AESV2"));
    f.cf->SetKey("StdCF", std);
    f.dec = std::make_unique<PdfDecryptor>(f.dict.get(), f.cf.get(),
                                           reinterpret_cast<const uint8_t *>(id.constData()),
                                           int(id.size()));
    f.dec->Authenticate(QByteArray("u"));
    // Object and generation number go into the object key, so Decrypt needs the same pair, 7 and
    // 0, to get the text back.
    f.cipher = enc.EncryptBuffer(7, 0, QByteArray(size, 'x'));
    return f;
}

void decryptStream(benchmark::State &state, int type)
{
    Fixture f = makeFixture(type, int(state.range(0)));
    // Sized from the ciphertext, since AES adds an initialization vector and padding: by the PDF
    // rules 1024 bytes become 16 + 1040 = 1056.
    std::vector<uint8_t> buffer(size_t(f.cipher.size()));
    for (auto _ : state) {
        // Decrypt works in the buffer it is given, so each pass starts from a fresh copy of the
        // ciphertext; the copy is part of the measured time.
        std::copy(f.cipher.begin(), f.cipher.end(), buffer.begin());
        benchmark::DoNotOptimize(
            f.dec->Decrypt(7, 0, buffer.data(), int(buffer.size()), PdfDecryptor::KindStream));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.cipher.size());
}

void BM_DecryptRc4(benchmark::State &state)
{
    decryptStream(state, 3);
}
void BM_DecryptAes(benchmark::State &state)
{
    decryptStream(state, 4);
}

// Many small strings: the object key (one MD5) dominates.
void BM_DecryptSmallStrings(benchmark::State &state)
{
    Fixture f = makeFixture(3, 16);
    uint8_t buffer[16];
    int object = 0;
    for (auto _ : state) {
        std::copy(f.cipher.begin(), f.cipher.end(), buffer);
        // A new object number each pass, starting at 1, calls for a new object key. RC4 keeps the
        // length, so the 16 bytes fit the buffer.
        benchmark::DoNotOptimize(f.dec->Decrypt(++object, 0, buffer, 16, PdfDecryptor::KindString));
    }
}

} // namespace

BENCHMARK(BM_DecryptRc4)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecryptAes)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecryptSmallStrings);
