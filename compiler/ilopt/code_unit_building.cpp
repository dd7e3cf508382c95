// Cuts the program's main IL list into code units: the main body, one unit
// per subroutine body and one per instance of a subroutine of the second
// kind.
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/il_optimizer.h"

CompilerStatus UpdateILNestingCounts(uint32_t opcode, int32_t& loops, int32_t& ifs,
                                     int32_t& switches) {
    switch (opcode) {
        case 233:
        case 249:
        case 251:
        case 253:
            ++loops;
            break;
        case 234:
        case 250:
        case 252:
        case 254:
            --loops;
            break;
        case 224:
        case 225:
        case 226:
        case 227:
            ++ifs;
            break;
        case 229:
            --ifs;
            break;
        case 245:
            ++switches;
            ++ifs;
            break;
        case 248:
            --switches;
            --ifs;
            break;
        default:
            break;
    }
    return kStatusOk;
}

namespace {

constexpr uint32_t kMaxPendingUnits = 4096;

// The units being filled; at most one except after a begin of the second
// kind.
class PendingUnits {
  public:
    PendingUnits() : units_(new (std::nothrow) ILCodeUnit*[kMaxPendingUnits]) {}
    ~PendingUnits() {
        ReleaseAll();
        delete[] units_;
    }
    PendingUnits(const PendingUnits&) = delete;
    PendingUnits& operator=(const PendingUnits&) = delete;

    bool Valid() const { return units_ != nullptr; }
    uint32_t Count() const { return count_; }
    ILCodeUnit* At(uint32_t i) const { return units_[i]; }
    ILCodeUnit** Slots() { return units_; }
    void SetCount(uint32_t n) { count_ = n; }

    // Registers every unit while the status succeeds and drops the step's
    // references.
    CompilerStatus Flush(BackEndProgram* program, CompilerStatus status) {
        for (uint32_t i = 0; i < count_; ++i) {
            if (StatusSucceeded(status)) status = program->AddCodeUnit(units_[i]);
            ILCodeUnit::Release(&units_[i]);
        }
        count_ = 0;
        return status;
    }
    void ReleaseAll() {
        for (uint32_t i = 0; i < count_; ++i) ILCodeUnit::Release(&units_[i]);
        count_ = 0;
    }

  private:
    ILCodeUnit** units_;
    uint32_t count_ = 0;
};

}  // namespace

CompilerStatus ILOptimizer::BuildCodeUnits(BackEndProgram* program) {
    PendingUnits pending;
    if (!pending.Valid()) return kStatusOutOfMemory;
    const uint32_t count = program->GetILInstructionCount();
    CompilerStatus status = ILCodeUnit::Create(ILCodeUnit::kMainBody, 0, &pending.Slots()[0]);
    if (!StatusSucceeded(status)) return status;
    pending.SetCount(1);
    const uint32_t instanceLimit = clientMode == 1 || clientMode == 2 ? kMaxPendingUnits : 1;
    int32_t loops = 0, ifs = 0, switches = 0;
    bool active = true;
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        uint32_t opcode = 0;
        status = program->GetILInstruction(i, &in);
        if (StatusSucceeded(status)) {
            opcode = in->Opcode();
            UpdateILNestingCounts(opcode, loops, ifs, switches);
        }
        if (opcode == 242 || opcode == 256 || opcode == 450) {
            loops = ifs = switches = 0;
            status = pending.Flush(program, status);
            active = true;
        }
        bool instances = false;
        if (StatusSucceeded(status) && opcode == 242) {
            status = ILCodeUnit::Create(ILCodeUnit::kSubroutine,
                                        static_cast<int32_t>(in->TargetNumber()),
                                        &pending.Slots()[0]);
            if (StatusSucceeded(status)) pending.SetCount(1);
        } else if (StatusSucceeded(status) && opcode == 256) {
            uint32_t made = 0;
            status = program->CreateSubroutineBodyUnits(static_cast<int32_t>(in->TargetNumber()),
                                                        instanceLimit, pending.Slots(), &made);
            pending.SetCount(made);
            instances = StatusSucceeded(status);
        }
        if (StatusSucceeded(status) && opcode != 450 && active) {
            for (uint32_t u = 0; u < pending.Count() && StatusSucceeded(status); ++u) {
                ILInstructionList* list = pending.At(u)->Instructions();
                if (list == nullptr) {
                    status = kStatusFailed;
                    break;
                }
                ILInstruction* copy = nullptr;
                status = list->AppendAndGet(*in, &copy);
                // Every instance body begins with its own id.
                if (StatusSucceeded(status) && instances)
                    copy->SetTargetNumber(static_cast<uint32_t>(pending.At(u)->id));
            }
        }
        if ((opcode == 243 || opcode == 257) && loops == 0 && ifs == 0 && switches == 0)
            active = false;
    }
    // A list without a closing 450 still keeps its last body.
    if (StatusSucceeded(status)) return pending.Flush(program, status);
    return status;
}
