#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <new>

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

#ifndef GL_SAMPLER_EXTERNAL_OES
#define GL_SAMPLER_EXTERNAL_OES 0x8D66
#endif

namespace {

constexpr const char* kSource = "OpenGL/source/core/glsl/p_glsl_regmanager";
constexpr const char* kHeaderSource = "OpenGL/source/core/glsl/inc/p_glsl_regmanager";

constexpr int32_t kStageVertex = 0, kStageTessControl = 1, kStageTessEvaluation = 2,
                  kStageGeometry = 3, kStageFragment = 4, kStageCompute = 5;

bool HasStage(int32_t mask, int32_t stage) {
    return (mask & (1 << stage)) != 0;
}

// Varying kinds of the storage qualifiers 21-64, read from their names.
constexpr std::array<int32_t, 44> kQualifierVaryingKinds = {
    21,                  // PatchVerticesIn
    1,                   // patch out
    23, 22,              // out TessLevelOuter, out TessLevelInner
    2,  2,               // Position in, out
    9,  9,               // PointSize in, out
    8,  8,               // ClipVertex in, out
    7,  7,               // ClipDistance in, out
    14,                  // InvocationID
    17,                  // Layer
    18,                  // ViewportIndex
    19, 19,              // PrimitiveId in, out
    14,                  // InvocationId
    20,                  // TessCoord
    26, 27, 28, 29, 30,  // the compute ids
    15,                  // Face
    16,                  // PointCoord
    2,                   // FragCoord
    24,                  // SampleID
    25,                  // SampleMaskIn
    1,                   // SamplePosition
    5,  6,               // FragmentColorIn, FragmentSecondaryColorIn
    10, 11, 12, 13,      // front and back colours in
    10, 11, 12, 13,      // front and back colours out
    3,  3,               // TexCoord in, out
    4,  4,               // FogFragCoord in, out
};

int32_t VaryingKindOfQualifier(int32_t qualifier) {
    if (qualifier < 21 || qualifier > 64) return 1;
    return kQualifierVaryingKinds[qualifier - 21];
}

bool SizesValid(const VariableDescriptor& d) {
    return d.elementCount != 0 && d.rows != 0 && d.vectorSize != 0;
}

// Whether an input or output of `kind` is a system value in `stage`.
bool IsSystemValueKind(int32_t kind, int32_t stage, int32_t stageMask) {
    switch (kind) {
        case 14:
            return stage == kStageTessControl || stage == kStageGeometry;
        case 19:
            return stage == kStageTessControl || stage == kStageTessEvaluation ||
                   stage == kStageGeometry ||
                   (stage == kStageFragment && !HasStage(stageMask, kStageGeometry));
        case 20:
            return stage == kStageTessEvaluation;
        case 21:
            return stage == kStageTessControl || stage == kStageTessEvaluation;
        case 24:
        case 25:
            return true;
        default:
            return kind >= 26 && kind <= 30 && stage == kStageCompute;
    }
}

std::string ReplaceFirst(const std::string& name, const char* from, const char* to) {
    const size_t found = name.find(from);
    if (found == std::string::npos) return name;
    std::string out = name;
    out.replace(found, 3, to);
    return out;
}

const char* StageName(int32_t stage) {
    static const char* const kNames[] = {
        "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment",
        "compute"};
    return stage >= 0 && stage <= 5 ? kNames[stage] : "unknown";
}

// The registers fixed-function processing keeps for a varying kind and
// element; false when the kind has none.
bool FixedFunctionRegister(int32_t kind, int32_t element, uint32_t* word) {
    int32_t reg;
    switch (kind) {
        case 2:
            reg = 0;
            break;
        case 9:
            reg = 1;
            break;
        case 5:
        case 10:
            reg = 2;
            break;
        case 11:
            reg = 3;
            break;
        case 6:
        case 12:
            reg = 4;
            break;
        case 13:
            reg = 5;
            break;
        case 4:
            reg = 6;
            break;
        case 3:
            reg = 7 + element;
            break;
        case 15:
            reg = 21;
            break;
        case 0:
        case 1:
        case 7:
            return false;
        default:
            reg = 0;
            break;
    }
    *word = AssignmentWord(static_cast<uint32_t>(reg), 0);
    return true;
}

class VertexRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageVertex; }
    int32_t AllocateStageOutputs() override {
        const int32_t mask = setup.stageMask;
        const bool beyond = HasStage(mask, kStageGeometry) || HasStage(mask, kStageTessControl) ||
                            HasStage(mask, kStageTessEvaluation);
        if (beyond || HasStage(mask, kStageVertex) == HasStage(mask, kStageFragment) ||
            setup.separableLast) {
            return PackOutputs();
        }
        return AddFixedFunctionVaryings();
    }
};

class TessControlRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageTessControl; }
    int32_t AllocateStageOutputs() override {
        if (setup.varyingTable == nullptr) {
            // The hidden pass-through stage has no varyings of its own; a
            // separable program's declares every patch and control-point
            // register, as its evaluation stage reads them.
            if (setup.separablePassThrough != 0) patchOutputGap = 1;
            return 0;
        }
        int32_t code = MatchInputs();
        if (code == 0) code = PackOutputs();
        if (code == 0) code = PackPatchOutputs();
        return code;
    }
    // Fixed-function processing cannot follow a tessellation control stage.
    int32_t AddFixedFunctionVaryings() override { return 5; }
};

class TessEvaluationRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageTessEvaluation; }
    int32_t AllocateStageOutputs() override {
        int32_t code = MatchInputs();
        if (code == 0) code = MatchPatchInputs();
        if (code != 0) return code;
        const int32_t mask = setup.stageMask;
        if (!HasStage(mask, kStageFragment) && !HasStage(mask, kStageGeometry) &&
            HasStage(mask, kStageTessEvaluation) && !setup.separableLast) {
            return AddFixedFunctionVaryings();
        }
        return PackOutputs();
    }
};

class GeometryRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageGeometry; }
    int32_t AllocateStageOutputs() override {
        const int32_t code = MatchInputs();
        if (code != 0) return code;
        const int32_t mask = setup.stageMask;
        if (!HasStage(mask, kStageFragment) && HasStage(mask, kStageGeometry) &&
            !setup.separableLast) {
            return AddFixedFunctionVaryings();
        }
        return PackOutputs();
    }
};

class FragmentRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageFragment; }
    int32_t AllocateStageOutputs() override {
        const int32_t mask = setup.stageMask;
        const bool before = HasStage(mask, kStageGeometry) || HasStage(mask, kStageTessControl) ||
                            HasStage(mask, kStageTessEvaluation);
        if (before || HasStage(mask, kStageVertex) == HasStage(mask, kStageFragment) ||
            setup.separableFirst) {
            return MatchInputs();
        }
        return AddFixedFunctionVaryings();
    }
    int32_t AddFixedFunctionVaryings() override { return AddFixedFunctionInputs(); }
};

class ComputeRegisterManager final : public RegisterManager {
  public:
    using RegisterManager::RegisterManager;
    int32_t GetStageKind() const override { return kStageCompute; }
    int32_t AllocateStageOutputs() override { return MatchInputs(); }
};

// Opaque GL types by descriptor code, from 5135.
constexpr int32_t kOpaqueFirst = 5135;
constexpr int32_t kOpaqueLast = 5216;

std::array<int32_t, kOpaqueLast - kOpaqueFirst + 1> MakeOpaqueTable() {
    std::array<int32_t, kOpaqueLast - kOpaqueFirst + 1> t{};
    auto set = [&t](int32_t code, int32_t value) { t[code - kOpaqueFirst] = value; };
    const int32_t samplers[] = {GL_SAMPLER_1D,
                                GL_SAMPLER_2D,
                                GL_SAMPLER_3D,
                                GL_SAMPLER_CUBE,
                                GL_SAMPLER_1D_SHADOW,
                                GL_SAMPLER_2D_SHADOW,
                                GL_SAMPLER_CUBE_SHADOW,
                                GL_SAMPLER_1D_ARRAY,
                                GL_SAMPLER_2D_ARRAY,
                                GL_SAMPLER_CUBE_MAP_ARRAY,
                                GL_SAMPLER_1D_ARRAY_SHADOW,
                                GL_SAMPLER_2D_ARRAY_SHADOW,
                                GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW,
                                GL_SAMPLER_2D_MULTISAMPLE,
                                GL_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                GL_SAMPLER_2D_RECT,
                                GL_SAMPLER_2D_RECT_SHADOW};
    for (int32_t i = 0; i < 17; ++i) set(5136 + i, samplers[i]);
    const int32_t intSamplers[] = {GL_INT_SAMPLER_1D,
                                   GL_INT_SAMPLER_2D,
                                   GL_INT_SAMPLER_3D,
                                   GL_INT_SAMPLER_CUBE,
                                   GL_INT_SAMPLER_1D_ARRAY,
                                   GL_INT_SAMPLER_2D_ARRAY,
                                   GL_INT_SAMPLER_CUBE_MAP_ARRAY,
                                   GL_INT_SAMPLER_2D_MULTISAMPLE,
                                   GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                   GL_INT_SAMPLER_2D_RECT};
    for (int32_t i = 0; i < 10; ++i) set(5155 + i, intSamplers[i]);
    const int32_t uintSamplers[] = {GL_UNSIGNED_INT_SAMPLER_1D,
                                    GL_UNSIGNED_INT_SAMPLER_2D,
                                    GL_UNSIGNED_INT_SAMPLER_3D,
                                    GL_UNSIGNED_INT_SAMPLER_CUBE,
                                    GL_UNSIGNED_INT_SAMPLER_1D_ARRAY,
                                    GL_UNSIGNED_INT_SAMPLER_2D_ARRAY,
                                    GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY,
                                    GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE,
                                    GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                    GL_UNSIGNED_INT_SAMPLER_2D_RECT};
    for (int32_t i = 0; i < 10; ++i) set(5167 + i, uintSamplers[i]);
    set(5178, GL_SAMPLER_BUFFER);
    set(5179, GL_INT_SAMPLER_BUFFER);
    set(5180, GL_UNSIGNED_INT_SAMPLER_BUFFER);
    set(5181, GL_SAMPLER_EXTERNAL_OES);
    const int32_t images[][3] = {
        {GL_IMAGE_1D, GL_INT_IMAGE_1D, GL_UNSIGNED_INT_IMAGE_1D},
        {GL_IMAGE_2D, GL_INT_IMAGE_2D, GL_UNSIGNED_INT_IMAGE_2D},
        {GL_IMAGE_3D, GL_INT_IMAGE_3D, GL_UNSIGNED_INT_IMAGE_3D},
        {GL_IMAGE_2D_RECT, GL_INT_IMAGE_2D_RECT, GL_UNSIGNED_INT_IMAGE_2D_RECT},
        {GL_IMAGE_CUBE, GL_INT_IMAGE_CUBE, GL_UNSIGNED_INT_IMAGE_CUBE},
        {GL_IMAGE_BUFFER, GL_INT_IMAGE_BUFFER, GL_UNSIGNED_INT_IMAGE_BUFFER},
        {GL_IMAGE_1D_ARRAY, GL_INT_IMAGE_1D_ARRAY, GL_UNSIGNED_INT_IMAGE_1D_ARRAY},
        {GL_IMAGE_2D_ARRAY, GL_INT_IMAGE_2D_ARRAY, GL_UNSIGNED_INT_IMAGE_2D_ARRAY},
        {GL_IMAGE_CUBE_MAP_ARRAY, GL_INT_IMAGE_CUBE_MAP_ARRAY,
         GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY},
        {GL_IMAGE_2D_MULTISAMPLE, GL_INT_IMAGE_2D_MULTISAMPLE,
         GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE},
        {GL_IMAGE_2D_MULTISAMPLE_ARRAY, GL_INT_IMAGE_2D_MULTISAMPLE_ARRAY,
         GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
    };
    for (int32_t d = 0; d < 11; ++d) {
        for (int32_t k = 0; k < 3; ++k) set(5183 + 3 * d + k, images[d][k]);
    }
    set(5216, GL_UNSIGNED_INT_ATOMIC_COUNTER);
    return t;
}

const std::array<int32_t, kOpaqueLast - kOpaqueFirst + 1> kOpaqueTypes = MakeOpaqueTable();

int32_t VectorEnum(int32_t vectorSize, int32_t scalar, int32_t vec2, int32_t vec3, int32_t vec4) {
    switch (vectorSize) {
        case 2:
            return vec2;
        case 3:
            return vec3;
        case 4:
            return vec4;
        default:
            return scalar;
    }
}

int32_t MatrixEnum(int32_t columns, int32_t rows, const int32_t (&matrices)[3][3],
                   int32_t fallback) {
    if (columns < 2 || columns > 4 || rows < 2 || rows > 4) return fallback;
    return matrices[columns - 2][rows - 2];
}

}  // namespace

int32_t MapGlslTypeToGLEnum(int32_t componentType, int32_t vectorSize, int32_t rows) {
    static const int32_t kFloatMatrices[3][3] = {{GL_FLOAT_MAT2, GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4},
                                                 {GL_FLOAT_MAT3x2, GL_FLOAT_MAT3, GL_FLOAT_MAT3x4},
                                                 {GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4}};
    static const int32_t kDoubleMatrices[3][3] = {
        {GL_DOUBLE_MAT2, GL_DOUBLE_MAT2x3, GL_DOUBLE_MAT2x4},
        {GL_DOUBLE_MAT3x2, GL_DOUBLE_MAT3, GL_DOUBLE_MAT3x4},
        {GL_DOUBLE_MAT4x2, GL_DOUBLE_MAT4x3, GL_DOUBLE_MAT4}};
    switch (componentType) {
        case 0:
        case kTypeSubroutine:
            return 0;
        case kTypeFloat:
            if (rows == 1) {
                return vectorSize >= 1 && vectorSize <= 4
                           ? VectorEnum(vectorSize, GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3,
                                        GL_FLOAT_VEC4)
                           : GL_FLOAT;
            }
            return MatrixEnum(vectorSize, rows, kFloatMatrices, GL_FLOAT);
        case kTypeGlDouble:
        case kTypeDouble:
            if (rows == 1) {
                return vectorSize >= 1 && vectorSize <= 4
                           ? VectorEnum(vectorSize, GL_DOUBLE, GL_DOUBLE_VEC2, GL_DOUBLE_VEC3,
                                        GL_DOUBLE_VEC4)
                           : GL_DOUBLE;
            }
            return MatrixEnum(vectorSize, rows, kDoubleMatrices, GL_DOUBLE);
        case kTypeInt:
            return VectorEnum(vectorSize, GL_INT, GL_INT_VEC2, GL_INT_VEC3, GL_INT_VEC4);
        case kTypeUnsignedInt:
            return VectorEnum(vectorSize, GL_UNSIGNED_INT, GL_UNSIGNED_INT_VEC2,
                              GL_UNSIGNED_INT_VEC3, GL_UNSIGNED_INT_VEC4);
        case kTypeBool:
            return VectorEnum(vectorSize, GL_BOOL, GL_BOOL_VEC2, GL_BOOL_VEC3, GL_BOOL_VEC4);
        default:
            if (componentType >= kOpaqueFirst && componentType <= kOpaqueLast &&
                componentType != 5182) {
                return kOpaqueTypes[componentType - kOpaqueFirst];
            }
            return GL_FLOAT;
    }
}

DecodedRegister DecodeRegisterNumber(uint32_t n) {
    // From 0x10000000 on, the top four bits name the class (ids take all
    // from 0x70000000); below, the numbers of the stage's interface.
    static constexpr int32_t kHighClasses[7] = {
        kClassNone,           kClassBufferVariable, kClassUniform,           kClassTemporary,
        kClassStructInstance, kClassBlockInstance,  kClassSubroutineUniform,
    };
    if (n >= 0x10000000) {
        const uint32_t top = n >> 28;
        if (top >= 7) return {kClassId, n - kFirstId};
        return {kHighClasses[top], n - (top << 28)};
    }
    struct Range {
        uint32_t first, last;
        int32_t registerClass;
    };
    static constexpr Range kRanges[] = {
        {1, 16, kClassAttribute},         {17, 144, kClassInput},
        {145, 272, kClassOutput},         {273, 336, kClassPatchInput},
        {337, 400, kClassPatchOutput},    {401, 402, kClassSystemValue},
        {403, 411, kClassFragmentOutput}, {412, 8603, kClassShared},
    };
    for (const Range& range : kRanges) {
        if (n >= range.first && n <= range.last) return {range.registerClass, n - range.first};
    }
    return {kClassNone, 0};
}

StageVariableRecord StageVariableRecord::Construct(const std::string& name,
                                                   const VariableDescriptor& descriptor,
                                                   int32_t registerClass, int32_t tag) {
    StageVariableRecord record;
    record.descriptor = descriptor;
    record.registerClass = registerClass;
    record.tag = tag;
    record.name = name;
    record.assignmentWords.reserve(static_cast<size_t>(std::max(descriptor.elementCount, 0)) *
                                   static_cast<size_t>(std::max(descriptor.rows, 0)));
    return record;
}

RegisterManager::RegisterManager(const RegisterManagerSetup& s) : setup(s) {
    uniforms.reserve(10);
    inputs.reserve(10);
    outputs.reserve(10);
    attributes.reserve(10);
    fragmentOutputs.reserve(2);
    systemValueInputs.reserve(1);
    temporaries.reserve(50);
    es = setup.versionIndex >= 10 && setup.versionIndex <= 12;
}

RegisterManager* RegisterManager::Create(int32_t stageIndex, const RegisterManagerSetup& s) {
    RegisterManager* manager = nullptr;
    switch (stageIndex) {
        case kStageVertex:
            manager = new (std::nothrow) VertexRegisterManager(s);
            break;
        case kStageTessControl:
            manager = new (std::nothrow) TessControlRegisterManager(s);
            break;
        case kStageTessEvaluation:
            manager = new (std::nothrow) TessEvaluationRegisterManager(s);
            break;
        case kStageGeometry:
            manager = new (std::nothrow) GeometryRegisterManager(s);
            break;
        case kStageFragment:
            manager = new (std::nothrow) FragmentRegisterManager(s);
            break;
        case kStageCompute:
            manager = new (std::nothrow) ComputeRegisterManager(s);
            break;
        default:
            return nullptr;
    }
    if (manager == nullptr) return nullptr;
    // The transform-feedback flag counts only for the stage that feeds it.
    const int32_t mask = s.stageMask;
    bool feeds = false;
    if (stageIndex == kStageVertex) {
        feeds = !HasStage(mask, kStageTessControl) && !HasStage(mask, kStageTessEvaluation) &&
                !HasStage(mask, kStageGeometry);
    } else if (stageIndex == kStageTessEvaluation) {
        feeds = HasStage(mask, kStageTessEvaluation) && !HasStage(mask, kStageGeometry);
    } else if (stageIndex == kStageGeometry) {
        feeds = HasStage(mask, kStageGeometry);
    }
    manager->transformFeedback = feeds && s.fixedFunctionFeed;
    manager->previousSymbols = s.previousSymbols;
    manager->ownSymbols = s.ownSymbols;
    return manager;
}

int32_t RegisterManager::Report(InfoLog* log, int32_t line, const std::string& message,
                                int32_t code) {
    ReportToLog(log, "VRM", kSource, line, message);
    return code;
}

bool RegisterManager::IsLastStage() const {
    const int32_t stage = GetStageKind();
    if (!HasStage(setup.stageMask, stage)) return false;
    for (int32_t later = stage + 1; later <= kStageGeometry; ++later) {
        if (HasStage(setup.stageMask, later)) return false;
    }
    return true;
}

int32_t RegisterManager::AllocateRegisters() {
    uint32_t slots = 0;
    int32_t code = PlaceUniforms();
    if (code == 0) code = PlaceBufferVariables();
    if (code == 0) code = PlaceVertexInputs(&slots);
    if (code == 0) code = PlaceSystemValueInputs(&slots);
    if (code == 0) code = AllocateStageOutputs();
    if (code == 0) code = PlaceFragmentOutputs();
    return code;
}

template <typename Visit>
void RegisterManager::VisitEnclosingInstances(const VariableDescriptor& descriptor,
                                              Visit visit) const {
    uint32_t parent = static_cast<uint32_t>(descriptor.tag);
    for (int depth = 0; parent != 0 && depth < 64; ++depth) {
        const VariableRecord* enclosing = LookupRegister(parent);
        if (enclosing == nullptr || enclosing->registerClass != kClassStructInstance) break;
        if (!visit(*enclosing)) break;
        parent = static_cast<uint32_t>(enclosing->descriptor.tag);
    }
}

uint32_t RegisterManager::EnclosingElementCount(const VariableDescriptor& descriptor) const {
    uint64_t count = 1;
    VisitEnclosingInstances(descriptor, [&count](const VariableRecord& enclosing) {
        count *= static_cast<uint64_t>(std::max(enclosing.descriptor.elementCount, 1));
        count = std::min<uint64_t>(count, 1u << 30);
        return count < (1u << 30);
    });
    return static_cast<uint32_t>(count);
}

bool RegisterManager::EnclosingInstanceIndexed(const VariableDescriptor& descriptor) const {
    bool indexed = false;
    VisitEnclosingInstances(descriptor, [&indexed](const VariableRecord& enclosing) {
        indexed = enclosing.indexed != 0;
        return !indexed;
    });
    return indexed;
}

const VariableRecord* RegisterManager::LookupRegister(uint32_t number) const {
    const DecodedRegister decoded = DecodeRegisterNumber(number);
    auto at = [&decoded](const auto& list) -> const VariableRecord* {
        return decoded.index < list.size() ? &list[decoded.index] : nullptr;
    };
    switch (decoded.registerClass) {
        case kClassBufferVariable:
            return at(bufferVariables);
        case kClassUniform:
            return at(uniforms);
        case kClassInput:
            return at(inputs);
        case kClassOutput:
            return at(outputs);
        case kClassPatchInput:
            return at(patchInputs);
        case kClassPatchOutput:
            return at(patchOutputs);
        case kClassAttribute:
            return at(attributes);
        case kClassTemporary:
            return at(temporaries);
        case kClassFragmentOutput:
            return at(fragmentOutputs);
        case kClassStructInstance:
            return at(structInstances);
        case kClassSystemValue:
            return at(systemValueInputs);
        case kClassBlockInstance:
            return at(blockInstances);
        case kClassShared:
            return at(sharedVariables);
        default:
            return nullptr;
    }
}

int32_t RegisterManager::SetUniformActiveMark(uint32_t number, int32_t mark) {
    if (number < kFirstUniform || number > 0x2FFFFFFF) return 3;
    const uint32_t index = number - kFirstUniform;
    if (index >= uniforms.size()) return 3;
    uniforms[index].activeMark = mark;
    return 0;
}

int32_t RegisterManager::AddFixedFunctionVaryings() {
    return AddFixedFunctionOutputs();
}

// ---- Registration ----

namespace {

// The shared checks: out-pointer, capacity, sizes.
int32_t CheckRegistration(uint32_t* number, size_t count, size_t capacity,
                          const VariableDescriptor* sized) {
    if (number == nullptr) return 3;
    if (count >= capacity) return 7;
    if (sized != nullptr && !SizesValid(*sized)) return 3;
    return 0;
}

template <typename Record>
uint32_t Append(std::vector<Record>* list, Record&& record, uint32_t first) {
    list->push_back(std::move(record));
    return first + static_cast<uint32_t>(list->size() - 1);
}

// A record that holds only its name beside the common fields.
template <typename Record>
int32_t RegisterNamedRecord(std::vector<Record>* list, size_t capacity, uint32_t first,
                            int32_t registerClass, const std::string& name,
                            const VariableDescriptor& d, uint32_t* number, bool sizeCheck) {
    if (int32_t code =
            CheckRegistration(number, list->size(), capacity, sizeCheck ? &d : nullptr)) {
        return code;
    }
    Record record;
    record.descriptor = d;
    record.registerClass = registerClass;
    record.name = name;
    *number = Append(list, std::move(record), first);
    return 0;
}

}  // namespace

int32_t RegisterManager::RegisterAttribute(const std::string& name, const VariableDescriptor& d,
                                           uint32_t* number) {
    if (int32_t code = CheckRegistration(number, attributes.size(), 16, &d)) return code;
    AttributeRecord record;
    record.descriptor = d;
    record.registerClass = kClassAttribute;
    record.name = name;
    record.glType = MapGlslTypeToGLEnum(d.componentType, d.vectorSize, d.rows);
    largestAttribute = std::max<uint32_t>(largestAttribute, RegisterFootprint(d));
    *number = Append(&attributes, std::move(record), kFirstAttribute);
    return 0;
}

int32_t RegisterManager::RegisterStageVariable(const std::string& name, const VariableDescriptor& d,
                                               int32_t qualifier, bool output, int32_t tag,
                                               uint32_t* number) {
    const int32_t kind = VaryingKindOfQualifier(qualifier);
    std::vector<StageVariableRecord>* list = output ? &outputs : &inputs;
    // A member of a varying structure is one variable whether the stage
    // names it through the structure ("_O;s;m" of `s = t;`) or on its own
    // (`s.m`): both take one register.
    if (name.rfind("_O;", 0) == 0 || name.rfind("_I;", 0) == 0) {
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].name != name) continue;
            *number = (output ? kFirstOutput : kFirstInput) + static_cast<uint32_t>(i);
            return 0;
        }
    }
    if (int32_t code = CheckRegistration(number, list->size(), 128, &d)) return code;
    StageVariableRecord record =
        StageVariableRecord::Construct(name, d, output ? kClassOutput : kClassInput, tag);
    record.varyingKind = kind;
    if (kind == 1) {
        if (record.descriptor.interpolation == 0) record.descriptor.interpolation = 1;
        const int32_t mask = setup.stageMask;
        // Under fixed-function vertex processing nothing writes a user
        // varying: the program links and the input reads an undefined value
        // (a temporary never written).
        if (mask == (1 << kStageFragment) && !output && !setup.separable) {
            return RegisterTemporary(record.descriptor, number);
        }
        if (mask == (1 << kStageFragment) && output) {
            *number = 0;
            ReportToLog(setup.programLog, "VRM", kHeaderSource, 4362,
                        "Fragment shader contains a user varying, but is linked without a vertex "
                        "shader.");
            return 2;
        }
        const int32_t stage = GetStageKind();
        bool laterStage = false;
        for (int32_t later = stage + 1; later <= kStageGeometry; ++later) {
            laterStage = laterStage || HasStage(mask, later);
        }
        if (output && !HasStage(mask, kStageFragment) && HasStage(mask, stage) && !laterStage &&
            !transformFeedback && !setup.separable) {
            return RegisterTemporary(record.descriptor, number);
        }
    }
    *number = Append(list, std::move(record), output ? kFirstOutput : kFirstInput);
    return 0;
}

int32_t RegisterManager::RegisterPatchVariable(const std::string& name, const VariableDescriptor& d,
                                               bool output, int32_t tag, uint32_t* number) {
    std::vector<StageVariableRecord>* list = output ? &patchOutputs : &patchInputs;
    if (int32_t code = CheckRegistration(number, list->size(), 64, &d)) return code;
    StageVariableRecord record =
        StageVariableRecord::Construct(name, d, output ? kClassPatchOutput : kClassPatchInput, tag);
    record.varyingKind = setup.builtins != nullptr ? setup.builtins->VaryingKind(name) : 1;
    *number = Append(list, std::move(record), output ? kFirstPatchOutput : kFirstPatchInput);
    return 0;
}

int32_t RegisterManager::RegisterFragmentOutput(const std::string& name,
                                                const VariableDescriptor& d, uint32_t* number) {
    return RegisterNamedRecord(&fragmentOutputs, 9, kFirstFragmentOutput, kClassFragmentOutput,
                               name, d, number, true);
}

int32_t RegisterManager::RegisterSystemValueInput(const std::string& name,
                                                  const VariableDescriptor& d, uint32_t* number) {
    return RegisterNamedRecord(&systemValueInputs, 2, kFirstSystemValue, kClassSystemValue, name, d,
                               number, true);
}

int32_t RegisterManager::RegisterSharedVariable(const std::string& name,
                                                const VariableDescriptor& d, uint32_t* number) {
    return RegisterNamedRecord(&sharedVariables, 8192, kFirstShared, kClassShared, name, d, number,
                               true);
}

int32_t RegisterManager::RegisterUniform(const std::string& name, const VariableDescriptor& d,
                                         const std::vector<uint32_t>* layoutOffsets,
                                         uint32_t* number) {
    if (int32_t code = CheckRegistration(number, uniforms.size(), 0x10000000, &d)) return code;
    RegisterRecord record;
    record.descriptor = d;
    record.registerClass = kClassUniform;
    record.name = name;
    record.layoutWords = layoutOffsets != nullptr && !layoutOffsets->empty()
                             ? *layoutOffsets
                             : std::vector<uint32_t>{0xFF000000u};
    record.glType = MapGlslTypeToGLEnum(d.componentType, d.vectorSize, d.rows);
    record.secondGlType =
        d.secondType != 0 ? MapGlslTypeToGLEnum(d.secondType, d.vectorSize, d.rows) : 0;
    *number = Append(&uniforms, std::move(record), kFirstUniform);
    return 0;
}

int32_t RegisterManager::RegisterBufferVariable(const std::string& name,
                                                const VariableDescriptor& d,
                                                const std::vector<uint32_t>* layoutOffsets,
                                                uint32_t* number) {
    if (int32_t code = CheckRegistration(number, bufferVariables.size(), 0x10000000, &d)) {
        return code;
    }
    BufferVariableRecord record;
    record.descriptor = d;
    record.registerClass = kClassBufferVariable;
    record.name = name;
    if (layoutOffsets != nullptr) record.layoutWords = *layoutOffsets;
    record.glType = MapGlslTypeToGLEnum(d.componentType, d.vectorSize, d.rows);
    *number = Append(&bufferVariables, std::move(record), kFirstBufferVariable);
    return 0;
}

int32_t RegisterManager::RegisterStructInstance(const std::string& name,
                                                const VariableDescriptor& d, uint32_t* number) {
    // Only the element count is checked: a structure has no vector shape.
    if (number != nullptr && structInstances.size() < 0x10000000 && d.elementCount == 0) return 3;
    return RegisterNamedRecord(&structInstances, 0x10000000, kFirstStructInstance,
                               kClassStructInstance, name, d, number, false);
}

int32_t RegisterManager::RegisterBlockInstance(const std::string& blockName,
                                               const std::string& instanceName,
                                               const VariableDescriptor& d, int32_t dataSize,
                                               int32_t instanceIndex, uint32_t* number) {
    if (int32_t code = CheckRegistration(number, blockInstances.size(), 0x10000000, nullptr)) {
        return code;
    }
    BlockInstanceRecord record;
    record.descriptor = d;
    record.registerClass = kClassBlockInstance;
    record.blockName = blockName;
    record.instanceName = instanceName;
    record.dataSize = dataSize;
    record.instanceIndex = instanceIndex;
    *number = Append(&blockInstances, std::move(record), kFirstBlockInstance);
    return 0;
}

int32_t RegisterManager::RegisterTemporary(const VariableDescriptor& d, uint32_t* number) {
    if (int32_t code = CheckRegistration(number, temporaries.size(), 0x10000000, &d)) return code;
    TemporaryRecord record;
    record.descriptor = d;
    record.registerClass = kClassTemporary;
    *number = Append(&temporaries, std::move(record), kFirstTemporary);
    return 0;
}

int32_t RegisterManager::RenumberCopiedInputs(std::vector<uint32_t>* numbers) {
    size_t i = 0, j = 0;
    while (i < inputs.size()) {
        if (j >= copiedInputs.size() || inputs[i].name != copiedInputs[j].name) {
            numbers->push_back(kFirstInput + static_cast<uint32_t>(i));
            ++i;
        } else {
            const VariableDescriptor descriptor = inputs[i].descriptor;
            inputs.erase(inputs.begin() + static_cast<std::ptrdiff_t>(i));
            uint32_t temporary = 0;
            RegisterTemporary(descriptor, &temporary);
            numbers->push_back(temporary);
            ++j;
        }
    }
    copiedInputs.clear();
    return 0;
}

// ---- Vertex attributes and system values ----

// GLSL ES 3.00 refuses two vertex inputs at one location, whether the
// stage uses them or not: the declared inputs are checked, at their layout
// location or their bound one, before the unused ones are dropped.
int32_t RegisterManager::CheckDeclaredInputAliasing() {
    if (!es || setup.versionIndex <= 10 || ownSymbols == nullptr || GetStageKind() != kStageVertex)
        return 0;
    std::string holder[16];
    for (const DeclaredSymbol& symbol : *ownSymbols) {
        if (symbol.qualifier != kQualAttribute && symbol.qualifier != kQualVaryingIn) continue;
        if (symbol.name.starts_with("gl_")) continue;
        int32_t location = symbol.location;
        if (location < 0 && setup.attributeBindings != nullptr)
            location = setup.attributeBindings->GetLocation(symbol.name);
        if (location < 0) continue;
        // Past the locations the placement reports the range itself.
        for (int64_t l = location; l < location + symbol.registers && l < 16; ++l) {
            if (holder[l].empty()) {
                holder[l] = symbol.name;
                continue;
            }
            return Report(setup.programLog, 421,
                          "Vertex input aliasing is forbidden (the " + symbol.name +
                              " vertex input shares its location with the " + holder[l] +
                              " vertex input).\n",
                          2);
        }
    }
    return 0;
}

int32_t RegisterManager::PlaceVertexInputs(uint32_t* counter) {
    if (const int32_t code = CheckDeclaredInputAliasing(); code != 0) return code;
    if (attributes.empty()) return 0;
    int32_t map[31];
    std::fill(std::begin(map), std::end(map), -1);
    bool vertexUsed = false;
    InfoLog* log = setup.programLog;
    auto isDoubleSlot = [](const VariableDescriptor& d) {
        return d.componentType == kTypeDouble && (d.rows < 2 ? d.vectorSize > 2 : d.rows > 2);
    };
    auto addActive = [this](AttributeRecord& r, int32_t count, int32_t location, int32_t slot,
                            int32_t builtin, bool doubleSlot) {
        if (setup.activeAttributes == nullptr) return;
        setup.activeAttributes->AddAttribute(r.name, r.descriptor.elementCount,
                                             r.descriptor.isArray, -1, count, r.glType, location,
                                             slot, builtin, doubleSlot);
        if (builtin == 30) setup.activeAttributes->genericCount += 1;
    };

    for (AttributeRecord& r : attributes) {
        r.builtinNumber = setup.builtins != nullptr ? setup.builtins->AttributeNumber(r.name) : 30;
    }
    for (AttributeRecord& r : attributes) {
        const int32_t n = r.builtinNumber;
        if (n == 30 || n < 0 || n > 30) continue;
        r.genericLocation = n;
        r.placed = 1;
        if (n == 0) vertexUsed = true;
        if (*counter > 15) {
            return Report(setup.verboseLog, 245,
                          "There were more builtin attributes than we could support.", 5);
        }
        if (map[n] == -1) map[n] = static_cast<int32_t>((*counter)++);
        r.inputSlots = {static_cast<uint32_t>(map[n])};
        addActive(r, r.descriptor.rows, n, map[n], n, false);
    }

    // Attributes placed at their bound location, lowest location first.
    std::vector<std::pair<int32_t, size_t>> bound;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const AttributeRecord& r = attributes[i];
        int32_t location = r.descriptor.location;
        if (location < 0 && setup.attributeBindings != nullptr) {
            location = setup.attributeBindings->GetLocation(r.name);
        }
        if (location >= 0) bound.emplace_back(location, i);
    }
    std::sort(bound.begin(), bound.end());
    for (const auto& [location, index] : bound) {
        AttributeRecord& r = attributes[index];
        if (r.placed) continue;
        const int32_t count = RegisterFootprint(r.descriptor);
        const bool doubleSlot = isDoubleSlot(r.descriptor);
        if (static_cast<int64_t>(location) + count > 16) {
            if (location < 17) {
                return Report(log, 333,
                              "Attribute " + r.name +
                                  " is a matrix or array, and there is no room to insert it at "
                                  "the bound generic attribute channel.",
                              2);
            }
            return Report(log, 326,
                          "Attribute " + r.name + " was bound to a generic attribute out of range.",
                          2);
        }
        r.genericLocation = location;
        r.placed = 1;
        if (doubleSlot && 2 * count + static_cast<int64_t>(*counter) > 16) {
            return Report(log, 355,
                          "Attribute " + r.name +
                              " is dvec3 or dvec4 based and requires more input slots than "
                              "available.",
                          2);
        }
        if (location == 0 && vertexUsed) {
            return Report(log, 367,
                          "Attribute " + r.name +
                              " is bound to generic attribute 0, but gl_Vertex is also used.",
                          2);
        }
        addActive(r, count, location,
                  map[location] == -1 ? static_cast<int32_t>(*counter) : map[location], 30,
                  doubleSlot);
        r.inputSlots.assign(count, 0);
        if (doubleSlot) r.secondSlots.assign(count, 0);
        for (int32_t j = 0; j < count; ++j) {
            if (map[location + j] == -1) {
                if (*counter > 15) return Report(log, 396, "Too many attributes are used.", 2);
                map[location + j] = static_cast<int32_t>(*counter);
                r.inputSlots[j] = (*counter)++;
                if (doubleSlot) r.secondSlots[j] = (*counter)++;
            } else if (es && setup.versionIndex > 10) {
                return Report(log, 420,
                              "Vertex input aliasing is forbidden (the explicit location "
                              "provided for the " +
                                  r.name +
                                  " vertex input collides with another explicitly located vertex "
                                  "input).\n",
                              2);
            } else {
                r.inputSlots[j] = static_cast<uint32_t>(map[location + j]);
            }
        }
    }

    // The rest into free runs of locations, largest attributes first, each
    // from the shortest run that holds it.
    std::vector<std::pair<int32_t, int32_t>> buckets[17];
    for (int32_t first = 0; first < 16;) {
        if (map[first] != -1) {
            ++first;
            continue;
        }
        int32_t last = first;
        while (last + 1 < 16 && map[last + 1] == -1) ++last;
        buckets[last - first + 1].emplace_back(first, last);
        first = last + 1;
    }
    // No run is longer than the sixteen locations: the largest attribute
    // above that size, the first of its size, finds no space.
    const AttributeRecord* oversized = nullptr;
    for (const AttributeRecord& r : attributes) {
        const uint32_t size = RegisterFootprint(r.descriptor);
        if (!r.placed && size > 16 &&
            (oversized == nullptr ||
             size > static_cast<uint32_t>(RegisterFootprint(oversized->descriptor)))) {
            oversized = &r;
        }
    }
    if (oversized != nullptr) {
        return Report(
            log, 468,
            "There was no space large enough to insert attribute " + oversized->name + ".", 2);
    }
    for (int32_t size = static_cast<int32_t>(std::min<uint32_t>(largestAttribute, 16)); size >= 1;
         --size) {
        for (AttributeRecord& r : attributes) {
            if (r.placed || RegisterFootprint(r.descriptor) != size) continue;
            int32_t length = size;
            while (length <= 16 && buckets[length].empty()) ++length;
            if (length > 16) {
                if (size >= 2) {
                    return Report(
                        log, 468,
                        "There was no space large enough to insert attribute " + r.name + ".", 2);
                }
                return Report(log, 472, "Too many attributes were used in the shader.", 2);
            }
            const auto [first, last] = buckets[length].back();
            buckets[length].pop_back();
            if (last - first + 1 > size) {
                buckets[last - first + 1 - size].emplace_back(first + size, last);
            }
            const bool doubleSlot = isDoubleSlot(r.descriptor);
            r.genericLocation = first;
            r.placed = 1;
            const uint32_t held = first == 0 && *counter == 1 ? 0 : *counter;
            if (doubleSlot && held + 2 * static_cast<uint32_t>(size) > 16) {
                return Report(log, 489,
                              "Attribute " + r.name +
                                  " is dvec3 or dvec4 based and requires more input slots than "
                                  "available.",
                              2);
            }
            if (first == 0 && vertexUsed) {
                return Report(log, 500,
                              "Attribute " + r.name +
                                  " is bound to generic attribute 0, but gl_Vertex is also used.",
                              2);
            }
            addActive(r, size, first, static_cast<int32_t>(*counter), 30, doubleSlot);
            r.inputSlots.assign(size, 0);
            if (doubleSlot) r.secondSlots.assign(size, 0);
            for (int32_t j = 0; j < size; ++j) {
                if (*counter > 15) return Report(log, 530, "Too many attributes are used.", 2);
                map[first + j] = static_cast<int32_t>(*counter);
                r.inputSlots[j] = (*counter)++;
                if (doubleSlot) r.secondSlots[j] = (*counter)++;
            }
        }
    }
    return 0;
}

int32_t RegisterManager::PlaceSystemValueInputs(uint32_t* counter) {
    for (SystemValueInputRecord& r : systemValueInputs) {
        if (*counter > 17) {
            return Report(setup.verboseLog, 605,
                          "There were more attributes and inputs than we could support.", 5);
        }
        r.kind = setup.builtins != nullptr ? setup.builtins->SystemValueKind(r.name) : 0;
        r.assignmentWord = AssignmentWord((*counter)++, 0);
    }
    return 0;
}

// ---- Fragment outputs ----

int32_t RegisterManager::PlaceFragmentOutputs() {
    if (GetStageKind() != kStageFragment) return 0;
    InfoLog* log = setup.programLog;
    FragDataLocationTable* table = setup.fragData;
    auto tableFailure = [this, log](int32_t code) {
        if (code == 2) {
            return Report(log, 1566,
                          "More than one of fragment shader's output is bound to the same frag "
                          "data location and index.",
                          2);
        }
        if (code == 6) {
            return Report(log, 1566, "Not enough space for user bound fragment shader's outputs.",
                          2);
        }
        return code;
    };
    bool marks[6] = {};
    for (FragmentOutputRecord& r : fragmentOutputs) {
        int32_t kind = setup.builtins != nullptr ? setup.builtins->FragmentOutputKind(r.name) : -1;
        if (kind < 0) kind = r.name.compare(0, 3, "gl_") == 0 ? 0 : 5;
        r.kind = kind;
        switch (kind) {
            case 0:
                return Report(log, 1566, "Fragment shader output type error.", 3);
            case 5:
                if (table != nullptr) {
                    int32_t location = r.descriptor.location;
                    int32_t index = r.descriptor.index;
                    if (location < 0) {
                        location = setup.boundFragData != nullptr
                                       ? setup.boundFragData->GetLocation(r.name)
                                       : -1;
                        index = setup.boundFragData != nullptr
                                    ? setup.boundFragData->GetIndex(r.name)
                                    : -1;
                    }
                    const int32_t glType = MapGlslTypeToGLEnum(
                        r.descriptor.componentType, r.descriptor.vectorSize, r.descriptor.rows);
                    const int32_t code =
                        table->AssignOutput(r.name, r.descriptor.elementCount, r.descriptor.isArray,
                                            location, index, static_cast<uint32_t>(glType));
                    if (code != 0) return tableFailure(code);
                }
                marks[5] = true;
                break;
            case 1:
            case 4:
                marks[kind] = true;
                break;
            default:
                break;
        }
    }
    if (std::count(std::begin(marks), std::end(marks), true) > 1) {
        return Report(log, 1566,
                      "Fragment shader writes to more than 1 type of output gl_FragData, "
                      "gl_FragColor or user bound frag data.",
                      2);
    }
    if (table == nullptr || !marks[5]) {
        for (FragmentOutputRecord& r : fragmentOutputs) {
            r.location = -1;
            r.index = 0;
        }
        return 0;
    }
    if (const int32_t code = table->AssignPending(); code != 0) return tableFailure(code);
    for (FragmentOutputRecord& r : fragmentOutputs) {
        r.location = table->GetLocation(r.name);
        r.index = table->GetIndex(r.name);
    }
    return 0;
}

// ---- Fixed-function varyings ----

namespace {

VariableDescriptor FixedFunctionDescriptor(int32_t vectorSize) {
    VariableDescriptor d;
    d.componentType = kTypeFloat;
    d.vectorSize = vectorSize;
    d.rows = 1;
    d.elementCount = 1;
    d.outerCount = 1;
    d.rowMajor = 1;
    d.location = -1;
    d.index = 0;
    d.binding = 255;
    d.layoutOffset = -1;
    return d;
}

bool IsFixedFunctionOutputKind(int32_t kind) {
    return (kind >= 2 && kind <= 6) || (kind >= 9 && kind <= 13);
}

bool IsFixedFunctionInputKind(int32_t kind) {
    switch (kind) {
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 24:
        case 25:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The fixed-function type of a varying kind: 0, or 3 when it has none.
static int32_t LookupFixedFunctionType(int32_t kind, InfoLog* verboseLog, VariableDescriptor* out) {
    if (kind == 0 || kind == 1 || kind == 7) return 3;
    if (kind == 8 || kind == 14 || kind > 15) {
        ReportToLog(verboseLog, "VRM", kSource, 2605,
                    "Unexpected usage provided to LookupFixedFunctionType.");
        return 3;
    }
    *out = FixedFunctionDescriptor(kind == 4 || kind == 9 || kind == 15 ? 1 : 4);
    return 0;
}

namespace {

// A geometry output's tag is the vertex stream it is declared in, which
// transform feedback captures it from.
void KeepVertexStream(VaryingTable* table, int32_t stage, const StageVariableRecord& r) {
    if (stage != kStageGeometry || r.varyingKind != 1 || r.assignmentWords.empty()) return;
    if (VaryingEntry* entry = table->FindByName(r.name, nullptr)) entry->stream = r.tag;
}

}  // namespace

// Every element of a built-in varying into its fixed-function register.
int32_t RegisterManager::AssignFixedFunctionRegisters(StageVariableRecord* record,
                                                      int32_t registerLine, int32_t typeLine,
                                                      bool output) {
    VaryingTable* table = setup.outputVaryingTable;
    const int32_t kind = record->varyingKind;
    const int32_t count = std::max(record->descriptor.elementCount, 1);
    record->assignmentWords.resize(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        VariableDescriptor type;
        if (!FixedFunctionRegister(kind, i, &word)) {
            return Report(setup.verboseLog, registerLine, "Fixed function VEI not found.", 5);
        }
        if (LookupFixedFunctionType(kind, setup.verboseLog, &type) != 0) {
            return Report(setup.verboseLog, typeLine, "Fixed function type not found.", 5);
        }
        // The texture coordinates are one array entry of one word per
        // element: its descriptor keeps the array's size, so that a capture
        // of one element or of the whole array finds them.
        if (kind == 3) {
            type.elementCount = count;
            type.isArray = record->descriptor.isArray;
        }
        record->assignmentWords[i] = word;
        if (table == nullptr) continue;
        // A colour pair shares one entry: the back colour is its second
        // word (and its first too until a front colour is written), as the
        // last stage's packing records it; else it would replace the front
        // colour's register.
        const bool back = output && (kind == 11 || kind == 13);
        if (back) {
            const VaryingEntry* pair = table->FindBuiltin(kind, nullptr, true);
            if (pair == nullptr || pair->words.empty())
                table->AddOrUpdate(record->name, type, 0, word, kind, 0, output, GetStageKind(),
                                   true);
        }
        table->AddOrUpdate(record->name, type, back ? 1 : i, word, kind, 0, output, GetStageKind(),
                           true);
    }
    record->placed = 1;
    return 0;
}

int32_t RegisterManager::AddFixedFunctionOutputs() {
    VaryingTable* table = setup.outputVaryingTable;
    const int32_t stage = GetStageKind();
    // Clip distances, the clip vertex, the layer, the viewport index and the
    // primitive id have no fixed-function register: the clipper and the
    // set-up read them by usage, wherever they sit, so they are packed
    // around the fixed registers as captured user varyings are.
    bool clipOutputs = false;
    for (StageVariableRecord& r : outputs) {
        const int32_t kind = r.varyingKind;
        if (IsPackedBuiltinOutputKind(kind)) {
            clipOutputs = true;
            continue;
        }
        if (kind > 13) return 2;
        if (kind == 1) {
            if (!transformFeedback) {
                return Report(setup.verboseLog, 2412,
                              "User varying found in a single shader, should have been caught at "
                              "define varying.",
                              5);
            }
            continue;
        }
        if (!IsFixedFunctionOutputKind(kind)) return 2;
        if (int32_t code = AssignFixedFunctionRegisters(&r, 2431, 2438, true)) return code;
    }
    if (!transformFeedback && !clipOutputs) return 0;
    uint32_t highest = 0;
    if (setup.packer == nullptr || setup.packer->Pack(&outputs, kFirstOutput, &highest, stage,
                                                      false, true, IsLastStage()) != 0) {
        return Report(setup.programLog, 2460, "Not enough space for varying.", 2);
    }
    for (StageVariableRecord& r : outputs) {
        const int32_t kind = r.varyingKind;
        if ((kind != 1 && !IsPackedBuiltinOutputKind(kind)) || table == nullptr) continue;
        for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
            table->AddOrUpdate(r.name, r.descriptor, static_cast<int32_t>(i), r.assignmentWords[i],
                               kind, r.tag, true, stage, true);
        }
        KeepVertexStream(table, stage, r);
    }
    return 0;
}

int32_t RegisterManager::AddFixedFunctionInputs() {
    VaryingTable* table = setup.outputVaryingTable;
    const int32_t stage = GetStageKind();
    bool positionRead = false;
    for (StageVariableRecord& r : inputs) {
        const int32_t kind = r.varyingKind;
        if (kind > 25) return 2;
        if (kind == 1) {
            return Report(setup.verboseLog, 2657,
                          "User varying found in a single shader, should have been caught at "
                          "define varying.",
                          5);
        }
        // The pixel position reads the fixed position register: without it
        // the input would have no register at all.
        if (kind == 2) positionRead = true;
        if (kind != 2 && !IsFixedFunctionInputKind(kind)) return 2;
        if (int32_t code = AssignFixedFunctionRegisters(&r, 2676, 2683, false)) return code;
    }
    if (positionRead) return 0;
    uint32_t word = 0;
    VariableDescriptor type;
    if (!FixedFunctionRegister(2, 0, &word)) {
        return Report(setup.verboseLog, 2711, "Fixed function VEI not found for position.", 5);
    }
    if (LookupFixedFunctionType(2, setup.verboseLog, &type) != 0) {
        return Report(setup.verboseLog, 2718, "Fixed function type not found for position.", 5);
    }
    if (table != nullptr) {
        table->AddOrUpdate("Automatic Varying Inserted: position", type, 0, word, 2, 0, false,
                           stage, true);
    }
    return 0;
}

// ---- Output and patch-constant packing ----

namespace {
// The varying kinds of gl_TessLevelInner and gl_TessLevelOuter, and the
// registers both take among a patch's.
constexpr int32_t kInnerLevelKind = 22;
constexpr int32_t kOuterLevelKind = 23;
constexpr int64_t kLevelRegisters = 6;
}  // namespace

namespace {

// At a separable boundary the built-ins that pass between stages take
// fixed registers, whatever else each side declares, so that two programs
// linked apart meet there: from the top, the position at 31, the point
// size at 30, the clip distances from 22 (element j at 22 + j), the clip
// vertex at 21, the layer at 20, the viewport index at 19, the
// texture-coordinate sets from 11 (set k at 11 + k), the front and back
// colours at 7 and 8 (a fragment stage's gl_Color at the front one; the
// back colour right after its front colour, as two-sided colours read it),
// the front and back secondary colours at 9 and 10 and the fog coordinate
// at 6. Located user varyings, most often at low locations, keep the
// registers of their locations. -1 for the other kinds.
int32_t FixedBuiltinRegister(int32_t kind) {
    switch (kind) {
        case 2:
            return 31;
        case 9:
            return 30;
        case 7:
            return 22;
        case 8:
            return 21;
        case 17:
            return 20;
        case 18:
            return 19;
        case 3:
            return 11;
        case 5:
        case 10:
            return 7;
        case 11:
            return 8;
        case 6:
        case 12:
            return 9;
        case 13:
            return 10;
        case 4:
            return 6;
        default:
            return -1;
    }
}

}  // namespace

int32_t RegisterManager::PackByLocation(std::vector<StageVariableRecord>* records,
                                        uint32_t* highestWord, bool patch) {
    constexpr uint32_t kRegisters = 32;
    constexpr int64_t kCapacity = 128;
    const int32_t stage = GetStageKind();
    const bool countEverything = stage >= kStageTessControl && stage <= kStageFragment;
    uint32_t used = 0;
    int64_t components = 0;
    // The first register of the lowest run of `count` free ones from `from`.
    auto lowestFree = [&used](int64_t count = 1, int64_t from = 0) -> uint32_t {
        for (uint32_t r = static_cast<uint32_t>(from); r + count <= kRegisters; ++r) {
            bool free = true;
            for (int64_t k = 0; k < count && free; ++k) free = (used & (1u << (r + k))) == 0;
            if (free) return r;
        }
        return kRegisters;
    };
    // Built-ins go in order of their kind, not of their first use: those
    // without a fixed register then come in the same order on both sides of
    // a separable boundary whatever order their statements name them in.
    // The clip values and the point size, which no fragment stage reads, go
    // after the others.
    const auto order = [](int32_t kind) { return kind >= 7 && kind <= 9 ? kind + 100 : kind; };
    std::vector<StageVariableRecord*> byKind;
    for (StageVariableRecord& record : *records) byKind.push_back(&record);
    std::stable_sort(byKind.begin(), byKind.end(),
                     [&order](const StageVariableRecord* a, const StageVariableRecord* b) {
                         return order(a->varyingKind) < order(b->varyingKind);
                     });
    // Per patch, the inner and outer levels take registers 0-1 and 2-5
    // whether or not a stage declares them, so that the two programs of a
    // separable boundary agree on them and on every located varying.
    const auto level = [](const StageVariableRecord& r) {
        return r.varyingKind == kInnerLevelKind || r.varyingKind == kOuterLevelKind;
    };
    const int64_t locationBase = patch ? kLevelRegisters : 0;
    if (patch) used = (1u << kLevelRegisters) - 1;
    // A register per row of a row-major matrix, per column of a double
    // matrix (which keeps its columns; its element count, doubled, gives a
    // dvec3 or dvec4 column its second register), per element of an array.
    const auto rowsOf = [](const VariableDescriptor& d) -> int64_t {
        return d.componentType == kTypeDouble ? std::max(RegistersPerElement(d), 1)
                                              : std::max(d.rows, 1);
    };
    const auto elementsOf = [](const VariableDescriptor& d) -> int64_t {
        return int64_t{std::max(d.elementCount, 1)} * std::max(d.outerCount, 1);
    };
    const auto packedBuiltin = [&](const StageVariableRecord& r) {
        return r.varyingKind != 1 && r.descriptor.location == -1 &&
               !IsSystemValueKind(r.varyingKind, stage, setup.stageMask);
    };
    // The position's register is kept, declared or not, before the
    // unlocated user varyings: its fixed one, or the lowest the located
    // ones leave when they hold that. The other built-ins of fixed
    // registers (FixedBuiltinRegister) take them after the user varyings,
    // unless this side's user varyings hold one of them; the other
    // built-ins, and those whose registers are taken, take the lowest free
    // registers above the user varyings.
    int64_t positionRegister = kRegisters, aboveUsers = 0;
    std::vector<uint8_t> fixedPlaced(byKind.size(), 0);
    const auto fixedRegister = [&](const StageVariableRecord& r) -> int64_t {
        if (patch) return -1;
        const int64_t first = FixedBuiltinRegister(r.varyingKind);
        const int64_t count = rowsOf(r.descriptor) * elementsOf(r.descriptor);
        if (first < 0 || first + count > kRegisters) return -1;
        for (int64_t k = 0; k < count; ++k)
            if ((used & (1u << (first + k))) != 0) return -1;
        return first;
    };
    for (int pass = patch ? 0 : 1; pass <= 4; ++pass) {
        if (pass == 2 && !patch && !records->empty()) {
            positionRegister = lowestFree(1, FixedBuiltinRegister(2));
            if (positionRegister >= kRegisters) positionRegister = lowestFree();
            if (positionRegister < kRegisters) used |= 1u << positionRegister;
        }
        if (pass == 3) {
            const uint32_t position =
                positionRegister < kRegisters ? 1u << positionRegister : 0u;
            aboveUsers = kRegisters - std::countl_zero(used & ~position);
        }
        for (size_t n = 0; n < byKind.size(); ++n) {
            StageVariableRecord& record = *byKind[n];
            const VariableDescriptor& d = record.descriptor;
            const bool user = record.varyingKind == 1;
            const bool located = d.location != -1;
            if (pass == 0 && !level(record)) continue;
            if (pass != 0 && patch && level(record)) continue;
            if (pass == 1 && !(user && located)) continue;
            if (pass == 2 && !(user && !located)) continue;
            if (pass >= 3 && (!packedBuiltin(record) || fixedPlaced[n] != 0)) continue;
            const int64_t rows = rowsOf(d);
            const int64_t elements = elementsOf(d);
            if (rows * elements > kRegisters) return pass == 1 ? 2 : 5;
            const bool position = pass == 3 && record.varyingKind == 2 && rows * elements == 1 &&
                                  positionRegister < kRegisters;
            const int64_t fixed = pass == 3 && !position ? fixedRegister(record) : -1;
            if (pass == 3 && !position && fixed < 0) continue;
            if (pass == 3) fixedPlaced[n] = 1;
            record.assignmentWords.assign(static_cast<size_t>(rows * elements), 0);
            // An array takes consecutive registers, as its elements are
            // addressed from the first; the others go around the located ones.
            int64_t first = pass == 0   ? (record.varyingKind == kInnerLevelKind ? 0 : 2)
                            : pass == 1 ? locationBase + d.location
                            : position  ? positionRegister
                            : fixed >= 0
                                ? fixed
                                : lowestFree(rows * elements, pass == 4 ? aboveUsers : 0);
            if (pass == 4 && first >= kRegisters) first = lowestFree(rows * elements);
            if (pass > 1 && first >= kRegisters) return 5;
            for (int64_t j = 0; j < elements; ++j) {
                for (int64_t k = 0; k < rows; ++k) {
                    const int64_t reg = first + k + rows * j;
                    if (pass == 1) {
                        if (reg * 4 >= kCapacity) return 2;
                        if ((used & (1u << reg)) != 0) return 5;
                    }
                    if (pass == 0 && reg >= kLevelRegisters) return 5;
                    used |= 1u << reg;
                    record.assignmentWords[rows * j + k] =
                        AssignmentWord(static_cast<uint32_t>(reg), 0);
                }
            }
            record.placed = 1;
            if (record.varyingKind != 2 || countEverything) {
                components +=
                    int64_t{std::max(d.rows, 1)} * d.vectorSize * std::max(d.elementCount, 1);
                if (components > kCapacity) return 6;
            }
        }
    }
    *highestWord = AssignmentWord(lowestFree(), 0);
    return 0;
}

namespace {

void StoreHighest(VaryingTable* table, uint32_t word) {
    table->highestRegister = WordRegister(word);
    table->highestComponent = WordComponent(word);
}

}  // namespace

int32_t RegisterManager::PackOutputs() {
    const int32_t stage = GetStageKind();
    uint32_t highest = 0;
    int32_t code;
    if (setup.separableLast) {
        code = PackByLocation(&outputs, &highest);
        // The stage of another program that reads these outputs knows only
        // their locations: every register below the highest keeps its entry
        // slot, so that an entry slot is its register on both sides.
        outputGap = 1;
    } else if (setup.packer != nullptr) {
        code = setup.packer->Pack(&outputs, kFirstOutput, &highest, stage, false, false,
                                  IsLastStage());
    } else {
        code = 5;
    }
    if (code == 6) {
        return Report(setup.programLog, 2216, "Not enough space for defined varyings.", 2);
    }
    if (code != 0) return 2;
    VaryingTable* table = setup.outputVaryingTable;
    if (table != nullptr) {
        table->Reset();
        const bool last = IsLastStage();
        bool frontSeen = false, frontSecondarySeen = false;
        for (const StageVariableRecord& r : outputs) {
            if (!r.placed) return 2;
            const int32_t kind = r.varyingKind;
            for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
                int32_t element = static_cast<int32_t>(i);
                if (last && (kind == 11 || kind == 13)) element = 1;
                table->AddOrUpdate(r.name, r.descriptor, element, r.assignmentWords[i], kind, r.tag,
                                   true, stage, last);
            }
            KeepVertexStream(table, stage, r);
            if (!last || r.assignmentWords.empty()) continue;
            if (kind == 10) frontSeen = true;
            if (kind == 12) frontSecondarySeen = true;
            // A back colour without its front colour stands in for both.
            if ((kind == 11 && !frontSeen) || (kind == 13 && !frontSecondarySeen)) {
                table->AddOrUpdate(r.name, r.descriptor, 0, r.assignmentWords[0], kind, r.tag, true,
                                   stage, last);
            }
        }
        StoreHighest(table, highest);
    }
    if (stage == kStageVertex && setup.versionIndex <= 2) {
        const bool position = std::any_of(outputs.begin(), outputs.end(),
                                          [](const auto& r) { return r.varyingKind == 2; });
        if (!position) {
            return Report(setup.programLog, 2352, "Vertex shader does not write to gl_Position.",
                          2);
        }
    }
    return 0;
}

int32_t RegisterManager::PackPatchOutputs() {
    const int32_t stage = GetStageKind();
    uint32_t highest = 0;
    int32_t code;
    if (setup.separableLast) {
        code = PackByLocation(&patchOutputs, &highest, true);
        patchOutputGap = 1;
    } else if (setup.packer != nullptr) {
        code = setup.packer->Pack(&patchOutputs, kFirstPatchOutput, &highest, stage, true, false,
                                  IsLastStage());
    } else {
        code = 5;
    }
    if (code == 6) {
        return Report(setup.programLog, 1021, "Not enough space for defined patch constants.", 2);
    }
    if (code != 0) return 2;
    VaryingTable* table = setup.patchOutputTable;
    if (table == nullptr) return 0;
    table->Reset();
    for (const StageVariableRecord& r : patchOutputs) {
        if (!r.placed) return 2;
        for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
            table->AddOrUpdate(r.name, r.descriptor, static_cast<int32_t>(i), r.assignmentWords[i],
                               r.varyingKind, r.tag, true, stage, false);
        }
    }
    StoreHighest(table, highest);
    return 0;
}

int32_t RegisterManager::LayOutSeparableInputs() {
    uint32_t highest = 0;
    const int32_t code = PackByLocation(&inputs, &highest);
    // As the outputs of a separable last stage: the entry slot of an input
    // is its register, whatever the other program writes beside it.
    inputGap = 1;
    if (code == 6) Report(setup.programLog, 2126, "Not enough space for defined varyings.", 2);
    if (code != 0) return 2;
    VaryingTable* table = setup.varyingTable;
    if (table == nullptr) return 0;
    table->Reset();
    const int32_t stage = GetStageKind();
    for (const StageVariableRecord& r : inputs) {
        if (!r.placed) continue;
        const std::string name = r.varyingKind == 1 ? ReplaceFirst(r.name, "_I;", "_O;") : r.name;
        for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
            table->AddOrUpdate(name, r.descriptor, static_cast<int32_t>(i), r.assignmentWords[i],
                               r.varyingKind, r.tag, false, stage, false);
        }
    }
    StoreHighest(table, highest);
    return 0;
}

int32_t RegisterManager::BuildSeparableTessLevels() {
    std::vector<StageVariableRecord> levels;
    for (const auto& [name, count] : {std::pair<const char*, int32_t>{"gl_TessLevelInner", 2},
                                      std::pair<const char*, int32_t>{"gl_TessLevelOuter", 4}}) {
        VariableDescriptor d = FixedFunctionDescriptor(1);
        d.elementCount = count;
        d.rowMajor = 0;
        d.index = -1;
        StageVariableRecord record = StageVariableRecord::Construct(name, d, kClassPatchInput, 0);
        record.varyingKind = setup.builtins != nullptr ? setup.builtins->VaryingKind(name) : 1;
        levels.push_back(std::move(record));
    }
    // The stage's own per-patch inputs take their locations beside the
    // levels, as the other program's control stage lays its outputs out.
    if (setup.separableFirst) {
        for (const StageVariableRecord& input : patchInputs) {
            if (input.varyingKind == 1) levels.push_back(input);
        }
        patchInputGap = 1;
    }
    uint32_t highest = 0;
    const int32_t code = PackByLocation(&levels, &highest, true);
    if (code == 6) {
        Report(setup.programLog, 1125, "Not enough space for defined patch constants.", 2);
    }
    if (code != 0) return 2;
    VaryingTable* table = setup.patchInputTable;
    if (table == nullptr) return 0;
    table->Reset();
    const int32_t stage = GetStageKind();
    for (const StageVariableRecord& r : levels) {
        if (!r.placed) return 2;
        // The entry carries the stage's own declaration of the level, so
        // that its read matches the layout.
        const VariableDescriptor* descriptor = &r.descriptor;
        for (const StageVariableRecord& input : patchInputs)
            if (input.name == r.name) descriptor = &input.descriptor;
        for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
            table->AddOrUpdate(r.name, *descriptor, static_cast<int32_t>(i), r.assignmentWords[i],
                               r.varyingKind, 0, false, stage, false);
        }
        // A level the stage does not read keeps its place for the layout
        // and is marked, so that it is no input of the stage.
        if (descriptor == &r.descriptor) {
            for (VaryingEntry& entry : table->entries)
                if (entry.name == r.name) entry.flags |= kVaryingUnread;
        }
    }
    StoreHighest(table, highest);
    return 0;
}

// ---- Cross-stage input matching ----

namespace {

int32_t PairedOutputQualifier(int32_t input) {
    switch (input) {
        case 4:
            return 5;
        case 6:
            return 7;
        case 8:
            return 9;
        case 25:
            return 26;
        case 27:
            return 28;
        case 29:
            return 30;
        case 31:
            return 32;
        default:
            return -1;
    }
}

}  // namespace

bool RegisterManager::DeclaredButUnwritten(const StageVariableRecord& input) const {
    if (ownSymbols == nullptr || previousSymbols == nullptr) return false;
    // Blocks match by their declarations, so a member the previous stage
    // never writes may be read. A plain varying must be statically written
    // by the previous stage: a write in a function that main never calls
    // counts (the value read is then undefined), none at all fails the link.
    // GLSL ES asks only that the previous stage declares it.
    const bool plain = input.name.compare(0, 3, "_I;") != 0;
    auto find = [](const std::vector<DeclaredSymbol>* list, const std::string& name) {
        for (const DeclaredSymbol& symbol : *list) {
            if (symbol.name == name) return &symbol;
        }
        return static_cast<const DeclaredSymbol*>(nullptr);
    };
    const DeclaredSymbol* own = find(ownSymbols, input.name);
    if (own == nullptr) return false;
    std::string previousName = input.name;
    if (previousName.compare(0, 3, "_I;") == 0) previousName.replace(0, 3, "_O;");
    const DeclaredSymbol* previous = find(previousSymbols, previousName);
    if (previous == nullptr || (plain && !es && previous->written == 0)) return false;
    // An input with a location matches an output at that location only.
    if (own->location != -1 && previous->location != own->location) return false;
    const int32_t paired = PairedOutputQualifier(own->qualifier);
    return paired != -1 && previous->qualifier == paired && previous->basicType == own->basicType &&
           previous->columns == own->columns && previous->rows == own->rows;
}

int32_t RegisterManager::MatchInputs() {
    inputMoveFirst = inputMoveCount = 0;
    // An input the layout could not place has no register to read: the
    // stage fails rather than compile reads of nothing.
    if (setup.separableFirst) {
        if (int32_t code = LayOutSeparableInputs()) return code;
    }
    VaryingTable* table = setup.varyingTable;
    if (table == nullptr) return 0;
    const int32_t stage = GetStageKind();
    const int32_t mask = setup.stageMask;
    InfoLog* log = setup.programLog;
    std::vector<uint8_t> matched(table->entries.size(), 0);
    int32_t result = 0;
    int32_t previousKind = 0;
    int64_t lastTexCoord = -1;
    const std::string mismatchPrefix = "Type mismatch: Type of ";

    // A system value, a face or a point coordinate gets its own register
    // after the table's highest word; a system value is this stage's own
    // input, not a varying: it stays out of the table, which is also the
    // previous stage's output table.
    auto placeAfterTable = [&](StageVariableRecord& input, int32_t kind,
                               bool systemValue) -> int32_t {
        uint32_t r = table->highestRegister, c = table->highestComponent;
        if (systemValue || kind != previousKind) {
            if (c != 0) ++r;
            c = 0;
        } else if (kind == 16 && c > 2) {
            ++r;
            c = 0;
        }
        if (kind == 16) input.auxiliaryWord = 8;
        if (r > 32) {
            return Report(log, 2817,
                          "Too many varyings used. Over maximum number of varying floats.", 2);
        }
        const uint32_t word = (r << 2) | c;
        if (input.assignmentWords.empty()) input.assignmentWords.resize(1);
        input.assignmentWords[0] = word;
        if (!systemValue) {
            table->AddOrUpdate(input.name, input.descriptor, 0, word, kind, 0, true, stage, true);
        }
        if (matched.size() < table->entries.size()) matched.resize(table->entries.size(), 1);
        c += kind == 16 ? 2 : kind == 15 ? 1 : 0;
        if (c > 3 || systemValue) {
            ++r;
            c = 0;
        }
        table->highestRegister = r;
        table->highestComponent = c;
        return 0;
    };

    for (size_t n = 0; n < inputs.size(); ++n) {
        StageVariableRecord& input = inputs[n];
        const int32_t kind = input.varyingKind;
        const bool systemValue = IsSystemValueKind(kind, stage, mask);
        if (kind == 3) lastTexCoord = static_cast<int64_t>(n);
        if (systemValue || kind == 15 || kind == 16) {
            if (const int32_t code = placeAfterTable(input, kind, systemValue)) return code;
            previousKind = kind;
            continue;
        }

        VaryingEntry* entry = nullptr;
        int32_t index = -1;
        if (kind == 1) {
            if (input.descriptor.location != -1) {
                entry = table->FindByLocation(input.descriptor.location, &index);
            } else if (input.name.find("_I;") == std::string::npos) {
                entry = table->FindByName(input.name, &index);
            } else {
                std::string name = ReplaceFirst(input.name, "_I;", "_O;");
                entry = table->FindByName(name, &index);
                const std::string perVertex = "_O;gl_PerVertex;";
                const size_t at = name.find(perVertex);
                if (entry == nullptr && at != std::string::npos) {
                    name.erase(at, perVertex.size());
                    entry = table->FindByName(name, &index);
                }
            }
        } else {
            entry = table->FindBuiltin(kind, &index, stage == kStageFragment);
        }

        if (entry != nullptr) {
            matched[static_cast<size_t>(index)] = 1;
            if (DescriptorsMatch(entry->descriptor, input.descriptor)) {
                input.assignmentWords = entry->words;
            } else if (entry->kind == 3) {
                const size_t count = static_cast<size_t>(std::max(
                    0, std::min(entry->descriptor.elementCount, input.descriptor.elementCount)));
                input.assignmentWords.assign(
                    entry->words.begin(),
                    entry->words.begin() + std::min(count, entry->words.size()));
            } else {
                Report(log, 2941, mismatchPrefix + entry->name + " different between shaders.", 2);
                result = 2;
            }
        } else if (stage == kStageFragment && kind == 2) {
            // The pixel position comes with the thread whatever the previous
            // stage writes: with no position to match it gets a register of
            // its own, as a system value does, and no varying's register.
            if (const int32_t code = placeAfterTable(input, kind, true)) return code;
        } else if (stage == kStageFragment && (kind == 4 || kind == 5 || kind == 6)) {
            copiedInputs.push_back(input);
        } else if (stage == kStageFragment && kind == 3) {
        } else if (stage == kStageGeometry &&
                   (kind == 2 || kind == 3 || kind == 4 || (kind >= 10 && kind <= 13))) {
            copiedInputs.push_back(input);
        } else if (kind != 2) {
            // A built-in member of the gl_PerVertex input block that the
            // previous stage does not write is read as undefined, not a
            // link error.
            if (DeclaredButUnwritten(input) ||
                input.name.compare(0, 19, "_I;gl_PerVertex;gl_") == 0) {
                copiedInputs.push_back(input);
            } else {
                Report(log, 2984,
                       std::string("The ") + StageName(stage) + " shader uses varying " +
                           input.name + ", but previous shader does not write to it.",
                       2);
                result = 2;
            }
        }
        previousKind = kind;
    }

    if (stage == kStageTessControl || stage == kStageTessEvaluation || stage == kStageGeometry) {
        for (size_t i = 0; i < table->entries.size(); ++i) {
            if (matched[i]) continue;
            const VaryingEntry& entry = table->entries[i];
            StageVariableRecord extra =
                StageVariableRecord::Construct(entry.name, entry.descriptor, kClassInput, 0);
            extra.varyingKind = entry.kind;
            extra.assignmentWords = entry.words;
            inputs.push_back(std::move(extra));
        }
    }
    if (stage == kStageFragment && table->highestRegister > 16) {
        std::vector<uint8_t> registers(table->highestRegister, 0);
        for (size_t i = 0; i < table->entries.size(); ++i) {
            if (!matched[i]) continue;
            for (uint32_t word : table->entries[i].words) {
                if (WordRegister(word) < registers.size()) registers[WordRegister(word)] = 1;
            }
        }
        if (std::count(registers.begin(), registers.end(), 1) > 16) {
            for (size_t i = 0; i < table->entries.size(); ++i) {
                const VaryingEntry& entry = table->entries[i];
                if (matched[i] || entry.words.empty() || entry.words[0] > 15) continue;
                StageVariableRecord extra =
                    StageVariableRecord::Construct(entry.name, entry.descriptor, kClassInput, 0);
                extra.varyingKind = entry.kind;
                extra.assignmentWords = entry.words;
                inputs.push_back(std::move(extra));
            }
        }
    }
    if (stage == kStageFragment && lastTexCoord >= 0) {
        StageVariableRecord& texCoord = inputs[static_cast<size_t>(lastTexCoord)];
        const VaryingEntry* entry = table->FindBuiltin(3, nullptr, true);
        const int64_t written = entry != nullptr ? entry->descriptor.elementCount : 0;
        const int64_t read = texCoord.descriptor.elementCount;
        if (written < read) {
            const int64_t grow = read - written;
            const int64_t h =
                int64_t{table->highestRegister} + (table->highestComponent != 0 ? 1 : 0);
            if (h + grow > 32) {
                return Report(log, 3150,
                              "Too many varyings used. Over maximum number of varying floats.", 2);
            }
            const int64_t first = entry != nullptr && !entry->words.empty()
                                      ? int64_t{WordRegister(entry->words.back())} + 1
                                      : h;
            for (StageVariableRecord& r : inputs) {
                for (uint32_t& word : r.assignmentWords) {
                    if (WordRegister(word) >= first) {
                        word =
                            (word & 0xFF000003u) | (((WordRegister(word) + grow) & 0x3FFFFF) << 2);
                    }
                }
            }
            texCoord.assignmentWords.resize(static_cast<size_t>(read), 0);
            for (int64_t k = written; k < read; ++k) {
                texCoord.assignmentWords[k] =
                    AssignmentWord(static_cast<uint32_t>(first + k - written), 0);
            }
            table->highestRegister = static_cast<uint32_t>(first + grow);
            table->highestComponent = 0;
            inputMoveFirst = static_cast<uint32_t>(first);
            inputMoveCount = static_cast<uint32_t>(grow);
        }
    }
    return result;
}

int32_t RegisterManager::MatchPatchInputs() {
    if (setup.separableFirst || setup.passThroughControl) {
        if (int32_t code = BuildSeparableTessLevels()) return code;
    }
    VaryingTable* table = setup.patchInputTable;
    if (table == nullptr) return 0;
    std::vector<uint8_t> matched(table->entries.size(), 0);
    int32_t result = 0;
    for (StageVariableRecord& input : patchInputs) {
        int32_t index = -1;
        VaryingEntry* entry = input.varyingKind == 1
                                  ? table->FindByName(input.name, &index)
                                  : table->FindBuiltin(input.varyingKind, &index, false);
        if (entry == nullptr) continue;
        matched[static_cast<size_t>(index)] = 1;
        if (DescriptorsMatch(entry->descriptor, input.descriptor)) {
            input.assignmentWords = entry->words;
        } else {
            Report(setup.programLog, 1244,
                   "Type mismatch: Type of " + entry->name + " different between shaders.", 2);
            result = 2;
        }
    }
    for (size_t i = 0; i < table->entries.size(); ++i) {
        if (matched[i]) continue;
        const VaryingEntry& entry = table->entries[i];
        StageVariableRecord extra =
            StageVariableRecord::Construct(entry.name, entry.descriptor, kClassPatchInput, 0);
        extra.varyingKind = setup.builtins != nullptr ? setup.builtins->VaryingKind(entry.name) : 1;
        extra.assignmentWords = entry.words;
        patchInputs.push_back(std::move(extra));
    }
    return result;
}
