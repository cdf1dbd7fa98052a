#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/PdfFileSecurity.h"

#include <QCoreApplication>

#include <memory>

// The parser's side of the security handler: reading the trailer's /Encrypt, creating the
// decryptor, and decrypting strings and stream data with the holding object's numbers.

namespace {

// Replaces the references inside a copied value by copies of what they name, a few levels
// deep, so that the value can be written into another file on its own.
void resolveReferences(PdfParser &parser, PdfObject *object, int depth)
{
    if (!object || depth <= 0)
        return;
    auto resolveSlot = [&](PdfObject *&slot) {
        if (slot && slot->IsReference()) {
            PdfObjectHolder target(parser.Resolve(slot));
            PdfObject *copy = target ? PdfObject::Clone(target.get()) : new PdfNull();
            delete slot;
            slot = copy;
        }
        resolveReferences(parser, slot, depth - 1);
    };
    if (object->type == PdfTypeDictionary) {
        auto &entries = static_cast<PdfDictionary *>(object)->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            resolveSlot(it.value());
    } else if (object->type == PdfTypeArray) {
        for (PdfObject *&item : static_cast<PdfArray *>(object)->items)
            resolveSlot(item);
    }
}

} // namespace

QString PdfParser::ownCryptFilterName(const PdfObject *streamDict)
{
    // A /Crypt filter comes first in the chain; its name is in its /DecodeParms.
    const PdfObject *filter = PdfObject::Lookup(streamDict, QStringLiteral("Filter"));
    const PdfObject *params = PdfObject::Lookup(streamDict, QStringLiteral("DecodeParms"));
    if (filter && filter->type == PdfTypeArray) {
        filter = PdfObject::ArrayItem(filter, 0);
        params = params && params->type == PdfTypeArray ? PdfObject::ArrayItem(params, 0) : nullptr;
    }
    if (!PdfObject::IsNameOf(filter, QStringLiteral("Crypt")))
        return QString();
    const PdfObject *name = PdfObject::Lookup(params, QStringLiteral("Name"));
    return name && name->IsName() ? PdfObject::TextOf(name) : QString();
}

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
    // No decryptor while the dictionary is read: its strings, and those of the objects it
    // names, are never encrypted.
    DeleteDecryptor();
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
    // Some writers store the values of /Encrypt, /CF or of each crypt filter as objects of
    // their own: the decryptor reads copies with those references replaced.
    auto ownedCopy = [](const PdfObject *object) {
        PdfObject *copy = PdfObject::Clone(object);
        if (copy)
            copy->callerOwns = true;
        return copy;
    };
    encrypt.reset(ownedCopy(encrypt.get()));
    resolveReferences(*this, encrypt.get(), 1);
    PdfObjectHolder cryptFilters(Resolve(PdfObject::Lookup(encrypt.get(), "CF")));
    if (cryptFilters) {
        cryptFilters.reset(ownedCopy(cryptFilters.get()));
        resolveReferences(*this, cryptFilters.get(), 2);
    }

    decryptor = new PdfDecryptor(encrypt.get(), cryptFilters.get(),
                                 reinterpret_cast<const uint8_t *>(id.constData()), int(id.size()));
    // A handler or algorithm this reader lacks, or a damaged dictionary: no password can
    // help, so the file is reported unreadable instead of asking for one.
    if (!decryptor->IsOk())
        return false;
    if (!decryptor->Authenticate(password)) {
        // Strings and streams in clear: the document reads without the password, and only
        // its embedded files wait for it (UnlockEmbeddedFiles).
        if (decryptor->EmbeddedFilesOnly()) {
            debugLog("PdfParser::SetupDecryptor: Only the embedded files are encrypted; the "
                     "document opens without their password.");
            return true;
        }
        debugLog("PdfParser::SetupDecryptor: Bad password.");
        return false;
    }
    return true;
}

bool PdfParser::EmbeddedFilesLocked() const
{
    return encrypted && decryptor && !decryptor->IsAuthenticated();
}

bool PdfParser::GetFileSecurity(pdf_file_security_t &security)
{
    if (!encrypted || !decryptor)
        return false;
    // Opened without the password, a file whose embedded files alone are encrypted with
    // AES-256 keeps its protection too: everything else is written in clear, as its crypt
    // filters say, and its embedded files as stored (the AES-256 key is the same for every
    // object, so their bytes still decrypt with it).
    if (!decryptor->IsAuthenticated()
        && !(EmbeddedFilesLocked() && decryptor->EmbeddedFileMethod() == PdfCryptAESV3))
        return false;
    // Read as when the decryptor was set up, with no decryptor: the dictionary's strings
    // are never encrypted, also when its object header names another number than the
    // trailer's reference (a damaged file), which would otherwise decrypt them as that
    // object's and write /O and /U values that no password opens.
    PdfDecryptor *active = decryptor;
    decryptor = nullptr;
    PdfObjectHolder encrypt(Resolve(PdfObject::Lookup(trailer, "Encrypt")));
    std::unique_ptr<PdfObject> copy;
    if (encrypt && encrypt->type == PdfTypeDictionary) {
        copy.reset(PdfObject::Clone(encrypt.get()));
        resolveReferences(*this, copy.get(), 4);
    }
    decryptor = active;
    if (!copy)
        return false;
    security.decryptor = decryptor;
    security.encryptDictionary = pdfSerialized(copy.get(), PdfSerializeOptions {true, {}, -1});
    security.firstId.clear();
    {
        PdfObjectHolder ids(Resolve(PdfObject::Lookup(trailer, "ID")));
        PdfObject *first = PdfObject::ArrayItem(ids.get(), 0);
        if (first && first->IsString())
            security.firstId = static_cast<PdfString *>(first)->bytes;
    }
    security.permissions = decryptor->Permissions();
    security.encryptMetadata = decryptor->EncryptMetadata();
    return true;
}

int PdfParser::DecryptBytes(char *data, int length, int number, int gen, bool isStream,
                            const PdfObject *streamDict)
{
    if (!decryptor || length <= 0 || number == encryptObjectNumber)
        return length;
    if (isStream && streamDict && decryptor->IsClearStream(streamDict))
        return length;
    // A stream whose own /Crypt filter names a filter of /CF is decrypted by that filter,
    // whatever its kind (embedded files often name theirs).
    const QString own = isStream ? ownCryptFilterName(streamDict) : QString();
    if (!own.isEmpty() && decryptor->HasNamedFilter(own))
        return decryptor->DecryptNamed(number, gen, reinterpret_cast<uint8_t *>(data), length, own);
    PdfDecryptor::DataKind kind = isStream ? PdfDecryptor::KindStream : PdfDecryptor::KindString;
    if (isStream && PdfObject::IsNameOf(PdfObject::Lookup(streamDict, "Type"), "EmbeddedFile"))
        kind = PdfDecryptor::KindEmbeddedFile;
    return decryptor->Decrypt(number, gen, reinterpret_cast<uint8_t *>(data), length, kind);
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
