// Phase 2 of the operand format pass: webs of registers joined by copies
// agree on one format, and uses that cannot adopt it read a converted
// version made after the definition.
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/passes/operand_format_pass.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kPinned = kOperandImmediate;
constexpr uint8_t kInstructionFlagBit5 = 0x20;
constexpr int64_t kNoVersion = -1;

bool Reads(const IROperand& o, uint32_t r) {
    return o.registerCount != 0 && !o.IsImmediate() && o.value == r;
}

OperandFormatSetting PairOf(const IROperand& o) {
    return {o.Packing(), static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
}

// Version slots: 2 packed (and 3), 2, 1 packed, 1, 0.
uint32_t SlotOf(OperandFormatSetting p) {
    if (p.format == 0) return 4;
    if (p.format == 1) return p.packed != 0 ? 2 : 3;
    if (p.format == 2) return p.packed != 0 ? 0 : 1;
    return 0;
}

OperandFormatSetting SlotPair(uint32_t slot) {
    static const OperandFormatSetting pairs[5] = {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0}};
    return pairs[slot];
}

bool IntegerType(uint32_t type) {
    return type == kIRTypeS32 || type == kIRTypeU32;
}

// Whether an integer held as have is read as want without a conversion.
bool IntegerServes(OperandFormatSetting have, OperandFormatSetting want) {
    if (have == want) return true;
    if (want.format == 1 && want.packed == 0) return have.format == 0;
    if (want.format == 2 && want.packed != 0) return have.format == 1 && have.packed != 0;
    if (want.format == 2 && want.packed == 0) return have.packed == 0 && have.format <= 1;
    return false;
}

// The destination of d that writes r, or the destination count.
uint32_t DestinationWriting(const IRInstruction* d, uint32_t r) {
    for (uint32_t k = 0; k < d->destinationCount; ++k)
        if (d->Destination(k).registerCount != 0 && d->Destination(k).value == r) return k;
    return d->destinationCount;
}

// The type a conversion of r takes in a web whose own types are unknown or
// disagree: integers keep integer moves, so that a narrowing to 16 bits
// keeps the low bits instead of converting the integer's bits as a float.
// The results of size and sample-information queries (through the splitter
// of their response) are integers; else the user's reading type decides.
uint32_t UntypedConversionType(IRUseDefTable* table, uint32_t r, IRInstruction* user,
                               uint32_t j) {
    IRInstruction* d = table->GetDefiningInstruction(r);
    if (d != nullptr && d->kindId == 2 && d->opcode == 49 && d->sourceCount != 0 &&
        d->Source(0).registerCount != 0 && !d->Source(0).IsImmediate())
        d = table->GetDefiningInstruction(d->Source(0).value);
    if (d != nullptr && d->kindId == 18 &&
        (d->opcode == 399 || d->opcode == kIROpcodeSimdSizeQuery || d->opcode == 417 ||
         d->opcode == 418))
        return kIRTypeS32;
    const uint32_t read = user->GetSourceDataType(j);
    return IntegerType(read) ? read : 0;
}

void MergeType(OperandFormatPass::WebSummary* s, uint32_t c) {
    if (s->conflict || c == 0) return;
    if (s->type == 0) {
        s->type = c;
    } else if (s->type != c) {
        s->type = 0;
        s->conflict = true;
    }
}

void MergePair(OperandFormatPass::WebSummary* s, const IROperand& o) {
    if (o.Packing() >= 3) return;
    if (o.Packing() < s->pair.format) s->pair.format = o.Packing();
    if (!o.HasHalfFlag()) s->pair.packed = 0;
}

}  // namespace

CompilerStatus OperandFormatPass::ResolveWebs() {
    std::vector<ControlFlowGraph*> graphs;
    VisitGraphs([&](ControlFlowGraph* g) {
        if (GraphHasFormattedOperands(g) && g->BlockCount() != 0) graphs.push_back(g);
        return kStatusOk;
    });
    if (graphs.empty()) return kStatusOk;
    const auto walk = [&](auto visit) {
        CompilerStatus status = kStatusOk;
        for (ControlFlowGraph* g : graphs)
            for (uint32_t b = 0; b < g->BlockCount() && StatusSucceeded(status); ++b) {
                IRBlock* block = g->Block(b);
                if (block == nullptr) continue;
                for (IRPosition n = block->Begin(); n != block->End() && StatusSucceeded(status);) {
                    const IRPosition next = n->next;
                    status = visit(n->instruction);
                    n = next;
                }
            }
        return status;
    };
    CompilerStatus status = walk([&](IRInstruction* i) {
        for (uint32_t d = 0; d < i->destinationCount; ++d) AlignDestinationWithUses(i, d);
        return kStatusOk;
    });
    RegisterSet worklist;
    for (int sweep = 0; sweep < 2 && StatusSucceeded(status); ++sweep) {
        status = walk([&](IRInstruction* i) {
            CompilerStatus s = kStatusOk;
            const bool sources = sweep == 1 || i->kindId == 2;
            const bool destinations = sweep == 1 || i->kindId == 1;
            if (sources)
                for (uint32_t j = 0; j < i->sourceCount && StatusSucceeded(s); ++j)
                    if (i->Source(j).registerCount != 0 && !i->Source(j).IsImmediate())
                        s = ProcessRegisterWeb(i->Source(j).value, &worklist);
            if (destinations)
                for (uint32_t d = 0; d < i->destinationCount && StatusSucceeded(s); ++d)
                    if (i->Destination(d).registerCount != 0)
                        s = ProcessRegisterWeb(i->Destination(d).value, &worklist);
            return s;
        });
    }
    uint32_t r = 0;
    while (StatusSucceeded(status) && worklist.Smallest(&r)) {
        status = ProcessRegisterWeb(r, &worklist);
        // A web that leaves its register behind is not taken again.
        worklist.Remove(r);
    }
    if (StatusSucceeded(status)) status = walk([&](IRInstruction* i) {
        NarrowFloatConstantLoad(i);
        return kStatusOk;
    });
    return status;
}

// A typeless or integer load of an immediate moves its bits, and a float
// constant's immediate holds its 32 bits. When the load's web became
// 16-bit and every reader takes the value as a float, the load must write
// the half: its move keeps the immediate's low 16 bits. (The float move
// converts the immediate itself.)
void OperandFormatPass::NarrowFloatConstantLoad(IRInstruction* i) {
    if (i->kindId != 16 || !(i->opcode == 250 || (i->opcode >= 300 && i->opcode <= 305)) ||
        !i->IsImmediateLoad() || i->destinationCount != 1 || i->sourceCount == 0 ||
        !i->Source(0).IsImmediate())
        return;
    const IROperand& d = i->Destination(0);
    if (d.registerCount == 0 || d.Packing() != 1 || d.IsSaturated()) return;
    // A value that already fits 16 bits is not a float's 32 (it is the
    // half of an earlier narrowing, or an integer).
    if (i->Source(0).value <= 0xFFFFu) return;
    const uint32_t r = d.value;
    if (UseCount(r) == 0) return;
    for (uint32_t u = 0; u < UseCount(r); ++u) {
        IRInstruction* user = UseAt(r, u);
        if (user == nullptr) return;
        for (uint32_t j = 0; j < user->sourceCount; ++j) {
            if (!Reads(user->Source(j), r)) continue;
            const uint32_t type = user->GetSourceDataType(j);
            if (type != kIRTypeFloat && type != kIRTypeHalf) return;
        }
    }
    i->Source(0).value = FloatBitsToHalf(i->Source(0).value);
}

CompilerStatus OperandFormatPass::AlignDestinationWithUses(IRInstruction* i, uint32_t d) {
    const IROperand& o = i->Destination(d);
    if (o.registerCount == 0 || i->kindId == 1 || i->kindId == 2 || (o.flags & kPinned) != 0)
        return kStatusOk;
    OperandFormatSetting agreed;
    if (GetUsesAgreedFormat(o.value, &agreed) && !(agreed == PairOf(o)) && agreed.format != 3) {
        RegisterSet scratch;
        RequestFormat(i, {0, d}, agreed, &scratch);
    }
    return kStatusOk;
}

bool OperandFormatPass::GetUsesAgreedFormat(uint32_t r, OperandFormatSetting* pair) {
    *pair = {0, 0};
    bool first = true;
    for (uint32_t u = 0; u < UseCount(r); ++u) {
        IRInstruction* user = UseAt(r, u);
        if (user == nullptr) continue;
        for (uint32_t j = 0; j < user->sourceCount; ++j) {
            if (!Reads(user->Source(j), r)) continue;
            if (first)
                *pair = PairOf(user->Source(j));
            else if (!(PairOf(user->Source(j)) == *pair))
                return false;
        }
        first = false;
    }
    return true;
}

bool OperandFormatPass::RequestFormat(IRInstruction* i, OperandReference o,
                                      OperandFormatSetting pair, RegisterSet* set) {
    if (IsCopyLikeOpcode(i->opcode)) return RequestCopyFormat(i, o, pair, set);
    return tables[AssignmentTable(i)].RequestOperandFormat(i, o, pair, set);
}

bool OperandFormatPass::RequestCopyFormat(IRInstruction* i, OperandReference o,
                                          OperandFormatSetting pair, RegisterSet* set) {
    const uint32_t count = o.list == 0 ? i->destinationCount : i->sourceCount;
    if (o.index >= count) return false;
    const IROperand& x = o.list == 0 ? i->Destination(o.index) : i->Source(o.index);
    if (PairOf(x) == pair) return true;
    if (x.Packing() != 3) return false;
    const auto take = [&](IROperand& operand, bool other) {
        operand.SetPacking(static_cast<uint8_t>(pair.format));
        operand.SetHalf(pair.packed != 0);
        if (other && operand.registerCount != 0 && !operand.IsImmediate())
            set->Insert(operand.value, 1);
    };
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        take(i->Destination(d), !(o.list == 0 && o.index == d));
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        take(i->Source(s), !(o.list == 1 && o.index == s));
    return true;
}

void OperandFormatPass::WalkRegisterWeb(uint32_t a, WebSummary* s) {
    if (s->visited.Contains(a)) return;
    s->visited.Insert(a, 1);
    IRInstruction* d = useDefTable->GetDefiningInstruction(a);
    if (d == nullptr) {
        s->missingDefinition = true;
    } else {
        for (uint32_t k = 0; k < d->destinationCount; ++k) {
            const IROperand& o = d->Destination(k);
            if (o.registerCount == 0 || o.value != a) continue;
            uint32_t c = d->GetResultDataType();
            if (c == 0 && d->kindId == 2 && d->sourceCount != 0 &&
                d->Source(0).registerCount != 0 && !d->Source(0).IsImmediate()) {
                IRInstruction* p = useDefTable->GetDefiningInstruction(d->Source(0).value);
                if (p != nullptr) c = p->GetResultDataType();
            }
            MergeType(s, c);
            MergePair(s, o);
        }
        if (IsCopyLikeOpcode(d->opcode)) WalkCopyOperands(d, s);
    }
    std::vector<IRInstruction*> users;
    for (uint32_t u = 0; u < UseCount(a); ++u) {
        IRInstruction* user = UseAt(a, u);
        if (user == nullptr) continue;
        bool seen = false;
        for (IRInstruction* x : users) seen = seen || x == user;
        if (!seen) users.push_back(user);
    }
    for (IRInstruction* user : users) {
        for (uint32_t j = 0; j < user->sourceCount; ++j) {
            if (!Reads(user->Source(j), a)) continue;
            MergeType(s, user->GetSourceDataType(j));
            MergePair(s, user->Source(j));
        }
        if (IsCopyLikeOpcode(user->opcode)) WalkCopyOperands(user, s);
    }
}

void OperandFormatPass::WalkCopyOperands(IRInstruction* y, WebSummary* s) {
    const bool conflict = s->conflict;
    const uint32_t type = s->type;
    for (uint32_t d = 0; d < y->destinationCount; ++d)
        if (y->Destination(d).registerCount != 0) WalkRegisterWeb(y->Destination(d).value, s);
    for (uint32_t j = 0; j < y->sourceCount; ++j)
        if (y->Source(j).registerCount != 0 && !y->Source(j).IsImmediate())
            WalkRegisterWeb(y->Source(j).value, s);
    // A response splitter's parts are of their own types.
    if (y->opcode == 49) {
        s->conflict = conflict;
        s->type = type;
    }
}

bool OperandFormatPass::FewUsesNeedChange(uint32_t r, OperandFormatSetting pair) {
    if (pair.format != 0 && pair.packed != 0) return true;
    uint32_t changes = 0;
    for (uint32_t u = 0; u < UseCount(r); ++u) {
        IRInstruction* user = UseAt(r, u);
        if (user == nullptr) continue;
        for (uint32_t j = 0; j < user->sourceCount; ++j) {
            if (!Reads(user->Source(j), r)) continue;
            changes += user->NeedsOperandFormatChange({true, j}, pair.format, pair.packed != 0);
            break;
        }
    }
    return changes <= 2;
}

CompilerStatus OperandFormatPass::ProcessRegisterWeb(uint32_t r, RegisterSet* worklist) {
    OperandFormatSetting definition{0, 0};
    if (IRInstruction* d = useDefTable->GetDefiningInstruction(r)) {
        const uint32_t k = DestinationWriting(d, r);
        if (k < d->destinationCount) definition = PairOf(d->Destination(k));
    }
    OperandFormatSetting agreed;
    if (UseCount(r) == 0 || (GetUsesAgreedFormat(r, &agreed) && agreed == definition)) {
        worklist->Remove(r);
        return kStatusOk;
    }
    WebSummary web;
    WalkRegisterWeb(r, &web);
    if (web.missingDefinition)
        web.pair = {0, 0};
    else if (web.pair.format == 0)
        web.pair.packed = 0;
    const bool integer = IntegerType(web.type) && !web.conflict;
    const bool family16 = platform.words[0] == 16;
    CompilerStatus status = kStatusOk;
    for (const auto& [x, unusedFlag] : web.visited.nodes) {
        (void)unusedFlag;
        OperandFormatSetting own{0, 0};
        IRFunction* main = program->GetMainFunction();
        ControlFlowGraph* mainGraph = main != nullptr ? main->graph : nullptr;
        IRBlock* block = mainGraph != nullptr ? mainGraph->entry : nullptr;
        IRPosition position = block != nullptr ? block->Begin() : nullptr;
        uint8_t width = 8, group = 0, count = 1;
        bool flag = true, described = true;
        IRInstruction* d = useDefTable->GetDefiningInstruction(x);
        const uint32_t k = d != nullptr ? DestinationWriting(d, x) : 0;
        if (d != nullptr && k < d->destinationCount) {
            block = d->block;
            position = nullptr;
            if (block != nullptr) {
                const IRPosition at = PositionOf(block, d);
                if (at != block->End()) position = at->next;
            }
            own = PairOf(d->Destination(k));
            if (own.format == 3) {
                own = web.pair;
                RequestFormat(d, {0, k}, web.pair, worklist);
            } else if (!(own == web.pair) && RequestFormat(d, {0, k}, web.pair, worklist)) {
                own = web.pair;
            }
            count = d->Destination(k).registerCount;
            if (d->GetDestinationRegisterClass(k, 0) == 0) {
                group = d->channelGroup;
                flag = (d->flags & kInstructionFlagBit5) != 0;
                width = d->simdWidth;
            } else {
                bool unconstrained = false;
                described = DescribeDestination(&unconstrained, &group, &width, d, k);
                flag = unconstrained;
            }
            if (width == 0) width = static_cast<uint8_t>(8 * count);
        } else if (UseCount(x) != 0) {
            IRInstruction* first = UseAt(x, 0);
            if (first == nullptr) return kStatusFailed;
            for (uint32_t j = 0; j < first->sourceCount; ++j)
                if (Reads(first->Source(j), x)) {
                    count = first->Source(j).registerCount;
                    break;
                }
            width = first->simdWidth;
        }
        int64_t slots[5] = {kNoVersion, kNoVersion, kNoVersion, kNoVersion, kNoVersion};
        slots[SlotOf(own)] = x;
        const bool mayChange = web.type != 0 && !web.conflict ? FewUsesNeedChange(x, own) : true;
        // Scan the uses; every redirection starts the scan again, and a
        // redirected source no longer reads x.
        bool restart = true;
        while (restart && StatusSucceeded(status)) {
            restart = false;
            for (uint32_t u = 0; u < UseCount(x) && !restart && StatusSucceeded(status); ++u) {
                IRInstruction* user = UseAt(x, u);
                if (user == nullptr) return kStatusFailed;
                for (uint32_t j = 0; j < user->sourceCount && !restart; ++j) {
                    if (!Reads(user->Source(j), x)) continue;
                    OperandFormatSetting want = PairOf(user->Source(j));
                    if (want.format == 3) {
                        RequestFormat(user, {1, j}, own, worklist);
                        continue;
                    }
                    if (want == own || (integer && IntegerServes(own, want))) continue;
                    const auto redirect = [&](int64_t v) {
                        CompilerStatus s = user->UnregisterFromUseDefTable(useDefTable);
                        if (!StatusSucceeded(s)) return s;
                        user->Source(j).value = static_cast<uint32_t>(v);
                        return user->RegisterInUseDefTable(useDefTable);
                    };
                    int64_t v = slots[SlotOf(want)];
                    if (v == x) continue;
                    if (v != kNoVersion) {
                        status = redirect(v);
                        restart = true;
                        continue;
                    }
                    if (mayChange && RequestFormat(user, {1, j}, own, worklist)) continue;
                    if (family16 && mayChange && own.format == 0 && want.packed != 0) {
                        if (RequestFormat(user, {1, j}, {want.format, 0}, worklist))
                            want.packed = 0;
                        v = slots[SlotOf(want)];
                        if (v == x) continue;
                        if (v != kNoVersion) {
                            status = redirect(v);
                            restart = true;
                            continue;
                        }
                    }
                    if (!described || block == nullptr || position == nullptr) return kStatusFailed;
                    const uint32_t type =
                        web.type != 0 ? web.type : UntypedConversionType(useDefTable, x, user, j);
                    status = MaterializeVersion(slots, block, position, want, type, width, count,
                                                group, flag);
                    if (!StatusSucceeded(status)) return status;
                    v = slots[SlotOf(want)];
                    if (v != x && v != kNoVersion) {
                        status = redirect(v);
                        restart = true;
                    }
                }
            }
        }
        if (!StatusSucceeded(status)) return status;
    }
    for (const auto& entry : web.visited.nodes) worklist->Remove(entry.first);
    return status;
}

CompilerStatus OperandFormatPass::MaterializeVersion(int64_t slots[5], IRBlock* block,
                                                     IRPosition position,
                                                     OperandFormatSetting wanted, uint32_t type,
                                                     uint8_t width, uint8_t count, uint8_t group,
                                                     bool flag) {
    const uint32_t target = SlotOf(wanted);
    if (slots[target] != kNoVersion) return kStatusOk;
    if (IntegerType(type))
        for (uint32_t s = 0; s < 5; ++s)
            if (s != target && slots[s] != kNoVersion && IntegerServes(SlotPair(s), wanted)) {
                slots[target] = slots[s];
                return kStatusOk;
            }
    uint32_t from = 0;
    while (from < 5 && slots[from] == kNoVersion) ++from;
    if (from == 5) return kStatusFailed;
    const OperandFormatSetting source = SlotPair(from);
    uint32_t opcode = type != 0 ? MapCodeToKind16Opcode(type) : 306;
    if (opcode == 306) opcode = source.format == 2 || wanted.format == 2 ? 301 : 306;
    const bool wide = platform.CoreFamily() == 12 || platform.CoreFamily() == kNextCoreFamily ||
                      platform.words[0] == 17;
    if (wanted.packed != 0 && source.format == 0 && !(opcode == 306 && wide)) {
        const CompilerStatus first = MaterializeVersion(slots, block, position, {wanted.format, 0},
                                                        type, width, count, group, flag);
        if (!StatusSucceeded(first)) return first;
        return MaterializeVersion(slots, block, position, wanted, type, width, count, group, flag);
    }
    IRInstruction* n = nullptr;
    CompilerStatus status = CreateKind16Instruction(arena, opcode, width, count, 0, &n, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (count != 0) {
        // One fresh register for each register the value spans.
        const uint32_t fresh = TakeFreshRegister(registerLayout, count);
        slots[target] = fresh;
        n->Destination(0).value = fresh;
        n->Destination(0).registerCount = count;
        n->Source(0).value = static_cast<uint32_t>(slots[from]);
        n->Source(0).registerCount = count;
        n->Source(0).flags = static_cast<uint8_t>(n->Source(0).flags & ~kOperandImmediate);
    }
    n->Destination(0).SetPacking(static_cast<uint8_t>(wanted.format));
    n->Destination(0).SetHalf(wanted.packed != 0);
    n->Source(0).SetPacking(static_cast<uint8_t>(source.format));
    n->Source(0).SetHalf(source.packed != 0);
    n->channelGroup = group;
    n->flags = static_cast<uint8_t>(flag ? n->flags | kInstructionFlagBit5
                                         : n->flags & ~kInstructionFlagBit5);
    return block->InsertInstructionBefore(position, n);
}
