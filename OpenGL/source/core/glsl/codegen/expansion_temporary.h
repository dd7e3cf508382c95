// A temporary of the operator and built-in expansions: a fresh register of
// the generator with a destination view (a chosen write mask) and a source
// view (identity swizzle); the register is released with the object.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <vector>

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

// Storage for the temporaries that emissions make while they run, kept by
// the generator for its whole compile: an emission makes a few at a time
// but a compile makes many, and each made on the heap cost an allocation.
// Temporaries are made on top and released from a mark, in the order they
// were made; slots stay in place, so a temporary does not move while it
// lives.
class TemporaryArena {
  public:
    TemporaryArena() = default;
    TemporaryArena(const TemporaryArena&) = delete;
    TemporaryArena& operator=(const TemporaryArena&) = delete;
    ~TemporaryArena() { ReleaseTo(0); }

    size_t Size() const { return live_; }
    ExpansionTemporary& Make() {
        if (live_ == slots_.size()) slots_.push_back(std::make_unique<Slot>());
        ExpansionTemporary* t = new (slots_[live_]->bytes) ExpansionTemporary();
        ++live_;
        return *t;
    }
    ExpansionTemporary& Last() { return *At(live_ - 1); }
    void ReleaseTo(size_t mark) {
        for (size_t i = mark; i < live_; ++i) At(i)->~ExpansionTemporary();
        live_ = mark;
    }

  private:
    struct Slot {
        alignas(ExpansionTemporary) unsigned char bytes[sizeof(ExpansionTemporary)];
    };
    ExpansionTemporary* At(size_t i) {
        return std::launder(reinterpret_cast<ExpansionTemporary*>(slots_[i]->bytes));
    }
    std::vector<std::unique_ptr<Slot>> slots_;
    size_t live_ = 0;
};

// The temporaries one emission makes in the arena, released when it ends;
// an emission run inside it releases its own first.
class TemporaryScope {
  public:
    explicit TemporaryScope(TemporaryArena* arena) : arena_(arena), mark_(arena->Size()) {}
    TemporaryScope(const TemporaryScope&) = delete;
    TemporaryScope& operator=(const TemporaryScope&) = delete;
    ~TemporaryScope() { arena_->ReleaseTo(mark_); }

    ExpansionTemporary& Make() { return arena_->Make(); }
    // The temporary made last.
    ExpansionTemporary& Last() { return arena_->Last(); }

  private:
    TemporaryArena* arena_;
    size_t mark_;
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
