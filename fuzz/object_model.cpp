// Exercises the byte stream and the object model with arbitrary bytes: the stream round
// trip, string text decoding (Latin-1 and UTF-16 with surrogates), and containers built
// from the input with the typed accessors run over them.
#include "pdf/PdfObject.h"
#include "pdf/StreamDevice.h"

#include <cstddef>
#include <cstdint>

// Checks that a StreamDevice gives back the bytes written to it, then builds an array and a
// dictionary of mixed values and runs typed accessors over them, whether or not a value has the
// type asked for. The array is put into the dictionary and the dictionary into a stream, so the
// one delete near the end is for the stream alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const int n = int(size > 65536 ? 65536 : size);

    StreamDevice s;
    s.write(bytes, n);
    s.close();
    QByteArray back;
    // The loop ends on lastCount(), not on the byte's value, so zero and 0xFF bytes in the data do
    // not cut it short.
    for (int c = s.readByte(); s.lastCount() > 0; c = s.readByte())
        back.append(char(c));
    if (back != QByteArray(bytes, n))
        __builtin_trap();
    // The read can ask for more than is left: with n = 100 it starts at 50 and wants 64 bytes
    // where 50 remain.
    s.seek(n / 2);
    char buf[64];
    s.read(buf, int(sizeof buf));

    // Each byte picks the kind of the next value; the bytes after it feed the value.
    auto *dict = new PdfDictionary;
    auto *array = new PdfArray;
    for (int i = 0; i + 1 < n; i += 2) {
        const int chunk = 1 + (uint8_t(bytes[i + 1]) % 8);
        // The chunk starts at the kind byte itself and is cut at the end of the input: with n =
        // 10, i = 8 and chunk = 5 it holds 2 bytes.
        const QByteArray part(bytes + i, i + chunk <= n ? chunk : n - i);
        PdfObject *value = nullptr;
        switch (uint8_t(bytes[i]) % 7) {
        case 0:
            value = new PdfNumber(double(int8_t(bytes[i + 1])) * 1.5);
            break;
        case 1:
            value = new PdfBoolean(bytes[i + 1] & 1);
            break;
        case 2:
            value = new PdfString(part);
            break;
        case 3:
            value = new PdfName(QString::fromLatin1(part));
            break;
        case 4:
            value = new PdfNull;
            break;
        case 5:
            value = new PdfLiteral(PdfLiteralKeyword, QString::fromLatin1(part));
            break;
        default:
            value = nullptr;
        }
        // Since i is even, values go to the array and the dictionary in turn; a null pointer is
        // appended to the array but kept out of the dictionary.
        if (i % 4 == 0) {
            array->Append(value);
        } else if (value) {
            dict->SetKey(QString::fromLatin1(part.left(2)), value);
        }
    }
    // Starts one below the first index and ends one past the last, to reach the out-of-range
    // cases.
    for (int i = -1; i <= array->ArraySize(); ++i) {
        PdfObject::ArrayNumber(array, i);
        array->GetItemBool(i);
        array->GetItemText(i);
        PdfObject::IntOf(array->GetItem(i));
        PdfObject::TextOf(array->GetItem(i));
    }
    array->ArrayRect();
    PdfObject::MatrixOf(array);
    // Keys taken from the input have at most two characters, so this one cannot replace any of
    // them.
    dict->SetKey("Arr", array);
    for (auto it = dict->entries.cbegin(); it != dict->entries.cend(); ++it) {
        dict->GetKeyRect(it.key());
        dict->GetKeyMatrix(it.key());
        dict->LookupBool(it.key());
        PdfObject::KeyNumber(dict, it.key());
    }
    auto *stream = new PdfStream(0);
    stream->dict = dict;
    stream->SetData(new StreamDevice(QByteArray(bytes, n)));
    QByteArray out;
    stream->GetData(out);
    stream->GetKeyInt("Length", "L");
    stream->GetKeyRect("Arr");
    stream->GetObjectOffset(n);
    delete stream;

    PdfString whole(bytes, n);
    (void)whole.text.size();
    return 0;
}
