// Fuzzes the reading side of the standard security handler: encryption dictionaries with
// random entries (or ones a PdfEncrypt made, then disturbed), random passwords, and random
// string and stream data to decrypt.
#include "pdf/PdfObject.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfEncrypt.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Turns the input into a series of choices, read front to back through one DecryptReader, so
// adding or moving a read changes what all later bytes mean for saved inputs. Bits of the first
// byte switch whole steps on: a dictionary from PdfEncrypt, a crypt filter dictionary, a second
// password. someValue then overwrites some entries, and the decryptor built from the result
// authenticates and decrypts whatever bytes are left.
class DecryptReader
{
public:
    DecryptReader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    // Past the end it yields 0, so a short input still runs through every step.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Big-endian: 00 00 01 02 gives 258 and FF FF FF FC gives -4. Shifting an unsigned value
    // avoids signed overflow.
    int32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return int32_t(v);
    }
    // Returns fewer than n bytes when the input runs out, and an empty array when nothing is left.
    QByteArray bytes(int n)
    {
        QByteArray out;
        while (n-- > 0 && m_pos < m_size)
            out += char(m_data[m_pos++]);
        return out;
    }
    QByteArray rest() { return bytes(int(m_size - m_pos)); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The type is chosen without regard to the key, so a number such as R can turn into a string, a
// name or null.
PdfObject *someValue(DecryptReader &in)
{
    switch (in.byte() % 6) {
    case 0:
        return new PdfNumber(double(in.word()));
    case 1:
        // Small integers from -8 to 247; a byte of 12 gives 4.
        return new PdfNumber(int(in.byte()) - 8);
    case 2:
        return new PdfString(in.bytes(in.byte() % 64));
    case 3: {
        static const char *const names[]
            = {"StdCF", "Identity", "AESV2", "AESV3", "V2", "None", "Other", "Standard"};
        return new PdfName(QString::fromLatin1(names[in.byte() % 8]));
    }
    case 4:
        return new PdfBoolean(in.byte() & 1);
    default:
        return new PdfNull;
    }
}

// The index is taken modulo 12, the length of this list, so the two must change together.
const char *const kKeys[]
    = {"Filter", "R", "V", "P", "Length", "U", "O", "UE", "OE", "StmF", "StrF", "EncryptMetadata"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DecryptReader in(data, size);
    const uint8_t mode = in.byte();
    auto dict = std::make_unique<PdfDictionary>();
    const QByteArray id = in.bytes(in.byte() % 20);
    QByteArray password = in.bytes(in.byte() % 40);

    if (mode & 1) {
        // Start from a dictionary a writer made, so that passwords can match.
        PdfEncrypt enc(2 + in.byte() % 3, 40 + in.byte());
        enc.GenerateEncryptionKey(password, in.bytes(in.byte() % 8), in.word(), id);
        dict->SetKey("Filter", new PdfName("Standard"));
        dict->SetKey("V", new PdfNumber(enc.Version()));
        dict->SetKey("R", new PdfNumber(enc.Revision()));
        // KeyLength is in bytes but the Length entry is in bits: 16 becomes 128.
        dict->SetKey("Length", new PdfNumber(enc.KeyLength() * 8));
        dict->SetKey("P", new PdfNumber(int(enc.P())));
        dict->SetKey("O", new PdfString(enc.O()));
        dict->SetKey("U", new PdfString(enc.U()));
        dict->SetKey("StmF", new PdfName("StdCF"));
        dict->SetKey("StrF", new PdfName("StdCF"));
    }
    // Random entries on top.
    const int changes = in.byte() % 8;
    for (int i = 0; i < changes; ++i)
        dict->SetKey(QString::fromLatin1(kKeys[in.byte() % 12]), someValue(in));

    std::unique_ptr<PdfDictionary> cf;
    // Without this bit cf stays null, and the decryptor is built with no crypt filters.
    if (mode & 2) {
        cf = std::make_unique<PdfDictionary>();
        auto *std = new PdfDictionary;
        static const char *const methods[] = {"AESV2", "AESV3", "V2", "None", "Bogus"};
        std->SetKey("CFM", new PdfName(QString::fromLatin1(methods[in.byte() % 5])));
        if (mode & 4)
            std->SetKey("Length", someValue(in));
        // Under "Other", the StdCF that StmF and StrF may name is absent from the dictionary.
        cf->SetKey(mode & 8 ? "StdCF" : "Other", std);
    }

    PdfDecryptor dec(dict.get(), cf.get(), reinterpret_cast<const uint8_t *>(id.constData()),
                     int(id.size()));
    // Swaps in a new password; otherwise the one that PdfEncrypt was given is tried.
    if (mode & 16)
        password = in.bytes(in.byte());
    // The result is ignored on purpose of coverage: decryption below runs after a failed
    // authentication as well.
    dec.Authenticate(password);
    PdfDictionary stream;
    stream.SetKey("Type", someValue(in));
    stream.SetKey("Filter", someValue(in));
    dec.IsClearStream(&stream);

    const QByteArray payload = in.rest();
    // The first byte picks the split: 37 with 10 bytes gives 7 for the string and 3 for the
    // stream. The empty case is apart because a remainder by zero is undefined.
    const int split = payload.isEmpty() ? 0 : int(uint8_t(payload.at(0))) % int(payload.size());
    dec.Decrypt(1, 0, payload.left(split), PdfDecryptor::KindString);
    dec.Decrypt(2, 0, payload.mid(split), PdfDecryptor::KindStream);
    return 0;
}
