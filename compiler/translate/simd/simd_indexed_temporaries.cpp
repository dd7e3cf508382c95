// Address registers and indexed temporary arrays of the SIMD translator.
// An index operand's value goes into an address register; an indexed
// memory access adds the index, scaled by the bytes of one element of all
// halves, to IR 26's value. Each indexed temporary array lives either in
// memory (IR 10 reads and IR 13 writes at R x H x (k + 4 e) from its base)
// or in registers, packed by the components of its mask, read through an
// indirect IR 110 over the whole array; from family 11 on a relatively
// written register-resident array is written through an indirect IR 113.
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_registers.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kComputeProgram = 5;
constexpr uint32_t kTemporary = 1;
constexpr uint32_t kOutput = 3;
constexpr uint32_t kInput = 2;
constexpr uint32_t kConstantRegister = 7;
// Index-operand bit: a constant (an array element) belongs to it.
constexpr int kIndexConstant = 50;

// Mask bits below component k.
uint32_t Rank(uint32_t mask, uint32_t k) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < k && b < 4; ++b) n += (mask >> b) & 1;
    return n;
}

bool IsPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

uint32_t Log2(uint64_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

void SetImmediateNoRegisters(IROperand& o, uint32_t value) {
    v4::Imm(o, value);
    o.registerCount = 0;
}

}  // namespace

// ---- Layout of the arrays ----

const ILIndexedTempTable* SimdInstructionTranslator::TemporaryArrays() {
    BackEndProgram* program = GetProgram();
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr ? set->indexedTempArrays : nullptr;
}

uint32_t SimdInstructionTranslator::ArrayElementRegister(uint32_t array, uint32_t element,
                                                         uint32_t k, uint32_t h) const {
    const RegisterLayout* l = registerLayout;
    if (l == nullptr || array >= l->indexedTemporaryCount || l->indexedTemporarySizes == nullptr ||
        l->indexedTemporaryRegisters == nullptr || h > 1 || k > 3)
        return 0;
    const ILIndexedTempTable* arrays =
        const_cast<SimdInstructionTranslator*>(this)->TemporaryArrays();
    // Elements past the array's length have no register (the layout's
    // length counts registers).
    if (arrays == nullptr || element >= arrays->GetTempArrayWord(array)) return 0;
    const uint32_t mask = arrays != nullptr ? arrays->GetTempArrayMaskByte(array) & 0xF : 0;
    if (((mask >> k) & 1) == 0) return 0;
    const uint64_t n = arrays->CountTempArrayComponents(array);
    const uint64_t reg = uint64_t{l->indexedTemporaryRegisters[array]} +
                         ArrayRegisterOffset(Rank(mask, k) + n * element, h, 0);
    return reg > UINT32_MAX ? 0 : LayoutChecked(static_cast<uint32_t>(reg));
}

namespace {

// The memory base of an array, 0 beyond the array count.
uint32_t MemoryBase(const RegisterLayout* l, uint32_t array) {
    if (l == nullptr || array >= l->indexedTemporaryCount || l->indexedTemporaryOffsets == nullptr)
        return 0;
    return l->indexedTemporaryOffsets[array];
}

}  // namespace

// ---- Address registers ----

CompilerStatus SimdInstructionTranslator::LoadAddressRegister(const uint8_t* control, uint32_t a,
                                                              ILOperand x, uint32_t constant,
                                                              uint32_t c, IRInstructionStream* s) {
    const uint32_t type = ILOperandType(x);
    if (type != kTemporary && type != kInput && type != kConstantRegister) return kStatusFailed;
    const uint32_t index = ILOperandIndex(x);
    if (ILBit(x, kIndexConstant))
        return LoadIndexedTemporaryToAddressRegister(control, a, index, constant,
                                                     (v4::Swizzle(x) >> (2 * (c & 3))) & 3, s);
    const uint32_t v = v4::Swizzle(x) & 3;
    return PerHalf(
        type == kConstantRegister ? 28 : 18, control, s, [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), AddressRegister(a, h, 0));
            if (type == kTemporary) {
                v4::Src(i->Source(0), TemporaryRegister(index, v, h, 0));
            } else if (type == kInput) {
                v4::Src(i->Source(0), InputRegister(index, v, h, 0));
            } else {
                const uint32_t reg =
                    registerLayout != nullptr && index < 96
                        ? LayoutChecked(registerLayout->names.simd.constantRegisters[index])
                        : 0;
                v4::Src(i->Source(0), reg);
                // Two constant registers share one register.
                i->Source(0).subRegister = static_cast<uint8_t>((index & 1) != 0 ? v + 4 : v);
            }
        });
}

CompilerStatus SimdInstructionTranslator::ComputeIndirectAddress(const uint8_t* control, uint32_t a,
                                                                 uint32_t, const ILOperand* x,
                                                                 uint32_t constant, uint32_t c,
                                                                 IRInstructionStream* s) {
    SIMD_TRY(PerHalf(26, control, s, [&](IRInstruction* i, uint32_t h) {
        v4::Dst(i->Destination(0), AddressRegister(a, h, 0));
    }));
    if (x != nullptr) {
        SIMD_TRY(LoadAddressRegister(control, a + 2, *x, constant, c, s));
        // The bytes of one element of all halves: 32 x R x H on the known
        // families.
        const uint32_t stride =
            (32 / GetFamilyConstant(1)) * 4 * RegistersPerComponent() * HalfCount();
        SIMD_TRY(PerHalf(364, control, s, [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), AddressRegister(a, h, 0));
            v4::Src(i->Source(0), AddressRegister(a + 2, h, 0));
            v4::Imm(i->Source(1), stride);
            v4::Src(i->Source(2), AddressRegister(a, h, 0));
        }));
    }
    if (programType == kComputeProgram) return EmitComputeHeader(a + 1, s);
    return kStatusOk;
}

// ---- Indexed temporary reads ----

CompilerStatus SimdInstructionTranslator::LoadIndexedTemporaryToAddressRegister(
    const uint8_t* control, uint32_t a, uint32_t array, uint32_t element, uint32_t k,
    IRInstructionStream* s) {
    if (ArrayInRegisters(array))
        return LoadIndexedTemporaryFromRegisters(control, 2, a, k, array, element, k, nullptr, 0,
                                                 s);
    return LoadIndexedTemporaryFromMemory(control, 2, a, k, array, element, k, nullptr, 0, s);
}

namespace {

// The register a load of target kind writes in half h.
uint32_t Target(const SimdInstructionTranslator* t, uint32_t kind, uint32_t index, uint32_t c,
                uint32_t h) {
    switch (kind) {
        case 0:
            return t->SourceStaging(index, c, h, 0);
        case 1:
            return t->DestinationStaging(index, c, h, 0);
        case 2:
            return t->AddressRegister(index, h, 0);
        default:
            return 0;
    }
}

}  // namespace

CompilerStatus SimdInstructionTranslator::LoadIndexedTemporaryFromMemory(
    const uint8_t* control, uint32_t kind, uint32_t index, uint32_t c, uint32_t array,
    uint32_t element, uint32_t k, const ILOperand* x, uint32_t constant, IRInstructionStream* s) {
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    const uint32_t base = MemoryBase(registerLayout, array) + R * H * (k + 4 * element);
    const uint32_t q = kind == 2 ? index : 0;
    SIMD_TRY(ComputeIndirectAddress(control, q, base, x, constant, c, s));
    const uint32_t header =
        programType == kComputeProgram
            ? AddressRegister(q + 1, 0, 0)
            : LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    return PerHalf(10, control, s, [&](IRInstruction* i, uint32_t h) {
        v4::Dst(i->Destination(0), Target(this, kind, index, c, h));
        v4::Src(i->Source(0), header);
        v4::Src(i->Source(1), AddressRegister(q, h, 0));
        v4::Imm(i->Source(2), h * R + base);
        static_cast<Kind0Instruction*>(i)->SetWordC(GetCounterA());
    });
}

CompilerStatus SimdInstructionTranslator::LoadIndexedTemporaryFromRegisters(
    const uint8_t* control, uint32_t kind, uint32_t index, uint32_t c, uint32_t array,
    uint32_t element, uint32_t k, const ILOperand* x, uint32_t constant, IRInstructionStream* s) {
    if (x == nullptr)
        return PerHalf(18, control, s, [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), Target(this, kind, index, c, h));
            v4::Src(i->Source(0), ArrayElementRegister(array, element, k, h));
        });
    const uint32_t R = RegistersPerComponent();
    const uint32_t q = kind == 2 ? index : 0;
    SIMD_TRY(LoadAddressRegister(control, q, *x, constant, c, s));
    if (element != 0)
        SIMD_TRY(PerHalf(344, control, s, [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), AddressRegister(q, h, 0));
            v4::Src(i->Source(0), AddressRegister(q, h, 0));
            v4::Imm(i->Source(1), element);
        }));
    const ILIndexedTempTable* arrays = TemporaryArrays();
    const uint32_t mask = arrays != nullptr ? arrays->GetTempArrayMaskByte(array) & 0xF : 0;
    const uint64_t components = arrays != nullptr ? arrays->CountTempArrayComponents(array) : 0;
    // The bytes of one element of all halves.
    SIMD_TRY(ScaleArrayIndex(control, q, 32 * ArrayRegisterOffset(components, 0, 0), s));
    SIMD_TRY(AddArrayElementOffset(control, q, Rank(mask, k), s));
    uint32_t first = 0, length = 0;
    ArrayRegisters(array, &first, &length);
    const uint8_t width = static_cast<uint8_t>(dispatchWidth);
    SIMD_TRY(OpenArrayRange(control, array, s));
    SIMD_TRY(PerHalfInstruction(
        s,
        [&](IRInstruction** i) {
            return CreateKind0InstructionWithParam(s->arena, 110, width, static_cast<uint8_t>(R), 0,
                                                   length, 0, i, platform);
        },
        [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), Target(this, kind, index, c, h));
            v4::Src(i->Source(0), AddressRegister(q, h, 0));
            v4::Src(i->Source(1), first);
        },
        control));
    return CloseArrayRange(control, array, s);
}

CompilerStatus SimdInstructionTranslator::ScaleArrayIndex(const uint8_t* control, uint32_t q,
                                                          uint64_t bytes, IRInstructionStream* s) {
    if (IsPowerOfTwo(bytes))
        return PerHalf(338, control, s, [&](IRInstruction* i, uint32_t h) {
            v4::Dst(i->Destination(0), AddressRegister(q, h, 0));
            v4::Src(i->Source(0), AddressRegister(q, h, 0));
            v4::Imm(i->Source(1), Log2(bytes));
        });
    return PerHalf(358, control, s, [&](IRInstruction* i, uint32_t h) {
        v4::Dst(i->Destination(0), AddressRegister(q + 1, h, 0));
        if (i->destinationCount > 1) v4::Dst(i->Destination(1), AddressRegister(q, h, 0));
        v4::Src(i->Source(0), AddressRegister(q, h, 0));
        v4::Imm(i->Source(1), static_cast<uint32_t>(bytes));
    });
}

void SimdInstructionTranslator::ArrayRegisters(uint32_t array, uint32_t* first,
                                               uint32_t* length) const {
    const RegisterLayout* l = registerLayout;
    const bool known = l != nullptr && array < l->indexedTemporaryCount &&
                       l->indexedTemporaryRegisters != nullptr &&
                       l->indexedTemporarySizes != nullptr;
    *first = known ? LayoutChecked(l->indexedTemporaryRegisters[array]) : 0;
    *length = known ? l->indexedTemporarySizes[array] : 0;
}

bool SimdInstructionTranslator::ArrayBaseAssigned(uint32_t array, bool inRegisters) const {
    const RegisterLayout* l = registerLayout;
    if (l == nullptr) return false;
    if (array >= l->indexedTemporaryCount) return true;
    if (inRegisters)
        return l->indexedTemporaryRegisters != nullptr &&
               LayoutAssigned(l->indexedTemporaryRegisters[array]);
    return l->indexedTemporaryOffsets != nullptr &&
           l->indexedTemporaryOffsets[array] != kTranslatorUnassigned;
}

bool SimdInstructionTranslator::ArrayInRegisters(uint32_t array) {
    const ILIndexedTempTable* arrays = TemporaryArrays();
    const uint32_t selector =
        registerLayout != nullptr ? registerLayout->names.simd.temporaryArraySelector : 0;
    return arrays != nullptr && arrays->GetTempArrayByte(array, selector) != 0;
}

CompilerStatus SimdInstructionTranslator::OpenArrayRange(const uint8_t* control, uint32_t array,
                                                         IRInstructionStream* s) {
    uint32_t first = 0, length = 0;
    ArrayRegisters(array, &first, &length);
    return OpenRegisterRange(control, first, length, s);
}

CompilerStatus SimdInstructionTranslator::CloseArrayRange(const uint8_t* control, uint32_t array,
                                                          IRInstructionStream* s) {
    uint32_t first = 0, length = 0;
    ArrayRegisters(array, &first, &length);
    return CloseRegisterRange(control, first, length, s);
}

CompilerStatus SimdInstructionTranslator::OpenRegisterRange(const uint8_t* control, uint32_t first,
                                                            uint32_t length,
                                                            IRInstructionStream* s) {
    const uint32_t R = RegistersPerComponent();
    // The range's registers (length counts registers), R at a time.
    IRInstruction* gather = nullptr;
    const CompilerStatus status = CreateKind1Instruction(
        s->arena, 47, static_cast<uint8_t>(dispatchWidth), R, length, &gather, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (gather->destinationCount != 0) v4::Dst(gather->Destination(0), first);
    for (uint32_t j = 0; j < gather->sourceCount; ++j) v4::Src(gather->Source(j), first + j * R);
    gather->flags = control != nullptr ? *control : 0;
    gather->channelGroup = 0;
    return AppendTo(s, gather);
}

CompilerStatus SimdInstructionTranslator::CloseRegisterRange(const uint8_t* control, uint32_t first,
                                                             uint32_t length,
                                                             IRInstructionStream* s) {
    const uint32_t R = RegistersPerComponent();
    IRInstruction* split = nullptr;
    const CompilerStatus status = CreateKind2Instruction(
        s->arena, 49, static_cast<uint8_t>(dispatchWidth), length, R, &split, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Src(split->Source(0), first);
    for (uint32_t j = 0; j < split->destinationCount; ++j)
        v4::Dst(split->Destination(j), first + j * R);
    split->flags = control != nullptr ? *control : 0;
    split->channelGroup = 0;
    return AppendTo(s, split);
}

CompilerStatus SimdInstructionTranslator::AddArrayElementOffset(const uint8_t* control, uint32_t q,
                                                                uint32_t n,
                                                                IRInstructionStream* s) {
    SIMD_TRY(PerHalf(345, control, s, [&](IRInstruction* i, uint32_t h) {
        const uint32_t indexBase = registerLayout != nullptr && h < 2
                                       ? LayoutChecked(registerLayout->names.simd.indexBase[2 * h])
                                       : 0;
        v4::Dst(i->Destination(0), AddressRegister(q, h, 0));
        v4::Src(i->Source(0), AddressRegister(q, h, 0));
        v4::Src(i->Source(1), indexBase);
    }));
    if (n == 0) return kStatusOk;
    const uint32_t bytes = static_cast<uint32_t>(32 * ArrayRegisterOffset(n, 0, 0));
    return PerHalf(345, control, s, [&](IRInstruction* i, uint32_t h) {
        v4::Dst(i->Destination(0), AddressRegister(q, h, 0));
        v4::Src(i->Source(0), AddressRegister(q, h, 0));
        v4::Imm(i->Source(1), bytes);
    });
}

// ---- Indexed temporary writes ----

CompilerStatus SimdInstructionTranslator::StoreIndexedTemporaryToMemory(const uint8_t* control,
                                                                        const ILInstruction* il,
                                                                        uint32_t i, uint32_t c,
                                                                        uint32_t k,
                                                                        IRInstructionStream* s) {
    const ILOperand destination = il->GetDestination(i);
    const uint32_t element =
        ILBit(destination, kILDstOffset) ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0;
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    // A write at an unassigned offset would land anywhere in memory.
    if (!ArrayBaseAssigned(ILOperandIndex(destination), false)) return kStatusFailed;
    const uint32_t base =
        R * H * (k + 4 * element) + MemoryBase(registerLayout, ILOperandIndex(destination));
    ILOperand index = 0;
    uint32_t constant = 0;
    const bool relative = ILBit(destination, kILDstRelative);
    if (relative) {
        index = il->GetDestinationRelativeIndex(i);
        if (ILBit(index, kIndexConstant))
            constant = static_cast<uint32_t>(il->GetDestinationRelativeIndexOffset(i));
    }
    SIMD_TRY(ComputeIndirectAddress(control, 0, base, relative ? &index : nullptr, constant, k, s));
    const uint32_t header =
        programType == kComputeProgram
            ? AddressRegister(1, 0, 0)
            : LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    return PerHalfInstruction(
        s,
        [&](IRInstruction** x) {
            const CompilerStatus status =
                CreateKind0Instruction(s->arena, 13, static_cast<uint8_t>(dispatchWidth),
                                       static_cast<uint8_t>(R), x, platform);
            // The owner counts every write as soon as it exists.
            if (StatusSucceeded(status)) IncrementCounterA();
            return status;
        },
        [&](IRInstruction* x, uint32_t h) {
            v4::Src(x->Source(0), header);
            v4::Src(x->Source(1), AddressRegister(0, h, 0));
            v4::Src(x->Source(2), DestinationStaging(i, c, h, 0));
            SetImmediateNoRegisters(x->Source(3), h * R + base);
        },
        control);
}

CompilerStatus SimdInstructionTranslator::StoreIndexedTemporaryToRegisters(const uint8_t* control,
                                                                           const ILInstruction* il,
                                                                           uint32_t i, uint32_t c,
                                                                           uint32_t k,
                                                                           IRInstructionStream* s) {
    const ILOperand destination = il->GetDestination(i);
    const uint32_t array = ILOperandIndex(destination);
    const ILIndexedTempTable* arrays = TemporaryArrays();
    const uint32_t mask = arrays != nullptr ? arrays->GetTempArrayMaskByte(array) : 0;
    if (((mask >> k) & 1) == 0 || k > 3) return kStatusOk;
    // A write through an unassigned base would land in register 0.
    if (!ArrayBaseAssigned(array, true)) return kStatusFailed;
    const uint32_t element =
        ILBit(destination, kILDstOffset) ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0;
    return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
        v4::Dst(x->Destination(0), ArrayElementRegister(array, element, k, h));
        v4::Src(x->Source(0), DestinationStaging(i, c, h, 0));
    });
}

// ---- Family 11: relative writes into register-resident arrays ----

CompilerStatus SimdInstructionTranslator11::StoreDestinationComponent(const uint8_t* control,
                                                                      const ILInstruction* il,
                                                                      uint32_t i, uint32_t c,
                                                                      uint32_t k,
                                                                      IRInstructionStream* s) {
    const ILOperand d = il->GetDestination(i);
    if (ILOperandType(d) == kOutput &&
        OutputInRegisters(ILOperandIndex(d), k, ILBit(d, kILDstRelative)))
        return StoreOutputComponent(control, il, i, c, k, s);
    if (ILOperandType(d) == kTemporary && ILBit(d, kILDstRelative) &&
        ArrayInRegisters(ILOperandIndex(d)))
        return StoreIndexedDestinationComponent(control, il, i, c, k, s);
    return SimdInstructionTranslator10::StoreDestinationComponent(control, il, i, c, k, s);
}

CompilerStatus SimdInstructionTranslator11::StoreIndexedDestinationComponent(
    const uint8_t* control, const ILInstruction* il, uint32_t i, uint32_t c, uint32_t k,
    IRInstructionStream* s) {
    const ILOperand destination = il->GetDestination(i);
    const uint32_t array = ILOperandIndex(destination);
    const ILIndexedTempTable* arrays = TemporaryArrays();
    const uint32_t mask = arrays != nullptr ? arrays->GetTempArrayMaskByte(array) & 0xF : 0;
    if (k > 3 || ((mask >> k) & 1) == 0) return kStatusOk;
    if (!ArrayBaseAssigned(array, true)) return kStatusFailed;
    const uint32_t element =
        ILBit(destination, kILDstOffset) ? static_cast<uint32_t>(il->GetDestinationOffset(i)) : 0;
    const ILOperand index = il->GetDestinationRelativeIndex(i);
    const uint32_t constant = ILBit(index, kIndexConstant)
                                  ? static_cast<uint32_t>(il->GetDestinationRelativeIndexOffset(i))
                                  : 0;
    // The element and component offsets the reads use.
    const uint64_t components = arrays->CountTempArrayComponents(array);
    SIMD_TRY(AddressIndexedElement(control, index, constant, c, element,
                                   32 * ArrayRegisterOffset(components, 0, 0), s));
    SIMD_TRY(AddWrittenComponentOffset(control, Rank(mask, k), s));
    uint32_t first = 0, length = 0;
    ArrayRegisters(array, &first, &length);
    return WriteIndexedRegister(control, il, i, c, first, length, s);
}

CompilerStatus SimdInstructionTranslator11::AddressIndexedElement(const uint8_t* control,
                                                                  ILOperand index,
                                                                  uint32_t constant, uint32_t c,
                                                                  uint32_t element, uint64_t bytes,
                                                                  IRInstructionStream* s) {
    SIMD_TRY(LoadAddressRegister(control, 0, index, constant, c, s));
    SIMD_TRY(PerHalf(344, control, s, [&](IRInstruction* x, uint32_t h) {
        v4::Dst(x->Destination(0), AddressRegister(0, h, 0));
        v4::Src(x->Source(0), AddressRegister(0, h, 0));
        v4::Imm(x->Source(1), element);
    }));
    return ScaleArrayIndex(control, 0, bytes, s);
}

CompilerStatus SimdInstructionTranslator11::AddWrittenComponentOffset(const uint8_t* control,
                                                                      uint32_t n,
                                                                      IRInstructionStream* s) {
    // Each half's address gets the bytes from the element to the
    // component's first register in that half; the indexed write adds the
    // place of each further register of the value.
    for (uint32_t h = 0; h < HalfCount(); ++h) {
        const uint64_t bytes = 32 * ArrayRegisterOffset(n, h, 0);
        if (bytes == 0) continue;
        auto create = [&](IRInstruction** x) {
            return CreateKind16Instruction(s->arena, 345, static_cast<uint8_t>(dispatchWidth),
                                           static_cast<uint8_t>(RegistersPerComponent()), 0, x,
                                           platform);
        };
        auto fill = [&](IRInstruction* x, uint32_t) {
            v4::Dst(x->Destination(0), AddressRegister(0, h, 0));
            v4::Src(x->Source(0), AddressRegister(0, h, 0));
            v4::Imm(x->Source(1), static_cast<uint32_t>(bytes));
        };
        SIMD_TRY(InHalfInstruction(s, h, create, fill, control));
    }
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator11::WriteIndexedRegister(const uint8_t* control,
                                                                 const ILInstruction* il,
                                                                 uint32_t i, uint32_t c,
                                                                 uint32_t first, uint32_t length,
                                                                 IRInstructionStream* s) {
    SIMD_TRY(OpenRegisterRange(control, first, length, s));
    // A predicated write sends the channels whose predicate fails to a
    // register of its own instead of the range.
    const bool predicated = (il->Token() & kILTokenPredicated) != 0;
    SIMD_TRY(PerHalfInstruction(
        s,
        [&](IRInstruction** x) {
            return CreateKind0InstructionWithParams(s->arena, 113,
                                                    static_cast<uint8_t>(dispatchWidth),
                                                    static_cast<uint8_t>(RegistersPerComponent()),
                                                    length, predicated ? 1 : 0, x, platform);
        },
        [&](IRInstruction* write, uint32_t h) {
            v4::Dst(write->Destination(0), first);
            v4::Src(write->Source(0), first);
            v4::Src(write->Source(1), AddressRegister(0, h, 0));
            v4::Src(write->Source(2), DestinationStaging(i, c, h, 0));
            if (predicated && write->destinationCount > 1 && write->extraSourceCount != 0) {
                v4::Dst(write->Destination(1), registerLayout->TakeTemporaryRegister());
                write->SetIndirectAddressComponent(ILBit(il->GetPredicate(), kILSrcNegate) ? 1 : 0);
                v4::Src(write->ExtraSource(0), PredicateRegister(c, h));
            }
        },
        control));
    return CloseRegisterRange(control, first, length, s);
}
