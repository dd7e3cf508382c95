#include "compiler/ir/ir_kind8.h"

#include "compiler/ir/value_sets.h"

namespace {

// Source and result types of 118-186 and 213; false for the others.
bool TableTypes(uint32_t op, uint32_t* source, uint32_t* result) {
    auto set = [&](uint32_t s, uint32_t r) {
        *source = s;
        *result = r;
        return true;
    };
    constexpr uint32_t F = kIRTypeFloat, D = kIRTypeS32, UD = kIRTypeU32;
    switch (op) {
        case 118: return set(UD, UD);
        case 119: return set(kIRTypeNone, F);
        case 120: return set(F, D);
        case 121: return set(D, F);
        case 122: return set(kIRTypeS16, D);
        case 123: return set(kIRTypeS8, D);
        case 124: return set(kIRTypeS8, F);
        case 125: return set(kIRTypeU8, F);
        case 126: return set(kIRTypeU8, UD);
        case 127: return set(kIRTypeS16, F);
        case 128: return set(kIRTypeU16, F);
        case 129: return set(F, UD);
        case 130: return set(UD, F);
        case 131: return set(D, D);
        case 132: return set(F, F);
        case 133: return set(UD, UD);
        case 148: return set(UD, UD);
        case 150: case 151: case 184: return set(kIRTypeNone, F);
        case 152: case 154: case 159: case 160: case 162: case 163: case 164: case 174:
        case 177: case 178: case 182: case 186:
            return set(UD, UD);
        case 153: case 161: case 168: case 173: case 175: case 176: case 181: case 185:
            return set(D, D);
        case 165: case 166: case 167: case 169: case 170: case 171: case 172: case 179:
        case 180: case 183:
            return set(F, F);
        case 213: return set(kIRTypeS8, UD);
        default:
            if (Between(op, 134, 147)) return set(F, F);
            return false;
    }
}

bool FamilyTypes(uint32_t op, uint32_t* source, uint32_t* result) {
    auto set = [&](uint32_t s, uint32_t r) {
        *source = s;
        *result = r;
        return true;
    };
    constexpr uint32_t F = kIRTypeFloat, D = kIRTypeS32, UD = kIRTypeU32, DF = kIRTypeDouble;
    switch (op) {
        case 187: case 190: case 206: case 232: case 247: return set(F, F);
        case 188: case 191: case 235: case 236: case 237: case 239: return set(D, D);
        case 189: case 192: case 233: case 234: case 238: return set(UD, UD);
        case 214: case 215: case 216: case 217: case 218: case 221: case 222: case 248:
        case 249:
            return set(DF, DF);
        case 224: return set(DF, kIRTypeNone);
        case 225: return set(DF, F);
        case 226: return set(DF, UD);
        case 227: return set(DF, D);
        case 228: return set(F, DF);
        case 229: return set(UD, DF);
        case 230: return set(D, DF);
        case 231: return set(F, kIRTypeHalf);
        default:
            if (Between(op, 240, 244)) return set(UD, UD);
            return false;
    }
}

bool ImmediateColumn(uint32_t op) {
    switch (op) {
        case 118: case 119: case 120: case 129: case 131: case 132: case 133: case 136:
        case 139: case 140: case 141: case 142: case 143: case 144: case 150: case 151:
        case 165: case 166: case 168: case 169: case 170: case 171: case 172: case 173:
        case 180: case 181: case 183: case 184: case 185: case 186:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool IsKind8MathOpcode(uint32_t op) {
    return op == 134 || op == 135 || op == 137 || op == 138 || Between(op, 145, 147) ||
           op == 167 || Between(op, 175, 179) || op == 247;
}

uint32_t Kind8FoldClassOf(uint32_t op) {
    if (op == 118 || op == 119) return kKind8FoldImmediateLoad;
    if (Between(op, 120, 148) || op == 179 || Between(op, 231, 235) || op == 240 || op == 241)
        return kKind8FoldOneSource;
    if (op == 152 || Between(op, 159, 168) || Between(op, 173, 178) || op == 183 ||
        Between(op, 185, 192) || op == 236 || op == 237 || op == 247)
        return kKind8FoldTwoSource;
    if (op == 180 || op == 206 || op == 218 || op == 238 || op == 239) return kKind8FoldThreeSource;
    if (op == 242) return kKind8FoldBitFieldInsert;
    return kKind8FoldNever;
}

Kind8Instruction::Kind8Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                   uint8_t predicated, const CompilerPlatformRecord& platform)
    : IRInstruction(arena, 8, simdWidth, opcode),
      predicated(predicated),
      platform(platform),
      foldClass(Kind8FoldClassOf(opcode)) {}

bool Kind8Instruction::IsCommutative() {
    switch (opcode) {
        case 159: case 160: case 164: case 165: case 166: case 168: case 173: case 174:
        case 183: case 185: case 186: case 187: case 188: case 189: case 190: case 191:
        case 192: case 216: case 217: case 221: case 222: case 224: case 243:
            return true;
        default:
            return false;
    }
}

bool Kind8Instruction::HasSourceDestinationOverlap() {
    // A select moves its tied source's kept channels into the destination
    // before it reads its sources (as a predicated instruction does, whose
    // tied source covers every channel): a source in the destination's
    // registers would be read overwritten.
    if (tiedSourceCount != 0 && Between(opcode, 183, 186)) return true;
    return opcode == 139 || opcode == 140 || IRInstruction::HasSourceDestinationOverlap();
}

bool Kind8Instruction::IsOpcodeGroup51(uint32_t d, uint32_t flag) {
    if (Between(opcode, 122, 128)) return false;
    return flag != 0 || !IsFixedRegisterDestination(d);
}

bool Kind8Instruction::IsSameOperation(IRInstruction* other) {
    return HasImplicitDestinationRead() == other->HasImplicitDestinationRead() &&
           GetIndirectAddressComponent() == other->GetIndirectAddressComponent();
}

uint32_t Kind8Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t) {
    return (AllChannels() || IsFixedRegisterDestination(i)) ? 1 : 2;
}

uint32_t Kind8Instruction::GetSourceDataType(uint32_t) {
    uint32_t source, result;
    if (TableTypes(opcode, &source, &result) || FamilyTypes(opcode, &source, &result))
        return source;
    return kIRTypeFloat;
}

uint32_t Kind8Instruction::GetResultDataType() {
    uint32_t source, result;
    if (TableTypes(opcode, &source, &result) || FamilyTypes(opcode, &source, &result))
        return result;
    return kIRTypeNone;
}

uint32_t Kind8Instruction::AllowsImmediateSource() {
    if (IsKind8MathOpcode(opcode) || IsMathFunctionOperation()) {
        const uint32_t family = platform.CoreFamily();
        return (family >= 10 && family <= 12) || family == kNextCoreFamily ? 1 : 0;
    }
    return opcode <= 232 && ImmediateColumn(opcode) ? 1 : 0;
}

bool Kind8Instruction::IsPlainComputation() {
    return IRInstruction::IsPlainComputation() && opcode != 118 && opcode != 119;
}

void Kind8Instruction::ConvertToMultiplyAdd() {
    OpenSourceSlotOne();
    foldClass = kKind8FoldThreeSource;
    opcode = opcode == 165 ? 180 : 218;
}

CompilerStatus Kind8Instruction::SetupKind(uint32_t n) {
    const uint8_t span = static_cast<uint8_t>(n);
    const uint8_t p = predicated != 0 ? 1 : 0;
    const uint32_t op = opcode;
    uint8_t sources, destinations = 1, extraSources = p, extraDestinations = 0;
    // Spans: source span for every regular source, destination 0 span, and
    // the span of a second (scratch) destination.
    uint8_t sourceSpan = 1, destinationSpan = 1, secondSpan = 0;
    if (op == 118 || op == 119) {
        sources = 1;
        sourceSpan = 0;
        destinationSpan = span;
    } else if (op == 120 || op == 121 || Between(op, 129, 133) || op == 148 || op == 213) {
        sources = 1;
        sourceSpan = destinationSpan = span;
    } else if (Between(op, 122, 128)) {
        sources = 1;
        extraSources = 0;
        sourceSpan = destinationSpan = span;
    } else if (op == 134 || op == 135 || op == 137 || op == 138 || Between(op, 145, 147)) {
        sources = 1;
        destinationSpan = span;
        if (ScratchDestination(1) != 0) {
            destinations = 2;
            secondSpan = 2;
        }
    } else if (op == 136 || op == 179) {
        sources = 1;
        destinationSpan = span;
    } else if (op == 139 || op == 140) {
        sources = 1;
        destinations = 2;
        extraDestinations = 1;
        secondSpan = op == 139 ? 8 : 7;
    } else if (Between(op, 141, 144)) {
        sources = 1;
        extraSources = 0;
        extraDestinations = 1;
    } else if (op == 150 || op == 151 || Between(op, 152, 154) || op == 184) {
        sources = 2;
        if (op == 184) extraSources = 1;
    } else if (Between(op, 159, 164) || op == 166 || Between(op, 168, 172)) {
        sources = 2;
    } else if (op == 165) {
        sources = 3;
    } else if (op == 167 || Between(op, 175, 178)) {
        sources = 2;
        destinationSpan = span;
        if (ScratchDestination(1) != 0) {
            destinations = 2;
            secondSpan = 4;
        }
    } else if (op == 173 || op == 174) {
        sources = 2;
        destinations = ScratchDestination(1) != 0 ? 3 : 2;
        secondSpan = 1;
    } else if (Between(op, 180, 182)) {
        sources = 3;
    } else if (op == 183 || op == 185 || op == 186) {
        sources = 2;
        extraSources = 1;
    } else {
        return kStatusFailed;
    }
    const CompilerStatus status =
        AllocateOperands(sources, destinations, extraSources, extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    // Sources with an operand span: 150-154 and 184 only source 0.
    const uint32_t spanned = (op == 150 || op == 151 || Between(op, 152, 154) || op == 184)
                                 ? 1
                                 : sources;
    for (uint32_t i = 0; i < spanned; ++i) Source(i).registerCount = sourceSpan;
    Destination(0).registerCount = destinationSpan;
    if (destinations >= 2) Destination(1).registerCount = secondSpan;
    if (op == 173 || op == 174) {
        Destination(1).registerCount = 1;
        if (destinations == 3) Destination(2).registerCount = 2;
    }
    if (op == 165) {
        // Room for a multiply-add's third source; the predicate follows the
        // two sources.
        if (p) {
            Source(2) = Source(3);
            Source(3).registerCount = 0;
        }
        sourceCount = 2;
    }
    return status;
}

// ---- Family classes ----

bool Kind8Instruction9::IsMathFunctionOperation() { return IsKind8MathOpcode(opcode); }

CompilerStatus Kind8Instruction9::SetupKind(uint32_t n) {
    const uint32_t op = opcode;
    uint8_t sources;
    uint8_t destinations = 1;
    // 238, 239 and 242-244 read no predicate.
    bool predicate = predicated != 0;
    uint8_t count = 1;
    if (Between(op, 187, 192) || op == 247) {
        sources = 2;
    } else if (op == 206) {
        sources = 3;
    } else if (Between(op, 231, 237) || op == 240 || op == 241) {
        sources = op == 236 || op == 237 ? 2 : 1;
        count = static_cast<uint8_t>(n);
    } else if (op == 238 || op == 239 || op == 242) {
        sources = op == 242 ? 4 : 3;
        predicate = false;
        count = static_cast<uint8_t>(n);
    } else if (op == 243 || op == 244) {
        // Result and carry, and at SIMD4 a scratch register pair.
        sources = 2;
        destinations = ScratchDestination(1) != 0 ? 3 : 2;
        predicate = false;
        count = static_cast<uint8_t>(n);
    } else if (Between(op, 141, 144)) {
        // The rounding opcodes take the predicate like the other family
        // operations and write only their result.
        sources = 1;
    } else {
        return Kind8Instruction::SetupKind(n);
    }
    sourceCount = sources;
    destinationCount = destinations;
    extraSourceCount = predicate ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t i = 0; i < sources; ++i) Source(i).registerCount = count;
    for (uint32_t d = 0; d < destinations && d < 2; ++d) Destination(d).registerCount = count;
    if (destinations == 3) Destination(2).registerCount = 2;
    return status;
}

CompilerStatus CreateKind8Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, uint8_t predicated,
                                      IRInstruction** out, CompilerPlatformRecord platform) {
    *out = nullptr;
    Kind8Instruction* instruction = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
        case 10:
            instruction =
                NewArenaInstruction<Kind8Instruction9>(arena, simdWidth, opcode, predicated, platform);
            break;
        case 11:
        case 12:
        case kNextCoreFamily:
            instruction = NewArenaInstruction<Kind8Instruction11>(arena, simdWidth, opcode,
                                                                  predicated, platform);
            break;
        default:
            return kStatusOutOfMemory;
    }
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupKind(registerCount);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}
