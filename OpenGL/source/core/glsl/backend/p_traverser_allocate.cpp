#include "OpenGL/source/core/glsl/backend/p_traverser_allocate.h"

#include <algorithm>

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/semantic/block_layout.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

namespace {

constexpr const char* kSource = "OpenGL/source/core/glsl/p_traverser_allocate";
constexpr const char* kHeaderSource = "OpenGL/source/core/glsl/inc/p_traverser_allocate";

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : "";
}
std::string_view View(const PoolString& s) {
    return std::string_view(s.data(), s.size());
}

std::string MemberName(const GlslType* type) {
    return type != nullptr && type->names != nullptr ? Text(type->names->memberName) : "";
}

// GL component codes of the sampler basic types 7-47, in the front end's
// order; the descriptor code is the opaque code of that GL type.
constexpr int32_t kSamplerCodes[41] = {
    5136, 5137, 5138, 5139, 5140, 5141, 5142, 5143, 5144, 5145, 5146, 5147, 5148,  // 7-19
    5155, 5156, 5157, 5158, 5159, 5160, 5161,                                      // isampler
    5167, 5168, 5169, 5170, 5171, 5172, 5173,                                      // usampler
    5149, 5150, 5162, 5163, 5174, 5175,                                            // multisample
    5178, 5180, 5179,        // samplerBuffer, usamplerBuffer, isamplerBuffer
    5151, 5152, 5164, 5176,  // the rectangle samplers
    5181,                    // samplerExternalOES
};

int32_t ComponentCode(int32_t basicType) {
    switch (basicType) {
        case kBasicFloat:
            return kTypeFloat;
        case kBasicInt:
            return kTypeInt;
        case kBasicUint:
            return kTypeUnsignedInt;
        case kBasicBool:
            return kTypeBool;
        case kBasicDouble:
            return kTypeDouble;
        case kBasicAtomicUint:
            return 5216;
        case kBasicStruct:
            return kTypeStructure;
        case kBasicBlock:
            return kTypeBlock;
        case kBasicSubroutine:
            return kTypeSubroutine;
        default:
            if (basicType >= 7 && basicType <= 47) return kSamplerCodes[basicType - 7];
            if (basicType >= 49 && basicType <= 81) return 5183 + (basicType - 49);
            return 0;
    }
}

bool IsLocalQualifier(int32_t q) {
    return q <= 2 || (q >= 14 && q <= 17);
}

bool IsInputQualifier(int32_t q) {
    return q == 4 || q == 6 || q == 8 || q == 21 || q == 25 || q == 27 || q == 29 || q == 31 ||
           q == 33 || q == 36 || (q >= 38 && q <= 49) || (q >= 51 && q <= 56) || q == 61 || q == 63;
}

bool IsOutputQualifier(int32_t q) {
    return q == 5 || q == 7 || q == 9 || q == 26 || q == 28 || q == 34 || q == 35 || q == 37 ||
           (q >= 57 && q <= 60) || q == 62 || q == 64;
}

// The built-in operations whose second operand is an output parameter.
bool WritesSecondOperand(int32_t op) {
    return op == 106 || op == 144 || (op >= 158 && op <= 161);
}

GlslConstantNode* CandidateConstant(GlslNode* node) {
    GlslSymbolNode* symbol = node != nullptr ? node->AsSymbol() : nullptr;
    if (symbol == nullptr || symbol->candidateLink == nullptr) return nullptr;
    return symbol->candidateLink->AsConstant();
}

std::vector<uint32_t> LayoutOffsets(const GlslType* type) {
    std::vector<uint32_t> out;
    if (type->names != nullptr && type->names->memberOffsets != nullptr) {
        for (int32_t offset : *type->names->memberOffsets)
            out.push_back(static_cast<uint32_t>(offset));
    }
    return out;
}

// The offsets of a buffer variable. An array sized by the buffer's length
// (outer size -1) was laid out once; its second element's offsets follow,
// one element stride on, as a sized array lists them, so that an index into
// it steps by the element's stride.
std::vector<uint32_t> BufferLayoutOffsets(GlslType* type) {
    std::vector<uint32_t> out = LayoutOffsets(type);
    if (out.empty() || type->members != nullptr || type->arraySizes == nullptr ||
        type->arraySizes->empty() || (*type->arraySizes)[0] != -1)
        return out;
    // A leaf element ends one alignment after its last vector (a matrix)
    // or its columns after its offset; the next starts at the alignment.
    const uint32_t alignment = std::max<uint32_t>(LayoutAlignment(type), 1);
    const uint32_t extent = type->rows >= 2                   ? alignment
                            : type->basicType == kBasicDouble ? 2u * type->columns
                                                              : type->columns;
    const uint32_t end = out.back() + extent;
    const uint32_t stride = (end + alignment - 1) / alignment * alignment - out.front();
    const size_t element = out.size();
    for (size_t i = 0; i < element; ++i) out.push_back(out[i] + stride);
    return out;
}

// The words one element of a structure array of a storage block takes:
// the structure laid out alone, from offset 0, ends at its stride.
int32_t StructureStride(const GlslType* type) {
    auto* alone = PoolNew<GlslType>();
    GlslType::Construct(alone, type->sourceLoc, 0, 0, 1, 1, 0);
    GlslType::DeepCopy(alone, type, false);
    int32_t offset = 0;
    ComputeLayoutOffsets(alone, &offset);
    return offset;
}

// Lists the offsets of every leaf of `type` once more, `stride` words on:
// the members of a structure array sized by the buffer, laid out once, then
// list a second element as a sized array's members do, so that an index
// into the array steps by the structure's stride.
void AppendNextElementOffsets(GlslType* type, int32_t stride) {
    if (type->members != nullptr) {
        for (GlslType* member : *type->members) AppendNextElementOffsets(member, stride);
        return;
    }
    if (type->names == nullptr || type->names->memberOffsets == nullptr) return;
    PoolIntVector* offsets = type->names->memberOffsets;
    const size_t first = offsets->size();
    for (size_t i = 0; i < first; ++i) offsets->push_back((*offsets)[i] + stride);
}

// A copy of a constant node in the current pool, with its own type and
// values.
GlslConstantNode* CloneConstant(const GlslConstantNode* source) {
    auto* type = PoolNew<GlslType>();
    GlslType::DeepCopy(type, &source->type, false);
    const int64_t count = std::max<int64_t>(GlslType::ComponentCount(&source->type), 1);
    auto* values = static_cast<VokILconstUnion*>(
        PoolAllocateOrThrow(sizeof(VokILconstUnion) * static_cast<size_t>(count)));
    std::copy(source->values, source->values + count, values);
    return PoolNew<GlslConstantNode>(source->sourceLoc, type, values);
}

// A copy of a symbol node with the same name, id and marks, no register and
// no candidate.
GlslSymbolNode* CloneSymbol(const GlslSymbolNode* source) {
    auto* type = PoolNew<GlslType>();
    GlslType::DeepCopy(type, &source->type, false);
    auto* copy = PoolNew<GlslSymbolNode>(source->sourceLoc, source->symbolId, source->name, type);
    copy->written = source->written;
    copy->read = source->read;
    return copy;
}

}  // namespace

AllocateTraverser::AllocateTraverser(const int32_t* disableCandidates,
                                     PreliminaryTraverser* preliminary, RegisterManager* manager,
                                     int32_t stageIndex, InfoLog* programLog, InfoLog* verboseLog,
                                     ShaderIR* ir, uint8_t defaultRowMajor)
    : BackEndPassTraverser(programLog, verboseLog),
      preliminary(preliminary),
      registerManager(manager),
      stageIndex(stageIndex),
      ir(ir),
      defaultRowMajor(defaultRowMajor),
      disableCandidates_(disableCandidates) {
    // A shader's constant candidates mostly fit without growing.
    candidates.reserve(16);
    preliminary->subroutines.registerManager = &registerManager;
}

uint32_t AllocateTraverser::Status(int32_t code, uint32_t number) {
    errorCode = code;
    return code == 0 ? number : 0;
}

// ---- Start and end ----

void AllocateTraverser::BeginTraversal(GlslNode*) {
    SubroutineTables& tables = preliminary->subroutines;
    tables.Build();
    std::string message;
    if (tables.CheckTypes(&message) != 0) {
        ReportToLog(programLog, "Traverser", kHeaderSource, 220, message);
        errorCode = kBackEndShaderError;
        return;
    }
    tables.AssignIndices();
    if (registerManager->setup.separableFirst || registerManager->setup.separableLast) {
        PreRegisterSeparableVaryings();
    }
}

void AllocateTraverser::RegisterUnusedLaidOutBlocks() {
    if (ir == nullptr) return;
    constexpr int32_t kUniformBlockInstance = 10;
    constexpr int32_t kPackedLayout = 4;
    for (GlslSymbol* symbol : ir->globalSymbols) {
        if (errorCode != 0) return;
        // The block's declaration stands beside its instance (or the hidden
        // instance of an instance-less block): the instance is registered.
        if (symbol == nullptr || !symbol->IsVariable() || symbol->AsVariable()->isBlockDeclaration)
            continue;
        GlslType& type = symbol->AsVariable()->type;
        if (type.basicType != kBasicBlock || type.qualifier != kUniformBlockInstance ||
            type.blockLayout == kPackedLayout || symbolRegisters.Find(symbol->uniqueId) != 0) {
            continue;
        }
        // A block used through its members (an instance-less block) is
        // registered under its block name by that use.
        const std::string blockName = type.names != nullptr ? Text(type.names->typeName) : "";
        const std::vector<BlockInstanceRecord>& known = registerManager->blockInstances;
        if (std::any_of(known.begin(), known.end(), [&](const BlockInstanceRecord& r) {
                return r.blockName == blockName;
            })) {
            continue;
        }
        const uint32_t number = RegisterVariable(&type, Text(symbol->name), 0, 0);
        if (number == 0) return;
        symbolRegisters.Set(symbol->uniqueId, number);
    }
}

void AllocateTraverser::PreRegisterSeparableVaryings() {
    if (ir == nullptr) return;
    for (GlslSymbol* symbol : ir->globalSymbols) {
        if (symbol == nullptr || !symbol->IsVariable()) continue;
        GlslVariable* variable = symbol->AsVariable();
        GlslType& type = variable->type;
        if (type.basicType < kBasicFloat || type.basicType > kBasicDouble) continue;
        if (type.layoutLocation != -1) continue;
        const int32_t q = type.qualifier;
        const bool input = registerManager->setup.separableFirst && (q == 4 || q == 6 || q == 8);
        const bool output = registerManager->setup.separableLast && (q == 5 || q == 7 || q == 9);
        if (!input && !output) continue;
        const uint32_t number = RegisterByQualifier(&type, Text(symbol->name), 0, variable->stream);
        if (number == 0) return;
        symbolRegisters.Set(symbol->uniqueId, number);
    }
}

void AllocateTraverser::EndTraversal() {
    if (errorCode == 0) RegisterUnusedLaidOutBlocks();
    if (errorCode != 0) return;
    errorCode = registerManager->AllocateRegisters();
}

// ---- Registration ----

void SymbolRegisterMap::Set(int32_t id, uint32_t number) {
    if (2 * (used_ + 1) > slots_.size()) {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.number != 0) Set(slot.id, slot.number);
    }
    for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[i];
        if (slot.number == 0) {
            slot = {id, number};
            ++used_;
            return;
        }
        if (slot.id == id) {
            slot.number = number;
            return;
        }
    }
}

void AllocateTraverser::BuildVariableDescriptor(VariableDescriptor* d, const GlslType* type,
                                                int32_t tag) const {
    *d = VariableDescriptor{};
    d->componentType = ComponentCode(type->basicType);
    d->secondType = type->basicType == kBasicDouble ? kTypeGlDouble : 0;
    d->vectorSize = static_cast<int8_t>(type->columns);
    d->rows = type->rows;
    int64_t elements = 1;
    if (type->arraySizes != nullptr && !type->arraySizes->empty() && (*type->arraySizes)[0] != -1) {
        for (int32_t size : *type->arraySizes) {
            if (size < 0) {
                elements = 0;
                break;
            }
            elements = std::min<int64_t>(elements * size, INT32_MAX / 2);
        }
    }
    if (type->arraySizes != nullptr && type->arraySizes->size() > 1 && elements > 0 &&
        (*type->arraySizes)[0] > 0)
        d->innerCount = static_cast<int32_t>(elements / (*type->arraySizes)[0]);
    if (d->componentType == kTypeDouble) elements *= 2;
    d->elementCount = static_cast<int32_t>(elements);
    int64_t outer = 1;
    if (type->blockArraySizes != nullptr) {
        for (int32_t size : *type->blockArraySizes) {
            if (size < 0) {
                outer = 0;
                break;
            }
            outer = std::min<int64_t>(outer * size, INT32_MAX);
        }
    }
    d->outerCount = static_cast<int32_t>(outer);
    d->structArrays = type->structArrays;
    d->unnamedBlockMember = type->basicType != kBasicBlock && type->members == nullptr &&
                            type->names != nullptr && type->names->isAnonymousBlock != 0;
    const int32_t q = type->qualifier;
    d->rowMajor = type->matrixLayout == 5;
    // Double matrices keep a column in each pair of registers wherever they
    // live: their operations reach a column by a register offset.
    if (type->rows > 1 && IsLocalQualifier(q))
        d->rowMajor = type->basicType == kBasicDouble ? 0 : defaultRowMajor;
    if (type->rows > 1 && q == 3) d->rowMajor = 0;
    d->tag = tag;
    d->auxiliary = (q == 6 || q == 7) ? 1 : (q == 8 || q == 9) ? 2 : 0;
    d->interpolation = std::min(type->interpolation, 4);
    d->invariant = type->isInvariant;
    d->location = type->layoutLocation;
    d->index = type->layoutIndex;
    d->componentTotal = type->members != nullptr
                            ? static_cast<int32_t>(GlslType::ComputeStructComponents(type))
                            : 0;
    d->precision = type->precision;
    d->binding = type->layoutBinding;
    d->layoutOffset = type->layoutOffset;
    d->memoryQualifiers = type->memoryQualifiers;
    d->imageFormat = type->imageFormat;
    d->isArray = type->arraySizes != nullptr;
}

uint32_t AllocateTraverser::RegisterVariable(GlslType* type, const std::string& name, int32_t tag,
                                             int32_t extra) {
    if (type->basicType == kBasicStruct) {
        // A varying structure the front end flattened ("_O;s;m") is used
        // whole here (`s = t;`, `f(s)`): its members are those varyings.
        const int32_t q = type->qualifier;
        const char* prefix = q == kQualVaryingOut ? "_O;" : q == kQualVaryingIn ? "_I;" : nullptr;
        if (prefix != nullptr && ir != nullptr && type->members != nullptr &&
            !type->members->empty()) {
            const std::string flattened = prefix + name;
            const std::string first = flattened + ";" + MemberName((*type->members)[0]);
            for (const GlslSymbol* symbol : ir->globalSymbols) {
                if (symbol != nullptr && symbol->name != nullptr && *symbol->name == first.c_str())
                    return RegisterStructVariable(type, flattened, tag, extra);
            }
        }
        return RegisterStructVariable(type, name, tag, extra);
    }
    if (type->basicType == kBasicBlock) {
        const bool anonymous = type->names != nullptr && type->names->isAnonymousBlock;
        return RegisterBlockVariable(type, anonymous ? "" : name, tag, extra);
    }
    return RegisterByQualifier(type, name, tag, extra);
}

uint32_t AllocateTraverser::RegisterByQualifier(GlslType* type, const std::string& name,
                                                int32_t tag, int32_t extra) {
    VariableDescriptor d;
    BuildVariableDescriptor(&d, type, tag);
    RegisterManager& m = *registerManager;
    const int32_t q = type->qualifier;
    uint32_t r = 0;
    if (q > 72 || q == 12 || q == 13 || q == 50) return Status(kBackEndInternal, 0);
    if (IsLocalQualifier(q)) {
        const int32_t code = m.RegisterTemporary(d, &r);
        return Status(code, r);
    }
    if (q == 3) {
        const bool vertex = name == "gl_Vertex" && tag == 0;
        if (vertex && vertexRegister != 0) return vertexRegister;
        if (int32_t code = m.RegisterAttribute(name, d, &r)) return Status(code, 0);
        if (type->basicType == kBasicDouble && type->rows > 1) {
            SetFirstRegister(&preliminary->doubleMatrixAttributes, name, static_cast<int32_t>(r),
                             type);
            VariableDescriptor copy = d;
            copy.rowMajor = 0;
            uint32_t second = 0;
            if (int32_t code = m.RegisterTemporary(copy, &second)) return Status(code, 0);
            SetSecondRegister(&preliminary->doubleMatrixAttributes, name,
                              static_cast<int32_t>(second), type);
        }
        if (vertex) vertexRegister = r;
        return Status(0, r);
    }
    if (q == 30) {
        if (clipOutputRegister != 0) return clipOutputRegister;
    }
    if ((q == 30 && m.clipOutput == 32) || (q == 32 && m.clipOutput == 30)) {
        ReportToLog(programLog, "Traverser", kSource, 1049,
                    "gl_ClipDistance and gl_ClipVertex were used in the same shader.");
        return Status(kBackEndShaderError, 0);
    }
    if (q == 30 || q == 32) {
        if (q == 32) m.clipOutput = 32;
        if (int32_t code = m.RegisterStageVariable(name, d, q, true, extra, &r))
            return Status(code, 0);
        if (q == 30) {
            m.clipOutput = 30;
            clipOutputRegister = r;
        }
        return Status(0, r);
    }
    if (IsInputQualifier(q) || IsOutputQualifier(q)) {
        {
            const int32_t code =
                m.RegisterStageVariable(name, d, q, IsOutputQualifier(q), extra, &r);
            return Status(code, r);
        }
    }
    if (q == 10) {
        uint32_t* cache = nullptr;
        if (tag == 0 && name == "gl_ModelViewProjectionMatrix")
            cache = &modelViewProjectionRegister;
        if (tag == 0 && name == "gl_ClipPlane") cache = &clipPlaneRegister;
        if (cache != nullptr && *cache != 0) return *cache;
        if (type->basicType == kBasicSubroutine) {
            // Unknown locations give a number that names no record; no error.
            int32_t location = FindSubroutineUniformLocation(name);
            if (location == -1) location = FindSubroutineUniformLocation(name + "[0]");
            const uint32_t number = 0x60000000u + static_cast<uint32_t>(location);
            return number >= kFirstId ? 0 : number;
        }
        const std::vector<uint32_t> offsets = LayoutOffsets(type);
        if (int32_t code =
                m.RegisterUniform(name, d, type->names != nullptr ? &offsets : nullptr, &r)) {
            return Status(code, 0);
        }
        // Placement names the outer elements of an array of arrays.
        if (type->arraySizes != nullptr && type->arraySizes->size() > 1) {
            if (VariableRecord* record = m.LookupRegister(r))
                record->arraySizes.assign(type->arraySizes->begin(), type->arraySizes->end());
        }
        if (cache != nullptr) *cache = r;
        return Status(0, r);
    }
    if (q == 11) {
        const std::vector<uint32_t> offsets = BufferLayoutOffsets(type);
        {
            const int32_t code =
                m.RegisterBufferVariable(name, d, type->names != nullptr ? &offsets : nullptr, &r);
            if (code == 0 && type->arraySizes != nullptr) {
                if (VariableRecord* record = m.LookupRegister(r))
                    record->arraySizes.assign(type->arraySizes->begin(), type->arraySizes->end());
            }
            return Status(code, r);
        }
    }
    if (q >= 18 && q <= 20) {
        const int32_t code = m.RegisterPatchVariable(name, d, false, extra, &r);
        return Status(code, r);
    }
    if (q >= 22 && q <= 24) {
        const int32_t code = m.RegisterPatchVariable(name, d, true, extra, &r);
        return Status(code, r);
    }
    if ((q >= 65 && q <= 68) || q == 71) {
        if (int32_t code = m.RegisterFragmentOutput(name, d, &r)) return Status(code, 0);
        if (FindPairedRegisterRecord(preliminary->readFragmentOutputs, name) == -1)
            return Status(0, r);
        SetFirstRegister(&preliminary->readFragmentOutputs, name, static_cast<int32_t>(r), type);
        uint32_t temporary = 0;
        if (int32_t code = m.RegisterTemporary(d, &temporary)) return Status(code, 0);
        SetSecondRegister(&preliminary->readFragmentOutputs, name, static_cast<int32_t>(temporary),
                          type);
        return Status(0, temporary);
    }
    if (q == 69 || q == 70) {
        const int32_t code = m.RegisterSystemValueInput(name, d, &r);
        return Status(code, r);
    }
    if (q == 72) {
        const int32_t code = m.RegisterSharedVariable(name, d, &r);
        return Status(code, r);
    }
    return Status(kBackEndInternal, 0);
}

uint32_t AllocateTraverser::RegisterMember(GlslType* type, const std::string& name, uint32_t tag,
                                           int32_t extra) {
    const int32_t asTag = static_cast<int32_t>(tag);
    if (type->basicType == kBasicStruct) return RegisterStructVariable(type, name, asTag, extra);
    if (type->basicType == kBasicBlock) return RegisterBlockVariable(type, name, asTag, extra);
    return RegisterByQualifier(type, name, asTag, extra);
}

uint32_t AllocateTraverser::RegisterStructVariable(GlslType* type, const std::string& name,
                                                   int32_t tag, int32_t extra) {
    VariableDescriptor d;
    BuildVariableDescriptor(&d, type, tag);
    uint32_t s = 0;
    if (int32_t code = registerManager->RegisterStructInstance(name, d, &s)) return Status(code, 0);
    // Placement names the elements of a buffer structure array, and of a
    // uniform structure array of arrays, by their dimensions ("s[1][0].t").
    if (type->arraySizes != nullptr &&
        (type->qualifier == kQualBuffer ||
         (type->qualifier == kQualUniform && type->arraySizes->size() > 1))) {
        if (VariableRecord* record = registerManager->LookupRegister(s))
            record->arraySizes.assign(type->arraySizes->begin(), type->arraySizes->end());
    }
    const size_t count = type->members != nullptr ? type->members->size() : 0;
    structMembers.Reserve(s, count);
    const bool sizedByBuffer = type->qualifier == kQualBuffer && type->arraySizes != nullptr &&
                               !type->arraySizes->empty() && (*type->arraySizes)[0] == -1;
    const int32_t stride = sizedByBuffer ? StructureStride(type) : 0;
    for (size_t i = 0; i < count; ++i) {
        const GlslType* member = (*type->members)[i];
        auto* copy = PoolNew<GlslType>();
        GlslType::Construct(copy, member->sourceLoc, 0, 0, 1, 1, 0);
        GlslType::DeepCopy(copy, member, false);
        copy->qualifier = type->qualifier;
        if (sizedByBuffer) AppendNextElementOffsets(copy, stride);
        // The members of a local or parameter structure array, structures
        // among them, hold one element per structure element, an array
        // member one whole array per structure element (uniforms are placed
        // per element by their own records).
        const bool local =
            type->qualifier == kQualTemporary || type->qualifier == kQualGlobal ||
            (type->qualifier >= kQualParamIn && type->qualifier <= kQualParamConstIn);
        if (local && type->arraySizes != nullptr && !type->arraySizes->empty()) {
            if (copy->arraySizes == nullptr || copy->arraySizes->empty()) {
                copy->arraySizes = CopyIntVector(type->arraySizes);
            } else if (type->arraySizes->size() == 1) {
                // An array of arrays counts all its elements as one array.
                int64_t total = (*type->arraySizes)[0];
                for (int32_t size : *copy->arraySizes) {
                    total *= size;
                    if (total < 1 || total > INT32_MAX) return Status(kBackEndBadArgument, 0);
                }
                copy->arraySizes = PoolNew<PoolIntVector>();
                copy->arraySizes->push_back(static_cast<int32_t>(total));
            }
        }
        const std::string memberName = MemberName(member);
        // A varying structure's members are varyings of their own, named
        // after the structure as the flattened declarations are
        // ("_O;s;inner;m"), so that the stages pair them by that name.
        const bool varying = name.rfind("_O;", 0) == 0 || name.rfind("_I;", 0) == 0;
        // As declared, a varying structure array gives each member its
        // elements, or an outer dimension to a member array.
        if (varying && !local && type->arraySizes != nullptr && !type->arraySizes->empty()) {
            if (copy->arraySizes == nullptr || copy->arraySizes->empty())
                copy->arraySizes = CopyIntVector(type->arraySizes);
            else if (copy->blockArraySizes == nullptr || copy->blockArraySizes->empty())
                copy->blockArraySizes = CopyIntVector(type->arraySizes);
        }
        // The members take the structure's own array as the level of its
        // name ("_O;Blk;v" is level 1), beside the arrays around it; arrays
        // around it that this copy does not carry are not told apart.
        if (varying && !local) {
            const auto level = static_cast<int32_t>(std::count(name.begin(), name.end(), ';')) - 1;
            const bool outer = type->blockArraySizes != nullptr && !type->blockArraySizes->empty();
            copy->structArrays = outer ? kUnnamedStructArrays
                                       : AddStructArrayLevel(type->structArrays, level,
                                                             type->arraySizes);
        }
        const uint32_t number =
            RegisterMember(copy, varying ? name + ";" + memberName : memberName, s, extra);
        if (number == 0) return Status(kBackEndTooManyRecords, 0);
        structMembers.SetEntry(s, i, number, copy, memberName);
    }
    return s;
}

uint32_t AllocateTraverser::RegisterBlockVariable(GlslType* type, const std::string& instanceName,
                                                  int32_t tag, int32_t extra) {
    const std::string blockName = type->names != nullptr ? Text(type->names->typeName) : "";
    PropagateBlockLayout(type);
    int32_t offset = 0;
    ComputeLayoutOffsets(type, &offset);
    const int32_t dataSize = offset * 4;
    VariableDescriptor d;
    BuildVariableDescriptor(&d, type, tag);
    const size_t memberCount = type->members != nullptr ? type->members->size() : 0;
    auto registerOne = [&](const VariableDescriptor& descriptor, int32_t index) -> uint32_t {
        uint32_t number = 0;
        if (int32_t code = registerManager->RegisterBlockInstance(
                blockName, instanceName, descriptor, dataSize, index, &number)) {
            return Status(code, 0);
        }
        blockMembers.Reserve(number, memberCount);
        RegisterBlockMembers(type->members, type->qualifier, number, extra);
        return errorCode == 0 ? number : 0;
    };
    if (!d.isArray) return registerOne(d, 0);
    uint32_t first = 0;
    for (int32_t i = 0; i < d.elementCount; ++i) {
        VariableDescriptor element = d;
        element.elementCount = 1;
        if (element.binding != 255) element.binding = static_cast<uint8_t>(element.binding + i);
        const uint32_t number = registerOne(element, i);
        if (number == 0) return 0;
        if (i == 0) first = number;
        // Placement names the elements of an array of arrays by each index.
        if (type->arraySizes->size() > 1) {
            if (VariableRecord* record = registerManager->LookupRegister(number))
                record->arraySizes.assign(type->arraySizes->begin(), type->arraySizes->end());
        }
    }
    return first;
}

void AllocateTraverser::RegisterBlockMembers(PoolPtrVector* members, int32_t qualifier,
                                             uint32_t block, int32_t extra) {
    if (members == nullptr) return;
    for (size_t i = 0; i < members->size(); ++i) {
        GlslType* member = (*members)[i];
        const std::string name = MemberName(member);
        member->qualifier = qualifier;
        const uint32_t number = RegisterMember(member, name, block, extra);
        if (number == 0) {
            errorCode = kBackEndTooManyRecords;
            return;
        }
        // Every member of a shared or std140 uniform block is active; a member
        // of a packed block stays inactive until a selection reads it.
        constexpr int32_t kPackedLayout = 4;
        if (member->basicType != kBasicStruct && qualifier != 11 &&
            member->blockLayout == kPackedLayout) {
            registerManager->SetUniformActiveMark(number, 0);
        }
        blockMembers.SetEntry(block, i, number, member, name);
    }
}

int32_t AllocateTraverser::FindSubroutineUniformLocation(const std::string& name) const {
    const UniformManager* uniforms = registerManager->setup.uniformStorage;
    if (uniforms == nullptr) return -1;
    return uniforms->FindSubroutineUniform(registerManager->GetStageKind(), name);
}

int32_t AllocateTraverser::MarkRegisterIndexed(uint32_t number) {
    if (DecodeRegisterNumber(number).registerClass == kClassSubroutineUniform) return 0;
    VariableRecord* record = registerManager->LookupRegister(number);
    if (record == nullptr) return 3;
    record->indexed = 1;
    return 0;
}

// A member of a structure array holds the member of every element in one
// register array, which an element chosen at run time addresses relatively:
// it is indexed even where it holds a single register. A member of an output
// array becomes an indexed output range the back end addresses likewise.
void AllocateTraverser::MarkStructMembersIndexed(uint32_t number) {
    const int32_t count = structMembers.GetMemberCount(number);
    for (int32_t i = 0; i < count; ++i) {
        const MemberValueEntry* entry = structMembers.GetEntry(number, static_cast<size_t>(i));
        VariableRecord* member =
            entry != nullptr ? registerManager->LookupRegister(entry->registerNumber) : nullptr;
        if (member == nullptr) continue;
        if (member->registerClass == kClassStructInstance)
            MarkStructMembersIndexed(entry->registerNumber);
        else if (member->registerClass == kClassTemporary ||
                 member->registerClass == kClassOutput)
            member->indexed = 1;
    }
}

// A member of a uniform block is active when any element of the block's
// array uses it, and every element then supplies it from its own buffer: the
// member is marked in each element. The elements are registered one after
// another, so their numbers follow the first element's.
void AllocateTraverser::MarkBlockMemberUsed(uint32_t number, size_t member) {
    const VariableRecord* used = registerManager->LookupRegister(number);
    if (used == nullptr || used->registerClass != kClassBlockInstance) return;
    const auto* block = static_cast<const BlockInstanceRecord*>(used);
    const bool array = block->descriptor.isArray != 0 && block->instanceIndex >= 0 &&
                       static_cast<uint32_t>(block->instanceIndex) <= number;
    const uint32_t first = array ? number - static_cast<uint32_t>(block->instanceIndex) : number;
    for (uint32_t e = 0;; ++e) {
        const VariableRecord* record = registerManager->LookupRegister(first + e);
        if (record == nullptr || record->registerClass != kClassBlockInstance) break;
        const auto* element = static_cast<const BlockInstanceRecord*>(record);
        if (array && (element->descriptor.isArray == 0 ||
                      element->instanceIndex != static_cast<int32_t>(e) ||
                      element->blockName != block->blockName ||
                      element->instanceName != block->instanceName)) {
            break;
        }
        const MemberValueEntry* entry = blockMembers.GetEntry(first + e, member);
        if (entry == nullptr) break;
        registerManager->SetUniformActiveMark(entry->registerNumber, 1);
        if (!array) break;
    }
}

// ---- Visits ----

void AllocateTraverser::Fold(GlslNode** operand) {
    GlslConstantNode* constant = CandidateConstant(*operand);
    if (constant == nullptr) return;
    GlslNode* copy = CloneConstant(constant);
    (*operand)->~GlslNode();
    *operand = copy;
}

void AllocateTraverser::PruneCandidates() {
    for (auto it = candidates.begin(); it != candidates.end();) {
        if (static_cast<int8_t>(it->second->candidateDepth) >= static_cast<int8_t>(nestingDepth)) {
            it->second->candidateLink = nullptr;
            it = candidates.erase(it);
        } else {
            ++it;
        }
    }
}

void* AllocateTraverser::VisitSymbol(GlslSymbolNode* s, void* context) {
    GlslType& type = s->type;
    const uint32_t known = symbolRegisters.Find(s->symbolId);
    const bool first = known == 0;
    // Most visits are of a symbol met before: the name is made only where a
    // table is looked up by it or the symbol is registered.
    std::string name;
    auto nameText = [&]() -> const std::string& {
        if (name.empty()) name = Text(s->name);
        return name;
    };
    if (type.arraySizes != nullptr && !type.arraySizes->empty() &&
        (type.qualifier == 65 || type.qualifier == 66)) {
        auto found = preliminary->implicitArraySizes.find(nameText());
        if (found != preliminary->implicitArraySizes.end()) {
            (*type.arraySizes)[0] = std::min((*type.arraySizes)[0], found->second);
        }
    }
    if (type.members != nullptr && !type.members->empty()) {
        size_t last = type.members->size();
        if (type.qualifier == 11) --last;
        for (size_t i = last; i-- > 0;) {
            GlslType* member = (*type.members)[i];
            if (member->arraySizes == nullptr || member->arraySizes->empty() ||
                (*member->arraySizes)[0] != -1) {
                continue;
            }
            auto found =
                preliminary->implicitArraySizes.find(nameText() + ";" + MemberName(member));
            if (found != preliminary->implicitArraySizes.end())
                (*member->arraySizes)[0] = found->second;
        }
    }
    int32_t stream = 0;
    if (stageIndex == 3 && (type.qualifier == 5 || type.qualifier == 7 || type.qualifier == 9) &&
        ir != nullptr) {
        for (GlslSymbol* symbol : ir->globalSymbols) {
            if (symbol != nullptr && symbol->uniqueId == s->symbolId && symbol->IsVariable()) {
                stream = symbol->AsVariable()->stream;
                break;
            }
        }
    }
    // A located matrix is kept as the row-major matrix of its transpose,
    // which has the same registers; a double matrix has not (a dvec3 or
    // dvec4 column takes two registers, a row of two doubles one), so it
    // keeps its columns as it does unlocated.
    if (type.rows > 1 && type.layoutLocation != -1 && type.matrixLayout != 5 &&
        type.qualifier != 3 && type.basicType != kBasicDouble) {
        std::swap(type.columns, type.rows);
        type.matrixLayout = 5;
    }
    uint32_t r;
    if (first) {
        r = RegisterVariable(&type, nameText(), 0, stream);
        if (r == 0) return nullptr;
        symbolRegisters.Set(s->symbolId, r);
        // The elements read (the bound of a one-level array; which flat
        // elements, of an array of arrays too).
        if (type.arraySizes != nullptr &&
            (type.arraySizes->size() == 1 || PreliminaryTraverser::IsArrayOfArrays(type))) {
            VariableRecord* record = registerManager->LookupRegister(r);
            if (record != nullptr && (record->registerClass == kClassUniform ||
                                      record->registerClass == kClassStructInstance)) {
                if (type.arraySizes->size() == 1)
                    record->readElements = preliminary->ReadElementBound(nameText());
                record->readElementMask = preliminary->ReadElementMask(nameText());
            }
        }
    } else {
        r = known;
        if (CandidatesEnabled()) {
            auto candidate = candidates.find(MakeCandidateKey(s, callDepth));
            if (candidate != candidates.end()) {
                s->candidateLink = candidate->second->candidateLink;
                s->candidateDepth = nestingDepth;
            }
        }
    }
    s->registerNumber = r;
    if (context != nullptr) *static_cast<uint32_t*>(context) = r;
    return nullptr;
}

namespace {

// The variable that a write to an lvalue changes: under any indexes,
// swizzles and structure members; `part` tells whether only a part of it is
// written.
GlslSymbolNode* WrittenSymbol(GlslNode* n, bool* part) {
    *part = false;
    for (GlslBinaryNode* b; n != nullptr && (b = n->AsBinary()) != nullptr; n = b->left) {
        if (b->op != EOpIndexDirect && b->op != EOpIndexIndirect && b->op != EOpVectorSwizzle &&
            b->op != EOpIndexDirectStruct)
            break;
        *part = true;
    }
    return n != nullptr ? n->AsSymbol() : nullptr;
}

}  // namespace

void* AllocateTraverser::VisitUnary(GlslUnaryNode* u, void* context) {
    bool part = false;
    GlslSymbolNode* o = WrittenSymbol(u->operand, &part);
    const bool enabled = CandidatesEnabled();
    if (enabled && o != nullptr && u->op >= EOpPostIncrement && u->op <= EOpPreDecrement) {
        candidates.erase(MakeCandidateKey(o, callDepth));
        o->candidateDepth = 0;
    }
    Walk(u->operand, context);
    if (errorCode != 0) return nullptr;
    if (enabled && CandidateConstant(u->operand) != nullptr && u->type.basicType != kBasicDouble &&
        u->type.qualifier != 72) {
        if (loopDepth != 0) {
            deferredFolds[MakeCandidateKey(u->operand->AsSymbol(), callDepth)] = u;
        } else {
            Fold(&u->operand);
        }
    }
    return nullptr;
}

void* AllocateTraverser::VisitBinary(GlslBinaryNode* b, void* context) {
    auto* out = static_cast<uint32_t*>(context);
    GlslNode* left = b->left;
    GlslTypedNode* leftTyped = left != nullptr ? left->AsTyped() : nullptr;
    if (b->op == EOpIndexIndirect) {
        uint32_t n = 0;
        Walk(left, &n);
        if (errorCode != 0) return nullptr;
        // A constructor of constant elements names no register: the code
        // generator builds its array in a fresh temporary.
        const bool unnamedConstructor = n == 0 && left->AsAggregate() != nullptr;
        if (leftTyped != nullptr && leftTyped->type.arraySizes != nullptr && !unnamedConstructor) {
            if (DecodeRegisterNumber(n).registerClass != kClassSubroutineUniform) {
                VariableRecord* record = registerManager->LookupRegister(n);
                if (record == nullptr) {
                    errorCode = kBackEndBadArgument;
                    return nullptr;
                }
                record->indexed = 1;
                if (record->registerClass == kClassStructInstance) MarkStructMembersIndexed(n);
            }
        } else if (leftTyped != nullptr) {
            const VariableRecord* record = registerManager->LookupRegister(n);
            const int32_t cls = record != nullptr ? record->registerClass : kClassNone;
            const bool storageClass = cls == kClassBufferVariable || cls == kClassUniform ||
                                      cls == kClassAttribute || cls == kClassTemporary;
            // A column chosen at run time addresses the registers of a
            // column-major matrix relatively; a varying's columns are its
            // registers whatever its layout, so its registers are indexed.
            const bool stageClass = cls == kClassInput || cls == kClassOutput;
            if (leftTyped->type.rows > 1 && record != nullptr &&
                ((storageClass && !record->descriptor.rowMajor) || stageClass)) {
                errorCode = MarkRegisterIndexed(n);
            }
            // m[i][j] with j chosen at run time: a row-major matrix (or one
            // outside the storage classes) is addressed by row; for a
            // row-major one that holds for a constant i too.
            GlslBinaryNode* inner = left->AsBinary();
            const bool rowMajor = storageClass && record->descriptor.rowMajor;
            const bool column =
                inner != nullptr &&
                (inner->op == EOpIndexIndirect ||
                 (inner->op == EOpIndexDirect && rowMajor && leftTyped->type.rows <= 1));
            if (errorCode == 0 && record != nullptr && column && inner->left != nullptr &&
                inner->left->AsTyped() != nullptr && inner->left->AsTyped()->type.rows > 1 &&
                (!storageClass || record->descriptor.rowMajor)) {
                errorCode = MarkRegisterIndexed(n);
            }
            if (errorCode != 0) return nullptr;
        }
        if (out != nullptr) *out = n;
        Walk(b->right, nullptr);
        return nullptr;
    }
    if (b->op == EOpIndexDirectStruct) {
        uint32_t n = 0;
        Walk(left, &n);
        if (n == 0 || errorCode != 0) return nullptr;
        GlslConstantNode* index = b->right != nullptr ? b->right->AsConstant() : nullptr;
        const size_t i = index != nullptr && index->values != nullptr ? index->values[0].u : 0;
        const bool block = leftTyped != nullptr && leftTyped->type.basicType == kBasicBlock;
        const MemberValueEntry* entry =
            block ? blockMembers.GetEntry(n, i) : structMembers.GetEntry(n, i);
        if (block && leftTyped->type.qualifier == 10 && entry != nullptr &&
            (entry->type == nullptr || entry->type->basicType != kBasicStruct)) {
            MarkBlockMemberUsed(n, i);
        }
        if (out != nullptr && entry != nullptr) *out = entry->registerNumber;
        return nullptr;
    }

    GlslNode* p = left;
    for (GlslBinaryNode* b;
         p != nullptr && (b = p->AsBinary()) != nullptr && b->op == EOpIndexDirect;)
        p = b->left;
    bool swizzledLeft = false;
    GlslBinaryNode* swizzle = p != nullptr ? p->AsBinary() : nullptr;
    if (swizzle != nullptr && swizzle->op == EOpVectorSwizzle) {
        p = swizzle->left;
        swizzledLeft = true;
    }
    bool partLeft = false;
    const bool enabled = CandidatesEnabled();
    GlslSymbolNode* t = WrittenSymbol(left, &partLeft);
    if (enabled) {
        if (t != nullptr && t->type.qualifier != 1 && t->type.qualifier != 10 &&
            t->type.qualifier != 72 && t->type.rows <= 1) {
            const CandidateKey k = MakeCandidateKey(t, callDepth);
            const bool compound = b->op >= EOpAddAssign && b->op <= EOpRightShiftAssign;
            if (compound ||
                (b->op == EOpAssign && (t->type.basicType == kBasicStruct || b->right == nullptr ||
                                        b->right->AsConstant() == nullptr || partLeft))) {
                t->candidateLink = nullptr;
                candidates.erase(k);
            } else if (b->op == EOpAssign) {
                t->candidateLink = b->right;
                t->candidateDepth = nestingDepth;
                candidates[k] = t;
            }
        }
    }
    if (b->op == EOpAssign) {
        Walk(left, context);
        Walk(b->right, nullptr);
    } else {
        Walk(left, context);
        Walk(b->right, context);
    }
    if (errorCode != 0) return nullptr;
    GlslTypedNode* pTyped = p != nullptr ? p->AsTyped() : nullptr;
    GlslSymbolNode* rightSymbol = b->right != nullptr ? b->right->AsSymbol() : nullptr;
    if (enabled && CandidateConstant(b->right) != nullptr &&
        rightSymbol->type.arraySizes == nullptr && rightSymbol->type.vertexArraySize == nullptr &&
        !WritesSecondOperand(b->op) && !swizzledLeft && pTyped != nullptr &&
        pTyped->type.basicType != kBasicDouble && pTyped->type.qualifier != 72) {
        if (loopDepth != 0) {
            deferredFolds[MakeCandidateKey(rightSymbol, callDepth)] = b;
        } else {
            Fold(&b->right);
        }
    }
    return nullptr;
}

// Constants assigned inside a branch never reach past it: the true branch's
// are dropped before the false branch is walked.
void* AllocateTraverser::VisitSelection(GlslSelectionNode* node, void* context) {
    ++nestingDepth;
    Walk(node->condition, context);
    Walk(node->trueBranch, context);
    PruneCandidates();
    Walk(node->falseBranch, context);
    PruneCandidates();
    --nestingDepth;
    return nullptr;
}

void* AllocateTraverser::VisitSwitch(GlslSwitchNode* node, void* context) {
    ++nestingDepth;
    Walk(node->condition, context);
    Walk(node->body, context);
    PruneCandidates();
    --nestingDepth;
    return nullptr;
}

// Each case label may be entered from the selector: what the cases before it
// assigned does not hold there.
void* AllocateTraverser::VisitCase(GlslCaseNode* node, void* context) {
    PruneCandidates();
    Walk(node->expression, context);
    return nullptr;
}

void* AllocateTraverser::VisitLoop(GlslLoopNode* node, void* context) {
    ++loopDepth;
    ++nestingDepth;
    Walk(node->test, context);
    Walk(node->body, context);
    Walk(node->terminal, context);
    PruneCandidates();
    --nestingDepth;
    --loopDepth;
    if (CandidatesEnabled() && loopDepth == 0) {
        for (auto& [key, operatorNode] : deferredFolds) {
            if (candidates.count(key) == 0) continue;
            if (GlslBinaryNode* binary = operatorNode->AsBinary()) {
                Fold(&binary->right);
            } else if (GlslUnaryNode* unary = operatorNode->AsUnary()) {
                Fold(&unary->operand);
            }
        }
    }
    deferredFolds.clear();
    return nullptr;
}

void* AllocateTraverser::VisitBranch(GlslBranchNode* node, void* context) {
    Walk(node->expression, context);
    if (node->op == EOpReturn && !returnCounters.empty()) returnCounters.back() += 1;
    return nullptr;
}

void* AllocateTraverser::VisitAggregate(GlslAggregateNode* node, void* context) {
    const std::string_view name = View(node->name);
    switch (node->op) {
        case EOpFunctionDefinition: {
            const std::vector<FunctionCallSite>* sites = preliminary->functions.FindCallSites(name);
            if (name != "main(" && sites != nullptr) {
                if (sites->empty()) return nullptr;
                ++callDepth;
                if (!node->children.empty() && node->children[0] != nullptr &&
                    node->children[0]->AsAggregate() != nullptr) {
                    WalkChildren(node->children[0]->AsAggregate()->children, context);
                }
                --callDepth;
            }
            break;
        }
        case EOpSubroutineDefinition:
            if (!preliminary->subroutines.implementations[node].called) return nullptr;
            break;
        case EOpFunctionCall:
            HandleUserCall(node);
            if (errorCode != 0) return nullptr;
            if (name == "ftransform(") {
                GlslType matrix, vertex;
                GlslType::Construct(&matrix, node->sourceLoc, kBasicFloat, 10, 4, 4, 0);
                GlslType::Construct(&vertex, node->sourceLoc, kBasicFloat, 3, 4, 1, 0);
                if (RegisterVariable(&matrix, "gl_ModelViewProjectionMatrix", 0, 0) != 0) {
                    RegisterVariable(&vertex, "gl_Vertex", 0, 0);
                }
                return nullptr;
            }
            ApplyGatherWorkaround(node);
            if (preliminary->functions.FindBody(name) != nullptr) {
                WalkCallArguments(node, context);
                return nullptr;
            }
            break;
        default:
            break;
    }
    WalkChildren(node->children, context);
    return nullptr;
}

// The code emission pass may let a variable argument stand for its
// parameter, so an argument is indexed at run time wherever the callee
// indexes the parameter.
void AllocateTraverser::WalkCallArguments(GlslAggregateNode* node, void* context) {
    PoolNodeVector* parameters = preliminary->functions.FindParameters(View(node->name));
    auto* out = static_cast<uint32_t*>(context);
    for (size_t j = 0; j < node->children.size() && errorCode == 0; ++j) {
        GlslNode* argument = node->children[j];
        uint32_t n = 0;
        Walk(argument, &n);
        if (errorCode != 0 || n == 0) continue;
        if (out != nullptr) *out = n;
        GlslNode* whole = argument;
        while (whole->AsBinary() != nullptr && whole->AsBinary()->op == EOpIndexDirectStruct)
            whole = whole->AsBinary()->left;
        GlslNode* parameterNode =
            parameters != nullptr && j < parameters->size() ? (*parameters)[j] : nullptr;
        GlslSymbolNode* parameter = parameterNode != nullptr ? parameterNode->AsSymbol() : nullptr;
        if (whole->AsSymbol() == nullptr || parameter == nullptr) continue;
        const uint32_t found = symbolRegisters.Find(parameter->symbolId);
        if (found == 0) continue;
        const VariableRecord* record = registerManager->LookupRegister(found);
        if (record != nullptr && record->indexed != 0) errorCode = MarkRegisterIndexed(n);
    }
}

void AllocateTraverser::HandleUserCall(GlslAggregateNode* node) {
    const FunctionRecord* callee = preliminary->functions.Find(View(node->name));
    if (callee == nullptr || callee->body == nullptr) return;
    GlslNode* body = callee->body;
    PoolNodeVector* parameters = callee->parameters;
    ++callDepth;
    returnCounters.push_back(0);
    const bool enabled = CandidatesEnabled();
    if (enabled && parameters != nullptr) {
        for (GlslNode* parameter : *parameters) {
            GlslSymbolNode* p = parameter != nullptr ? parameter->AsSymbol() : nullptr;
            if (p == nullptr) continue;
            // Each call starts from its own arguments: a constant an
            // earlier call of the function left in the parameter is gone.
            p->candidateLink = p;
            candidates[MakeCandidateKey(p, callDepth)] = p;
        }
    }
    Walk(body, nullptr);
    if (!enabled || candidates.empty()) {
        node->laterFlags[1] = 1;
    } else if (parameters != nullptr) {
        uint8_t written = 0;
        for (size_t j = 0; j < parameters->size(); ++j) {
            GlslSymbolNode* p =
                (*parameters)[j] != nullptr ? (*parameters)[j]->AsSymbol() : nullptr;
            if (p == nullptr) continue;
            const CandidateKey k = MakeCandidateKey(p, callDepth);
            auto found = candidates.find(k);
            // Written when its entry is gone, or no longer stands for it.
            const bool pWritten =
                found == candidates.end() || found->second != p || p->candidateLink != p;
            if (pWritten) {
                p->notWritten = 0;
                written = 1;
            } else {
                candidates.erase(found);
                p->notWritten = 1;
            }
            const int32_t q = p->type.qualifier;
            GlslNode* argument = j < node->children.size() ? node->children[j] : nullptr;
            GlslSymbolNode* s = argument != nullptr ? argument->AsSymbol() : nullptr;
            bool part = false;
            GlslSymbolNode* base = WrittenSymbol(argument, &part);
            if ((q == kQualParamOut || q == kQualParamInOut) && s == nullptr && base != nullptr) {
                // A part of the variable is written back: it no longer holds
                // its constant.
                candidates.erase(MakeCandidateKey(base, callDepth - 1));
                base->candidateLink = nullptr;
            }
            if ((q == kQualParamOut || q == kQualParamInOut) && s != nullptr) {
                const CandidateKey k2 = MakeCandidateKey(s, callDepth - 1);
                auto outer = candidates.find(k2);
                if (outer != candidates.end()) {
                    s->candidateLink = p->candidateLink;
                    if (!pWritten) {
                        outer->second = s;
                    } else {
                        candidates.erase(outer);
                        s->notWritten = 0;
                    }
                }
            }
        }
        node->laterFlags[1] = written;
    }
    node->laterFlags[0] = returnCounters.back() > 0;
    returnCounters.pop_back();
    --callDepth;
}

void AllocateTraverser::ApplyGatherWorkaround(GlslAggregateNode* node) {
    if (!View(node->name).starts_with("textureGather") || node->children.empty() || ir == nullptr)
        return;
    GlslSymbolNode* sampler =
        node->children[0] != nullptr ? node->children[0]->AsSymbol() : nullptr;
    if (sampler == nullptr || sampler->type.qualifier != 10) return;
    const int32_t basic = sampler->type.basicType;
    if (basic != 23 && basic != 26 && basic != 30 && basic != 33) return;
    const std::string samplerName = Text(sampler->name);
    if (samplerName.compare(0, 3, "gl_") == 0) return;
    const std::string w = "gl_TexGatherCubeIntWA_" + samplerName;
    auto found = gatherWorkarounds.find(w);
    GlslNode* clone;
    if (found == gatherWorkarounds.end()) {
        GlslSymbolNode* symbol = CloneSymbol(sampler);
        clone = symbol;
        symbol->name = NewPoolString(w.c_str());
        symbol->symbolId = static_cast<int32_t>(ir->globalSymbols.size());
        gatherWorkarounds[w] = symbol;
        auto* global = PoolNew<GlslSymbol>(NewPoolString(w.c_str()));
        global->uniqueId = symbol->symbolId;
        ir->globalSymbols.push_back(global);
    } else {
        clone = CloneSymbol(found->second);
    }
    node->children[0] = clone;
}
