#include "compiler/passes/immediate_promotion_pass.h"

#include <cstring>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kMaximumSelected = 8;

float AsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

bool IsPromotedOpcode(uint32_t opcode) {
    return opcode == 322 || opcode == 324 || opcode == 325 || opcode == 341 || opcode == 342 ||
           opcode == 363;
}

bool NegationMatches(IRInstruction* i, uint32_t s) {
    return i->AllowsImmediateSource() != 0 && i->GetSourceDataType(s) == kIRTypeFloat;
}

// An arithmetic or comparison instruction whose immediates count.
bool CountsSources(IRInstruction* i) {
    return IsPromotedOpcode(i->opcode) && i->destinationCount == 1 && i->IsNonCopyInstruction();
}

bool IsPromotableLoad(IRInstruction* q) {
    return q->kindId == 16 && q->IsImmediateLoad() && !q->IsOpcodeGroup12() &&
           q->FirstTiedSource() == 1 && q->extraSourceCount == 0 && q->Source(0).IsImmediate();
}

// Walks a block first to last, erasing instructions flagged for removal as
// the walk passes them.
template <typename Visit>
CompilerStatus WalkBlock(IRBlock* block, Visit visit) {
    for (IRPosition n = block->Begin(); n != block->End();) {
        if (n->instruction->removed == 0) {
            const CompilerStatus status = visit(n);
            if (!StatusSucceeded(status)) return status;
        }
        n = IRBlock::EraseMarkedAndAdvance(block, n);
    }
    return kStatusOk;
}

}  // namespace

ImmediatePromotionPass::ImmediatePromotionPass(IRProgram* program) : BackEndPass(program) {
    const BackEndProgram* source = program != nullptr ? program->program : nullptr;
    if (source != nullptr)
        memcpy(&threshold, source->GetCompileOptions() + kCompileOptionSecondWordOffset, 4);
}

CompilerStatus ImmediatePromotionPass::CountConstant(uint32_t v, bool negationMatches) {
    uint32_t i = 0;
    for (; i < counts.size() && counts[i].second != 0; ++i) {
        const uint32_t stored = counts[i].first;
        if (stored == v || (negationMatches && AsFloat(stored) == -AsFloat(v))) break;
    }
    if (i == counts.size() || counts[i].second == 0) {
        if (i == counts.size()) counts.emplace_back(v, 1);
        else counts[i] = {v, 1};
        return kStatusOk;
    }
    const std::pair<uint32_t, uint32_t> entry{counts[i].first, counts[i].second + 1};
    while (i > 0 && counts[i - 1].second < entry.second) {
        counts[i] = counts[i - 1];
        --i;
    }
    counts[i] = entry;
    return kStatusOk;
}

CompilerStatus ImmediatePromotionPass::CountBlockConstants(IRBlock* block) {
    return WalkBlock(block, [this](IRPosition n) {
        IRInstruction* i = n->instruction;
        if (i->kindId == 16 && i->IsImmediateLoad() && i->extraSourceCount == 0 &&
            i->sourceCount != 0 && i->Source(0).IsImmediate())
            return CountConstant(i->Source(0).value, false);
        if (!CountsSources(i)) return kStatusOk;
        for (uint32_t s = 0; s < i->FirstTiedSource(); ++s) {
            if (!i->Source(s).IsImmediate()) continue;
            const CompilerStatus status = CountConstant(i->Source(s).value, NegationMatches(i, s));
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    });
}

CompilerStatus ImmediatePromotionPass::RewriteBlock(IRBlock* block, const Values& selected,
                                                    Values* constantRegisters) {
    const auto constantRegister = [&](uint32_t p) {
        const uint32_t needed = static_cast<uint32_t>((selected.size() + 7) / 8);
        while (constantRegisters->size() < needed)
            constantRegisters->push_back(TakeFreshRegister(registerLayout, 1));
        return (*constantRegisters)[p / 8];
    };
    const auto find = [&](uint32_t v) -> int32_t {
        for (uint32_t p = 0; p < selected.size(); ++p)
            if (selected[p] == v) return static_cast<int32_t>(p);
        return -1;
    };
    return WalkBlock(block, [&](IRPosition n) {
        IRInstruction* q = n->instruction;
        if (IsPromotableLoad(q)) {
            const int32_t b = find(q->Source(0).value);
            if (b < 0) return kStatusOk;
            IRInstruction* m = nullptr;
            CompilerStatus status = CreateKind0Instruction(
                arena, 28, q->simdWidth, q->Destination(0).registerCount, &m, platform);
            if (!StatusSucceeded(status)) return status;
            m->Destination(0) = q->Destination(0);
            m->Source(0).value = constantRegister(static_cast<uint32_t>(b));
            m->Source(0).subRegister = static_cast<uint8_t>(b % 8);
            m->scalarFlag = q->scalarFlag;
            if ((q->flags & kInstructionAllChannels) != 0) {
                m->flags |= kInstructionAllChannels;
            } else {
                m->channelGroup = q->channelGroup;
            }
            status = block->InsertInstructionBefore(n, m);
            if (!StatusSucceeded(status)) return status;
            q->removed = 1;
            ++changeCount;
            ++resultCount;
            return kStatusOk;
        }
        if (!CountsSources(q)) return kStatusOk;
        for (uint32_t s = 0; s < q->FirstTiedSource(); ++s) {
            if (!q->Source(s).IsImmediate()) continue;
            const uint32_t v = q->Source(s).value;
            int32_t p = find(v);
            bool negate = false;
            if (p < 0 && NegationMatches(q, s)) {
                for (uint32_t k = 0; k < selected.size() && p < 0; ++k) {
                    if (AsFloat(selected[k]) == -AsFloat(v)) {
                        p = static_cast<int32_t>(k);
                        negate = true;
                    }
                }
            }
            if (p < 0) continue;
            const uint32_t reg = constantRegister(static_cast<uint32_t>(p));
            q->SetSourceRegister(s, reg, static_cast<uint8_t>(p % 8));
            if (negate) q->Source(s).flags |= kOperandNegate;
            const CompilerStatus status = useDefTable->AddUse(reg, q);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    });
}

CompilerStatus ImmediatePromotionPass::Run(Values* selected, Values* constantRegisters) {
    CompilerStatus status = kStatusOk;
    const auto eachBlock = [&](auto operation) {
        for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
            ControlFlowGraph* graph = nullptr;
            if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
            for (uint32_t k = graph->forwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
                IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[k]);
                status = block == nullptr ? kStatusFailed : operation(block);
            }
        }
    };
    eachBlock([this](IRBlock* b) { return CountBlockConstants(b); });
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < counts.size() && i < kMaximumSelected; ++i) {
        if (counts[i].second < threshold || counts[i].second == 0) break;
        selected->push_back(counts[i].first);
    }
    if (selected->empty()) return kStatusOk;
    eachBlock([&](IRBlock* b) { return RewriteBlock(b, *selected, constantRegisters); });
    return status;
}

CompilerStatus ImmediatePromotionPass::MaterialiseConstants(const Values& selected,
                                                            const Values& constantRegisters) {
    ControlFlowGraph* graph = nullptr;
    if (!FunctionGraph(0, &graph) || graph == nullptr || graph->entry == nullptr)
        return kStatusOk;
    IRBlock* entry = graph->entry;
    IRPosition first = entry->Begin();
    for (uint32_t i = 0; i < selected.size(); i += 8) {
        // Without its register the vector load would write register 0.
        if (i / 8 >= constantRegisters.size()) continue;
        const uint32_t n = static_cast<uint32_t>(selected.size() - i < 8 ? selected.size() - i : 8);
        // The family's own class: only it encodes the vector load.
        IRInstruction* load = nullptr;
        const CompilerStatus made = CreateKind16Instruction(
            arena, 628, uint8_t{8}, static_cast<uint8_t>(n), uint8_t{0}, &load, platform);
        if (!StatusSucceeded(made)) return made;
        load->Destination(0).value = constantRegisters[i / 8];
        load->Destination(0).registerCount = 1;
        load->Destination(0).channel = kFullWriteMask;
        for (uint32_t k = 0; k < n; ++k) {
            IROperand& o = load->Source(k);
            o.value = selected[i + k];
            o.registerCount = 0;
            o.channel = kIdentitySwizzle;
            o.flags = static_cast<uint8_t>((o.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                           kOperandImmediate);
        }
        load->flags |= kInstructionAllChannels;
        load->uniformityValue = -1;
        const CompilerStatus status = entry->InsertInstructionBefore(first, load);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus CreateImmediatePromotionPass(IRProgram* program, ImmediatePromotionPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseImmediatePromotionPass(ImmediatePromotionPass** holder) { ReleaseBackEndPass(holder); }

CompilerStatus RunImmediatePromotion(IRProgram* program, uint32_t* changes) {
    *changes = 0;
    return RunBackEndPass<ImmediatePromotionPass>(program, [&](ImmediatePromotionPass* p) {
        ImmediatePromotionPass::Values selected, registers;
        CompilerStatus status = p->Run(&selected, &registers);
        if (StatusSucceeded(status)) status = p->MaterialiseConstants(selected, registers);
        if (StatusSucceeded(status)) *changes = p->resultCount;
        return status;
    });
}
