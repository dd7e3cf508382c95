// An arena, an emitter on a fresh code buffer and a reader of one family, for
// the tests of the IR instruction classes that encode through the emitter.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ir/compiler_platform_record.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/compiler/native/native_program_builder.h"

struct KindEncodeKit {
    explicit KindEncodeKit(int32_t family, uint32_t width = 8)
        : family(family),
          platform(MakeCompilerPlatformRecord(static_cast<uint32_t>(family))),
          b(family == static_cast<int32_t>(kNextCoreFamily) ? 12 : family, width),
          kit(family == static_cast<int32_t>(kNextCoreFamily) ? 12 : family) {
        b.emitter->layoutRow = &row;
    }
    ~KindEncodeKit() {
        for (IRInstruction* i : held) ReleaseInstructionReference(&i);
    }
    KindEncodeKit(const KindEncodeKit&) = delete;
    KindEncodeKit& operator=(const KindEncodeKit&) = delete;

    template <typename T>
    T* Hold(T* i) {
        if (i != nullptr) held.push_back(i);
        return i;
    }
    CompilerStatus Encode(IRInstruction* i) { return i->Encode(b.emitter); }
    uint32_t Count() const { return b.emitter->CodeSize() / 16; }
    const uint8_t* Bytes(uint32_t k) const {
        return b.emitter->GetCodeBuffer()->Flatten() + 16 * k;
    }
    NativeInstructionReader* At(uint32_t k) { return kit.Read(Bytes(k)); }
    std::string Hex(uint32_t k) const { return HexBytes(Bytes(k)); }
    // The whole code, one instruction per line.
    std::string Listing() const {
        std::string out;
        for (uint32_t k = 0; k < Count(); ++k) out += HexBytes(Bytes(k)) + "\n";
        return out;
    }

    int32_t family;
    CompilerPlatformRecord platform;
    DefaultArena arena;
    EmitterLayoutRow row;
    ProgramBuilder b;
    NativeKit kit;
    std::vector<IRInstruction*> held;
};
