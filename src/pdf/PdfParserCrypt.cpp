#include "pdf/PdfParser.h"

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
    PdfObjectHolder encrypt(Resolve(encryptValue));
    if (!encrypt || !encrypt->IsDictOrStream()) {
        debugLog("PdfParser::SetupDecryptor: Cannot read the /Encrypt dictionary.");
        return false;
    }
    debugLog("PdfParser::SetupDecryptor: No security handler is available.");
    return false;
}

int PdfParser::DecryptBytes(char *data, int length, int number, int gen, bool isStream)
{
    Q_UNUSED(data);
    Q_UNUSED(number);
    Q_UNUSED(gen);
    Q_UNUSED(isStream);
    return length;
}

void PdfParser::DeleteDecryptor()
{
    decryptor = nullptr;
}
