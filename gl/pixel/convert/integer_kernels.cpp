#include "gl/pixel/convert/integer_kernels.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "gl/pixel/convert/conversion_rules.h"

namespace {

using pixel_convert::Load;
using pixel_convert::RowAddress;
using pixel_convert::Store;

// A component encoding: its element (or packed unit) type and whether its
// components are fields of one packed unit.
template <class T, bool kPacked>
struct Encoding {
    using Type = T;
    static constexpr bool packed = kPacked;
};
using Byte = Encoding<int8_t, false>;
using Ubyte = Encoding<uint8_t, false>;
using Short = Encoding<int16_t, false>;
using Ushort = Encoding<uint16_t, false>;
using Int = Encoding<int32_t, false>;
using Uint = Encoding<uint32_t, false>;
using Packed332 = Encoding<uint8_t, true>;
using Packed16 = Encoding<uint16_t, true>;
using Packed32 = Encoding<uint32_t, true>;

int64_t Saturate(int64_t v, int64_t low, int64_t high) {
    return std::clamp(v, low, high);
}

template <class S, class D>
void ConvertIntegers(const PixelImageDescriptor* s, const PixelImageDescriptor* d,
                     const ConversionParams& r) {
    using ST = typename S::Type;
    using DT = typename D::Type;
    if (s->height <= 0) return;
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        for (int32_t x = 0; x < s->width; ++x, sp += s->pixelStep, dp += d->pixelStep) {
            int64_t w[4] = {0, 0, 0, 1};
            if constexpr (S::packed) {
                uint32_t u = Load<ST>(sp);
                for (int i = r.sourceCount - 1; i >= 1; --i) {
                    w[r.sourceSlot[i]] = u & r.sourceMax[i];
                    u >>= std::bit_width(static_cast<uint32_t>(r.sourceMax[i]));
                }
                w[r.sourceSlot[0]] = u & r.sourceMax[0];
            } else {
                for (int i = 0; i < r.sourceCount && i < 4; ++i)
                    w[r.sourceSlot[i]] = Load<ST>(sp + i * sizeof(ST));
            }
            if constexpr (D::packed) {
                const int n = r.destinationCount == 4 ? 4 : 3;
                uint32_t unit = 0;
                for (int i = 0; i < n; ++i) {
                    const uint32_t m = r.destinationMax[i];
                    const uint32_t c =
                        static_cast<uint32_t>(Saturate(w[r.destinationSlot[i]], 0, m));
                    unit = i == 0 ? c : unit * (m + 1) + c;
                }
                Store<DT>(dp, static_cast<DT>(unit));
            } else {
                constexpr int64_t kLow = std::numeric_limits<DT>::min();
                constexpr int64_t kHigh = std::numeric_limits<DT>::max();
                for (int i = 0; i < r.destinationCount && i < 4; ++i) {
                    Store<DT>(dp + i * sizeof(DT),
                              static_cast<DT>(Saturate(w[r.destinationSlot[i]], kLow, kHigh)));
                }
            }
        }
    }
}

}  // namespace

#define INTEGER_KERNEL(name, source, destination)                                                \
    void name(PixelContext*, const PixelImageDescriptor* sourceImage,                            \
              const PixelImageDescriptor* destinationImage, const void* parameters, uint32_t) {  \
        ConvertIntegers<source, destination>(sourceImage, destinationImage,                      \
                                             *static_cast<const ConversionParams*>(parameters)); \
    }
#include "gl/pixel/convert/integer_kernels.def"
#undef INTEGER_KERNEL

#define INTEGER_KERNEL(name, source, destination) {#name, name},
const NamedPixelKernel IntegerKernelRegistry[] = {
#include "gl/pixel/convert/integer_kernels.def"
};
#undef INTEGER_KERNEL
const size_t IntegerKernelCount = sizeof(IntegerKernelRegistry) / sizeof(IntegerKernelRegistry[0]);
