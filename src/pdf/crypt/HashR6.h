#pragma once

#include <cstddef>
#include <cstdint>

// The password hash of revision 6 of the standard security handler (AES-256, as written by
// current PDF writers): SHA-256 of password, salt and user key data, then rounds of
// AES-128-CBC over 64 repetitions of (password, hash, user data), each round hashed again
// with SHA-256, -384 or -512 as the encrypted bytes choose, until at least 64 rounds ran
// and the last encrypted byte allows the end. `userData` is the 48 bytes of /U for owner
// checks, or null. Writes 32 bytes.
void hashR6(const uint8_t *password, size_t passwordLength, const uint8_t salt[8],
            const uint8_t *userData, uint8_t out[32]);
