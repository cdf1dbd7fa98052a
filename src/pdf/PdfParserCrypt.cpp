#include "pdf/PdfParser.h"
#include "pdf/crypt/PdfDecryptor.h"

#include <QCoreApplication>

// The parser's side of the security handler: reading the trailer's /Encrypt, creating the
// decryptor, and decrypting strings and stream data with the holding object's numbers.

bool PdfParser::SetupDecryptor()
{
    PdfObject *encryptValue = PdfObject::Lookup(trailer, "Encrypt");
    if (!encryptValue || encryptValue->IsNull())
        return true;
    // From here on the file counts as encrypted: it is never repaired, and a failure
    // reads as a password that is missing or wrong.
    encrypted = true;
    if (encryptValue->IsReference())
        encryptObjectNumber = encryptValue->objectNumber;
    PdfObjectHolder encrypt(Resolve(encryptValue));
    if (!encrypt || !encrypt->IsDictOrStream()) {
        debugLog("PdfParser::SetupDecryptor: Cannot read the /Encrypt dictionary.");
        return false;
    }

    // The first string of /ID, copied before a resolved /ID goes.
    QByteArray id;
    {
        PdfObjectHolder ids(Resolve(PdfObject::Lookup(trailer, "ID")));
        PdfObject *first = PdfObject::ArrayItem(ids.get(), 0);
        if (first && first->IsString())
            id = static_cast<PdfString *>(first)->bytes;
    }
    PdfObjectHolder cryptFilters(Resolve(PdfObject::Lookup(encrypt.get(), "CF")));

    DeleteDecryptor();
    decryptor = new PdfDecryptor(encrypt.get(), cryptFilters.get(),
                                 reinterpret_cast<const uint8_t *>(id.constData()), int(id.size()));
    // A handler or algorithm this reader lacks, or a damaged dictionary: no password can
    // help, so the file is reported unreadable instead of asking for one.
    if (!decryptor->IsOk())
        return false;
    if (!decryptor->Authenticate(password)) {
        debugLog("PdfParser::SetupDecryptor: Bad password.");
        return false;
    }
    return true;
}

int PdfParser::DecryptBytes(char *data, int length, int number, int gen, bool isStream,
                            const PdfObject *streamDict)
{
    if (!decryptor || length <= 0 || number == encryptObjectNumber)
        return length;
    if (isStream && streamDict && decryptor->IsClearStream(streamDict))
        return length;
    return decryptor->Decrypt(number, gen, reinterpret_cast<uint8_t *>(data), length,
                              isStream ? PdfDecryptor::KindStream : PdfDecryptor::KindString);
}

void PdfParser::DeleteDecryptor()
{
    delete decryptor;
    decryptor = nullptr;
}

int PdfParser::OpenResult() const
{
    if (IsLoaded())
        return 0;
    // Only a missing or wrong password is worth asking again for; an encrypted file that
    // failed after its password was accepted is damaged.
    if (encrypted && decryptor && decryptor->IsOk() && !decryptor->IsAuthenticated())
        return 1;
    return -1;
}

QString PdfParser::EncryptionProblem() const
{
    if (!encrypted || IsLoaded())
        return QString();
    if (!decryptor) {
        return QCoreApplication::translate(
            "PdfParser", "The encryption dictionary of the document cannot be read.");
    }
    return decryptor->Problem();
}
