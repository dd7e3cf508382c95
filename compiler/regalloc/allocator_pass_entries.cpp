#include "compiler/regalloc/allocator_pass_entries.h"

#include "compiler/backend/ir_program.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/regalloc/colouring_register_allocator.h"
#include "compiler/regalloc/interval_register_allocator.h"

namespace {

AllocationRunArguments ArgumentsOf(IRProgram* ir, const RegisterAllocatorArguments& a,
                                   uint8_t* overBudget) {
    AllocationRunArguments r;
    r.spillPermission = a.spill;
    r.one = 1;
    r.programType = a.programType;
    r.registerBudget = a.budget;
    r.granule = a.secondLimit;
    r.flagRegisterCount = a.thirdLimit;
    r.familyByte = a.familyFlag;
    r.option51 = a.elseWithoutFallThrough;
    r.useDefTable = ir->useDefTable;
    r.registerCount = a.registerCount;
    r.flagRegisterCountOut = a.flagRegisterCount;
    r.registerPressure = a.pressure;
    r.overBudget = overBudget;
    return r;
}

// The driver's limits record starts with the allocators' register limits.
RegisterLimits LimitsOf(const RegisterAllocatorArguments& a) {
    RegisterLimits limits;
    if (a.limits != nullptr)
        for (uint32_t k = 0; k < 4; ++k) limits.words[k] = a.limits[k];
    return limits;
}

// The virtual registers the allocators number: every register the passes
// created, and any operand beyond them.
void CountVirtualRegisters(IRProgram* ir) {
    RegisterLayout* layout = ir->registerLayout;
    const uint32_t span = ProgramRegisterSpan(ir, layout->PayloadRegisterLimit());
    const uint32_t virtualCount = span - layout->fixedRegisterCount;
    if (layout->VirtualRegisterCount() < virtualCount)
        layout->VirtualRegisterCount() = virtualCount;
}

template <typename Allocator, typename Create, typename Release>
CompilerStatus RunAllocator(IRProgram* ir, const RegisterAllocatorArguments& a, uint8_t* overBudget,
                            Create create, Release release) {
    if (ir->registerLayout == nullptr) return kStatusFailed;
    CountVirtualRegisters(ir);
    const RegisterLimits limits = LimitsOf(a);
    Allocator* allocator = nullptr;
    const CompilerStatus created = create(&limits, ir, ir->program, &allocator, ir->platform);
    if (!StatusSucceeded(created)) return created;
    const CompilerStatus status = allocator->Run(ArgumentsOf(ir, a, overBudget));
    release(&allocator);
    return status;
}

}  // namespace

void InstallRegisterAllocators(BackEndPassTable* table) {
    table->generalAllocator = [](IRProgram* ir, const RegisterAllocatorArguments& a,
                                 uint8_t* overBudget) {
        return RunAllocator<ColouringRegisterAllocator>(
            ir, a, overBudget, CreateColouringRegisterAllocator, ReleaseColouringRegisterAllocator);
    };
    table->intervalAllocator = [](IRProgram* ir, const RegisterAllocatorArguments& a,
                                  uint8_t* overBudget) {
        return RunAllocator<IntervalRegisterAllocator>(
            ir, a, overBudget, CreateIntervalRegisterAllocator, ReleaseIntervalRegisterAllocator);
    };
}
