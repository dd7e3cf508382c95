#include "gl/pixel/paths/pixel_operation.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/draw_surfaces.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_context.h"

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

// The integer format classes, RGB integer in four channels included.
bool IsIntegerFormatClass(uint32_t formatClass) {
    return (formatClass >= 11 && formatClass <= 16) || formatClass == 31 || formatClass == 32;
}

// Floating-point component types of a descriptor, packed floats included.
bool IsFloatComponent(uint32_t type) {
    return type == kTypeHalfFloat || type == kTypeFloat || type == kTypeUnsignedInt10f11f11fRev ||
           type == kTypeUnsignedInt5999Rev;
}

// A colour texture attachment whose image reference names a face other than
// the first.
bool AttachmentCondition(const FramebufferAttachment* a) {
    return a != nullptr && a->surface != nullptr && a->surface->kind == kSurfaceColorTexture &&
           a->imageRef != nullptr && a->imageRef->face != 0;
}

// The batch-end stamp the GPU wrote last, or nothing without a stamp buffer.
bool CompletedWorkStamp(const GLContext* context, uint64_t* stamp) {
    const uint8_t* mapping = context->device.batch.stampMapping;
    if (mapping == nullptr) return false;
    std::memcpy(stamp, mapping + kStampOffsetBatchEnd, sizeof *stamp);
    return true;
}

// Whether a plain copy into the texture may run now. An image held in
// system memory, or storage without a buffer, is not in GPU use; storage
// the GPU may still read or write (either use stamp beyond the completed
// stamp) waits for the GPU path.
bool TextureMemcpyAllowed(const GLContext* context, const TextureObject* texture,
                          const TextureImage* image) {
    const int32_t mode = GetIntSetting(Setting::ZIV_gpuPixelOpsPreferedMode);
    if (mode == 1) return true;
    if (mode == 2) return false;
    const TextureSurface* storage = texture != nullptr ? GetTextureStorage(texture) : nullptr;
    const bool inGpuStorage = image != nullptr && image->currentImage != nullptr &&
                              image->currentImage != &image->systemImage;
    if (!inGpuStorage || storage == nullptr || storage->buffer == nullptr) return true;
    uint64_t completed = 0;
    if (!CompletedWorkStamp(context, &completed)) return true;
    return storage->buffer->firstBatchStamp <= completed &&
           storage->buffer->secondBatchStamp <= completed;
}

// The face that holds `image` at `level`, or -1.
int FaceOfImage(const TextureObject* texture, const TextureImage* image, int32_t level) {
    if (level < 0 || level >= kTextureMaxLevels) return -1;
    for (int f = 0; f < kTextureMaxFaces; ++f)
        if (texture->images[f][level] == image) return f;
    return -1;
}

// The first face with an image at `level` (0 when none).
int FirstFace(const TextureObject* texture, int32_t level) {
    if (level < 0 || level >= kTextureMaxLevels) return 0;
    for (int f = 0; f < kTextureMaxFaces; ++f)
        if (texture->images[f][level] != nullptr && texture->images[f][level]->format != nullptr)
            return f;
    return 0;
}

// The refusals both texture choosers make before the target checks: the
// missing objects, a level the face does not hold consistently, and a level
// with no storage at all. Null, or the reason.
const char* TextureLevelRefusal(const PixelOperation* op) {
    if (op->texture == nullptr || op->textureImage == nullptr)
        return "mpTexture and/or mpTexFace is a NULL";
    const int face = FaceOfImage(op->texture, op->textureImage, op->textureLevel);
    const uint32_t bit = 1u << (op->textureLevel & 31);
    if (face < 0) return "Inconsistent";
    const TextureFace& masks = op->texture->faces[face];
    if ((masks.consistentLevels & bit) == 0 || ((masks.systemLevels | masks.gpuLevels) & bit) == 0)
        return "Inconsistent";
    if (op->textureImage->currentImage == nullptr && GetTextureStorage(op->texture) == nullptr)
        return "mpTexture==NULL";
    return nullptr;
}

bool IsCompressedImage(const TextureImage* image) {
    return image->format != nullptr && image->format->compressedFormat != 0;
}

// Whether a depth/stencil read of the attachment's surface kind may run on
// the GPU.
bool ReadDepthStencilAllowed(const FramebufferAttachment* a) {
    if (a == nullptr || a->surface == nullptr) return false;
    switch (a->surface->kind) {
        case 0:
        case kSurfaceColor:
        case kSurfaceColorTexture:
        case kSurfaceMultisample:
        case kSurfaceAccumulation:
            return true;
        case kSurfaceDepthRenderbuffer:
        case kSurfaceStencilRenderbuffer: {
            if (a->imageRef != nullptr || a->surface->sampleCount > 1) return false;
            const uint32_t token = AttachmentFormatToken(a);
            return token == kTokenDepth24Stencil || token == kTokenDepth24StencilSecond ||
                   token == kTokenDepthFloat || token == kTokenStencil8;
        }
        default:
            return false;
    }
}

// The stencil bits all land in the active front write mask and, when the
// back face differs, in the back write mask too.
bool StencilWritesAllBits(const ContextGLState& g) {
    const int front = IsEnabled(g, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront;
    const StencilFaceState& f = g.stencil.faces[front];
    const StencilFaceState& b = g.stencil.faces[front + 1];
    const uint32_t bits = static_cast<uint32_t>(g.stencil.maxValue);
    if ((static_cast<uint32_t>(f.writeMask) & bits) != bits) return false;
    const bool differ = std::memcmp(&f, &b, sizeof f) != 0;
    return !differ || (static_cast<uint32_t>(b.writeMask) & bits) == bits;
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
    if (attachment->surface != nullptr && attachment->surface->descriptor != nullptr) {
        const uint32_t token = SurfaceFormatToken(attachment->surface->descriptor);
        if (token != kNoToken) return token;
    }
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
      copyType(0) {
    // The descriptor-derived fields: the source's read view and bodies, the
    // destination's write view and bodies.
    if (const FormatTokenDescriptor* s = DescribeFormatToken(sourceToken)) {
        kernelClass = static_cast<int32_t>(s->read.kernelClass);
        selections[0] = static_cast<int32_t>(s->unpackBody);
        selections[1] = static_cast<int32_t>(s->sourceArrangementBody);
        sourceRow = static_cast<int32_t>(s->channelConversionRow);
        sourceOverride = static_cast<int32_t>(s->read.surfaceFormatOverride);
    }
    if (const FormatTokenDescriptor* d = DescribeFormatToken(destinationToken)) {
        selections[4] = static_cast<int32_t>(d->destinationArrangementBody);
        selections[5] = static_cast<int32_t>(d->packBody);
        destinationRow = static_cast<int32_t>(d->channelConversionRow);
        destinationOverride = static_cast<int32_t>(d->write.surfaceFormatOverride);
    }
}

void PixelOperation::CheckTransferOps(bool* applies, bool* supported) {
    *applies = *supported = false;
    const FormatTokenDescriptor* s = DescribeFormatToken(sourceToken);
    const FormatTokenDescriptor* d = DescribeFormatToken(destinationToken);
    if (s == nullptr || d == nullptr) return;
    const PixelTransferState& t = context->pixelStore.transfer;
    const uint32_t m = t.transferFlags;
    const bool shifted = (m & kTransferIndexShiftOffset) != 0;
    const bool mapColor = (m & kTransferMapColor) != 0;
    const bool indexToColor = s->formatClass == kFormatColorIndex && d->formatClass != 0;
    const bool floatIndex = s->componentType == kTypeHalfFloat || s->componentType == kTypeFloat;
    if (!indexToColor && IsIntegerFormatClass(s->formatClass)) return;
    // The first rule that matches decides: applies, supported, the transfer
    // body (-1 unchanged) and the pixel-map surface format (-1: no maps).
    auto decide = [&](bool a, bool su, int32_t body, int32_t mapFormat) {
        *applies = a;
        *supported = su;
        if (body >= 0) selections[2] = body;
        if (mapFormat >= 0) {
            needsPixelMap = 1;
            pixelMapSurfaceFormat = mapFormat;
        }
    };
    const bool up = t.indexShift > 0;
    if (m & kTransferDepthScaleBias) {
        decide(true, true, 25, -1);
    } else if ((m & kTransferMapStencil) && shifted) {
        decide(true, true, up ? 84 : 85, 215);
    } else if (m & kTransferMapStencil) {
        decide(true, true, 71, 215);
    } else if (s->formatClass == kFormatStencilIndex && shifted) {
        decide(true, true, up ? 75 : 77, -1);
    } else if (indexToColor && shifted) {
        decide(true, true, floatIndex ? (up ? 82 : 83) : (up ? 80 : 81), 0);
    } else if (indexToColor) {
        decide(true, true, floatIndex ? 73 : 74, 0);
    } else if (s->formatClass == kFormatColorIndex) {
        if (shifted && mapColor)
            decide(true, false, -1, -1);
        else if (shifted)
            decide(true, true, up ? 75 : 77, -1);
        else if (mapColor)
            decide(true, true, floatIndex ? 72 : 71, 215);
        else
            decide(true, false, -1, -1);
    } else if ((m & kTransferColorScaleBias) && mapColor) {
        decide(true, true, 79, 0);
    } else if (m & kTransferColorScaleBias) {
        decide(true, true, 25, -1);
    } else if (mapColor) {
        decide(true, true, 70, 0);
    }
}

void PixelOperation::CheckIntegerClamp(bool* needed, bool* supported) {
    const FormatTokenDescriptor* s = DescribeFormatToken(sourceToken);
    const FormatTokenDescriptor* d = DescribeFormatToken(destinationToken);
    if (s == nullptr || d == nullptr || !IsIntegerFormatClass(s->formatClass) ||
        (s->equivalentClientLayout & 0xFFFF) == (d->equivalentClientLayout & 0xFFFF))
        return;
    auto isSigned = [](uint32_t type) {
        return type == kTypeByte || type == kTypeShort || type == kTypeInt;
    };
    *needed = *supported = true;
    selections[3] =
        96 + (isSigned(s->componentType) ? 1 : 0) + (isSigned(d->componentType) ? 2 : 0);
    decisions[kDecisionClampingActive] = 1;
}

void PixelOperation::ClampToFixedRange(bool* needed, bool* floatSource, bool* supported) {
    decisions[kDecisionClampingActive] = 1;
    const FormatTokenDescriptor* s = DescribeFormatToken(sourceToken);
    if (s == nullptr || s->unsignedFlag != 0) return;
    selections[3] = 27;
    *needed = *supported = true;
    *floatSource = kernelClass == 0 && IsFloatComponent(s->componentType);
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
    const FormatTokenDescriptor& sd = *DescribeFormatToken(sourceToken);
    const FormatTokenDescriptor& dd = *DescribeFormatToken(destinationToken);
    selections[0] = static_cast<int32_t>(sd.unpackBody);
    selections[5] = static_cast<int32_t>(dd.packBody);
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
    bool sa;
    if (cn && !cf) {
        sa = false;
    } else if (ta || ds) {
        sa = false;
    } else {
        sa = true;
        // Identical layouts: the same equivalent client layout.
        if (!cn && (sd.equivalentClientLayout & 0xFFFF) == (dd.equivalentClientLayout & 0xFFFF)) {
            if (textureCopyCheck == 0 || TextureMemcpyAllowed(context, texture, textureImage))
                return kPathMemcpy;
        }
    }
    decisions[kDecisionSimpleAllowed] = sa;
    // Direct device access and uber-shader capability: the source's read
    // view and the destination's write view.
    const FormatTokenView& rv = sd.read;
    const FormatTokenView& wv = dd.write;
    const bool da = (rv.kernelClass == 0 && wv.kernelClass == 0) ||
                    (rv.kernelClass == 1 && rv.conversionKind == 0 && wv.conversionKind == 0 &&
                     wv.kernelClass == 0);
    bool uc;
    decisions[kDecisionDirectAccess] = da;
    if (da) {
        uc = true;
        decisions[kDecisionSourceBody] = decisions[kDecisionDestinationBody] = 0;
        decisions[kDecisionUberCapable] = 0;
    } else {
        decisions[kDecisionSourceBody] = selections[0] != static_cast<int32_t>(kNoShaderBody);
        decisions[kDecisionDestinationBody] = selections[5] != static_cast<int32_t>(kNoShaderBody);
        uc = decisions[kDecisionSourceBody] && decisions[kDecisionDestinationBody];
        decisions[kDecisionUberCapable] = uc;
    }
    const bool os = !(rv.conversionKind != 0 && wv.conversionKind != 0);
    decisions[kDecisionOneSideConversion] = os;
    const bool sp = kind == kReadPixelsOperation && width == 1 && height == 1;
    decisions[kDecisionSinglePixelRead] = sp;
    const bool ac = AttachmentCondition(attachment);
    decisions[kDecisionAttachment] = ac;
    if (sa && da && os && !ds && !sp && !ac) {
        conversionKind =
            static_cast<int32_t>(rv.conversionKind != 0 ? rv.conversionKind : wv.conversionKind);
        return kPathSimple;
    }
    if (uc && (!cn || cs) && (!ta || ts)) {
        if (!ds) {
            if (sp || ac) return kPathSoftware;
            conversionKind = 0;
            return kPathUberShader;
        }
    } else if (!ds) {
        return kPathSoftware;
    }
    if ((sa && da) || uc) {
        if ((ta && !ts) || sp || ac) return kPathSoftware;
        return kPathDepthStencil;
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
    if (pathCode == kPathDepthStencil && !vokCanPixelOpsDrawDepthStencil(this)) {
        pathCode = kPathSoftware;
        TraceReason(this, "vokCanPixelOpsDrawDepthStencil()");
    } else {
        TracePixelOperation(this);
    }
    return pathCode;
}

void DrawPxOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
    const Framebuffer* d = ContextDrawFramebuffer(context);
    const GLenum clamp = context->glState.colorClamp.fragmentClamp;
    const bool floatColor = d != nullptr && d->floatSlotMask != 0;
    if ((floatColor && clamp == GL_TRUE) || (!floatColor && clamp == GL_FIXED_ONLY))
        ClampToFixedRange(needed, floatSource, supported);
}

bool vokCanPixelOpsDrawDepthStencil(const PixelOperation* op) {
    const GLContext* context = op->context;
    const ContextGLState& g = context->glState;
    const PixelTransferState& t = context->pixelStore.transfer;
    if (t.zoomX != 1.0f || t.zoomY != 1.0f) return false;
    if (g.enables.anyTextureEnabled != 0 || ColorSumActive(g) || IsEnabled(g, kEnableAlphaTest) ||
        IsEnabled(g, kEnableFog) || IsEnabled(g, kEnableScissorTest) ||
        IsEnabled(g, kEnableStencilTest))
        return false;
    if (!StencilWritesAllBits(g)) return false;
    if (op->formatIndex == kFormatDepthComponent) {
        const Framebuffer* d = ContextDrawFramebuffer(context);
        if (d != nullptr && d->drawBufferCount != 0) return false;
    }
    const FramebufferAttachment* a = op->attachment;
    if (a == nullptr || a->imageRef != nullptr) return false;
    if (a->surface != nullptr && a->surface->sampleCount > 1) return false;
    const uint32_t token = AttachmentFormatToken(a);
    // A 24-bit depth buffer of its own (the depth view of a packed
    // renderbuffer) takes depth images: with the stencil test off they
    // leave every stencil bit as it is.
    if (token == kTokenDepth24Stencil && op->formatIndex == kFormatDepthComponent) return true;
    return token == kTokenDepth24StencilSecond || token == kTokenStencil8;
}

// Texture uploads.
TexImgOperation::TexImgOperation(GLContext* context, int32_t x, int32_t y, int32_t firstSlice,
                                 int32_t width, int32_t height, int32_t sliceCount,
                                 int32_t formatIndex, int32_t typeIndex, uint64_t clientData,
                                 int32_t textureLevel, int32_t callerWord, TextureObject* texture,
                                 TextureImage* image)
    : PixelOperation(kTexImageOperation, context, x, y, firstSlice, width, height, sliceCount,
                     formatIndex, typeIndex, ClientPairToken(formatIndex, typeIndex),
                     texture != nullptr ? SurfaceFormatToken(texture->format) : kNoToken,
                     clientData) {
    this->textureLevel = textureLevel;
    this->callerWord = callerWord;
    this->texture = texture;
    textureImage = image;
    textureCopyCheck = 1;
}

int32_t TexImgOperation::WhichPxFuncToCall() {
    pathCode = kPathSoftware;
    if (GetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForTexImage)) {
        TraceReason(this, "Disable for TexImage");
        return pathCode;
    }
    if (texture == nullptr || textureImage == nullptr) {
        TraceReason(this, "mpTexture and/or mpTexFace is a NULL");
        return pathCode;
    }
    const TextureImage* first =
        GetTextureImage(texture, FirstFace(texture, textureLevel), textureLevel);
    const uint32_t faceToken =
        first != nullptr ? SurfaceFormatToken(first->format) : SurfaceFormatToken(nullptr);
    if (destinationToken != faceToken) {
        TraceReason(this, "Nonconsistent_Tokens");
        if (Debugging()) {
            std::printf("  The nonconsistent texture tokens are: 0x%03x != 0x%03x\n",
                        destinationToken, faceToken);
            std::fflush(stdout);
        }
        return pathCode;
    }
    const char* reason = TextureLevelRefusal(this);
    if (reason == nullptr) {
        switch (texture->targetIndex) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 6:
            case 7:
            case 11:
                if (IsCompressedImage(textureImage)) reason = "COMPRESSED_FORMAT";
                break;
            default:
                reason = "UNSUPPORTED TARGET";
                break;
        }
    }
    if (reason != nullptr) {
        TraceReason(this, reason);
        return pathCode;
    }
    pathCode = PixelOperation::WhichPxFuncToCall();
    const FormatTokenDescriptor* d = DescribeFormatToken(destinationToken);
    const int32_t body = selections[2];
    const bool mapsColour =
        body == 70 || body == 73 || body == 74 || body == 79 || (body >= 80 && body <= 83);
    if (mapsColour && d != nullptr && (d->formatClass == 29 || d->formatClass == 30)) {
        pathCode = kPathSoftware;
        TraceReason(this, "PixelTransfer_CRASH");
    } else {
        TracePixelOperation(this);
    }
    return pathCode;
}

void TexImgOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
    CheckIntegerClamp(needed, supported);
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
    if (pathCode == kPathDepthStencil && !ReadDepthStencilAllowed(attachment)) {
        pathCode = kPathSoftware;
        TraceReason(this, "vokCanPixelOpsReadDepthStencil()");
    } else {
        TracePixelOperation(this);
    }
    return pathCode;
}

void ReadPxOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
    const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    const bool floatSurface = surface != nullptr && SurfaceFormatIsFloat(surface);
    const GLenum clamp = context->glState.colorClamp.readClamp;
    if (clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && !floatSurface)) {
        decisions[kDecisionClampingActive] = 1;
        if (floatSurface) ClampToFixedRange(needed, floatSource, supported);
    }
    CheckIntegerClamp(needed, supported);
    if (*needed) {
        decisions[kDecisionClampingActive] = 1;
        if (selections[2] != 24) selections[3] = 27;
    }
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
    pathCode = kPathSoftware;
    const char* reason = nullptr;
    if (GetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForGetTexImage)) {
        reason = "Disable for GetTexImage";
    } else {
        reason = TextureLevelRefusal(this);
    }
    if (reason == nullptr) {
        const bool compressed = IsCompressedImage(textureImage);
        const int32_t token = textureImage->format->formatToken;
        if (!compressed || token < 407 || token > 410) {
            switch (texture->targetIndex) {
                case 0:
                case 1:
                case 2:
                case 6:
                case 7:
                case 11:
                    if (compressed) reason = "COMPRESSED_FORMAT";
                    break;
                default:
                    reason = "__GL_TEXTURE_3D or CUBE_MAP";
                    break;
            }
        }
    }
    if (reason != nullptr) {
        TraceReason(this, reason);
        return pathCode;
    }
    // Intensity, luminance and luminance-alpha sources read as red or
    // red-alpha rows of the same type; the uber-shader then spreads them.
    const FormatTokenDescriptor* s = DescribeFormatToken(sourceToken);
    const uint32_t sourceClass = s != nullptr ? s->formatClass : 0;
    if (s != nullptr && sourceClass >= 21 && sourceClass <= 23) {
        const int32_t type = static_cast<int32_t>(s->componentType);
        sourceToken = ClientPairToken(sourceClass == 23 ? kFormatRedAlpha : kFormatRed, type);
        pathCode = PixelOperation::WhichPxFuncToCall();
        const FormatTokenDescriptor* replaced = DescribeFormatToken(sourceToken);
        const uint32_t c = replaced != nullptr ? replaced->formatClass : 0;
        if ((c == 1 || c == 24) && (pathCode == kPathSimple || pathCode == kPathUberShader)) {
            pathCode = kPathUberShader;
            selections[0] = c == 1 ? 62 : 63;
        }
    } else {
        pathCode = PixelOperation::WhichPxFuncToCall();
    }
    const FormatTokenDescriptor* d = DescribeFormatToken(destinationToken);
    if (d != nullptr && d->formatClass >= 21 && d->formatClass <= 23 &&
        (pathCode == kPathSimple || pathCode == kPathUberShader)) {
        pathCode = kPathUberShader;
        const bool la = d->formatClass == 23;
        selections[5] = d->componentType == kTypeInt           ? (la ? 95 : 49)
                        : d->componentType == kTypeUnsignedInt ? (la ? 94 : 45)
                                                               : (la ? 65 : 64);
    }
    TracePixelOperation(this);
    return pathCode;
}

void GetTexOperation::CheckTransferOps(bool* applies, bool* supported) {
    *applies = *supported = false;
    selections[2] = 24;
}

void GetTexOperation::CheckClamping(bool* needed, bool* floatSource, bool* supported) {
    StartClampCheck(needed, floatSource, supported);
    CheckIntegerClamp(needed, supported);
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
    const Framebuffer* d = ContextDrawFramebuffer(context);
    const int32_t slot =
        context->drawBufferState.count > 0 ? context->drawBufferState.slots[0] : -1;
    const FramebufferAttachment* a =
        d != nullptr && slot >= 0 && slot < kFramebufferSlotCount ? d->attachments[slot] : nullptr;
    if (a != nullptr && a->surface != nullptr && SurfaceFormatIsFloat(a->surface) &&
        context->glState.colorClamp.fragmentClamp == GL_TRUE)
        ClampToFixedRange(needed, floatSource, supported);
}
