#include "compiler/ir/ir_kind16.h"

#include <initializer_list>

#include "compiler/ir/value_sets.h"
#include "compiler/native/native_instruction.h"

namespace {

#include "compiler/ir/kind16_conversion_table.inc"

bool In(uint32_t opcode, std::initializer_list<uint32_t> list) {
    for (uint32_t v : list)
        if (v == opcode) return true;
    return false;
}

bool IsMathOpcode(uint32_t opcode) {
    return In(opcode, {307, 308, 310, 311, 316, 317, 318, 343, 359, 360, 361, 362});
}

// The IR type of the six integer native types and F.
uint32_t IRTypeOfNative(uint32_t type) {
    switch (type) {
        case kTypeUD:
            return kIRTypeU32;
        case kTypeD:
            return kIRTypeS32;
        case kTypeUW:
            return kIRTypeU16;
        case kTypeW:
            return kIRTypeS16;
        case kTypeUB:
            return kIRTypeU8;
        case kTypeB:
            return kIRTypeS8;
        default:
            return kIRTypeFloat;
    }
}

// Source and result types of the generic opcodes (one per opcode; the
// source type answers for every source).
bool GenericTypes(uint32_t op, uint32_t* source, uint32_t* result) {
    auto both = [&](uint32_t s, uint32_t r) {
        *source = s;
        *result = r;
        return true;
    };
    auto same = [&](uint32_t t) { return both(t, t); };
    if (op == 250 || op == 251 || op == 321) return same(kIRTypeU32);
    if (op == 252) return both(kIRTypeFloat, kIRTypeS32);
    if (Between(op, 253, 256)) return both(kIRTypeS32, kIRTypeFloat);
    if (op == 257) return both(kIRTypeFloat, kIRTypeU32);
    if (Between(op, 258, 261)) return both(kIRTypeU32, kIRTypeFloat);
    if (Between(op, 262, 269)) {
        static const uint32_t kNarrow[4] = {kIRTypeS16, kIRTypeS8, kIRTypeU16, kIRTypeU8};
        const uint32_t t = kNarrow[(op - 262) / 2];
        return (op & 1) == 0 ? both(kIRTypeFloat, t) : both(t, kIRTypeFloat);
    }
    if (Between(op, 270, 299)) {
        const uint8_t* pair = kKind16IntegerConversions[op - 270];
        return both(IRTypeOfNative(pair[1]), IRTypeOfNative(pair[0]));
    }
    if (Between(op, 300, 306)) {
        static const uint32_t kMoves[7] = {kIRTypeS32, kIRTypeU32, kIRTypeS16, kIRTypeU16,
                                           kIRTypeS8,  kIRTypeU8,  kIRTypeFloat};
        return same(kMoves[op - 300]);
    }
    if (Between(op, 307, 320)) return same(kIRTypeFloat);
    switch (op) {
        case 334: case 336: case 338: case 339: case 340: case 345: case 346: case 358:
        case 361: case 362: case 366: case 375: case 384: case 391:
            return same(kIRTypeU32);
        case 335: case 348: case 349: case 354: case 368: case 386: case 393:
            return same(kIRTypeU16);
        case 337: case 344: case 357: case 359: case 360: case 364: case 365: case 374:
        case 377: case 378: case 379: case 380: case 383: case 390: case 396:
            return same(kIRTypeS32);
        case 347: case 353: case 367: case 385: case 392:
            return same(kIRTypeS16);
        case 350: case 355: case 369: case 387: case 394:
            return same(kIRTypeS8);
        case 351: case 352: case 356: case 370: case 388: case 395:
            return same(kIRTypeU8);
        case 341: case 342: case 343: case 363: case 371: case 372: case 373: case 381:
        case 382: case 389: case 422: case 703: case 704:
            return same(kIRTypeFloat);
        default:
            return false;
    }
}

uint32_t FamilySourceType(uint32_t op) {
    if (In(op, {577, 579, 580, 581, 584, 585, 587, 588, 589, 590, 591, 592, 598, 599, 699, 700,
                706, 707}))
        return kIRTypeDouble;
    if (In(op, {659, 660, 661, 662, 663, 664, 666, 667, 668, 687, 688, 689, 690, 691, 692, 693,
                698, 702}))
        return kIRTypeU64;
    if (In(op, {651, 652, 656, 657, 658, 665, 681, 682, 683, 684, 685, 686, 694, 697, 701}))
        return kIRTypeS64;
    if (In(op, {594, 612, 613, 617, 621, 622, 623, 624, 625, 627, 630, 631, 632, 633, 634, 635,
                636, 637, 670, 676}))
        return kIRTypeU32;
    if (In(op, {595, 614, 615, 616, 618, 669, 675})) return kIRTypeS32;
    if (In(op, {597, 620, 629, 672, 678})) return kIRTypeU16;
    if (In(op, {596, 671, 677})) return kIRTypeS16;
    if (In(op, {601, 619, 674, 680})) return kIRTypeU8;
    if (In(op, {600, 673, 679})) return kIRTypeS8;
    return kIRTypeFloat;
}

uint32_t FamilyResultType(uint32_t op) {
    if (In(op, {577, 578, 579, 580, 581, 584, 585, 587, 593, 594, 595, 596, 597, 600, 601, 604,
                701, 702, 706, 707}))
        return kIRTypeDouble;
    if (In(op, {588, 605, 606, 607, 608, 609, 610, 611, 697, 698, 703, 704, 705, 708, 709}))
        return kIRTypeFloat;
    if (In(op, {659, 660, 661, 662, 675, 676, 677, 678, 679, 680, 694, 696, 700})) return kIRTypeU64;
    if (In(op, {651, 652, 653, 656, 657, 658, 663, 664, 665, 666, 667, 668, 669, 670, 671, 672,
                673, 674, 693, 695, 699}))
        return kIRTypeS64;
    if (In(op, {589, 612, 613, 617, 621, 622, 623, 624, 625, 627, 628, 630, 631, 632, 633, 634,
                635, 636, 637, 682, 688}))
        return kIRTypeU32;
    if (In(op, {590, 614, 615, 616, 618, 681, 687})) return kIRTypeS32;
    if (In(op, {592, 620, 629, 684, 690})) return kIRTypeU16;
    if (In(op, {591, 683, 689})) return kIRTypeS16;
    if (In(op, {599, 619, 686, 692})) return kIRTypeU8;
    if (In(op, {598, 685, 691})) return kIRTypeS8;
    return kIRTypeNone;
}

void AddRegister(BitSet* set, const IROperand& destination, uint32_t* changed) {
    if (!destination.IsPresent() || set->TestBit(destination.value)) return;
    set->SetBit(destination.value);
    *changed = 1;
}

bool IsPowerOfTwo(uint32_t d) { return d != 0 && (d & (d - 1)) == 0; }

}  // namespace

uint32_t Kind16FoldClassOf(uint32_t op) {
    if (Between(op, 251, 321) || Between(op, 605, 609) || Between(op, 612, 614) ||
        Between(op, 619, 622) || Between(op, 629, 631) || op == 635)
        return kKind16FoldOneSource;
    if (op == 334 || Between(op, 336, 345) || op == 347 || op == 348 || op == 350 || op == 351 ||
        Between(op, 353, 362) || Between(op, 373, 375) || op == 377 || op == 379 ||
        Between(op, 381, 396) || op == 615 || op == 616)
        return kKind16FoldTwoSource;
    if (Between(op, 363, 370) || op == 422 || op == 617 || op == 618 || op == 632 || op == 633 ||
        op == 636 || op == 705)
        return kKind16FoldThreeSource;
    if (op == 623 || op == 634 || op == 637) return kKind16FoldFourSource;
    return kKind16FoldNever;
}

uint32_t MapCodeToKind16Opcode(uint32_t dataType) {
    switch (dataType) {
        case kIRTypeS8:
            return 304;
        case kIRTypeU8:
            return 305;
        case kIRTypeS16:
            return 302;
        case kIRTypeU16:
            return 303;
        case kIRTypeS32:
            return 300;
        case kIRTypeS64:
            return 652;
        case kIRTypeFloat:
            return 306;
        case kIRTypeDouble:
            return 577;
        default:
            return 301;
    }
}

Kind16Instruction::Kind16Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                     uint8_t predicated, const CompilerPlatformRecord& platform)
    : IRInstruction(arena, 16, simdWidth, opcode),
      predicated(predicated),
      platform(platform),
      foldClass(Kind16FoldClassOf(opcode)) {}

bool Kind16Instruction::IsImmediateLoad() {
    if (opcode == 250 || opcode == 604 || opcode == 628) return true;
    return Between(opcode, 300, 306) && sourceCount != 0 && Source(0).IsImmediate();
}

bool Kind16Instruction::IsCommutative() {
    return Between(opcode, 373, 375) || IsCommutativeOpcode(opcode);
}

bool Kind16Instruction::IsOpcodeGroup46() {
    if (IsMathFunctionOperation()) return false;
    if (ReadsChannelOutsideWriteMask()) return true;
    if (extraDestinationCount != 0 || IsImmediateLoad() || tiedSourceCount != 0 ||
        operandSize != 0)
        return false;
    for (uint32_t i = 0; i < AllSourceCount(); ++i)
        if (Source(i).Packing() != 0) return false;
    for (uint32_t i = 0; i < AllDestinationCount(); ++i)
        if (Destination(i).Packing() != 0) return false;
    return opcode == 341 || opcode == 342;
}

bool Kind16Instruction::IsOpcodeGroup47() {
    if (IsMathFunctionOperation()) return false;
    for (uint32_t i = 0; i < AllSourceCount(); ++i)
        if (Source(i).Packing() != 0) return false;
    for (uint32_t i = 0; i < AllDestinationCount(); ++i)
        if (Destination(i).Packing() != 0) return false;
    return opcode == 341;
}

bool Kind16Instruction::HasSourceDestinationOverlap() {
    if (In(opcode, {319, 320, 335, 703, 704})) return true;
    if (IRInstruction::HasSourceDestinationOverlap()) return true;
    if (destinationCount == 0 || !Destination(0).HasHalfFlag()) return false;
    for (uint32_t i = 0; i < sourceCount; ++i)
        if (Source(i).Packing() == 0) return true;
    return false;
}

bool Kind16Instruction::IsSameOperation(IRInstruction* other) {
    return HasImplicitDestinationRead() == other->HasImplicitDestinationRead() &&
           GetIndirectAddressComponent() == other->GetIndirectAddressComponent();
}

uint32_t Kind16Instruction::GetSourceDataType(uint32_t i) {
    if (opcode == 250) return i == 0 ? kIRTypeU32 : kIRTypeDouble;
    if (opcode == 578 || opcode == 653)
        return i == 0 ? kIRTypeU32 : (opcode == 578 ? kIRTypeDouble : kIRTypeS64);
    uint32_t source, result;
    if (GenericTypes(opcode, &source, &result)) return source;
    return FamilySourceType(opcode);
}

uint32_t Kind16Instruction::GetResultDataType() {
    uint32_t source, result;
    if (GenericTypes(opcode, &source, &result)) return result;
    return FamilyResultType(opcode);
}

bool Kind16Instruction::IsHalfRegisterMove(IROperandRef, bool) {
    if (simdWidth <= 8) return false;
    for (uint32_t d = 0; d < AllDestinationCount(); ++d) {
        if (IsFixedRegisterDestination(d)) continue;
        const IROperand& o = Destination(d);
        if (o.Packing() == 0 || !o.HasHalfFlag()) return false;
    }
    for (uint32_t s = 0; s < sourceCount; ++s) {
        const IROperand& o = Source(s);
        if (o.Packing() == 0) return false;
        if ((o.flags & (kOperandHalf | kOperandScalar | kOperandImmediate)) == 0) return false;
    }
    return true;
}

uint32_t Kind16Instruction::AllowsImmediateSource() {
    if (IsMathOpcode(opcode) || IsMathFunctionOperation()) {
        const uint32_t family = platform.CoreFamily();
        return (family >= 10 && family <= 12) || family == kNextCoreFamily ? 1 : 0;
    }
    static const uint32_t kAllowed[] = {250, 251, 300, 301, 306, 307, 309, 312, 313, 314, 315,
                                        341, 342, 344, 357, 363, 364, 371, 372, 373, 374, 382,
                                        383, 389, 390, 422, 579, 580, 581, 584, 585, 587, 605,
                                        606, 607, 608, 609, 652, 656, 657, 658, 703, 704};
    for (uint32_t v : kAllowed)
        if (v == opcode) return 1;
    return 0;
}

void Kind16Instruction::AddDestinationsToRegisterSet(uint32_t d, BitSet* set, uint32_t* changed) {
    auto good = [&](uint32_t i) {
        if (i >= sourceCount) return false;
        const IROperand& s = Source(i);
        if (s.IsImmediate()) return d != 0 && s.value % d == 0;
        return s.registerCount == 0 || !set->TestBit(s.value);
    };
    auto add = [&](uint32_t i) {
        if (i < destinationCount) AddRegister(set, Destination(i), changed);
    };
    if (IsImmediateLoad() && opcode != 628) {
        if (destinationCount == 0 || (d != 0 && Source(0).value % d == 0)) return;
        add(0);
        return;
    }
    switch (opcode) {
        case 628:
            for (uint32_t i = 0; i < sourceCount; ++i) {
                const IROperand& s = Source(i);
                if (s.IsImmediate() && (d == 0 || s.value % d != 0)) {
                    add(0);
                    return;
                }
            }
            return;
        case 300:
        case 301:
            if (!good(0)) add(0);
            return;
        case 334:
            if (!good(0) && !good(1)) add(0);
            return;
        case 336: case 344: case 345: case 374: case 375: case 377: case 379: case 383:
        case 384: case 390: case 391:
            if (!(good(0) && good(1))) add(0);
            return;
        case 338: {
            if (good(0)) return;
            if (sourceCount > 1 && Source(1).IsImmediate() && IsPowerOfTwo(d)) {
                const uint32_t log = static_cast<uint32_t>(__builtin_ctz(d));
                if (Source(1).value >= log) return;
            }
            add(0);
            return;
        }
        case 357:
        case 358:
            if (good(0) || good(1)) return;
            add(1);
            return;
        case 364:
        case 366:
            if ((good(0) || good(1)) && good(2)) return;
            add(0);
            return;
        case 396: {
            if (sourceCount < 2) return;
            const IROperand& s = Source(1);
            if (s.IsImmediate() && (d == 0 || s.value % d != 0)) add(0);
            return;
        }
        default:
            IRInstruction::AddDestinationsToRegisterSet(d, set, changed);
            return;
    }
}

void Kind16Instruction::PropagateRegisterSet(BitSet* set, uint32_t* changed) {
    if (opcode == 378 || opcode == 380) {
        bool all = true;
        for (uint32_t i = 0; i < AllDestinationCount(); ++i) {
            const IROperand& o = Destination(i);
            if (o.IsPresent() && !set->TestBit(o.value)) all = false;
        }
        if (all) return;
    }
    IRInstruction::PropagateRegisterSet(set, changed);
}

bool Kind16Instruction::IsPlainComputation() {
    return IRInstruction::IsPlainComputation() && opcode != 250 && opcode != 319 && opcode != 320;
}

CompilerStatus Kind16Instruction::EncodeMathFunction(uint32_t, NativeCodeEmitter*) {
    return kStatusFailed;
}

CompilerStatus Kind16Instruction::EncodeMathFunction2(uint32_t, uint32_t, NativeCodeEmitter*) {
    return kStatusFailed;
}

CompilerStatus Kind16Instruction::EncodeThreeSource(uint32_t, NativeCodeEmitter*) {
    return kStatusFailed;
}

CompilerStatus Kind16Instruction::SetupKind(uint32_t n) {
    const uint8_t span = static_cast<uint8_t>(n);
    const uint8_t p = predicated != 0 ? 1 : 0;
    auto allocate = [&](uint8_t sources, uint8_t destinations, uint8_t extraSources,
                        uint8_t extraDestinations) {
        return AllocateOperands(sources, destinations, extraSources, extraDestinations);
    };
    auto spans = [&](uint32_t sources) {
        for (uint32_t i = 0; i < sources; ++i) Source(i).registerCount = span;
        Destination(0).registerCount = span;
    };
    CompilerStatus status;
    const uint32_t op = opcode;
    if (op == 250) {
        status = allocate(1, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 0;
        Destination(0).registerCount = span;
    } else if (op == 312 || op == 314 || op == 315) {
        status = allocate(p ? 2 : 1, 1, p, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(p ? 2 : 1);
    } else if (Between(op, 251, 321)) {
        status = allocate(1, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(1);
    } else if (op == 334 || Between(op, 336, 340) || Between(op, 342, 356) ||
               Between(op, 359, 362) || op == 396) {
        status = allocate(2, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(2);
    } else if (op == 335) {
        status = allocate(5, 1, 0, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t i = 0; i < 5; ++i) Source(i).registerCount = 1;
        Destination(0).registerCount = 1;
    } else if (op == 341) {
        // Room for a third source: the predicate moves into the third slot's
        // successor, so a later multiply-add needs no new block.
        status = allocate(3, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (p) {
            Source(2) = Source(3);
            Source(3).registerCount = 0;
        }
        sourceCount = 2;
        spans(2);
    } else if (op == 357 || op == 358) {
        status = allocate(2, 2, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(2);
        Destination(1).registerCount = span;
    } else if (Between(op, 363, 370)) {
        status = allocate(3, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(3);
    } else if (op == 371 || op == 372) {
        const uint8_t count = op == 371 ? 6 : 8;
        status = allocate(count, 1, p, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(count);
    } else if (Between(op, 373, 375) || op == 378 || op == 380) {
        status = allocate(2, 1, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(2);
    } else if (op == 377 || op == 379) {
        status = allocate(2, 1, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        spans(2);
    } else if (op == 703 || op == 704) {
        status = allocate(2, 1, 0, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
        Source(1).registerCount = static_cast<uint8_t>(2 * n);
        Destination(0).registerCount = span;
    } else {
        return kStatusFailed;
    }
    return status;
}

void Kind16Instruction::ConvertAddToMultiplyAdd() {
    OpenSourceSlotOne();
    foldClass = kKind16FoldThreeSource;
    opcode = opcode == 341 ? 363 : 581;
}

void Kind16Instruction::MakeUniform() {
    for (uint32_t i = 0; i < AllDestinationCount(); ++i)
        if (Destination(i).registerCount >= 2) Destination(i).registerCount = 1;
    for (uint32_t i = 0; i < extraSourceCount; ++i)
        if (ExtraSource(i).registerCount >= 2) ExtraSource(i).registerCount = 1;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        const IROperand& s = Source(i);
        if (s.registerCount != 0) SetSourceRegister(i, s.value, s.subRegister);
    }
    flags |= kInstructionAllChannels;
    simdWidth = 8;
    spareByte8 = 2;
}

CompilerStatus Kind16Instruction::SetupSized(uint32_t bytes, uint32_t registerCount,
                                             uint8_t flag) {
    byteSize = bytes;
    sizedFlag = flag;
    destinationCount = 1;
    sourceCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Destination(0).registerCount = static_cast<uint8_t>(registerCount);
    Destination(0).channel = kFullWriteMask;
    Source(0).registerCount = static_cast<uint8_t>(registerCount);
    Source(0).channel = kIdentitySwizzle;
    return kStatusOk;
}

// ---- Family classes ----

bool Kind16Instruction9::IsMathFunctionOperation() { return IsMathOpcode(opcode); }

bool Kind16Instruction9::IsOpcodeGroup9() {
    return opcode == 610 || opcode == 611 || Kind16Instruction::IsOpcodeGroup9();
}

bool Kind16Instruction9::IsOpcodeGroup10() {
    return !Between(opcode, 605, 609) && Kind16Instruction::IsOpcodeGroup10();
}

bool Kind16Instruction9::HasSourceDestinationOverlap() {
    if (Between(opcode, 364, 370) || opcode == 376 || opcode == 623) return true;
    if (Between(opcode, 605, 637) && opcode != 626) return IRInstruction::HasSourceDestinationOverlap();
    return Kind16Instruction::HasSourceDestinationOverlap();
}

bool Kind16Instruction9::IsPureFullWriteComputation() {
    if (Between(opcode, 631, 637)) return false;
    return IRInstruction::IsPureFullWriteComputation();
}

bool Kind16Instruction9::IsFixedRegisterDestination(uint32_t i) {
    switch (opcode) {
        case 357: case 358:
            return i == 2;
        case 364: case 366: case 634: case 637:
            return i == 1;
        case 632: case 636:
            return i != 0;
        default:
            return false;
    }
}

uint32_t Kind16Instruction9::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    if (IsFixedRegisterDestination(i)) return 1;
    return IRInstruction::GetDestinationRegisterClass(i, upper);
}

bool Kind16Instruction9::IsNonCopyInstruction() {
    return opcode != 611 && !Between(opcode, 627, 630);
}

bool Kind16Instruction9::IsPlainComputation() {
    return Kind16Instruction::IsPlainComputation() && !Between(opcode, 631, 637);
}

bool Kind16Instruction9::KeepsFullWidth() {
    return opcode == 376 || opcode == 629 || Between(opcode, 631, 637);
}

CompilerStatus Kind16Instruction9::SetupKind(uint32_t n) {
    // Operand layouts of the family opcodes: sources, destinations, whether
    // a predicated instruction takes the flag as an extra source, and which
    // operands span n registers (the others span one or keep the absent
    // default record).
    enum : uint8_t { kN = 0xFF, kOne = 1, kKeep = 0 };
    struct Layout {
        uint8_t sources;
        uint8_t destinations;
        bool flag;
        uint8_t sourceSpan[4];
        uint8_t destinationSpan;
    };
    const uint32_t op = opcode;
    Layout l{};
    if (op == 357 || op == 358)
        l = {2, 3, true, {kN, kN}, kN};
    else if (op == 364 || op == 366)
        l = {3, 2, true, {kN, kN, kN}, kN};
    else if (op == 376 || op == 617 || op == 618 || op == 633)
        l = {3, 1, false, {kN, kN, kN}, kN};
    else if (Between(op, 605, 614) || Between(op, 619, 622))
        l = {1, 1, true, {kN}, kN};
    else if (op == 615 || op == 616)
        l = {2, 1, false, {kN, kN}, kN};
    else if (op == 623)
        l = {4, 1, true, {kN, kN, kN, kN}, kN};
    else if (op == 624 || op == 625)
        l = {2, 2, false, {kN, kN}, kN};
    else if (op == 627)
        l = {3, 1, false, {kOne, kKeep, kKeep}, kOne};
    else if (op == 628)
        l = {static_cast<uint8_t>(n), 1, false, {}, kOne};
    else if (op == 629)
        l = {1, 1, false, {kOne}, 2};
    else if (op == 630)
        l = {1, 1, false, {kOne}, kOne};
    else if (op == 631)
        l = {1, 2, false, {kN}, kN};
    else if (op == 632)
        l = {3, 3, false, {kN, kN, kOne}, kN};
    else if (op == 634 || op == 637)
        l = {4, 2, false, {kN, kN, kN, kN}, kN};
    else if (op == 635)
        l = {1, 2, false, {kKeep}, kN};
    else if (op == 636)
        l = {3, 3, false, {kN, kOne, kN}, kN};
    else if (Between(op, 381, 395))
        l = {2, 1, true, {kN, kN}, kN};
    else if (op == 422)
        l = {3, 1, true, {kN, kN, kN}, kN};
    else
        return Kind16Instruction::SetupKind(n);
    sourceCount = l.sources;
    destinationCount = l.destinations;
    extraSourceCount = l.flag && predicated != 0 ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    auto span = [&](uint8_t code) { return code == kN ? static_cast<uint8_t>(n) : code; };
    for (uint32_t i = 0; i < sourceCount && i < 4; ++i)
        if (l.sourceSpan[i] != kKeep) Source(i).registerCount = span(l.sourceSpan[i]);
    for (uint32_t i = 0; i < destinationCount; ++i)
        Destination(i).registerCount = span(l.destinationSpan);
    return status;
}

// ---- Factories ----

namespace {

template <typename T>
Kind16Instruction* NewKind16(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                             uint8_t predicated, const CompilerPlatformRecord& platform) {
    return NewArenaInstruction<T>(arena, simdWidth, opcode, predicated, platform);
}

// The family class of the core family; *unsupported when there is none.
Kind16Instruction* NewFamilyKind16(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                   uint8_t predicated, const CompilerPlatformRecord& platform,
                                   bool* unsupported) {
    *unsupported = false;
    switch (platform.CoreFamily()) {
        case 9:
            return NewKind16<Kind16Instruction9>(arena, simdWidth, opcode, predicated, platform);
        case 10:
            return NewKind16<Kind16Instruction10>(arena, simdWidth, opcode, predicated, platform);
        case 11:
        case kNextCoreFamily:
            return NewKind16<Kind16Instruction11>(arena, simdWidth, opcode, predicated, platform);
        case 12:
            return NewKind16<Kind16Instruction12>(arena, simdWidth, opcode, predicated, platform);
        default:
            *unsupported = true;
            return nullptr;
    }
}

}  // namespace

void WriteWholeDestinations(IRInstruction* instruction) {
    if (instruction->destinationCount == 0) return;
    IROperand& d = instruction->Destination(0);
    if (d.registerCount != 0 && d.channel == 0) d.channel = kFullWriteMask;
}

CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t predicated,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    *out = nullptr;
    bool unsupported = false;
    Kind16Instruction* instruction =
        NewFamilyKind16(arena, simdWidth, opcode, predicated, platform, &unsupported);
    if (unsupported) return 6;
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupKind(registerCount);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    WriteWholeDestinations(held);
    *out = held;
    return status;
}

CompilerStatus CreateSizedKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                            uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                            CompilerPlatformRecord platform) {
    *out = nullptr;
    bool unsupported = false;
    Kind16Instruction* instruction = NewFamilyKind16(arena, 0, opcode, 0, platform, &unsupported);
    if (unsupported) return 6;
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupSized(firstSize, secondSize, flag);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}
