// One-texel unpack and pack kernels of every uncompressed colour storage
// format (tokens 301-391), for the software mipmap generator: a texel
// becomes four doubles and back.
#pragma once

#include <cstdint>

struct GLContext;

// Channels 0-3: red (or the single channel), green, blue, alpha.
struct TexelSample {
    double c[4];
};

using UnpackTexelFn = void (*)(const GLContext* context, const void* texel, TexelSample* sample);
using PackTexelFn = void (*)(const GLContext* context, const TexelSample* sample, void* texel);

struct TexelKernels {
    UnpackTexelFn unpack;
    PackTexelFn pack;
};

inline constexpr int32_t kFirstTexelToken = 301;
inline constexpr int32_t kLastTexelToken = 391;

// The kernel pair of a token 301-391; null kernels for other tokens.
TexelKernels TexelKernelsForToken(int32_t token);

// Reads one texel of `token` into all four channels (absent channels 0,
// alpha 1); tokens without kernels leave the sample as it was.
void UnpackTexel(const GLContext* context, int32_t token, const void* texel, TexelSample* sample);
// Writes one texel of `token`; bytes the layout neither reads nor writes
// keep their content, and tokens without kernels leave the texel untouched.
void PackTexel(const GLContext* context, int32_t token, const TexelSample* sample, void* texel);
