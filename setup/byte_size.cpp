// Sizes in the system's way; see byte_size.h.
#include "byte_size.h"

ByteSize MeasureByteSize(uint64_t bytes) {
    if (bytes < 1024) return {std::to_string(bytes), ByteUnit::Bytes};
    int unit = 1;
    while (unit < 4 && (bytes >> (10 * unit)) >= 1000) unit++;
    // In hundredths of the unit; the shift first keeps the product in range.
    uint64_t hundredths = (bytes >> (10 * (unit - 1))) * 100 / 1024;
    std::string digits = std::to_string(hundredths);
    std::string number;
    if (hundredths < 1000) {
        while (digits.size() < 3) digits.insert(0, 1, '0');
        number = digits.substr(0, 1) + "." + digits.substr(1, 2);
    } else if (hundredths < 10000) {
        number = digits.substr(0, 2) + "." + digits.substr(2, 1);
    } else {
        number = digits.substr(0, digits.size() - 2);
    }
    return {number, static_cast<ByteUnit>(unit)};
}
