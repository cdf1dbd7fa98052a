/*
 * Turns hex text into bytes and deflates data at level 9 for the filter tests.
 */
#include "pdf/filters/FilterTestSupport.h"

#include <zlib.h>

namespace filtertest {

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

QByteArray zlibCompress(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 9);
    // compress2 has replaced the upper bound in size with the length it wrote.
    out.resize(qsizetype(size));
    return out;
}

} // namespace filtertest
