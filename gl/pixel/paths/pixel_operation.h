// A pixel command's transfer as an object on the caller's stack: the two
// layouts, the rectangle and what the path choice decided. The hardware job
// reads and writes the same fields.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
struct SurfaceFormatDescriptor;
struct TextureImage;
struct TextureObject;

// Path codes, the answer of WhichPxFuncToCall.
inline constexpr int32_t kPathMemcpy = 0;
inline constexpr int32_t kPathSimple = 1;
inline constexpr int32_t kPathUberShader = 2;
inline constexpr int32_t kPathDepthStencil = 5;
inline constexpr int32_t kPathSoftware = 6;

// Operation kinds.
enum PixelOperationKind : int32_t {
    kDrawPixelsOperation = 0,
    kTexImageOperation = 1,
    kReadPixelsOperation = 2,
    kGetTexImageOperation = 3,
    kCopyPixelsOperation = 4,
};

// Decision flags, in trace order.
enum PixelDecision : int {
    kDecisionClampExamined,
    kDecisionClampingActive,
    kDecisionClampNeeded,
    kDecisionFloatSourceClamp,
    kDecisionClampSupported,
    kDecisionTransferApplies,
    kDecisionTransferSupported,
    kDecisionDepthStencil,
    kDecisionSimpleAllowed,
    kDecisionDirectAccess,
    kDecisionUberCapable,
    kDecisionSourceBody,
    kDecisionDestinationBody,
    kDecisionOneSideConversion,
    kDecisionSinglePixelRead,
    kDecisionAttachment,
    kDecisionCount,
};

// The format token of a surface layout: the depth and stencil rows and the
// sized colour formats of one storage layout; kNoToken for the others.
uint32_t SurfaceFormatToken(const SurfaceFormatDescriptor* format);
// The format token of an attachment's surface; kNoToken when it has none.
uint32_t AttachmentFormatToken(const FramebufferAttachment* attachment);

class PixelOperation {
  public:
    // The path to run, 0-6; the subclasses put their own chooser here and
    // call this base procedure from it.
    virtual int32_t WhichPxFuncToCall();
    virtual ~PixelOperation() = default;
    // Whether the pixel-transfer state changes the pixels and whether the GPU
    // paths can apply it; sets the transfer body and the pixel-map needs.
    virtual void CheckTransferOps(bool* applies, bool* supported);
    // Whether the result must be clamped, whether the source is floating
    // point and whether the GPU paths can clamp; sets the clamp body.
    virtual void CheckClamping(bool* needed, bool* floatSource, bool* supported) = 0;

    int32_t kind;
    int32_t pathCode;
    GLContext* context;
    int32_t x, y, firstSlice;
    int32_t width, height, sliceCount;
    int32_t formatIndex;
    int32_t typeIndex;
    uint32_t sourceToken, destinationToken;
    int32_t textureLevel;
    int32_t callerWord;
    uint64_t clientData;
    FramebufferAttachment* attachment;
    TextureObject* texture;
    TextureImage* textureImage;
    uint8_t textureCopyCheck;
    uint8_t copyDrawMark;
    uint8_t needsPixelMap;
    void* pixelMapSurface;
    void* pixelMapHolder;
    int32_t pixelMapSurfaceFormat;
    int32_t kernelClass;
    int32_t conversionKind;
    uint8_t secondVariant;
    int32_t integerMask;
    // Uber-shader bodies of interfaces 0-5: unpack, source arrangement,
    // transfer, clamp, destination arrangement, pack.
    int32_t selections[6];
    int32_t sourceRow, destinationRow;
    int32_t sourceOverride, destinationOverride;
    uint8_t writeDisable[4];
    uint8_t decisions[kDecisionCount];
    int32_t copyType;

  protected:
    PixelOperation(int32_t kind, GLContext* context, int32_t x, int32_t y, int32_t firstSlice,
                   int32_t width, int32_t height, int32_t sliceCount, int32_t formatIndex,
                   int32_t typeIndex, uint32_t sourceToken, uint32_t destinationToken,
                   uint64_t clientData);
    // The start of every clamp check: examined, not active, clamp body 26,
    // nothing needed.
    void StartClampCheck(bool* needed, bool* floatSource, bool* supported);
    // Clamping into [0, 1] is active; unless the source is unsigned the GPU
    // paths clamp it (body 27).
    void ClampToFixedRange(bool* needed, bool* floatSource, bool* supported);
    // Texture transfers out of an integer layout into a different layout
    // clamp by the signedness of the two sides (bodies 96-99).
    void CheckIntegerClamp(bool* needed, bool* supported);
};

class DrawPxOperation : public PixelOperation {
  public:
    DrawPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t formatIndex, int32_t typeIndex, uint64_t clientData,
                    uint32_t destinationToken, FramebufferAttachment* drawAttachment);
    int32_t WhichPxFuncToCall() override;
    void CheckClamping(bool* needed, bool* floatSource, bool* supported) override;
};

class TexImgOperation : public PixelOperation {
  public:
    TexImgOperation(GLContext* context, int32_t x, int32_t y, int32_t firstSlice, int32_t width,
                    int32_t height, int32_t sliceCount, int32_t formatIndex, int32_t typeIndex,
                    uint64_t clientData, int32_t textureLevel, int32_t callerWord,
                    TextureObject* texture, TextureImage* image);
    int32_t WhichPxFuncToCall() override;
    void CheckClamping(bool* needed, bool* floatSource, bool* supported) override;
};

class ReadPxOperation : public PixelOperation {
  public:
    ReadPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t formatIndex, int32_t typeIndex, uint64_t clientData,
                    FramebufferAttachment* readAttachment);
    int32_t WhichPxFuncToCall() override;
    void CheckClamping(bool* needed, bool* floatSource, bool* supported) override;
};

class GetTexOperation : public PixelOperation {
  public:
    GetTexOperation(GLContext* context, int32_t width, int32_t height, int32_t sliceCount,
                    int32_t formatIndex, int32_t typeIndex, uint64_t clientData,
                    int32_t textureLevel, int32_t callerWord, TextureObject* texture,
                    TextureImage* image);
    int32_t WhichPxFuncToCall() override;
    void CheckTransferOps(bool* applies, bool* supported) override;
    void CheckClamping(bool* needed, bool* floatSource, bool* supported) override;
};

class CopyPxOperation : public PixelOperation {
  public:
    CopyPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t copyType, FramebufferAttachment* readAttachment);
    int32_t WhichPxFuncToCall() override;
    void CheckClamping(bool* needed, bool* floatSource, bool* supported) override;
};

// Whether a depth/stencil DrawPixels may run on the GPU depth/stencil path:
// no zoom, no fragment operations the kernels lack, every stencil bit
// written, a single-sample depth-stencil or stencil surface of its own.
bool vokCanPixelOpsDrawDepthStencil(const PixelOperation* operation);

// Prints the trace line of the operation's path code (with
// "ZIV_gpuPixelOpsDebug" set).
void TracePixelOperation(const PixelOperation* operation);
