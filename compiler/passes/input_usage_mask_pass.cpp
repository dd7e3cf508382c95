#include "compiler/passes/input_usage_mask_pass.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"

namespace {

constexpr uint32_t kFragmentProgram = 2;
constexpr uint32_t kEveryComponent = 4;

uint32_t Bit32(uint32_t r) { return 1u << (r % 32); }

}  // namespace

CompilerStatus InputUsageMaskPass::ComputeMasks() {
    const BackEndProgram* source = program->program;
    const ILRegisterFileSet* set = source != nullptr ? source->GetRegisterFileSet() : nullptr;
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    const auto declared = [inputs](uint32_t r) { return inputs != nullptr && inputs->Contains(r); };
    const auto forEachDeclared = [&](auto visit) {
        if (inputs == nullptr || inputs->GetCount() == 0) return;
        for (uint32_t r = 0; r <= inputs->highest; ++r)
            if (declared(r)) visit(r, inputs->GetComponentMask(r));
    };
    IRInstruction* marker = registerLayout->GetPayloadInstruction();
    if (marker != nullptr && marker->IsPullModelMarker()) {
        forEachDeclared([&](uint32_t r, uint32_t mask) {
            for (uint32_t c = 0; c < 4; ++c)
                if ((mask >> c) & 1) componentMasks[c] |= Bit32(r);
        });
    } else if (marker != nullptr) {
        for (uint32_t i = 0; i < marker->AllDestinationCount(); ++i) {
            if (i >= registerLayout->inputSlots.size()) break;
            if (useDefTable->CountUses(marker->Destination(i).value) == 0) continue;
            const InputSlotEntry& entry = registerLayout->inputSlots[i];
            for (uint32_t k = 0; k < 2; ++k) {
                if (entry.registers[k] < 0) continue;
                const uint32_t r = static_cast<uint32_t>(entry.registers[k]);
                const uint32_t c = entry.components[k];
                if (c == kEveryComponent) {
                    const uint32_t mask = inputs != nullptr ? inputs->GetComponentMask(r) : 0;
                    for (uint32_t m = 0; m < 4; ++m)
                        if ((mask >> m) & 1) componentMasks[m] |= Bit32(r);
                } else if (c < 4) {
                    componentMasks[c] |= Bit32(r);
                }
            }
        }
    }
    if (source != nullptr && static_cast<uint32_t>(source->GetProgramType()) == kFragmentProgram) {
        const bool positionCounts = GetClientMode() != 1;
        forEachDeclared([&](uint32_t r, uint32_t mask) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (((mask >> c) & 1) == 0) continue;
                const uint32_t usage = inputs->GetComponentUsage(r, c);
                if (usage == 21 || usage == 28 || usage == 29 || (usage == 1 && positionCounts))
                    componentMasks[c] |= Bit32(r);
            }
        });
    }
    IRInstruction* constants = registerLayout->GetPayloadCompanionInstruction();
    if (constants != nullptr) {
        for (uint32_t i = 0; i < constants->AllDestinationCount(); ++i) {
            if (i >= registerLayout->constantSlots.size()) break;
            if (useDefTable->CountUses(constants->Destination(i).value) == 0) continue;
            for (int32_t slot : registerLayout->constantSlots[i].slots)
                if (slot >= 0) constantSlotMask |= uint64_t{1} << (slot % 64);
        }
    }
    return kStatusOk;
}

CompilerStatus InputUsageMaskPass::ForwardDestinations(IRInstruction* marker) {
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < marker->destinationCount && StatusSucceeded(status); ++i) {
        const uint32_t d = marker->Destination(i).value;
        const uint32_t s = marker->Source(i).value;
        for (uint32_t n = useDefTable->CountUses(d); n-- > 0 && StatusSucceeded(status);) {
            IRInstruction* user = useDefTable->GetUse(d, 0);
            if (user == nullptr) break;
            for (uint32_t k = 0; k < user->AllSourceCount() && StatusSucceeded(status); ++k) {
                IROperand& o = user->Source(k);
                if (o.registerCount == 0 || o.IsImmediate() || o.value != d) continue;
                status = user->UnregisterSourceUse(k, useDefTable);
                o.value = s;
                if (StatusSucceeded(status)) status = useDefTable->AddUse(s, user);
            }
        }
    }
    if (StatusSucceeded(status)) marker->removed = 1;
    return status;
}

CompilerStatus InputUsageMaskPass::ForwardMarkerRegisters() {
    CompilerStatus status = kStatusOk;
    if (IRInstruction* marker = registerLayout->GetPayloadInstruction()) {
        if (marker->IsPullModelMarker()) {
            marker->removed = 1;
        } else {
            status = ForwardDestinations(marker);
        }
    }
    IRInstruction* constants = registerLayout->GetPayloadCompanionInstruction();
    if (StatusSucceeded(status) && constants != nullptr) status = ForwardDestinations(constants);
    return status;
}

CompilerStatus InputUsageMaskPass::Run() {
    if (registerLayout == nullptr) return kStatusOk;
    const CompilerStatus status = ComputeMasks();
    if (!StatusSucceeded(status)) return status;
    BackEndProgram* source = program->program;
    if (ILRegisterFileSet* set = source != nullptr ? source->GetRegisterFileSet() : nullptr) {
        for (uint32_t c = 0; c < 4; ++c) set->inputComponentMasks[c] = componentMasks[c];
        set->constantSlotMask = constantSlotMask;
    }
    return ForwardMarkerRegisters();
}

CompilerStatus CreateInputUsageMaskPass(IRProgram* program, InputUsageMaskPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseInputUsageMaskPass(InputUsageMaskPass** holder) { ReleaseBackEndPass(holder); }

CompilerStatus RunInputUsageMasks(IRProgram* program) {
    return RunBackEndPass<InputUsageMaskPass>(program,
                                              [](InputUsageMaskPass* p) { return p->Run(); });
}
