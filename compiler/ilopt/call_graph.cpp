// Who calls whom among the code units, the call-tree marks and the number of
// call sites of every unit; no instruction changes. The subroutine-interface
// table is the program's range table, the function-table table its list
// table.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

CompilerStatus Link(ILCodeUnit* caller, ILCodeUnit* callee) {
    CompilerStatus status = ILCodeUnit::AddUniqueLink(callee, caller->callees);
    if (StatusSucceeded(status)) status = ILCodeUnit::AddUniqueLink(caller, callee->callers);
    return status;
}

// Links the unit with every body an interface call can reach.
CompilerStatus LinkInterfaceBodies(BackEndProgram* program, ILCodeUnit* unit,
                                   const ILInstruction& in) {
    const ILRangeTable* interfaces = program->GetRangeTable();
    const ILListTable* functionTables = program->GetListTable();
    ILRangeEntry entry{};
    if (interfaces == nullptr || functionTables == nullptr ||
        !interfaces->GetEntry48(in.TargetNumber(), &entry))
        return kStatusFailed;
    const uint32_t body = in.GetSourceLiteral(1, 0);
    for (uint32_t t = 0; t < entry.elementCount; ++t) {
        ILListEntry table{};
        if (entry.elements == nullptr || !functionTables->GetEntry32(entry.elements[t], &table) ||
            body >= table.elementCount || table.elements == nullptr)
            return kStatusFailed;
        ILCodeUnit* callee =
            program->FindCodeUnitById(1, static_cast<int32_t>(table.elements[body]));
        if (callee == nullptr) return kStatusFailed;
        const CompilerStatus status = Link(unit, callee);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus CollectUnitCalls(BackEndProgram* program, ILCodeUnit* unit) {
    ILInstructionList* list = unit->Instructions();
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return kStatusFailed;
        CompilerStatus status = kStatusOk;
        if (in->Opcode() == 240 || in->Opcode() == 241) {
            ILCodeUnit* callee =
                program->FindCodeUnitById(0, static_cast<int32_t>(in->TargetNumber()));
            // A call must name a unit of the program.
            status = callee != nullptr ? Link(unit, callee) : kStatusFailed;
        } else if (in->Opcode() == 255) {
            status = LinkInterfaceBodies(program, unit, *in);
        }
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

void CountCallSites(BackEndProgram* program, ILCodeUnit* unit) {
    if (unit->callees.count == 0) return;
    ILInstructionList* list = unit->Instructions();
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in) || (in->Opcode() != 240 && in->Opcode() != 241)) continue;
        if (ILCodeUnit* callee =
                program->FindCodeUnitById(0, static_cast<int32_t>(in->TargetNumber())))
            ++callee->callSiteCount;
    }
}

}  // namespace

CompilerStatus ILOptimizer::BuildCallGraph(BackEndProgram* program) {
    ForEachCodeUnit(program, [](ILCodeUnit* unit) {
        unit->ClearCallGraphState();
        unit->callSiteCount = 0;
        for (SlotArray<ILCodeUnit>* links : {&unit->callers, &unit->callees}) {
            links->FreeStorage();
            links->nextIndex = 0;
        }
        return kStatusOk;
    });
    const CompilerStatus status = ForEachCodeUnit(
        program, [&](ILCodeUnit* unit) { return CollectUnitCalls(program, unit); });
    if (ILCodeUnit* main = program->GetFirstCodeUnit()) main->ComputeCallDepth(0, 0);
    if (StatusSucceeded(status))
        ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
            if (unit->visited) CountCallSites(program, unit);
            return kStatusOk;
        });
    return status;
}
