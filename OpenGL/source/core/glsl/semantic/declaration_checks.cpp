// Checks of single declarations: constants without initialiser, samplers
// outside uniforms, images and atomic counters as variables and parameters,
// parameter qualifiers, uniform fields of non-uniform structs, geometry
// inputs that must be arrays, and the binding offsets of atomic counters.
#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/image_formats.h"

namespace {

constexpr int32_t kStorageConst = 1;
constexpr int32_t kStorageOut = 4;
constexpr int32_t kStorageInOut = 5;
constexpr int32_t kStorageUniform = 6;
constexpr int32_t kStorageBuffer = 7;
constexpr int32_t kUnsetLayout = 255;
constexpr int32_t kStageGeometry = 3;

// The class of an image format as the image types see it: 0 float (with
// unorm and snorm), 1 signed integer, 2 unsigned integer.
int FormatClass(int32_t format) {
    const ImageFormatInfo* info = GetImageFormatInfo(format);
    const int32_t c = info != nullptr ? info->formatClass : kImageFormatFloat;
    return c == kImageFormatInt ? 1 : c == kImageFormatUint ? 2 : 0;
}

// The class an image type expects: image*, iimage*, uimage* repeat in that
// order over the image basic types.
int ImageTypeClass(int32_t basicType) {
    return (basicType - kBasicImageFirst) % 3;
}

bool IsImage(int32_t basicType) {
    return basicType >= kBasicImageFirst && basicType <= kBasicImageLast;
}

bool ContainsSamplerAt(const GlslType* type, int depth) {
    if (type->IsSampler()) return true;
    if (!type->IsAggregate() || type->members == nullptr || depth > 64) return false;
    for (const GlslType* member : *type->members) {
        if (ContainsSamplerAt(member, depth + 1)) return true;
    }
    return false;
}

// Rules 1 to 3 of images as variables and as parameters; answers whether
// one reported.
bool CheckImageCommon(GlslParseContext* c, GlslType* type) {
    bool reported = false;
    const int32_t loc = type->sourceLoc;
    if (type->qualifier == kQualTemporary) {
        c->Error(loc, "image cannot be declared as a local temporary variable", "", "%s", "");
        reported = true;
    }
    if (type->imageFormat == 0 && (type->memoryQualifiers & kMemoryWriteonly) == 0) {
        if ((type->memoryQualifiers & kMemoryReadonly) != 0) {
            c->Error(loc, "image without layout format qualifier cannot have readonly qualifier",
                     "readonly", "%s", "");
            reported = true;
        } else {
            type->memoryQualifiers |= kMemoryWriteonly;
        }
    }
    if (type->layoutOffset != kUnsetLayout) {
        c->Error(loc, "layout offset is not applicable on images", "offset", "%s", "");
        reported = true;
    }
    return reported;
}

// Rules 1 to 3 of atomic counters as variables and as parameters; answers
// whether one reported.
bool CheckAtomicCommon(GlslParseContext* c, const GlslType* type) {
    bool reported = false;
    const int32_t loc = type->sourceLoc;
    if (type->qualifier == kQualTemporary) {
        c->Error(loc, "atomic counter cannot be declared as a local temporary variable", "", "%s",
                 "");
        reported = true;
    }
    if (type->memoryQualifiers != 0) {
        c->Error(loc, "memory qualifiers are not applicable on atomic counters", "", "%s", "");
        reported = true;
    }
    if (type->imageFormat != 0) {
        c->Error(loc, "image format qualifier is not applicable on atomic counters", "", "%s", "");
        reported = true;
    }
    return reported;
}

// An in-parameter qualifier rule: Global silently becomes in, any other
// qualifier but in is refused.
bool CheckInParameterQualifier(GlslParseContext* c, GlslType* type) {
    if (type->qualifier == kQualGlobal) {
        type->qualifier = kQualParamIn;
        return false;
    }
    if (type->qualifier == kQualParamIn) return false;
    c->Error(type->sourceLoc, "invalid storage qualifier", GetQualifierName(type->qualifier), "%s",
             "");
    return true;
}

}  // namespace

bool GlslParseContext::ContainsSampler(const GlslType* type) {
    return ContainsSamplerAt(type, 0);
}

int GlslParseContext::CheckConstInitialized(int32_t location, const char* identifier,
                                            GlslType* type) {
    if (type->qualifier != kQualConst) return 0;
    type->qualifier = kQualTemporary;
    Error(location, "variables with qualifier 'const' must be initialized", identifier, "%s", "");
    return 1;
}

int GlslParseContext::CheckNoSampler(int32_t location, const GlslType* type, const char* reason) {
    if (!ContainsSampler(type)) return 0;
    Error(location, reason, GetBasicTypeName(type->basicType), "%s", "");
    return 1;
}

int GlslParseContext::CheckSamplerDeclaration(int32_t location, const GlslType* type,
                                              bool fragCoordLayoutForbidden) {
    const int32_t q = type->qualifier;
    const bool oldLanguage =
        (profile != 0 && profile != 3 && versionIndex <= 3) || (profile == 0 && versionIndex == 10);
    if (q >= 3 && q <= 9 && type->IsAggregate() && !builtinMode && oldLanguage) {
        Error(location, "cannot be used with a block or a structure", GetQualifierName(q), "%s",
              "");
        return 1;
    }
    const bool sampler = ContainsSampler(type);
    if (sampler && q != kQualUniform) {
        Error(location, "samplers must be uniform", GetBasicTypeName(type->basicType), "%s", "");
        return 1;
    }
    // A block holds no samplers, whether or not it has an instance name;
    // the anonymous-block mark sits on the hidden instance's type only.
    if (sampler &&
        (type->basicType == kBasicBlock ||
         (type->IsAggregate() && type->names != nullptr && type->names->isAnonymousBlock != 0))) {
        Error(location, "samplers cannot be a part of uniform block members",
              GetBasicTypeName(type->basicType), "%s", "");
        return 1;
    }
    if (fragCoordLayoutForbidden && fragCoordLayoutPending) {
        Error(location, "single gl_FragCoord redeclaration required", "layout", "%s", "");
        return 1;
    }
    return 0;
}

int GlslParseContext::CheckImageVariable(GlslType* type) {
    bool reported = CheckImageCommon(this, type);
    const int32_t loc = type->sourceLoc;
    if (type->qualifier != kQualUniform) {
        if (type->qualifier == kQualGlobal) {
            Error(loc, "global image variable must have uniform storage qualifier", "", "%s", "");
        } else {
            Error(loc, "invalid storage qualifier", GetQualifierName(type->qualifier), "%s", "");
        }
        reported = true;
    }
    if (type->imageFormat != 0 &&
        FormatClass(type->imageFormat) != ImageTypeClass(type->basicType)) {
        Error(loc, "image layout format qualifier does not match the image type", "", "%s", "");
        return 1;
    }
    return reported ? 1 : 0;
}

int GlslParseContext::CheckImageParameter(GlslType* type) {
    bool reported = CheckImageCommon(this, type);
    if (CheckInParameterQualifier(this, type)) reported = true;
    if (type->layoutBinding != kUnsetLayout) {
        Error(type->sourceLoc, "binding layout qualifier is not applicable for function parameters",
              "binding", "%s", "");
        reported = true;
    }
    return reported ? 1 : 0;
}

int GlslParseContext::CheckAtomicCounterParameter(GlslType* type) {
    bool reported = false;
    const int32_t loc = type->sourceLoc;
    if (CheckAtomicCommon(this, type)) reported = true;
    if (CheckInParameterQualifier(this, type)) reported = true;
    if (type->layoutBinding != kUnsetLayout) {
        Error(loc, "layout binding qualifier is not applicable for function parameters", "binding",
              "%s", "");
        reported = true;
    }
    if (type->layoutOffset != kUnsetLayout) {
        Error(loc, "layout offset qualifier is not applicable for function parameters", "offset",
              "%s", "");
        reported = true;
    }
    return reported ? 1 : 0;
}

int GlslParseContext::CheckParameterQualifiers(GlslType* type) {
    const int32_t loc = type->sourceLoc;
    bool reported = false;
    if (type->isPrecise && type->storage != kStorageOut && type->storage != kStorageInOut) {
        Warning(loc, "precise used on non-output parameter", "", "%s", "");
    }
    if (type->storage == kStorageUniform) {
        Error(loc, "qualifier not allowed on function parameter", "uniform", "%s", "");
        reported = true;
    } else if (type->storage == kStorageBuffer) {
        Error(loc, "buffer not allowed on function parameter", "buffer", "%s", "");
        reported = true;
    }
    if ((type->storage == kStorageOut || type->storage == kStorageInOut) && type->IsSampler()) {
        Error(loc, "samplers cannot be output parameters", GetBasicTypeName(type->basicType), "%s",
              "");
        reported = true;
    }
    if (IsImage(type->basicType)) return CheckImageParameter(type);
    if (type->basicType == kBasicAtomicUint) return CheckAtomicCounterParameter(type);
    if (reported) MarkFailed();
    return reported ? 1 : 0;
}

int GlslParseContext::CheckStructUniformFields(const GlslType* structType) {
    if (structType->storage == kStorageUniform || structType->members == nullptr) return 0;
    for (const GlslType* member : *structType->members) {
        if (member->storage == kStorageUniform) {
            Error(structType->sourceLoc,
                  "inconsistent storage qualifiers in struct (uniform field in non-uniform "
                  "struct)",
                  "", "%s", "");
            MarkFailed();
            return 1;
        }
    }
    return 0;
}

int GlslParseContext::CheckGeometryInputIsArray(int32_t location, const char* name,
                                                const GlslType* type) {
    if (language != kStageGeometry || type->arraySizes != nullptr ||
        type->qualifier != kQualVaryingIn) {
        return 0;
    }
    Error(location, "geometry shader input varying variable ", name, "%s",
          " must be declared as an array");
    return 1;
}

int GlslParseContext::CheckAtomicCounter(GlslType* type) {
    const int32_t loc = type->sourceLoc;
    bool reported = false;
    if (CheckAtomicCommon(this, type)) reported = true;
    if (type->qualifier != kQualUniform) {
        if (type->qualifier == kQualGlobal) {
            Error(loc, "global atomic counter variable must have uniform storage qualifier", "",
                  "%s", "");
        } else {
            Error(loc, "invalid storage qualifier", GetQualifierName(type->qualifier), "%s", "");
        }
        reported = true;
    }
    if (type->layoutBinding == kUnsetLayout) {
        Error(loc, "global atomic counter uniform variable must have layout binding qualifier", "",
              "%s", "");
        return 1;
    }
    if (reported) return 1;
    const int32_t binding = type->layoutBinding;
    const bool offsetWritten = type->layoutOffset != kUnsetLayout;
    int64_t offset = offsetWritten ? type->layoutOffset : 0;
    if (!offsetWritten) {
        auto next = atomicCounterNextOffset.find(binding);
        if (next != atomicCounterNextOffset.end()) offset = next->second;
        type->layoutOffset = static_cast<int32_t>(offset);
    }
    // Every element of an array of arrays takes a counter of the binding.
    int64_t elements = 1;
    if (type->arraySizes != nullptr && !type->arraySizes->empty() && (*type->arraySizes)[0] > 0) {
        for (const int32_t size : *type->arraySizes) elements *= std::max(size, 1);
    }
    const int64_t last = offset + 4 * elements - 4;
    std::map<int32_t, int32_t>& ranges = atomicCounterRanges[binding];
    bool conflict = false;
    bool passed = false;
    for (const auto& [first, end] : ranges) {
        if (first == offset || (first < offset && end >= last) || (first > offset && end <= last)) {
            conflict = true;
            break;
        }
        passed = true;
    }
    if (ranges.empty() || passed) {
        ranges.emplace(static_cast<int32_t>(offset), static_cast<int32_t>(last));
    }
    atomicCounterNextOffset[binding] = static_cast<int32_t>(last + 4);
    if (conflict) {
        Error(loc, "layout offset not unique for the specified binding",
              offsetWritten ? "offset" : "", "%s", "");
        return 1;
    }
    return 0;
}
