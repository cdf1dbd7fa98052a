#pragma once

#include <QByteArray>

class PdfDecryptor;

// The protection of an opened encrypted file, for a save that keeps it: the new file is
// encrypted under the same file key by the same handler, with the file's encryption
// dictionary written unchanged and the first /ID string kept (revisions 2 to 4 derive the
// key from it). The same passwords then open it with the same permissions, and no
// password needs to be known: the opened handler already holds the key. A file whose
// embedded files alone are encrypted with AES-256 and that was opened without the password
// has a handler without the key: everything else is in clear, and its embedded files are
// written as stored (pdf_attachment_t::storedFile).
struct pdf_file_security_t
{
    // The authenticated handler of the open file; it belongs to the file's parser and is
    // valid while that parser is open.
    const PdfDecryptor *decryptor = nullptr;
    // The encryption dictionary, "<<" ... ">>", its values resolved and its strings
    // hexadecimal (the dictionary itself is never encrypted).
    QByteArray encryptDictionary;
    // The first string of the trailer's /ID.
    QByteArray firstId;
    // The /P value of the file.
    qint32 permissions = 0;
    // False when the file keeps its metadata stream in clear.
    bool encryptMetadata = true;
};
