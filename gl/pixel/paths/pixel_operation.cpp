#include "gl/pixel/paths/pixel_operation.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/convert/conversion_tables.h"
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

// The integer format classes, RGB integer in four channels included.
bool IsIntegerFormatClass(uint32_t formatClass) {
    return (formatClass >= 11 && formatClass <= 16) || formatClass == 31 || formatClass == 32;
}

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
    const FormatTokenDescriptor& sd = FormatTokenDescriptors[sourceToken];
    const FormatTokenDescriptor& dd = FormatTokenDescriptors[destinationToken];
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
            if (textureCopyCheck == 0) return kPathMemcpy;
            if (GetIntSetting(Setting::ZIV_gpuPixelOpsPreferedMode) != 2) return kPathMemcpy;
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
    // The attachment condition needs the surface kinds of render surfaces,
    // which attachments do not carry yet: it never holds.
    const bool ac = false;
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
}
