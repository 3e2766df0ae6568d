// Conversions between Unicode and a single-byte code page through a table of
// the code page's 256 characters, which the system supplies once
// (the extraction engine): both directions and the comparison then follow the same
// rules on every platform, and only exact characters are ever taken.
#include "code_page.h"

#include "extract/extract.h"
#include "tool_platform.h"

using extract::kNoCharacter;
using extract::LoadCodePageCharacters;

namespace {

// U+FFFD, the Unicode replacement character, which Decode gives for undefined bytes.
constexpr uint32_t kReplacement = 0xFFFD;
// The only numbers Load accepts; any other fails before the system is asked.
const unsigned kSupported[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

}  // namespace

bool CodePage::Load(unsigned number, std::string* reason) {
    bool supported = false;
    for (unsigned known : kSupported) supported = supported || known == number;
    if (!supported) {
        *reason = "code page " + std::to_string(number) +
                  " is not supported: use a single-byte Windows code page (874, 1250 to 1258)";
        return false;
    }
    if (!LoadCodePageCharacters(number, characters_)) {
        *reason = "code page " + std::to_string(number) + " is not known to this system";
        return false;
    }
    // number_ and bytes_ change only once both checks have passed.
    bytes_.clear();
    for (unsigned byte = 0; byte < 256; byte++) {
        // Bytes equal to kNoCharacter get no reverse entry. When two bytes give the same
        // character, emplace keeps the lower byte, so Encode always writes that one.
        if (characters_[byte] != kNoCharacter) bytes_.emplace(characters_[byte], static_cast<unsigned char>(byte));
    }
    number_ = number;
    return true;
}

bool CodePage::Encode(const std::u32string& text, std::string* bytes) const {
    bytes->clear();
    for (char32_t c : text) {
        auto found = bytes_.find(static_cast<uint32_t>(c));
        // A character with no exact byte ends encoding; `bytes` then holds only what came before
        // it.
        if (found == bytes_.end()) return false;
        bytes->push_back(static_cast<char>(found->second));
    }
    return true;
}

std::u32string CodePage::Decode(const std::string& bytes) const {
    std::u32string text;
    // Never fails, and each byte yields exactly one code point.
    for (unsigned char byte : bytes) {
        uint32_t c = characters_[byte];
        text.push_back(static_cast<char32_t>(c == kNoCharacter ? kReplacement : c));
    }
    return text;
}

std::u32string CodePage::Fold(const std::string& bytes) const { return extract::FoldName(characters_, bytes); }

bool DecodeUtf8(const std::string& text, std::u32string* decoded) {
    decoded->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes. A lone continuation byte (0x80 to
        // 0xBF) or a lead of 0xF8 and above gives -1.
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        if (extra < 0) return false;
        // The mask keeps the lead's payload bits: 0x1F for one extra byte, 0x0F for two, 0x07 for
        // three. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is "é".
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) {
            if (i + static_cast<size_t>(k) >= text.size()) return false;
            unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF, and
        // surrogates.
        if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        decoded->push_back(static_cast<char32_t>(c));
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string EncodeUtf8(const std::u32string& text) {
    std::string bytes;
    // Example: U+20AC gives E2 82 AC.
    for (char32_t wide : text) {
        uint32_t c = static_cast<uint32_t>(wide);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

namespace {

// A path's text is bytes (UTF-8) or UTF-16 units, as the platform has it.
template <typename String>
bool ToUnicode(const String& native, std::u32string* text) {
    // The branch is chosen at compile time from the code unit size: 1 byte means UTF-8, otherwise
    // UTF-16.
    if constexpr (sizeof(typename String::value_type) == 1) {
        return DecodeUtf8(native, text);
    } else {
        text->clear();
        for (size_t i = 0; i < native.size(); i++) {
            uint32_t c = static_cast<uint16_t>(native[i]);
            // A high surrogate followed by a low one forms one code point. Example: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate passes through
            // as its own value, so this direction always succeeds.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < native.size()) {
                uint32_t low = static_cast<uint16_t>(native[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i++;
                }
            }
            text->push_back(static_cast<char32_t>(c));
        }
        return true;
    }
}

template <typename String>
void FromUnicode(const std::u32string& text, String* native) {
    if constexpr (sizeof(typename String::value_type) == 1) {
        *native = EncodeUtf8(text);
    } else {
        native->clear();
        for (char32_t wide : text) {
            uint32_t c = static_cast<uint32_t>(wide);
            // The reverse of the pairing above: the value minus 0x10000 is split into its high 10
            // bits and low 10 bits.
            if (c >= 0x10000) {
                c -= 0x10000;
                native->push_back(static_cast<typename String::value_type>(0xD800 + (c >> 10)));
                native->push_back(static_cast<typename String::value_type>(0xDC00 + (c & 0x3FF)));
            } else {
                native->push_back(static_cast<typename String::value_type>(c));
            }
        }
    }
}

}  // namespace

bool NativeToUnicode(const std::filesystem::path& name, std::u32string* text) {
    return ToUnicode(name.native(), text);
}

std::filesystem::path UnicodeToNative(const std::u32string& text) {
    std::filesystem::path::string_type native;
    FromUnicode(text, &native);
    return std::filesystem::path(native);
}
