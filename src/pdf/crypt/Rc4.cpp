/*
 * Turns a key into a shuffled table of 256 bytes and XORs the stream drawn from it into data, so
 * the same steps encrypt and decrypt, with the position kept in the state from one rc4Crypt call
 * to the next.
 */
#include "pdf/crypt/Rc4.h"

#include <utility>

void rc4Init(rc4_state_t *state, const uint8_t *key, size_t keyLength)
{
    static const uint8_t zero = 0;
    if (!key || keyLength == 0) {
        key = &zero;
        keyLength = 1;
    }
    for (int k = 0; k < 256; ++k)
        state->s[k] = uint8_t(k);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        // A short key repeats: with 5 key bytes, step 7 takes key[2].
        j = uint8_t(j + state->s[i] + key[i % keyLength]);
        std::swap(state->s[i], state->s[j]);
    }
    state->i = 0;
    state->j = 0;
}

void rc4Crypt(rc4_state_t *state, uint8_t *output, const uint8_t *input, size_t length)
{
    uint8_t i = state->i;
    uint8_t j = state->j;
    uint8_t *s = state->s;
    for (size_t k = 0; k < length; ++k) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        std::swap(s[i], s[j]);
        // The input byte is read before its slot is written, so both pointers may name one buffer.
        output[k] = input[k] ^ s[uint8_t(s[i] + s[j])];
    }
    state->i = i;
    state->j = j;
}

QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    rc4_state_t state;
    rc4Init(&state, reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()));
    QByteArray out(data.size(), '\0');
    rc4Crypt(&state, reinterpret_cast<uint8_t *>(out.data()),
             reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    return out;
}
