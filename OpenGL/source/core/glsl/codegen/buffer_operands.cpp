// Buffer operands: byte addresses from their indexes, loads before the
// instruction that reads them and stores after the instruction that writes
// them.
#include <algorithm>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/pending_instruction.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "compiler/il/il_instruction.h"

namespace {

bool KindNine(const ILOperandDesc& d) {
    return d.resourceRecord != nullptr && d.resourceRecord->kind == 9;
}

CodegenValue* Literal(BufferScratch* scratch, uint32_t word) {
    return &scratch->values.emplace_back(CodegenValue::Immediate(kCodegenInt, word, 1));
}

// A one-component int temporary written through x and read as x.
int32_t IndexTemporary(StageProgramResources* resources, BufferScratch* scratch,
                       ExpansionTemporary** out) {
    RegisterDescriptor shape;
    shape.componentType = kCodegenInt;
    static constexpr bool kX[4] = {true, false, false, false};
    *out = &scratch->temporaries.Make();
    if (int32_t code = (*out)->Declare(resources, shape, kX, 1)) return code;
    for (int32_t& s : (*out)->source.selectors) s = 0;
    return 0;
}

}  // namespace

int32_t ShaderCodeGenerator::OuterIndexWord(const CodegenValue& v, BufferScratch* scratch,
                                            ILOperand* word) {
    CodegenValue index = *v.outerIndex;
    for (int32_t& s : index.selectors) s = v.outerIndex->selectors[0];
    ILOperandDesc desc;
    if (int32_t code = resources_->MakeSourceOperand(index, &desc)) return code;
    const uint32_t type = desc.ilRegisterType;
    const bool inArray =
        desc.resourceRecord != nullptr && desc.resourceRecord->kind == kResourceTemporaryArray;
    if ((type != kILRegTemporary && type != kILRegInput && type != kILRegConstantRegister) ||
        inArray) {
        // A relative index is read from a temporary (not an array's), an
        // input or a constant register only.
        ExpansionTemporary* copy = nullptr;
        if (int32_t code = IndexTemporary(resources_, scratch, &copy)) return code;
        if (int32_t code = EmitUnaryOperation(25, &copy->destination, &index)) return code;
        index = copy->source;
        desc = copy->desc;
    }
    ILOperand r =
        ILWithIndex(ILWithType(kILDefaultSource, desc.ilRegisterType), desc.registerNumber);
    *word = ILWithSwizzle(r, (static_cast<uint32_t>(index.selectors[0]) & 3) * 0x55);
    return 0;
}

const BufferVariableRecord* BufferVariableOf(const RegisterManager* manager, uint32_t number) {
    if (manager == nullptr || DecodeRegisterNumber(number).registerClass != kClassBufferVariable)
        return nullptr;
    return static_cast<const BufferVariableRecord*>(manager->LookupRegister(number));
}

uint32_t BufferRegister(const CodegenValue& v, const ILOperandDesc& d) {
    return KindNine(d) ? v.registerId - 412 : d.registerIndexWord;
}

int32_t ShaderCodeGenerator::ScaleIndexValue(CodegenValue* index, uint32_t factor,
                                             BufferScratch* scratch) {
    if (index->registerId == 0) {
        index->immediate.words[0] *= factor;
        return 0;
    }
    ExpansionTemporary* high = nullptr;
    if (int32_t code = IndexTemporary(resources_, scratch, &high)) return code;
    PendingInstruction p;
    p.opcode = 87;
    p.destinations[0] = high->destination;
    p.destinationDescs[0] = high->desc;
    p.destinations[1] = *index;
    for (uint32_t c = 0; c < 4; ++c) p.destinations[1].enables[c] = c == 0;
    if (int32_t code = resources_->TranslateRegister(index->registerId, &p.destinationDescs[1]))
        return code;
    p.sources[0] = *index;
    p.sourceDescs[0] = p.destinationDescs[1];
    p.sources[1] = CodegenValue::Immediate(kCodegenInt, factor, 1);
    if (int32_t code = resources_->MakeSourceOperand(p.sources[1], &p.sourceDescs[1])) return code;
    return EmitPendingInstructions(&p, 2, 2);
}

int32_t ShaderCodeGenerator::AddScaledIndex(CodegenValue* address, const CodegenValue& index,
                                            uint32_t stride, BufferScratch* scratch) {
    if (index.registerId == 0) {
        const uint32_t step = stride * index.Word(0);
        if (address->registerId == 0) {
            address->immediate.words[0] += step;
            return 0;
        }
        if (step == 0) return 0;
        CodegenValue target = *address;
        for (uint32_t c = 0; c < 4; ++c) target.enables[c] = c == 0;
        ILOperandDesc desc;
        if (int32_t code = resources_->TranslateRegister(address->registerId, &desc)) return code;
        CodegenValue amount = CodegenValue::Immediate(kCodegenInt, step, 1);
        ILOperandDesc amountDesc;
        if (int32_t code = resources_->MakeSourceOperand(amount, &amountDesc)) return code;
        return EmitSimple(82, &target, &desc, {{address, &desc}, {&amount, &amountDesc}});
    }
    CodegenValue scaled = index;
    for (int32_t& s : scaled.selectors) s = index.selectors[0];
    ILOperandDesc indexDesc;
    if (int32_t code = resources_->MakeSourceOperand(scaled, &indexDesc)) return code;
    CodegenValue factor = CodegenValue::Immediate(kCodegenInt, stride, 1);
    ILOperandDesc factorDesc;
    if (int32_t code = resources_->MakeSourceOperand(factor, &factorDesc)) return code;
    ILOperandDesc addendDesc;
    if (int32_t code = resources_->MakeSourceOperand(*address, &addendDesc)) return code;
    if (address->registerId != 0) {
        CodegenValue target = *address;
        for (uint32_t c = 0; c < 4; ++c) target.enables[c] = c == 0;
        ILOperandDesc desc;
        if (int32_t code = resources_->TranslateRegister(address->registerId, &desc)) return code;
        return EmitSimple(84, &target, &desc,
                          {{&scaled, &indexDesc}, {&factor, &factorDesc}, {address, &addendDesc}});
    }
    ExpansionTemporary* sum = nullptr;
    if (int32_t code = IndexTemporary(resources_, scratch, &sum)) return code;
    if (int32_t code =
            EmitSimple(84, &sum->destination, &sum->desc,
                       {{&scaled, &indexDesc}, {&factor, &factorDesc}, {address, &addendDesc}}))
        return code;
    *address = sum->source;
    return 0;
}

int32_t ShaderCodeGenerator::SwizzledComponent(CodegenValue* v, const ILOperandDesc& d,
                                               BufferScratch* scratch,
                                               const CodegenValue** index) {
    // An index into a swizzled vector (or column) picks the component its
    // swizzle names there: a constant one at once, one held in a register
    // as two bits of the packed selectors at twice the index. The value
    // then reads its words unswizzled from the picked component's address.
    if (d.descriptor.componentType == kCodegenDoubleHalves ||
        d.descriptor.componentType == kTypeDouble)
        return 0;
    uint32_t packed = 0;
    for (uint32_t c = 0; c < 4; ++c) packed |= (static_cast<uint32_t>(v->selectors[c]) & 3) << (2 * c);
    for (int32_t c = 0; c < 4; ++c) v->selectors[c] = c;
    if ((*index)->registerId == 0) {
        *index = Literal(scratch, (packed >> (2 * ((*index)->Word(0) & 3))) & 3);
        return 0;
    }
    if (packed == 0xE4) return 0;
    CodegenValue source = **index;
    for (int32_t& s : source.selectors) s = (*index)->selectors[0];
    ILOperandDesc sourceDesc;
    if (int32_t code = resources_->MakeSourceOperand(source, &sourceDesc)) return code;
    CodegenValue two = CodegenValue::Immediate(kCodegenInt, 2, 1);
    CodegenValue zero = CodegenValue::Immediate(kCodegenInt, 0, 1);
    CodegenValue selectors = CodegenValue::Immediate(kCodegenInt, packed, 1);
    ILOperandDesc twoDesc, zeroDesc, selectorsDesc;
    if (int32_t code = resources_->MakeSourceOperand(two, &twoDesc)) return code;
    if (int32_t code = resources_->MakeSourceOperand(zero, &zeroDesc)) return code;
    if (int32_t code = resources_->MakeSourceOperand(selectors, &selectorsDesc)) return code;
    ExpansionTemporary* offset = nullptr;
    if (int32_t code = IndexTemporary(resources_, scratch, &offset)) return code;
    if (int32_t code = EmitSimple(84, &offset->destination, &offset->desc,
                                  {{&source, &sourceDesc}, {&two, &twoDesc}, {&zero, &zeroDesc}}))
        return code;
    ExpansionTemporary* picked = nullptr;
    if (int32_t code = IndexTemporary(resources_, scratch, &picked)) return code;
    if (int32_t code = EmitSimple(109, &picked->destination, &picked->desc,
                                  {{&two, &twoDesc},
                                   {&offset->source, &offset->desc},
                                   {&selectors, &selectorsDesc}}))
        return code;
    *index = &picked->source;
    return 0;
}

int32_t ShaderCodeGenerator::PrepareBufferAddress(CodegenValue* v, const ILOperandDesc& d,
                                                  BufferScratch* scratch, bool foldColumn,
                                                  bool* folded) {
    const uint32_t components = static_cast<uint32_t>(std::max(d.descriptor.componentCount, 1));
    // A register offset of doubles (doubles 2 and 3 of a vector, a column
    // of a matrix) lies 16 bytes a register on.
    CodegenValue* registers = nullptr;
    if (v->elementIndex != nullptr && v->elementIndex->countsRegisters) {
        registers = v->elementIndex;
        v->elementIndex = nullptr;
    }
    const bool variable = BufferVariableOf(manager_, v->registerId) != nullptr;
    if (variable) {
        if (int32_t code = ResolveAccessChain(v, d, scratch)) return code;
    } else if (v->chainLink != nullptr) {
        return 3;
    } else if (v->elementIndex != nullptr) {
        // The index is scaled in place: a copy of it, in a register of its
        // own when it is held in one.
        CodegenValue* index = &scratch->values.emplace_back(*v->elementIndex);
        if (index->registerId != 0) {
            ExpansionTemporary* copy = nullptr;
            if (int32_t code = IndexTemporary(resources_, scratch, &copy)) return code;
            CodegenValue source = *index;
            for (int32_t& s : source.selectors) s = index->selectors[0];
            if (int32_t code = EmitUnaryOperation(25, &copy->destination, &source)) return code;
            *index = copy->source;
        }
        if (int32_t code = ScaleIndexValue(index, 4 * components, scratch)) return code;
        v->elementIndex = index;
    }
    auto ensureElement = [&] {
        if (v->elementIndex == nullptr) v->elementIndex = Literal(scratch, 0);
    };
    auto entryStride = [&](uint32_t fallback) {
        if (d.indexVector.size() < 2) return fallback;
        return static_cast<uint32_t>(d.indexVector[1] - d.indexVector[0]);
    };
    // An index that picks one component leaves it at the address: its
    // reads take the first word there, its stores write that one word.
    bool single = false;
    if (v->componentIndex != nullptr) {
        ensureElement();
        const bool rows = d.descriptor.columnCount >= 2 && d.descriptor.columnMajor == 0;
        const uint32_t stride = rows ? entryStride(4) : 4;
        if (v->elementIndex == nullptr) return 3;
        const CodegenValue* component = v->componentIndex;
        if (!rows || v->columnIndex != nullptr)
            if (int32_t code = SwizzledComponent(v, d, scratch, &component)) return code;
        CodegenValue* address = &scratch->values.emplace_back(*v->elementIndex);
        if (int32_t code = AddScaledIndex(address, *component, stride, scratch)) return code;
        v->elementIndex = address;
        v->componentIndex = nullptr;
        single = !rows;
    }
    if (foldColumn && v->columnIndex != nullptr) {
        uint32_t stride = 4;
        ensureElement();
        if (KindNine(d)) {
            // Shared variables are packed: a matrix's columns lie a column's
            // components apart, a vector's column index picks a component.
            if (d.descriptor.columnCount >= 2) stride = 4 * components;
        } else if (d.descriptor.columnCount >= 2 && d.descriptor.columnMajor != 0) {
            stride = entryStride(0);
        }
        if (v->elementIndex == nullptr) return 3;
        // A vector's column index picks one of its components.
        const CodegenValue* component = v->columnIndex;
        if (d.descriptor.columnCount < 2)
            if (int32_t code = SwizzledComponent(v, d, scratch, &component)) return code;
        CodegenValue* address = &scratch->values.emplace_back(*v->elementIndex);
        if (int32_t code = AddScaledIndex(address, *component, stride, scratch)) return code;
        v->elementIndex = address;
        v->columnIndex = nullptr;
        single = single || stride == 4;
    }
    if (single && d.descriptor.componentType != kCodegenDoubleHalves &&
        d.descriptor.componentType != kTypeDouble)
        for (int32_t& s : v->selectors) s = 0;
    if (folded != nullptr) *folded = single;
    if (registers != nullptr) {
        ensureElement();
        CodegenValue* address = &scratch->values.emplace_back(*v->elementIndex);
        if (int32_t code = AddScaledIndex(address, *registers, 16, scratch)) return code;
        v->elementIndex = address;
    }
    return 0;
}

int32_t ShaderCodeGenerator::ResolveAccessChain(CodegenValue* v, const ILOperandDesc& d,
                                                BufferScratch* scratch) {
    const BufferVariableRecord* record = BufferVariableOf(manager_, v->registerId);
    if (record == nullptr) return 3;
    // The location words list the variable's registers for every instance
    // of it, the innermost array level counting fastest: an array level's
    // stride is the distance to the words one of its elements on. A plain
    // member carries the index of the structure element it belongs to,
    // which that level applies; a block instance ends the chain.
    const std::vector<uint32_t>& words = record->layoutWords;
    auto distance = [&](size_t n) -> uint32_t {
        return ((words[n] & 0xFFFFFF) - (words[0] & 0xFFFFFF)) * 4;
    };
    CodegenValue* address =
        &scratch->values.emplace_back(CodegenValue::Immediate(kCodegenInt, d.registerNumber, 1));
    size_t inner = static_cast<size_t>(std::max(RegistersPerElement(record->descriptor), 1));
    for (const CodegenValue* n = v; n != nullptr; n = n->chainLink) {
        if (DecodeRegisterNumber(n->registerId).registerClass == kClassBlockInstance) {
            if (n->elementIndex != nullptr) return 3;
            break;
        }
        const VariableRecord* level =
            n == v ? record
                   : (manager_ != nullptr ? manager_->LookupRegister(n->registerId) : nullptr);
        if (level == nullptr) return 3;
        if (level->descriptor.isArray == 0) continue;
        if (n->elementIndex != nullptr) {
            if (inner >= words.size()) return 3;
            if (int32_t code = AddScaledIndex(address, *n->elementIndex, distance(inner), scratch))
                return code;
        }
        inner *= static_cast<size_t>(std::max(ArrayElementCount(level->descriptor), 1));
    }
    v->elementIndex = address;
    v->chainLink = nullptr;
    return 0;
}

int32_t ShaderCodeGenerator::FillAddressSource(ILInstruction* in, uint32_t n,
                                               const CodegenValue& address) {
    ILOperandDesc desc;
    if (int32_t code = resources_->MakeSourceOperand(address, &desc)) return code;
    ILOperand s = kILDefaultSource;
    if (desc.ilRegisterType == kILRegImmediate) {
        resources_->WriteImmediateOperand(desc, in, &s, n, address, true);
    } else {
        s = ILWithType(s, desc.ilRegisterType);
        resources_->ApplySourcePrecision(desc, &s);
        s = ILWithSwizzle(s, (static_cast<uint32_t>(address.selectors[0]) & 3) * 0x55);
    }
    if (desc.resourceRecord != nullptr && desc.resourceRecord->kind == kResourceTemporaryArray) {
        // An element of an indexed temporary array: the array and its
        // register's offset.
        in->SetSourceOffset(n, desc.registerNumber);
        in->SetSource(n, ILWithBit(ILWithIndex(s, desc.registerIndexWord), kILSrcOffset, true));
        return 0;
    }
    in->SetSource(n, ILWithIndex(s, desc.registerNumber));
    return 0;
}

int32_t ShaderCodeGenerator::LoadBufferOperand(int32_t opcode, const CodegenValue* destination,
                                               CodegenValue* v, ILOperandDesc* d,
                                               BufferScratch* scratch) {
    // Products read whole vectors: the channels the value has, in the
    // value's own order (a row of a row-major matrix has as many as the
    // matrix has columns).
    const bool whole = opcode == 8 || (opcode >= 20 && opcode <= 23);
    RegisterDescriptor shape;
    shape.componentType = d->descriptor.componentType;
    shape.componentCount = std::max(d->descriptor.componentCount, 1);
    if (whole) shape.componentCount = static_cast<int32_t>(std::clamp(v->componentCount, 1u, 4u));
    ExpansionTemporary& t = scratch->temporaries.Make();
    if (int32_t code =
            t.Declare(resources_, shape, nullptr, static_cast<uint32_t>(shape.componentCount)))
        return code;
    // A conversion of doubles to 32-bit values writes one channel a double:
    // its channels are no guide to the words it reads.
    const bool converted = destination != nullptr && IsDoubleType(shape.componentType) &&
                           !IsDoubleType(destination->componentType);
    // A conversion of floats to doubles reads its source's channel k for
    // double k, not the channels of the double it writes: all four channels
    // are loaded, each from the word its selector names.
    const bool widened = opcode == 197;
    uint32_t mask = 0;
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const bool written = whole ? c < static_cast<uint32_t>(shape.componentCount)
                                   : converted || widened || destination == nullptr ||
                                     destination->enables[c];
        if (written) mask |= 1u << c;
        swizzle |= (static_cast<uint32_t>(v->selectors[c]) & 3) << (2 * c);
    }
    ILInstruction in;
    in.Init();
    in.SetToken(309);
    in.SetDestination(
        0, ILWithWriteMask(ILWithIndex(ILWithType(kILDefaultDestination, t.desc.ilRegisterType),
                                       t.desc.registerNumber),
                           mask));
    const CodegenValue address = v->elementIndex != nullptr
                                     ? *v->elementIndex
                                     : CodegenValue::Immediate(kCodegenInt, d->registerNumber, 1);
    int32_t code = FillAddressSource(&in, 0, address);
    ILOperand buffer = ILWithSwizzle(
        ILWithIndex(ILWithType(kILDefaultSource, d->ilRegisterType), BufferRegister(*v, *d)),
        swizzle);
    if (code == 0 && v->outerIndex != nullptr && v->outerIndex->registerId != 0) {
        // The block of a block array chosen at run time.
        ILOperand r = 0;
        code = OuterIndexWord(*v, scratch, &r);
        in.SetSourceRelativeIndex(1, r);
        buffer = ILWithBit(buffer, kILSrcRelative, true);
    }
    if (code == 0) {
        in.SetSource(1, buffer);
        if (int32_t appended = Append(&in)) return appended;
    }
    in.Destroy();
    if (code != 0) return code;
    // The instruction reads the loaded temporary.
    CodegenValue loaded = t.source;
    if (opcode == 8)
        for (int32_t& s : loaded.selectors) s = 0;
    // An operation writing only the upper double reads the first double of
    // its sources: there, the one loaded into the upper half.
    if (!whole && destination != nullptr && IsDoubleType(shape.componentType) && mask == 0xC)
        for (uint32_t c = 0; c < 4; ++c) loaded.selectors[c] = static_cast<int32_t>(2 + (c & 1));
    loaded.sourceModifier = v->sourceModifier;
    *v = loaded;
    *d = t.desc;
    return 0;
}

int32_t ShaderCodeGenerator::StoreBufferDestination(const CodegenValue& v, const ILOperandDesc& d,
                                                    const ILOperandDesc& written,
                                                    BufferScratch* scratch) {
    ILOperand memory =
        ILWithIndex(ILWithType(kILDefaultDestination, d.ilRegisterType), BufferRegister(v, d));
    ILOperand outer = 0;
    const bool relative = v.outerIndex != nullptr && v.outerIndex->registerId != 0;
    if (relative) {
        if (int32_t code = OuterIndexWord(v, scratch, &outer)) return code;
        memory = ILWithBit(memory, kILDstRelative, true);
    }
    for (uint32_t first = 0; first < 4;) {
        if (!v.enables[first]) {
            ++first;
            continue;
        }
        uint32_t n = 0;
        while (first + n < 4 && v.enables[first + n]) ++n;
        // The run's byte address: the element's plus 4 per channel before it.
        CodegenValue address = v.elementIndex != nullptr
                                   ? *v.elementIndex
                                   : CodegenValue::Immediate(kCodegenInt, d.registerNumber, 1);
        CodegenValue* at = &scratch->values.emplace_back(address);
        if (first != 0) {
            if (at->registerId != 0) {
                ExpansionTemporary* moved = nullptr;
                if (int32_t code = IndexTemporary(resources_, scratch, &moved)) return code;
                CodegenValue source = *at;
                for (int32_t& s : source.selectors) s = at->selectors[0];
                if (int32_t code = EmitUnaryOperation(25, &moved->destination, &source))
                    return code;
                *at = moved->source;
            }
            if (int32_t code =
                    AddScaledIndex(at, CodegenValue::Immediate(kCodegenInt, first, 1), 4, scratch))
                return code;
        }
        ILInstruction in;
        in.Init();
        in.SetToken(311);
        in.SetDestination(0, ILWithWriteMask(memory, (1u << n) - 1));
        if (relative) in.SetDestinationRelativeIndex(0, outer);
        int32_t code = FillAddressSource(&in, 0, *at);
        if (code == 0) {
            uint32_t swizzle = 0;
            for (uint32_t c = 0; c < 4; ++c) swizzle |= std::min(first + c, 3u) << (2 * c);
            in.SetSource(
                1, ILWithSwizzle(ILWithIndex(ILWithType(kILDefaultSource, written.ilRegisterType),
                                             written.registerNumber),
                                 swizzle));
            if (int32_t appended = Append(&in)) return appended;
        }
        in.Destroy();
        if (code != 0) return code;
        first += n;
    }
    return 0;
}
