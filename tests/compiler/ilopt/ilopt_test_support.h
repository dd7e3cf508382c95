// Programs for the IL optimiser's tests: a vertex program whose IL is built
// instruction by instruction, and runs of its IL on the IL interpreter before
// and after a step (the main list before, the code units after).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "sim/il/il_interpreter.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace ilopt_test {

using backend_test::Device;
using backend_test::Instruction;

inline ILOperand Temp(uint32_t r, uint32_t mask = 0xF) {
    return backend_test::Destination(kILRegTemporary, r, mask);
}
inline ILOperand Out(uint32_t r, uint32_t mask = 0xF) {
    return backend_test::Destination(kILRegOutput, r, mask);
}
inline ILOperand TempSource(uint32_t r, uint32_t swizzle = kILIdentitySwizzle) {
    return backend_test::Source(kILRegTemporary, r, swizzle);
}
inline ILOperand InputSource(uint32_t r, uint32_t swizzle = kILIdentitySwizzle) {
    return backend_test::Source(kILRegInput, r, swizzle);
}
// Swizzles that replicate one component.
inline constexpr uint32_t kX = 0x00, kY = 0x55, kZ = 0xAA, kW = 0xFF;

inline uint32_t FloatBits(float f) {
    return sim_il::AsWord(f);
}

// Builds the IL of one vertex program.
class Program {
  public:
    explicit Program(Device& device, uint32_t temporaries = 8)
        : Program(&device.optimizer, temporaries) {}
    explicit Program(ILOptimizer* optimizer, uint32_t temporaries = 8) {
        EXPECT_EQ(CreateBackEndVertexProgram(optimizer, 3, &p), kStatusOk);
        for (uint32_t r = 0; r < 4; ++r) p->DeclareInput(r, 5, 0xF);
        for (uint32_t r = 0; r < 4; ++r) p->DeclareOutput(r, 5, r, 0xF);
        p->DeclareTemporaries(temporaries);
    }
    ~Program() { ReleaseBackEndVertexProgram(&p); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    BackEndVertexProgram* operator->() const { return p; }

    Program& Add(const ILInstruction& in) {
        EXPECT_EQ(p->InsertILInstruction(in), kStatusOk);
        return *this;
    }
    // One instruction with destination d (when given) and sources.
    Program& Op(uint32_t opcode, ILOperand d, std::initializer_list<ILOperand> sources,
                uint32_t tokenBits = 0) {
        Instruction in(opcode);
        in.Token(tokenBits);
        if (d != 0) in.Dst(0, d);
        uint32_t s = 0;
        for (ILOperand w : sources) in.Src(s++, w);
        return Add(in);
    }
    // dst = an immediate replicated into every component.
    Program& MovImm(ILOperand d, uint32_t value) {
        Instruction in(1);
        in.Dst(0, d).Immediate(0, value);
        return Add(in);
    }
    Program& Mov(ILOperand d, ILOperand s) { return Op(1, d, {s}); }
    // Float addition of a source and an immediate.
    Program& AddImm(ILOperand d, ILOperand s, float value) {
        Instruction in(12);
        in.Dst(0, d).Src(0, s).Immediate(1, FloatBits(value));
        return Add(in);
    }
    // An integer compare-if of a source with an immediate (opcode 226).
    Program& IfEqual(ILOperand s, uint32_t value, uint32_t kind = 2) {
        Instruction in(226);
        in.Token(kind << 9).Src(0, s).Immediate(1, value);
        return Add(in);
    }
    // An if on one source (227): condition 2 runs when non-zero, 1 when zero.
    Program& IfNonZero(ILOperand s, uint32_t condition = 2) {
        return Op(227, 0, {s}, condition << 12);
    }
    Program& IfLiteral(uint32_t value, uint32_t condition = 2) {
        Instruction in(227);
        in.Token(condition << 12).Immediate(0, value);
        return Add(in);
    }
    Program& Token(uint32_t opcode, uint32_t target = 0) {
        Instruction in(opcode);
        in.Record().SetTargetNumber(target);
        return Add(in);
    }
    Program& Switch(ILOperand s) { return Op(245, 0, {s}); }
    Program& SwitchLiteral(uint32_t value) {
        Instruction in(245);
        in.Immediate(0, value);
        return Add(in);
    }
    Program& Case(uint32_t value) {
        Instruction in(246);
        in.Immediate(0, value);
        return Add(in);
    }
    Program& Call(uint32_t target) { return Token(240, target); }
    Program& CallIf(ILOperand s, uint32_t target, uint32_t condition = 2) {
        Instruction in(241);
        in.Token(condition << 12).Src(0, s);
        in.Record().SetTargetNumber(target);
        return Add(in);
    }
    Program& Subroutine(uint32_t number) { return Token(242, number); }
    Program& End() { return Token(450); }

    BackEndVertexProgram* p = nullptr;
};

// Opcodes of a list, in order.
inline std::vector<uint32_t> Opcodes(ILInstructionList* list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (list->At(i, &in)) out.push_back(in->Opcode());
    }
    return out;
}

inline std::vector<const ILInstruction*> Records(ILInstructionList* list) {
    std::vector<const ILInstruction*> out;
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (list->At(i, &in)) out.push_back(in);
    }
    return out;
}

// The main list as the producer built it.
inline std::vector<const ILInstruction*> MainList(BackEndProgram* p) {
    ILInstructionList* list = p->GetRegisterFileSet()->mainList;
    if (list != nullptr) list->Materialize();
    return Records(list);
}

// The code units laid out as one list: the main body, an end of program,
// then every other unit.
class UnitLayout {
  public:
    explicit UnitLayout(BackEndProgram* p) {
        end_.Init();
        end_.Reset();
        end_.MutableToken() = 450;
        for (uint32_t table = 0; table < 2; ++table)
            for (uint32_t i = 0; i < p->GetCodeUnitCount(table); ++i) {
                for (const ILInstruction* in : Records(p->GetCodeUnit(table, i)->Instructions()))
                    records.push_back(in);
                if (table == 0 && i == 0) records.push_back(&end_);
            }
    }
    ~UnitLayout() { end_.Destroy(); }
    UnitLayout(const UnitLayout&) = delete;
    UnitLayout& operator=(const UnitLayout&) = delete;

    std::vector<const ILInstruction*> records;

  private:
    ILInstruction end_;
};

// The outputs one run computes from the inputs.
struct RunResult {
    bool ok = false;
    std::string error;
    std::map<uint32_t, sim_il::Vec4> outputs;
    uint64_t executed = 0;
};

inline RunResult Execute(const std::vector<const ILInstruction*>& records,
                         const std::map<uint32_t, sim_il::Vec4>& inputs) {
    sim_il::Interpreter interpreter;
    interpreter.inputs = inputs;
    RunResult r;
    r.ok = interpreter.Run(records);
    r.error = interpreter.Error();
    r.outputs = interpreter.outputs;
    r.executed = interpreter.executed;
    return r;
}

// Both runs succeed and write the same outputs.
inline void ExpectSameOutputs(const RunResult& before, const RunResult& after) {
    ASSERT_TRUE(before.ok) << before.error;
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(before.outputs, after.outputs);
}

// Runs the main list on every input set, then step (which builds and
// rewrites the code units), then the units, and expects the same outputs.
template <typename Step>
void ExpectStepKeepsOutputs(BackEndProgram* p,
                            const std::vector<std::map<uint32_t, sim_il::Vec4>>& sets,
                            Step&& step) {
    std::vector<RunResult> before;
    for (const auto& inputs : sets) before.push_back(Execute(MainList(p), inputs));
    step();
    const UnitLayout after(p);
    for (size_t i = 0; i < sets.size(); ++i)
        ExpectSameOutputs(before[i], Execute(after.records, sets[i]));
}

// Input sets that drive the generated programs down their branches.
inline std::vector<std::map<uint32_t, sim_il::Vec4>> InputSets() {
    std::vector<std::map<uint32_t, sim_il::Vec4>> sets;
    for (uint32_t x : {0u, 1u, 2u, 3u, 7u})
        for (uint32_t y : {0u, 1u, 5u})
            sets.push_back({{0, {x, y, x + y, 4}}, {1, {FloatBits(1.5f), FloatBits(-2.0f), 3, 9}}});
    return sets;
}

}  // namespace ilopt_test
