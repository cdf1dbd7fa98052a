#pragma once

#include <QByteArray>

#include <map>

// Small encoders that the filter tests use to make their inputs.
namespace filtertest {

QByteArray fromHex(const char *hex);
QByteArray zlibCompress(const QByteArray &data);

// LZW with codes packed most significant bit first, a clear code at the start, widths that
// grow one code early, and a clear code whenever the table is about to fill.
inline QByteArray lzwEncode(const QByteArray &data)
{
    QByteArray out;
    unsigned buffer = 0;
    int bits = 0;
    int width = 9;
    auto put = [&](int code) {
        buffer = (buffer << width) | unsigned(code);
        bits += width;
        while (bits >= 8) {
            out.append(char(buffer >> (bits - 8)));
            bits -= 8;
        }
        buffer &= (1u << bits) - 1;
    };
    std::map<QByteArray, int> table;
    int next = 258;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i)
            table[QByteArray(1, char(i))] = i;
        next = 258;
    };
    reset();
    put(256);
    QByteArray w;
    for (char c : data) {
        QByteArray wc = w + c;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        put(table[w]);
        table[wc] = next++;
        width = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
        if (next >= 4094) {
            put(256);
            reset();
            width = 9;
        }
        w = QByteArray(1, c);
    }
    if (!w.isEmpty())
        put(table[w]);
    put(257);
    if (bits > 0)
        out.append(char(buffer << (8 - bits)));
    return out;
}

} // namespace filtertest
