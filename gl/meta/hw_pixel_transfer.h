// Pixel transfers between a staging surface and their real target (a
// texture level or another surface) with one internal draw each: the kernel
// from the transfer's kernel class and conversion kind, the rectangle, the
// two surface states with the transfer's format overrides and write
// disables. The pixel paths stage the client data and fill the record.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct TextureObject;

inline constexpr uint32_t kNoFormatOverride = 511;

// A staging surface as the back ends see it: its resource and the
// hardware format it is read or written in.
struct StagingSurface {
    OsBuffer* buffer;
    uint32_t format;
};

class HwPixelTransfer {
  public:
    // Operation kinds.
    static constexpr int32_t kDrawPixels = 0;
    static constexpr int32_t kTextureUpload = 1;
    static constexpr int32_t kReadPixels = 2;
    static constexpr int32_t kTextureReadBack = 3;
    static constexpr int32_t kCopyPixels = 4;

    int32_t operationKind = 0;
    int32_t pathCode = 0;
    GLContext* context = nullptr;
    int32_t x = 0, y = 0, z = 0, width = 0, height = 0, depth = 0;
    int32_t formatKind = 0;  // 25 stencil, 26 depth, 27 depth and stencil
    uint32_t sourceToken = 0;
    uint32_t destinationToken = 0;
    int32_t level = 0;
    int32_t layer = 0;
    int32_t faceIndex = 0;
    const void* clientData = nullptr;
    FramebufferAttachment* attachment = nullptr;
    TextureObject* texture = nullptr;
    uint8_t originFlag = 0;
    // A temporary second source in its own hardware format.
    uint8_t hasSecondSource = 0;
    StagingSurface secondSource{};
    int32_t kernelClass = 0;  // 0-2 from the source token, 3 the uber shader
    int32_t conversionKind = 0;
    uint8_t variantFlag = 0;
    const uint32_t* uberConstants = nullptr;  // the 320-byte constant block
    uint32_t sourceOverride = kNoFormatOverride;
    uint32_t destinationOverride = kNoFormatOverride;
    uint8_t writeDisable[4] = {};  // red, green, blue, alpha

    // The kernel of a transfer; a class-1 transfer of conversion kind 5
    // runs kernel 7 and has its conversion kind reset to 0.
    static int32_t ChooseTransferKernel(HwPixelTransfer* transfer);
    // A copy of another transfer, member by member.
    static void CopyFrom(HwPixelTransfer* transfer, const HwPixelTransfer& other);

    // Generic transfer between two surfaces: positions (0, 0) to
    // (width x multiplier, height), the whole source read. The runner's
    // result.
    static int RunKernelPath(HwPixelTransfer* transfer, const StagingSurface& source,
                             const StagingSurface& destination);
    // Texture upload from the staging surface into the transfer's level,
    // layer or face at (x, y); 0 without storage or surface state.
    static int WriteTextureLevel(HwPixelTransfer* transfer, const StagingSurface& staging);
    // Texture read-back of a 2D, rectangle or 1D or 2D array texture: the
    // transfer's level of its layer, sampled from the texture's storage in the level image's
    // format, into the staging surface from its origin; 0 without storage or surface state.
    static int ReadTextureLevel(HwPixelTransfer* transfer, const StagingSurface& staging);
    // glReadPixels of colour: the rectangle (x, y, width, height) of the
    // transfer's read attachment into the staging surface from its origin,
    // in GL row order also from window-system buffers (stored top-down).
    static int ReadColorPixels(HwPixelTransfer* transfer, const StagingSurface& staging);
    // glReadPixels of depth: as the colour read, the two sides viewed
    // through the transfer's format overrides, with its write disables.
    static int RunDepthReadKernel(HwPixelTransfer* transfer, const StagingSurface& staging);
    // glReadPixels of stencil: as the depth read, from a stencil buffer.
    static int RunStencilReadKernel(HwPixelTransfer* transfer, const StagingSurface& staging);
    // glDrawPixels of depth or stencil: the whole staging surface into the
    // transfer's attachment (a depth or stencil buffer viewed through the
    // destination override) at (x, y) of its rows in GL order, one texel a
    // pixel, with the write disables; 0 without surface state.
    static int RunDepthDrawKernel(HwPixelTransfer* transfer, const StagingSurface& staging);
    // glDrawPixels of stencil: as the depth draw, into a stencil buffer.
    static int RunStencilDrawKernel(HwPixelTransfer* transfer, const StagingSurface& staging);
};
