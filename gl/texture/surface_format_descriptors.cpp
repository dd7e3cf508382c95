#include "gl/texture/surface_format_descriptors.h"

#include <GL/glext.h>

#include <iterator>

namespace {
constexpr SurfaceFormatDescriptor kDescriptors[] = {
#define SURFACE_DESCRIPTOR(internal, base, type, r, g, b, a, d, s, bpp, isFloat, id, compressed, \
                           renderBase, hardware)                                                 \
    {type, base, r, g, b, a, d, s, bpp, isFloat, id, internal, compressed, renderBase, hardware},
#include "gl/texture/surface_format_descriptors.inc"
#undef SURFACE_DESCRIPTOR
};

constexpr SurfaceFormatDescriptor kEmpty = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, kUnrenderableBaseValue, 0};

// Views of the packed rows: depth only and stencil only.
constexpr SurfaceFormatDescriptor kDepthOf24Stencil8 = {
    GL_UNSIGNED_NORMALIZED, GL_DEPTH_COMPONENT,   0, 0, 0,  0, 24, 0, 32, 0,
    kFormatIdDepth24,       GL_DEPTH_COMPONENT24, 0, 0, 126};
constexpr SurfaceFormatDescriptor kDepthOf32FStencil8 = {
    GL_FLOAT,          GL_DEPTH_COMPONENT,    0, 0, 0,  0, 32, 0, 32, 1,
    kFormatIdDepth32F, GL_DEPTH_COMPONENT32F, 0, 0, 129};
constexpr SurfaceFormatDescriptor kStencilOfPacked = {
    GL_UNSIGNED_INT,   GL_STENCIL_INDEX,  0, 0, 0, 0, 0, 8, 8, 0,
    kFormatIdStencil8, GL_STENCIL_INDEX8, 0, 0, 92};

// Window-system colour buffers by bit count.
constexpr SurfaceFormatDescriptor kWindowDescriptors[8] = {
    {GL_UNSIGNED_NORMALIZED, GL_RED, 8, 0, 0, 0, 0, 0, 8, 0, -1, GL_R8, 0, 0, 3},
    {GL_UNSIGNED_NORMALIZED, GL_RGB, 5, 6, 5, 0, 0, 0, 16, 0, -1, GL_RGB565, 0, 0, 9},
    {GL_UNSIGNED_NORMALIZED, GL_RGB, 8, 8, 8, 0, 0, 0, 24, 0, -1, GL_RGB8, 0, 0, 119},
    {GL_UNSIGNED_NORMALIZED, GL_RGBA, 8, 8, 8, 8, 0, 0, 32, 0, -1, GL_RGBA8, 0, 0, 8},
    {GL_UNSIGNED_NORMALIZED, GL_RGB, 16, 16, 16, 0, 0, 0, 48, 0, -1, GL_RGB16, 0, 0, 165},
    {GL_FLOAT, GL_RGBA, 16, 16, 16, 16, 0, 0, 64, 1, -1, GL_RGBA16F, 0, 0, 177},
    {GL_FLOAT, GL_RGB, 32, 32, 32, 0, 0, 0, 96, 1, -1, GL_RGB32F, 0, 0, 203},
    {GL_FLOAT, GL_RGBA, 32, 32, 32, 32, 0, 0, 128, 1, -1, GL_RGBA32F, 0, 0, 217},
};

// The sized format that an unsized internal format stands for.
uint32_t SizedFormat(uint32_t internalFormat) {
    switch (internalFormat) {
        case GL_RGBA:
            return GL_RGBA8;
        case GL_RGB:
            return GL_RGB8;
        case GL_RED:
            return GL_R8;
        case GL_RG:
            return GL_RG8;
        case GL_ALPHA:
            return GL_ALPHA8;
        case GL_LUMINANCE:
            return GL_LUMINANCE8;
        case GL_LUMINANCE_ALPHA:
            return GL_LUMINANCE8_ALPHA8;
        case GL_SRGB:
            return GL_SRGB8;
        case GL_SRGB_ALPHA:
            return GL_SRGB8_ALPHA8;
        case GL_DEPTH_COMPONENT:
            return GL_DEPTH_COMPONENT24;
        case GL_DEPTH_STENCIL:
            return GL_DEPTH24_STENCIL8;
        case GL_STENCIL_INDEX:
        case GL_STENCIL_INDEX1:
        case GL_STENCIL_INDEX4:
        case GL_STENCIL_INDEX16:
            return GL_STENCIL_INDEX8;
        default:
            return internalFormat;
    }
}
}  // namespace

const SurfaceFormatDescriptor* EmptySurfaceFormatDescriptor() {
    return &kEmpty;
}

const SurfaceFormatDescriptor* SurfaceFormatDescriptorTable() {
    return kDescriptors;
}

int SurfaceFormatDescriptorCount() {
    return static_cast<int>(std::size(kDescriptors));
}

const SurfaceFormatDescriptor* FindSurfaceFormatDescriptor(uint32_t internalFormat) {
    const uint32_t sized = SizedFormat(internalFormat);
    for (const SurfaceFormatDescriptor& descriptor : kDescriptors) {
        if (descriptor.internalFormat == sized) return &descriptor;
    }
    return nullptr;
}

const SurfaceFormatDescriptor* SelectTextureFormat(GLContext*, uint32_t internalFormat,
                                                   uint32_t format, int32_t type) {
    const SurfaceFormatDescriptor* descriptor = FindSurfaceFormatDescriptor(internalFormat);
    if (descriptor == nullptr) return nullptr;
    // Renderbuffer mode: only formats that can be rendered to have storage.
    if (format == kUnrenderableBaseValue && type == -1 &&
        descriptor->renderBaseValue == kUnrenderableBaseValue) {
        return nullptr;
    }
    return descriptor;
}

const SurfaceFormatDescriptor* PackedDepthOnlyDescriptor(int32_t packedFormatId) {
    if (packedFormatId == kFormatIdDepth24Stencil8) return &kDepthOf24Stencil8;
    if (packedFormatId == kFormatIdDepth32FStencil8) return &kDepthOf32FStencil8;
    return nullptr;
}

const SurfaceFormatDescriptor* PackedStencilOnlyDescriptor(int32_t packedFormatId) {
    if (packedFormatId == kFormatIdDepth24Stencil8 || packedFormatId == kFormatIdDepth32FStencil8) {
        return &kStencilOfPacked;
    }
    return nullptr;
}

const SurfaceFormatDescriptor* WindowBufferDescriptorForBits(int32_t bits) {
    static constexpr int32_t kLimits[7] = {8, 16, 24, 32, 48, 64, 96};
    for (int i = 0; i < 7; ++i) {
        if (bits <= kLimits[i]) return &kWindowDescriptors[i];
    }
    return &kWindowDescriptors[7];
}

const SurfaceFormatDescriptor* FindColorTableFormat(GLContext*, uint32_t, int32_t) {
    return nullptr;
}
