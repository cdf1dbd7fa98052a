// The signature value dictionary of a field being signed: a blank /Contents placeholder and
// a provisional /ByteRange whose offsets the in-place signer needs.

#include "writer/QPDFWriter.h"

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
    const bool pdfA = m_pdfA;
    // Texts as hexadecimal strings; the form gets /SigFlags 3.
    m_pdfA = true;
    m_signing = true;
    while (sig.byteRange.size() < 4)
        sig.byteRange.append(0);
    const int n = beginObject(-1, true);
    xprintf("<<\n/Contents<");
    sig.byteRange[1] = int(m_byteCount - 1);
    writeRaw(sig.contents.toHex().toUpper());
    writeRaw(QByteArray(qMax(0, sig.contentsLength), ' '));
    sig.byteRange[2] = int(m_byteCount + 1);
    xprintf(">\n/Name");
    writeString(sig.name, n);
    xprintf("\n/Reason");
    writeString(sig.reason, n);
    xprintf("\n/ContactInfo");
    writeString(sig.contactInfo, n);
    xprintf("\n/Location");
    writeString(sig.location, n);
    xprintf("\n/Filter ");
    writeName(sig.filter);
    xprintf("\n/SubFilter ");
    writeName(sig.subFilter);
    if (!sig.type.isEmpty()) {
        xprintf("\n/Type ");
        writeName(sig.type);
    }
    if (!sig.fieldType.isEmpty()) {
        xprintf("\n/FT ");
        writeName(sig.fieldType);
    }
    xprintf("\n/M");
    const QByteArray time = sig.signingTime.toLatin1();
    if (m_encrypt && m_security) {
        writeRaw("<" + encryptBytes(time, n).toHex().toUpper() + ">");
    } else {
        writeRaw("(");
        writeEscapedBytes(time, n);
        writeRaw(")");
    }
    xprintf("\n/ByteRange [");
    for (int i = 0; i < sig.byteRange.size(); ++i) {
        if (i > 0)
            xprintf(" ");
        // The fourth number is the offset of its own first digit, patched by the signer.
        if (i == 3)
            sig.byteRange[3] = int(m_byteCount);
        xprintf("%d", sig.byteRange.at(i));
    }
    xprintf("]          \n>>\nendobj\n");
    m_pdfA = pdfA;
    return n;
}
