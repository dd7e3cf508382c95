#include "compiler/passes/input_packing_pass.h"

#include <algorithm>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint32_t kMaskWords = 32;

// Usage codes of fragment inputs that arrive without payload registers.
bool HasNoPayload(uint32_t usage) {
    return usage == 1 || usage == 21 || usage == 28 || usage == 29;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t r) {
    return std::find(list.begin(), list.end(), r) != list.end();
}

}  // namespace

bool InputPackingPass::Dead(uint32_t r) const {
    return Contains(dead, r);
}

void InputPackingPass::Revive(uint32_t r) {
    const auto at = std::find(dead.begin(), dead.end(), r);
    if (at != dead.end()) dead.erase(at);
}

uint32_t InputPackingPass::DeadBelow(uint32_t r) const {
    uint32_t n = 0;
    for (uint32_t d : dead) n += d < r;
    return n;
}

uint32_t InputPackingPass::CoveredRegisters() const {
    return std::max(useDefTable->definitions.size, useDefTable->firstUse.size);
}

CompilerStatus InputPackingPass::FindDeadInputRegisters() {
    BackEndProgram* source = program->program;
    ILRegisterFileSet* set = source != nullptr ? source->GetRegisterFileSet() : nullptr;
    if (set == nullptr || set->inputTable == nullptr || set->inputTable->GetCount() == 0)
        return kStatusOk;
    const ILInputTable* inputs = set->inputTable;
    const int32_t type = source->GetProgramType();
    const bool vec4 = translator != nullptr && translator->IsVec4Program(0, 0, 0);
    const uint32_t F = registerLayout->GetFirstInputRegister();
    // The read masks of the declared inputs in declaration order.
    uint32_t masks[kMaskWords] = {};
    uint32_t ordinal = 0;
    for (uint32_t j = 0; j <= inputs->highest; ++j) {
        if (!inputs->Contains(j)) continue;
        uint32_t m = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (inputs->GetComponentUsage(j, c) == 17) m = 0xF;
            if (((set->inputComponentMasks[c] >> (j % 32)) & 1) != 0) m |= 1u << c;
        }
        if (ordinal < kMaskWords) masks[ordinal] = m;
        ++ordinal;
    }
    ordinal = 0;
    uint32_t k = 0;
    for (uint32_t j = 0; j <= inputs->highest; ++j) {
        if (!inputs->Contains(j)) continue;
        uint32_t b = 0;
        for (uint32_t c = 0; c < 4 && b == 0; ++c) b = inputs->GetComponentUsage(j, c);
        const uint32_t m = ordinal < kMaskWords ? masks[ordinal] : 0;
        ++ordinal;
        if (type == kProgramFragment && HasNoPayload(b)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t R = type == kProgramFragment ? F + 2 * k + (c >> 1)
                               : vec4                   ? F + k
                                                        : F + 4 * k + c;
            bool isLive = ((m >> c) & 1) != 0;
            if (!isLive && useDefTable->CountUses(R) != 0) {
                set->inputComponentMasks[c] |= 1u << (j % 32);
                isLive = true;
            }
            // A register that something defines is not an unread input.
            if (!isLive && useDefTable->GetDefiningInstruction(R) != nullptr) isLive = true;
            if (isLive) {
                if (!Contains(live, R)) {
                    live.insert(live.begin(), R);
                    Revive(R);
                }
            } else if (!Contains(live, R) && !Dead(R)) {
                dead.insert(dead.begin(), R);
            }
        }
        ++k;
    }
    return kStatusOk;
}

CompilerStatus InputPackingPass::KeepPartialGroups() {
    if (dead.empty()) return kStatusOk;
    const int32_t type = program->program->GetProgramType();
    const bool vec4 = translator != nullptr && translator->IsVec4Program(0, 0, 0);
    uint32_t group = 0;
    if (type == kProgramFragment)
        group = 2;
    else if (type == kProgramVertex && !vec4)
        group = 4;
    if (group == 0) return kStatusOk;
    const uint32_t F = registerLayout->GetFirstInputRegister();
    const uint32_t P = registerLayout->fixedRegisterCount;
    for (uint32_t R = F; R < P; R += group) {
        bool whole = true;
        for (uint32_t g = 0; g < group; ++g) whole = whole && Dead(R + g);
        if (!whole)
            for (uint32_t g = 0; g < group; ++g) Revive(R + g);
    }
    return kStatusOk;
}

CompilerStatus InputPackingPass::RenumberDefinitions() {
    if (dead.empty()) return kStatusOk;
    CompilerStatus status = kStatusOk;
    const uint32_t n = CoveredRegisters();
    for (uint32_t i = registerLayout->GetFirstInputRegister(); i < n; ++i) {
        IRInstruction* d = useDefTable->GetDefiningInstruction(i);
        if (d == nullptr) continue;
        const uint32_t below = DeadBelow(i);
        if (below == 0) continue;
        for (uint32_t k = 0; k < d->AllDestinationCount(); ++k) {
            IROperand& o = d->Destination(k);
            if (o.registerCount == 0 || o.value != i) continue;
            d->ClearDestinationDefinition(k, useDefTable);
            useDefTable->SetDefiningInstruction(i, nullptr);
            o.value = i - below;
            status = useDefTable->SetDefiningInstruction(i - below, d);
            break;
        }
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus InputPackingPass::RenumberUses() {
    if (dead.empty()) return kStatusOk;
    const uint32_t n = CoveredRegisters();
    for (uint32_t i = registerLayout->GetFirstInputRegister(); i < n; ++i) {
        const uint32_t below = DeadBelow(i);
        if (below == 0) continue;
        std::vector<IRInstruction*> users;
        for (uint32_t u = 0; u < useDefTable->CountUses(i); ++u)
            if (IRInstruction* user = useDefTable->GetUse(i, u)) users.push_back(user);
        CompilerStatus status = kStatusOk;
        for (IRInstruction* user : users) {
            status = useDefTable->RemoveUse(i, user);
            if (!StatusSucceeded(status)) continue;
            for (uint32_t s = user->AllSourceCount(); s-- > 0;) {
                IROperand& o = user->Source(s);
                if (o.registerCount != 0 && !o.IsImmediate() && o.value == i) o.value = i - below;
            }
            status = useDefTable->AddUse(i - below, user);
        }
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus InputPackingPass::Run() {
    BackEndProgram* source = program->program;
    if (source == nullptr) return kStatusOk;
    const int32_t type = source->GetProgramType();
    if (type != kProgramVertex && type != kProgramFragment) return kStatusOk;
    CompilerStatus status = FindDeadInputRegisters();
    if (StatusSucceeded(status)) status = KeepPartialGroups();
    if (StatusSucceeded(status)) status = RenumberDefinitions();
    if (StatusSucceeded(status)) status = RenumberUses();
    if (StatusSucceeded(status) && !dead.empty()) {
        registerLayout->ReleasePayloadRegisters(static_cast<uint32_t>(dead.size()));
        changeCount = static_cast<uint32_t>(dead.size());
    }
    return status;
}

CompilerStatus CreateInputPackingPass(IRProgram* program, InputPackingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseInputPackingPass(InputPackingPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunInputPacking(IRProgram* program) {
    return RunBackEndPass<InputPackingPass>(program, [](InputPackingPass* p) { return p->Run(); });
}
