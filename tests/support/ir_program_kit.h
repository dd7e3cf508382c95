// Builds IR programs for the pass tests and the benchmarks: an IR program
// with hand-made functions, blocks, edges and instructions whose answers the
// caller chooses, and the set contents as vectors. It does not depend on a
// test framework: a failed building step goes to `failureReporter`, which
// aborts unless a test framework replaced it (tests/support/ir_test_kit.h
// reports it as a test failure).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

namespace ir_kit {

// Called with the failed step's text and place.
using FailureReporter = void (*)(const char* what, const char* file, int line);
inline void AbortOnFailure(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s failed\n", file, line, what);
    std::abort();
}
inline FailureReporter failureReporter = AbortOnFailure;
inline bool Expect(bool ok, const char* what, const char* file, int line) {
    if (!ok) failureReporter(what, file, line);
    return ok;
}

}  // namespace ir_kit

#define IR_KIT_EXPECT(condition) ::ir_kit::Expect((condition), #condition, __FILE__, __LINE__)
#define IR_KIT_EXPECT_OK(call) \
    ::ir_kit::Expect((call) == kStatusOk, #call " == kStatusOk", __FILE__, __LINE__)

namespace ir_kit {

// IR opcodes the kit's instructions and evaluator know.
inline constexpr uint32_t kConstant = 250;  // destination := immediate source 0
inline constexpr uint32_t kFloatAdd = 341;
inline constexpr uint32_t kFloatMultiply = 342;
inline constexpr uint32_t kIntegerAdd = 344;
inline constexpr uint32_t kAnd = 334;
inline constexpr uint32_t kShiftLeft = 338;
inline constexpr uint32_t kShiftRight = 339;
inline constexpr uint32_t kXor = 340;
inline constexpr uint32_t kStore = 900;   // side effect: records its sources
inline constexpr uint32_t kBranch = 901;  // kind 3: first successor when source 0 is not 0
inline constexpr uint32_t kCall = 67;     // kind 4

// An instruction of any kind whose answers the tests choose.
class KitInstruction : public IRInstruction {
  public:
    KitInstruction(IRArena* arena, uint8_t kind, uint8_t width, uint32_t opcode)
        : IRInstruction(arena, kind, width, opcode) {}
    bool HasSideEffects() override { return sideEffects || opcode == kStore; }
    bool IsControlFlowInstruction() override { return kindId == 3; }
    bool IsImmediateLoad() override {
        if (kindId == 8) return opcode == 118 || opcode == 119;
        return opcode == kConstant || opcode == 604 || opcode == 628 ||
               (opcode >= 300 && opcode <= 306 && sourceCount != 0 && Source(0).IsImmediate());
    }
    uint32_t HasImplicitDestinationRead() override { return implicitRead; }
    uint32_t GetSourceDataType(uint32_t) override { return dataType; }
    uint32_t GetResultDataType() override { return resultType; }
    bool IsOpcodeGroup23() override { return group23; }
    bool IsPullModelMarker() override { return pullModel; }
    uint32_t AllowsImmediateSource() override { return allowsModifiers ? 1 : 0; }
    bool IsFixedRegisterDestination(uint32_t d) override {
        return d < 32 && ((fixedDestinations >> d) & 1u) != 0;
    }

    bool sideEffects = false;
    uint32_t fixedDestinations = 0;  // bit per destination placed as a message payload
    uint32_t implicitRead = 0;
    uint32_t dataType = kIRTypeFloat;
    uint32_t resultType = kIRTypeFloat;
    bool group23 = false;
    bool pullModel = false;
    bool allowsModifiers = false;
};

// A kind-3 control-flow instruction.
class KitFlow : public Kind3Instruction {
  public:
    KitFlow(IRArena* arena, uint8_t kind, uint8_t width, uint32_t opcode)
        : Kind3Instruction(arena, kind, width, opcode) {}
    bool IsControlFlowInstruction() override { return true; }
    uint32_t GetSourceDataType(uint32_t) override { return kIRTypeS32; }
};

class KitCall : public Kind4Instruction {
  public:
    KitCall(IRArena* arena, uint8_t width) : Kind4Instruction(arena, 4, width, kCall) {}
    bool IsBranchOpcode67() override { return true; }
    bool IsBranchInstruction() override { return true; }
    bool HasSideEffects() override { return true; }
};

// A register operand of count registers.
struct Reg {
    uint32_t r;
    uint8_t count = 1;
};
// A 32-bit immediate source.
struct Imm {
    uint32_t value;
};

class Translator : public ILTranslator {
  public:
    CompilerStatus TranslateProgram(ILCodeUnit*, IRInstructionStream*) override {
        return kStatusOk;
    }
    // The program whose resource tables the passes read (none by default).
    BackEndProgram* GetProgram() override { return owner; }
    BackEndProgram* owner = nullptr;
};

class ProgramKit {
  public:
    explicit ProgramKit(uint32_t payloadRegisters = 0, uint32_t family = 12)
        : layout(new RegisterLayout(1, 0, 0, 0, 0)) {
        layout->referenceCount = 1;
        layout->fixedRegisterCount = payloadRegisters;
        platform = MakeCompilerPlatformRecord(family);
        IR_KIT_EXPECT_OK(CreateIRProgram(nullptr, &translator, layout, &program, platform));
        program->useDefTable->SetEnabled(true);
        ReplaceGraph(program->Function(0));
    }
    ~ProgramKit() {
        ReleaseIRProgram(&program);
        for (ILCodeUnit*& u : units) ILCodeUnit::Release(&u);
        ReleaseRegisterLayout(&layout);
    }
    ProgramKit(const ProgramKit&) = delete;
    ProgramKit& operator=(const ProgramKit&) = delete;

    IRFunction* Main() { return program->Function(0); }
    ControlFlowGraph* Graph(uint32_t f = 0) { return program->Function(f)->graph; }

    // Adds a subroutine (code unit of kind 1) with the id at the next index.
    IRFunction* AddFunction(int32_t id, int32_t kind = 1) {
        ILCodeUnit* unit = nullptr;
        IR_KIT_EXPECT_OK(ILCodeUnit::Create(kind, id, &unit));
        units.push_back(unit);
        IRFunction* f = nullptr;
        IR_KIT_EXPECT_OK(
            CreateIRFunction(program, unit, &translator, &program->arena, &f, platform));
        ReplaceGraph(f);
        IR_KIT_EXPECT(program->StoreFunction(program->FunctionCount(), f));
        return f;
    }
    // A nested code unit (kind 3) referenced by others.
    ILCodeUnit* AddNestedUnit(int32_t id) {
        ILCodeUnit* unit = nullptr;
        IR_KIT_EXPECT_OK(ILCodeUnit::Create(3, id, &unit));
        units.push_back(unit);
        return unit;
    }
    static void Reference(ILCodeUnit* from, ILCodeUnit* to) { from->callees.AddUnique(to); }

    // Creates n blocks in function f (ids 0..n-1; block 0 the entry, the
    // last the exit).
    std::vector<IRBlock*> Blocks(uint32_t n, uint32_t f = 0) {
        std::vector<IRBlock*> made;
        for (uint32_t i = 0; i < n; ++i) made.push_back(NewBlock(f));
        return made;
    }
    // Appends one block to function f; the first is the entry, the latest
    // the exit.
    IRBlock* NewBlock(uint32_t f = 0) {
        ControlFlowGraph* g = Graph(f);
        IRBlock* b = nullptr;
        IR_KIT_EXPECT_OK(CreateIRBlock(&program->arena, nullptr, g->blocks.count, 0, 0, 0, platform,
                                       program->useDefTable, &b));
        const uint32_t index = g->blocks.count;
        g->blocks.Resize(index + 1);
        g->blocks.data[index] = b;
        g->entry = g->blocks.data[0];
        g->exit = b;
        return b;
    }
    // Blocks 0-3: 0 branches on register r to 1 and 2, both join in 3.
    std::vector<IRBlock*> Diamond(uint32_t r = 9) {
        std::vector<IRBlock*> b = Blocks(4);
        Edge(b[0], b[1]);
        Edge(b[0], b[2]);
        Edge(b[1], b[3]);
        Edge(b[2], b[3]);
        Branch(b[0], r);
        return b;
    }
    static void Edge(IRBlock* a, IRBlock* b) {
        a->AddSuccessor(b);
        b->AddPredecessor(a);
    }
    // Orders, dominators and post-dominators of every function's graph.
    void Finish() {
        for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
            ControlFlowGraph* g = Graph(f);
            BitSet visitedForward, visitedBackward;
            if (!IR_KIT_EXPECT_OK(g->ComputeForwardOrder(&visitedForward))) return;
            if (!IR_KIT_EXPECT_OK(g->ComputeBackwardOrder(&visitedBackward))) return;
            if (!IR_KIT_EXPECT_OK(g->ComputeDominators())) return;
        }
    }

    template <typename T = KitInstruction>
    T* Make(uint8_t kind, uint32_t opcode, uint8_t destinations, uint8_t sources,
            uint8_t extraDestinations = 0, uint8_t extraSources = 0, uint8_t width = 8) {
        T* i = NewArenaInstruction<T>(&program->arena, kind, width, opcode);
        i->destinationCount = destinations;
        i->sourceCount = sources;
        i->extraDestinationCount = extraDestinations;
        i->extraSourceCount = extraSources;
        IR_KIT_EXPECT_OK(i->AllocateOperands());
        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) i->Destination(d).channel = 0xF;
        for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
            i->Source(s).channel = kIdentitySwizzle;
            i->Source(s).flags = kOperandScalar;
            i->Source(s).registerCount = 1;
        }
        return i;
    }

    static void SetSource(IRInstruction* i, uint32_t s, const Reg& reg) {
        i->Source(s).value = reg.r;
        i->Source(s).registerCount = reg.count;
        i->Source(s).flags = kOperandScalar;
    }
    static void SetSource(IRInstruction* i, uint32_t s, const Imm& imm) {
        i->Source(s).value = imm.value;
        i->Source(s).registerCount = 0;
        i->Source(s).flags = kOperandImmediate;
    }

    // A kind-16 style operation: destination register and register or
    // immediate sources, appended to the block.
    template <typename... Sources>
    KitInstruction* Op(IRBlock* b, uint32_t opcode, Reg destination, Sources... sources) {
        KitInstruction* i = Make(16, opcode, 1, sizeof...(Sources));
        i->Destination(0).value = destination.r;
        i->Destination(0).registerCount = destination.count;
        uint32_t s = 0;
        (SetSource(i, s++, sources), ...);
        Append(b, i);
        return i;
    }
    KitInstruction* Constant(IRBlock* b, uint32_t r, uint32_t value) {
        return Op(b, kConstant, Reg{r}, Imm{value});
    }
    template <typename... Sources>
    KitInstruction* Store(IRBlock* b, Sources... sources) {
        KitInstruction* i = Make(16, kStore, 0, sizeof...(Sources));
        uint32_t s = 0;
        (SetSource(i, s++, sources), ...);
        Append(b, i);
        return i;
    }
    // A control-flow instruction without operands (break, continue, end-if).
    KitFlow* Flow(IRBlock* b, uint32_t opcode) {
        KitFlow* i = Make<KitFlow>(3, opcode, 0, 0);
        Append(b, i);
        return i;
    }
    // Ends the block with a two-way branch on register r.
    KitFlow* Branch(IRBlock* b, uint32_t r) {
        KitFlow* i = Make<KitFlow>(3, kBranch, 0, 1);
        SetSource(i, 0, Reg{r});
        Append(b, i);
        return i;
    }
    KitCall* Call(IRBlock* b, uint32_t targetId) {
        KitCall* i = NewArenaInstruction<KitCall>(&program->arena, uint8_t{8});
        IR_KIT_EXPECT_OK(i->AllocateOperands());
        i->targetId = targetId;
        Append(b, i);
        return i;
    }
    IRInstruction* Move(IRBlock* b, uint32_t destination, uint32_t source, uint8_t count = 1,
                        bool extra = false) {
        IRInstruction* m = nullptr;
        IR_KIT_EXPECT_OK(
            CreateKind0Instruction(&program->arena, extra ? 19 : 18, 8, count, &m, platform));
        // The kind leaves the operands bare; the kit's moves copy whole values.
        m->Destination(0).value = destination;
        m->Destination(0).channel = kFullWriteMask;
        m->Source(0).value = source;
        m->Source(0).channel = kIdentitySwizzle;
        Append(b, m);
        return m;
    }
    // A phi with one source per predecessor, at the head of the block.
    IRInstruction* Phi(IRBlock* b, uint32_t destination, std::initializer_list<uint32_t> sources,
                       uint8_t count = 1, bool extra = false) {
        IRInstruction* p = nullptr;
        IR_KIT_EXPECT_OK(CreateKind34Instruction(&program->arena, extra ? 1037 : 1036, 8,
                                                 static_cast<uint8_t>(sources.size()), count, &p,
                                                 platform));
        p->Destination(0).value = destination;
        uint32_t s = 0;
        for (uint32_t r : sources) p->Source(s++).value = r;
        IR_KIT_EXPECT_OK(b->InsertAtHead(p));
        return p;
    }
    void Append(IRBlock* b, IRInstruction* i) { IR_KIT_EXPECT_OK(b->AppendInstruction(i)); }

    static std::vector<uint32_t> Bits(const BitSet& set) {
        std::vector<uint32_t> bits;
        for (uint32_t i = set.FindNextSetBit(0); i < set.Size(); i = set.FindNextSetBit(i + 1))
            bits.push_back(i);
        return bits;
    }
    static std::vector<uint32_t> Opcodes(IRBlock* b) {
        std::vector<uint32_t> ops;
        for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
            ops.push_back(n->instruction->opcode);
        return ops;
    }

    Translator translator;
    RegisterLayout* layout;
    CompilerPlatformRecord platform;
    IRProgram* program = nullptr;
    std::vector<ILCodeUnit*> units;

  private:
    void ReplaceGraph(IRFunction* f) {
        ReleaseControlFlowGraph(&f->graph);
        ControlFlowGraph* g = nullptr;
        IR_KIT_EXPECT_OK(CreateControlFlowGraph(&program->arena, nullptr, f, &g, platform));
        f->graph = g;
    }
};

}  // namespace ir_kit
