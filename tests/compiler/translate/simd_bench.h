// The bench of the SIMD helper tests: a layout, a stream, a SIMD translator
// (optionally owned by a translator that answers its label questions) and
// an open emission context; values bound to known registers.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/support/ir_dump.h"

namespace simd_test {

// Temporaries are handed out from this register on.
constexpr uint32_t kTemporaryBase = 100;

struct Bench {
    Bench(uint32_t width, uint32_t registers, uint32_t halves, uint32_t family = 9,
          ILTranslator* owner = nullptr)
        : layout(1, 0, 0, 0, 0),
          stream(&arena),
          translator(nullptr, width, 2, owner, &layout, MakeCompilerPlatformRecord(family)) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = kTemporaryBase;
        layout.names.registersPerComponent = registers;
        layout.names.halfCount = halves;
        context.Begin(&layout, &translator, &stream, nullptr);
    }
    ~Bench() {
        context.End();
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    std::string Dump() { return DumpIRList(stream); }
    // The n-th instruction of the stream.
    IRInstruction* At(uint32_t n) {
        auto* node = stream.Begin();
        while (n-- != 0) node = node->next;
        return node->instruction;
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    SimdInstructionTranslatorCommon translator;
    SimdEmitContext context;
};

// A value whose component k of half h, register r, is base + 16h + 2k + r.
inline void BindVec4(SimdValue& v, SimdEmitContext& c, uint32_t base, uint32_t kind) {
    v.InitVec4(&c);
    for (uint32_t h = 0; h < v.GetHalfCount(); ++h)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r = 0; r < v.GetRegistersPerComponent(); ++r)
                v.SetRowRegister(h, k, r, static_cast<int32_t>(base + 16 * h + 2 * k + r));
    v.SetKind(kind);
}

// A destination of v under mask, and a source of v.
inline SimdOperand Dest(SimdValue& v, uint8_t mask) {
    SimdOperand o;
    o.InitDest(&v);
    o.maskOrSwizzle = mask;
    return o;
}
inline SimdOperand Source(SimdValue& v) {
    SimdOperand o;
    o.InitSource(&v);
    return o;
}

}  // namespace simd_test
