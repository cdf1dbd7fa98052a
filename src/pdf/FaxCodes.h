#pragma once

#include <span>

// The run-length code words of Group 3/Group 4 fax coding, shared by the CCITT fax
// filter and the MMR-coded JBIG2 regions.
struct FaxCode
{
    const char *bits; // the code word as a string of '0' and '1'
    int run; // the run length it stands for
};

// Terminating (0..63) and make-up (64..1728) codes for white runs.
std::span<const FaxCode> faxWhiteCodes();
// Terminating (0..63) and make-up (64..1728) codes for black runs.
std::span<const FaxCode> faxBlackCodes();
// Make-up codes 1792..2560, the same for both colours.
std::span<const FaxCode> faxExtendedMakeUpCodes();
