#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The RC4 (ARCFOUR) stream cipher; keys of 1 to 256 bytes, no key-stream bytes dropped.

struct rc4_state_t
{
    uint8_t i;
    uint8_t j;
    uint8_t s[256];
};

// Key schedule. An empty key is taken as a single zero byte so the schedule stays defined.
void rc4Init(rc4_state_t *state, const uint8_t *key, size_t keyLength);
// XORs the key stream into the data; output may be the same buffer as input.
void rc4Crypt(rc4_state_t *state, uint8_t *output, const uint8_t *input, size_t length);

// One-shot helper: RC4 of data under key.
QByteArray rc4(const QByteArray &key, const QByteArray &data);
