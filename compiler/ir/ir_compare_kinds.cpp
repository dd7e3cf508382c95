#include "compiler/ir/ir_compare_kinds.h"

#include <cmath>

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/float_fold_rules.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// One reference and the set-up; on failure the instruction is released.
template <typename T, typename Setup>
CompilerStatus Finish(T* instruction, IRInstruction** out, Setup setup) {
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = setup(instruction);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}

void SwapSources(IRInstruction* in) {
    const IROperand first = in->Source(0);
    in->Source(0) = in->Source(1);
    in->Source(1) = first;
}

constexpr uint32_t kOpCompareNaN = 0x11;

}  // namespace

uint32_t MirrorRelation(uint32_t relation) {
    switch (relation) {
        case 1: return 4;
        case 4: return 1;
        case 3: return 6;
        case 6: return 3;
        default: return relation;
    }
}

// ---- Kind 9 ----

Kind9Instruction::Kind9Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                   const CompilerPlatformRecord& platform, uint32_t resultRegister)
    : IRInstruction(arena, 9, simdWidth, opcode), platform(platform), resultRegister(resultRegister) {}

bool Kind9Instruction::IsCommutative() {
    return opcode == 149 || opcode == 155 || opcode == 157 || opcode == 158;
}

bool Kind9Instruction::IsSameOperation(IRInstruction* other) {
    return other->kindId == 9 && static_cast<Kind9Instruction*>(other)->relation == relation;
}

uint32_t Kind9Instruction::GetSourceDataType(uint32_t) {
    switch (opcode) {
        case 149: return kIRTypeNone;
        case 157: return kIRTypeS32;
        case 158: return kIRTypeU32;
        case 223: return kIRTypeDouble;
        default: return kIRTypeFloat;
    }
}

uint32_t Kind9Instruction::GetResultDataType() {
    const bool result = opcode == 149 || (opcode >= 155 && opcode <= 158 && opcode != 156) ||
                        opcode == 223;
    return result ? kIRTypeU32 : kIRTypeNone;
}

CompilerStatus Kind9Instruction::SetupOperands() {
    if (opcode != 149 && (opcode < 155 || opcode > 158)) return kStatusFailed;
    sourceCount = 2;
    extraDestinationCount = 1;
    if (resultRegister != 0) destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = 1;
    Source(1).registerCount = 1;
    if (resultRegister != 0) Destination(0).registerCount = 1;
    return status;
}

CompilerStatus Kind9Instruction::Simplify(IRInstruction** out, IRUseDefTable* table,
                                          ConstantValueMap* map, SimplifyContext*) {
    *out = nullptr;
    const uint8_t mask = ExtraDestination(0).channel & 0xF;
    if (mask == 0) return kStatusOk;
    if (opcode < 155 || opcode > 158 || tiedSourceCount != 0) return kStatusOk;
    uint32_t values[2][4] = {};
    bool known[2] = {true, true};
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 0; s < 2; ++s) {
        const IROperand& o = Source(s);
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            if (o.IsImmediate()) {
                values[s][c] = o.value;
                continue;
            }
            uint32_t found = 0;
            status = GetSourceConstantBits(s, o.Select(c), GetSourceDataType(s), o.IsAbsolute(),
                                           o.IsNegated(), map, &found, &values[s][c]);
            if (!StatusSucceeded(status)) return status & ~1u;
            if (found == 0) known[s] = false;
        }
    }
    if (known[0] == known[1]) return status;
    const uint32_t g = known[0] ? 0 : 1;
    if (Source(g).IsImmediate()) return status;
    bool uniform = true;
    uint32_t v = 0, first = 1;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        if (first) {
            v = values[g][c];
            first = 0;
        } else if (values[g][c] != v) {
            uniform = false;
        }
    }
    if (uniform) {
        if (opcode == 156) return status;
    } else {
        uint32_t masked[4];
        for (uint32_t c = 0; c < 4; ++c) masked[c] = ((mask >> c) & 1) ? values[g][c] : 0;
        if (opcode != 155 || !PackVectorFloat(masked, &v)) return status;
        opcode = 149;
    }
    const CompilerStatus made = SetSourceImmediate(g, v, table);
    if (!StatusSucceeded(made)) return made & ~1u;
    if (g == 0) {
        SwapSources(this);
        relation = MirrorRelation(relation);
    }
    return status;
}

namespace {

uint32_t ConditionOfRelation(uint32_t relation) {
    static const uint8_t kModifiers[7] = {0, 3, 1, 4, 5, 2, 6};
    return relation < 7 ? kModifiers[relation] : 0xFF;
}

}  // namespace

CompilerStatus Kind9Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    uint32_t nativeOpcode = kOpCompare, type;
    switch (opcode) {
        case 149: case 155: type = kTypeF; break;
        case 156: type = kTypeF; nativeOpcode = kOpCompareNaN; break;
        case 157: type = kTypeD; break;
        case 158: type = kTypeUD; break;
        default: return kStatusFailed;
    }
    const uint32_t condition = ConditionOfRelation(relation);
    if (condition == 0xFF) return kStatusFailed;
    const IROperand& flag = ExtraDestination(0);
    CompilerStatus status;
    // A tied flag source that names another flag is copied into place first.
    if (tiedExtraSourceCount != 0 && extraSourceCount != 0 && ExtraSource(0).registerCount != 0) {
        const IROperand& tied = Source(FirstTiedExtraSource());
        if (tied.value != flag.value) {
            NativeInstructionWriter* r = emitter->RegionWriter();
            r->ResetToNop();
            r->SetOpcode(kOpMove);
            r->SetExecutionSize(0);
            r->SetMaskControlEnum(1);
            const uint32_t flags48 = emitter->RegisterMap()->Encode(0x30, 0);
            r->SetDestinationArchitectureRegister(flags48, 2 * flag.value);
            r->SetDestinationType(kTypeUW);
            r->SetSourceArchitectureRegister(0, flags48, 2 * tied.value);
            r->SetSourceType(0, kTypeUW);
            EncodeSourceRegion(r, 0, 0, 1, 0);
            status = emitter->AppendInstruction(r->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControlEnum(KindMaskMode(flags));
    w->SetConditionOrFunction(condition);
    w->SetFlagRegister(flag.value & 3);
    if (resultRegister != 0 && destinationCount != 0) {
        const IROperand& d = Destination(0);
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                                  emitter->ElementOffset(d.value), type);
        w->SetDestinationWriteMask(d.channel & 0xF);
    } else {
        w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0, type);
        w->SetDestinationWriteMask(flag.channel & 0xF);
        if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
            w->SetThreadControl(2);
    }
    for (uint32_t s = 0; s < 2; ++s) {
        const IROperand& o = Source(s);
        if (o.IsImmediate()) {
            w->SetSourceImmediate(s, o.value, opcode == 149 && type == kTypeF ? 5u : type);
            continue;
        }
        w->SetSourceRegister(s, kFileGeneral, emitter->HardwareRegister(o.value),
                             emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), type);
        w->SetSourceNegate(s, o.IsNegated() ? 1 : 0);
        w->SetSourceAbsolute(s, o.IsAbsolute() ? 1 : 0);
        const uint32_t b = s == 0 ? 64 : 96;
        SetBits(w->instruction, b + 3, b, o.channel & 0xF);
        SetBits(w->instruction, b + 19, b + 16, (o.channel >> 4) & 0xF);
        if ((o.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, s, 0);
    }
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const CompilerStatus tied = EmitKeptChannelsMove(emitter);
    return StatusSucceeded(tied) ? (tied | (status & 2u)) : tied;
}

CompilerStatus Kind9Instruction::EmitKeptChannelsMove(NativeCodeEmitter* emitter) {
    if (destinationCount == 0 || tiedSourceCount == 0) return kStatusOk;
    const IROperand& tied = Source(FirstTiedSource());
    const IROperand& d = Destination(0);
    // A move of the whole register would take back what the compare wrote.
    const uint32_t kept = tied.channel & ~d.channel & 0xFu;
    if (!tied.IsPresent() || tied.value == d.value || kept == 0) return kStatusOk;
    return EmitKeptChannelMove(emitter, this, d, tied, kept);
}

CompilerStatus CreateKind9Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      IRInstruction** out, uint32_t resultRegister,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return Finish(NewArenaInstruction<Kind9Instruction>(arena, simdWidth, opcode, platform,
                                                        resultRegister),
                  out, [](Kind9Instruction* i) { return i->SetupOperands(); });
}

// ---- Kind 17 ----

Kind17Instruction::Kind17Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                     uint8_t writesRegister, const CompilerPlatformRecord& platform)
    : IRInstruction(arena, 17, simdWidth, opcode), platform(platform), writesRegister(writesRegister) {}

bool Kind17Instruction::IsCommutative() {
    return opcode == 322 || (opcode >= 324 && opcode <= 327) || (opcode >= 330 && opcode <= 332) ||
           opcode == 640;
}

bool Kind17Instruction::HasSourceDestinationOverlap() {
    if (IsOpcodeGroup23()) return true;
    if (destinationCount != 0 && Destination(0).HasHalfFlag()) {
        for (uint32_t s = 0; s < sourceCount; ++s)
            if (Source(s).Packing() == 0) return true;
    }
    if (readsOldDestination != 0 && sourceCount != 0 && !Source(0).IsScalar()) return false;
    return IRInstruction::HasSourceDestinationOverlap();
}

bool Kind17Instruction::HasMultipleDestinations() {
    if ((opcode >= 330 && opcode <= 332) || opcode == 640) return false;
    return extraDestinationCount != 0 && (extraDestinationCount > 1 || destinationCount > 1);
}

bool Kind17Instruction::IsFixedRegisterDestination(uint32_t i) {
    if (opcode == 640) return i == 1;
    return IRInstruction::IsFixedRegisterDestination(i);
}

bool Kind17Instruction::IsSameOperation(IRInstruction* other) {
    if (other->kindId != 17) return false;
    auto* o = static_cast<Kind17Instruction*>(other);
    return o->condition == condition && o->GetIndirectAddressComponent() == inversion &&
           o->writesRegister == writesRegister;
}

uint32_t Kind17Instruction::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                           uint32_t* offset) {
    if (i == 0 && destinationCount != 0 && sourceCount != 0 && !Source(0).IsScalar()) {
        *source = 0;
        *offset = 0;
        return Source(0).registerCount == 1 ? 136 : 130;
    }
    return IRInstruction::FindTiedSource(i, c, source, offset);
}

uint32_t Kind17Instruction::GetSourceDataType(uint32_t) {
    switch (opcode) {
        case 324: case 331: case 595: return kIRTypeS32;
        case 325: case 332: case 333: case 640: return kIRTypeU32;
        case 326: return kIRTypeS16;
        case 327: return kIRTypeU16;
        case 328: return kIRTypeS8;
        case 329: return kIRTypeU8;
        case 586: return kIRTypeDouble;
        case 654: return kIRTypeS64;
        case 655: return kIRTypeU64;
        default: return kIRTypeFloat;
    }
}

uint32_t Kind17Instruction::GetResultDataType() {
    if (opcode == 324) return kIRTypeS32;
    if ((opcode >= 322 && opcode <= 333) || opcode == 640 || opcode == 586 || opcode == 654 ||
        opcode == 655)
        return kIRTypeU32;
    return kIRTypeNone;
}

bool Kind17Instruction::IsPlainComputation() {
    return IRInstruction::IsPlainComputation() && !IsOpcodeGroup23();
}

CompilerStatus Kind17Instruction::SetupKind(uint32_t n) {
    const uint8_t span = static_cast<uint8_t>(n);
    const uint32_t op = opcode;
    if (op >= 322 && op <= 329) {
        sourceCount = 2;
        extraDestinationCount = 1;
        destinationCount = writesRegister != 0 ? 1 : 0;
    } else if (op >= 330 && op <= 332) {
        sourceCount = 3;
        destinationCount = 1;
        extraDestinationCount = 1;
    } else if (op == 333) {
        sourceCount = 2;
        destinationCount = 1;
    } else if (op == 640) {
        sourceCount = 1;
        destinationCount = 2;
        extraDestinationCount = 1;
    } else {
        return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    if (op <= 332) {
        Source(0).registerCount = span;
        Source(1).registerCount = span;
        if (op >= 330) {
            Source(2).registerCount = 1;
            Destination(0).registerCount = 1;
        } else if (destinationCount != 0) {
            Destination(0).registerCount = span;
        }
    } else if (op == 333) {
        Source(0).registerCount = span;
        Source(1).registerCount = 1;
        Destination(0).registerCount = 1;
    } else {
        Source(0).registerCount = 1;
    }
    return status;
}

bool Kind17Instruction::EvaluateCondition(uint32_t a, uint32_t b) const {
    if (condition < 1 || condition > 6) return false;
    auto test = [&](auto x, auto y) {
        switch (condition) {
            case 1: return x > y;
            case 2: return x == y;
            case 3: return x >= y;
            case 4: return x < y;
            case 5: return x != y;
            default: return x <= y;
        }
    };
    switch (opcode) {
        case 322: return test(FoldBitsToFloat(a), FoldBitsToFloat(b));
        case 324: return test(static_cast<int32_t>(a), static_cast<int32_t>(b));
        case 325: return test(a, b);
        default: return false;
    }
}

CompilerStatus Kind17Instruction::Simplify(IRInstruction** out, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *out = nullptr;
    if (tiedSourceCount != 0 || opcode < 322 || opcode > 332) return kStatusOk;
    FoldFloatEnvironment environment;
    uint32_t found[3] = {}, value[3] = {};
    uint32_t knownCount = 0;
    for (uint32_t s = 0; s < sourceCount && s < 3; ++s) {
        const IROperand& o = Source(s);
        if (s == 0 && condition == 7) continue;
        const CompilerStatus status = GetSourceConstantValue(
            s, GetSourceDataType(s), o.IsAbsolute(), o.IsNegated(), map, &found[s], &value[s]);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (found[s] != 0) ++knownCount;
    }
    if (knownCount >= 2) {
        if (found[1] != 0 && !Source(1).IsImmediate()) {
            const CompilerStatus status = SetSourceImmediate(1, value[1], table);
            if (!StatusSucceeded(status)) return status & ~1u;
        }
        if ((opcode == 322 || opcode == 324 || opcode == 325) && found[0] != 0 && found[1] != 0 &&
            extraDestinationCount == 1 && table != nullptr && map != nullptr) {
            const uint32_t flag = ExtraDestination(0).value;
            for (IRUseIterator it = table->BeginUses(flag); it.NotEqual(table->EndUses()); it.Next()) {
                IRInstruction* user = it.Get();
                if (user != nullptr && user->GetKind16Word() != 0 &&
                    EvaluateCondition(value[0], value[1]))
                    return map->InsertValue(flag, 1);
            }
        }
        return kStatusOk;
    }
    const bool one = (found[0] != 0) != (found[1] != 0) && (sourceCount < 3 || found[2] == 0);
    const bool eligible = opcode == 322 || (opcode >= 324 && opcode <= 327) ||
                          (opcode >= 330 && opcode <= 332) || (opcode == 323 && found[1] != 0);
    if (!one || !eligible) return kStatusOk;
    const uint32_t k = found[0] != 0 ? 0 : 1;
    if (!Source(k).IsImmediate()) {
        const CompilerStatus status = SetSourceImmediate(k, value[k], table);
        if (!StatusSucceeded(status)) return status & ~1u;
    }
    if (k == 0) {
        SwapSources(this);
        condition = MirrorRelation(condition);
    }
    return kStatusOk;
}

namespace {

uint32_t CompareModifier(uint32_t condition) {
    static const uint8_t kModifiers[8] = {0, 3, 1, 4, 5, 2, 6, 10};
    return condition < 8 ? kModifiers[condition] : 0;
}

// The flag register of an IR flag operand as an architecture register.
void FlagOperand(NativeCodeEmitter* emitter, uint32_t flag, uint32_t* reg, uint32_t* byte) {
    *reg = emitter->RegisterMap()->Encode(0x30, emitter->RegisterPairIndex(flag));
    *byte = 2 * emitter->RegisterPairHalf(flag);
}

// mov(1) flag.uw = 0xffff, without execution mask: every channel starts set.
CompilerStatus AppendFlagFill(NativeCodeEmitter* emitter, uint32_t flagRegister,
                              uint32_t flagByte) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationArchitectureRegister(flagRegister, flagByte);
    w->SetDestinationType(kTypeUW);
    w->SetSourceImmediate(0, 0xFFFFu, kTypeUW);
    return emitter->AppendInstruction(w->instruction);
}

}  // namespace

CompilerStatus Kind17Instruction::EncodeCompare(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                                uint32_t type, uint32_t modifier,
                                                bool nullDestination, uint32_t maskMode) {
    const bool regular = destinationCount != 0 && !nullDestination;
    bool split = false;
    if (simdWidth == 16) {
        split = HasCompileOption(emitter->GetBackendContext(), kOptionSplitCompare);
        if (regular && Destination(0).HasHalfFlag())
            for (uint32_t s = 0; s < 2; ++s)
                if (Source(s).Packing() == 0) split = true;
    }
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t f = KindElementFactor(type);
    CompilerStatus status = kStatusOk;
    for (uint32_t half = 0; half < (split ? 2u : 1u); ++half) {
        w->ResetToNop();
        w->SetOpcode(nativeOpcode);
        if (split) {
            w->SetExecutionSize(3);
            const uint32_t quarter =
                half == 0 ? (channelGroup == 2 ? 2 : 0)
                          : (channelGroup == 0 ? 1 : channelGroup == 1 ? 0 : 3);
            w->SetChannelQuarter(quarter);
        } else {
            w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
            EncodeChannelControl(w, simdWidth == 16 ? 2 : ((flags >> 3) & 1));
        }
        w->SetMaskControlEnum(maskMode);
        w->SetConditionOrFunction(modifier);
        if (extraDestinationCount != 0) w->SetFlagRegister(ExtraDestination(0).value & 3);
        if (regular) {
            const IROperand& d = Destination(0);
            const uint32_t dt = (type == kTypeW || type == kTypeB)     ? kTypeD
                                : (type == kTypeUW || type == kTypeUB) ? kTypeUD
                                                                       : type;
            w->SetDestinationRegisterStrided(kFileGeneral, emitter->HardwareRegister(d.value) + half,
                                             0, dt, KindPacking(d));
            SetBits(w->instruction, 62, 61,
                    HorizontalStrideCode(KindOperandStep(d) * KindElementFactor(dt)));
        } else {
            w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
            w->SetDestinationType(type);
            if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
                w->SetThreadControl(2);
        }
        for (uint32_t s = 0; s < 2; ++s) {
            const IROperand& o = Source(s);
            if (o.IsImmediate()) {
                w->SetSourceImmediate(1, o.value, type);
                continue;
            }
            const uint32_t step = KindOperandStep(o);
            const uint32_t reg = emitter->HardwareRegister(o.value) + (o.IsScalar() ? 0 : half);
            // A packed source holds its values narrowed, as the strided
            // destination setter wrote them: read it in that narrow type.
            if (o.Packing() != 0)
                w->SetSourceRegisterStrided(s, kFileGeneral, reg, (o.subRegister & 0x7F) * f, type,
                                            KindPacking(o));
            else
                w->SetSourceRegister(s, kFileGeneral, reg, (o.subRegister & 0x7F) * f, type);
            w->SetSourceNegate(s, o.IsNegated() ? 1 : 0);
            w->SetSourceAbsolute(s, o.IsAbsolute() ? 1 : 0);
            if (o.IsScalar())
                EncodeSourceRegion(w, s, 0, 1, 0);
            else
                EncodeSourceRegion(w, s, 8 * f * step, 8, f * step);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind17Instruction::EncodeMaskCompare(NativeCodeEmitter* emitter, uint32_t type) {
    static const uint8_t kNegated[7] = {0, 6, 2, 5, 4, 1, 3};
    if ((simdWidth != 8 && simdWidth != 16) || condition > 6) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    uint32_t flagRegister, flagByte;
    FlagOperand(emitter, ExtraDestination(0).value, &flagRegister, &flagByte);
    CompilerStatus status;
    if (Source(2).value != Destination(0).value) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(2).value), 0,
                             kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    status = AppendFlagFill(emitter, flagRegister, flagByte);
    if (!StatusSucceeded(status)) return status;
    // The compare itself: the negated condition into the null register.
    status = EncodeCompare(emitter, kOpCompare, type, kNegated[condition], true, 0);
    if (!StatusSucceeded(status)) return status;
    const uint32_t word = GetMaskWordIndex();
    w->ResetToNop();
    w->SetOpcode(kOpAnd);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, d, word, kTypeUW);
    w->SetSourceArchitectureRegister(0, flagRegister, flagByte);
    w->SetSourceType(0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceRegister(1, kFileGeneral, emitter->HardwareRegister(Source(2).value), word,
                         kTypeUW);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind17Instruction::EncodeMaskWord(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    const uint32_t s = emitter->HardwareRegister(Source(0).value);
    if (simdWidth == 8) {
        if (Destination(0).value == Source(0).value) return kStatusOk;
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d, 7, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, s, Source(0).subRegister & 0x7F, kTypeUD);
        return emitter->AppendInstruction(w->instruction);
    }
    w->ResetToNop();
    w->SetOpcode(kOpShl);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, s + 1, 0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, 8u, kTypeUW);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w->ResetToNop();
    w->SetOpcode(kOpOr);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, d, 14, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceRegister(1, kFileGeneral, s, 0, kTypeUB);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind17Instruction::EncodeInverseMask(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d0 = emitter->HardwareRegister(Destination(0).value);
    const uint32_t d1 = emitter->HardwareRegister(Destination(1).value);
    uint32_t flagRegister, flagByte;
    FlagOperand(emitter, ExtraDestination(0).value, &flagRegister, &flagByte);
    CompilerStatus status;
    if (Destination(0).value != Source(0).value) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d0, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(0).value), 0,
                             kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    status = AppendFlagFill(emitter, flagRegister, flagByte);
    if (!StatusSucceeded(status)) return status;
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, d1, 0, kTypeUD);
    w->SetSourceImmediate(0, 1u, kTypeUD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const bool split = simdWidth == 16 &&
                       HasCompileOption(emitter->GetBackendContext(), kOptionSplitCompare);
    for (uint32_t half = 0; half < (split ? 2u : 1u); ++half) {
        w->ResetToNop();
        w->SetOpcode(kOpCompare);
        w->SetExecutionSize(split ? 3 : ExecutionSizeCodeForWidth(simdWidth));
        if (split) w->SetChannelQuarter(half);
        w->SetMaskControlEnum(0);
        w->SetConditionOrFunction(5);
        w->SetFlagRegister(ExtraDestination(0).value & 3);
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetDestinationType(kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, d1 + half, Source(0).subRegister & 0x7F, kTypeUD);
        w->SetSourceImmediate(1, 0u, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t word = GetMaskWordIndex();
    w->ResetToNop();
    w->SetOpcode(kOpAnd);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, d0, word, kTypeUW);
    w->SetSourceArchitectureRegister(0, flagRegister, flagByte);
    w->SetSourceType(0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceRegister(1, kFileGeneral, d0, word, kTypeUW);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind17Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    static const uint8_t kTypes[8] = {kTypeF, kTypeF, kTypeD, kTypeUD,
                                      kTypeW, kTypeUW, kTypeB, kTypeUB};
    if (opcode >= 322 && opcode <= 329) {
        const uint32_t modifier =
            simdWidth == 8 || simdWidth == 16 ? CompareModifier(condition) : 0;
        return EncodeCompare(emitter, opcode == 323 ? kOpCompareNaN : kOpCompare,
                             kTypes[opcode - 322], modifier, false, KindMaskMode(flags));
    }
    switch (opcode) {
        case 330: return EncodeMaskCompare(emitter, kTypeF);
        case 331: return EncodeMaskCompare(emitter, kTypeD);
        case 332: return EncodeMaskCompare(emitter, kTypeUD);
        case 333: return EncodeMaskWord(emitter);
        case 640: return EncodeInverseMask(emitter);
        default: return kStatusFailed;
    }
}

CompilerStatus CreateKind17Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t writesRegister,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return Finish(NewArenaInstruction<Kind17Instruction9>(arena, simdWidth, opcode, writesRegister,
                                                          platform),
                  out, [registerCount](Kind17Instruction* i) {
                      const CompilerStatus status = i->SetupKind(registerCount);
                      return StatusSucceeded(status) ? status : status & ~1u;
                  });
}

// ---- Kind 10 ----

bool Kind10Instruction::IsSameOperation(IRInstruction* other) {
    if (other->kindId != 10) return false;
    auto* o = static_cast<Kind10Instruction*>(other);
    return o->flagA == flagA && o->flagB == flagB && o->flagC == flagC && o->flagD == flagD &&
           o->surfaceIndex == surfaceIndex && o->samplerIndex == samplerIndex &&
           o->parameters[0] == parameters[0] && o->parameters[1] == parameters[1] &&
           o->parameters[2] == parameters[2] && o->comparedWord == comparedWord;
}

CompilerStatus Kind10Instruction::SetupKind(uint32_t n) {
    const uint8_t span = static_cast<uint8_t>(n);
    uint8_t sources;
    switch (opcode) {
        case 193: case 194: case 199: sources = 2; break;
        case 196: sources = 3; break;
        case 197: sources = 4; break;
        case 200: sources = 6; break;
        default: return kStatusFailed;
    }
    sourceCount = sources;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    if (opcode == 200) {
        Source(0).registerCount = 1;
        Source(1).registerCount = 1;
        Destination(0).registerCount = static_cast<uint8_t>(4 * n);
        operandSize = 4;
        return status;
    }
    for (uint32_t i = 0; i + 1 < sources; ++i) Source(i).registerCount = 1;
    Source(sources - 1).registerCount = span;
    Destination(0).registerCount = span;
    uint32_t length = 0;
    for (uint32_t i = 0; i < AllSourceCount(); ++i) length += Source(i).registerCount;
    operandSize = static_cast<uint8_t>(length - extraSourceCount);
    return status;
}

CompilerStatus CreateGenericKind10Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                              uint8_t registerCount, IRInstruction** out,
                                              CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return Finish(NewArenaInstruction<Kind10Instruction>(arena, simdWidth, opcode), out,
                  [registerCount](Kind10Instruction* i) { return i->SetupKind(registerCount); });
}
