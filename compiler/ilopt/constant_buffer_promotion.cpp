// Constant-buffer promotion: the reads of each unit are weighed by where
// they run, the heaviest elements are packed into free pairs of constant
// registers and recorded in the push-constant layout, and every matching
// read is rewritten into a constant-register read.
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/constant_usage_table.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/push_constant_layout.h"

namespace {

constexpr uint32_t kMaxBuffer = 15;

// One counted read: buffer, offset and component mask.
bool CountedRead(const ILInstruction& in, uint32_t s, int32_t clientMode, uint32_t* buffer,
                 uint32_t* offset, int32_t* mask) {
    const ILOperand w = in.GetSource(s);
    if (in.Opcode() == 362 || ILOperandType(w) != kILRegConstantBuffer ||
        ILBit(w, kILSrcRelative) || ILBit(w, kILSrcSecondIndex) || ILOperandIndex(w) > kMaxBuffer)
        return false;
    const int64_t o = ILBit(w, kILSrcOffset) ? in.GetSourceOffset(s) : 0;
    if (o < 0 || o > 0xFFFFFFFFll || (clientMode != 0 && o > 255)) return false;
    *buffer = ILOperandIndex(w);
    *offset = static_cast<uint32_t>(o);
    *mask = 0;
    for (uint32_t c = 0; c < 4; ++c) *mask |= 1 << ILSwizzleSelector(ILOperandSwizzle(w), c);
    return true;
}

class WeighingWalk {
  public:
    WeighingWalk(ConstantUsageTable* program, int32_t clientMode)
        : program_(program), clientMode_(clientMode) {}
    ~WeighingWalk() {
        ReleaseConstantUsageTable(&current_);
        for (ConstantUsageTable*& t : levels_) ReleaseConstantUsageTable(&t);
        for (ConstantUsageTable*& t : branches_) ReleaseConstantUsageTable(&t);
    }
    CompilerStatus Run(ILCodeUnit* unit);

  private:
    struct Loop {
        int32_t state;
        int32_t ifLevel;
        int32_t switchLevel;
    };
    ConstantUsageTable* NewTable() {
        ConstantUsageTable* t = nullptr;
        CreateConstantUsageTable(&t, program_->bufferLimit);
        return t;
    }
    CompilerStatus Flush(uint32_t depth);
    CompilerStatus Open();

    ConstantUsageTable* program_;
    int32_t clientMode_;
    ConstantUsageTable* current_ = nullptr;
    ConstantUsageStack levels_;
    ConstantUsageStack branches_;
    std::vector<Loop> loops_;
    int32_t ifLevel_ = 0;
    int32_t switchLevel_ = 0;
};

CompilerStatus WeighingWalk::Open() {
    ConstantUsageTable* level = NewTable();
    ConstantUsageTable* branch = NewTable();
    try {
        levels_.push_back(level);
        level = nullptr;
        branches_.push_back(branch);
        branch = nullptr;
    } catch (const std::bad_alloc&) {
    }
    const bool ok = level == nullptr && branch == nullptr && levels_.back() != nullptr &&
                    branches_.back() != nullptr;
    ReleaseConstantUsageTable(&level);
    ReleaseConstantUsageTable(&branch);
    return ok ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus WeighingWalk::Flush(uint32_t d) {
    const bool straight = ifLevel_ == 0 && switchLevel_ == 0;
    ConstantUsageStack& chosen = straight ? levels_ : branches_;
    if (straight)
        current_->DistributeGroupWeights(levels_, d);
    else
        current_->ScaleByUncoveredComponents(branches_, d);
    CompilerStatus status = program_->AddAll(*current_);
    if (StatusSucceeded(status) && d > 0 && d - 1 < chosen.size() && chosen[d - 1] != nullptr)
        status = chosen[d - 1]->AddAll(*current_);
    ReleaseConstantUsageTable(&current_);
    current_ = NewTable();
    if (current_ == nullptr) return kStatusOutOfMemory;
    return status;
}

CompilerStatus WeighingWalk::Run(ILCodeUnit* unit) {
    ILInstructionList* list = unit->Instructions();
    if (list == nullptr) return kStatusFailed;
    current_ = NewTable();
    if (current_ == nullptr) return kStatusOutOfMemory;
    CompilerStatus status = Open();
    float weight = unit->kind == ILCodeUnit::kMainBody ? 1.0f : 0.0f;
    const uint32_t n = list->Count();
    for (uint32_t i = 0; i <= n && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        if (i < n && !list->At(i, &in)) return kStatusFailed;
        weight *= 0.999f;
        const uint32_t op = in != nullptr ? in->Opcode() : 0;
        for (uint32_t s = 0; in != nullptr && s < in->SourceCount() && StatusSucceeded(status);
             ++s) {
            uint32_t buffer = 0, offset = 0;
            int32_t mask = 0;
            if (CountedRead(*in, s, clientMode_, &buffer, &offset, &mask))
                status = current_->Record(buffer, offset, mask, i, 0, weight);
        }
        if (!StatusSucceeded(status)) break;
        bool flush = false, reset = false, close = false, open = false;
        int32_t ifChange = 0, switchChange = 0;
        if (in == nullptr || op == 450) {
            flush = true;
        } else if (op >= 224 && op <= 227) {
            weight *= 0.5f;
            ifChange = 1;
            flush = reset = open = true;
        } else if (op == 228) {
            flush = close = open = true;
        } else if (op == 229) {
            weight *= 2.0f;
            ifChange = -1;
            flush = close = true;
        } else if (op == 233 || op == 249 || op == 251 || op == 253) {
            weight *= 10.0f;
            flush = true;
            try {
                loops_.push_back({0, ifLevel_, switchLevel_});
            } catch (const std::bad_alloc&) {
                return kStatusOutOfMemory;
            }
        } else if (op == 234 || op == 250 || op == 252 || op == 254) {
            weight *= 0.1f;
            flush = true;
            if (loops_.empty()) return kStatusFailed;
            close = loops_.back().state == 2;
            loops_.pop_back();
        } else if (op >= 235 && op <= 239) {
            flush = true;
            if (!loops_.empty() && loops_.back().switchLevel == switchLevel_ &&
                loops_.back().state == 0)
                loops_.back().state = 1;
        } else if (op == 245) {
            weight *= 0.2f;
            switchChange = 1;
            flush = open = true;
        } else if (op == 246 || op == 247) {
            flush = reset = close = open = true;
        } else if (op == 248) {
            weight *= 5.0f;
            switchChange = -1;
            flush = close = true;
        }
        const uint32_t d = static_cast<uint32_t>(levels_.size());
        if (flush) status = Flush(d);
        if (!StatusSucceeded(status)) break;
        if (reset)
            for (uint32_t k = 0; k < d; ++k) {
                ReleaseConstantUsageTable(&levels_[k]);
                levels_[k] = NewTable();
                if (levels_[k] == nullptr) return kStatusOutOfMemory;
            }
        if (close && d > 1) {
            ReleaseConstantUsageTable(&levels_.back());
            ReleaseConstantUsageTable(&branches_.back());
            levels_.pop_back();
            branches_.pop_back();
        }
        ifLevel_ += ifChange;
        switchLevel_ += switchChange;
        if (!loops_.empty() && loops_.back().state == 1 && loops_.back().ifLevel == ifLevel_ &&
            loops_.back().switchLevel == switchLevel_) {
            loops_.back().state = 2;
            open = true;
        }
        if (open) status = Open();
    }
    if (StatusSucceeded(status)) program_->Finish();
    return status;
}

// The placement of one run: free pairs, per opened register its usage, per
// opened pair its room.
class Packing {
  public:
    Packing(BackEndProgram* program, PushConstantLayout* layout, const ConstantUsageTable& table)
        : program_(program), layout_(layout), table_(table) {}
    CompilerStatus FindFreePairs(uint32_t budget, uint32_t limit);
    uint32_t Registers() const { return 2 * static_cast<uint32_t>(free_.size()); }
    CompilerStatus Pack();

  private:
    uint32_t RegisterNumber(uint32_t r) const { return 2 * free_[r / 2] + (r % 2); }
    bool OpenPair();
    void TakeRoom(uint32_t r, uint32_t j);
    CompilerStatus PlaceComponents(const ConstantUsageEntry& e, uint32_t r);

    BackEndProgram* program_;
    PushConstantLayout* layout_;
    const ConstantUsageTable& table_;
    std::vector<uint32_t> free_;
    std::vector<int32_t> usage_;
    std::vector<int32_t> room_;
    uint32_t opened_ = 0;
    struct Single {
        uint32_t entry;
        uint32_t component;
    };
    std::vector<Single> singles_;
};

CompilerStatus Packing::FindFreePairs(uint32_t budget, uint32_t limit) {
    const ILIndexSet* registers = program_->GetRegisterType7Table();
    try {
        for (uint32_t p = 0; 2 * p + 1 < limit && free_.size() < budget / 2; ++p)
            if (registers == nullptr ||
                (!registers->Contains(2 * p) && !registers->Contains(2 * p + 1)))
                free_.push_back(p);
        usage_.assign(2 * free_.size(), 0);
        room_.assign(free_.size(), 0);
        singles_.reserve(table_.selected.size());
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

bool Packing::OpenPair() {
    if (opened_ >= free_.size()) return false;
    const uint32_t q = free_[opened_];
    program_->DeclareRegisterType7(2 * q);
    program_->DeclareRegisterType7(2 * q + 1);
    usage_[2 * opened_] = usage_[2 * opened_ + 1] = 0;
    room_[opened_] = (opened_ > 0 ? room_[opened_ - 1] : 0) + 8;
    ++opened_;
    return true;
}

void Packing::TakeRoom(uint32_t r, uint32_t j) {
    for (uint32_t p = r / 2; p < opened_; ++p) room_[p] -= static_cast<int32_t>(j);
    for (uint32_t k = r / 2; k >= 1; --k)
        if (room_[k] < room_[k - 1]) room_[k - 1] = room_[k];
}

CompilerStatus Packing::PlaceComponents(const ConstantUsageEntry& e, uint32_t r) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (((e.componentMask >> c) & 1) == 0) continue;
        const uint32_t status = layout_->Place(e.bufferIndex, e.elementOffset, c, RegisterNumber(r),
                                               static_cast<uint32_t>(usage_[r]), 1, e.tag);
        if (!StatusSucceeded(status)) return status;
        usage_[r] += 1;
    }
    return kStatusOk;
}

CompilerStatus Packing::Pack() {
    for (uint32_t entryIndex : table_.selected) {
        const ConstantUsageEntry& e = table_.entries[entryIndex];
        const uint32_t j =
            static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(e.componentMask) & 0xF));
        uint32_t lowest = 0;
        while (lowest < 4 && ((e.componentMask >> lowest) & 1) == 0) ++lowest;
        int64_t chosen = -1;
        if (opened_ > 0 && static_cast<int32_t>(j) <= room_[opened_ - 1]) {
            if (j == 1) {
                singles_.push_back({entryIndex, lowest});
                TakeRoom(2 * opened_ - 1, 1);
                continue;
            }
            for (int pass = 0; pass < 2 && chosen < 0; ++pass)
                for (uint32_t r = 0; r < 2 * opened_ && chosen < 0; ++r) {
                    if (room_[r / 2] < static_cast<int32_t>(j)) continue;
                    const int32_t after = usage_[r] + static_cast<int32_t>(j);
                    if (pass == 0 ? after == 4 : after <= 4) chosen = r;
                }
        }
        if (chosen < 0) {
            if (!OpenPair()) continue;
            chosen = 2 * (opened_ - 1);
            if (j == 1) {
                singles_.push_back({entryIndex, lowest});
                TakeRoom(static_cast<uint32_t>(chosen), 1);
                continue;
            }
        }
        const CompilerStatus status = PlaceComponents(e, static_cast<uint32_t>(chosen));
        if (!StatusSucceeded(status)) return status;
        TakeRoom(static_cast<uint32_t>(chosen), j);
    }
    uint32_t k = 0;
    for (const Single& s : singles_) {
        while (k < 2 * opened_ && usage_[k] > 3) ++k;
        if (k >= 2 * opened_) break;
        const ConstantUsageEntry& e = table_.entries[s.entry];
        const uint32_t status =
            layout_->Place(e.bufferIndex, e.elementOffset, s.component, RegisterNumber(k),
                           static_cast<uint32_t>(usage_[k]), 1, e.tag);
        if (!StatusSucceeded(status)) return status;
        usage_[k] += 1;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::WeighConstantReads(ConstantUsageTable* table, ILCodeUnit* unit) {
    return WeighingWalk(table, GetClientMode()).Run(unit);
}

CompilerStatus ILOptimizer::PromoteConstantBufferReads(BackEndProgram* program, uint32_t budget) {
    const int32_t type = program->GetProgramType();
    const uint32_t rowType =
        type >= 0 && static_cast<uint32_t>(type) < kProgramTypes ? static_cast<uint32_t>(type) : 0;
    ConstantUsageTable* table = nullptr;
    CompilerStatus status =
        CreateConstantUsageTable(&table, static_cast<int32_t>(GetLayoutRangeSize(rowType)));
    if (!StatusSucceeded(status)) return status;
    status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        // Candidate bodies the call graph never reached, or that a fixed
        // selection excluded, are not weighed.
        if (unit->kind == ILCodeUnit::kFunctionBody && (unit->visited == 0 || unit->flagB != 0))
            return kStatusOk;
        return WeighConstantReads(table, unit);
    });
    PushConstantLayout* layout = program->GetSlotTable();
    if (StatusSucceeded(status) && layout == nullptr) status = kStatusFailed;
    if (StatusSucceeded(status)) {
        table->NormaliseWeights();
        const int32_t level = program->GetILLevel();
        const uint32_t limit = level == 0                   ? 32
                               : (level >= 1 && level <= 4) ? (clientMode == 3 ? 96 : 64)
                                                            : 0;
        Packing packing(program, layout, *table);
        status = packing.FindFreePairs(budget, limit);
        const uint32_t registers = packing.Registers();
        if (StatusSucceeded(status)) status = table->SelectHottest(4 * registers, registers, 0.0f);
        if (StatusSucceeded(status)) status = table->SortSelectedByLastUse();
        if (StatusSucceeded(status)) status = packing.Pack();
    }
    if (StatusSucceeded(status)) {
        program->GetRegisterFileSet()->usedConstantBuffers = 0;
        status = ForEachCodeUnit(
            program, [&](ILCodeUnit* unit) { return RewriteUnitConstantReads(program, unit); });
    }
    if (StatusSucceeded(status))
        for (uint32_t k = 0; k <= kMaxBuffer; ++k)
            if (((program->GetRegisterFileSet()->usedConstantBuffers >> k) & 1) == 0)
                program->RemoveRegisterType6(k);
    ReleaseConstantUsageTable(&table);
    return status;
}
