#include "compiler/ir/ir_range_kinds.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/translate/simd_operand.h"

// ---- ByteFlagArray ----

ByteFlagArray::~ByteFlagArray() {
    free(data);
    data = nullptr;
    count = capacity = highMark = 0;
}

void ByteFlagArray::SetCount(uint32_t n) {
    if (n == 0) return;
    if (n <= capacity) {
        count = n;
        return;
    }
    uint64_t grown = uint64_t{capacity} * 2;
    if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
    auto* fresh = static_cast<uint8_t*>(calloc(static_cast<size_t>(grown), 1));
    if (fresh == nullptr) return;
    if (data != nullptr) memcpy(fresh, data, count);
    free(data);
    data = fresh;
    capacity = static_cast<uint32_t>(grown);
    count = n;
}

namespace {

// Sets the bit of every destination unless each source is known to be a
// multiple (a fitting immediate, a register outside the set, or absent).
void AddUnlessSourcesGood(IRInstruction* in, uint32_t n, BitSet* set, uint32_t* changed,
                          uint32_t sources, uint32_t destinations) {
    bool good = true;
    for (uint32_t s = 0; s < sources; ++s) {
        const IROperand& o = in->Source(s);
        if (o.IsImmediate() ? (n != 0 && o.value % n == 0)
                            : (!o.IsPresent() || !set->TestBit(o.value)))
            continue;
        good = false;
    }
    if (good) return;
    for (uint32_t d = 0; d < destinations; ++d) {
        const IROperand& o = in->Destination(d);
        if (!o.IsPresent() || set->TestBit(o.value)) continue;
        set->SetBit(o.value);
        *changed = 1;
    }
}

uint32_t RangeRegisterClass(IRInstruction* in, uint32_t index) {
    if (in->simdWidth != 16) return 2;
    if (in->channelGroup == 0) return index == 0 ? 2 : 3;
    if (in->channelGroup == 2) return index == 0 ? 4 : 5;
    return 1;
}

// A MOV of IR register source to IR register destination for one part. An
// emitter of half registers places an odd one in the upper four dwords of
// its hardware register: the move reads and writes that half.
CompilerStatus PartMove(IRInstruction* in, NativeCodeEmitter* emitter, uint32_t destinationValue,
                        uint32_t sourceValue, uint32_t width, uint32_t channel,
                        const IROperand* destinationOperand, const IROperand* sourceOperand) {
    const uint32_t destination = emitter->HardwareRegister(destinationValue);
    const uint32_t destinationElement = emitter->ElementOffset(destinationValue);
    const uint32_t source = emitter->HardwareRegister(sourceValue);
    const uint32_t sourceElement = emitter->ElementOffset(sourceValue);
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(width));
    w->SetMaskControlEnum(KindMaskMode(in->flags));
    in->EncodeChannelControl(w, channel);
    if (destinationOperand != nullptr) {
        w->SetDestinationRegisterStrided(kFileGeneral, destination, destinationElement, kTypeUD,
                                         KindPacking(*destinationOperand));
        w->SetSourceRegisterStrided(0, kFileGeneral, source, sourceElement, kTypeUD,
                                    KindPacking(*sourceOperand));
    } else {
        w->SetDestinationRegister(kFileGeneral, destination, destinationElement, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, source, sourceElement, kTypeUD);
    }
    return emitter->AppendInstruction(w->instruction);
}

}  // namespace

// ---- Kind 1 ----

CompilerStatus Kind1Instruction::SetupKind(uint32_t e, uint32_t t) {
    // The operands record spans of at most kMaxOperandRegisters registers
    // (the gathered pair of opcode 48 twice e): a larger one is refused,
    // not cut to its low byte.
    if (e == 0 || t > kMaxOperandRegisters || e > kMaxOperandRegisters ||
        (opcode == 48 && 2 * e > kMaxOperandRegisters))
        return kStatusFailed;
    const uint32_t p = t / e;
    if (opcode == 46 || opcode == 47) {
        sourceCount = static_cast<uint8_t>(p);
        destinationCount = 1;
    } else if (opcode == 48) {
        extraSourceCount = static_cast<uint8_t>(p);
        destinationCount = 1;
        extraDestinationCount = 1;
    } else {
        return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    if (opcode == 48) {
        Destination(0).registerCount = static_cast<uint8_t>(2 * e);
        ExtraDestination(0).registerCount = static_cast<uint8_t>(t);
        for (uint32_t s = 0; s < p; ++s) ExtraSource(s).registerCount = static_cast<uint8_t>(e);
    } else {
        Destination(0).registerCount = static_cast<uint8_t>(t);
        for (uint32_t s = 0; s < p; ++s) Source(s).registerCount = static_cast<uint8_t>(e);
    }
    return status;
}

uint32_t Kind1Instruction::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                          uint32_t* offset) {
    if (opcode == 46 || opcode == 47) {
        uint32_t total = 0;
        for (uint32_t k = 0; k < sourceCount; ++k) {
            const uint32_t next = total + Source(k).registerCount;
            if (next > c) {
                *source = k;
                *offset = c - total;
                return 1;
            }
            total = next;
        }
        return IRInstruction::FindTiedSource(i, c, source, offset);
    }
    if (i >= destinationCount) {
        *source = c;
        *offset = 0;
        return 1;
    }
    return IRInstruction::FindTiedSource(i, c, source, offset);
}

uint32_t Kind1Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t half) {
    if (AllChannels() || IsFixedRegisterDestination(i)) return 1;
    if (simdWidth == 8) return channelGroup <= 3 ? 2 + channelGroup : 1;
    if (simdWidth == 16) {
        if (half > 1) return 1;
        if (channelGroup == 0) return 2 + half;
        if (channelGroup == 2) return 4 + half;
        return 1;
    }
    return 2;
}

void Kind1Instruction::AddDestinationsToRegisterSet(uint32_t n, BitSet* set, uint32_t* changed) {
    if (opcode == 46 || opcode == 47) {
        AddUnlessSourcesGood(this, n, set, changed, sourceCount, 1);
        return;
    }
    for (uint32_t d = 0; d < AllDestinationCount(); ++d) {
        const IROperand& o = Destination(d);
        if (!o.IsPresent() || set->TestBit(o.value)) continue;
        set->SetBit(o.value);
        *changed = 1;
    }
}

void Kind1Instruction::SetFlagSourceFromOperand(uint32_t index, const SimdOperand& operand) {
    if (!operand.HasValue() || index >= extraSourceCount) return;
    ExtraSource(index).value = operand.GetReplicatedRegister(index);
}

uint32_t Kind1Instruction::SetFlagDestinationFromOperand(uint32_t index, SimdOperand& operand) {
    if (!operand.AssignFreshRegisters()) return 0;
    const uint32_t component = operand.CurrentChannel();
    const uint32_t first = operand.GetFreshComponentRegister(component, 0);
    if (index < extraDestinationCount) ExtraDestination(index).value = first;
    return operand.GetFreshComponentRegister(component, 1);
}

CompilerStatus Kind1Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    CompilerStatus status = kStatusOk;
    if (opcode == 46 || opcode == 47) {
        uint32_t q = Destination(0).value;
        for (uint32_t i = 0; i < sourceCount; ++i) {
            const IROperand& s = Source(i);
            const uint32_t span = s.registerCount;
            if (span == 0) continue;
            if (s.value != q) {
                uint32_t width = simdWidth, channel = 0;
                if (opcode == 46) {
                    if (span == 1) {
                        width = simdWidth == 4 ? 4 : 8;
                        channel = (sourceCount == 2 && i == 1) ? 1 : 0;
                    } else if (span == 2) {
                        width = 16;
                        channel = 2;
                    } else {
                        return kStatusFailed;
                    }
                }
                // The in-place test and the move use the one running position.
                status = PartMove(this, emitter, q, s.value, width, channel, nullptr, nullptr);
                if (!StatusSucceeded(status)) return status;
            }
            q += span;
        }
        return status;
    }
    if (opcode != 48) return kStatusFailed;
    if (simdWidth != 16) return kStatusFailed;
    const bool threadSwitch = HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch);
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    const IROperand& flag = ExtraDestination(0);
    for (uint32_t k = 0; k < flag.registerCount && k < extraSourceCount; ++k) {
        if (flag.value + k == ExtraSource(k).value) continue;
        const uint32_t channel = k == 0 ? 2 : 1;
        for (uint32_t value = 0; value < 2; ++value) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(4);
            w->SetMaskControlEnum(KindMaskMode(flags));
            EncodeChannelControl(w, channel);
            if (value == 1) {
                w->SetPredicate(1, 0);
                w->SetFlagRegister(ExtraSource(k).value & 3);
            }
            w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
            w->SetSourceImmediate(0, value, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        w->ResetToNop();
        w->SetOpcode(kOpCompare);
        w->SetExecutionSize(4);
        w->SetMaskControlEnum(KindMaskMode(flags));
        EncodeChannelControl(w, channel);
        w->SetConditionOrFunction(2);
        w->SetFlagRegister((flag.value + k) & 3);
        if (threadSwitch) w->SetThreadControl(2);
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUD);
        w->SetSourceImmediate(1, 0u, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// ---- Kind 2 ----

Kind2Instruction::~Kind2Instruction() {
    delete destinationFlags;
}

CompilerStatus Kind2Instruction::SetupKind(uint32_t t, uint32_t e) {
    // Spans past what an operand records are refused, as in kind 1.
    if (e == 0 || t > kMaxOperandRegisters || e > kMaxOperandRegisters) return kStatusFailed;
    const uint32_t p = t / e;
    destinationFlags = new (std::nothrow) ByteFlagArray();
    if (destinationFlags == nullptr) return kStatusOutOfMemory;
    if (p != 0) {
        destinationFlags->SetCount(p);
        if (destinationFlags->count != p) return kStatusOutOfMemory;
        memset(destinationFlags->data, 1, p);
    }
    destinationFlags->highMark = p;
    if (opcode != 49 && opcode != 50) return kStatusFailed;
    sourceCount = 1;
    destinationCount = static_cast<uint8_t>(p);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = static_cast<uint8_t>(t);
    for (uint32_t d = 0; d < p; ++d) Destination(d).registerCount = static_cast<uint8_t>(e);
    return status;
}

void Kind2Instruction::SetDestinationFlag(uint32_t index, uint8_t value) {
    if (destinationFlags == nullptr) return;
    if (index >= destinationFlags->count) {
        destinationFlags->SetCount(index + 1);
        if (index >= destinationFlags->count) return;
    }
    destinationFlags->data[index] = value;
    if (destinationFlags->highMark < index + 1) destinationFlags->highMark = index + 1;
}

CompilerStatus Kind2Instruction::Simplify(IRInstruction** out, IRUseDefTable*,
                                          ConstantValueMap* map, SimplifyContext*) {
    *out = nullptr;
    // An immediate's value field or an absent source is not a register.
    if (map == nullptr || sourceCount == 0 || Source(0).IsImmediate() || !Source(0).IsPresent())
        return kStatusOk;
    const uint32_t from = Source(0).value;
    for (uint32_t d = destinationCount; d-- > 0;) {
        const IROperand& o = Destination(d);
        if (o.registerCount == 0) continue;
        uint32_t found = 0, value = 0;
        map->FindValue(from, &found, &value);
        CompilerStatus status;
        if (found != 0) {
            status = map->InsertValue(o.value, value);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t c = 4; c-- > 0;) {
            map->FindComponentValue(from, c, &found, &value);
            if (found == 0) continue;
            status = SetComponentValue(map, o.value, c, value);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

uint32_t Kind2Instruction::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                          uint32_t* offset) {
    uint32_t before = 0;
    for (uint32_t d = 0; d < i && d < destinationCount; ++d) before += Destination(d).registerCount;
    *source = 0;
    *offset = c + before;
    return 4;
}

uint32_t Kind2Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t half) {
    if (opcode == 49) return IRInstruction::GetDestinationRegisterClass(i, half);
    if (AllChannels()) return 1;
    return RangeRegisterClass(this, i);
}

void Kind2Instruction::AddDestinationsToRegisterSet(uint32_t n, BitSet* set, uint32_t* changed) {
    if (opcode != 49 && opcode != 50) {
        IRInstruction::AddDestinationsToRegisterSet(n, set, changed);
        return;
    }
    AddUnlessSourcesGood(this, n, set, changed, 1, destinationCount);
}

CompilerStatus Kind2Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (opcode != 49 && opcode != 50) return kStatusFailed;
    const IROperand& s = Source(0);
    uint32_t o = 0;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < destinationCount; ++i) {
        const IROperand& d = Destination(i);
        const uint32_t span = d.registerCount;
        if (span == 0) continue;
        const uint32_t offset = o;
        o += span;
        if (d.value == s.value + offset || destinationFlags == nullptr ||
            i >= destinationFlags->count || destinationFlags->data[i] == 0)
            continue;
        uint32_t width, channel;
        if (span == 1) {
            width = (simdWidth == 4 || d.HasHalfFlag()) ? simdWidth : 8;
            channel = opcode == 50 && i > 0 ? 1 : 0;
        } else if (span == 2) {
            width = 16;
            channel = 2;
        } else {
            return kStatusFailed;
        }
        status = PartMove(this, emitter, d.value, s.value + offset, width, channel, &d, &s);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// ---- Factories ----

namespace {

template <typename T>
CompilerStatus MakeRange(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t a, uint32_t b,
                         IRInstruction** out, const CompilerPlatformRecord& platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    T* instruction = NewArenaInstruction<T>(arena, simdWidth, opcode);
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupKind(a, b);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = held;
    return status;
}

}  // namespace

CompilerStatus CreateKind1Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t partCount, uint32_t totalCount, IRInstruction** out,
                                      CompilerPlatformRecord platform) {
    return MakeRange<Kind1Instruction>(arena, opcode, simdWidth, partCount, totalCount, out,
                                       platform);
}

CompilerStatus CreateKind2Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t totalCount, uint32_t partCount, IRInstruction** out,
                                      CompilerPlatformRecord platform) {
    return MakeRange<Kind2Instruction>(arena, opcode, simdWidth, totalCount, partCount, out,
                                       platform);
}
