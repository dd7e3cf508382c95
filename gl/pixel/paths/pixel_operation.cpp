#include "gl/pixel/paths/pixel_operation.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

const char* const kKindLabels[] = {"DrawPx", "TexImg", "ReadPx", "GetTex", "CopyPx"};

const char* KindLabel(int32_t kind) {
    return kind >= 0 && kind <= 4 ? kKindLabels[kind] : "";
}

bool Debugging() {
    return GetIntSetting(Setting::ZIV_gpuPixelOpsDebug) != 0;
}

// The reason line of a refusal, when debugging.
void TraceReason(const PixelOperation* op, const char* reason) {
    if (!Debugging()) return;
    std::printf("SWPath=WhichPxFuncToCall(%-6s,src=%-3x,dst=%-3x)--%s\n", KindLabel(op->kind),
                op->sourceToken, op->destinationToken, reason);
    std::fflush(stdout);
}

// The token of a client layout, kNoToken outside the table.
uint32_t ClientPairToken(int32_t formatIndex, int32_t typeIndex) {
    if (formatIndex < 0 || formatIndex >= kFormatIndexCount || typeIndex < 0 ||
        typeIndex >= kTypeIndexCount)
        return kNoToken;
    return ClientToken(static_cast<uint32_t>(formatIndex), static_cast<uint32_t>(typeIndex));
}

// Transfer flag bits that change the pixels.
constexpr uint32_t kPixelChangingTransfers = kTransferMapColor | kTransferMapStencil |
                                             kTransferIndexShiftOffset | kTransferColorScaleBias |
                                             kTransferDepthScaleBias;

// The refusals the texture choosers share, then the base choice, traced.
int32_t ChooseForTexture(PixelOperation* op, Setting disable, const char* reason) {
    op->pathCode = kPathSoftware;
    if (GetBoolSetting(disable)) {
        TraceReason(op, reason);
    } else if (op->texture == nullptr || op->textureImage == nullptr) {
        TraceReason(op, "mpTexture and/or mpTexFace is a NULL");
    } else {
        op->pathCode = op->PixelOperation::WhichPxFuncToCall();
        TracePixelOperation(op);
    }
    return op->pathCode;
}

}  // namespace

uint32_t SurfaceFormatToken(const SurfaceFormatDescriptor* format) {
    if (format == nullptr) return kNoToken;
    const int32_t token = format->formatToken;
    return token >= 301 && token <= static_cast<int32_t>(kTokenStencil8)
               ? static_cast<uint32_t>(token)
               : kNoToken;
}

uint32_t AttachmentFormatToken(const FramebufferAttachment* attachment) {
    if (attachment == nullptr) return kNoToken;
    const int32_t row = attachment->formatId;
    return row >= static_cast<int32_t>(kTokenDepth16) && row <= static_cast<int32_t>(kTokenStencil8)
               ? static_cast<uint32_t>(row)
               : kNoToken;
}

PixelOperation::PixelOperation(int32_t kind, GLContext* context, int32_t x, int32_t y,
                               int32_t firstSlice, int32_t width, int32_t height,
                               int32_t sliceCount, int32_t formatIndex, int32_t typeIndex,
                               uint32_t sourceToken, uint32_t destinationToken, uint64_t clientData)
    : kind(kind),
      pathCode(kPathSoftware),
      context(context),
      x(x),
      y(y),
      firstSlice(firstSlice),
      width(width),
      height(height),
      sliceCount(sliceCount),
      formatIndex(formatIndex),
      typeIndex(typeIndex),
      sourceToken(sourceToken),
      destinationToken(destinationToken),
      textureLevel(0),
      callerWord(0),
      clientData(clientData),
      attachment(nullptr),
      texture(nullptr),
      textureImage(nullptr),
      textureCopyCheck(0),
      copyDrawMark(0),
      needsPixelMap(0),
      pixelMapSurface(nullptr),
      pixelMapHolder(nullptr),
      pixelMapSurfaceFormat(0),
      kernelClass(0),
      conversionKind(0),
      secondVariant(0),
      integerMask(0),
      selections{255, 255, 24, 26, 255, 255},
      sourceRow(0),
      destinationRow(0),
      sourceOverride(511),
      destinationOverride(511),
      writeDisable{},
      decisions{},
      copyType(0) {}

void PixelOperation::CheckTransferOps(bool* applies, bool* supported) {
    const uint32_t flags = context->pixelStore.transfer.transferFlags;
    *applies = (flags & kPixelChangingTransfers) != 0;
    *supported = false;
}

void PixelOperation::StartClampCheck(bool* needed, bool* floatSource, bool* supported) {
    decisions[kDecisionClampExamined] = 1;
    decisions[kDecisionClampingActive] = 0;
    selections[3] = 26;
    *needed = *floatSource = *supported = false;
}

int32_t PixelOperation::WhichPxFuncToCall() {
    if (GetBoolSetting(Setting::ZIV_gpuPixelOpsDisable)) return kPathSoftware;
    const int32_t disabledToken = GetIntSetting(Setting::ZIV_gpuPixelOpsDisableForSrcToken);
    if (disabledToken != 0 && static_cast<uint32_t>(disabledToken) == sourceToken) {
        TraceReason(this, "GPU PxOps disabled for src token");
        return kPathSoftware;
    }
    // Tokens past the table describe nothing.
    if (sourceToken >= static_cast<uint32_t>(kFormatTokenCount) ||
        destinationToken >= static_cast<uint32_t>(kFormatTokenCount))
        return kPathSoftware;
    bool ta = false, ts = false, cn = false, cf = false, cs = false;
    CheckTransferOps(&ta, &ts);
    CheckClamping(&cn, &cf, &cs);
    decisions[kDecisionClampNeeded] = cn;
    decisions[kDecisionFloatSourceClamp] = cf;
    decisions[kDecisionClampSupported] = cs;
    decisions[kDecisionTransferApplies] = ta;
    decisions[kDecisionTransferSupported] = ts;
    secondVariant = cf;
    const bool ds = formatIndex == kFormatStencilIndex || formatIndex == kFormatDepthComponent ||
                    formatIndex == kFormatDepthStencil;
    decisions[kDecisionDepthStencil] = ds;
    if (!cn && !ta && !ds) {
        decisions[kDecisionSimpleAllowed] = 1;
        // Identical layouts: the same equivalent client layout.
        const uint32_t layout = EquivalentClientLayout(sourceToken);
        if (layout != kNoToken &&
            (layout & 0xFFFF) == (EquivalentClientLayout(destinationToken) & 0xFFFF)) {
            if (textureCopyCheck == 0) return kPathMemcpy;
            if (GetIntSetting(Setting::ZIV_gpuPixelOpsPreferedMode) != 2) return kPathMemcpy;
        }
    }
    return kPathSoftware;
}

void TracePixelOperation(const PixelOperation* op) {
    if (!Debugging()) return;
    const int32_t code = op->pathCode;
    const char* label = nullptr;
    switch (code) {
        case kPathMemcpy:
            std::printf("Memcpy=WhichPxFuncToCall(%-6s,src=%-3x,dst=%-3x)\n", KindLabel(op->kind),
                        op->sourceToken, op->destinationToken);
            std::fflush(stdout);
            return;
        case 1:
        case 3:
            label = "Simple";
            break;
        case 2:
        case 4:
            label = "UberSh";
            break;
        case 5:
            label = "DepthS";
            break;
        case 6:
            label = "SWPath";
            break;
        default:
            return;
    }
    const uint8_t* d = op->decisions;
    const bool plain = d[kDecisionDepthStencil] != 0 || d[kDecisionDirectAccess] != 0;
    const char* f1 = d[kDecisionDepthStencil]   ? "ds"
                     : d[kDecisionDirectAccess] ? "IL"
                     : d[kDecisionUberCapable]  ? "Ub"
                                                : "xx";
    const char* f2 = plain ? "    " : d[kDecisionSourceBody] ? " src" : "!SRC";
    const char* f3 = plain ? "    " : d[kDecisionDestinationBody] ? " dst" : "!DST";
    const char* f4 = !d[kDecisionClampExamined]                                     ? "~CL"
                     : !d[kDecisionClampNeeded]                                     ? "!cl"
                     : (d[kDecisionFloatSourceClamp] || d[kDecisionClampSupported]) ? " cl"
                                                                                    : "!CL";
    const char* f5 = !d[kDecisionTransferApplies]    ? "!tr"
                     : d[kDecisionTransferSupported] ? " tr"
                                                     : "?TR";
    const char* f6 = d[kDecisionOneSideConversion] ? "!sw" : "+sw";
    const char* f7 = d[kDecisionSinglePixelRead] ? " 1X1" : "!1x1";
    const char* f8 = d[kDecisionAttachment] ? " Z" : "!z";
    std::printf("%s=WhichPxFuncToCall(%-6s,src=%-3x,dst=%-3x)--%s,%s,%s,%s,%s,%s,%s,%s\n", label,
                KindLabel(op->kind), op->sourceToken, op->destinationToken, f1, f2, f3, f4, f5, f6,
                f7, f8);
    std::fflush(stdout);
}

// DrawPixels.
DrawPxOperation::DrawPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t formatIndex, int32_t typeIndex,
                                 uint64_t clientData, uint32_t destinationToken,
                                 FramebufferAttachment* drawAttachment)
    : PixelOperation(kDrawPixelsOperation, context, x, y, 0, width, height, 0, formatIndex,
                     typeIndex, ClientPairToken(formatIndex, typeIndex), destinationToken,
                     clientData) {
    attachment = drawAttachment;
}

int32_t DrawPxOperation::WhichPxFuncToCall() {
    pathCode = PixelOperation::WhichPxFuncToCall();
    TracePixelOperation(this);
    return pathCode;
}

void DrawPxOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
}

// Texture uploads.
TexImgOperation::TexImgOperation(GLContext* context, int32_t x, int32_t y, int32_t firstSlice,
                                 int32_t width, int32_t height, int32_t sliceCount,
                                 int32_t formatIndex, int32_t typeIndex, uint64_t clientData,
                                 int32_t textureLevel, int32_t callerWord, TextureObject* texture,
                                 TextureImage* image)
    : PixelOperation(kTexImageOperation, context, x, y, firstSlice, width, height, sliceCount,
                     formatIndex, typeIndex, ClientPairToken(formatIndex, typeIndex),
                     image != nullptr ? SurfaceFormatToken(image->format) : kNoToken, clientData) {
    this->textureLevel = textureLevel;
    this->callerWord = callerWord;
    this->texture = texture;
    textureImage = image;
    textureCopyCheck = 1;
}

int32_t TexImgOperation::WhichPxFuncToCall() {
    return ChooseForTexture(this, Setting::ZIV_gpuPixelOpsDisableForTexImage,
                            "Disable for TexImage");
}

void TexImgOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
}

// ReadPixels.
ReadPxOperation::ReadPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t formatIndex, int32_t typeIndex,
                                 uint64_t clientData, FramebufferAttachment* readAttachment)
    : PixelOperation(kReadPixelsOperation, context, x, y, 0, width, height, 0, formatIndex,
                     typeIndex, AttachmentFormatToken(readAttachment),
                     ClientPairToken(formatIndex, typeIndex), clientData) {
    attachment = readAttachment;
}

int32_t ReadPxOperation::WhichPxFuncToCall() {
    if (GetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForReadPixels)) {
        pathCode = kPathSoftware;
        return pathCode;
    }
    pathCode = PixelOperation::WhichPxFuncToCall();
    TracePixelOperation(this);
    return pathCode;
}

void ReadPxOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
}

// GetTexImage.
GetTexOperation::GetTexOperation(GLContext* context, int32_t width, int32_t height,
                                 int32_t sliceCount, int32_t formatIndex, int32_t typeIndex,
                                 uint64_t clientData, int32_t textureLevel, int32_t callerWord,
                                 TextureObject* texture, TextureImage* image)
    : PixelOperation(kGetTexImageOperation, context, 0, 0, 0, width, height, sliceCount,
                     formatIndex, typeIndex,
                     image != nullptr ? SurfaceFormatToken(image->format) : kNoToken,
                     ClientPairToken(formatIndex, typeIndex), clientData) {
    this->textureLevel = textureLevel;
    this->callerWord = callerWord;
    this->texture = texture;
    textureImage = image;
}

int32_t GetTexOperation::WhichPxFuncToCall() {
    return ChooseForTexture(this, Setting::ZIV_gpuPixelOpsDisableForGetTexImage,
                            "Disable for GetTexImage");
}

void GetTexOperation::CheckTransferOps(bool* applies, bool* supported) {
    *applies = *supported = false;
    selections[2] = 24;
}

void GetTexOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
}

// CopyPixels: the colour copy goes through RGBA float.
CopyPxOperation::CopyPxOperation(GLContext* context, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t copyType,
                                 FramebufferAttachment* readAttachment)
    : PixelOperation(kCopyPixelsOperation, context, x, y, 0, width, height, 0, kFormatRgba,
                     kTypeFloat, AttachmentFormatToken(readAttachment), 338, 0) {
    attachment = readAttachment;
    this->copyType = copyType;
}

int32_t CopyPxOperation::WhichPxFuncToCall() {
    if (copyType == GL_COLOR) {
        pathCode = PixelOperation::WhichPxFuncToCall();
        if (pathCode == kPathMemcpy) pathCode = kPathUberShader;
    } else {
        pathCode = kPathSoftware;
    }
    TracePixelOperation(this);
    return pathCode;
}

void CopyPxOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
}
