// A temporary of the operator and built-in expansions: a fresh register of
// the generator with a destination view (a chosen write mask) and a source
// view (identity swizzle); the register is released with the object.
#pragma once

#include <deque>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

// A temporary of the expansions: its register, a destination view with a
// chosen write mask and a source view with the identity swizzle.
struct ExpansionTemporary {
    // `enables` null: all four components.
    RegisterHandle handle;
    CodegenValue destination;
    CodegenValue source;
    ILOperandDesc desc;

    int32_t Declare(StageProgramResources* resources, const RegisterDescriptor& shape,
                    const bool* enables, uint32_t count) {
        RegisterDescriptor d = shape;
        const int32_t declared = DeclareNewRegister(&handle, resources, d);
        const int32_t type = d.componentType;
        destination = CodegenValue::Register(handle.id, type, count);
        for (int c = 0; c < 4; ++c) destination.enables[c] = enables == nullptr || enables[c];
        source = CodegenValue::Register(handle.id, type, count);
        if (declared != 0) return declared;
        return resources->TranslateRegister(handle.id, &desc);
    }
};

// The literals of the word-level double expansions: two equal doubles
// given by their words, or four equal words. They stay in place while the
// expansion that made them runs.
class WordLiterals {
  public:
    struct Literal {
        CodegenValue value;
        ILOperandDesc desc;
    };
    explicit WordLiterals(StageProgramResources* resources) : resources_(resources) {}
    const Literal& Doubles(uint32_t low, uint32_t high) {
        const uint32_t words[4] = {low, high, low, high};
        Literal& l = literals_.emplace_back();
        l.value = CodegenValue::ImmediateWords(kCodegenUnsigned, words, 4);
        resources_->MakeSourceOperand(l.value, &l.desc);
        return l;
    }
    const Literal& Words(uint32_t w) { return Doubles(w, w); }

  private:
    StageProgramResources* resources_;
    std::deque<Literal> literals_;
};
