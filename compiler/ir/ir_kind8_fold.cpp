// Constant folding and algebraic simplification of kind 8, channel by
// channel over the written components: known sources fold into a 32-bit or
// packed vector-float immediate, one known source applies the identities or
// becomes an immediate in the last source, equal operands cancel.
#include <cmath>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/float_fold_rules.h"
#include "compiler/ir/kind_fold_support.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/conversion_rules.h"

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

float F(uint32_t bits) { return FoldBitsToFloat(bits); }
uint32_t B(float f) { return FoldFloatToBits(f); }

bool IsZero(uint32_t v) { return (v & 0x7FFFFFFFu) == 0; }

bool IsFloatResult(uint32_t op) {
    switch (op) {
        case 121: case 124: case 125: case 127: case 128: case 130: case 132: case 134:
        case 135: case 136: case 137: case 138: case 139: case 140: case 145: case 146:
        case 147: case 232:
            return true;
        default:
            return false;
    }
}

bool IsShift(uint32_t op) { return (op >= 161 && op <= 163) || op == 236 || op == 237; }
bool IsSelect(uint32_t op) { return op == 183 || op == 185 || op == 186; }

// The uniform value of the enabled channels; false when they differ.
bool Uniform(const uint32_t values[4], uint8_t mask, uint32_t* value) {
    bool first = true;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        if (first) {
            *value = values[c];
            first = false;
        } else if (values[c] != *value) {
            return false;
        }
    }
    return !first;
}

bool Packed(const uint32_t values[4], uint8_t mask, uint32_t* packed) {
    uint32_t masked[4];
    for (uint32_t c = 0; c < 4; ++c) masked[c] = ((mask >> c) & 1) ? values[c] : 0;
    return PackVectorFloat(masked, packed);
}

}  // namespace

bool Kind8Instruction::PreservesDenormals(const SimplifyContext* context) const {
    return FoldPreservesDenormals(*this, true, context);
}

uint8_t Kind8Instruction::FoldWriteMask() const {
    const uint32_t d = (opcode == 173 || opcode == 174) ? 1 : 0;
    if (d >= destinationCount) return 0;
    return Destination(d).channel & 0xF;
}

bool Kind8Instruction::ChannelValues(uint32_t s, uint8_t mask, ConstantValueMap* map,
                                     uint32_t values[4], CompilerStatus* status) {
    const IROperand& o = Source(s);
    bool known = true;
    for (uint32_t c = 0; c < 4; ++c) {
        values[c] = 0;
        if (((mask >> c) & 1) == 0) continue;
        if (o.IsImmediate()) {
            values[c] = o.value;
            continue;
        }
        uint32_t found = 0;
        const CompilerStatus lookup =
            GetSourceConstantBits(s, o.Select(c), GetSourceDataType(s), o.IsAbsolute(),
                                  o.IsNegated(), map, &found, &values[c]);
        if (!StatusSucceeded(lookup)) {
            *status = lookup;
            return false;
        }
        if (found == 0) known = false;
    }
    return known;
}

// ---- Replacements ----

CompilerStatus Kind8Instruction::ReplaceWithImmediate(uint32_t value, uint32_t d,
                                                      IRInstruction** out) {
    if (d >= destinationCount) return kStatusFailed;
    const uint8_t count = (opcode == 139 || opcode == 140) ? Source(0).registerCount
                                                           : Destination(d).registerCount;
    IRInstruction* fresh = nullptr;
    const CompilerStatus status =
        CreateKind8Instruction(arena, 118, simdWidth, count, predicated, &fresh, platform);
    if (!StatusSucceeded(status)) return status;
    IROperand& dst = fresh->Destination(0);
    const IROperand& mine = Destination(d);
    if (mine.registerCount != 0) dst.value = mine.value;
    dst.channel = mine.channel;
    // A saturated immediate move clamps its value as a float; an integer
    // result already is what its saturated destination receives.
    const uint8_t saturate =
        GetResultDataType() == kIRTypeFloat ? (mine.subRegister & kOperandSaturate) : 0;
    dst.subRegister = static_cast<uint8_t>((dst.subRegister & ~kOperandSaturate) | saturate);
    fresh->SetSourceImmediate(0, value, nullptr);
    if (predicated != 0 && extraSourceCount != 0 && fresh->extraSourceCount != 0) {
        fresh->ExtraSource(0).value = ExtraSource(0).value;
        fresh->ExtraSource(0).channel = ExtraSource(0).channel;
    }
    fresh->SetIndirectAddressComponent(predicateInverted);
    fresh->flags = flags;
    for (uint32_t t = d; t < tiedSourceCount && fresh->tiedSourceCount < fresh->destinationCount;
         ++t) {
        const IROperand& tied = Source(FirstTiedSource() + t);
        if (tied.registerCount == 0) continue;
        fresh->InsertTiedRegularSource(tied.registerCount);
        IROperand& added = fresh->Source(fresh->FirstTiedSource() + fresh->tiedSourceCount - 1);
        added.value = tied.value;
        added.channel = tied.channel;
    }
    *out = fresh;
    return status;
}

CompilerStatus Kind8Instruction::ReplaceWithPackedImmediate(uint32_t packed, uint32_t d,
                                                            IRInstruction** out) {
    const CompilerStatus status = ReplaceWithImmediate(packed, d, out);
    if (StatusSucceeded(status) && *out != nullptr) {
        // The same move, as the packed vector-float load.
        auto* fresh = static_cast<Kind8Instruction*>(*out);
        fresh->opcode = 119;
    }
    return status;
}

CompilerStatus Kind8Instruction::ReplaceWithSourceMove(IRInstruction** out, uint32_t s, uint32_t d,
                                                       bool toggle, IRUseDefTable* table,
                                                       uint32_t newOpcode) {
    if (s >= FirstTiedSource() || d >= destinationCount) return kStatusOk;
    const IROperand& source = Source(s);
    const IROperand& destination = Destination(d);
    const bool negate = source.IsNegated() != toggle;
    const bool absolute = source.IsAbsolute();
    const bool saturate = destination.IsSaturated();
    // Renaming: every reader of the destination reads the source instead. Not
    // for predicated instructions or tied sources, whose channels outside the
    // mask keep the old value.
    if (!negate && !absolute && !saturate && predicateInverted == 0 && predicated == 0 &&
        tiedSourceCount == 0 && (source.flags & kOperandReplicated) == 0 &&
        source.channel == kIdentitySwizzle && (destination.channel & 0xF) == kFullWriteMask &&
        table != nullptr && table->IsEnabled()) {
        const CompilerStatus status = table->ReplaceAllUses(destination.value, source.value);
        removed = 1;
        return status;
    }
    IRInstruction* fresh = nullptr;
    CompilerStatus status = CreateKind8Instruction(arena, newOpcode, simdWidth,
                                                   destination.registerCount, predicated, &fresh,
                                                   platform);
    if (!StatusSucceeded(status)) return status;
    status = UnregisterFromUseDefTable(table);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&fresh);
        return status;
    }
    IROperand& s0 = fresh->Source(0);
    s0.flags = static_cast<uint8_t>(s0.flags & ~(kOperandNegate | kOperandAbsolute));
    if (negate) s0.flags |= kOperandNegate;
    if (absolute) s0.flags |= kOperandAbsolute;
    fresh->SetIndirectAddressComponent(predicateInverted);
    if (source.registerCount != 0) s0.value = source.value;
    if ((source.flags & kOperandReplicated) != 0) {
        s0.flags |= kOperandReplicated;
        s0.subRegister = source.subRegister;
        s0.registerCount = source.registerCount;
    }
    s0.channel = source.channel;
    IROperand& d0 = fresh->Destination(0);
    if (destination.registerCount != 0) d0.value = destination.value;
    d0.channel = destination.channel;
    d0.subRegister = static_cast<uint8_t>((d0.subRegister & ~kOperandSaturate) |
                                          (destination.subRegister & kOperandSaturate));
    for (uint32_t e = 0; e < extraSourceCount && e < fresh->extraSourceCount; ++e) {
        fresh->ExtraSource(e).value = ExtraSource(e).value;
        fresh->ExtraSource(e).channel = ExtraSource(e).channel;
    }
    fresh->flags = flags;
    for (uint32_t t = 0; t < tiedSourceCount && fresh->tiedSourceCount < fresh->destinationCount;
         ++t) {
        const IROperand& tied = Source(FirstTiedSource() + t);
        if (tied.registerCount == 0 || (tied.channel & 0xF) == 0) continue;
        fresh->InsertTiedRegularSource(tied.registerCount);
        IROperand& added = fresh->Source(fresh->FirstTiedSource() + fresh->tiedSourceCount - 1);
        added.value = tied.value;
        added.channel = tied.channel;
    }
    status = fresh->RegisterInUseDefTable(table);
    *out = fresh;
    return status;
}

CompilerStatus Kind8Instruction::ReplaceWithOperation(IRInstruction** out, uint32_t s, uint32_t s2,
                                                      uint32_t value, bool immediate, bool negate,
                                                      bool predicateToggle, uint32_t newOpcode,
                                                      uint32_t d) {
    if (s >= FirstTiedSource() || d >= destinationCount) return kStatusFailed;
    IRInstruction* fresh = nullptr;
    CompilerStatus status = CreateKind8Instruction(arena, newOpcode, simdWidth,
                                                   Destination(d).registerCount, predicated, &fresh,
                                                   platform);
    if (!StatusSucceeded(status)) return status;
    auto copySource = [](IROperand& to, const IROperand& from, bool flip) {
        to.flags = static_cast<uint8_t>(to.flags & ~(kOperandNegate | kOperandAbsolute));
        if (from.IsNegated() != flip) to.flags |= kOperandNegate;
        if (from.IsAbsolute()) to.flags |= kOperandAbsolute;
        if (from.registerCount != 0) to.value = from.value;
        if ((from.flags & kOperandReplicated) != 0) {
            to.flags |= kOperandReplicated;
            to.subRegister = from.subRegister;
            to.registerCount = from.registerCount;
        }
        to.channel = from.channel;
    };
    copySource(fresh->Source(0), Source(s), negate);
    fresh->SetIndirectAddressComponent(
        static_cast<uint8_t>(predicateToggle ? predicateInverted ^ 1 : predicateInverted));
    if (!immediate && fresh->sourceCount >= 2) {
        if (s2 >= FirstTiedSource()) {
            ReleaseInstructionReference(&fresh);
            return kStatusFailed;
        }
        copySource(fresh->Source(1), Source(s2), false);
    }
    IROperand& d0 = fresh->Destination(0);
    d0.value = Destination(d).value;
    d0.channel = Destination(d).channel;
    d0.subRegister = static_cast<uint8_t>((d0.subRegister & ~kOperandSaturate) |
                                          (Destination(d).subRegister & kOperandSaturate));
    for (uint32_t e = 0; e < extraSourceCount && e < fresh->extraSourceCount; ++e) {
        fresh->ExtraSource(e).value = ExtraSource(e).value;
        fresh->ExtraSource(e).channel = ExtraSource(e).channel;
    }
    fresh->flags = flags;
    if (immediate && fresh->sourceCount >= 2) fresh->SetSourceImmediate(1, value, nullptr);
    if (d < tiedSourceCount) {
        const IROperand& tied = Source(FirstTiedSource() + d);
        if (tied.registerCount != 0) {
            fresh->InsertTiedRegularSource(tied.registerCount);
            IROperand& added = fresh->Source(fresh->FirstTiedSource());
            added.value = tied.value;
            added.channel = tied.channel;
        }
    }
    *out = fresh;
    return status;
}

// ---- Dispatch ----

CompilerStatus Kind8Instruction::RecordImmediateLoad(ConstantValueMap* map) {
    if (predicated != 0 || map == nullptr || destinationCount == 0) return kStatusOk;
    uint32_t immediates = 0;
    for (uint32_t i = 0; i < sourceCount; ++i)
        if (Source(i).IsImmediate()) ++immediates;
    if (immediates != destinationCount) return kStatusOk;
    for (uint32_t d = 0; d < destinationCount; ++d)
        if (Destination(d).IsSaturated()) return kStatusOk;
    for (uint32_t d = 0; d < destinationCount; ++d) {
        const IROperand& dst = Destination(d);
        const uint32_t immediate = Source(d).value;
        for (uint32_t r = 0; r < dst.registerCount; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (((dst.channel >> c) & 1) == 0) continue;
                const uint32_t value = opcode == 119 ? UnpackVectorFloat(immediate, c) : immediate;
                const CompilerStatus status = SetComponentValue(map, dst.value + r, c, value);
                if (!StatusSucceeded(status)) return status;
            }
        }
    }
    return kStatusOk;
}

CompilerStatus Kind8Instruction::Simplify(IRInstruction** out, IRUseDefTable* table,
                                          ConstantValueMap* map, SimplifyContext* context) {
    *out = nullptr;
    FoldFloatEnvironment environment;
    CompilerStatus status;
    switch (foldClass) {
        case kKind8FoldImmediateLoad:
            return RecordImmediateLoad(map);
        case kKind8FoldOneSource:
            status = FoldOneSource(out, map, context);
            break;
        case kKind8FoldTwoSource:
            status = FoldTwoSource(out, table, map, context);
            break;
        case kKind8FoldThreeSource:
            status = FoldThreeSource(out, table, map, context);
            break;
        case kKind8FoldBitFieldInsert:
            status = FoldBitFieldInsert(out, table, map);
            break;
        default:
            return kStatusOk;
    }
    IRInstruction* fresh = *out;
    if (fresh != nullptr && StatusSucceeded(status) && (status & 2u) == 0 && fresh->kindId == 8 &&
        fresh->IsImmediateLoad())
        status = static_cast<Kind8Instruction*>(fresh)->RecordImmediateLoad(map);
    return status;
}

CompilerStatus Kind8Instruction::ReplaceWithResults(const uint32_t results[4], uint8_t mask,
                                                    uint32_t d, bool floatResult,
                                                    IRInstruction** out) {
    uint32_t value;
    if (Uniform(results, mask, &value)) return ReplaceWithImmediate(value, d, out);
    uint32_t packed;
    if (floatResult && Packed(results, mask, &packed))
        return ReplaceWithPackedImmediate(packed, d, out);
    return kStatusOk;
}

// ---- One source ----

CompilerStatus Kind8Instruction::FoldOneSource(IRInstruction** out, ConstantValueMap* map,
                                               SimplifyContext* context) {
    const uint8_t mask = FoldWriteMask();
    if (mask == 0 || sourceCount == 0) return kStatusOk;
    uint32_t x[4];
    CompilerStatus status = kStatusOk;
    if (!ChannelValues(0, mask, map, x, &status)) return status;
    const bool preserve = PreservesDenormals(context);
    const bool saturate = Destination(0).IsSaturated();
    uint32_t r[4] = {0, 0, 0, 0};
    const uint32_t op = opcode;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        const uint32_t v = x[c];
        const float f = F(v);
        switch (op) {
            // Float to integer saturates to the type, NaN giving 0.
            case 120: r[c] = EuFloatToIntegerBits(f, EuIntegerType::kS32); break;
            case 129: r[c] = EuFloatToIntegerBits(f, EuIntegerType::kU32); break;
            case 121:
                r[c] = B(EuIntegerToFloat(static_cast<int32_t>(v), EuRoundingMode::kNearestEven));
                break;
            case 130: r[c] = B(EuUnsignedToFloat(v, EuRoundingMode::kNearestEven)); break;
            case 122: r[c] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); break;
            case 123: r[c] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); break;
            case 126: r[c] = v & 0xFF; break;
            case 124: r[c] = B(static_cast<float>(static_cast<int8_t>(v))); break;
            case 125: r[c] = B(static_cast<float>(v & 0xFF)); break;
            case 127: r[c] = B(static_cast<float>(static_cast<int16_t>(v))); break;
            case 128: r[c] = B(static_cast<float>(v & 0xFFFF)); break;
            case 131: case 132: case 133: r[c] = v; break;
            case 134: r[c] = B(std::cos(f)); break;
            case 146: r[c] = B(std::sin(f)); break;
            case 135: r[c] = B(std::pow(2.0f, f)); break;
            case 136: r[c] = B(f - std::floor(f)); break;
            case 137:
                if (f <= 0.0f) return kStatusOk;
                r[c] = B(std::log10(f) / 0.30103f);
                break;
            case 138: r[c] = FoldFloatDivide(kFoldOne, v, preserve); break;
            case 139:
                if (std::fabs(f) > 1.0f) return kStatusOk;
                r[c] = B(std::acos(f));
                break;
            case 140: r[c] = B(std::atan(f)); break;
            case 145:
                if (f <= 0.0f) return kStatusOk;
                r[c] = FoldFloatDivide(kFoldOne, B(std::sqrt(f)), preserve);
                break;
            case 147:
                if (f <= 0.0f) return kStatusOk;
                r[c] = B(std::sqrt(f));
                break;
            case 148: r[c] = ~v; break;
            // Always run between the instructions that set rounding toward
            // zero; saturated, the value is clamped to [0, 1] first.
            case 231:
                r[c] = EuFloatToHalf(saturate ? B(static_cast<float>(EuSaturateFloat(f))) : v,
                                     EuRoundingMode::kTowardZero);
                break;
            case 232: r[c] = HalfToFloat(v & 0xFFFF); break;
            case 233: r[c] = v == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(__builtin_clz(v)); break;
            case 234: r[c] = v == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(__builtin_ctz(v)); break;
            case 235: {
                const uint32_t w = (v & kSignBit) ? ~v : v;
                r[c] = w == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(__builtin_clz(w));
                break;
            }
            case 240: r[c] = static_cast<uint32_t>(__builtin_popcount(v)); break;
            case 241: r[c] = FoldReverseBits(v); break;
            default:
                // 141-144 and 179 are never folded.
                return kStatusOk;
        }
    }
    return ReplaceWithResults(r, mask, 0, IsFloatResult(op), out);
}

// ---- Two sources ----

CompilerStatus Kind8Instruction::SameOperand(IRInstruction** out, IRUseDefTable* table) {
    const uint32_t op = opcode;
    if (!(op == 159 || op == 160 || op == 164 || op == 165 || op == 168)) return kStatusOk;
    const IROperand& a = Source(0);
    const IROperand& b = Source(1);
    constexpr uint8_t kKindBits = kOperandScalar | kOperandReplicated;
    if (a.registerCount != b.registerCount || (a.flags & kKindBits) != (b.flags & kKindBits))
        return kStatusOk;
    if ((a.flags & kKindBits) != 0 && a.subRegister != b.subRegister) return kStatusOk;
    if (a.registerCount != 0 && a.value != b.value) return kStatusOk;
    if (a.channel != b.channel) return kStatusOk;
    const bool sameNeg = a.IsNegated() == b.IsNegated();
    const bool sameAbs = a.IsAbsolute() == b.IsAbsolute();
    if (op == 159 || op == 160)
        return sameNeg && sameAbs ? ReplaceWithSourceMove(out, 0, 0, false, table, 131) : kStatusOk;
    if (op == 164) return sameNeg && sameAbs ? ReplaceWithImmediate(0, 0, out) : kStatusOk;
    return sameAbs && !sameNeg ? ReplaceWithImmediate(0, 0, out) : kStatusOk;
}

CompilerStatus Kind8Instruction::OneConstant(IRInstruction** out, IRUseDefTable* table,
                                             uint32_t k, const uint32_t values[4], uint8_t mask,
                                             bool* replaced) {
    *replaced = false;
    const uint32_t op = opcode;
    const uint32_t o = 1 - k;
    if (op == 152 || op == 167 || (op >= 175 && op <= 178)) return kStatusOk;
    if (!(op >= 159 && op <= 166) && op != 168 && op != 173 && op != 174 && !IsSelect(op) &&
        !(op >= 187 && op <= 192) && op != 236 && op != 237 && op != 247)
        return kStatusOk;
    CompilerStatus status = kStatusOk;
    auto done = [&](CompilerStatus s) {
        *replaced = *out != nullptr;
        return s;
    };
    uint32_t g;
    if (!Uniform(values, mask, &g)) {
        uint32_t packed;
        if ((op == 165 || op == 166 || op == 183) && Packed(values, mask, &packed)) {
            const uint32_t newOpcode = op == 165 ? 150 : op == 166 ? 151 : 184;
            return done(ReplaceWithOperation(out, o, 0, packed, true, false,
                                             op == 183 && k == 0, newOpcode, 0));
        }
        return kStatusOk;
    }
    if (op == 247) {
        if (k == 0 && g == kFoldOne)
            return done(ReplaceWithOperation(out, 1, 0, 0, false, false, false, 138, 0));
        return kStatusOk;
    }
    if (IsShift(op)) {
        if (k == 0) return g == 0 ? done(ReplaceWithImmediate(0, 0, out)) : kStatusOk;
        if (g == 0) return done(ReplaceWithSourceMove(out, 0, 0, false, table, 131));
    } else if (op == 165) {
        if (IsZero(g)) return done(ReplaceWithSourceMove(out, o, 0, false, table, 132));
    } else if (op == 168) {
        if (g == 0) return done(ReplaceWithSourceMove(out, o, 0, false, table, 131));
    } else if (op == 166) {
        if (IsZero(g)) return done(ReplaceWithImmediate(0, 0, out));
        if (g == kFoldOne) return done(ReplaceWithSourceMove(out, o, 0, false, table, 132));
        if (g == kFoldMinusOne) return done(ReplaceWithSourceMove(out, o, 0, true, table, 132));
    } else if (op == 173 || op == 174) {
        // Only the low word may be rewritten: the high word must be unread.
        const IROperand& high = Destination(0);
        const bool highUnused =
            high.registerCount == 0 || table == nullptr || table->CountUses(high.value) == 0;
        if (highUnused) {
            if (g == 1 || (op == 173 && g == 0xFFFFFFFF))
                return done(ReplaceWithSourceMove(out, o, 1, g == 0xFFFFFFFF, table, 131));
            IRInstruction* fresh = nullptr;
            if (g == 0)
                status = ReplaceWithImmediate(0, 1, &fresh);
            else if (g >= 2 && g <= 0xFFFE)
                status = ReplaceWithOperation(&fresh, o, 0, g, true, false, false,
                                              op == 173 ? 153 : 154, 1);
            if (!StatusSucceeded(status)) return status;
            if (fresh != nullptr) {
                // The instruction takes its constant as an immediate too.
                status = SetSourceImmediate(k, g, table);
                if (k == 0) {
                    const IROperand first = Source(0);
                    Source(0) = Source(1);
                    Source(1) = first;
                }
                *out = fresh;
                *replaced = true;
                return status;
            }
        }
    }
    // The constant becomes an immediate in the last slot (unless one is
    // there already).
    if ((k == 0 && IsShift(op)) || Source(1).IsImmediate()) return kStatusOk;
    if (k == 1 || IsCommutative()) {
        if (IsSelect(op) && k == 0) predicateInverted ^= 1;
        status = SetSourceImmediate(k, g, table);
        if (!StatusSucceeded(status)) return status;
        if (k == 0) {
            const IROperand first = Source(0);
            Source(0) = Source(1);
            Source(1) = first;
        }
    }
    return status;
}

CompilerStatus Kind8Instruction::FoldTwoSource(IRInstruction** out, IRUseDefTable* table,
                                               ConstantValueMap* map, SimplifyContext* context) {
    const uint32_t op = opcode;
    if (op == 152 || sourceCount < 2) return kStatusOk;
    const uint8_t mask = FoldWriteMask();
    if (mask == 0) return kStatusOk;
    uint32_t a[4], b[4];
    CompilerStatus status = kStatusOk;
    const bool knownA = ChannelValues(0, mask, map, a, &status);
    if (!StatusSucceeded(status)) return status;
    const bool knownB = ChannelValues(1, mask, map, b, &status);
    if (!StatusSucceeded(status)) return status;
    const bool preserve = PreservesDenormals(context);
    if (knownA && knownB) {
        const bool highRead = (op == 173 || op == 174) && table != nullptr &&
                              Destination(0).registerCount != 0 &&
                              table->CountUses(Destination(0).value) != 0;
        uint32_t r[4] = {0, 0, 0, 0};
        bool fold = !highRead;
        for (uint32_t c = 0; c < 4 && fold; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t x = a[c], y = b[c];
            switch (op) {
                case 159: r[c] = x & y; break;
                case 160: r[c] = x | y; break;
                case 164: r[c] = x ^ y; break;
                case 161: case 237: r[c] = static_cast<uint32_t>(static_cast<int32_t>(x) >> (y & 31)); break;
                case 162: case 236: r[c] = x << (y & 31); break;
                case 163: r[c] = x >> (y & 31); break;
                case 165: r[c] = FoldFloatAdd(x, y, preserve); break;
                case 166: r[c] = FoldFloatMultiply(x, y, preserve); break;
                case 247: r[c] = FoldFloatDivide(x, y, preserve); break;
                case 167: r[c] = B(std::pow(F(x), F(y))); break;
                case 168: r[c] = x + y; break;
                case 173: case 174: r[c] = x * y; break;
                case 175:
                case 176: {
                    const int64_t n = static_cast<int32_t>(x), dvs = static_cast<int32_t>(y);
                    if (x == kSignBit && y == 0xFFFFFFFF) {
                        fold = false;
                    } else if (dvs == 0) {
                        r[c] = n >= 0 ? 0xFFFFFFFF : 0;
                    } else {
                        r[c] = static_cast<uint32_t>(op == 175 ? n / dvs : n % dvs);
                    }
                    break;
                }
                case 177: r[c] = y == 0 ? 0xFFFFFFFF : x / y; break;
                case 178: r[c] = y == 0 ? 0xFFFFFFFF : x % y; break;
                case 183: case 185: case 186:
                    if (x != y) fold = false;
                    r[c] = x;
                    break;
                case 187: r[c] = FoldFloatMaximum(x, y); break;
                case 190: r[c] = FoldFloatMinimum(x, y); break;
                case 188: r[c] = static_cast<int32_t>(x) < static_cast<int32_t>(y) ? y : x; break;
                case 189: r[c] = x < y ? y : x; break;
                case 191: r[c] = static_cast<int32_t>(y) < static_cast<int32_t>(x) ? y : x; break;
                case 192: r[c] = y < x ? y : x; break;
                default: fold = false; break;
            }
        }
        if (fold) {
            const uint32_t d = (op == 173 || op == 174) ? 1 : 0;
            uint32_t value;
            if (Uniform(r, mask, &value)) return ReplaceWithImmediate(value, d, out);
            const bool packable = op == 165 || op == 166 || op == 167 || op == 187 ||
                                  op == 190 || op == 247;
            uint32_t packed;
            if (packable && Packed(r, mask, &packed)) return ReplaceWithPackedImmediate(packed, d, out);
            return kStatusOk;
        }
        if (IsSelect(op) && !Source(0).IsImmediate() && !Source(1).IsImmediate()) {
            bool replaced = false;
            status = OneConstant(out, table, 0, a, mask, &replaced);
            if (!StatusSucceeded(status) || replaced) return status;
            if (!Source(0).IsImmediate() && !Source(1).IsImmediate())
                return OneConstant(out, table, 1, b, mask, &replaced);
        }
        return kStatusOk;
    }
    if (!knownA && !knownB) return SameOperand(out, table);
    bool replaced = false;
    return knownA ? OneConstant(out, table, 0, a, mask, &replaced)
                  : OneConstant(out, table, 1, b, mask, &replaced);
}

// ---- Three sources ----

CompilerStatus Kind8Instruction::FoldThreeSource(IRInstruction** out, IRUseDefTable* table,
                                                 ConstantValueMap* map, SimplifyContext* context) {
    const uint32_t op = opcode;
    if ((op != 180 && op != 206) || sourceCount < 3) return kStatusOk;
    const uint8_t mask = FoldWriteMask();
    if (mask == 0) return kStatusOk;
    uint32_t v[3][4];
    bool known[3];
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 0; s < 3; ++s) {
        known[s] = ChannelValues(s, mask, map, v[s], &status);
        if (!StatusSucceeded(status)) return status;
    }
    const bool preserve = PreservesDenormals(context);
    if (known[0] && known[1] && known[2]) {
        uint32_t r[4] = {0, 0, 0, 0};
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t a = v[0][c], b = v[1][c], x = v[2][c];
            if (op == 180) {
                r[c] = FoldFloatAdd(FoldFloatMultiply(a, b, preserve), x, preserve);
            } else {
                const uint32_t oneMinusA = FoldFloatAdd(kFoldOne, a ^ kSignBit, preserve);
                r[c] = FoldFloatAdd(FoldFloatMultiply(b, a, preserve),
                                    FoldFloatMultiply(x, oneMinusA, preserve), preserve);
            }
        }
        return ReplaceWithResults(r, mask, 0, true, out);
    }
    uint32_t g[3] = {0, 0, 0};
    bool uniform[3];
    for (uint32_t s = 0; s < 3; ++s) uniform[s] = known[s] && Uniform(v[s], mask, &g[s]);
    auto zero = [&](uint32_t s) { return uniform[s] && IsZero(g[s]); };
    auto one = [&](uint32_t s) { return uniform[s] && (g[s] == kFoldOne || g[s] == kFoldMinusOne); };
    uint32_t packed;
    if (op == 206) {
        if (!known[0] || known[1] || known[2]) return kStatusOk;
        bool allZero = true, allOne = true;
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            if (!IsZero(v[0][c])) allZero = false;
            if (v[0][c] != kFoldOne) allOne = false;
        }
        if (allZero) return ReplaceWithSourceMove(out, 2, 0, false, table, 132);
        if (allOne) return ReplaceWithSourceMove(out, 1, 0, false, table, 132);
        return kStatusOk;
    }
    if (known[0] && known[1]) {
        if (zero(0) || zero(1)) return ReplaceWithSourceMove(out, 2, 0, false, table, 132);
        uint32_t products[4] = {0, 0, 0, 0};
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> c) & 1) products[c] = FoldFloatMultiply(v[0][c], v[1][c], preserve);
        uint32_t h;
        if (Uniform(products, mask, &h))
            return ReplaceWithOperation(out, 2, 0, h, true, false, false, 165, 0);
        if (Packed(products, mask, &packed))
            return ReplaceWithOperation(out, 2, 0, packed, true, false, false, 150, 0);
        return kStatusOk;
    }
    if ((known[0] || known[1]) && known[2]) {
        const uint32_t m = known[0] ? 0 : 1, o = 1 - m;
        if (one(m)) {
            const bool minus = g[m] == kFoldMinusOne;
            if (zero(2)) return ReplaceWithSourceMove(out, o, 0, minus, table, 132);
            if (uniform[2]) return ReplaceWithOperation(out, o, 0, g[2], true, minus, false, 165, 0);
            if (Packed(v[2], mask, &packed))
                return ReplaceWithOperation(out, o, 0, packed, true, minus, false, 150, 0);
            return kStatusOk;
        }
        if (zero(m)) {
            if (uniform[2]) return ReplaceWithImmediate(g[2], 0, out);
            if (Packed(v[2], mask, &packed)) return ReplaceWithPackedImmediate(packed, 0, out);
            return kStatusOk;
        }
        if (zero(2)) {
            if (uniform[m]) return ReplaceWithOperation(out, o, 0, g[m], true, false, false, 166, 0);
            if (Packed(v[m], mask, &packed))
                return ReplaceWithOperation(out, o, 0, packed, true, false, false, 151, 0);
        }
        return kStatusOk;
    }
    if (known[2]) {
        if (zero(2)) return ReplaceWithOperation(out, 0, 1, 0, false, false, false, 166, 0);
        return kStatusOk;
    }
    if (known[0] || known[1]) {
        const uint32_t m = known[0] ? 0 : 1, o = 1 - m;
        if (one(m))
            return ReplaceWithOperation(out, o, 2, 0, false, g[m] == kFoldMinusOne, false, 165, 0);
        if (zero(m)) return ReplaceWithSourceMove(out, 2, 0, false, table, 132);
    }
    return kStatusOk;
}

CompilerStatus Kind8Instruction::FoldBitFieldInsert(IRInstruction** out, IRUseDefTable* table,
                                                    ConstantValueMap* map) {
    const uint8_t mask = FoldWriteMask();
    if (mask == 0 || sourceCount < 4) return kStatusOk;
    uint32_t v[4][4];
    bool known[4];
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 0; s < 4; ++s) {
        known[s] = ChannelValues(s, mask, map, v[s], &status);
        if (!StatusSucceeded(status)) return status;
    }
    if (known[0] && known[1] && known[2] && known[3]) {
        uint32_t r[4] = {0, 0, 0, 0};
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t offset = v[1][c] & 31;
            const uint32_t bits = ((1u << (v[0][c] & 31)) - 1u) << offset;
            r[c] = (bits & (v[2][c] << offset)) | (~bits & v[3][c]);
        }
        return ReplaceWithResults(r, mask, 0, false, out);
    }
    uint32_t g;
    if (known[1] && Uniform(v[1], mask, &g) && !Source(1).IsImmediate())
        return SetSourceImmediate(1, g, table);
    return kStatusOk;
}
