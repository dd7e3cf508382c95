#include <algorithm>
#include <list>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

namespace {

// Buffer variables, shared variables and counters (images are addressed
// by texel, not by byte).
bool IsBufferBacked(const ILOperandDesc& d) {
    return (d.resourceRecord != nullptr && d.resourceRecord->kind == 9) ||
           (d.registerId >= 0x10000000u && d.registerId <= 0x1FFFFFFFu) ||
           (d.ilRegisterType == kILRegBindingResource &&
            (d.resourceRecord == nullptr || d.resourceRecord->kind != 11));
}

bool IsInvocationId(const CodegenValue& index) {
    return index.registerId != 0 && index.name == "gl_InvocationID";
}

bool HeldInRegister(const CodegenValue* index) {
    return index != nullptr && index->registerId != 0;
}

// An element, outer, column or component index: what the index lowering
// reads.
bool HasIndex(const CodegenValue& v) {
    return v.elementIndex != nullptr || v.outerIndex != nullptr || v.columnIndex != nullptr ||
           v.componentIndex != nullptr;
}

// The link of `v` that picks one component of a single register at run
// time, or null: a vector's component, or a matrix element's row (a column
// in the row layout) once its register is chosen.
CodegenValue** DynamicComponentLink(CodegenValue* v, const ILOperandDesc& d) {
    CodegenValue** link = nullptr;
    if (v->registerId == 0 || d.descriptor.columnCount < 2) {
        link = v->columnIndex != nullptr ? &v->columnIndex : &v->componentIndex;
    } else {
        const bool rows = IsRowRegisterLayout(d);
        if ((rows ? v->componentIndex : v->columnIndex) == nullptr) return nullptr;
        link = rows ? &v->columnIndex : &v->componentIndex;
    }
    return HeldInRegister(*link) ? link : nullptr;
}

// Operands whose index word names a constant buffer or an indexed
// temporary array and whose register within it is an offset.
bool OffsetAddressed(const ILOperandDesc& d) {
    return d.resourceRecord != nullptr &&
           (d.resourceRecord->kind == 1 || d.resourceRecord->kind == 2 ||
            d.resourceRecord->kind == kResourceTemporaryArray);
}

// A register element index of a matrix array has been scaled to its
// register offset by the caller.
// Folds constant element and register-selecting indexes into the operand's
// register number and turns a constant component selection into `*component`
// (-1 when there is none). Indexes held in registers other than a single
// element index are left to the dynamic index lowering, which answers 3
// here.
int32_t LowerIndexedOperand(CodegenValue* v, ILOperandDesc* d, int32_t* component) {
    *component = -1;
    // Most operands have no index at all.
    if (v->elementIndex == nullptr && v->outerIndex == nullptr && v->columnIndex == nullptr &&
        v->componentIndex == nullptr)
        return 0;
    if (v->registerId == 0) {
        // An immediate reads one of its components through a constant index.
        const CodegenValue* select = v->columnIndex != nullptr ? v->columnIndex : v->componentIndex;
        if (select != nullptr && !HeldInRegister(select)) *component = select->Word(0) & 3;
        v->columnIndex = v->componentIndex = nullptr;
        return HeldInRegister(select) ? 3 : 0;
    }
    // A source's second-dimension index (the vertex of an input) is written
    // by the caller; two-level indexes are not lowered.
    const uint32_t perElement = RegistersPerElement(*d);
    // A constant buffer operand keeps its buffer number in the index word;
    // only the offset moves.
    const bool bufferOffset = OffsetAddressed(*d);
    const uint32_t wordStep = bufferOffset ? 0 : 1;
    if (v->outerIndex != nullptr) {
        // A constant outer index (the block of a block array) passes over
        // that many whole arrays of the member: element e of block o is
        // element e + o x the member's array length.
        // Matrix members of block arrays are not laid out consistently
        // between whole-matrix and column writes yet: refused.
        if (HeldInRegister(v->outerIndex) || d->descriptor.columnCount >= 2) return 3;
        const uint32_t skipped = v->outerIndex->Word(0) *
                                 static_cast<uint32_t>(std::max(d->descriptor.arrayLength, 1)) *
                                 perElement;
        d->registerNumber += skipped;
        d->registerIndexWord += skipped * wordStep;
        v->outerIndex = nullptr;
    }
    const uint32_t perColumn = RegistersPerColumn(*d);
    if (v->elementIndex != nullptr && !HeldInRegister(v->elementIndex)) {
        // The second register of a double column is the next one.
        const uint32_t k = v->elementIndex->Word(0);
        const uint32_t step = v->elementIndex->countsRegisters ? 1 : perElement;
        d->registerNumber += k * step;
        d->registerIndexWord += k * step * wordStep;
        v->elementIndex = nullptr;
    }
    const bool matrix = d->descriptor.columnCount >= 2;
    CodegenValue* registerSelect = nullptr;
    CodegenValue* componentSelect = nullptr;
    if (matrix) {
        registerSelect = IsRowRegisterLayout(*d) ? v->componentIndex : v->columnIndex;
        componentSelect = IsRowRegisterLayout(*d) ? v->columnIndex : v->componentIndex;
    } else {
        componentSelect = v->columnIndex != nullptr ? v->columnIndex : v->componentIndex;
    }
    if (matrix && HeldInRegister(registerSelect) && v->elementIndex == nullptr) {
        // A column (a row of a row-major layout) chosen at run time is a
        // register addressed relative to the index.
        v->elementIndex = registerSelect;
        registerSelect = nullptr;
    }
    if (HeldInRegister(registerSelect) || HeldInRegister(componentSelect)) return 3;
    if (registerSelect != nullptr) {
        uint32_t selected = registerSelect->Word(0);
        if (matrix && IsRowRegisterLayout(*d) && componentSelect != nullptr) {
            // A row layout holds a column across the registers: the
            // column's swizzle picks the register, the column the channel.
            selected = static_cast<uint32_t>(v->selectors[selected & 3]) & 3;
            for (int32_t c = 0; c < 4; ++c) v->selectors[c] = c;
        }
        d->registerNumber += selected * perColumn;
        d->registerIndexWord += selected * perColumn * wordStep;
    }
    if (componentSelect != nullptr) *component = static_cast<int32_t>(componentSelect->Word(0) & 3);
    v->columnIndex = v->componentIndex = nullptr;
    return 0;
}

// The location words of one element of a stage variable: a matrix has one
// a register.
size_t SharedElementWords(const ILOperandDesc& d) {
    return d.descriptor.columnCount >= 2 ? std::max<size_t>(RegistersPerElement(d), 1) : 1;
}

// A stage input or output array (per vertex or per patch) whose narrow
// elements share registers
// (four of one component or two of two to a register, from component x;
// the registers of a two-component matrix's columns or rows hold two
// elements side by side), under an element index that counts elements;
// null for any other operand.
const StageVariableRecord* SharedRegisterArray(RegisterManager* manager, const CodegenValue& v,
                                               const ILOperandDesc& d) {
    if (manager == nullptr || v.registerId == 0 || v.elementIndex == nullptr ||
        v.elementIndex->countsRegisters)
        return nullptr;
    const uint32_t cls = DecodeRegisterNumber(v.registerId).registerClass;
    const bool stageVariable = cls == kClassInput || cls == kClassOutput ||
                               cls == kClassPatchInput || cls == kClassPatchOutput;
    if (!stageVariable || d.descriptor.componentCount > 2 ||
        d.descriptor.componentType == kCodegenDouble)
        return nullptr;
    const auto* r = static_cast<const StageVariableRecord*>(manager->LookupRegister(v.registerId));
    if (r == nullptr) return nullptr;
    const std::vector<uint32_t>& w = r->assignmentWords;
    const size_t perElement = SharedElementWords(d);
    if (w.size() < 2 * perElement || WordComponent(w[0]) != 0 ||
        WordRegister(w[perElement]) != WordRegister(w[0]))
        return nullptr;
    return r;
}

// The register (from the array's first) and first component of element
// `e` of a shared-register array of operand `d`; false beyond its
// elements. A matrix element's further registers follow its first.
bool SharedRegisterElement(const StageVariableRecord& r, const ILOperandDesc& d, uint32_t e,
                           uint32_t* registerOffset, uint32_t* component) {
    const size_t word = size_t{e} * SharedElementWords(d);
    if (word >= r.assignmentWords.size()) return false;
    *registerOffset = WordRegister(r.assignmentWords[word]) - WordRegister(r.assignmentWords[0]);
    *component = WordComponent(r.assignmentWords[word]);
    return true;
}

// The component at which a stage input or output read with no element index
// starts within its register (0 for every other operand).
uint32_t PackedReadOffset(const CodegenValue& v, const ILOperandDesc& d) {
    if (v.registerId == 0 || v.elementIndex != nullptr || v.outerIndex != nullptr ||
        d.ilRegisterType == kILRegImmediate)
        return 0;
    const uint32_t cls = DecodeRegisterNumber(v.registerId).registerClass;
    return cls == kClassInput || cls == kClassOutput ? d.componentOffset & 3 : 0;
}

ILOperand IndexWord(const ILOperandDesc& index, const CodegenValue& value) {
    ILOperand w = ILWithType(kILDefaultSource, index.ilRegisterType);
    w = ILWithIndex(w, index.registerNumber);
    const uint32_t s = static_cast<uint32_t>(value.selectors[0]) & 3;
    return ILWithSwizzle(w, s * 0x55);
}

}  // namespace

int32_t PendingInstruction::ReferDestination(StageProgramResources* resources, uint32_t n,
                                             const CodegenValue& value) {
    const ILOperandDesc* desc = nullptr;
    if (int32_t code = resources->FindDescription(value.registerId, &desc)) return code;
    destinations.Refer(n, value);
    destinationDescs.Refer(n, *desc);
    return 0;
}

int32_t PendingInstruction::ReferSource(StageProgramResources* resources, uint32_t n,
                                        const CodegenValue& value) {
    sources.Refer(n, value);
    if (value.registerId != 0) {
        const ILOperandDesc* desc = nullptr;
        if (int32_t code = resources->FindDescription(value.registerId, &desc)) return code;
        if (!resources->RemapsInput(*desc)) {
            sourceDescs.Refer(n, *desc);
            return 0;
        }
    }
    return resources->MakeSourceOperand(value, &sourceDescs[n]);
}

int32_t ShaderCodeGenerator::EmitPendingInstructions(PendingInstruction* p, uint32_t sourceCount,
                                                     uint32_t destinationCount) {
    sourceCount = std::min(sourceCount, PendingInstruction::kSources);
    destinationCount = std::min(destinationCount, PendingInstruction::kDestinations);
    // Every value and temporary this emission makes lives until the
    // instruction is appended and stored.
    BufferScratch scratch(&temporaries_);
    // An index held in a default-block uniform, a vertex attribute or an
    // indexed temporary array cannot address a register: it is moved into a
    // temporary first.
    // Its description is read where it is kept; an immediate's is `made`.
    auto indexOperand = [&](const CodegenValue& index, ILOperandDesc* made,
                            const ILOperandDesc** out, const CodegenValue** used) -> int32_t {
        *used = &index;
        if (int32_t code = resources_->FindSourceOperand(index, made, out)) return code;
        const uint32_t cls = DecodeRegisterNumber(index.registerId).registerClass;
        if (cls != kClassUniform && cls != kClassAttribute &&
            ((*out)->resourceRecord == nullptr ||
             (*out)->resourceRecord->kind != kResourceTemporaryArray))
            return 0;
        ExpansionTemporary& t = scratch.temporaries.Make();
        RegisterDescriptor shape;
        shape.componentType = index.componentType;
        shape.componentCount = 4;
        if (int32_t code = t.Declare(resources_, shape, nullptr, 4)) return code;
        CodegenValue source = index;
        if (int32_t code = EmitUnaryOperation(25, &t.destination, &source)) return code;
        *used = &t.source;
        return resources_->FindSourceOperand(t.source, made, out);
    };
    // The index word of an operand addressed relative to `index`.
    auto indexWord = [&](const CodegenValue& index, ILOperand* out) -> int32_t {
        ILOperandDesc made;
        const ILOperandDesc* desc = nullptr;
        const CodegenValue* used = nullptr;
        if (int32_t code = indexOperand(index, &made, &desc, &used)) return code;
        *out = IndexWord(*desc, *used);
        resources_->ApplySourcePrecision(*desc, out);
        return 0;
    };
    ILInstruction in;
    in.Init();
    struct Cleanup {
        ILInstruction* in;
        ~Cleanup() { in->Destroy(); }
    } cleanup{&in};

    // Immediates take the destination's precision. Access chains lead only
    // through buffer variables, whose addressing folds them; an operand
    // chained through anything else fails the instruction once the sources'
    // components chosen at run time are read.
    uint32_t precision = 0;
    bool foreignChain = false;
    for (uint32_t d = 0; d < destinationCount; ++d) {
        const ILOperandDesc& desc = p->destinationDescs.Read(d);
        precision = std::max(precision, desc.descriptor.precision);
        foreignChain =
            foreignChain || (p->destinations.Read(d).chainLink != nullptr && !IsBufferBacked(desc));
    }
    for (uint32_t n = 0; n < sourceCount; ++n) {
        // Operands are read where they are and copied only to be changed.
        const ILOperandDesc& desc = p->sourceDescs.Read(n);
        if (desc.ilRegisterType == kILRegImmediate && desc.descriptor.precision == 0 &&
            precision != 0)
            p->sourceDescs[n].descriptor.precision = precision;
        if (desc.ilRegisterType == kILRegConstantBuffer && desc.componentOffset != 0) {
            const int32_t offset = static_cast<int32_t>(desc.componentOffset);
            for (int32_t& s : p->sources[n].selectors) s += offset;
        }
        const CodegenValue& value = p->sources.Read(n);
        if (value.chainLink != nullptr) {
            foreignChain = foreignChain || !IsBufferBacked(desc);
            continue;
        }
        // A component chosen at run time: the source's register is copied
        // whole into a temporary, the index compared with 0-3 into the
        // predicate, and the chosen component moved into every channel of a
        // second temporary, which the instruction reads instead.
        if (!HasIndex(value)) continue;
        CodegenValue* v = &p->sources[n];
        ILOperandDesc* d = &p->sourceDescs[n];
        if (d->ilRegisterType == kILRegSampler || IsBufferBacked(*d)) continue;
        CodegenValue** link = DynamicComponentLink(v, *d);
        if (link == nullptr) continue;
        CodegenValue index = **link;
        *link = nullptr;
        if (v->registerId == 0) {
            // A literal vector: its description was made for the one
            // component the expression has; the copy takes all four.
            CodegenValue vector = *v;
            vector.componentCount = 4;
            if (int32_t code = resources_->MakeSourceOperand(vector, d)) return code;
        }
        RegisterDescriptor shape;
        shape.componentType = d->descriptor.componentType;
        shape.componentCount = 4;
        ExpansionTemporary& whole = scratch.temporaries.Make();
        if (int32_t code = whole.Declare(resources_, shape, nullptr, 4)) return code;
        if (int32_t code = EmitSimple(1, &whole.destination, &whole.desc, {{v, d}})) return code;
        if (int32_t code = EmitPredicateCompare(index)) return code;
        ExpansionTemporary& selected = scratch.temporaries.Make();
        if (int32_t code = selected.Declare(resources_, shape, nullptr, 4)) return code;
        for (uint32_t c = 0; c < 4; ++c) {
            PendingInstruction move;
            move.opcode = 1;
            move.destinations.Set(0, selected.destination);
            move.destinationDescs.Set(0, selected.desc);
            move.sources.Set(0, whole.source);
            for (int32_t& s : move.sources[0].selectors) s = static_cast<int32_t>(c);
            move.sourceDescs.Set(0, whole.desc);
            // The first move fills every channel, so no lane is left unset.
            move.predicated = c != 0;
            move.predicateSwizzle = c * 0x55;
            if (int32_t code = EmitPendingInstructions(&move, 1, 1)) return code;
        }
        const int32_t modifier = v->sourceModifier;
        *v = selected.source;
        v->sourceModifier = modifier;
        *d = selected.desc;
    }

    // A matrix array element chosen at run time: its register offset,
    // element x registers per element (+ a register select chosen at run
    // time, x registers per column), in an int temporary that the operand
    // is addressed relative to. A column of two registers chosen at run
    // time is scaled the same way after a constant element's offset.
    auto scaleElement = [&](CodegenValue* v, const ILOperandDesc& d) -> int32_t {
        if (v->registerId == 0 ||
            (!HeldInRegister(v->elementIndex) && !HeldInRegister(v->columnIndex) &&
             !HeldInRegister(v->componentIndex) && !HeldInRegister(v->outerIndex)))
            return 0;
        // An offset that counts registers is not scaled again.
        const uint32_t perElement =
            HeldInRegister(v->elementIndex) && v->elementIndex->countsRegisters
                ? 1
                : RegistersPerElement(d);
        const uint32_t perColumn = RegistersPerColumn(d);
        CodegenValue** select = nullptr;
        if (d.descriptor.columnCount >= 2)
            select = IsRowRegisterLayout(d) ? &v->componentIndex : &v->columnIndex;
        const bool dynamicElement = HeldInRegister(v->elementIndex);
        const bool dynamicSelect = select != nullptr && HeldInRegister(*select);
        // An element offset that counts registers still takes a column
        // chosen at run time added to it.
        if (!HeldInRegister(v->outerIndex) && !(dynamicElement && perElement != 1) &&
            !(dynamicSelect && (perColumn != 1 || dynamicElement)))
            return 0;
        RegisterDescriptor shape;
        shape.componentType = kCodegenInt;
        static constexpr bool kX[4] = {true, false, false, false};
        // Scalar (int) multiply-add into a new temporary: its value.
        auto multiplyAdd = [&](CodegenValue* a, uint32_t factor, CodegenValue* b,
                               CodegenValue** out) -> int32_t {
            ExpansionTemporary& t = scratch.temporaries.Make();
            if (int32_t code = t.Declare(resources_, shape, kX, 1)) return code;
            for (int32_t& s : t.source.selectors) s = 0;
            t.source.componentType = kCodegenInt;
            CodegenValue stride = CodegenValue::Immediate(kCodegenInt, factor, 1);
            if (int32_t code = EmitTernaryOperation(67, &t.destination, a, &stride, b)) return code;
            *out = &t.source;
            return 0;
        };
        auto broadcast = [](const CodegenValue& index) {
            CodegenValue x = index;
            for (int32_t& s : x.selectors) s = index.selectors[0];
            return x;
        };
        // A block of a block array chosen at run time: the two indexes make
        // one register offset, block x the member's registers + element x
        // registers per element.
        if (HeldInRegister(v->outerIndex)) {
            if (d.descriptor.columnCount >= 2 || dynamicSelect) return 3;
            const uint32_t perBlock = static_cast<uint32_t>(std::max(d.descriptor.arrayLength, 1)) *
                                      RegistersPerElement(d);
            CodegenValue inner = CodegenValue::Immediate(kCodegenInt, 0, 1);
            if (dynamicElement) {
                CodegenValue element = broadcast(*v->elementIndex);
                CodegenValue zero = CodegenValue::Immediate(kCodegenInt, 0, 1);
                CodegenValue* scaled = nullptr;
                if (int32_t code = multiplyAdd(&element, perElement, &zero, &scaled)) return code;
                inner = *scaled;
            } else if (v->elementIndex != nullptr) {
                inner = CodegenValue::Immediate(
                    kCodegenInt,
                    v->elementIndex->Word(0) * (v->elementIndex->countsRegisters ? 1 : perElement),
                    1);
            }
            CodegenValue outer = broadcast(*v->outerIndex);
            CodegenValue* offset = nullptr;
            if (int32_t code = multiplyAdd(&outer, perBlock, &inner, &offset)) return code;
            offset->countsRegisters = true;
            v->outerIndex = nullptr;
            v->elementIndex = offset;
            return 0;
        }
        CodegenValue add = CodegenValue::Immediate(kCodegenInt, 0, 1);
        if (dynamicSelect) {
            add = broadcast(**select);
            *select = nullptr;
        }
        CodegenValue* offset = nullptr;
        if (dynamicElement) {
            if (dynamicSelect && perColumn != 1) {
                CodegenValue zero = CodegenValue::Immediate(kCodegenInt, 0, 1);
                CodegenValue* scaled = nullptr;
                if (int32_t code = multiplyAdd(&add, perColumn, &zero, &scaled)) return code;
                add = *scaled;
            }
            CodegenValue element = broadcast(*v->elementIndex);
            if (int32_t code = multiplyAdd(&element, perElement, &add, &offset)) return code;
        } else {
            // A constant element (or the second register of a column)
            // before the column chosen at run time.
            uint32_t base = 0;
            if (v->elementIndex != nullptr)
                base =
                    v->elementIndex->Word(0) * (v->elementIndex->countsRegisters ? 1 : perElement);
            CodegenValue first = CodegenValue::Immediate(kCodegenInt, base, 1);
            if (int32_t code = multiplyAdd(&add, perColumn, &first, &offset)) return code;
        }
        v->elementIndex = offset;
        return 0;
    };

    if (foreignChain) return 3;

    const int32_t stageKind = stageKind_;
    const bool tessControl = stageKind == 1;

    // The memory operand of an atomic: its byte address becomes source 0.
    const bool atomic = p->opcode >= 324 && p->opcode <= 334;
    if (atomic && destinationCount == 2 && IsBufferBacked(p->destinationDescs.Read(1))) {
        CodegenValue* v = &p->destinations[1];
        if (int32_t code = PrepareBufferAddress(v, p->destinationDescs[1], &scratch, true))
            return code;
        if (v->elementIndex != nullptr) {
            p->sources.Set(0, *v->elementIndex);
            for (int32_t& s : p->sources[0].selectors) s = v->elementIndex->selectors[0];
            p->sourceDescs.Set(0, ILOperandDesc());
            if (int32_t code = resources_->MakeSourceOperand(p->sources[0], &p->sourceDescs[0]))
                return code;
            v->elementIndex = nullptr;
        } else if (p->destinationDescs[1].registerNumber != 0) {
            // A variable without an index is at its own byte offset.
            p->sources[0] =
                CodegenValue::Immediate(kCodegenInt, p->destinationDescs[1].registerNumber, 1);
            p->sourceDescs.Set(0, ILOperandDesc());
            if (int32_t code = resources_->MakeSourceOperand(p->sources[0], &p->sourceDescs[0]))
                return code;
        }
    }

    ILToken token = static_cast<uint32_t>(p->opcode) & 0x1FF;
    if (p->hasCompareKind) token |= (static_cast<uint32_t>(p->compareKind) & 7) << 9;
    if (p->hasTokenField) token |= (static_cast<uint32_t>(p->tokenField) & 3) << 12;
    if (p->tokenBit14) token |= 1u << 14;
    if (p->predicated) {
        token |= kILTokenPredicated;
        in.SetPredicate(
            ILWithSwizzle(ILWithType(kILDefaultSource, kILRegPredicate), p->predicateSwizzle));
    }
    in.SetToken(token);

    // Component offset of a packed stage output (per vertex or per patch)
    // written by destination 0.
    uint32_t outputComponent = 0;
    const uint32_t writtenType =
        destinationCount > 0 ? p->destinationDescs.Read(0).ilRegisterType : 0;
    const uint32_t writtenClass =
        destinationCount > 0 ? DecodeRegisterNumber(p->destinations.Read(0).registerId).registerClass
                             : 0;
    const bool writesOutput =
        destinationCount > 0 &&
        ((writtenType == kILRegOutput && writtenClass == kClassOutput) ||
         (writtenType == kILRegPatchOutput && writtenClass == kClassPatchOutput));
    if (writesOutput) outputComponent = p->destinationDescs.Read(0).componentOffset & 3;
    // An element of a shared-register output array lands in its own
    // components; one chosen at run time is written through a temporary.
    if (destinationCount > 0 && p->destinations.Read(0).elementIndex != nullptr) {
        const CodegenValue& v = p->destinations.Read(0);
        if (const StageVariableRecord* r =
                SharedRegisterArray(manager_, v, p->destinationDescs.Read(0))) {
            uint32_t offset = 0;
            if (HeldInRegister(v.elementIndex))
                outputComponent = 0;
            else if (!SharedRegisterElement(*r, p->destinationDescs.Read(0),
                                            v.elementIndex->Word(0), &offset, &outputComponent))
                return 3;
        }
    }

    // A rotated output write reorders its sources' components.
    const bool rotatesSources = writesOutput && p->opcode != 20 && p->opcode != 21 &&
                                p->opcode != 22 && p->opcode != 23 && outputComponent != 0;
    for (uint32_t n = 0; n < sourceCount; ++n) {
        const CodegenValue* value = &p->sources.Read(n);
        const ILOperandDesc* desc = &p->sourceDescs.Read(n);
        // A packed stage input or output read whole starts at its component
        // offset within the register.
        const uint32_t packedOffset = PackedReadOffset(*value, *desc);
        // Only an operand that something below may rewrite is copied.
        const bool rewritten = tessControl || rotatesSources || packedOffset != 0 ||
                               HasIndex(*value) || IsBufferBacked(*desc) ||
                               ((stageKind == 1 || stageKind == 2) && value->registerId != 0 &&
                                value->name == "gl_PatchVerticesIn");
        if (rewritten) {
            CodegenValue* v = &p->sources[n];
            ILOperandDesc* d = &p->sourceDescs[n];
            value = v;
            desc = d;
            if (tessControl && d->ilRegisterType == kILRegOutput && v->secondIndex != nullptr &&
                IsInvocationId(*v->secondIndex)) {
                // Its own vertex of an output is the register it writes, which
                // holds what it wrote also before the values reach the patch.
                v->secondIndex = nullptr;
            } else if (tessControl && d->ilRegisterType == kILRegOutput &&
                       v->secondIndex != nullptr && !readingOutputEntry_) {
                // Another index may still name its own vertex.
                if (int32_t code = SelectOwnOutputVertex(v, d, packedOffset, &scratch.temporaries))
                    return code;
            }
            if (tessControl) {
                // The invocation id is read from the invocation register, as
                // a value and as any index of a value.
                if (int32_t code = ReplaceInvocationIds(&scratch.temporaries, v, true)) return code;
                if (IsInvocationId(*v)) {
                    CodegenValue* id = nullptr;
                    if (int32_t code = LoadInvocationId(&scratch.temporaries, &id)) return code;
                    CodegenValue loaded = *id;
                    for (uint32_t c = 0; c < 4; ++c) loaded.selectors[c] = v->selectors[c];
                    loaded.sourceModifier = v->sourceModifier;
                    *v = loaded;
                    *d = scratch.temporaries.Last().desc;
                }
            }
            if ((stageKind == 1 || stageKind == 2) && !IsBufferBacked(*d) && v->registerId != 0 &&
                v->name == "gl_PatchVerticesIn") {
                // The patch's vertex count is read from its own register.
                ExpansionTemporary& t = scratch.temporaries.Make();
                RegisterDescriptor shape;
                shape.componentType = kCodegenInt;
                if (int32_t code = t.Declare(resources_, shape, nullptr, 1)) return code;
                if (int32_t code = MoveSpecialRegister(kILRegPatchVertexCount, t.desc, 0xE4))
                    return code;
                const int32_t* selectors = v->selectors;
                CodegenValue loaded = t.source;
                for (uint32_t c = 0; c < 4; ++c) loaded.selectors[c] = selectors[c];
                loaded.sourceModifier = v->sourceModifier;
                *v = loaded;
                *d = t.desc;
            }
            if (IsBufferBacked(*d)) {
                // Read into a temporary, which the instruction reads instead.
                if (int32_t code = PrepareBufferAddress(v, *d, &scratch, true)) return code;
                const CodegenValue* destination =
                    destinationCount > 0 ? &p->destinations.Read(0) : nullptr;
                if (int32_t code = LoadBufferOperand(p->opcode, destination, v, d, &scratch))
                    return code;
            }
            for (int32_t& s : v->selectors) s = (s + static_cast<int32_t>(packedOffset)) & 3;
            int32_t component = -1;
            const StageVariableRecord* input = nullptr;
            if (stageKind == 4 && v->registerId != 0 && d->ilRegisterType == kILRegInput &&
                v->elementIndex != nullptr && !HeldInRegister(v->elementIndex) &&
                DecodeRegisterNumber(v->registerId).registerClass == kClassInput)
                input = static_cast<const StageVariableRecord*>(
                    manager_->LookupRegister(v->registerId));
            if (input != nullptr && v->elementIndex->Word(0) >= input->assignmentWords.size()) {
                // An input element beyond the variable reads zero.
                *v = CodeGeneratorConstantValue(kConstZeroFloat);
                *d = ConstantOperand(kOperandZeroFloat);
            } else if (d->ilRegisterType != kILRegSampler) {
                if (const StageVariableRecord* r = SharedRegisterArray(manager_, *v, *d)) {
                    if (HeldInRegister(v->elementIndex)) {
                        if (int32_t code = LoadPackedElement(v, d, &scratch.temporaries))
                            return code;
                    } else {
                        // The element's register, read from its components.
                        uint32_t offset = 0, first = 0;
                        if (!SharedRegisterElement(*r, *d, v->elementIndex->Word(0), &offset, &first))
                            return 3;
                        d->registerNumber += offset;
                        d->registerIndexWord += offset;
                        v->elementIndex = nullptr;
                        for (int32_t& s : v->selectors) s = (s + static_cast<int32_t>(first)) & 3;
                    }
                }
                if (int32_t code = scaleElement(v, *d)) return code;
                if (int32_t code = LowerIndexedOperand(v, d, &component)) return code;
            }
            if (component >= 0) {
                const int32_t selected = v->selectors[component & 3];
                for (int32_t& s : v->selectors) s = selected;
            }
            if (rotatesSources) {
                int32_t rotated[4];
                for (uint32_t i = 0; i < 4; ++i)
                    rotated[i] = v->selectors[(i + 4 - outputComponent) % 4];
                std::copy(rotated, rotated + 4, v->selectors);
            }
        }
        const CodegenValue* v = value;
        const ILOperandDesc* d = desc;
        ILOperand s = kILDefaultSource;
        if (d->ilRegisterType == kILRegImmediate) {
            resources_->WriteImmediateOperand(*d, &in, &s, n, *v, true);
        } else {
            s = ILWithType(s, d->ilRegisterType);
            resources_->ApplySourcePrecision(*d, &s);
            uint32_t swizzle = kILIdentitySwizzle;
            if (v->registerId != 0 || d->ilRegisterType == kILRegTextureResource) {
                swizzle = 0;
                for (uint32_t c = 0; c < 4; ++c)
                    swizzle |= (static_cast<uint32_t>(v->selectors[c]) & 3) << (2 * c);
            }
            s = ILWithSwizzle(s, swizzle);
        }
        const PendingInstruction::SourceFlags& f = p->sourceFlags[n];
        s = ILWithBit(s, kILSrcNegate, f.negate);
        s = ILWithBit(s, kILSrcAbsolute, f.absolute);
        s = ILWithBit(s, kILSrcRelative, f.relativeIndex);
        s = ILWithBit(s, kILSrcOffset, f.constantOffset);
        s = ILWithBit(s, kILSrcSecondOffset, f.secondOffset);
        if (f.triple) {
            in.SetTriple(static_cast<int32_t>(v->offsetTriple[0]),
                         static_cast<int32_t>(v->offsetTriple[1]),
                         static_cast<int32_t>(v->offsetTriple[2]));
            s = ILWithBit(s, kILSrcTriple, true);
        }
        if (HeldInRegister(v->elementIndex) && d->ilRegisterType != kILRegSampler) {
            ILOperand r = 0;
            if (int32_t code = indexWord(*v->elementIndex, &r)) return code;
            in.SetSourceRelativeIndex(n, r);
            s = ILWithBit(s, kILSrcRelative, true);
            const bool direct = d->ilRegisterType == kILRegInput ||
                                (d->resourceRecord != nullptr && d->resourceRecord->kind == 4);
            s = ILWithIndex(s, direct ? d->registerNumber : d->registerIndexWord);
            // Within its buffer (or array) the element counts from the
            // variable's first register; an array element's offset 0 stays
            // implicit.
            if (OffsetAddressed(*d) &&
                (d->resourceRecord->kind != kResourceTemporaryArray || d->registerNumber != 0)) {
                in.SetSourceOffset(n, d->registerNumber);
                s = ILWithBit(s, kILSrcOffset, true);
            }
        } else if (d->ilRegisterType == kILRegImmediate || d->ilRegisterType == 12) {
            s = ILWithIndex(s, d->registerNumber);
        } else if (OffsetAddressed(*d)) {
            s = ILWithIndex(s, d->registerIndexWord);
            in.SetSourceOffset(n, d->registerNumber);
            s = ILWithBit(s, kILSrcOffset, true);
        } else {
            s = ILWithIndex(s, d->registerNumber);
        }
        if (v->secondIndex != nullptr) {
            if (!HeldInRegister(v->secondIndex)) {
                in.SetSourceSecondOffset(n, v->secondIndex->Word(0));
                s = ILWithBit(s, kILSrcSecondOffset, true);
            } else {
                ILOperand r = 0;
                if (int32_t code = indexWord(*v->secondIndex, &r)) return code;
                in.SetSourceSecondIndex(n, r);
                s = ILWithBit(s, kILSrcSecondIndex, true);
            }
        }
        in.SetSource(n, s);
    }

    struct Store {
        CodegenValue value, writtenValue;
        ILOperandDesc desc, written;
        bool held = false;
        bool bySwitch = false;
        bool packed = false;
    };
    // Made only for a destination that is written after the instruction.
    LazySlots<Store, PendingInstruction::kDestinations> stores;
    // The instruction writes a four-component temporary in place of the
    // destination, which `store` keeps for the move after it.
    auto writeTemporary = [&](CodegenValue* v, ILOperandDesc* d, Store* store) -> int32_t {
        store->value = *v;
        store->desc = *d;
        RegisterDescriptor shape;
        shape.componentType = d->descriptor.componentType;
        shape.componentCount = 4;
        ExpansionTemporary& t = scratch.temporaries.Make();
        if (int32_t code = t.Declare(resources_, shape, v->enables, 4)) return code;
        for (uint32_t c = 0; c < 4; ++c) t.destination.selectors[c] = v->selectors[c];
        *v = t.destination;
        *d = t.desc;
        store->writtenValue = t.source;
        store->written = t.desc;
        return 0;
    };
    // The index of a write by selection: the caller's value, left as it is
    // until the writes are made.
    const CodegenValue* switchIndex = nullptr;
    uint32_t switchChannels[4] = {};
    for (uint32_t dn = 0; dn < destinationCount; ++dn) {
        const CodegenValue* value = &p->destinations.Read(dn);
        const ILOperandDesc* desc = &p->destinationDescs.Read(dn);
        if (!tessControl && value->secondIndex != nullptr) return 3;
        int32_t component = -1;
        // As for sources, only a destination that may be rewritten is copied.
        if (tessControl || HasIndex(*value) || IsBufferBacked(*desc)) {
            CodegenValue* v = &p->destinations[dn];
            ILOperandDesc* d = &p->destinationDescs[dn];
            value = v;
            desc = d;
            if (v->secondIndex != nullptr && IsInvocationId(*v->secondIndex) && tessControl) {
                // A control shader writes only its own vertex of an output.
                v->secondIndex = nullptr;
            }
            if (tessControl)
                if (int32_t code = ReplaceInvocationIds(&scratch.temporaries, v, false))
                    return code;
            if (v->secondIndex != nullptr) return 3;
            if (IsBufferBacked(*d) && atomic && dn == 1) {
                ILOperand w = ILWithType(kILDefaultDestination, d->ilRegisterType);
                resources_->ApplyDestinationPrecision(*d, &w);
                if (v->outerIndex != nullptr && v->outerIndex->registerId != 0) {
                    ILOperand r = 0;
                    if (int32_t code = OuterIndexWord(*v, &scratch, &r)) return code;
                    in.SetDestinationRelativeIndex(dn, r);
                    w = ILWithBit(w, kILDstRelative, true);
                }
                in.SetDestination(dn, ILWithWriteMask(ILWithIndex(w, BufferRegister(*v, *d)), 1));
                continue;
            }
            if (IsBufferBacked(*d)) {
                // The instruction writes a temporary, stored after it.
                bool single = false;
                if (int32_t code = PrepareBufferAddress(v, *d, &scratch, true, &single))
                    return code;
                if (single)
                    for (uint32_t c = 0; c < 4; ++c) v->enables[c] = c == 0;
                Store& store = stores[dn];
                store.value = *v;
                store.desc = *d;
                store.held = true;
                RegisterDescriptor shape;
                shape.componentType = d->descriptor.componentType;
                shape.componentCount = std::max(d->descriptor.componentCount, 1);
                ExpansionTemporary& t = scratch.temporaries.Make();
                if (int32_t code = t.Declare(resources_, shape, v->enables,
                                             static_cast<uint32_t>(shape.componentCount)))
                    return code;
                *v = t.destination;
                *d = t.desc;
                store.written = t.desc;
            }
            if (d->ilRegisterType == kILRegPatchOutput && HeldInRegister(v->elementIndex)) {
                // Patch outputs are not written relative to a register: the
                // instruction writes a temporary, moved into the chosen element
                // case by case after it.
                Store& store = stores[dn];
                store.bySwitch = true;
                if (int32_t code = writeTemporary(v, d, &store)) return code;
            }
            if (const StageVariableRecord* r = SharedRegisterArray(manager_, *v, *d)) {
                if (HeldInRegister(v->elementIndex)) {
                    // The instruction writes a temporary, moved into the chosen
                    // element after it; a constant component of the element
                    // is a write mask. A matrix's column stays with the
                    // store, which adds it to the element's registers.
                    const bool matrix = d->descriptor.columnCount >= 2;
                    CodegenValue* column = matrix ? v->columnIndex : nullptr;
                    CodegenValue* select = matrix                     ? v->componentIndex
                                           : v->columnIndex != nullptr ? v->columnIndex
                                                                       : v->componentIndex;
                    if (HeldInRegister(select)) return 3;
                    if (select != nullptr) {
                        // The index counts the destination's selected components.
                        const int32_t channel = v->selectors[select->Word(0) & 3] & 3;
                        for (int32_t c = 0; c < 4; ++c) v->enables[c] = c == channel;
                    }
                    v->columnIndex = v->componentIndex = nullptr;
                    Store& store = stores[dn];
                    store.packed = true;
                    if (int32_t code = writeTemporary(v, d, &store)) return code;
                    store.value.columnIndex = column;
                } else {
                    uint32_t offset = 0, first = 0;
                    if (!SharedRegisterElement(*r, *d, v->elementIndex->Word(0), &offset, &first))
                        return 3;
                    // Only the first destination's components move.
                    if (dn != 0 && first != 0) return 3;
                    d->registerNumber += offset;
                    d->registerIndexWord += offset;
                    v->elementIndex = nullptr;
                }
            }
            if (CodegenValue** link = DynamicComponentLink(v, *d)) {
                // One write per channel inside a selection block on the index.
                if (dn != 0) return 3;
                switchIndex = *link;
                *link = nullptr;
                for (uint32_t c = 0; c < 4; ++c)
                    switchChannels[c] =
                        (static_cast<uint32_t>(v->selectors[c]) + outputComponent) & 3;
            }
            if (int32_t code = scaleElement(v, *d)) return code;
            if (int32_t code = LowerIndexedOperand(v, d, &component)) return code;
        }
        const CodegenValue* v = value;
        const ILOperandDesc* d = desc;
        bool enables[4];
        for (uint32_t c = 0; c < 4; ++c) enables[c] = v->enables[c];
        if (component >= 0) {
            // A constant index into a swizzled destination names the channel
            // its selector picks: v.zw[1] writes w.
            const int32_t channel = v->selectors[component & 3] & 3;
            for (int32_t c = 0; c < 4; ++c) enables[c] = c == channel;
        }
        if (dn == 0 && writesOutput && outputComponent != 0) {
            bool rotated[4];
            for (uint32_t i = 0; i < 4; ++i) rotated[i] = enables[(i + 4 - outputComponent) % 4];
            std::copy(rotated, rotated + 4, enables);
        }
        ILOperand w = ILWithType(kILDefaultDestination, d->ilRegisterType);
        resources_->ApplyDestinationPrecision(*d, &w);
        const PendingInstruction::DestinationFlags& f = p->destinationFlags[dn];
        w = ILWithBit(w, kILDstSaturate, f.saturate);
        w = ILWithBit(w, kILDstRelative, f.relativeIndex);
        w = ILWithBit(w, kILDstOffset, f.constantOffset);
        if (HeldInRegister(v->elementIndex)) {
            ILOperand r = 0;
            if (int32_t code = indexWord(*v->elementIndex, &r)) return code;
            in.SetDestinationRelativeIndex(dn, r);
            w = ILWithBit(w, kILDstRelative, true);
            w = ILWithIndex(
                w, d->ilRegisterType == kILRegTemporary ? d->registerIndexWord : d->registerNumber);
            if (d->resourceRecord != nullptr &&
                d->resourceRecord->kind == kResourceTemporaryArray && d->registerNumber != 0) {
                in.SetDestinationOffset(dn, d->registerNumber);
                w = ILWithBit(w, kILDstOffset, true);
            }
        } else if (d->ilRegisterType == kILRegImmediate || d->resourceRecord == nullptr ||
                   (d->resourceRecord->kind != 1 && d->resourceRecord->kind != 8 &&
                    d->resourceRecord->kind != kResourceTemporaryArray)) {
            w = ILWithIndex(w, d->registerNumber);
        } else {
            w = ILWithIndex(w, d->registerIndexWord);
            in.SetDestinationOffset(dn, d->registerNumber);
            w = ILWithBit(w, kILDstOffset, true);
        }
        uint32_t mask = 0;
        for (uint32_t c = 0; c < 4; ++c) mask |= enables[c] ? 1u << c : 0;
        w = ILWithWriteMask(w, mask);
        in.SetDestination(dn, w);
    }

    if (p->hasTrailerWord) in.SetTargetNumber(static_cast<uint32_t>(p->trailerWord));
    if (switchIndex != nullptr) {
        if (int32_t code = WriteComponentBySwitch(&in, *switchIndex, switchChannels)) return code;
    } else {
        if (int32_t appended = Append(&in)) return appended;
    }
    for (uint32_t dn = 0; dn < destinationCount; ++dn) {
        if (!stores.Made(dn)) continue;
        const Store& store = stores[dn];
        if (store.held)
            if (int32_t code =
                    StoreBufferDestination(store.value, store.desc, store.written, &scratch))
                return code;
        if (store.bySwitch)
            if (int32_t code = StoreByElementSwitch(store.value, store.desc, store.written))
                return code;
        if (store.packed)
            if (int32_t code =
                    StorePackedElement(store.value, store.desc, store.writtenValue, store.written))
                return code;
    }
    return 0;
}

int32_t ShaderCodeGenerator::SelectPackedPosition(const CodegenValue& index, uint32_t components,
                                                  TemporaryScope* temporaries,
                                                  CodegenValue* registerOffset) {
    ExpansionTemporary *q = nullptr, *rest = nullptr;
    if (int32_t code = DeclareIntScalar(temporaries, &q)) return code;
    if (int32_t code = DeclareIntScalar(temporaries, &rest)) return code;
    ExpansionTemporary &quotient = *q, &remainder = *rest;
    // Signed divide with two results: the register, then the position.
    PendingInstruction divide;
    divide.opcode = 83;
    divide.destinations.Set(0, quotient.destination);
    divide.destinationDescs.Set(0, quotient.desc);
    divide.destinations.Set(1, remainder.destination);
    divide.destinationDescs.Set(1, remainder.desc);
    divide.sources.Set(0, index);
    for (int32_t& s : divide.sources[0].selectors) s = index.selectors[0];
    divide.sources.Set(1, CodegenValue::Immediate(kCodegenInt, 4 / components, 1));
    for (uint32_t n = 0; n < 2; ++n)
        if (int32_t code = resources_->MakeSourceOperand(divide.sources[n], &divide.sourceDescs[n]))
            return code;
    if (int32_t code = EmitPendingInstructions(&divide, 2, 2)) return code;
    // Predicate component c: the element covers component c.
    static constexpr uint32_t kSingle[4] = {0, 1, 2, 3}, kPairs[4] = {0, 0, 1, 1};
    if (int32_t code = EmitPredicateCompare(remainder.source, components == 1 ? kSingle : kPairs))
        return code;
    *registerOffset = quotient.source;
    registerOffset->countsRegisters = true;
    return 0;
}

int32_t ShaderCodeGenerator::PackedMatrixColumn(const CodegenValue* column,
                                                const ILOperandDesc& d,
                                                TemporaryScope* temporaries,
                                                CodegenValue* registerOffset) {
    if (d.descriptor.columnCount < 2) return 0;
    // Two elements share each run of `columns` registers: the pair's first
    // register, then the column's.
    ExpansionTemporary* scalar = nullptr;
    if (int32_t code = DeclareIntScalar(temporaries, &scalar)) return code;
    ExpansionTemporary& t = *scalar;
    CodegenValue pair = *registerOffset;
    pair.countsRegisters = false;
    CodegenValue add = CodegenValue::Immediate(kCodegenInt, 0, 1);
    if (column != nullptr) {
        add = *column;
        for (int32_t& s : add.selectors) s = column->selectors[0];
    }
    CodegenValue stride = CodegenValue::Immediate(
        kCodegenInt, static_cast<uint32_t>(d.descriptor.columnCount), 1);
    if (int32_t code = EmitTernaryOperation(67, &t.destination, &pair, &stride, &add)) return code;
    *registerOffset = t.source;
    registerOffset->countsRegisters = true;
    return 0;
}

int32_t ShaderCodeGenerator::LoadPackedElement(CodegenValue* v, ILOperandDesc* d,
                                               TemporaryScope* temporaries) {
    const uint32_t n = static_cast<uint32_t>(std::max(d->descriptor.componentCount, 1));
    // A matrix element's column picks its register, a row its component.
    const bool matrix = d->descriptor.columnCount >= 2;
    CodegenValue* select = matrix                     ? v->componentIndex
                           : v->columnIndex != nullptr ? v->columnIndex
                                                       : v->componentIndex;
    if (HeldInRegister(select)) return 3;
    CodegenValue offset;
    if (int32_t code = SelectPackedPosition(*v->elementIndex, n, temporaries, &offset)) return code;
    if (int32_t code =
            PackedMatrixColumn(matrix ? v->columnIndex : nullptr, *d, temporaries, &offset))
        return code;
    RegisterDescriptor shape;
    shape.componentType = d->descriptor.componentType;
    shape.componentCount = 4;
    // The element's whole register, then its components moved to the
    // front under the predicate (the first move fills every channel).
    ExpansionTemporary& whole = temporaries->Make();
    if (int32_t code = whole.Declare(resources_, shape, nullptr, 4)) return code;
    CodegenValue element = *v;
    element.elementIndex = &offset;
    element.columnIndex = element.componentIndex = nullptr;
    element.sourceModifier = 0;
    for (int32_t c = 0; c < 4; ++c) element.selectors[c] = c;
    if (int32_t code = EmitSimple(1, &whole.destination, &whole.desc, {{&element, d}})) return code;
    ExpansionTemporary& picked = temporaries->Make();
    if (int32_t code = picked.Declare(resources_, shape, nullptr, 4)) return code;
    for (uint32_t c = 0; c < 4; c += n) {
        PendingInstruction move;
        move.opcode = 1;
        move.destinations.Set(0, picked.destination);
        move.destinationDescs.Set(0, picked.desc);
        move.sources.Set(0, whole.source);
        for (uint32_t k = 0; k < 4; ++k)
            move.sources[0].selectors[k] = static_cast<int32_t>(c + k % n);
        move.sourceDescs.Set(0, whole.desc);
        move.predicated = c != 0;
        move.predicateSwizzle = c * 0x55;
        if (int32_t code = EmitPendingInstructions(&move, 1, 1)) return code;
    }
    CodegenValue read = picked.source;
    for (uint32_t c = 0; c < 4; ++c)
        read.selectors[c] = select != nullptr ? v->selectors[select->Word(0) & 3] : v->selectors[c];
    read.sourceModifier = v->sourceModifier;
    *v = read;
    *d = picked.desc;
    return 0;
}

int32_t ShaderCodeGenerator::StorePackedElement(const CodegenValue& v, const ILOperandDesc& d,
                                                const CodegenValue& written,
                                                const ILOperandDesc& writtenDesc) {
    const uint32_t n = static_cast<uint32_t>(std::max(d.descriptor.componentCount, 1));
    TemporaryScope temporaries(&temporaries_);
    CodegenValue offset;
    if (int32_t code = SelectPackedPosition(*v.elementIndex, n, &temporaries, &offset)) return code;
    if (int32_t code = PackedMatrixColumn(v.columnIndex, d, &temporaries, &offset)) return code;
    // Every element position of the register takes the written value; the
    // predicate keeps the chosen one.
    PendingInstruction move;
    move.opcode = 1;
    move.destinations.Set(0, v);
    move.destinations[0].elementIndex = &offset;
    move.destinations[0].columnIndex = nullptr;
    for (uint32_t c = 0; c < 4; ++c) move.destinations[0].enables[c] = v.enables[c % n];
    move.destinationDescs.Set(0, d);
    move.sources.Set(0, written);
    for (uint32_t k = 0; k < 4; ++k) move.sources[0].selectors[k] = static_cast<int32_t>(k % n);
    move.sourceDescs.Set(0, writtenDesc);
    move.predicated = true;
    move.predicateSwizzle = kILIdentitySwizzle;
    return EmitPendingInstructions(&move, 1, 1);
}

int32_t ShaderCodeGenerator::EmitPredicateCompare(const CodegenValue& index) {
    static constexpr uint32_t kChannels[4] = {0, 1, 2, 3};
    return EmitPredicateCompare(index, kChannels);
}

int32_t ShaderCodeGenerator::EmitPredicateCompare(const CodegenValue& index,
                                                  const uint32_t values[4]) {
    CodegenValue scalar = index;
    for (int32_t& s : scalar.selectors) s = index.selectors[0];
    ILOperandDesc indexDesc;
    if (int32_t code = resources_->MakeSourceOperand(scalar, &indexDesc)) return code;
    CodegenValue channels = CodegenValue::ImmediateWords(kCodegenInt, values, 4);
    return EmitPredicateCompare(scalar, indexDesc, channels);
}

int32_t ShaderCodeGenerator::EmitPredicateCompare(const CodegenValue& value,
                                                  const ILOperandDesc& valueDesc,
                                                  const CodegenValue& other) {
    ILOperandDesc otherDesc;
    if (int32_t code = resources_->MakeSourceOperand(other, &otherDesc)) return code;
    CodegenValue predicate;
    ILOperandDesc predicateDesc;
    predicateDesc.ilRegisterType = kILRegPredicate;
    predicateDesc.descriptor.componentType = kCodegenInt;
    return EmitSimple(217, &predicate, &predicateDesc,
                      {{&value, &valueDesc}, {&other, &otherDesc}}, 2);
}

int32_t ShaderCodeGenerator::WriteComponentBySwitch(ILInstruction* in, const CodegenValue& index,
                                                    const uint32_t channels[4]) {
    CodegenValue scalar = index;
    for (int32_t& s : scalar.selectors) s = index.selectors[0];
    ILOperandDesc indexDesc;
    if (int32_t code = resources_->MakeSourceOperand(scalar, &indexDesc)) return code;
    if (int32_t code = EmitSimple(245, nullptr, nullptr, {{&scalar, &indexDesc}})) return code;
    const ILOperand destination = in->GetDestination(0);
    for (uint32_t k = 0; k < 4; ++k) {
        CodegenValue label = CodegenValue::Immediate(kCodegenInt, k, 1);
        ILOperandDesc labelDesc;
        if (int32_t code = resources_->MakeSourceOperand(label, &labelDesc)) return code;
        if (int32_t code = EmitSimple(246, nullptr, nullptr, {{&label, &labelDesc}})) return code;
        in->SetDestination(0, ILWithWriteMask(destination, 1u << channels[k]));
        if (int32_t appended = Append(in)) return appended;
        if (int32_t code = EmitSimple(237, nullptr, nullptr, {})) return code;
    }
    return EmitSimple(248, nullptr, nullptr, {});
}

int32_t ShaderCodeGenerator::MoveSpecialRegister(uint32_t type, const ILOperandDesc& into,
                                                 uint32_t swizzle) {
    ILInstruction in;
    in.Init();
    in.SetToken(1);
    in.SetDestination(
        0, ILWithWriteMask(ILWithIndex(ILWithType(kILDefaultDestination, into.ilRegisterType),
                                       into.registerNumber),
                           1));
    in.SetSource(0, ILWithSwizzle(ILWithIndex(ILWithType(kILDefaultSource, type), 0), swizzle));
    if (int32_t appended = Append(&in)) return appended;
    in.Destroy();
    return 0;
}

int32_t ShaderCodeGenerator::SelectOwnOutputVertex(CodegenValue* v, ILOperandDesc* d,
                                                   uint32_t packedOffset,
                                                   TemporaryScope* temporaries) {
    RegisterDescriptor shape;
    shape.componentType = d->descriptor.componentType;
    shape.componentCount = 4;
    // Both reads move what the instruction reads, in its order.
    CodegenValue whole = *v;
    whole.sourceModifier = 0;
    CodegenValue own = whole;
    own.secondIndex = nullptr;
    ExpansionTemporary& mine = temporaries->Make();
    if (int32_t code = mine.Declare(resources_, shape, nullptr, 4)) return code;
    if (int32_t code = EmitSimple(1, &mine.destination, &mine.desc, {{&own, d}})) return code;
    ExpansionTemporary& picked = temporaries->Make();
    if (int32_t code = picked.Declare(resources_, shape, nullptr, 4)) return code;
    readingOutputEntry_ = true;
    const int32_t read = EmitSimple(1, &picked.destination, &picked.desc, {{&whole, d}});
    readingOutputEntry_ = false;
    if (read != 0) return read;
    // The predicate: the vertex index equals the invocation id.
    CodegenValue* id = nullptr;
    if (int32_t code = LoadInvocationId(temporaries, &id)) return code;
    CodegenValue index = HeldInRegister(v->secondIndex)
                             ? *v->secondIndex
                             : CodegenValue::Immediate(kCodegenInt, v->secondIndex->Word(0), 1);
    for (int32_t& s : index.selectors) s = v->secondIndex->selectors[0];
    index.sourceModifier = 0;
    ILOperandDesc idDesc;
    if (int32_t code = resources_->MakeSourceOperand(*id, &idDesc)) return code;
    if (int32_t code = EmitPredicateCompare(*id, idDesc, index)) return code;
    PendingInstruction move;
    move.opcode = 1;
    move.destinations.Set(0, picked.destination);
    move.destinationDescs.Set(0, picked.desc);
    move.sources.Set(0, mine.source);
    move.sourceDescs.Set(0, mine.desc);
    move.predicated = true;
    move.predicateSwizzle = kILIdentitySwizzle;
    if (int32_t code = EmitPendingInstructions(&move, 1, 1)) return code;
    // The caller adds the packed offset to the selectors: it is taken off.
    CodegenValue result = picked.source;
    for (int32_t c = 0; c < 4; ++c)
        result.selectors[c] = static_cast<int32_t>((c + 4 - packedOffset) & 3);
    result.sourceModifier = v->sourceModifier;
    *v = result;
    *d = picked.desc;
    return 0;
}

int32_t ShaderCodeGenerator::DeclareIntScalar(TemporaryScope* temporaries,
                                              ExpansionTemporary** scalar) {
    RegisterDescriptor shape;
    shape.componentType = kCodegenInt;
    static constexpr bool kX[4] = {true, false, false, false};
    ExpansionTemporary& t = temporaries->Make();
    if (int32_t code = t.Declare(resources_, shape, kX, 1)) return code;
    for (int32_t& s : t.source.selectors) s = 0;
    t.source.componentType = kCodegenInt;
    *scalar = &t;
    return 0;
}

int32_t ShaderCodeGenerator::LoadInvocationId(TemporaryScope* temporaries, CodegenValue** index) {
    ExpansionTemporary* t = nullptr;
    if (int32_t code = DeclareIntScalar(temporaries, &t)) return code;
    if (int32_t code = MoveSpecialRegister(kILRegInvocationId, t->desc, 0)) return code;
    *index = &t->source;
    return 0;
}

int32_t ShaderCodeGenerator::StoreByElementSwitch(const CodegenValue& v, const ILOperandDesc& d,
                                                  const ILOperandDesc& written) {
    CodegenValue index = *v.elementIndex;
    for (int32_t& s : index.selectors) s = v.elementIndex->selectors[0];
    ILOperandDesc indexDesc;
    if (int32_t code = resources_->MakeSourceOperand(index, &indexDesc)) return code;
    if (int32_t code = EmitSimple(245, nullptr, nullptr, {{&index, &indexDesc}})) return code;
    uint32_t enabled = 0;
    for (uint32_t c = 0; c < 4; ++c) enabled |= v.enables[c] ? 1u << c : 0;
    // Narrow elements that share registers each land in their own register
    // and components.
    const StageVariableRecord* shared = SharedRegisterArray(manager_, v, d);
    if (shared != nullptr && d.descriptor.columnCount >= 2) return 3;
    const uint32_t elements = static_cast<uint32_t>(std::max(d.descriptor.arrayLength, 1));
    for (uint32_t k = 0; k < elements; ++k) {
        uint32_t offset = k, first = 0;
        if (shared != nullptr && !SharedRegisterElement(*shared, d, k, &offset, &first)) return 3;
        const uint32_t mask = (enabled << first) & 15;
        uint32_t swizzle = 0;
        for (uint32_t c = 0; c < 4; ++c) swizzle |= ((c + 4 - first) & 3) << (2 * c);
        CodegenValue label = CodegenValue::Immediate(kCodegenInt, k, 1);
        ILOperandDesc labelDesc;
        if (int32_t code = resources_->MakeSourceOperand(label, &labelDesc)) return code;
        if (int32_t code = EmitSimple(246, nullptr, nullptr, {{&label, &labelDesc}})) return code;
        ILInstruction in;
        in.Init();
        in.SetToken(1);
        in.SetDestination(
            0, ILWithWriteMask(ILWithIndex(ILWithType(kILDefaultDestination, d.ilRegisterType),
                                           d.registerNumber + offset),
                               mask));
        in.SetSource(0,
                     ILWithSwizzle(ILWithIndex(ILWithType(kILDefaultSource, written.ilRegisterType),
                                               written.registerNumber),
                                   swizzle));
        if (int32_t appended = Append(&in)) return appended;
        in.Destroy();
        if (int32_t code = EmitSimple(237, nullptr, nullptr, {})) return code;
    }
    return EmitSimple(248, nullptr, nullptr, {});
}

int32_t ShaderCodeGenerator::ReplaceInvocationIds(TemporaryScope* temporaries, CodegenValue* v,
                                                  bool withSecond) {
    for (CodegenValue** link :
         {&v->elementIndex, &v->outerIndex, &v->columnIndex, &v->componentIndex, &v->secondIndex}) {
        if (link == &v->secondIndex && !withSecond) continue;
        if (*link != nullptr && IsInvocationId(**link))
            if (int32_t code = LoadInvocationId(temporaries, link)) return code;
    }
    return 0;
}
