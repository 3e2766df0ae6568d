// A stand-in for the setup program's text conversions, for the tests and
// the fuzz target on Linux: stored values as ISO 8859-1 (code page 28591;
// the code page argument is ignored), UTF-8 strict both ways (what is not
// UTF-8, or no character, becomes U+FFFD as Windows makes it).
#ifndef TESTS_SETUP_LATIN1_CODEC_H
#define TESTS_SETUP_LATIN1_CODEC_H

#include "setup_keys.h"

extern const SetupTextCodec kLatin1Codec;

#endif
