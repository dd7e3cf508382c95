// Constant folding and simplification of kind 16: known sources fold into
// an immediate move, one known source applies the identities and becomes an
// immediate in the last source, equal sources cancel, and immediate loads
// record their values for the instructions that follow.
#include <cmath>
#include <cstring>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/float_fold_rules.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/kind_fold_support.h"
#include "compiler/ir/register_layout.h"
#include "compiler/ir/simplify_context.h"
#include "compiler/native/conversion_rules.h"

namespace {

constexpr uint32_t kSignBit = 0x80000000u;
// Source index meaning "no second source" for the binary replacement.
constexpr int32_t kNoSecondSource = -1;
constexpr int32_t kImmediateSecond = -2;

int32_t S16(uint32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); }
int32_t S8(uint32_t x) { return static_cast<int8_t>(static_cast<uint8_t>(x)); }
uint32_t U(int32_t x) { return static_cast<uint32_t>(x); }

float F(uint32_t bits) { return FoldBitsToFloat(bits); }
uint32_t B(float f) { return FoldFloatToBits(f); }

// The integer type that a conversion from float writes: its own type in a
// plain destination, the 16-bit or byte form of it in a packed one.
EuIntegerType PackedIntegerType(bool isSigned, uint32_t packing) {
    if (packing == 0) return isSigned ? EuIntegerType::kS32 : EuIntegerType::kU32;
    if (packing == 1) return isSigned ? EuIntegerType::kS16 : EuIntegerType::kU16;
    return isSigned ? EuIntegerType::kS8 : EuIntegerType::kU8;
}

// x read as a signed or unsigned value of the packing's width (32, 16, 8);
// packing 3 reads 0.
int32_t ReadSigned(uint32_t x, uint32_t packing) {
    switch (packing) {
        case 0:
            return static_cast<int32_t>(x);
        case 1:
            return S16(x);
        case 2:
            return S8(x);
        default:
            return 0;
    }
}
uint32_t ReadUnsigned(uint32_t x, uint32_t packing) {
    switch (packing) {
        case 0:
            return x;
        case 1:
            return x & 0xFFFF;
        case 2:
            return x & 0xFF;
        default:
            return 0;
    }
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
uint32_t Log2(uint32_t v) { return static_cast<uint32_t>(__builtin_ctz(v)); }

bool IsFloatOne(uint32_t v) { return v == kFoldOne || v == kFoldMinusOne; }

struct Known {
    uint32_t found = 0;
    uint32_t value = 0;
};

// Status of a rule that changed nothing: success with bit 1.
constexpr CompilerStatus kNothingDone = kStatusOk | kStatusFailed;

}  // namespace

bool Kind16Instruction::PreservesDenormals(const SimplifyContext* context) const {
    return FoldPreservesDenormals(*this, false, context);
}

// ---- Replacement builders ----

void Kind16Instruction::CopyReplacementState(IRInstruction* fresh, bool takeChannelGroup) const {
    fresh->flags = flags;
    fresh->SetIndirectAddressComponent(indirectAddressComponent);
    fresh->spareByte8 = spareByte8;
    fresh->producerGuard = producerGuard;
    if (takeChannelGroup) fresh->channelGroup = channelGroup;
}

void Kind16Instruction::AddPredicateAndTiedSource(IRInstruction* fresh, uint32_t d) const {
    if (predicated == 0) return;
    if (extraSourceCount != 0 && fresh->extraSourceCount != 0)
        fresh->ExtraSource(0) = ExtraSource(0);
    const uint8_t span = Destination(d).registerCount;
    fresh->InsertTiedRegularSource(span);
    if (fresh->tiedSourceCount == 0) return;
    IROperand& tied = fresh->Source(fresh->FirstTiedSource());
    if (d < tiedSourceCount) {
        tied = Source(FirstTiedSource() + d);
    } else {
        tied.value = Destination(d).value;
        tied.registerCount = span;
        tied.channel = kFullWriteMask;
    }
}

namespace {

CompilerStatus Enter(IRInstruction* fresh, IRUseDefTable* table, IRInstruction** out) {
    const CompilerStatus status = fresh->RegisterInUseDefTable(table);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&fresh);
        return status & ~1u;
    }
    *out = fresh;
    return kStatusOk;
}

}  // namespace

CompilerStatus Kind16Instruction::BuildConstantMove(uint32_t value, uint32_t d,
                                                    IRUseDefTable* table, IRInstruction** out) {
    if (d >= destinationCount) return kStatusFailed;
    IRInstruction* fresh = nullptr;
    const CompilerStatus status =
        CreateKind16Instruction(arena, MapCodeToKind16Opcode(GetResultDataType()), simdWidth,
                                Destination(d).registerCount, predicated, &fresh, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    fresh->SetSourceImmediate(0, value, nullptr);
    fresh->Destination(0) = Destination(d);
    CopyReplacementState(fresh, true);
    AddPredicateAndTiedSource(fresh, d);
    return Enter(fresh, table, out);
}

CompilerStatus Kind16Instruction::BuildSourceMove(uint32_t s, uint32_t d, bool negate,
                                                  IRUseDefTable* table, IRInstruction** out) {
    if (s >= sourceCount || d >= destinationCount) return kStatusFailed;
    const IROperand& source = Source(s);
    const IROperand& destination = Destination(d);
    const bool resultNegate = source.IsNegated() != negate;
    const bool modifiers = source.IsAbsolute() || resultNegate || destination.IsSaturated() ||
                           (GetIndirectAddressComponent() & 1) != 0;
    IRInstruction* fresh = nullptr;
    CompilerStatus status;
    if (source.IsScalar() && !modifiers && predicated == 0) {
        status = CreateKind0Instruction(arena, opcode == 396 ? 27 : 28, simdWidth,
                                        destination.registerCount, &fresh, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        fresh->Source(0) = source;
        fresh->Destination(0) = destination;
        CopyReplacementState(fresh, false);
        return Enter(fresh, table, out);
    }
    if (!source.IsScalar() && !modifiers && predicated == 0 &&
        source.Packing() == destination.Packing() && table != nullptr && table->IsEnabled()) {
        // Renaming: every reader of the destination reads the source instead.
        return table->ReplaceAllUses(destination.value, source.value);
    }
    status = CreateKind16Instruction(arena, MapCodeToKind16Opcode(GetResultDataType()), simdWidth,
                                     destination.registerCount, predicated, &fresh, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IROperand copy = source;
    copy.flags = static_cast<uint8_t>(resultNegate ? copy.flags | kOperandNegate
                                                   : copy.flags & ~kOperandNegate);
    fresh->Source(0) = copy;
    fresh->Destination(0) = destination;
    CopyReplacementState(fresh, false);
    AddPredicateAndTiedSource(fresh, d);
    return Enter(fresh, table, out);
}

CompilerStatus Kind16Instruction::BuildBinaryReplacement(uint32_t newOpcode, uint32_t i, int32_t j,
                                                         uint32_t immediate, bool negate,
                                                         IRUseDefTable* table,
                                                         IRInstruction** out) {
    if (i >= sourceCount || (j >= 0 && static_cast<uint32_t>(j) >= sourceCount)) return kStatusFailed;
    IRInstruction* fresh = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, newOpcode, simdWidth, Destination(0).registerCount, predicated, &fresh, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IROperand first = Source(i);
    if (negate) first.flags ^= kOperandNegate;
    fresh->Source(0) = first;
    if (fresh->sourceCount > 1) {
        if (j >= 0)
            fresh->Source(1) = Source(static_cast<uint32_t>(j));
        else if (j == kImmediateSecond)
            fresh->SetSourceImmediate(1, immediate, nullptr);
    }
    fresh->Destination(0) = Destination(0);
    CopyReplacementState(fresh, false);
    AddPredicateAndTiedSource(fresh, 0);
    return Enter(fresh, table, out);
}

CompilerStatus Kind16Instruction::BuildTruncatingShiftDivide(uint32_t k, IRUseDefTable* table,
                                                             SimplifyContext* context,
                                                             IRInstruction** out) {
    // x / 2^n rounded toward zero is (x + ((x >> 31) >>> (32 - n))) >> n:
    // the bias 2^n - 1 is added to negative dividends only. A negative
    // divisor negates the quotient, which is exact even for x = -2^31. The
    // sequence needs temporaries and plain 32-bit operands; otherwise the
    // division stays.
    const uint32_t magnitude = (k & 0x80000000u) != 0 ? 0u - k : k;
    const uint32_t n = Log2(magnitude);
    const bool negative = (k & 0x80000000u) != 0;
    const uint32_t steps = negative ? 4 : 3;
    if (context == nullptr || context->layout == nullptr ||
        context->precedingCount + steps > SimplifyContext::kMaxPreceding || predicated != 0 ||
        Source(1).Packing() != 0 || Destination(0).Packing() != 0 || Destination(0).IsSaturated() ||
        Destination(0).registerCount == 0)
        return kStatusOk;
    const uint8_t span = Destination(0).registerCount;
    IRInstruction* made[5] = {};
    uint32_t count = 0;
    // An operand of a step: the dividend as the division reads it, or the
    // result of an earlier step, which is a plain register.
    struct Operand {
        IRInstruction* producer;
        bool negate;
    };
    auto place = [&](IRInstruction* fresh, uint32_t i, const Operand& o) {
        if (o.producer == nullptr) {
            fresh->Source(i) = Source(1);
            return;
        }
        IROperand& to = fresh->Source(i);
        to.value = o.producer->Destination(0).value;
        to.registerCount = span;
        to.channel = kIdentitySwizzle;
        if (o.negate) to.flags |= kOperandNegate;
    };
    // One step: opcode over a and b (or an immediate) into a fresh temporary,
    // or into the destination for the last step.
    auto step = [&](uint32_t op, const Operand& a, const Operand* b, uint32_t immediate,
                    bool last) -> IRInstruction* {
        IRInstruction* fresh = nullptr;
        if (!StatusSucceeded(
                CreateKind16Instruction(arena, op, simdWidth, span, 0, &fresh, platform)))
            return nullptr;
        place(fresh, 0, a);
        if (fresh->sourceCount > 1) {
            if (b != nullptr)
                place(fresh, 1, *b);
            else
                fresh->SetSourceImmediate(1, immediate, nullptr);
        }
        fresh->Destination(0) = Destination(0);
        if (!last) fresh->Destination(0).value = context->layout->TakeTemporaryRegisters(span);
        CopyReplacementState(fresh, true);
        made[count++] = fresh;
        return fresh;
    };
    const Operand x{nullptr, false};
    IRInstruction* sign = step(337, x, nullptr, 31, false);
    IRInstruction* bias = sign ? step(339, {sign, false}, nullptr, 32 - n, false) : nullptr;
    const Operand biasRead{bias, false};
    IRInstruction* sum = bias ? step(344, x, &biasRead, 0, false) : nullptr;
    IRInstruction* last = sum ? step(337, {sum, false}, nullptr, n, !negative) : nullptr;
    if (last != nullptr && negative) last = step(300, {last, true}, nullptr, 0, true);
    if (last == nullptr) {
        for (uint32_t i = 0; i < count; ++i) ReleaseInstructionReference(&made[i]);
        return kStatusOutOfMemory;
    }
    const CompilerStatus status = Enter(last, table, out);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if (StatusSucceeded(status))
            context->preceding[context->precedingCount++] = made[i];
        else
            ReleaseInstructionReference(&made[i]);
    }
    return status;
}

// ---- Immediate loads ----

CompilerStatus Kind16Instruction::RecordImmediateLoadConstants(ConstantValueMap* map) {
    if (predicated != 0 || map == nullptr) return kStatusOk;
    uint32_t immediates = 0;
    for (uint32_t i = 0; i < sourceCount; ++i)
        if (Source(i).IsImmediate()) ++immediates;
    if (immediates != destinationCount) return kStatusOk;
    for (uint32_t i = 0; i < destinationCount; ++i) {
        uint32_t value = Source(i).value;
        const IROperand& d = Destination(i);
        // A saturated float load writes its value clamped to [0, 1]; a
        // saturated integer move leaves its immediate as it is.
        const bool integerMove = opcode >= 300 && opcode <= 305;
        if (d.IsSaturated() && !integerMove)
            value = B(static_cast<float>(EuSaturateFloat(F(value))));
        if (d.registerCount == 0) continue;
        const CompilerStatus status = map->InsertValue(d.value, value);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

// ---- Dispatch ----

CompilerStatus Kind16Instruction::Simplify(IRInstruction** out, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext* context) {
    *out = nullptr;
    FoldFloatEnvironment environment;
    CompilerStatus status;
    switch (foldClass) {
        case kKind16FoldOneSource:
            if (opcode == 628) return kStatusOk;
            if (IsImmediateLoad()) return RecordImmediateLoadConstants(map);
            status = FoldOneSource(out, table, map, context);
            break;
        case kKind16FoldTwoSource:
            status = FoldTwoSource(out, table, map, context);
            break;
        case kKind16FoldThreeSource:
            status = FoldThreeSource(out, table, map, context);
            break;
        case kKind16FoldFourSource:
            status = FoldFourSource(out, table, map);
            break;
        case kKind16FoldNever:
            return kStatusOk;
        default:
            return kStatusFailed;
    }
    IRInstruction* fresh = *out;
    if (fresh != nullptr && StatusSucceeded(status) && (status & 2u) == 0 &&
        fresh->kindId == 16 && fresh->IsImmediateLoad() && fresh->opcode != 628)
        status = static_cast<Kind16Instruction*>(fresh)->RecordImmediateLoadConstants(map);
    return status;
}

// ---- One source ----

CompilerStatus Kind16Instruction::FoldOneSource(IRInstruction** out, IRUseDefTable* table,
                                                ConstantValueMap* map, SimplifyContext* context) {
    if (tiedSourceCount != 0 || sourceCount == 0 || destinationCount == 0) return kStatusOk;
    const IROperand& s = Source(0);
    Known k;
    CompilerStatus lookup = GetSourceConstantValue(0, GetSourceDataType(0), s.IsAbsolute(),
                                                   s.IsNegated(), map, &k.found, &k.value);
    if (!StatusSucceeded(lookup)) return lookup & ~1u;
    if (k.found == 0) return lookup;
    const uint32_t x = k.value;
    const float f = F(x);
    const bool sat = Destination(0).IsSaturated();
    const uint32_t sp = s.Packing(), dp = Destination(0).Packing();
    const bool preserve = PreservesDenormals(context);
    uint32_t h = 0;
    auto makeImmediate = [&]() {
        const CompilerStatus status = SetSourceImmediate(0, x, table);
        return StatusSucceeded(status) ? lookup : status;
    };
    const uint32_t op = opcode;
    if (op >= 270 && op <= 299) {
        const bool neg = static_cast<int32_t>(x) < 0;
        switch (op) {
            case 270: {
                const uint32_t w = ReadUnsigned(x, sp);
                if (dp == 1)
                    h = sat ? (x < 0x8000 ? U(S16(w)) : 0x7FFF) : U(S16(w));
                else if (dp == 2)
                    h = sat ? (x < 128 ? U(S8(w)) : 127) : U(S8(w));
                else if (dp == 0)
                    h = (sat && x >= kSignBit) ? 0x7FFFFFFF : w;
                else
                    h = w;
                break;
            }
            case 271: {
                const uint32_t r = U(ReadSigned(x, sp));
                if (dp == 1)
                    h = sat ? (neg ? 0 : x > 0xFFFF ? 0xFFFF : (r & 0xFFFF)) : (r & 0xFFFF);
                else if (dp == 2)
                    h = sat ? (neg ? 0 : x > 255 ? 255 : (r & 0xFF)) : (r & 0xFF);
                else if (dp == 0)
                    h = (sat && neg) ? 0 : r;
                else
                    h = r;
                break;
            }
            case 272: case 274: h = (sat && neg) ? 0 : x; break;
            case 273: h = (sat && x >= 0x8000) ? 0x7FFF : x; break;
            case 275: h = (sat && x >= 128) ? 127 : x; break;
            case 276: h = (sat && x >= 0x8000) ? 0x7FFF : U(S16(x)); break;
            case 277: h = (sat && neg) ? 0 : U(S16(x)); break;
            case 278: case 296: h = (sat && x >= 128) ? 127 : U(S8(x)); break;
            case 279: case 297: h = (sat && neg) ? 0 : U(S8(x)); break;
            case 280: h = sat ? (neg ? 0 : x > 0xFFFF ? 0xFFFF : (x & 0xFFFF)) : (x & 0xFFFF); break;
            case 281: case 288: h = x & 0xFFFF; break;
            case 282: case 294: h = sat ? (neg ? 0 : x > 255 ? 255 : (x & 0xFF)) : (x & 0xFF); break;
            case 283: case 290: case 295: case 299: h = x & 0xFF; break;
            case 284: h = U(S16(x)); break;
            case 285: {
                const int32_t v = static_cast<int32_t>(x);
                h = sat ? (v > 0x7FFF ? 0x7FFF : v < -0x8000 ? 0xFFFF8000 : U(S16(x))) : U(S16(x));
                break;
            }
            case 286: case 293: h = U(S8(x)); break;
            case 287: case 292: {
                const int32_t v = static_cast<int32_t>(x);
                h = sat ? (v > 127 ? 127 : v < -128 ? 0xFFFFFF80 : U(S8(x))) : U(S8(x));
                break;
            }
            case 289: h = (sat && x >= 0x10000) ? 0xFFFF : (x & 0xFFFF); break;
            case 291: case 298: h = (sat && x >= 256) ? 255 : (x & 0xFF); break;
            default: return lookup;
        }
        return BuildConstantMove(h, 0, table, out);
    }
    switch (op) {
        case 251: {
            const uint32_t top = sp == 0 ? 31 : sp == 1 ? 15 : sp == 2 ? 7 : 0;
            const uint32_t masked = top == 31 ? x : x & ((1u << (top + 1)) - 1);
            h = masked == 0 ? top + 1 : top - (31 - static_cast<uint32_t>(__builtin_clz(masked)));
            break;
        }
        case 252: {
            // The source read by its packing; the conversion saturates to
            // the destination's type, NaN giving 0, whatever the saturate
            // flag.
            float g = 0.0f;
            if (sp == 0) g = f;
            if (sp == 1) g = F(HalfToFloat(FloatToHalfTruncating(x)));
            h = EuFloatToIntegerBits(g, PackedIntegerType(true, dp));
            break;
        }
        case 253:
            h = sp == 3 ? 0 : B(EuIntegerToFloat(ReadSigned(x, sp), EuRoundingMode::kNearestEven));
            break;
        case 257:
            h = EuFloatToIntegerBits(sp <= 1 ? f : 0.0f, PackedIntegerType(false, dp));
            break;
        case 258:
            h = sp == 3 ? 0
                        : B(EuUnsignedToFloat(ReadUnsigned(x, sp), EuRoundingMode::kNearestEven));
            break;
        case 262: h = EuFloatToIntegerBits(f, EuIntegerType::kS16); break;
        case 264: h = EuFloatToIntegerBits(f, EuIntegerType::kS8); break;
        case 266: h = EuFloatToIntegerBits(f, EuIntegerType::kU16); break;
        case 268: h = EuFloatToIntegerBits(f, EuIntegerType::kU8); break;
        case 263: h = B(static_cast<float>(S16(x))); break;
        case 267: h = B(static_cast<float>(x & 0xFFFF)); break;
        case 300: case 301: case 306: h = x; break;
        case 302: h = U(S16(x)); break;
        case 303: h = x & 0xFFFF; break;
        case 304: h = U(S8(x)); break;
        case 305: h = x & 0xFF; break;
        case 307: h = B(std::cos(f)); break;
        case 317: h = B(std::sin(f)); break;
        case 308: h = B(std::pow(2.0f, f)); break;
        case 309: h = B(f - std::floor(f)); break;
        case 310:
            if (f <= 0.0f) return lookup;
            h = B(std::log10(f) / 0.30103f);
            break;
        case 311: h = FoldFloatDivide(kFoldOne, x, preserve); break;
        case 312: return makeImmediate();
        case 313: h = B(std::floor(f)); break;
        case 314:
            if (extraDestinationCount != 0) return makeImmediate();
            h = B(std::ceil(f));
            break;
        case 315:
            if (extraDestinationCount != 0) return makeImmediate();
            h = B(f >= 0.0f ? std::floor(f) : std::ceil(f));
            break;
        case 316:
            if (f <= 0.0f) return lookup;
            h = FoldFloatDivide(kFoldOne, B(std::sqrt(f)), preserve);
            break;
        case 318:
            if (f <= 0.0f) return lookup;
            h = B(std::sqrt(f));
            break;
        case 319: case 320: case 610: case 611:
            if ((flags & 0x02) != 0 && (std::isinf(f) || std::isnan(f))) return lookup;
            h = 0;
            break;
        case 321: h = ~x; break;
        // Always run between the instructions that set rounding toward zero;
        // saturated, the value is clamped to [0, 1] first.
        case 605:
            h = EuFloatToHalf(sat ? B(static_cast<float>(EuSaturateFloat(f))) : x,
                              EuRoundingMode::kTowardZero);
            break;
        case 609: h = HalfToFloat(x & 0xFFFF); break;
        case 612: h = x == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(__builtin_clz(x)); break;
        case 613: h = x == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(__builtin_ctz(x)); break;
        case 614: {
            if (x == 0 || x == 0xFFFFFFFF) {
                h = 0xFFFFFFFF;
            } else {
                const uint32_t v = (x & kSignBit) ? ~x : x;
                h = static_cast<uint32_t>(__builtin_clz(v));
            }
            break;
        }
        case 619: h = static_cast<uint32_t>(__builtin_popcount(x & 0xFF)); break;
        case 620: h = static_cast<uint32_t>(__builtin_popcount(x & 0xFFFF)); break;
        case 621: h = static_cast<uint32_t>(__builtin_popcount(ReadUnsigned(x, sp))); break;
        case 622: h = FoldReverseBits(x); break;
        case 254: case 255: case 256: case 259: case 260: case 261: case 606: case 607:
        case 608: case 630: case 631: case 635:
            return lookup;
        default:
            // Not folded. Success with bit 1: a failure here would stop the
            // pass on a conversion that is merely left to run.
            return lookup | kStatusFailed;
    }
    return BuildConstantMove(h, 0, table, out);
}

// ---- Two sources ----

CompilerStatus Kind16Instruction::DropUnusedExtraDestination(IRUseDefTable* table, bool* dropped) {
    *dropped = false;
    if (extraDestinationCount == 0 || ExtraDestination(0).registerCount == 0) return kStatusOk;
    if (table == nullptr || table->CountUses(ExtraDestination(0).value) != 0) return kStatusOk;
    CompilerStatus status = UnregisterFromUseDefTable(table);
    if (!StatusSucceeded(status)) return status & ~1u;
    ExtraDestination(0).registerCount = 0;
    status = RegisterInUseDefTable(table);
    if (!StatusSucceeded(status)) return status & ~1u;
    *dropped = true;
    return kStatusOk;
}

CompilerStatus Kind16Instruction::EqualSources(IRInstruction** out, IRUseDefTable* table) {
    if (!(opcode == 334 || opcode == 336 || opcode == 340 || opcode == 341 || opcode == 344))
        return kStatusOk;
    const IROperand& a = Source(0);
    const IROperand& b = Source(1);
    if (a.registerCount != b.registerCount || a.IsScalar() != b.IsScalar()) return kStatusOk;
    if (a.IsScalar() && a.subRegister != b.subRegister) return kStatusOk;
    if (a.registerCount != 0 && a.value != b.value) return kStatusOk;
    const bool sameAbs = a.IsAbsolute() == b.IsAbsolute();
    const bool sameNeg = a.IsNegated() == b.IsNegated();
    switch (opcode) {
        case 334:
        case 336:
            return sameAbs && sameNeg ? BuildSourceMove(0, 0, false, table, out) : kStatusOk;
        case 340:
            return sameAbs && sameNeg ? BuildConstantMove(0, 0, table, out) : kStatusOk;
        default:
            return sameAbs && !sameNeg ? BuildConstantMove(0, 0, table, out) : kStatusOk;
    }
}

CompilerStatus Kind16Instruction::FoldTwoSource(IRInstruction** out, IRUseDefTable* table,
                                                ConstantValueMap* map, SimplifyContext* context) {
    if (sourceCount < 2 || destinationCount == 0) return kStatusOk;
    const uint32_t op = opcode;
    CompilerStatus status = kStatusOk;
    // 1. A destination read by an indexed constant load keeps its producer.
    if ((op == 357 || op == 338) && table != nullptr) {
        for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
            const IROperand& d = Destination(i);
            if (d.registerCount == 0) continue;
            const uint32_t uses = table->CountUses(d.value);
            for (uint32_t n = 0; n < uses; ++n) {
                IRInstruction* user = table->GetUse(d.value, n);
                if (user != nullptr && user->kindId == 0 && user->opcode == 4) return kStatusOk;
            }
        }
    }
    // 2. x + 0 feeding a float minimum or maximum keeps its NaN behaviour.
    if (op == 341 && context != nullptr && context->addZeroCheckEnabled != 0 &&
        context->programModeValue == 3) {
        Known k;
        status = GetSourceConstantValue(1, GetSourceDataType(1), Source(1).IsAbsolute(),
                                        Source(1).IsNegated(), map, &k.found, &k.value);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (k.found != 0 && k.value == 0 && table != nullptr) {
            for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
                const IROperand& d = Destination(i);
                if (d.registerCount == 0) continue;
                const uint32_t uses = table->CountUses(d.value);
                for (uint32_t n = 0; n < uses; ++n) {
                    IRInstruction* user = table->GetUse(d.value, n);
                    if (user == nullptr) return kStatusOutOfMemory | (status & 2u);
                    if (user->opcode == 382 || user->opcode == 389) return status;
                }
            }
        }
    }
    // 3. The opcodes with rules.
    if (!(op == 334 || (op >= 336 && op <= 362) || (op >= 373 && op <= 375) ||
          (op >= 377 && op <= 396) || op == 615 || op == 616))
        return status;
    // 4. Known sources (tied sources skipped) and the denormal mode.
    Known k[2];
    for (uint32_t i = 0; i < 2; ++i) {
        if (i >= FirstTiedSource()) continue;
        const IROperand& s = Source(i);
        status = GetSourceConstantValue(i, GetSourceDataType(i), s.IsAbsolute(), s.IsNegated(),
                                        map, &k[i].found, &k[i].value);
        if (!StatusSucceeded(status)) return status & ~1u;
    }
    const bool preserve = PreservesDenormals(context);
    // 5. A predicate known to be true is dropped.
    IRInstruction* unpredicated = nullptr;
    if (kind16Mark != 0 && predicated != 0 && extraSourceCount != 0 && map != nullptr) {
        uint32_t found = 0, value = 0;
        map->FindValue(ExtraSource(0).value, &found, &value);
        if (found != 0 && value == 1) {
            const CompilerStatus created = CreateKind16Instruction(
                arena, op, simdWidth, Destination(0).registerCount, 0, &unpredicated, platform);
            if (!StatusSucceeded(created)) return created & ~1u;
            unpredicated->flags = static_cast<uint8_t>((unpredicated->flags & ~0x20) |
                                                       (flags & 0x20));
            unpredicated->channelGroup = channelGroup;
            constexpr uint8_t kPackingBits = 0xC0;
            IROperand& d = unpredicated->Destination(0);
            d.value = Destination(0).value;
            d.flags = static_cast<uint8_t>(
                (d.flags & ~(kPackingBits | kOperandImmediate)) |
                (Destination(0).flags & (kPackingBits | kOperandImmediate)));
            IROperand& s0 = unpredicated->Source(0);
            s0.value = Source(0).value;
            s0.flags = static_cast<uint8_t>((s0.flags & ~kPackingBits) |
                                            (Source(0).flags & kPackingBits));
            unpredicated->SetSourceImmediate(1, 0, nullptr);
            unpredicated->SetKind16Word(1);
            *out = unpredicated;
            if (context != nullptr) ++context->replacementCount;
        }
    }
    IRInstruction* result = nullptr;
    if (k[0].found == 0 && k[1].found == 0) {
        status = EqualSources(&result, table);
    } else if (k[0].found != 0 && k[1].found != 0) {
        const uint32_t s0 = k[0].value, s1 = k[1].value;
        const uint32_t d = (op == 357 || op == 358) ? 1 : 0;
        bool fold = true;
        uint32_t r = 0;
        switch (op) {
            case 334: r = s0 & s1; break;
            case 336: r = s0 | s1; break;
            case 340: r = s0 ^ s1; break;
            case 337: case 616: r = U(static_cast<int32_t>(s0) >> (s1 & 31)); break;
            case 338: case 615: r = s0 << (s1 & 31); break;
            case 339: r = s0 >> (s1 & 31); break;
            case 341: r = FoldFloatAdd(s0, s1, preserve); break;
            case 342: r = FoldFloatMultiply(s0, s1, preserve); break;
            case 343: r = B(std::pow(F(s0), F(s1))); break;
            case 344: case 345: case 396: r = s0 + s1; break;
            case 347: r = U(S16(s0) + S16(s1)); break;
            case 350: r = U(S8(s0) + S8(s1)); break;
            case 348: r = (s0 & 0xFFFF) + (s1 & 0xFFFF); break;
            case 351: r = (s0 & 0xFF) + (s1 & 0xFF); break;
            case 353: r = U(S16(s0) * S16(s1)); break;
            case 355: r = U(S8(s0) * S8(s1)); break;
            case 354: r = (s0 & 0xFFFF) * (s1 & 0xFFFF); break;
            case 356: r = (s0 & 0xFF) * (s1 & 0xFF); break;
            case 357:
            case 358: {
                const IROperand& high = Destination(0);
                fold = high.registerCount == 0 || table == nullptr ||
                       table->CountUses(high.value) == 0;
                r = s0 * s1;
                break;
            }
            case 359:
            case 360: {
                const int64_t divisor = static_cast<int32_t>(s0);
                const int64_t dividend = static_cast<int32_t>(s1);
                if (s1 == kSignBit && s0 == 0xFFFFFFFF) {
                    fold = false;
                } else if (divisor == 0) {
                    r = dividend >= 0 ? 0xFFFFFFFF : 0;
                } else {
                    r = static_cast<uint32_t>(op == 359 ? dividend / divisor : dividend % divisor);
                }
                break;
            }
            case 361: r = s0 == 0 ? 0xFFFFFFFF : s1 / s0; break;
            case 362: r = s0 == 0 ? 0xFFFFFFFF : s1 % s0; break;
            case 373: case 374: case 375:
                if (s0 != s1) {
                    fold = false;
                    status = SetSourceImmediate(1, s1, table);
                    if (!StatusSucceeded(status)) return status & ~1u;
                }
                r = s0;
                break;
            case 377: {
                bool dropped;
                status = DropUnusedExtraDestination(table, &dropped);
                if (!StatusSucceeded(status)) return status;
                if (extraDestinationCount != 0 && ExtraDestination(0).registerCount != 0) {
                    fold = false;
                    status = SetSourceImmediate(1, s1, table);
                    if (!StatusSucceeded(status)) return status & ~1u;
                }
                r = s0 + s1;
                break;
            }
            case 381: r = FoldFloatDivide(s0, s1, preserve); break;
            case 382: r = FoldFloatMaximum(s0, s1); break;
            case 389: r = FoldFloatMinimum(s0, s1); break;
            case 383: r = static_cast<int32_t>(s0) < static_cast<int32_t>(s1) ? s1 : s0; break;
            case 384: r = s0 < s1 ? s1 : s0; break;
            case 385: r = U(S16(s0) < S16(s1) ? S16(s1) : S16(s0)); break;
            case 387: r = U(S8(s0) < S8(s1) ? S8(s1) : S8(s0)); break;
            case 386: r = (s0 & 0xFFFF) < (s1 & 0xFFFF) ? (s1 & 0xFFFF) : (s0 & 0xFFFF); break;
            case 388: r = (s0 & 0xFF) < (s1 & 0xFF) ? (s1 & 0xFF) : (s0 & 0xFF); break;
            case 390: r = static_cast<int32_t>(s1) < static_cast<int32_t>(s0) ? s1 : s0; break;
            case 391: r = s1 < s0 ? s1 : s0; break;
            case 392: r = U(S16(s1) < S16(s0) ? S16(s1) : S16(s0)); break;
            case 394: r = U(S8(s1) < S8(s0) ? S8(s1) : S8(s0)); break;
            case 393: r = (s1 & 0xFFFF) < (s0 & 0xFFFF) ? (s1 & 0xFFFF) : (s0 & 0xFFFF); break;
            case 395: r = (s1 & 0xFF) < (s0 & 0xFF) ? (s1 & 0xFF) : (s0 & 0xFF); break;
            default: fold = false; break;
        }
        if (fold) status = BuildConstantMove(r, d, table, &result);
    } else {
        const uint32_t knownIndex = k[0].found != 0 ? 0 : 1;
        status = TwoSourcePartial(&result, table, context, knownIndex, k[knownIndex].value,
                                  preserve);
    }
    if (!StatusSucceeded(status)) {
        if (result != nullptr) ReleaseInstructionReference(&result);
        if (unpredicated != nullptr) {
            *out = nullptr;
            ReleaseInstructionReference(&unpredicated);
        }
        return status;
    }
    if (result != nullptr) {
        if (unpredicated != nullptr) ReleaseInstructionReference(&unpredicated);
        *out = result;
    }
    return status;
}

CompilerStatus Kind16Instruction::TwoSourcePartial(IRInstruction** out, IRUseDefTable* table,
                                                   SimplifyContext* context, uint32_t knownIndex,
                                                   uint32_t k, bool preserve) {
    const uint32_t op = opcode;
    const uint32_t o = 1 - knownIndex;
    switch (op) {
        case 343: case 350: case 351: case 355: case 356: case 360: case 362: case 379:
        case 380: case 385: case 386: case 387: case 388: case 392: case 393: case 394:
        case 395:
            return kStatusOk;
        case 346: case 349: case 352:
            return kNothingDone;
        case 337: case 338: case 339: case 615: case 616:
            if (knownIndex == 0) return k == 0 ? BuildConstantMove(0, 0, table, out) : kStatusOk;
            if (k == 0) return BuildSourceMove(0, 0, false, table, out);
            break;
        case 359:
        case 361:
            if (knownIndex == 1) return k == 0 ? BuildConstantMove(0, 0, table, out) : kStatusOk;
            if (k == 0) return kStatusOk;
            if (op == 361) {
                if (k == 1) return BuildSourceMove(1, 0, false, table, out);
                if (IsPowerOfTwo(k))
                    return BuildBinaryReplacement(339, 1, kImmediateSecond, Log2(k), false, table,
                                                  out);
                return kStatusOk;
            }
            // A signed division by -1 or 1 is a (negated) move; by a larger
            // power of two a shift sequence that rounds toward zero.
            if (k == 1 || k == 0xFFFFFFFF)
                return BuildSourceMove(1, 0, k == 0xFFFFFFFF, table, out);
            if (IsPowerOfTwo((k & 0x80000000u) != 0 ? 0u - k : k))
                return BuildTruncatingShiftDivide(k, table, context, out);
            return kStatusOk;
        case 381:
            if (knownIndex == 0) {
                if (k == kFoldOne)
                    return BuildBinaryReplacement(311, 1, kNoSecondSource, 0, false, table, out);
                return kStatusOk;
            }
            if (IsFloatOne(k)) return BuildSourceMove(0, 0, k == kFoldMinusOne, table, out);
            if ((flags & 0x06) == 0 && (context == nullptr || context->programModeValue != 3))
                return BuildBinaryReplacement(342, 0, kImmediateSecond,
                                              FoldFloatDivide(kFoldOne, k, preserve), false, table,
                                              out);
            return kStatusOk;
        case 373:
        case 374:
        case 375:
            if (knownIndex == 0) SetIndirectAddressComponent(GetIndirectAddressComponent() ^ 1);
            break;
        case 334: case 336: case 340: case 341: case 342: case 344: case 345: case 347:
        case 348: case 353: case 354: case 357: case 358: case 377: case 378: case 382:
        case 383: case 384: case 389: case 390: case 391: case 396:
            break;
        default:
            return kStatusOk;
    }
    // The common step: the known source becomes an immediate in the last slot.
    if (knownIndex == 0 && !IsCommutative()) return kStatusOk;
    CompilerStatus status = SetSourceImmediate(knownIndex, k, table);
    if (!StatusSucceeded(status)) return status & ~1u;
    status = kStatusOk;
    const bool highUnused = Destination(0).registerCount == 0;
    switch (op) {
        case 341:
            if ((k & 0x7FFFFFFF) == 0) status = BuildSourceMove(o, 0, false, table, out);
            break;
        case 342:
            if ((k & 0x7FFFFFFF) == 0)
                status = BuildConstantMove(0, 0, table, out);
            else if (IsFloatOne(k))
                status = BuildSourceMove(o, 0, k == kFoldMinusOne, table, out);
            break;
        case 344: case 345: case 347: case 348: case 396:
            if (k == 0) status = BuildSourceMove(o, 0, false, table, out);
            break;
        case 377: {
            bool dropped;
            status = DropUnusedExtraDestination(table, &dropped);
            if (StatusSucceeded(status) &&
                (extraDestinationCount == 0 || ExtraDestination(0).registerCount == 0) && k == 0)
                status = BuildSourceMove(o, 0, false, table, out);
            break;
        }
        case 353:
            if (k == 1 || k == 0xFFFFFFFF)
                status = BuildSourceMove(o, 0, k == 0xFFFFFFFF, table, out);
            else if (k == 0)
                status = BuildConstantMove(0, 0, table, out);
            break;
        case 354:
            if (k == 1)
                status = BuildSourceMove(o, 0, false, table, out);
            else if (k == 0)
                status = BuildConstantMove(0, 0, table, out);
            break;
        case 357:
        case 358:
            if (!highUnused) break;
            if (k == 1 || (op == 357 && k == 0xFFFFFFFF))
                status = BuildSourceMove(o, 1, k == 0xFFFFFFFF, table, out);
            else if (k == 0)
                status = BuildConstantMove(0, 1, table, out);
            break;
        default:
            break;
    }
    if (!StatusSucceeded(status)) return status;
    if (*out == nullptr && knownIndex == 0) {
        const IROperand first = Source(0);
        Source(0) = Source(1);
        Source(1) = first;
    }
    return status;
}

// ---- Three sources ----

CompilerStatus Kind16Instruction::FoldThreeSource(IRInstruction** out, IRUseDefTable* table,
                                                  ConstantValueMap* map,
                                                  SimplifyContext* context) {
    const uint32_t op = opcode;
    if (tiedSourceCount != 0 || op < 363 || op > 366 || sourceCount < 3) return kStatusOk;
    Known k[3];
    CompilerStatus status = kStatusOk;
    uint32_t m = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const IROperand& s = Source(i);
        status = GetSourceConstantValue(i, GetSourceDataType(i), s.IsAbsolute(), s.IsNegated(),
                                        map, &k[i].found, &k[i].value);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (k[i].found != 0) ++m;
    }
    const uint32_t s0 = k[0].value, s1 = k[1].value, s2 = k[2].value;
    auto zero = [](uint32_t v) { return (v & 0x7FFFFFFF) == 0; };
    if (op == 363) {
        const bool preserve = PreservesDenormals(context);
        if (m == 3)
            return BuildConstantMove(FoldFloatFusedMultiplyAdd(s0, s1, s2, preserve), 0, table,
                                     out);
        if (m == 2 && k[2].found != 0) {
            const uint32_t kv = k[0].found != 0 ? s0 : s1;
            const uint32_t o = k[0].found != 0 ? 1 : 0;
            if (zero(kv)) return BuildConstantMove(s2, 0, table, out);
            if (IsFloatOne(kv)) {
                if (zero(s2)) return BuildSourceMove(o, 0, kv == kFoldMinusOne, table, out);
                return BuildBinaryReplacement(341, o, kImmediateSecond, s2, kv == kFoldMinusOne,
                                              table, out);
            }
            if (zero(s2)) return BuildBinaryReplacement(342, o, kImmediateSecond, kv, false, table,
                                                        out);
            return status;
        }
        if (m == 2) {
            if (zero(s0) || zero(s1)) return BuildSourceMove(2, 0, false, table, out);
            return BuildBinaryReplacement(341, 2, kImmediateSecond,
                                          FoldFloatMultiply(s0, s1, preserve), false, table, out);
        }
        if (m == 1 && k[2].found != 0) {
            if (zero(s2)) return BuildBinaryReplacement(342, 0, 1, 0, false, table, out);
            return status;
        }
        if (m == 1) {
            const uint32_t kv = k[0].found != 0 ? s0 : s1;
            const uint32_t o = k[0].found != 0 ? 1 : 0;
            if (zero(kv)) return BuildSourceMove(2, 0, false, table, out);
            if (IsFloatOne(kv))
                return BuildBinaryReplacement(341, o, 2, 0, kv == kFoldMinusOne, table, out);
        }
        return status;
    }
    // 364-366: 32-bit integer multiply-add.
    if (m == 3) return BuildConstantMove(s0 * s1 + s2, 0, table, out);
    const uint32_t addOpcode = op == 364 ? 344 : 345;
    if (k[0].found != 0 && k[1].found != 0) {
        if (destinationCount == 2 && Destination(1).registerCount != 0 &&
            (IsFixedRegisterDestination(0) || IsFixedRegisterDestination(1))) {
            status = UnregisterFromUseDefTable(table);
            if (!StatusSucceeded(status)) return status & ~1u;
            Destination(1).registerCount = 0;
            status = RegisterInUseDefTable(table);
            if (!StatusSucceeded(status)) return status & ~1u;
        }
        return BuildBinaryReplacement(addOpcode, 2, kImmediateSecond, s0 * s1, false, table, out);
    }
    if (k[0].found != 0) {
        IRInstruction* fresh = nullptr;
        status = CreateKind16Instruction(arena, op, simdWidth, Destination(0).registerCount,
                                         predicated, &fresh, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        fresh->Source(0) = Source(1);
        fresh->SetSourceImmediate(1, s0, nullptr);
        if (k[2].found != 0)
            fresh->SetSourceImmediate(2, s2, nullptr);
        else
            fresh->Source(2) = Source(2);
        fresh->Destination(0) = Destination(0);
        CopyReplacementState(fresh, false);
        AddPredicateAndTiedSource(fresh, 0);
        return Enter(fresh, table, out);
    }
    if (k[1].found != 0) {
        if (k[2].found != 0) {
            if (s2 != 0 || !IsPowerOfTwo(s1)) return status;
            return BuildBinaryReplacement(615, 0, kImmediateSecond, Log2(s1), false, table, out);
        }
        status = SetSourceImmediate(1, s1, table);
        return StatusSucceeded(status) ? kStatusOk : status & ~1u;
    }
    if (k[2].found != 0) {
        status = SetSourceImmediate(2, s2, table);
        return StatusSucceeded(status) ? kStatusOk : status & ~1u;
    }
    return status;
}

// ---- Four sources ----

CompilerStatus Kind16Instruction::FoldFourSource(IRInstruction** out, IRUseDefTable* table,
                                                 ConstantValueMap* map) {
    if (tiedSourceCount != 0 || opcode != 623 || sourceCount < 4) return kStatusOk;
    Known k[4];
    bool all = true;
    for (uint32_t i = 0; i < 4; ++i) {
        const IROperand& s = Source(i);
        const CompilerStatus status = GetSourceConstantValue(
            i, GetSourceDataType(i), s.IsAbsolute(), s.IsNegated(), map, &k[i].found, &k[i].value);
        if (!StatusSucceeded(status)) return status & ~1u;
        all = all && k[i].found != 0;
    }
    if (all) {
        const uint32_t width = k[0].value & 31, offset = k[1].value & 31;
        const uint32_t mask = ((1u << width) - 1u) << offset;
        return BuildConstantMove((mask & (k[2].value << offset)) | (~mask & k[3].value), 0, table,
                                 out);
    }
    if (k[1].found != 0) {
        const CompilerStatus status = SetSourceImmediate(1, k[1].value, table);
        return StatusSucceeded(status) ? kStatusOk : status & ~1u;
    }
    return kStatusOk;
}
