// The filter chain with a fuzzed stream dictionary: the input is a dictionary in PDF syntax,
// a line "stream", and the stream's bytes. Filter lists, parameter arrays and their values
// all come from the input.
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf("\nstream\n");
    if (split < 0 || split > 4096)
        return 0;
    PdfParser parser(input.constData(), int(split));
    PdfObject *object = parser.ParseObject();
    if (!object || !object->IsDictionary()) {
        delete object;
        return 0;
    }
    PdfStream stream;
    stream.dict = static_cast<PdfDictionary *>(object);
    stream.SetData(new StreamDevice(input.mid(split + 8)));
    parser.GetStreamBytes(&stream);
    QByteArray out;
    stream.GetData(out);
    return 0;
}
