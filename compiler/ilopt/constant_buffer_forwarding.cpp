// Constant-buffer load forwarding: a 378 load through a handle that a 362
// took of constant buffer k, directly or through the fixed address sequence
// from a constant byte offset, is followed by moves that read the same
// dwords from constant-buffer register k, so that later passes can drop the
// load.
#include <memory>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/translate/bucket_hash_map.h"

namespace {

constexpr uint32_t kHandleRegister = 26;
constexpr ILOperand kSourceModifierBits = uint64_t{0x7F} << 46;      // 46-52
constexpr ILOperand kDestinationModifierBits = uint64_t{0x7} << 42;  // 42-44

class LoadForwarding {
  public:
    LoadForwarding(ILInstructionList* from, ILInstructionList* to, const ILIndexSet* buffers)
        : from_(from), to_(to), buffers_(buffers) {}
    CompilerStatus Run();

  private:
    BucketHashMap* MapFor(uint32_t type) {
        return type == kHandleRegister   ? handles_.get()
               : type == kILRegTemporary ? temporaries_.get()
                                         : nullptr;
    }
    // Fresh empty maps; false when out of memory.
    bool ResetMaps() {
        handles_.reset(new (std::nothrow) BucketHashMap());
        temporaries_.reset(new (std::nothrow) BucketHashMap());
        if (handles_ == nullptr || temporaries_ == nullptr) return false;
        handles_->SetBucketCount(BucketHashMap::kDefaultBuckets);
        temporaries_->SetBucketCount(BucketHashMap::kDefaultBuckets);
        return handles_->BucketCount() != 0 && temporaries_->BucketCount() != 0;
    }
    void Forget(uint32_t type, uint32_t index) {
        uint32_t value = 0;
        if (BucketHashMap* map = MapFor(type))
            while (map->Remove(index, &value)) {
            }
    }
    ILInstruction* At(uint32_t i) const {
        ILInstruction* in = nullptr;
        return from_->At(i, &in) ? in : nullptr;
    }
    bool AddressSequence(uint32_t i, const ILInstruction& c, uint32_t* buffer, uint32_t* offset);
    CompilerStatus Emit(const ILInstruction& c, uint32_t buffer, uint32_t offset);

    ILInstructionList* from_;
    ILInstructionList* to_;
    const ILIndexSet* buffers_;
    std::unique_ptr<BucketHashMap> handles_;
    std::unique_ptr<BucketHashMap> temporaries_;
};

bool LoadForwarding::AddressSequence(uint32_t i, const ILInstruction& c, uint32_t* buffer,
                                     uint32_t* offset) {
    if (i < 4) return false;
    const ILInstruction* i4 = At(i - 4);
    const ILInstruction* i3 = At(i - 3);
    const ILInstruction* i2 = At(i - 2);
    const ILInstruction* i1 = At(i - 1);
    if (i4 == nullptr || i3 == nullptr || i2 == nullptr || i1 == nullptr) return false;
    const uint32_t t0 = ILOperandType(c.GetSource(0));
    const bool handleForm = i1->Opcode() == 366 && t0 == kHandleRegister;
    const bool temporaryForm =
        i1->Opcode() == 384 && ILOperandType(i1->GetDestination(0)) == kILRegTemporary &&
        t0 == kILRegTemporary && ILOperandType(c.GetSource(1)) == kILRegConstantBuffer;
    if (i4->Opcode() != 1 || i3->Opcode() != 8 || i2->Opcode() != 1 ||
        (!handleForm && !temporaryForm))
        return false;
    auto index = [](ILOperand w) { return ILOperandIndex(w); };
    if (index(c.GetSource(0)) != index(i1->GetDestination(0)) ||
        index(i1->GetSource(1)) != index(i2->GetDestination(0)) ||
        index(i2->GetSource(0)) != index(i3->GetDestination(0)) ||
        index(i3->GetSource(0)) != index(i4->GetDestination(0)) ||
        ILOperandType(i4->GetSource(0)) != kILRegImmediate)
        return false;
    const uint32_t o = i4->GetSourceLiteral(0, 0);
    uint32_t k = 0;
    if (!MapFor(handleForm ? kHandleRegister : kILRegTemporary)->Find(index(i1->GetSource(0)), &k))
        return false;
    const ILOperand sources[] = {i4->GetSource(0), i3->GetSource(0), i3->GetSource(1),
                                 i3->GetSource(2), i3->GetSource(3), i2->GetSource(0),
                                 i1->GetSource(0), i1->GetSource(1), c.GetSource(0)};
    for (ILOperand w : sources)
        if ((w & kSourceModifierBits) != 0) return false;
    for (const ILInstruction* in : {i4, i3, i2, i1})
        if ((in->GetDestination(0) & kDestinationModifierBits) != 0) return false;
    for (uint32_t s = 0; s < 4; ++s)
        if (ILOperandType(i3->GetSource(s)) != kILRegTemporary ||
            ILOperandSwizzle(i3->GetSource(s)) != 0x00)
            return false;
    if (ILOperandType(i2->GetSource(0)) != kILRegTemporary ||
        ILOperandType(i1->GetSource(1)) != kILRegTemporary ||
        ILOperandType(i4->GetDestination(0)) != kILRegTemporary ||
        ILOperandType(i3->GetDestination(0)) != kILRegTemporary ||
        ILOperandType(i2->GetDestination(0)) != kILRegTemporary ||
        ILOperandWriteMask(i4->GetDestination(0)) != 0x1 ||
        ILOperandWriteMask(i3->GetDestination(0)) != 0xF ||
        ILOperandWriteMask(i2->GetDestination(0)) != 0xF ||
        ILOperandWriteMask(i1->GetDestination(0)) != 0xF ||
        ILOperandSwizzle(i2->GetSource(0)) != kILIdentitySwizzle ||
        ILOperandSwizzle(i1->GetSource(0)) != kILIdentitySwizzle ||
        ILOperandSwizzle(i1->GetSource(1)) != kILIdentitySwizzle ||
        ILOperandSwizzle(c.GetSource(0)) != kILIdentitySwizzle || o % 4 != 0)
        return false;
    *buffer = k;
    *offset = o;
    return true;
}

CompilerStatus LoadForwarding::Emit(const ILInstruction& c, uint32_t buffer, uint32_t offset) {
    ScratchInstruction scratch;
    const ILOperand d = c.GetDestination(0);
    const uint32_t mask = ILOperandWriteMask(d);
    auto move = [&](uint32_t writeMask, uint32_t swizzle, uint32_t o) {
        ILInstruction& m = scratch.Begin(1);
        m.SetDestination(0, ILWithWriteMask(d, writeMask));
        m.SetSource(0, ILWithBit(ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, buffer),
                                                          kILRegConstantBuffer),
                                               swizzle),
                                 kILSrcOffset, true));
        m.SetSourceOffset(0, o / 16);
        return to_->Append(m);
    };
    if (offset % 16 == 0 && mask == 0xF) return move(0xF, kILIdentitySwizzle, offset);
    if (mask == 1 || mask == 2 || mask == 4 || mask == 8)
        return move(mask, ((offset % 16) / 4) * 0x55u, offset);
    CompilerStatus status = kStatusOk;
    for (uint32_t k = 0; k < 4 && StatusSucceeded(status); ++k) {
        if (((mask >> k) & 1) == 0) continue;
        status = move(1u << k, ((offset % 16) / 4) * 0x55u, offset);
        offset += 4;
    }
    return status;
}

CompilerStatus LoadForwarding::Run() {
    if (!ResetMaps()) return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < from_->Count() && StatusSucceeded(status); ++i) {
        const ILInstruction* c = At(i);
        if (c == nullptr) return kStatusFailed;
        to_->SetCurrentId(c->GetId());
        const uint32_t op = c->Opcode();
        // A handle defined differently on two paths, or again in a loop, is
        // not known after the control flow.
        if (op >= 224 && op <= 258 && !ResetMaps()) return kStatusOutOfMemory;
        for (uint32_t d = c->DestinationCount(); d-- > 0;)
            if (d < 4)
                Forget(ILOperandType(c->GetDestination(d)), ILOperandIndex(c->GetDestination(d)));
        if (op == 362 && ILOperandType(c->GetSource(0)) == kILRegConstantBuffer) {
            BucketHashMap* map = MapFor(ILOperandType(c->GetDestination(0)));
            if (map != nullptr &&
                !map->Insert(ILOperandIndex(c->GetDestination(0)), ILOperandIndex(c->GetSource(0))))
                return kStatusOutOfMemory;
        }
        status = to_->Append(*c);
        if (op != 378 || !StatusSucceeded(status) ||
            ILOperandSwizzle(c->GetSource(0)) != kILIdentitySwizzle ||
            ILOperandSwizzle(c->GetSource(1)) != kILIdentitySwizzle)
            continue;
        uint32_t buffer = 0;
        uint32_t offset = 0;
        const ILOperand s0 = c->GetSource(0);
        bool found = false;
        if (ILOperandType(s0) == kHandleRegister) {
            found = handles_->Find(ILOperandIndex(s0), &buffer);
        } else if (ILOperandType(s0) == kILRegTemporary &&
                   ILOperandType(c->GetSource(1)) == kILRegConstantBuffer) {
            found = temporaries_->Find(ILOperandIndex(s0), &buffer);
        }
        if (!found) found = AddressSequence(i, *c, &buffer, &offset);
        // Only buffers the program declares are read through the register
        // file.
        if (found && buffers_->Contains(buffer)) status = Emit(*c, buffer, offset);
    }
    return status;
}

}  // namespace

CompilerStatus ILOptimizer::ForwardConstantBufferLoads(BackEndProgram* program) {
    const ILIndexSet* buffers = program->GetRegisterType6Table();
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (buffers == nullptr || buffers->GetCount() == 0 || set->indexedTemporariesUsed != 0 ||
        set->temporaryOffsetsUsed != 0)
        return kStatusOk;
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        return ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
            return LoadForwarding(from, to, buffers).Run();
        });
    });
}
