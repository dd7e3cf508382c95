// Runs conversion kernels on small buffers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/format_tokens.h"

inline ConversionParams Record(uint16_t sourceCount, uint16_t destinationCount,
                               std::initializer_list<uint16_t> sourceSlot,
                               std::initializer_list<uint16_t> sourceMax,
                               std::initializer_list<uint16_t> destinationSlot,
                               std::initializer_list<uint16_t> destinationMax) {
    ConversionParams r{};
    r.sourceCount = sourceCount;
    r.destinationCount = destinationCount;
    auto fill = [](uint16_t* out, std::initializer_list<uint16_t> in) {
        int i = 0;
        for (uint16_t v : in) out[i++] = v;
    };
    fill(r.sourceSlot, sourceSlot);
    fill(r.sourceMax, sourceMax);
    fill(r.destinationSlot, destinationSlot);
    fill(r.destinationMax, destinationMax);
    return r;
}

// One component in slot 0 to one component from slot 0.
inline ConversionParams OneToOne() {
    return Record(1, 1, {0}, {}, {0}, {});
}

inline PixelImageDescriptor Image(void* pixels, int32_t width, int32_t height, int32_t pixelStep,
                                  int32_t rowStride = 0, uint32_t token = 0, uint8_t srgb = 0) {
    return PixelImageDescriptor{token,     width, height, rowStride ? rowStride : width * pixelStep,
                                pixelStep, srgb,  pixels};
}

// Converts `count` pixels of one row and returns the destination.
template <class D, class S>
std::vector<D> ConvertRow(PixelConversionKernel kernel, const std::vector<S>& source,
                          int sourceComponents, int destinationComponents,
                          const ConversionParams& record, uint32_t clamp = 0, uint8_t srgb = 0,
                          std::vector<D> destination = {}) {
    const int pixels = static_cast<int>(source.size()) / sourceComponents;
    if (destination.empty()) destination.assign(pixels * destinationComponents, D{});
    std::vector<S> in = source;
    PixelImageDescriptor s = Image(in.data(), pixels, 1, sourceComponents * sizeof(S));
    PixelImageDescriptor d =
        Image(destination.data(), pixels, 1, destinationComponents * sizeof(D), 0, 0, srgb);
    kernel(nullptr, &s, &d, &record, clamp);
    return destination;
}

template <class T>
uint32_t Bits(T v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Replaces a pixel map's entries, as glPixelMap does (the context owns them).
inline void SetPixelMap(PixelContext* context, int map, const uint32_t* entries, int32_t size) {
    PixelMap& m = context->maps[map];
    std::free(m.entries);
    m.entries = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (size > 0 ? size : 1)));
    if (size > 0) std::memcpy(m.entries, entries, sizeof(uint32_t) * size);
    m.size = size;
}

// A pixel context with the static tables and defaults.
struct TestPixelContext {
    PixelContext context{};
    TestPixelContext() { InitPixelState(&context, 8192); }
    ~TestPixelContext() { ReleasePixelState(&context); }
    PixelContext* operator->() { return &context; }
    PixelContext* get() { return &context; }
};
