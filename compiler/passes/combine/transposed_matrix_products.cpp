// The transposed matrix-product rewrite. The construction it replaces:
// sources S0-S2 are transposed into O0-O3 (O_j.k = S_k.j), product r sums
// O_j * V.s(r, j) over j into R_r (channels x, y, z), and R0-R3 are
// transposed into Q0-Q2 (Q_i.r = R_r.i). So Q_i.r = dot4(S_i of the
// transpose feeding product r, V read through the selects s(r, 0..3)): one
// four-component dot product per written channel, with no transposes left.
#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kOpcodeMove = 132;
constexpr uint32_t kOpcodeAdd = 165;
constexpr uint32_t kOpcodeMultiply = 166;
constexpr uint32_t kOpcodeDot4 = 171;
constexpr uint32_t kTransposeMoves = 11;
constexpr uint32_t kProductRun = 28;
constexpr uint8_t kNoDestinationFlag = 0x20;
// Element, value, absolute-value and negate flags, and the immediate flag.
constexpr uint8_t kReadModifiers =
    kOperandScalar | kOperandReplicated | kOperandAbsolute | kOperandNegate | kOperandImmediate;

bool IsReplicated(uint8_t s) {
    return s == static_cast<uint8_t>((s & 3) * 0x55);
}

uint8_t WriteMask(const IRInstruction* i) {
    return i->Destination(0).channel & 0xF;
}

// The shape every member of both recognisers shares.
bool IsPlainVectorOperation(IRInstruction* i, uint32_t opcode) {
    return i->kindId == 8 && i->opcode == opcode && i->simdWidth == 8 &&
           (i->flags & kNoDestinationFlag) == 0 && i->extraSourceCount == 0 &&
           i->extraDestinationCount == 0 && i->destinationCount == 1 &&
           !i->Destination(0).IsSaturated() && i->HasImplicitDestinationRead() == 0;
}

// A single-channel move: its channel c and the replicated select s.
bool QualifiesAsTransposeMove(IRInstruction* i, uint32_t* c, uint32_t* s) {
    if (!IsPlainVectorOperation(i, kOpcodeMove) || i->sourceCount != 1u + i->tiedSourceCount ||
        i->tiedSourceCount > 1)
        return false;
    const IROperand& from = i->Source(0);
    const uint8_t m = WriteMask(i);
    if ((from.flags & kReadModifiers) != 0 || !IsReplicated(from.channel) || m == 0 ||
        (m & (m - 1)) != 0)
        return false;
    *c = static_cast<uint32_t>(__builtin_ctz(m));
    *s = from.Select(0);
    return true;
}

const IROperand* TiedRegister(IRInstruction* i) {
    if (i->tiedSourceCount != 1) return nullptr;
    const IROperand& tied = i->Source(i->FirstTiedSource());
    return tied.registerCount == 1 ? &tied : nullptr;
}

struct TransposeRow {
    uint32_t registers[4] = {};
    uint8_t channels[4] = {};
    uint32_t destination = 0;
    uint32_t consumed = 0;
    IRInstruction* move = nullptr;
};

bool IsMember(IRInstruction* const* members, uint32_t count, const IRInstruction* i) {
    return std::find(members, members + count, i) != members + count;
}

}  // namespace

CompilerStatus InstructionCombiner::MatchChannelTranspose(IRBlock* block, IRPosition* position,
                                                          ChannelTransposeGroup* group, bool apply,
                                                          bool* found, uint32_t length,
                                                          uint32_t window) {
    *found = false;
    if (apply) {
        // The recognised moves, and nothing else.
        for (uint32_t m = 0; m < group->memberCount; ++m) {
            const IRPosition at = PositionOf(block, group->members[m]);
            if (at == block->End()) return kStatusFailed;
            const CompilerStatus status = block->EraseInstruction(at);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }
    uint32_t c = 0, s = 0;
    IRInstruction* first = (*position)->instruction;
    if (!QualifiesAsTransposeMove(first, &c, &s)) return kStatusOk;
    if ((TiedRegister(first) != nullptr) != (window == 13)) return kStatusOk;

    std::vector<TransposeRow> rows;
    bool stuck = false;
    uint32_t accepted = 0;
    IRPosition next = *position;
    for (uint32_t examined = 0; next != block->End() && examined < window && accepted < length;
         ++examined, next = next->next) {
        IRInstruction* i = next->instruction;
        if (!QualifiesAsTransposeMove(i, &c, &s)) continue;
        TransposeRow row;
        row.destination = i->Destination(0).value;
        row.move = i;
        // The latest earlier row writing r, when there is one.
        const auto rowOf = [&rows](uint32_t r) -> TransposeRow* {
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                if (it->destination == r) return &*it;
            return nullptr;
        };
        bool filled = true;
        const auto fill = [&](uint32_t channel, uint32_t r, uint32_t from) {
            if (TransposeRow* earlier = rowOf(r)) {
                if (earlier->registers[from] == 0) return false;
                row.registers[channel] = earlier->registers[from];
                row.channels[channel] = earlier->channels[from];
                ++earlier->consumed;
            } else {
                row.registers[channel] = r;
                row.channels[channel] = static_cast<uint8_t>(from);
            }
            return true;
        };
        filled = fill(c, i->Source(0).value, s);
        if (const IROperand* tied = TiedRegister(i)) {
            for (uint32_t k = 0; k < 4 && filled; ++k)
                if (k != c && ((tied->channel >> k) & 1) != 0) filled = fill(k, tied->value, k);
        }
        rows.push_back(row);
        if (!filled) {
            stuck = true;
            continue;
        }
        ++accepted;
    }
    if (accepted != length || stuck) return kStatusOk;

    std::vector<const TransposeRow*> outputs;
    std::set<uint32_t> named;
    for (const TransposeRow& row : rows) {
        if (row.consumed != 0) continue;
        outputs.push_back(&row);
        for (uint32_t k = 0; k < 4; ++k)
            if (row.registers[k] != 0) named.insert(row.registers[k]);
    }
    const uint32_t sourceCount = window == 11 ? 3 : 4;
    const uint32_t outputCount = window == 11 ? 4 : 3;
    if (named.size() != sourceCount || outputs.size() != outputCount) return kStatusOk;
    uint32_t sources[4] = {};
    for (uint32_t k = 0; k < sourceCount; ++k) sources[k] = outputs[0]->registers[k];
    for (uint32_t k = 0; k < sourceCount; ++k)
        for (uint32_t j = 0; j < k; ++j)
            if (sources[k] == 0 || sources[k] == sources[j]) return kStatusOk;
    const TransposeRow* ordered[4] = {};
    for (const TransposeRow* row : outputs) {
        const uint32_t i = row->channels[0];
        if (row->registers[0] == 0 || i >= outputCount || ordered[i] != nullptr) return kStatusOk;
        ordered[i] = row;
    }
    for (uint32_t i = 0; i < outputCount; ++i)
        for (uint32_t k = 0; k < sourceCount; ++k)
            if (ordered[i]->registers[k] != sources[k] || ordered[i]->channels[k] != i)
                return kStatusOk;

    *group = ChannelTransposeGroup{};
    for (uint32_t k = 0; k < sourceCount; ++k) group->sources[k] = sources[k];
    for (uint32_t i = 0; i < outputCount; ++i) group->outputs[i] = ordered[i]->destination;
    for (const TransposeRow& row : rows) {
        group->memberDestinations[group->memberCount] = row.destination;
        group->members[group->memberCount++] = row.move;
    }
    group->sourceCount = static_cast<uint8_t>(sourceCount);
    group->outputCount = static_cast<uint8_t>(outputCount);
    group->start = first;
    IRPosition after = PositionOf(block, rows.back().move);
    *position = after->next;
    *found = true;
    return kStatusOk;
}

CompilerStatus InstructionCombiner::MatchMatrixVectorProducts(IRBlock* block, IRPosition* position,
                                                              MatrixProductGroup* group, bool apply,
                                                              bool* found) {
    *found = false;
    if (apply) {
        for (IRInstruction* member : group->members) {
            const IRPosition at = PositionOf(block, member);
            if (at == block->End()) return kStatusFailed;
            const CompilerStatus status = block->EraseInstruction(at);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }
    struct Member {
        IRInstruction* instruction;
        bool multiply;
        std::vector<uint32_t> sums;  // multiplies summed (adds)
        uint32_t uses = 0;
    };
    std::vector<Member> members;
    IRPosition next = *position;
    for (uint32_t n = 0; n < kProductRun && next != block->End(); ++n, next = next->next) {
        IRInstruction* i = next->instruction;
        const bool multiply = i->kindId == 8 && i->opcode == kOpcodeMultiply;
        if (!IsPlainVectorOperation(i, multiply ? kOpcodeMultiply : kOpcodeAdd) ||
            i->sourceCount != 2 || i->tiedSourceCount != 0 || WriteMask(i) != 0x7)
            break;
        const IROperand& a = i->Source(0);
        const IROperand& b = i->Source(1);
        // Neither source carries a modifier: the sums are plain sums of plain
        // products.
        if ((a.flags & kReadModifiers) != 0 || a.channel != kIdentitySwizzle ||
            (b.flags & kReadModifiers) != 0 || b.registerCount == 0)
            break;
        if (multiply ? !IsReplicated(b.channel) : b.channel != kIdentitySwizzle) break;
        Member m{i, multiply, {}, 0};
        if (!multiply) {
            bool known = true;
            for (const IROperand* o : {&a, &b}) {
                auto earlier = std::find_if(members.rbegin(), members.rend(), [o](const Member& e) {
                    return e.instruction->Destination(0).value == o->value;
                });
                if (earlier == members.rend()) {
                    known = false;
                    break;
                }
                ++earlier->uses;
                if (earlier->multiply) {
                    m.sums.push_back(static_cast<uint32_t>(members.rend() - earlier - 1));
                } else {
                    m.sums.insert(m.sums.end(), earlier->sums.begin(), earlier->sums.end());
                }
            }
            if (!known) break;
        }
        members.push_back(m);
    }
    if (members.size() != kProductRun) return kStatusOk;

    std::vector<const Member*> finals;
    std::set<uint32_t> distinct;
    uint32_t vector = 0;
    for (const Member& m : members) {
        if (m.multiply) {
            if (m.uses != 1) return kStatusOk;
            const uint32_t v = m.instruction->Source(1).value;
            if (vector != 0 && v != vector) return kStatusOk;
            vector = v;
            distinct.insert(m.instruction->Source(0).value);
            distinct.insert(v);
        } else if (m.uses == 0) {
            finals.push_back(&m);
        } else if (m.uses != 1) {
            return kStatusOk;
        }
    }
    if (finals.size() != 4 || distinct.size() != 17) return kStatusOk;
    *group = MatrixProductGroup{};
    for (uint32_t r = 0; r < 4; ++r) {
        std::vector<uint32_t> sums = finals[r]->sums;
        if (sums.size() != 4) return kStatusOk;
        std::sort(sums.begin(), sums.end());
        for (uint32_t j = 0; j < 4; ++j) {
            IRInstruction* product = members[sums[j]].instruction;
            group->matrix[4 * r + j] = product->Source(0).value;
            group->selects[4 * r + j] = product->Source(1).Select(0);
        }
        group->results[r] = finals[r]->instruction->Destination(0).value;
    }
    group->vector = vector;
    for (uint32_t n = 0; n < kProductRun; ++n) group->members[n] = members[n].instruction;
    group->start = members[0].instruction;
    *position = next;
    *found = true;
    return kStatusOk;
}

CompilerStatus InstructionCombiner::EmitMatrixVectorProducts(
    IRBlock* block, const MatrixProductGroup& products, ChannelTransposeGroup* const matched[4],
    uint32_t results[3]) {
    const IRPosition before = PositionOf(block, products.start);
    if (before == block->End()) return kStatusFailed;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t kept = 0;
        for (uint32_t r = 0; r < 4; ++r) {
            // Channel r of row i: row i of product r's matrix with the
            // vector components that product's multiplies broadcast.
            IRInstruction* dot = nullptr;
            CompilerStatus status =
                CreateKind8Instruction(arena, kOpcodeDot4, 8, 1, 0, &dot, platform);
            if (!StatusSucceeded(status)) return status;
            uint8_t selects = 0;
            for (uint32_t j = 0; j < 4; ++j)
                selects = static_cast<uint8_t>(selects | products.selects[4 * r + j] << (2 * j));
            IROperand& a = dot->Source(0);
            a.value = matched[r]->sources[i];
            a.channel = kIdentitySwizzle;
            a.flags = 0;
            IROperand& b = dot->Source(1);
            b.value = products.vector;
            b.channel = selects;
            b.flags = 0;
            if (r != 0) {
                dot->InsertTiedRegularSource(1);
                IROperand& tied = dot->Source(dot->FirstTiedSource());
                tied.value = kept;
                tied.channel = static_cast<uint8_t>(kFullWriteMask & ~(1u << r));
            }
            const uint32_t written = TakeFreshRegister(registerLayout, 1);
            dot->Destination(0).value = written;
            dot->Destination(0).channel = static_cast<uint8_t>(1u << r);
            status = block->InsertInstructionBefore(before, dot);
            if (!StatusSucceeded(status)) return status;
            kept = written;
        }
        results[i] = kept;
    }
    ++changeCount;
    return kStatusOk;
}

CompilerStatus InstructionCombiner::RewriteTransposedMatrixProducts(IRBlock* block) {
    std::list<ChannelTransposeGroup> forward;
    std::map<std::vector<uint32_t>, std::list<ChannelTransposeGroup>> backward;
    std::vector<MatrixProductGroup> products;
    CompilerStatus status = kStatusOk;
    try {
        for (IRPosition p = block->Begin(); p != block->End();) {
            IRInstruction* i = p->instruction;
            bool found = false;
            if (i->kindId == 8 && i->opcode == kOpcodeMove) {
                ChannelTransposeGroup group;
                status =
                    MatchChannelTranspose(block, &p, &group, false, &found, kTransposeMoves, 11);
                if (StatusSucceeded(status) && found) {
                    forward.push_back(group);
                } else if (StatusSucceeded(status)) {
                    status = MatchChannelTranspose(block, &p, &group, false, &found,
                                                   kTransposeMoves, 13);
                    if (StatusSucceeded(status) && found)
                        backward[std::vector<uint32_t>(group.sources, group.sources + 4)].push_back(
                            group);
                }
            } else if (i->kindId == 8 && i->opcode == kOpcodeMultiply) {
                MatrixProductGroup group;
                status = MatchMatrixVectorProducts(block, &p, &group, false, &found);
                if (StatusSucceeded(status) && found) products.push_back(group);
            }
            if (!StatusSucceeded(status)) return status;
            if (!found) p = p->next;
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }

    // Whether every use of r is one of the members.
    const auto usedOnlyBy = [this](uint32_t r, IRInstruction* const* members, uint32_t count) {
        for (uint32_t u = 0; u < useDefTable->CountUses(r); ++u)
            if (!IsMember(members, count, useDefTable->GetUse(r, u))) return false;
        return true;
    };
    const auto isOutput = [](const ChannelTransposeGroup& g, uint32_t r) {
        return std::find(g.outputs, g.outputs + g.outputCount, r) != g.outputs + g.outputCount;
    };
    for (MatrixProductGroup& product : products) {
        ChannelTransposeGroup matchedStore[4];
        ChannelTransposeGroup* matched[4] = {};
        for (uint32_t r = 0; r < 4; ++r) {
            auto it = std::find_if(forward.begin(), forward.end(), [&](const auto& g) {
                return std::equal(g.outputs, g.outputs + 4, product.matrix + 4 * r);
            });
            if (it == forward.end()) break;
            matchedStore[r] = *it;
            matched[r] = &matchedStore[r];
            forward.erase(it);
        }
        auto keyed = backward.find(std::vector<uint32_t>(product.results, product.results + 4));
        if (keyed == backward.end()) continue;
        std::list<ChannelTransposeGroup> consumers = std::move(keyed->second);
        backward.erase(keyed);
        bool sound = !consumers.empty();
        for (uint32_t r = 0; r < 4 && sound; ++r) {
            if (matched[r] == nullptr) {
                sound = false;
                break;
            }
            const ChannelTransposeGroup& g = *matched[r];
            for (uint32_t o = 0; o < 4 && sound; ++o)
                sound = useDefTable->CountUses(g.outputs[o]) == 1;
            // The transpose's partial registers feed only its own moves.
            for (uint32_t m = 0; m < g.memberCount && sound; ++m) {
                const uint32_t d = g.memberDestinations[m];
                sound = isOutput(g, d) || usedOnlyBy(d, g.members, g.memberCount);
            }
        }
        for (uint32_t r = 0; r < 4 && sound; ++r)
            sound = useDefTable->CountUses(product.results[r]) == 3 * consumers.size();
        // The products and partial sums feed only the product run.
        for (uint32_t n = 0; n < kProductRun && sound; ++n) {
            const uint32_t d = product.members[n]->Destination(0).value;
            sound = std::find(product.results, product.results + 4, d) != product.results + 4 ||
                    usedOnlyBy(d, product.members, kProductRun);
        }
        for (const ChannelTransposeGroup& g : consumers) {
            for (uint32_t m = 0; m < g.memberCount && sound; ++m) {
                const uint32_t d = g.memberDestinations[m];
                sound = isOutput(g, d) || usedOnlyBy(d, g.members, g.memberCount);
            }
        }
        if (!sound) continue;

        bool found = false;
        IRPosition unused = block->End();
        for (ChannelTransposeGroup* g : matched) {
            status = MatchChannelTranspose(block, &unused, g, true, &found, kTransposeMoves, 11);
            if (!StatusSucceeded(status)) return status;
        }
        uint32_t results[3] = {};
        status = EmitMatrixVectorProducts(block, product, matched, results);
        if (!StatusSucceeded(status)) return status;
        status = MatchMatrixVectorProducts(block, &unused, &product, true, &found);
        if (!StatusSucceeded(status)) return status;
        for (ChannelTransposeGroup& g : consumers) {
            const IRPosition at = PositionOf(block, g.start);
            if (at == block->End()) return kStatusFailed;
            for (uint32_t j = 0; j < 3; ++j) {
                IRInstruction* move = nullptr;
                status = block->InsertNewMove18(8, 1, OperandFormatDescriptor{}, g.outputs[j],
                                                results[j], at, &move);
                if (!StatusSucceeded(status)) return status;
            }
            status = MatchChannelTranspose(block, &unused, &g, true, &found, kTransposeMoves, 13);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}
