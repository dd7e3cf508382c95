// Tables of the sRGB encoding for the values of 8-bit components and of
// packed fields, filled once on first use.
#include <array>

#include "gl/pixel/convert/kernel_frame.h"

namespace pixel_convert {

namespace {

constexpr int kMaxFieldBits = 10;

struct SrgbTables {
    // Fields of b bits (1 to 10) start at entry 2^b - 2: entry f is the
    // encoding of f / (2^b - 1) divided in single precision.
    std::array<double, (2 << kMaxFieldBits) - 2> fields;
    // 8-bit components: k x (1/255) in double precision.
    std::array<double, 256> unorm8;

    SrgbTables() {
        for (int b = 1; b <= kMaxFieldBits; ++b) {
            const uint32_t m = (1u << b) - 1;
            for (uint32_t f = 0; f <= m; ++f)
                fields[m - 1 + f] = EncodeSrgb(static_cast<float>(f) / static_cast<float>(m));
        }
        for (int k = 0; k < 256; ++k) unorm8[k] = EncodeSrgb(k * 0x1.0101010101010p-8);
    }
};

const SrgbTables& Tables() {
    static const SrgbTables tables;
    return tables;
}

}  // namespace

const double* SrgbTable(uint32_t maximum) {
    if (maximum == 0 || maximum > (1u << kMaxFieldBits) - 1 || (maximum & (maximum + 1)) != 0)
        return nullptr;
    return Tables().fields.data() + (maximum - 1);
}

const double* SrgbUNorm8Table() {
    return Tables().unorm8.data();
}

}  // namespace pixel_convert
