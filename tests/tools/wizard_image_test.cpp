// The check of --wizard-image: which files become the wizard's picture and
// which are refused with a reason, and the packed bitmap stored in their
// place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ship_options.h"

namespace {

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// A BMP file as a paint program writes it: BITMAPINFOHEADER, the palette a
// bit depth of 8 or less has, rows padded to four bytes.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits = 24) {
    uint32_t palette = bits <= 8 ? 4u << bits : 0;
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    uint64_t stride = (static_cast<uint64_t>(width > 0 ? width : 0) * bits + 31) / 32 * 4;
    // A size too large to make is described by its headers alone.
    bool huge = width > 65536 || rows > 65536 || stride * rows > (8u << 20);
    uint64_t pixels = huge ? 0 : stride * rows;
    std::vector<uint8_t> bytes(54 + palette + pixels, 0x5A);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    Put32(bytes, 6, 0);
    Put32(bytes, 10, 54 + palette);
    Put32(bytes, 14, 40);
    Put32(bytes, 18, static_cast<uint32_t>(width));
    Put32(bytes, 22, static_cast<uint32_t>(height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, bits);
    Put32(bytes, 30, 0);
    Put32(bytes, 34, static_cast<uint32_t>(pixels));
    Put32(bytes, 38, 3780);
    Put32(bytes, 42, 3780);
    Put32(bytes, 46, 0);
    Put32(bytes, 50, 0);
    return bytes;
}

template <typename Change>
std::vector<uint8_t> With(std::vector<uint8_t> bytes, Change change) {
    change(bytes);
    return bytes;
}

}  // namespace

// Each file, accepted or refused with the reason the tool prints.
TEST(WizardImage, AcceptsBitmapsOfTheRightSizeAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // a part of the reason; null: accepted
    };
    const std::vector<uint8_t> good = Bmp(164, 314);
    const std::vector<uint8_t> palette = Bmp(164, 314, 8);
    const Case kCases[] = {
        {"24-bit at 96 dots per inch", good, nullptr},
        {"32-bit for 144 dots per inch, top-down", Bmp(246, -471, 32), nullptr},
        {"8-bit with its palette", palette, nullptr},
        {"1-bit, the smallest allowed", Bmp(82, 157, 1), nullptr},
        {"the largest allowed", Bmp(656, 1256, 32), nullptr},
        {"a PNG file", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "a PNG picture"},
        {"a GIF file", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, "a GIF or JPEG"},
        {"a text file", {'h', 'e', 'l', 'l', 'o'}, "not a BMP picture"},
        {"an empty file", {}, "not a BMP picture"},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 30), "truncated: 30 bytes"},
        {"cut inside the pixels", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated: 164x314 pixels need"},
        {"cut inside the palette", std::vector<uint8_t>(palette.begin(), palette.begin() + 500),
         "truncated: its colour table ends at 1078"},
        {"an OS/2 header", With(good, [](std::vector<uint8_t>& b) { Put32(b, 14, 12); }), "an OS/2 or unknown kind"},
        {"huge dimensions", Bmp(100000, 200000), "100000x200000 pixels: too large"},
        {"dimensions that overflow 32 bits", Bmp(0x7FFFFFFF, 0x7FFFFFFF, 32), "too large"},
        {"too small", Bmp(16, 32), "16x32 pixels: too small"},
        {"lying down", Bmp(314, 164), "the wrong shape"},
        {"no width", Bmp(0, 314), "no pixels"},
        {"a negative width", Bmp(-164, 314), "no pixels"},
        {"the most negative height", With(good, [](std::vector<uint8_t>& b) { Put32(b, 22, 0x80000000u); }),
         "no pixels"},
        {"RLE-compressed", With(palette, [](std::vector<uint8_t>& b) { Put32(b, 30, 1); }), "RLE"},
        {"a JPEG inside", With(good, [](std::vector<uint8_t>& b) { Put32(b, 30, 4); }), "method 4"},
        {"two planes", With(good, [](std::vector<uint8_t>& b) { Put16(b, 26, 2); }), "2 planes"},
        {"7 bits per pixel", With(good, [](std::vector<uint8_t>& b) { Put16(b, 28, 7); }), "7 bits per pixel"},
        {"more colours than 8 bits hold", With(palette, [](std::vector<uint8_t>& b) { Put32(b, 46, 257); }),
         "257 colours for 8 bits"},
        {"pixels inside the header", With(good, [](std::vector<uint8_t>& b) { Put32(b, 10, 20); }),
         "inside its colour table"},
        {"pixels beyond the end", With(good, [](std::vector<uint8_t>& b) { Put32(b, 10, 0xFFFFFFF0u); }),
         "truncated"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> dib;
        std::string reason;
        bool accepted = CheckWizardImage(c.bytes, &dib, &reason);
        if (c.reason == nullptr) {
            EXPECT_TRUE(accepted) << reason;
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

// The stored bitmap is the file without its file header, its pixels moved
// up to the palette when the file leaves a gap before them.
TEST(WizardImage, StoresThePackedBitmapWithoutAGap) {
    std::vector<uint8_t> file = Bmp(164, 314, 8);
    size_t pixels = file.size() - 1078;
    file.insert(file.begin() + 1078, 10, 0xEE);  // a gap before the pixels
    Put32(file, 10, 1088);
    std::vector<uint8_t> dib;
    std::string reason;
    ASSERT_TRUE(CheckWizardImage(file, &dib, &reason)) << reason;
    ASSERT_EQ(dib.size(), 40 + 1024 + pixels);
    EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + 1064),
              std::vector<uint8_t>(file.begin() + 14, file.begin() + 1078));
    EXPECT_EQ(dib[1064], 0x5A);
}
