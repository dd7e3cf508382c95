// What the instruction-kind tests share: an arena, a platform record, a
// native code emitter of the family with its code buffer, a constant map, a
// use-def table and the EU interpreter to run what the encoders emit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/float_fold_rules.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/native_instruction_reader.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/compiler/native/native_program_builder.h"

inline uint32_t Bits(float f) { return FoldFloatToBits(f); }
inline float Float(uint32_t bits) { return FoldBitsToFloat(bits); }

struct KindKit {
    explicit KindKit(uint32_t family = 12, uint32_t width = 16)
        : family(family),
          platform(MakeCompilerPlatformRecord(family)),
          builder(static_cast<int32_t>(family == kNextCoreFamily ? 12 : family), width) {
        EXPECT_EQ(CreateConstantValueMap(&map), kStatusOk);
        EXPECT_EQ(CreateIRUseDefTable(256, &table), kStatusOk);
        table->SetEnabled(true);
        builder.emitter->layoutRow = &layoutRow;
    }
    ~KindKit() {
        for (IRInstruction*& i : held) ReleaseInstructionReference(&i);
        ReleaseConstantValueMap(&map);
        ReleaseUseDefTableReference(&table);
    }
    KindKit(const KindKit&) = delete;
    KindKit& operator=(const KindKit&) = delete;

    // Keeps an instruction until the kit ends.
    template <typename T>
    T* Hold(T* instruction) {
        if (instruction != nullptr) held.push_back(instruction);
        return instruction;
    }

    NativeCodeEmitter* Emitter() { return builder.emitter; }
    CompilerStatus Encode(IRInstruction* i) { return i->Encode(builder.emitter); }
    std::vector<uint8_t> Code() const { return builder.Code(); }
    uint32_t InstructionCount() const { return builder.emitter->CodeSize() / 16; }
    // Instruction n of the emitted code.
    const uint8_t* At(uint32_t n) {
        code = Code();
        return code.data() + 16 * n;
    }
    uint32_t OpcodeAt(uint32_t n) { return At(n)[0] & 0x7F; }

    // Runs the emitted code on the interpreter; false (with the error
    // reported) when the interpreter refuses it.
    bool Run(EuInterpreter* eu, uint32_t dispatch = 0xFFFFFFFFu) {
        code = Code();
        const bool ok = eu->Run(code.data(), static_cast<uint32_t>(code.size()), dispatch);
        EXPECT_TRUE(ok) << eu->Error();
        return ok;
    }

    uint32_t family;
    CompilerPlatformRecord platform;
    DefaultArena arena;
    ProgramBuilder builder;
    EmitterLayoutRow layoutRow{};
    ConstantValueMap* map = nullptr;
    IRUseDefTable* table = nullptr;
    std::vector<IRInstruction*> held;
    std::vector<uint8_t> code;
};

inline void SetRegister(IROperand& operand, uint32_t reg) {
    operand.value = reg;
    operand.flags = static_cast<uint8_t>(operand.flags & ~kOperandImmediate);
}
