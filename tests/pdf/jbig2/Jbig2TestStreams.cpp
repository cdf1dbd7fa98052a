/*
 * Encodes rows of '#' and '.' as MMR data and runs finished streams through the decoder, so that
 * tests can compare what they drew with what comes back. mmrRows() counts the runs of each row,
 * and run() writes the code of each count to a BitWriter. decode() goes the other way: it feeds a
 * decoder, copies the page out and destroys the decoder, and Page::rows() prints that copy in the
 * same two characters.
 */
#include "Jbig2TestStreams.h"

namespace jbig2test {

namespace {

// Terminating and make-up codes up to 127 pixels, enough for the test rows.
const char *const kWhite[] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char *const kBlack[] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Writes one run of 0 to 127 pixels. Length 70 gives the make-up code for 64 and then entry 6;
// length 64 gives the make-up code and then entry 0, since a terminating code must close the run
// even when nothing is left.
void run(BitWriter &w, int length, bool black)
{
    if (length >= 64) {
        w.bits(black ? "0000001111" : "11011"); // make-up 64
        length -= 64;
    }
    w.bits(black ? kBlack[length] : kWhite[length]);
}

} // namespace

QByteArray mmrRows(const QStringList &rows)
{
    // Every row in horizontal mode (pairs of white and black runs, the last pair ending at
    // the row's end), which does not depend on the row above.
    BitWriter w;
    for (const QString &row : rows) {
        int x = 0;
        const int width = int(row.size());
        // The row "##......" gives white 0, black 2, then white 6, black 0: a pair starts with
        // white even when that run is empty. A row may hold only the two characters, as x moves on
        // by what the two counts found.
        while (x < width) {
            int white = 0;
            while (x + white < width && row[x + white] == QLatin1Char('.'))
                ++white;
            int black = 0;
            while (x + white + black < width && row[x + white + black] == QLatin1Char('#'))
                ++black;
            w.bits("001");
            run(w, white, false);
            run(w, black, true);
            x += white + black;
        }
    }
    // The end-of-block code, which is the end-of-line code twice.
    w.bits("000000000001000000000001");
    w.align();
    return w.bytes();
}

QStringList Page::rows() const
{
    QStringList out;
    for (int y = 0; y < height; ++y) {
        QString r;
        for (int x = 0; x < width; ++x)
            r += pixels[y * width + x] ? QLatin1Char('#') : QLatin1Char('.');
        out << r;
    }
    return out;
}

Page decode(const QByteArray &data, const QByteArray &globals, qint64 w, qint64 h)
{
    Jbig2Decoder *d = nullptr;
    jbig2Create(&d);
    jbig2SetImageSize(&d, w, h);
    jbig2Decode(&d, reinterpret_cast<const uint8_t *>(data.constData()), data.size(),
                globals.isEmpty() ? nullptr
                                  : reinterpret_cast<const uint8_t *>(globals.constData()),
                globals.size());
    Page p;
    // Without page data the Page stays as constructed, with present false and size 0. The pixels
    // are copied before the decoder is destroyed, so the Page does not depend on it.
    if (const uint8_t *px = jbig2PageData(&d)) {
        p.present = true;
        p.width = jbig2PageWidth(&d);
        p.height = jbig2PageHeight(&d);
        p.pixels = QByteArray(reinterpret_cast<const char *>(px), jbig2PageByteSize(&d));
    }
    jbig2Destroy(&d);
    return p;
}

} // namespace jbig2test
