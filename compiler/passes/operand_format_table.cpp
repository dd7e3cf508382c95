#include "compiler/passes/operand_format_table.h"

#include <algorithm>
#include <vector>

#include "compiler/ir/ir_instruction.h"

namespace {

constexpr uint8_t kPinnedDestination = kOperandImmediate;

bool IsExempt(const IRInstruction* i, OperandReference o) {
    return o.list == 1 && (i->Source(o.index).flags & (kOperandScalar | kOperandImmediate)) != 0;
}

uint32_t NonTiedSourceCount(const IRInstruction* i) {
    return i->FirstTiedSource();
}

// Whether a rule's operand names one element of the instruction.
bool InRange(const IRInstruction* i, OperandReference o) {
    return o.list == 0 ? o.index < i->destinationCount : o.index < NonTiedSourceCount(i);
}

OperandFormatSetting& Element(OperandFormatSetting* destinations, OperandFormatSetting* sources,
                              OperandReference o) {
    return o.list == 0 ? destinations[o.index] : sources[o.index];
}

OperandFormatSetting Read(const IROperand& o) {
    return {o.Packing(), static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
}

void Write(IROperand& o, const OperandFormatSetting& e) {
    o.SetPacking(static_cast<uint8_t>(e.format));
    o.SetHalf(e.packed != 0);
}

// Narrows to the format; an unformatted operand is never packed. True when
// something changed.
bool Narrow(OperandFormatSetting& e, uint32_t format) {
    const OperandFormatSetting old = e;
    if (e.format > format) e.format = format;
    if (format == 0) e.packed = 0;
    return !(old == e);
}

bool TooManyOperands(const IRInstruction* i) {
    return uint32_t{i->destinationCount} + i->sourceCount > kMaximumFormatOperands;
}

struct WorkingState {
    explicit WorkingState(const IRInstruction* i)
        : destinations(i->destinationCount), sources(i->sourceCount) {
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            destinations[d] = Read(i->Destination(d));
        for (uint32_t s = 0; s < i->sourceCount; ++s) sources[s] = Read(i->Source(s));
    }
    OperandFormatSetting& At(OperandReference o) {
        return o.list == 0 ? destinations[o.index] : sources[o.index];
    }
    std::vector<OperandFormatSetting> destinations, sources;
};

}  // namespace

void RegisterSet::Insert(IRInstruction* instruction, OperandReference o) {
    const IROperand& operand =
        o.list == 0 ? instruction->Destination(o.index) : instruction->Source(o.index);
    nodes.emplace(operand.value, 0);
}

bool RegisterSet::Remove(uint32_t r, uint8_t* flag) {
    const auto it = nodes.find(r);
    if (it == nodes.end()) return false;
    if (flag != nullptr) *flag = it->second;
    nodes.erase(it);
    return true;
}

bool RegisterSet::Next(uint32_t r, uint32_t* next, uint8_t* flag) const {
    const auto it = nodes.upper_bound(r);
    if (it == nodes.end()) return false;
    *next = it->first;
    if (flag != nullptr) *flag = it->second;
    return true;
}

bool RegisterSet::Smallest(uint32_t* r) const {
    if (nodes.empty()) return false;
    *r = nodes.begin()->first;
    return true;
}

void OperandFormatTable::Reset() {
    for (Limit& l : limits) l = Limit{{0, kAllOperands}, 3};
    for (Rule& r : rules) r = Rule{0, {0, kAllOperands}, {0, kAllOperands}};
    limitCount = 0;
    ruleCount = 0;
    policy = kNoFormatPolicy;
    uniformFlag = 0;
}

void OperandFormatTable::AddOperandLimit(OperandReference operand, uint32_t limit, bool packed) {
    if (limitCount >= 256) return;
    limits[limitCount++] = Limit{operand, static_cast<uint8_t>((limit & 3) | (packed ? 4 : 0))};
}

void OperandFormatTable::AddRule(uint32_t kind, OperandReference a, OperandReference b) {
    if (ruleCount >= 64) return;
    rules[ruleCount++] = Rule{kind, a, b};
}

void OperandFormatTable::Apply(IRInstruction* i) const {
    if (TooManyOperands(i)) return;
    for (uint32_t k = 0; k < limitCount; ++k) {
        const Limit& l = limits[k];
        const uint32_t limit = l.bits & 3;
        const bool packed = (l.bits & 4) != 0;
        const bool source = l.operand.list == 1;
        if (l.operand.index != kAllOperands) {
            const uint32_t count = source ? i->sourceCount : i->destinationCount;
            if (l.operand.index < count)
                i->LimitOperandFormat({source, l.operand.index}, limit, packed);
            continue;
        }
        const uint32_t count = source ? i->sourceCount : i->destinationCount;
        for (uint32_t n = 0; n < count; ++n) i->LimitOperandFormat({source, n}, limit, packed);
    }
    i->ResetTiedSourceFormats();
    WorkingState state(i);
    Solve(i, state.destinations.data(), state.sources.data());
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        Write(i->Destination(d), state.destinations[d]);
    for (uint32_t s = 0; s < i->sourceCount; ++s) Write(i->Source(s), state.sources[s]);
}

bool OperandFormatTable::PackedAgreementStep(IRInstruction* i, const Rule& rule,
                                             OperandFormatSetting* destinations,
                                             OperandFormatSetting* sources,
                                             uint8_t* changed) const {
    if (IsExempt(i, rule.a) || IsExempt(i, rule.b)) return true;
    OperandFormatSetting& a = Element(destinations, sources, rule.a);
    OperandFormatSetting& b = Element(destinations, sources, rule.b);
    if (a.packed != b.packed) {
        a.packed = b.packed = 0;
        *changed = 1;
    }
    return true;
}

bool OperandFormatTable::UniformMinimumStep(IRInstruction* i, OperandFormatSetting* destinations,
                                            OperandFormatSetting* sources, uint8_t* changed) const {
    uint32_t m = 3;
    for (uint32_t d = 0; d < i->destinationCount; ++d) m = std::min(m, destinations[d].format);
    for (uint32_t s = 0; s < i->sourceCount; ++s) m = std::min(m, sources[s].format);
    if (m >= 3) return true;
    // At format 0 every packed flag goes.
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        if (Narrow(destinations[d], m)) *changed = 1;
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (Narrow(sources[s], m)) *changed = 1;
    return true;
}

bool OperandFormatTable::PolicyStep(IRInstruction* i, OperandFormatSetting* destinations,
                                    OperandFormatSetting* sources, uint8_t* changed) const {
    const uint32_t sourceCount = NonTiedSourceCount(i);
    const uint32_t n = i->destinationCount + sourceCount;
    uint32_t z = 0;
    for (uint32_t d = 0; d < i->destinationCount; ++d) z += destinations[d].format != 0;
    for (uint32_t s = 0; s < sourceCount; ++s) z += sources[s].format != 0;
    if (z == 0) return true;
    const auto clear = [changed](OperandFormatSetting& e) {
        if (e.packed == 0) return;
        e.packed = 0;
        *changed = 1;
    };
    // Whether every destination and non-exempt source (of a non-zero format
    // when formattedOnly) is packed.
    const auto allPacked = [&](bool formattedOnly) {
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            if ((!formattedOnly || destinations[d].format != 0) && destinations[d].packed == 0)
                return false;
        for (uint32_t s = 0; s < sourceCount; ++s)
            if (!IsExempt(i, {1, s}) && (!formattedOnly || sources[s].format != 0) &&
                sources[s].packed == 0)
                return false;
        return true;
    };
    switch (policy) {
        case 0:
        case 1:
            if (z < n)
                for (uint32_t d = 0; d < i->destinationCount; ++d) clear(destinations[d]);
            return true;
        case 3:
            if (z < n) {
                for (uint32_t d = 0; d < i->destinationCount; ++d) clear(destinations[d]);
                for (uint32_t s = 0; s < sourceCount; ++s)
                    if (!IsExempt(i, {1, s})) clear(sources[s]);
                return true;
            }
            return allPacked(false);
        case 4:
            return allPacked(true);
        case 5:
            if (!allPacked(true))
                for (uint32_t s = 0; s < sourceCount; ++s)
                    if (!IsExempt(i, {1, s}) && sources[s].format != 0) clear(sources[s]);
            return true;
        default:
            return true;
    }
}

bool OperandFormatTable::TiedSourceStep(IRInstruction* i, OperandFormatSetting* destinations,
                                        OperandFormatSetting* sources, uint8_t* changed) const {
    const uint32_t n = std::min<uint32_t>(i->tiedSourceCount, i->destinationCount);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t s = i->FirstTiedSource() + k;
        OperandFormatSetting& d = destinations[k];
        OperandFormatSetting& t = sources[s];
        const uint32_t m = std::min(d.format, t.format);
        if (Narrow(d, m)) *changed = 1;
        if (Narrow(t, m)) *changed = 1;
        if (!IsExempt(i, {1, s}) && d.packed != t.packed) {
            d.packed = t.packed = 0;
            *changed = 1;
        }
    }
    return true;
}

bool OperandFormatTable::Solve(IRInstruction* i, OperandFormatSetting* destinations,
                               OperandFormatSetting* sources) const {
    for (;;) {
        uint8_t changed = 0;
        bool success = true;
        for (uint32_t k = 0; k < ruleCount; ++k) {
            const Rule& r = rules[k];
            if (!InRange(i, r.a) || !InRange(i, r.b)) continue;
            OperandFormatSetting& a = Element(destinations, sources, r.a);
            OperandFormatSetting& b = Element(destinations, sources, r.b);
            switch (r.kind) {
                case kFormatsAgree:
                    if (a.format != b.format) {
                        const uint32_t m = std::min(a.format, b.format);
                        Narrow(a, m);
                        Narrow(b, m);
                        changed = 1;
                    }
                    success = true;
                    break;
                case kNoWiderThan:
                    if (b.format < a.format && Narrow(a, b.format)) changed = 1;
                    break;
                case kPackedAgree:
                    PackedAgreementStep(i, r, destinations, sources, &changed);
                    success = true;
                    break;
                case kPackedRequired:
                    if (!IsExempt(i, r.a) && a.packed == 0 && b.format != 0) success = false;
                    break;
                case kRegisterSourceUnformatted:
                    if (r.a.list == 1 && i->Source(r.a.index).IsScalar() && a.format != 0) {
                        a.format = 0;
                        a.packed = 0;
                        changed = 1;
                    }
                    break;
                default:
                    break;
            }
        }
        if (!success) return false;
        if (uniformFlag != 0) UniformMinimumStep(i, destinations, sources, &changed);
        if (policy != kNoFormatPolicy && !PolicyStep(i, destinations, sources, &changed))
            return false;
        if (i->tiedSourceCount != 0) TiedSourceStep(i, destinations, sources, &changed);
        if (changed == 0) return true;
    }
}

bool OperandFormatTable::RequestOperandFormat(IRInstruction* i, OperandReference x,
                                              OperandFormatSetting request,
                                              RegisterSet* set) const {
    if (TooManyOperands(i)) return false;
    const uint32_t count = x.list == 0 ? i->destinationCount : i->sourceCount;
    if (x.index >= count) return false;
    const IROperand& operand = x.list == 0 ? i->Destination(x.index) : i->Source(x.index);
    const OperandFormatSetting current = Read(operand);
    if (request == current) return true;
    if (x.list == 0 && (operand.flags & kPinnedDestination) != 0 &&
        request.format != current.format)
        return false;
    if (request.format > current.format) return false;
    if (request.packed != 0 && current.packed == 0 && !IsExempt(i, x)) return false;
    const WorkingState before(i);
    WorkingState state(i);
    state.At(x) = request;
    if (!Solve(i, state.destinations.data(), state.sources.data())) return false;
    const auto other = [x](uint32_t list, uint32_t index) {
        return list != x.list || index != x.index;
    };
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        if (other(0, d) && state.destinations[d].format != before.destinations[d].format)
            return false;
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (other(1, s) && state.sources[s].format != before.sources[s].format) return false;
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        if (state.destinations[d] == before.destinations[d]) continue;
        Write(i->Destination(d), state.destinations[d]);
        if (other(0, d) && i->Destination(d).registerCount != 0 && set != nullptr)
            set->Insert(i, {0, d});
    }
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        if (state.sources[s] == before.sources[s]) continue;
        Write(i->Source(s), state.sources[s]);
        if (other(1, s) && i->Source(s).registerCount != 0 && set != nullptr)
            set->Insert(i, {1, s});
    }
    return true;
}
