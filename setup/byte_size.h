// A size in bytes as Windows shows one ("532 bytes", "1.50 KB", "0.97 MB"):
// portable, so that its rule is tested natively; the setup program puts the
// language's decimal sign and unit names around it.
#ifndef SETUP_BYTE_SIZE_H
#define SETUP_BYTE_SIZE_H

#include <cstdint>
#include <string>

enum class ByteUnit { Bytes, KB, MB, GB, TB };

struct ByteSize {
    std::string number;  // digits, with '.' as the decimal sign
    ByteUnit unit;
};

// Below 1024 bytes the count itself; otherwise the largest unit (1 KB =
// 1024 bytes) in which the figure is below 1000, with three significant
// digits, cut rather than rounded ("9.99 KB" for 10,239 bytes), as the
// system's own "size" columns show it.
ByteSize MeasureByteSize(uint64_t bytes);

#endif
