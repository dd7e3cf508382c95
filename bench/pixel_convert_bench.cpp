// Pixel conversion kernels beside memcpy of the same bytes and a plain
// scalar loop doing the same conversion, for the main kernels at five image
// sizes. Prints ns per pixel and GB/s (source plus destination bytes) and
// the ratios to both baselines; checks that kernel and loop agree.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dri/copy_memory.h"
#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/convert/float_codecs.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "gl/pixel/convert/shared_exponent.h"
#include "gl/pixel/format_tokens.h"

namespace {

using pixel_convert::FastRoundSingle;

ConversionParams Record(uint16_t sc, uint16_t dc, std::array<uint16_t, 4> ss,
                        std::array<uint16_t, 4> sm, std::array<uint16_t, 4> ds,
                        std::array<uint16_t, 4> dm) {
    ConversionParams r{};
    r.sourceCount = sc;
    r.destinationCount = dc;
    for (int i = 0; i < 4; ++i) {
        r.sourceSlot[i] = ss[i];
        r.sourceMax[i] = sm[i];
        r.destinationSlot[i] = ds[i];
        r.destinationMax[i] = dm[i];
    }
    return r;
}

struct Case {
    const char* name;
    PixelConversionKernel kernel;
    ConversionParams record;
    uint32_t sourceToken;
    int sourceBytes;
    int destinationBytes;
    // The plain loop over n pixels.
    std::function<void(const uint8_t*, uint8_t*, size_t)> scalar;
};

template <class T>
T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

uint8_t FloatToUnorm8(float f) {
    return static_cast<uint8_t>(
        FastRoundSingle(0.0f > f ? 0.0f : (f < 1.0f ? f * 255.0f : 255.0f)));
}

std::vector<Case> Cases() {
    const std::array<uint16_t, 4> rgba = {0, 1, 2, 3}, none = {0, 0, 0, 0},
                                  m8 = {255, 255, 255, 255};
    auto copyWords = [](const uint8_t* s, uint8_t* d, size_t n) {
        for (size_t i = 0; i < n; ++i) Put<uint32_t>(d + 4 * i, Get<uint32_t>(s + 4 * i));
    };
    auto swapRedBlue = [](const uint8_t* s, uint8_t* d, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            d[4 * i] = s[4 * i + 2];
            d[4 * i + 1] = s[4 * i + 1];
            d[4 * i + 2] = s[4 * i];
            d[4 * i + 3] = s[4 * i + 3];
        }
    };
    std::vector<Case> cases;
    cases.push_back({"UBYTE RGBA -> packed RGBA", ConvertUbyteToPacked32,
                     Record(4, 4, rgba, none, {3, 2, 1, 0}, m8), 72, 4, 4, copyWords});
    cases.push_back({"UBYTE RGBA -> packed BGRA", ConvertUbyteToPacked32,
                     Record(4, 4, rgba, none, {3, 0, 1, 2}, m8), 72, 4, 4, swapRedBlue});
    cases.push_back({"packed RGBA -> UBYTE RGBA", ConvertPacked32ToUbyte,
                     Record(4, 4, {3, 2, 1, 0}, m8, rgba, none), 317, 4, 4, copyWords});
    cases.push_back({"packed BGRA -> UBYTE RGBA", ConvertPacked32ToUbyte,
                     Record(4, 4, {3, 0, 1, 2}, m8, rgba, none), 318, 4, 4, swapRedBlue});
    cases.push_back({"FLOAT RGBA -> UBYTE RGBA", ConvertFloatToUbyte,
                     Record(4, 4, rgba, none, rgba, none), 78, 16, 4,
                     [](const uint8_t* s, uint8_t* d, size_t n) {
                         for (size_t i = 0; i < 4 * n; ++i)
                             d[i] = FloatToUnorm8(Get<float>(s + 4 * i));
                     }});
    cases.push_back(
        {"USHORT RGBA -> FLOAT RGBA", ConvertUshortToFloat, Record(4, 4, rgba, none, rgba, none),
         74, 8, 16, [](const uint8_t* s, uint8_t* d, size_t n) {
             for (size_t i = 0; i < 4 * n; ++i)
                 Put<float>(d + 4 * i,
                            static_cast<float>(Get<uint16_t>(s + 2 * i) * 0x1.0001000100010p-16));
         }});
    cases.push_back({"Float32 RGBA -> Float16 RGBA", ConvertFloat32ToFloat16,
                     Record(4, 4, rgba, none, rgba, none), 78, 16, 8,
                     [](const uint8_t* s, uint8_t* d, size_t n) {
                         for (size_t i = 0; i < 4 * n; ++i)
                             Put<uint16_t>(d + 2 * i, EncodeFloat16(Get<float>(s + 4 * i)));
                     }});
    cases.push_back({"Float16 RGBA -> Float32 RGBA", ConvertFloat16ToFloat32,
                     Record(4, 4, rgba, none, rgba, none), 77, 8, 16,
                     [](const uint8_t* s, uint8_t* d, size_t n) {
                         for (size_t i = 0; i < 4 * n; ++i)
                             Put<float>(d + 4 * i, DecodeFloat16ToSingle(Get<uint16_t>(s + 2 * i)));
                     }});
    cases.push_back({"Float32 RGB -> R11G11B10F", ConvertFloat32ToR11G11B10F,
                     Record(3, 3, rgba, none, {2, 1, 0, 0}, {1023, 2047, 2047, 0}), 48, 12, 4,
                     [](const uint8_t* s, uint8_t* d, size_t n) {
                         for (size_t i = 0; i < n; ++i) {
                             const uint8_t* p = s + 12 * i;
                             Put<uint32_t>(d + 4 * i, EncodeSmallFloat<5>(Get<float>(p + 8)) << 22 |
                                                          EncodeSmallFloat<6>(Get<float>(p + 4))
                                                              << 11 |
                                                          EncodeSmallFloat<6>(Get<float>(p)));
                         }
                     }});
    cases.push_back({"Float32 RGB -> RGB9E5", ConvertFloat32ToRGB9E5,
                     Record(3, 3, rgba, none, {2, 1, 0, 0}, {511, 511, 511, 0}), 48, 12, 4,
                     [](const uint8_t* s, uint8_t* d, size_t n) {
                         for (size_t i = 0; i < n; ++i) {
                             const uint8_t* p = s + 12 * i;
                             Put<uint32_t>(
                                 d + 4 * i,
                                 EncodeRGB9E5(Get<float>(p + 8), Get<float>(p + 4), Get<float>(p)));
                         }
                     }});
    cases.push_back({"CopyPixelRows RGBA8", CopyPixelRows, {}, 317, 4, 4, copyWords});
    return cases;
}

// Best of five runs of at least 20 ms each; ns per call. The clock is read
// once per batch of calls so that small images are not lost in its cost.
double Time(const std::function<void()>& f) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        size_t calls = 0, batch = 1;
        const auto start = Clock::now();
        auto now = start;
        do {
            for (size_t i = 0; i < batch; ++i) f();
            calls += batch;
            batch = batch < 1024 ? batch * 2 : batch;
            now = Clock::now();
        } while (now - start < std::chrono::milliseconds(20));
        best =
            std::min(best, std::chrono::duration<double, std::nano>(now - start).count() / calls);
    }
    return best;
}

}  // namespace

int main() {
    PixelContext context{};
    InitPixelState(&context, 16384);
    const int sizes[][2] = {{1, 1}, {16, 1}, {64, 64}, {512, 512}, {2048, 2048}};
    std::mt19937 random(1);
    std::printf("%-30s %-10s %9s %8s %9s %9s %8s %8s\n", "kernel", "size", "ns/px", "GB/s",
                "memcpy", "scalar", "x memcpy", "x scalar");
    bool agree = true;
    for (const Case& c : Cases()) {
        for (auto [w, h] : sizes) {
            const size_t n = static_cast<size_t>(w) * h;
            std::vector<uint8_t> src(n * c.sourceBytes), dst(n * c.destinationBytes),
                ref(n * c.destinationBytes);
            // Values that the formats hold: floats in [0, 1.25), other bytes random.
            if (c.sourceBytes == 16 || c.sourceBytes == 12) {
                for (size_t i = 0; i < src.size() / 4; ++i) {
                    const float f = static_cast<float>(random() % 1280) / 1024.0f;
                    std::memcpy(&src[4 * i], &f, 4);
                }
            } else if (c.kernel == ConvertFloat16ToFloat32) {
                for (size_t i = 0; i < src.size() / 2; ++i) {
                    const uint16_t hbits =
                        EncodeFloat16(static_cast<double>(random() % 4096) / 1024.0);
                    std::memcpy(&src[2 * i], &hbits, 2);
                }
            } else {
                for (uint8_t& b : src) b = static_cast<uint8_t>(random());
            }
            PixelImageDescriptor s{c.sourceToken, w, h,         w * c.sourceBytes,
                                   c.sourceBytes, 0, src.data()};
            PixelImageDescriptor d{0, w,         h, w * c.destinationBytes, c.destinationBytes,
                                   0, dst.data()};
            const double kernelNs = Time([&] { c.kernel(&context, &s, &d, &c.record, 0); });
            const double scalarNs = Time([&] { c.scalar(src.data(), ref.data(), n); });
            const size_t copyBytes = std::max(src.size(), dst.size());
            std::vector<uint8_t> copy(copyBytes), copyTo(copyBytes);
            const double memcpyNs =
                Time([&] { std::memcpy(copyTo.data(), copy.data(), copyBytes); });
            if (dst != ref) {
                agree = false;
                std::printf("  kernel and loop differ: %s %dx%d\n", c.name, w, h);
            }
            char size[32];
            std::snprintf(size, sizeof size, "%dx%d", w, h);
            const double bytes = static_cast<double>(src.size() + dst.size());
            std::printf("%-30s %-10s %9.3f %8.2f %9.3f %9.3f %8.2f %8.2f\n", c.name, size,
                        kernelNs / n, bytes / kernelNs, memcpyNs / n, scalarNs / n,
                        kernelNs / memcpyNs, kernelNs / scalarNs);
        }
    }
    ReleasePixelState(&context);
    return agree ? 0 : 1;
}
