// ISO 8859-1 and UTF-8 conversions for the portable [Setup] reading.
#include "latin1_codec.h"

namespace {

// Each byte is widened as unsigned, so 0xE9 becomes U+00E9 and not a negative value; the unsigned
// argument is ignored.
std::wstring Latin1(const std::string& stored, unsigned) {
    std::wstring text;
    for (char c : stored) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

std::string ToUtf8(const std::wstring& text) {
    std::string bytes;
    for (wchar_t wide : text) {
        uint32_t c = static_cast<uint32_t>(wide);
        // Values past U+10FFFF and lone surrogate halves have no UTF-8 form, so they are written
        // as U+FFFD (EF BF BD).
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 11 bits: U+00E9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
            bytes += static_cast<char>(0xC0 | c >> 6);
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | c >> 12);
            bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | c >> 18);
            bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // A continuation byte, or 0xF8 and above, as the lead gives -1; good then starts false, so
        // kSmallest is never indexed with -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = extra <= 0 ? lead : lead & (0x3F >> extra);
        bool good = extra >= 0;
        for (int k = 1; good && k <= extra; k++) {
            good = i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
            if (good) c = c << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms fail the kSmallest test: C0 80 decodes to 0, which is below 0x80.
        if (!good || c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            text += L'\xFFFD';
            // Only the lead byte is skipped, so each bad byte yields its own U+FFFD: C0 80 gives
            // two.
            i++;
            continue;
        }
        text += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return text;
}

}  // namespace

const SetupTextCodec kLatin1Codec = {Latin1, ToUtf8, FromUtf8};
