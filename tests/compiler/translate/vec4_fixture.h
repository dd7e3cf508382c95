// A Vec4 instruction translator over a register layout whose registers have
// telling numbers, an owning program translator with real label stacks and
// counters, and builders for IL instructions, so that tests read the IR as
// golden text.
//
// Register numbers: STG(row, column) = 100 + 10 row + column (columns 0-9),
// RES(d, row) = 200 + 10 d + row, FLAG(k) = 250 + k, ADDR(a, row) =
// 260 + 10 a + row, B0 = 280, the predicate register 281, temporaries
// 300 + i, inputs 400 + i, outputs 500 + i, constant registers 600 + i.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "tests/support/ir_dump.h"

namespace vec4_test {

inline ILOperand Src(uint32_t type, uint32_t index, uint32_t swizzle = 0xE4, bool negate = false,
                     bool absolute = false) {
    ILOperand w = ILWithSwizzle(ILWithType(ILWithIndex(0, index), type), swizzle);
    w = ILWithBit(w, kILSrcNegate, negate);
    return ILWithBit(w, kILSrcAbsolute, absolute);
}
inline ILOperand Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF, bool saturate = false) {
    return ILWithBit(ILWithWriteMask(ILWithType(ILWithIndex(0, index), type), mask), kILDstSaturate,
                     saturate);
}
inline ILOperand Temp(uint32_t i, uint32_t swizzle = 0xE4) {
    return Src(kILRegTemporary, i, swizzle);
}
inline ILOperand TempDst(uint32_t i, uint32_t mask = 0xF) {
    return Dst(kILRegTemporary, i, mask);
}

// The program translator that owns the Vec4 translator: labels from 1000,
// counters, and answers the tests choose.
class Owner : public ProgramTranslatorBase {
  public:
    explicit Owner(RegisterLayout* layout)
        : ProgramTranslatorBase(nullptr, 8, layout, MakeCompilerPlatformRecord(9), 1000,
                                {false, false}) {}
    BackEndProgram* GetProgram() override { return program; }
    uint32_t QueryProgramInfoFlag() override { return infoFlag; }
    uint32_t GetProgramKind() override { return programKind; }
    uint32_t GetTextureDimension(uint32_t unit) override {
        return unit < 16 ? dimensions[unit] : 0;
    }
    uint32_t IsOutputIndexed(uint32_t r) override { return r < 32 && indexedOutputs[r]; }
    uint32_t QueryOutputTableSlot1(uint32_t r) override { return r < 32 && indexedOutputs[r]; }
    uint32_t GetInputUsageValue() override { return inputUsage; }
    // The image declarations of the program: kind and entry kind.
    uint32_t GetImageKind(uint32_t r) override {
        ILResourceTable* t = program != nullptr ? program->GetImageTable() : nullptr;
        return t != nullptr && t->Contains(r) ? t->GetEntryMaskNibble(r) : 0;
    }
    uint32_t GetImageEntryKind(uint32_t r) override {
        ILResourceTable* t = program != nullptr ? program->GetImageTable() : nullptr;
        return t != nullptr && t->Contains(r) ? t->GetEntryKind(r) : 0;
    }
    bool IsMainFunction() override { return main; }
    uint32_t GetCurrentFunctionId() override { return function; }
    // The tessellation-control services: each call is recorded.
    uint32_t GetVertexStrideValue() override { return 2; }
    CompilerStatus ReadPerVertexOutput(bool indexed, uint32_t address, uint32_t source,
                                       IRInstructionStream*) override {
        calls.push_back("vertex " + std::to_string(indexed) + " " + std::to_string(address) + " " +
                        std::to_string(source));
        return kStatusOk;
    }
    CompilerStatus ReadRegisterType14(bool relative, uint32_t address, uint32_t column,
                                      uint32_t source, IRInstructionStream*) override {
        calls.push_back("t14 " + std::to_string(relative) + " " + std::to_string(address) + " " +
                        std::to_string(column) + " " + std::to_string(source));
        return kStatusOk;
    }
    CompilerStatus StoreRegisterFile(uint32_t type, uint32_t index, bool relative, uint32_t,
                                     uint8_t mask, uint32_t destination, uint8_t,
                                     IRInstructionStream*) override {
        calls.push_back("store " + std::to_string(type) + " " + std::to_string(index) + " " +
                        std::to_string(relative) + " " + std::to_string(mask) + " " +
                        std::to_string(destination));
        return kStatusOk;
    }
    CompilerStatus AllocateLabel(uint32_t* label) override {
        *label = nextFree++;
        return kStatusOk;
    }

    BackEndProgram* program = nullptr;
    uint32_t infoFlag = 0;
    uint32_t programKind = 3;
    uint32_t dimensions[16] = {};
    bool indexedOutputs[32] = {};
    uint32_t inputUsage = 0;
    bool main = true;
    uint32_t function = 0;
    uint32_t nextFree = 5000;
    std::vector<std::string> calls;
};

struct Fixture : ::testing::Test {
    Fixture() : layout(1, 32, 32, 32, 0), stream(&arena), owner(&layout) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 1000;
        TranslatorRegisterNames& n = layout.names;
        TranslatorRegisterNames::Vec4& v = n.vec4;
        v.stagingColumnCount = 10;
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t c = 0; c < 10; ++c)
                v.staging[row * TranslatorRegisterNames::Vec4::kStagingColumns + c] =
                    100 + 10 * row + c;
        for (uint32_t d = 0; d < 4; ++d)
            for (uint32_t row = 0; row < 8; ++row) v.results[8 * d + row] = 200 + 10 * d + row;
        for (uint32_t k = 0; k < 3; ++k) v.flags[k] = 250 + k;
        for (uint32_t a = 0; a < 2; ++a)
            for (uint32_t row = 0; row < 8; ++row) v.address[8 * a + row] = 260 + 10 * a + row;
        v.indirectBase = 280;
        v.predicateRegister = 281;
        for (uint32_t i = 0; i < 32; ++i) {
            temps[i] = 300 + i;
            inputs[i] = 400 + i;
            outputs[i] = 500 + i;
        }
        for (uint32_t i = 0; i < 96; ++i) v.constantRegisters[i] = 600 + i;
        v.temporaryRegisters = temps;
        n.ilInputRegisters = inputs;
        n.ilInputCount = 32;
        n.ilOutputRegisters = outputs;
        n.ilOutputCount = 32;
        v.outputAddressBase = 64;
        v.type10Register = 290;
        v.type15Register = 291;
        v.type16Register = 292;
        v.type18Register = 293;
        v.resourceIndexRegister = 294;
        v.outputAddressing = 295;
        v.inputAddressing = 296;
        v.opcode70Register = 297;
        // Two indexed-temporary arrays: element address bases 16 and 48,
        // first registers 700 and 720, three and two registers.
        layout.indexedTemporaryCount = 2;
        layout.indexedTemporaryOffsets = arrayBases;
        layout.indexedTemporaryRegisters = arrayFirst;
        layout.indexedTemporarySizes = arraySizes;
        EXPECT_EQ(ILInstructionList::Create(&list), kStatusOk);
    }
    ~Fixture() override {
        ReleaseVec4TranslatorRef(&translator);
        Clear();
        ILInstructionList::Release(&list);
        if (program != nullptr) BackEndProgram::Release(&program);
        layout.indexedTemporaryOffsets = nullptr;
        layout.indexedTemporaryRegisters = nullptr;
        layout.indexedTemporarySizes = nullptr;
    }

    void Create(uint32_t family = 9, uint32_t width = 8, bool withOwner = true) {
        ReleaseVec4TranslatorRef(&translator);
        ASSERT_EQ(CreateVec4InstructionTranslator(nullptr, width, 0, withOwner ? &owner : nullptr,
                                                  &layout, &translator,
                                                  MakeCompilerPlatformRecord(family)),
                  kStatusOk);
    }
    // A program whose indexed-temporary table keeps array 0 in registers.
    void KeepArrayInRegisters(uint32_t array) {
        if (program == nullptr) {
            program = new BackEndProgram(nullptr, 2, 0);
            ASSERT_EQ(program->Initialize(), kStatusOk);
            owner.program = program;
        }
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->indexedTempArrays == nullptr) {
            ASSERT_EQ(CreateRegisterTable(8, &set->indexedTempArrays), kStatusOk);
        }
        set->indexedTempArrays->DeclareTempArray(array, 3);
        set->indexedTempArrays->SetTempArrayByte(array, 3);
    }

    // Appends an IL instruction and answers its index.
    using Extra = std::function<void(ILInstruction&)>;
    uint32_t Add(uint32_t token, std::initializer_list<ILOperand> destinations,
                 std::initializer_list<ILOperand> sources, const Extra& extra = nullptr) {
        // Placed without the list's validation, so that tests can hand the
        // translator forms the IL encoder would refuse.
        ILInstruction* slot = nullptr;
        EXPECT_EQ(list->NewInstruction(&slot), kStatusOk);
        ILInstruction& r = *slot;
        r.SetToken(token);
        uint32_t k = 0;
        for (ILOperand d : destinations) r.SetDestination(k++, d);
        k = 0;
        for (ILOperand s : sources) r.SetSource(k++, s);
        if (extra) extra(r);
        return list->Count() - 1;
    }
    ILInstruction* At(uint32_t index) {
        ILInstruction* i = nullptr;
        EXPECT_TRUE(list->At(index, &i));
        return i;
    }
    CompilerStatus Translate(uint32_t index) {
        return translator->TranslateInstruction(index, list, &stream);
    }
    // Translates one instruction built in place and answers the IR dump.
    std::string Run(uint32_t token, std::initializer_list<ILOperand> destinations,
                    std::initializer_list<ILOperand> sources, const Extra& extra = nullptr,
                    CompilerStatus expected = 1) {
        Clear();
        const uint32_t index = Add(token, destinations, sources, extra);
        EXPECT_EQ(Translate(index), expected);
        return DumpIRList(stream);
    }
    std::string Dump() { return DumpIRList(stream); }
    std::vector<uint32_t> Opcodes() {
        std::vector<uint32_t> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            out.push_back(n->instruction->kindId == 32 ? 9999 : n->instruction->opcode);
        return out;
    }
    IRInstruction* Nth(uint32_t k) {
        IRInstructionListNode* n = stream.Begin();
        for (uint32_t i = 0; i < k && n != stream.End(); ++i) n = n->next;
        return n != stream.End() ? n->instruction : nullptr;
    }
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
    Vec4InstructionTranslator* translator = nullptr;
    ILInstructionList* list = nullptr;
    BackEndProgram* program = nullptr;
    uint32_t temps[32];
    uint32_t inputs[32];
    uint32_t outputs[32];
    uint32_t arrayBases[2] = {16, 48};
    uint32_t arrayFirst[2] = {700, 720};
    uint32_t arraySizes[2] = {3, 2};
};

}  // namespace vec4_test
