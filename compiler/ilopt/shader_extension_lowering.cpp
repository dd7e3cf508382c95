// Shader-extension call lowering: a program that writes the four-word
// signature into its extension image talks to the driver through stores to
// fixed offsets of that image. The traffic is removed; call code 1 starts
// ordered memory access from the latest opcode-360 instruction, call code 10
// keeps its first argument store.
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kExtensionResource = 19;
constexpr ILOperand kSourceModifierBits = uint64_t{0x7F} << 46;
constexpr ILOperand kDestinationModifierBits = uint64_t{0x7} << 42;

enum Class : uint32_t {
    kCopied = 0,
    kAccess = 1,
    kTraffic = 2,
    kArgumentA = 3,
    kArgumentB = 4,
    kImmediateB = 5,
    kImmediateC = 6,
    kParameter = 8,  // 8-11 by component
    kKeptArgument = 19,
};

bool IsMemoryAccess(uint32_t op) {
    return (op >= 307 && op <= 334) || (op >= 342 && op <= 353) || (op >= 454 && op <= 456);
}

bool IsResource(ILOperand w, uint32_t r) {
    return ILOperandType(w) == kExtensionResource && ILOperandIndex(w) == r;
}
bool IsOneLiteral(ILOperand w) {
    return ILOperandType(w) == kILRegImmediate && ILOperandIndex(w) == 1;
}
// Value stored by component c of a store whose source 2 is an immediate.
uint32_t StoredValue(const ILInstruction& in, uint32_t c) {
    return in.GetSourceLiteral(2, ILOperandIndex(in.GetSource(2)) == 4 ? c : 0);
}
// A store into the extension image at an immediate offset of an immediate
// value.
bool IsResourceStore(const ILInstruction& in, uint32_t r) {
    return in.Opcode() == 312 && in.DestinationCount() != 0 && in.SourceCount() >= 3 &&
           IsResource(in.GetDestination(0), r) &&
           (in.GetDestination(0) & kDestinationModifierBits) == 0;
}

bool FindSignature(ILInstructionList* list, uint32_t r, bool* found) {
    static constexpr uint32_t kWords[] = {0x70726F76u, 0x6C736C68u, 0x6E747865u, 0};
    uint32_t bits = 0;
    *found = false;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return false;
        if (in->Opcode() != 312 || in->DestinationCount() == 0 || in->SourceCount() < 3) continue;
        const ILOperand s0 = in->GetSource(0), s1 = in->GetSource(1), s2 = in->GetSource(2);
        if (IsResource(in->GetDestination(0), r) && IsOneLiteral(s0) &&
            in->GetSourceLiteral(0, 0) == 0 && IsOneLiteral(s1) &&
            ILOperandType(s2) == kILRegImmediate && ((s0 | s1 | s2) & kSourceModifierBits) == 0) {
            const uint32_t o = in->GetSourceLiteral(1, 0);
            for (uint32_t c = 0; c < 4; ++c) {
                if (((ILOperandWriteMask(in->GetDestination(0)) >> c) & 1) == 0) continue;
                const uint64_t address = uint64_t{o} + 4 * c;
                for (uint32_t k = 0; k < 4; ++k)
                    if (address == 76 + 4 * k && StoredValue(*in, c) == kWords[k]) bits |= 1u << k;
            }
        }
        if (bits == 0xF) {
            *found = true;
            return true;
        }
    }
    return true;
}

class Classifier {
  public:
    Classifier(ILOptimizer* optimizer, uint32_t r) : optimizer_(optimizer), r_(r) {}
    CompilerStatus Run(ILInstructionList* list, std::vector<uint32_t>* classes, bool* changed);

  private:
    ILOptimizer* optimizer_;
    uint32_t r_;
};

CompilerStatus Classifier::Run(ILInstructionList* list, std::vector<uint32_t>* classes,
                               bool* changed) {
    int64_t code = -1, parameter = -1, ordering = -1;
    bool pending = false;
    int64_t slotStore[3] = {-1, -1, -1};
    bool slotImmediate[3] = {};
    *changed = false;
    try {
        classes->assign(list->Count(), kCopied);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    BackEndPlatformRecord platform;
    optimizer_->GetPlatformRecord(&platform);
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return kStatusFailed;
        const uint32_t op = in->Opcode();
        uint32_t cls = IsMemoryAccess(op) ? kAccess : kCopied;
        if (op == 360) ordering = i;
        if (op == 322 && in->DestinationCount() > 1 && IsResource(in->GetDestination(1), r_)) {
            slotStore[0] = -1;
            slotImmediate[0] = slotImmediate[1] = slotImmediate[2] = false;
            pending = false;
            parameter = code = -1;
            cls = kTraffic;
        }
        if (op == 310 && in->SourceCount() >= 3 && IsResource(in->GetSource(2), r_) &&
            (in->GetSource(2) & kSourceModifierBits) == 0) {
            cls = kTraffic;
            const uint32_t o = in->GetSourceLiteral(1, 0);
            if (IsOneLiteral(in->GetSource(1)) && ((o >= 60 && o <= 75) || (o >= 124 && o <= 139)))
                pending = true;
        }
        if (IsResourceStore(*in, r_)) {
            cls = kTraffic;
            const bool offsetKnown = IsOneLiteral(in->GetSource(1));
            const bool immediate = ILOperandType(in->GetSource(2)) == kILRegImmediate;
            const uint32_t o = in->GetSourceLiteral(1, 0);
            if (offsetKnown && immediate)
                for (uint32_t c = 0; c < 4; ++c) {
                    if (((ILOperandWriteMask(in->GetDestination(0)) >> c) & 1) == 0) continue;
                    const uint64_t address = uint64_t{o} + 4 * c;
                    if (address == 0) {
                        code = StoredValue(*in, c);
                        pending = true;
                    } else if (address == 4) {
                        parameter = StoredValue(*in, c);
                        pending = true;
                        cls = kParameter + c;
                    }
                }
            int32_t slot = -1;
            if (offsetKnown && o >= 12 && o <= 59) slot = static_cast<int32_t>((o - 12) / 16);
            if (offsetKnown && o >= 76 && o <= 123) slot = static_cast<int32_t>((o - 76) / 16);
            if (slot >= 0) {
                slotStore[slot] = i;
                slotImmediate[slot] = immediate;
                if (slot == 0 && code >= 0) cls = kArgumentA;
                if (slot == 1) cls = immediate ? kImmediateB : kArgumentB;
                if (slot == 2 && immediate) cls = kImmediateC;
                pending = true;
            }
        }
        (*classes)[i] = cls;
        if (cls >= kTraffic) *changed = true;
        if (!pending) continue;
        if (code == 10) {
            if (slotStore[0] >= 0 && slotImmediate[0]) (*classes)[slotStore[0]] = kKeptArgument;
            code = -1;
        } else if (code == 1 && ordering >= 0) {
            if (platform.platform > 13) {
                const bool all = !(parameter >= 0 && parameter < 128);
                const CompilerStatus status = MarkMemoryAccessesInScope(
                    list, static_cast<uint32_t>(ordering), all, all ? -1 : parameter);
                if (!StatusSucceeded(status)) return status;
            }
            (*classes)[ordering] = kTraffic;
            *changed = true;
            code = -1;
        }
        pending = false;
    }
    return kStatusOk;
}

CompilerStatus Rewrite(BackEndProgram* program, ILInstructionList* from, ILInstructionList* to,
                       const std::vector<uint32_t>& classes) {
    const ILIndexRange* temporaries = program->GetRegisterFileSet()->temporaries;
    const uint32_t a = temporaries != nullptr ? temporaries->NextIndex(0) : 0;
    const uint32_t b = a + 1;
    bool usedA = false, usedB = false;
    ScratchInstruction scratch;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        const uint32_t cls = classes[i];
        CompilerStatus status = kStatusOk;
        if (cls == kTraffic || cls == kImmediateB || cls == kImmediateC ||
            (cls >= kParameter && cls < kParameter + 4))
            continue;
        if (cls == kArgumentA || cls == kArgumentB) {
            ILInstruction& move = scratch.Begin(1);
            move.SetDestination(0, TemporaryDestination(cls == kArgumentA ? a : b, 0xF));
            move.CopySource(*in, 2, 0);
            (cls == kArgumentA ? usedA : usedB) = true;
            status = to->Append(move);
        } else {
            status = to->Append(*in);
        }
        if (!StatusSucceeded(status)) return status;
    }
    if (usedA) program->DeclareTemporary(a);
    if (usedB) program->DeclareTemporary(b);
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::LowerShaderExtensionCalls(BackEndProgram* program,
                                                      uint8_t /*argument*/) {
    ILResourceTable* images = program->GetImageTable();
    if (images == nullptr || images->GetCount() == 0) return kStatusOk;
    const uint32_t r = images->highest;
    if (!images->Contains(r) || images->GetEntryKind(r) != 7 ||
        (images->GetEntryWord1(r) != 864 && images->GetEntryWord1(r) != 860))
        return kStatusOk;
    ILCodeUnit* first = program->GetFirstCodeUnit();
    if (first == nullptr || first->Instructions() == nullptr) return kStatusOk;
    bool found = false;
    if (!FindSignature(first->Instructions(), r, &found)) return kStatusFailed;
    if (!found) return kStatusOk;
    const CompilerStatus status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        ILInstructionList* old = unit->Instructions();
        if (old == nullptr) return kStatusFailed;
        std::vector<uint32_t> classes;
        bool changed = false;
        CompilerStatus s = Classifier(this, r).Run(old, &classes, &changed);
        if (!StatusSucceeded(s) || !changed) return s;
        ILInstructionList* fresh = nullptr;
        s = ILInstructionList::Create(&fresh);
        if (StatusSucceeded(s)) s = Rewrite(program, old, fresh, classes);
        return InstallOrDiscard(unit, fresh, s);
    });
    images->Remove(r);
    return status;
}
