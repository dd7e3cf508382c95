// The checks of a declaration's qualifiers against its stage, scope, type
// and version (every broken rule is reported), the binding limits, and the
// propagation of a block's qualifiers into its members.
#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

enum Storage : int32_t {
    kStorageNone = 0,
    kStorageConst = 1,
    kStorageIn = 3,
    kStorageOut = 4,
    kStorageUniform = 6,
    kStorageBuffer = 7,
};
enum Auxiliary : int32_t { kCentroid = 1, kSample = 2, kPatch = 3 };
constexpr int32_t kStd430 = 3;
constexpr int32_t kRowMajor = 5;
constexpr int32_t kColumnMajor = 6;
constexpr int32_t kFlat = 2;
constexpr int32_t kNoBinding = 255;
constexpr int32_t kVertex = 0, kTessControl = 1, kTessEvaluation = 2, kFragment = 4, kCompute = 5;

bool IsImageType(int32_t b) {
    return b >= kBasicImageFirst && b <= kBasicImageLast;
}

bool IsSamplerType(int32_t b) {
    return b >= kBasicSampler1D && b <= kBasicSamplerLast;
}

}  // namespace

bool GlslParseContext::AtLocalScope() const {
    return !symbolTable->builtInMode && !GlslSymbolTable::AtGlobalLevel(symbolTable);
}

int GlslParseContext::CheckInterfaceType(const GlslType* type) {
    const int32_t loc = type->sourceLoc;
    const char* token = GetQualifierName(type->qualifier);
    const bool oldVersion =
        !builtinMode &&
        ((profile != 0 && profile != 3 && versionIndex <= 1) || (profile == 0 && versionIndex == 10)) &&
        !AnyExtensionEnabled(ExtensionMask{1} << kExtBit_19);
    auto report = [&](const char* text) {
        Error(loc, text, token, "%s", "");
        return 1;
    };
    switch (type->basicType) {
        case kBasicInt:
            return oldVersion ? report("cannot be int") : 0;
        case kBasicUint:
            return oldVersion ? report("cannot be uint") : 0;
        case kBasicBool:
            return report("cannot be bool");
        case kBasicStruct: {
            const bool early = !builtinMode && ((profile != 0 && profile != 3 && versionIndex <= 3) ||
                                                (profile == 0 && versionIndex == 10));
            if (early) return report("cannot be a struct");
            const int32_t q = type->qualifier;
            const bool fragmentOutput = language == kFragment && (q == kQualVaryingOut || q == 7);
            const bool vertexAttribute = language == kVertex && q == kQualAttribute;
            return fragmentOutput || vertexAttribute ? report("cannot be a struct") : 0;
        }
        default:
            return 0;
    }
}

int GlslParseContext::CheckArrayQualifier(int32_t location, const GlslType* type) {
    const bool early = !builtinMode && profile != 0 && profile != 3 && versionIndex <= 3;
    const PoolString* text = GlslType::GetCompleteString(type);
    auto report = [&]() {
        Error(location, "cannot declare arrays of this qualifier", text != nullptr ? text->c_str() : "",
              "%s", "");
        return 1;
    };
    // Const arrays (with their constructors) arrive with 1.20; ES 1.00 has none.
    const bool constEarly = early && versionIndex == 0;
    if (type->qualifier == kQualConst &&
        (constEarly || (!builtinMode && profile == 0 && versionIndex == 10))) {
        return report();
    }
    if (type->qualifier == kQualAttribute && (early || (!builtinMode && profile == 0))) return report();
    if (type->qualifier == kQualConst && !IsExtensionEnabled("GL_3DL_array_objects")) {
        Error(location, "", "GL_3DL_array_objects", "%s", "extension is disabled or not available");
        return 1;
    }
    return 0;
}

int GlslParseContext::CheckBindingLimit(const GlslType* type, int32_t lastBinding) {
    if (type->layoutBinding == kNoBinding) return 0;
    const char* message = nullptr;
    if (IsImageType(type->basicType)) {
        if (lastBinding > 7) message = "image binding value must be less than GL_MAX_IMAGE_UNITS";
    } else if (IsSamplerType(type->basicType)) {
        if (lastBinding > 95) {
            message = "sampler binding value must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS";
        }
    } else if (type->storage == kStorageBuffer) {
        if (lastBinding > 7) {
            message =
                "shader storage buffer binding must be less than GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS";
        }
    } else if (type->basicType == kBasicAtomicUint) {
        // The elements of a counter array share their buffer's binding.
        if (type->layoutBinding > 7) {
            message = "atomic counter binding must be less than "
                      "GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS";
        }
    } else if (type->storage == kStorageUniform) {
        if (lastBinding > 69) {
            message = "ubo array binding value must be less than GL_MAX_UNIFORM_BUFFER_BINDING";
        }
    }
    if (message == nullptr) return 0;
    Error(type->sourceLoc, message, "", "%s", "");
    return 1;
}

int GlslParseContext::CheckDeclarationQualifiers(GlslType* type, const GlslType* enclosingBlock) {
    const int32_t loc = type->sourceLoc;
    int result = 0;
    auto report = [&](const char* text, const char* token) {
        Error(loc, text, token, "%s", "");
        result = 1;
    };
    const int32_t storage = type->storage;
    if (language == kCompute && !builtinMode && (storage == kStorageIn || storage == kStorageOut)) {
        report(storage == kStorageIn ? "user defined input is not allowed in compute shader"
                                     : "user defined output is not allowed in compute shader",
               storage == kStorageIn ? "in" : "out");
        MarkFailed();
        return 1;
    }
    const int32_t q = type->qualifier;
    if ((q >= 3 && q <= 9) || storage == kStorageIn || storage == kStorageOut) {
        result |= CheckInterfaceType(type);
    }
    if (type->auxiliary == kCentroid) {
        const bool vertexOrFragment = language == kVertex || language == kFragment;
        if ((storage == kStorageIn && language == kVertex) ||
            (storage == kStorageOut && language == kFragment) ||
            (storage != kStorageIn && storage != kStorageOut && vertexOrFragment)) {
            report("centroid is allowed for varyings only", "qualifiers");
        }
    }
    if (type->interpolation != 0 && ((language == kVertex && q == kQualAttribute) ||
                                     (language != kVertex && q == kQualFragUserData))) {
        report("cannot be interpolated", GetQualifierName(q));
    }
    if (type->isInvariant != 0 && storage != kStorageIn && storage != kStorageOut) {
        report("inconsistent qualifiers: invariant declared for non varying variable", "");
    }
    if (storage == kStorageConst &&
        (IsImageType(type->basicType) || type->basicType == kBasicAtomicUint)) {
        Warning(loc, "const has no effect on image or atomic counter variables", "const", "%s", "");
    }
    const int32_t b = type->basicType;
    if (type->precision != 0) {
        const bool allowed = b == kBasicFloat || b == kBasicInt || b == kBasicUint ||
                             b == kBasicDouble || IsSamplerType(b) || IsImageType(b) ||
                             b == kBasicAtomicUint;
        if (!allowed) report(" precision statement not allowed for type ", GetBasicTypeName(b));
    } else {
        type->precision = GlslSymbolTable::DefaultPrecision(symbolTable, b);
    }
    // Separate shader objects bring locations for the interface of every
    // stage.
    const bool separateShaderObjects = IsExtensionEnabled("GL_ARB_separate_shader_objects") ||
                                       IsExtensionEnabled("GL_EXT_separate_shader_objects");
    if ((type->layoutLocation != -1 || type->layoutIndex != -1) &&
        !IsExtensionEnabled("GL_ARB_explicit_attrib_location") &&
        !(separateShaderObjects && type->layoutLocation != -1)) {
        Error(loc, "", "GL_ARB_explicit_attrib_location", "%s",
              "extension is disabled or not available");
        MarkFailed();
    }
    if (type->layoutLocation != -1 && !builtinMode &&
        ((profile != 0 && profile != 3) || (profile == 0 && versionIndex <= 11)) &&
        !separateShaderObjects && language != kVertex &&
        language != kFragment) {
        report(" supported in vertex/fragment shaders only ", "location layout qualifier");
    }
    if (type->layoutIndex != -1) {
        if (language != kFragment) report(" supported in fragment shaders only ", "index layout qualifier");
        if (type->layoutLocation == -1) {
            report(" location is also required if index is provided", "index layout qualifier");
        }
    }
    if (type->arraySizes != nullptr && !type->arraySizes->empty() &&
        CheckArrayQualifier(loc, type) != 0) {
        DropOutermostDimensionOf(type);
        result = 1;
    }
    if (type->rows > 1 && type->matrixLayout != 0 && type->matrixLayout != kRowMajor &&
        type->matrixLayout != kColumnMajor) {
        report(" only 'row_major' and 'column_major' qualifiers are allowed for matrices",
               "layout qualifier");
    }
    if (type->primitiveMode != -1 || type->vertexSpacing != -1 || type->vertexOrder != -1) {
        if (storage == kStorageUniform) {
            report("tessellation layout qualifier cannot be used on uniform blocks", "");
        }
        if (b == kBasicBlock) report("tessellation layout qualifier cannot be used on input blocks", "");
    }
    if (storage != kStorageOut) {
        if (storage != kStorageUniform && storage != kStorageBuffer && storage != kStorageIn &&
            (type->blockLayout != 0 || type->matrixLayout != 0)) {
            if (b == kBasicBlock) {
                report("storage layout qualifier cannot be used on input/output blocks", "");
            } else if (enclosingBlock == nullptr) {
                report("Only shared, packed, std140, row_major, and column_major are allowed for "
                       "uniform layout blocks",
                       "");
            }
        }
        if (storage == kStorageUniform && !AtLocalScope() && enclosingBlock == nullptr &&
            b != kBasicBlock && b != kBasicStruct && type->matrixLayout != 0) {
            report("layout qualifiers cannot be used on uniform variables declared outside uniform "
                   "block",
                   "");
        }
    }
    if (type->blockLayout == kStd430 && storage != kStorageBuffer) {
        report("layout std430 is only allowed for buffer", "");
    }
    if (AtLocalScope()) {
        static const char* const kAuxiliary[4] = {"", "centroid", "sample", "patch"};
        if (type->auxiliary >= kCentroid && type->auxiliary <= kPatch) {
            report("qualifier cannot be used in the function's scope", kAuxiliary[type->auxiliary]);
        }
        if (storage != kStorageNone && storage != kStorageConst) {
            report("qualifier cannot be used in the function's scope", GetStorageName(storage));
        }
    }
    if (type->auxiliary == kPatch && language != kTessControl && language != kTessEvaluation) {
        report("supported in tessellation shaders only ", "patch");
    }
    if (b == kBasicBlock) {
        if (storage == kStorageIn && language == kVertex) {
            report("input blocks are not allowed in vertex shader", "");
        }
        if (storage == kStorageOut && language == kFragment) {
            report("output blocks are not allowed in fragment shader", "");
        }
        for (size_t i = 0; type->members != nullptr && i < type->members->size(); ++i) {
            GlslType* member = (*type->members)[i];
            if (member->layoutStream != -1 && member->layoutStream != type->layoutStream) {
                Error(member->sourceLoc,
                      "number must match previously set stream number (can't change stream "
                      "within a block)",
                      "stream", "%s", "");
                result = 1;
                break;
            }
            if (member->basicType == kBasicAtomicUint) {
                Error(member->sourceLoc,
                      "Atomic Counter types can only be declared as function parameters or "
                      "uniform-qualified global variables",
                      "atomic_uint", "%s", "");
                result = 1;
            }
            result |= CheckDeclarationQualifiers(member, type);
        }
    } else if (enclosingBlock == nullptr && q == kQualBuffer) {
        report("buffer could be declared only as a block", "");
    }
    result |= CheckBindingLimit(type, type->layoutBinding);
    if (profile == 0 && versionIndex >= 11 && type->interpolation != kFlat &&
        (b == kBasicInt || b == kBasicUint)) {
        if (language == kVertex && storage == kStorageOut) {
            report("Integer vertex shader output must be qualified 'flat'", "ES3.0");
        } else if (language == kFragment && storage == kStorageIn) {
            report("Integer fragment shader input must be qualified 'flat'", "ES3.0");
        }
    }
    if (result != 0) MarkFailed();
    return result;
}

void GlslParseContext::PropagateBlockQualifiers(GlslType* block) {
    PropagateBlockQualifiersAt(block, block, 0);
}

void GlslParseContext::PropagateBlockQualifiersAt(const GlslType* block, GlslType* type,
                                                  int32_t depth) {
    if (type->members == nullptr || depth > 64) return;
    for (GlslType* member : *type->members) {
        if (depth == 0) {
            if (member->storage != 0 && member->storage != block->storage) {
                Error(block->sourceLoc, "inconsistent storage qualifiers in block", "",
                      "%s vs %s", GetStorageName(block->storage), GetStorageName(member->storage));
                MarkFailed();
            }
            member->storage = block->storage;
            member->memoryQualifiers |= block->memoryQualifiers;
        }
        member->qualifier = block->qualifier;
        member->blockLayout = block->blockLayout;
        member->layoutBinding = block->layoutBinding;
        if ((member->rows > 1 || member->basicType == kBasicStruct) && member->matrixLayout == 0) {
            member->matrixLayout = block->matrixLayout;
        }
        PropagateBlockQualifiersAt(block, member, depth + 1);
    }
}

void GlslParseContext::DropOutermostDimensionOf(GlslType* type) {
    if (type->arraySizes == nullptr) return;
    if (type->arraySizes->size() <= 1) {
        type->arraySizes = nullptr;
    } else {
        auto* rest = PoolNew<PoolIntVector>();
        rest->assign(type->arraySizes->begin() + 1, type->arraySizes->end());
        type->arraySizes = rest;
    }
    type->componentCache = 0;
}
