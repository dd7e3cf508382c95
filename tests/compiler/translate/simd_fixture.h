// The SIMD translator test fixture: a family-9 translator over a layout
// with recognisable register numbers, an owner with settable answers, and an
// evaluator that runs straight SIMD IR for one channel.
//
// Register numbers: S(i, c, h, r) = 100 + 16 i + 4 c + 2 h + r, D(i, c, h,
// r) = 300 + 16 i + 4 c + 2 h + r, P(c, h) = 450 + 2 c + h, F(n, h) = 460 +
// 2 n + h, temporaries from 500, inputs 800 + entry, outputs 900 + entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/float_fold_rules.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "tests/support/ir_dump.h"

namespace simd_test {

inline ILOperand Src(uint32_t type, uint32_t index, uint32_t swizzle = 0xE4) {
    return ILWithSwizzle(ILWithType(ILWithIndex(0, index), type), swizzle);
}
inline ILOperand Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(0, index), type), mask);
}

class Owner : public ProgramTranslatorBase {
  public:
    explicit Owner(RegisterLayout* layout)
        : ProgramTranslatorBase(nullptr, 8, layout, MakeCompilerPlatformRecord(9), 1000,
                                {false, false}) {}
    BackEndProgram* GetProgram() override { return program; }
    uint32_t QueryFragmentKeyFlagA() override { return flagA; }
    uint32_t QueryFragmentKeyFlagB() override { return flagB; }
    bool IsMainFunction() override { return main; }
    CompilerStatus AllocateLabel(uint32_t* label) override {
        *label = nextFree++;
        return kStatusOk;
    }
    CompilerStatus EmitKillEarlyExit(IRInstructionStream*) override {
        ++exits;
        // The context the exit runs in, as the watched translator has it.
        if (watched != nullptr) {
            const SimdEmitContext* c = watched->GetCurrentEmitContext();
            exitContexts.push_back(c == nullptr                       ? "none"
                                   : c->GetILInstruction() == nullptr ? "no IL"
                                                                      : "IL");
        }
        return kStatusOk;
    }
    SimdInstructionTranslator* watched = nullptr;
    std::vector<std::string> exitContexts;
    uint32_t QueryProgramInfoFlag() override { return infoFlag; }
    uint32_t GetStageValue() override { return stageValue; }
    uint32_t GetSpecialSampleOpcode() override { return specialOpcode; }
    uint32_t IsSpecialSampler(uint32_t unit) override { return unit == 3 ? 1 : 0; }
    uint32_t GetTextureDimension(uint32_t unit) override {
        auto d = dimensions.find(unit);
        if (d != dimensions.end()) return d->second;
        return unit == arrayUnit ? 5 : unit == 1 ? 4 : 2;
    }
    // Dimension codes that override the defaults above.
    std::map<uint32_t, uint32_t> dimensions;
    // The unit of a 2D texture array.
    uint32_t arrayUnit = 99;
    uint32_t GetImageKind(uint32_t) override { return imageKind; }
    uint32_t imageKind = 0;
    uint32_t GetImageEntryKind(uint32_t) override { return imageEntryKind; }
    uint32_t GetComputeTableAMask(uint32_t) override { return bufferMask; }
    uint32_t GetComputeTableAEntryKind(uint32_t) override { return bufferEntryKind; }
    uint32_t GetComputeTableAEntryField2(uint32_t) override { return bufferBase; }
    uint32_t GetTextureEntryWord1(uint32_t, uint32_t) override { return stride; }
    uint32_t imageEntryKind = 8;
    uint32_t bufferMask = 1;
    uint32_t bufferEntryKind = 6;
    uint32_t bufferBase = 0;
    uint32_t stride = 16;
    uint32_t GetFragmentKeyFieldB() override { return keyFieldB; }
    uint32_t IsInputIndexed(uint32_t r) override { return (indexedInputs >> r) & 1; }
    uint32_t IsOutputIndexed(uint32_t r) override { return r < 32 ? (indexedOutputs >> r) & 1 : 0; }
    uint32_t indexedOutputs = 0;
    // The output table's answers: its query, the rows of indexed access
    // (bit per row) and the highest such row.
    uint32_t QueryOutputTable(uint32_t, uint32_t) override { return outputQuery; }
    uint32_t QueryOutputTableSlot1(uint32_t r) override {
        return r < 32 ? (indexedOutputRows >> r) & 1 : 0;
    }
    uint32_t GetOutputTableValue() override { return highestOutputRow; }
    uint32_t outputQuery = 0;
    uint32_t indexedOutputRows = 0;
    uint32_t highestOutputRow = 0;
    uint32_t GetInputHighestIndex() override { return highestInput; }
    uint32_t GetInputCounterA() override { return inputSlots; }
    bool NeedsFullRegisterMode() override { return fullRegisterMode; }
    CompilerStatus NoteKillInstruction() override {
        ++kills;
        return killSupport ? kStatusOk : kStatusFailed;
    }
    uint32_t QuerySamplerKeyBitA(uint32_t) override { return yuv; }
    uint32_t QuerySamplerKeyBitC(uint32_t) override { return extraResult; }
    uint32_t QuerySamplerKeyBitB(uint32_t) override { return colourSpace; }
    uint32_t QuerySamplerKeyBitD(uint32_t) override { return dropLod; }
    uint32_t GetSamplerKeyMode(uint32_t) override { return killMode; }
    uint32_t GetSamplerKeyModeB(uint32_t unit) override { return unit == planarUnit ? planes : 0; }
    void RemapTextureUnit(uint32_t, uint32_t* first, uint32_t* second) override {
        *first = 11;
        *second = 12;
    }
    uint32_t GetFragmentKeyFieldA() override { return compareFunction; }
    uint32_t colourSpace = 0;
    uint32_t dropLod = 0;
    uint32_t killMode = 0;
    uint32_t planarUnit = 99;
    uint32_t planes = 0;
    uint32_t compareFunction = 8;
    uint32_t kills = 0;
    bool killSupport = true;
    uint32_t yuv = 0;
    uint32_t extraResult = 0;
    uint32_t indexedInputs = 0;
    uint32_t highestInput = 0;
    uint32_t inputSlots = 0;
    bool fullRegisterMode = false;
    BackEndProgram* program = nullptr;
    uint32_t infoFlag = 0;
    uint32_t stageValue = 1;
    uint32_t specialOpcode = 467;
    uint32_t keyFieldB = 0;
    uint32_t flagA = 0;
    uint32_t flagB = 0;
    bool main = true;
    uint32_t nextFree = 5000;
    uint32_t exits = 0;
    // Targets: label 7000 + target number; the targets below 32 whose bit
    // is set in flaggedTargets answer the compute bit.
    CompilerStatus LookupComputeEntry(uint32_t key, uint32_t* value) override {
        *value = 7000 + key;
        return kStatusOk;
    }
    uint32_t TestComputeBit(uint32_t bit) override {
        return bit < 32 ? (flaggedTargets >> bit) & 1 : 0;
    }
    uint32_t flaggedTargets = 0;
};

struct Simd : ::testing::Test {
    Simd() : layout(1, 8, 8, 8, 0), stream(&arena), owner(&layout) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 2000;
        TranslatorRegisterNames::Simd& n = layout.names.simd;
        for (uint32_t e = 0; e < 144; ++e) {
            n.sourceStaging[e] = 100 + e;
            n.destinationStaging[e] = 300 + e;
        }
        for (uint32_t e = 0; e < 8; ++e) n.predicate[e] = 450 + e;
        for (uint32_t e = 0; e < 28; ++e) n.flags[e] = 460 + e;
        // The flag of each half that double selects and carries use, as
        // the compile drivers name it.
        layout.names.auxiliaryRegisters[0] = 488;
        layout.names.auxiliaryRegisters[1] = 489;
        n.temporaryBase = 500;
        for (uint32_t e = 0; e < 128; ++e) {
            inputs[e] = 800 + e;
            outputs[e] = 900 + e;
        }
        n.inputRegisters = inputs;
        n.inputCount = 8;
        n.outputRegisters = outputs;
        n.outputCount = 8;
        layout.names.firstCallRegister = 40;
        layout.names.callRegisterCount = 3;
        EXPECT_EQ(ILInstructionList::Create(&list), kStatusOk);
    }
    ~Simd() override {
        Release();
        Clear();
        ILInstructionList::Release(&list);
        if (program != nullptr) BackEndProgram::Release(&program);
    }
    void Create(uint32_t family = 9, uint32_t width = 8, uint32_t halves = 1,
                uint32_t registers = 1, bool withOwner = true) {
        Release();
        layout.names.halfCount = halves;
        layout.names.registersPerComponent = registers;
        SimdInstructionTranslator* t = nullptr;
        ASSERT_EQ(CreateSimdInstructionTranslator(nullptr, width, programType,
                                                  withOwner ? &owner : nullptr, &layout, &t,
                                                  MakeCompilerPlatformRecord(family)),
                  kStatusOk);
        translator = static_cast<SimdInstructionTranslator9*>(t);
    }
    void Release() {
        SimdInstructionTranslator* t = translator;
        translator = nullptr;
        ReleaseSimdTranslatorRef(&t);
    }
    template <typename Extra>
    uint32_t Add(uint32_t token, std::initializer_list<ILOperand> destinations,
                 std::initializer_list<ILOperand> sources, Extra extra) {
        ILInstruction* r = nullptr;
        EXPECT_EQ(list->NewInstruction(&r), kStatusOk);
        r->SetToken(token);
        uint32_t k = 0;
        for (ILOperand d : destinations) r->SetDestination(k++, d);
        k = 0;
        for (ILOperand s : sources) r->SetSource(k++, s);
        extra(*r);
        return list->Count() - 1;
    }
    uint32_t Add(uint32_t token, std::initializer_list<ILOperand> destinations = {},
                 std::initializer_list<ILOperand> sources = {}) {
        return Add(token, destinations, sources, [](ILInstruction&) {});
    }
    ILInstruction* At(uint32_t index) {
        ILInstruction* i = nullptr;
        EXPECT_TRUE(list->At(index, &i));
        return i;
    }
    CompilerStatus Translate(uint32_t index) {
        return translator->TranslateInstruction(index, list, &stream);
    }
    std::string Dump() { return DumpIRList(stream); }
    void Clear() {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    Owner owner;
    SimdInstructionTranslator9* translator = nullptr;
    ILInstructionList* list = nullptr;
    BackEndProgram* program = nullptr;
    uint32_t programType = 2;
    uint32_t inputs[128];
    uint32_t outputs[128];
};

// The IR opcodes of a stream.
inline std::vector<uint32_t> Opcodes(IRInstructionStream& s) {
    std::vector<uint32_t> out;
    for (IRInstructionListNode* n = s.Begin(); n != s.End(); n = n->next)
        out.push_back(n->instruction->opcode);
    return out;
}

// Runs a straight SIMD IR stream for one channel: every register holds one
// 32-bit value; compares write all ones or 0 to their register and flag.
struct SimdEvaluator {
    std::map<uint32_t, uint32_t> regs;
    static float F(uint32_t v) {
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    static uint32_t U(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    }
    uint32_t Read(const IROperand& o) {
        if (o.IsImmediate()) return o.value;
        return regs[o.value];
    }
    // An integer with its absolute and negate applied.
    uint32_t ReadInt(const IROperand& o) {
        uint32_t v = Read(o);
        if (!o.IsImmediate() && o.IsAbsolute() && static_cast<int32_t>(v) < 0) v = 0u - v;
        return !o.IsImmediate() && o.IsNegated() ? 0u - v : v;
    }
    float ReadFloat(const IROperand& o) {
        float f = F(Read(o));
        if (!o.IsImmediate() && o.IsAbsolute()) f = std::fabs(f);
        if (!o.IsImmediate() && o.IsNegated()) f = -f;
        return f;
    }
    // A double at register r: low word r, high word r + 1.
    double ReadDouble(const IROperand& o) {
        const uint64_t bits = uint64_t{regs[o.value]} | (uint64_t{regs[o.value + 1]} << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        if (o.IsAbsolute()) d = std::fabs(d);
        if (o.IsNegated()) d = -d;
        return d;
    }
    void WriteDouble(const IROperand& o, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        regs[o.value] = static_cast<uint32_t>(bits);
        regs[o.value + 1] = static_cast<uint32_t>(bits >> 32);
    }
    // The float-to-integer conversions of a 32-bit register, IR 252 (s32),
    // 257 (u32), 262 (s16), 264 (s8), 266 (u16) and 268 (u8): truncation
    // toward zero. To s32, NaN and values out of range give 0x80000000;
    // saturated, values from 2^31 on give 0x7FFFFFFF. To u32, the low word of
    // the 64-bit truncation (NaN and values beyond 64 bits give 0), whatever
    // the saturate. The narrow ones keep the low bits of the s32 truncation,
    // extended by their type; saturated, they clamp to the type's range.
    static uint32_t FloatToInteger(uint32_t opcode, float f, bool sat) {
        const uint32_t t = std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f
                               ? 0x80000000u
                               : static_cast<uint32_t>(static_cast<int32_t>(f));
        switch (opcode) {
            case 252:
                return sat && f >= 2147483648.0f ? 0x7FFFFFFFu : t;
            case 257:
                return std::isnan(f) || f >= 9223372036854775808.0f || f < -9223372036854775808.0f
                           ? 0u
                           : static_cast<uint32_t>(static_cast<int64_t>(f));
            case 262:
            case 264: {
                const float top = opcode == 262 ? 32767.0f : 127.0f;
                if (sat && f > top) return static_cast<uint32_t>(static_cast<int32_t>(top));
                if (sat && f < -top - 1.0f)
                    return static_cast<uint32_t>(static_cast<int32_t>(-top - 1.0f));
                return opcode == 262
                           ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(t)))
                           : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(t)));
            }
            default: {
                const uint32_t top = opcode == 266 ? 0xFFFFu : 0xFFu;
                if (sat && f > static_cast<float>(top)) return top;
                if (sat && f < 0.0f) return 0;
                return t & top;
            }
        }
    }
    // The pair operations: IR 602 (pack), 603 (unpack), 580 (multiply),
    // 581 (multiply-add), 577 (move), 588 and 593 (to and from 32-bit
    // floats), 589-592 and 594-601 (to and from integers), 578 (select by a 32-bit condition), 586
    // (compare into the flag) and 587 (select by flag); also the rounding-mode switches and IR 340.
    bool RunDouble(IRInstruction* i) {
        switch (i->opcode) {
            case 602:
                regs[i->Destination(0).value] = Read(i->Source(0));
                regs[i->Destination(0).value + 1] = Read(i->Source(1));
                return true;
            case 603: {
                const uint32_t lo = regs[i->Source(0).value], hi = regs[i->Source(0).value + 1];
                regs[i->Destination(0).value] = lo;
                if (i->destinationCount > 1) regs[i->Destination(1).value] = hi;
                return true;
            }
            case 580:
                WriteDouble(i->Destination(0), ReadDouble(i->Source(0)) * ReadDouble(i->Source(1)));
                return true;
            case 581:
                // Fused: one rounding.
                WriteDouble(i->Destination(0),
                            std::fma(ReadDouble(i->Source(0)), ReadDouble(i->Source(1)),
                                     ReadDouble(i->Source(2))));
                return true;
            case 578:
                WriteDouble(i->Destination(0), ReadInt(i->Source(0)) != 0
                                                   ? ReadDouble(i->Source(1))
                                                   : ReadDouble(i->Source(2)));
                return true;
            case 586: {
                const double a = ReadDouble(i->Source(0)), b = ReadDouble(i->Source(1));
                bool r = false;
                switch (static_cast<Kind17Instruction*>(i)->GetCondition()) {
                    case 1:
                        r = a > b;
                        break;
                    case 2:
                        r = a == b;
                        break;
                    case 3:
                        r = a >= b;
                        break;
                    case 4:
                        r = a < b;
                        break;
                    case 5:
                        r = a != b;
                        break;
                    default:
                        r = a <= b;
                        break;
                }
                const uint32_t v = r ? 0xFFFFFFFFu : 0u;
                if (i->extraDestinationCount != 0) regs[i->ExtraDestination(0).value] = v;
                if (i->destinationCount != 0) regs[i->Destination(0).value] = v;
                return true;
            }
            case 577:
                WriteDouble(i->Destination(0), ReadDouble(i->Source(0)));
                return true;
            case 588: {
                const float narrowed = static_cast<float>(ReadDouble(i->Source(0)));
                regs[i->Destination(0).value] = U(narrowed);
                return true;
            }
            case 593:
                WriteDouble(i->Destination(0), static_cast<double>(ReadFloat(i->Source(0))));
                return true;
            case 589:
            case 590:
            case 591:
            case 592:
            case 598:
            case 599: {
                // Double to u32, s32, s16, u16, s8 and u8, truncated toward
                // zero; the narrow ones extended to 32 bits by their type
                // (values of the type's range only).
                const double t = std::trunc(ReadDouble(i->Source(0)));
                const int64_t v = i->opcode == 589 ? static_cast<int64_t>(static_cast<uint32_t>(t))
                                                   : static_cast<int64_t>(t);
                const uint32_t r = i->opcode == 591 ? static_cast<uint32_t>(static_cast<int16_t>(v))
                                   : i->opcode == 592 ? static_cast<uint32_t>(v) & 0xFFFF
                                   : i->opcode == 598
                                       ? static_cast<uint32_t>(static_cast<int8_t>(v))
                                   : i->opcode == 599 ? static_cast<uint32_t>(v) & 0xFF
                                                      : static_cast<uint32_t>(v);
                regs[i->Destination(0).value] = r;
                return true;
            }
            case 594:
            case 595:
            case 596:
            case 597:
            case 600:
            case 601: {
                // u32, s32, s16, u16, s8 and u8 (the low bits of the
                // register) to double, exactly.
                const uint32_t v = ReadInt(i->Source(0));
                const double d = i->opcode == 594   ? static_cast<double>(v)
                                 : i->opcode == 595 ? static_cast<double>(static_cast<int32_t>(v))
                                 : i->opcode == 596 ? static_cast<double>(static_cast<int16_t>(v))
                                 : i->opcode == 597 ? static_cast<double>(v & 0xFFFF)
                                 : i->opcode == 600 ? static_cast<double>(static_cast<int8_t>(v))
                                                    : static_cast<double>(v & 0xFF);
                WriteDouble(i->Destination(0), d);
                return true;
            }
            // The rounding-mode switches: the two directed modes, then back
            // to nearest.
            case 79:
                std::fesetround(FE_UPWARD);
                return true;
            case 78:
                std::fesetround(FE_DOWNWARD);
                return true;
            case 81:
                std::fesetround(FE_TONEAREST);
                return true;
            case 340:
                regs[i->Destination(0).value] = Read(i->Source(0)) ^ Read(i->Source(1));
                return true;
            case 587:
                WriteDouble(i->Destination(0), Read(i->ExtraSource(0)) != 0
                                                   ? ReadDouble(i->Source(0))
                                                   : ReadDouble(i->Source(1)));
                return true;
            default:
                return false;
        }
    }
    // Straight code with the blocks and loops of one channel: IR 51 skips
    // to its inner label where its flag (inverted by the condition
    // inversion) is clear; IR 52 and 55 jump to their label; IR 56 and 58
    // (continue, break) and, where their flag holds, IR 57 and 59 jump to
    // their second label; IR 60 jumps back to its label where its flag
    // holds. A run stops after a bounded number of steps.
    void Run(IRInstructionStream& stream) {
        std::vector<IRInstruction*> code;
        std::map<uint32_t, size_t> labels;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            if (n->instruction->kindId == 32) labels[n->instruction->Source(0).value] = code.size();
            code.push_back(n->instruction);
        }
        uint32_t steps = 0;
        for (size_t pc = 0; pc < code.size(); ++pc) {
            if (++steps > 100000) {
                ADD_FAILURE() << "no end";
                return;
            }
            IRInstruction* i = code[pc];
            if (i->kindId == 32 || i->opcode == 53 || i->opcode == 54) continue;
            if (i->kindId == 3 && i->opcode >= 51 && i->opcode <= 60) {
                bool holds = true;
                if (i->opcode == 51 || i->opcode == 57 || i->opcode == 59 || i->opcode == 60)
                    holds =
                        (Read(i->ExtraSource(0)) != 0) != (i->GetIndirectAddressComponent() != 0);
                bool jump = holds;
                uint32_t label = i->Source(0).value;
                if (i->opcode == 51) jump = !holds;
                if (i->opcode >= 56 && i->opcode <= 59) label = i->Source(1).value;
                if (jump) {
                    if (labels.count(label) == 0) {
                        ADD_FAILURE() << "no label " << label;
                        return;
                    }
                    pc = labels[label];
                }
                continue;
            }
            if (RunDouble(i)) continue;
            uint32_t result = 0;
            bool isFloat = false;
            float f = 0;
            switch (i->opcode) {
                case 18:
                    // A saturating move clamps the float it moves.
                    result = Read(i->Source(0));
                    isFloat = i->Destination(0).IsSaturated();
                    f = F(result);
                    break;
                case 322:
                case 324:
                case 325: {
                    auto* c = static_cast<Kind17Instruction*>(i);
                    const uint32_t a =
                        i->opcode == 322 ? U(ReadFloat(i->Source(0))) : Read(i->Source(0));
                    const uint32_t b =
                        i->opcode == 322 ? U(ReadFloat(i->Source(1))) : Read(i->Source(1));
                    result = c->EvaluateCondition(a, b) ? 0xFFFFFFFFu : 0u;
                    if (i->extraDestinationCount != 0) regs[i->ExtraDestination(0).value] = result;
                    if (i->destinationCount == 0) continue;
                    break;
                }
                case 300:
                case 301:
                case 374:
                case 375:
                    result = (i->opcode != 374 && i->opcode != 375) || Read(i->ExtraSource(0)) != 0
                                 ? Read(i->Source(0))
                                 : Read(i->Source(1));
                    if (i->opcode == 300 && i->Source(0).IsNegated()) result = 0u - result;
                    break;
                case 344:
                    result = ReadInt(i->Source(0)) + ReadInt(i->Source(1));
                    break;
                case 363:
                    isFloat = true;
                    f = ReadFloat(i->Source(0)) * ReadFloat(i->Source(1)) + ReadFloat(i->Source(2));
                    break;
                case 337:
                case 616:
                    result = static_cast<uint32_t>(static_cast<int32_t>(Read(i->Source(0))) >>
                                                   (Read(i->Source(1)) & 31));
                    break;
                case 338:
                    result = Read(i->Source(0)) << (Read(i->Source(1)) & 31);
                    break;
                case 339:
                    result = Read(i->Source(0)) >> (Read(i->Source(1)) & 31);
                    break;
                case 383:
                    result =
                        static_cast<uint32_t>(std::max(static_cast<int32_t>(Read(i->Source(0))),
                                                       static_cast<int32_t>(Read(i->Source(1)))));
                    break;
                case 391:
                    result = std::min(Read(i->Source(0)), Read(i->Source(1)));
                    break;
                case 309:
                    isFloat = true;
                    f = ReadFloat(i->Source(0));
                    f = f - std::floor(f);
                    break;
                case 389:
                    isFloat = true;
                    f = std::min(ReadFloat(i->Source(0)), ReadFloat(i->Source(1)));
                    break;
                case 251: {
                    const uint32_t v = Read(i->Source(0));
                    result = 0;
                    while (result < 32 && ((v >> (31 - result)) & 1) == 0) ++result;
                    break;
                }
                case 622: {
                    const uint32_t v = Read(i->Source(0));
                    result = 0;
                    for (uint32_t b = 0; b < 32; ++b) result |= ((v >> b) & 1) << (31 - b);
                    break;
                }
                case 359:
                case 360: {
                    // The divisor is IR source 0; the division is made in 64
                    // bits (INT_MIN / -1 keeps its low word). A zero divisor
                    // gives all ones for a dividend of at least 0, else 0.
                    const int64_t d = static_cast<int32_t>(ReadInt(i->Source(0)));
                    const int64_t n = static_cast<int32_t>(ReadInt(i->Source(1)));
                    result = d == 0 ? (n >= 0 ? 0xFFFFFFFFu : 0u)
                                    : static_cast<uint32_t>(i->opcode == 359 ? n / d : n % d);
                    break;
                }
                case 361:
                case 362: {
                    // A zero divisor gives all ones.
                    const uint32_t d = ReadInt(i->Source(0)), n = ReadInt(i->Source(1));
                    result = d == 0 ? 0xFFFFFFFFu : i->opcode == 361 ? n / d : n % d;
                    break;
                }
                case 252:
                case 257:
                case 262:
                case 264:
                case 266:
                case 268:
                    result =
                        FloatToInteger(i->opcode, ReadFloat(i->Source(0)),
                                       (i->Destination(0).subRegister & kOperandSaturate) != 0);
                    break;
                case 270:
                case 271:
                case 280:
                case 282: {
                    // Saturating integer conversions on 32-bit registers:
                    // unsigned to signed 32, signed to unsigned 32, 16 and 8
                    // bits.
                    const uint32_t v = Read(i->Source(0));
                    const bool sat = (i->Destination(0).subRegister & kOperandSaturate) != 0;
                    const bool negative = static_cast<int32_t>(v) < 0;
                    const uint32_t top = i->opcode == 280 ? 0xFFFFu : 0xFFu;
                    if (i->opcode == 270)
                        result = sat && negative ? 0x7FFFFFFFu : v;
                    else if (i->opcode == 271)
                        result = sat && negative ? 0u : v;
                    else
                        result = !sat ? v & top : negative ? 0u : v > top ? top : v;
                    break;
                }
                case 357:
                case 358:
                case 624:
                case 625: {
                    // Two results: destination 0 the high word (the sum or
                    // difference), destination 1 the low word (the carry or
                    // borrow).
                    const uint32_t a = ReadInt(i->Source(0)), b = ReadInt(i->Source(1));
                    uint32_t first = 0, second = 0;
                    if (i->opcode == 357) {
                        const int64_t p =
                            int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
                        first = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
                        second = static_cast<uint32_t>(p);
                    } else if (i->opcode == 358) {
                        const uint64_t p = uint64_t{a} * b;
                        first = static_cast<uint32_t>(p >> 32);
                        second = static_cast<uint32_t>(p);
                    } else if (i->opcode == 624) {
                        first = a + b;
                        second = first < a ? 1 : 0;
                    } else {
                        first = a - b;
                        second = a < b ? 1 : 0;
                    }
                    regs[i->Destination(0).value] = first;
                    if (i->destinationCount > 1) regs[i->Destination(1).value] = second;
                    continue;
                }
                case 345:
                    result = ReadInt(i->Source(0)) + ReadInt(i->Source(1));
                    break;
                case 284:
                case 285:
                case 286:
                case 287:
                case 288:
                case 289:
                case 290:
                case 291: {
                    // Integer width changes: sign or zero extension of the
                    // low 16 or 8 bits, and truncation back.
                    const uint32_t v = Read(i->Source(0));
                    switch (i->opcode) {
                        case 284:
                        case 285:
                            result = static_cast<uint32_t>(
                                static_cast<int32_t>(static_cast<int16_t>(v)));
                            break;
                        case 286:
                        case 287:
                            result =
                                static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
                            break;
                        case 288:
                        case 289:
                            result = v & 0xFFFF;
                            break;
                        default:
                            result = v & 0xFF;
                    }
                    break;
                }
                case 617: {
                    const uint32_t w = Read(i->Source(0)) & 31, o = Read(i->Source(1)) & 31;
                    const uint32_t v = Read(i->Source(2));
                    result = w == 0 ? 0 : w + o < 32 ? (v << (32 - w - o)) >> (32 - w) : v >> o;
                    break;
                }
                case 334:
                    result = Read(i->Source(0)) & Read(i->Source(1));
                    break;
                case 605:
                    // Float to half-float bits by the truncating table.
                    result = FloatToHalfTruncating(U(ReadFloat(i->Source(0))));
                    break;
                case 258:
                    // Unsigned 32-bit to float, rounded to nearest even.
                    isFloat = true;
                    f = static_cast<float>(Read(i->Source(0)));
                    break;
                case 253:
                case 263:
                case 265:
                case 267:
                case 269:
                case 609: {
                    // Integer (signed, 16- and 8-bit) and half-float data
                    // to float.
                    isFloat = true;
                    const uint32_t v = Read(i->Source(0));
                    f = i->opcode == 253   ? static_cast<float>(static_cast<int32_t>(v))
                        : i->opcode == 263 ? static_cast<float>(static_cast<int16_t>(v))
                        : i->opcode == 265 ? static_cast<float>(static_cast<int8_t>(v))
                        : i->opcode == 267 ? static_cast<float>(v & 0xFFFF)
                        : i->opcode == 269 ? static_cast<float>(v & 0xFF)
                                           : F(HalfToFloat(v & 0xFFFF));
                    break;
                }
                case 336:
                    result = Read(i->Source(0)) | Read(i->Source(1));
                    break;
                case 306:
                    isFloat = true;
                    f = ReadFloat(i->Source(0));
                    break;
                case 307:
                case 308:
                case 310:
                case 311:
                case 315:
                case 316:
                case 317:
                case 318: {
                    isFloat = true;
                    const float x = ReadFloat(i->Source(0));
                    f = i->opcode == 307   ? std::cos(x)
                        : i->opcode == 308 ? std::exp2(x)
                        : i->opcode == 310 ? std::log2(x)
                        : i->opcode == 311 ? 1.0f / x
                        : i->opcode == 315 ? std::trunc(x)
                        : i->opcode == 316 ? 1.0f / std::sqrt(x)
                        : i->opcode == 317 ? std::sin(x)
                                           : std::sqrt(x);
                    break;
                }
                case 343:
                    isFloat = true;
                    f = std::pow(ReadFloat(i->Source(0)), ReadFloat(i->Source(1)));
                    break;
                case 381:
                    isFloat = true;
                    f = ReadFloat(i->Source(0)) / ReadFloat(i->Source(1));
                    break;
                case 341:
                    isFloat = true;
                    f = ReadFloat(i->Source(0)) + ReadFloat(i->Source(1));
                    break;
                case 342:
                    isFloat = true;
                    f = ReadFloat(i->Source(0)) * ReadFloat(i->Source(1));
                    break;
                case 382:
                    isFloat = true;
                    f = std::max(ReadFloat(i->Source(0)), ReadFloat(i->Source(1)));
                    break;
                case 373:
                    isFloat = true;
                    f = Read(i->ExtraSource(0)) != 0 ? ReadFloat(i->Source(0))
                                                     : ReadFloat(i->Source(1));
                    break;
                default:
                    ADD_FAILURE() << "opcode " << i->opcode;
                    return;
            }
            if (isFloat) {
                if ((i->Destination(0).subRegister & kOperandSaturate) != 0)
                    f = std::min(1.0f, std::max(0.0f, f));
                result = U(f);
            }
            // A conditional write (not a select) happens where its flag,
            // inverted by the condition byte, is set.
            const bool select = i->opcode >= 373 && i->opcode <= 375;
            if (i->HasImplicitDestinationRead() != 0 && i->extraSourceCount != 0 && !select) {
                const bool set = Read(i->ExtraSource(0)) != 0;
                if (set == (i->GetIndirectAddressComponent() != 0)) continue;
            }
            regs[i->Destination(0).value] = result;
        }
    }
};

}  // namespace simd_test
