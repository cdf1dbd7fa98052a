// The signature value dictionary of a field being signed: a blank /Contents placeholder and
// a provisional /ByteRange whose offsets the in-place signer needs.

#include "writer/QPDFWriter.h"

#include "writer/SignatureUpdate.h"

#include <QCoreApplication>

#include <limits>

int QPDFWriter::writeSignatureDict(pdf_annot_props_t &record)
{
    pdf_signature_t &sig = record.signature;
    // The in-place signer works with 32-bit offsets: a file that has already grown past
    // them cannot be signed, and is refused before the dictionary is written.
    if (m_byteCount + sig.contentsLength + 4096 >= std::numeric_limits<qint32>::max()) {
        fail(QCoreApplication::translate("QPDFWriter", "The file is too large to be signed."));
        return -1;
    }
    // The form gets /SigFlags 3.
    m_signing = true;
    const int n = beginObject(-1, true);
    // The signer patches /ByteRange and /Contents at their byte offsets in the file.
    keepObjectInPlace();
    std::function<QByteArray(const QByteArray &)> encrypt;
    if (encrypting())
        encrypt = [this, n](const QByteArray &bytes) { return encryptBytes(bytes, n); };
    writeRaw(formatSignatureDict(sig, m_byteCount, encrypt));
    return n;
}
