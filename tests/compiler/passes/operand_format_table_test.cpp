// Operand format tables: limits, rules, policies and the tied-source step
// imposed on one instruction, format requests that may not disturb other
// operands, and the solver's invariants over random tables.
#include "compiler/passes/operand_format_table.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::KitInstruction;

constexpr OperandReference D0{0, 0};
constexpr OperandReference S0{1, 0};
constexpr OperandReference S1{1, 1};
constexpr OperandReference S2{1, 2};

// An instruction of one destination and `sources` plain register sources
// (the last `tied` of them tied), every operand of format 3, unpacked.
KitInstruction* Make(Kit& kit, uint8_t sources, uint8_t tied = 0) {
    KitInstruction* i = kit.Make(16, 341, 1, sources);
    i->tiedSourceCount = tied;
    i->Destination(0).value = 20;
    i->Destination(0).registerCount = 1;
    i->Destination(0).flags = 3 << kOperandPackingShift;
    for (uint32_t s = 0; s < sources; ++s) {
        i->Source(s).value = 1 + s;
        i->Source(s).flags = 3 << kOperandPackingShift;
    }
    return i;
}

void Set(IRInstruction* i, OperandReference o, uint32_t format, bool packed) {
    IROperand& x = o.list == 0 ? i->Destination(o.index) : i->Source(o.index);
    x.SetPacking(static_cast<uint8_t>(format));
    x.SetHalf(packed);
}

OperandFormatSetting Get(IRInstruction* i, OperandReference o) {
    const IROperand& x = o.list == 0 ? i->Destination(o.index) : i->Source(o.index);
    return {x.Packing(), static_cast<uint8_t>(x.HasHalfFlag() ? 1 : 0)};
}

bool Solve(const OperandFormatTable& t, IRInstruction* i) {
    std::vector<OperandFormatSetting> d(i->destinationCount), s(i->sourceCount);
    for (uint32_t k = 0; k < d.size(); ++k) d[k] = Get(i, {0, k});
    for (uint32_t k = 0; k < s.size(); ++k) s[k] = Get(i, {1, k});
    return t.Solve(i, d.data(), s.data());
}

TEST(OperandFormatTable, ResetLimitsAndRuleCapacity) {
    OperandFormatTable t;
    EXPECT_EQ(t.limitCount, 0u);
    EXPECT_EQ(t.policy, kNoFormatPolicy);
    EXPECT_EQ(t.limits[255].operand.index, kAllOperands);
    EXPECT_EQ(t.limits[255].bits, 3);
    for (int k = 0; k < 300; ++k) t.AddOperandLimit(S0, 7, true);
    EXPECT_EQ(t.limitCount, 256u);
    EXPECT_EQ(t.limits[0].bits, 3 | 4);  // two bits of limit, one packed bit
    for (int k = 0; k < 70; ++k) t.AddRule(kFormatsAgree, S0, S1);
    EXPECT_EQ(t.ruleCount, 64u);
    t.Reset();
    EXPECT_EQ(t.limitCount + t.ruleCount, 0u);
    EXPECT_EQ(t.rules[0].a.index, kAllOperands);
}

// After a reset the table leaves every operand but the tied sources alone;
// a tied source ends packed at its destination's format.
TEST(OperandFormatTable, AResetTableOnlyBringsTiedSourcesToTheirDestinations) {
    Kit kit;
    KitInstruction* i = Make(kit, 3, 1);
    Set(i, D0, 2, true);
    Set(i, S0, 1, false);
    Set(i, S1, 0, false);
    Set(i, S2, 0, false);
    OperandFormatTable t;
    t.Apply(i);
    EXPECT_EQ(Get(i, D0), (OperandFormatSetting{2, 1}));
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{1, 0}));
    EXPECT_EQ(Get(i, S1), (OperandFormatSetting{0, 0}));
    EXPECT_EQ(Get(i, S2), (OperandFormatSetting{2, 1}));
}

// Limits narrow (an immediate to at most 1) and take the packed bit, or
// for register and immediate reads the packed flag; limit 3 widens.
TEST(OperandFormatTable, LimitsNarrowOperands) {
    Kit kit;
    KitInstruction* i = Make(kit, 3);
    i->Source(1).flags |= kOperandImmediate;
    i->Source(2).flags |= kOperandScalar;
    Set(i, D0, 0, false);
    OperandFormatTable t;
    t.AddGroupLimit(1, 2, false);
    t.AddOperandLimit(D0, 3, true);
    t.Apply(i);
    EXPECT_EQ(Get(i, D0), (OperandFormatSetting{3, 1}));
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{2, 0}));
    EXPECT_EQ(Get(i, S1), (OperandFormatSetting{1, 1}));
    EXPECT_EQ(Get(i, S2), (OperandFormatSetting{2, 1}));
    t.Reset();
    t.AddOperandLimit(S0, 0, true);
    t.Apply(i);
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{0, 0}));
}

// With the uniform flag one operand limited to 1 brings all to 1, or all
// to 0 (unpacked) when one is 0.
TEST(OperandFormatTable, TheUniformFlagBringsEveryOperandToTheMinimum) {
    for (bool zero : {false, true}) {
        Kit kit;
        KitInstruction* i = Make(kit, 2);
        for (OperandReference o : {D0, S0, S1}) Set(i, o, 3, true);
        if (zero) Set(i, S1, 0, false);
        OperandFormatTable t;
        t.SetFlag();
        t.AddOperandLimit(S0, 1, true);
        t.Apply(i);
        for (OperandReference o : {D0, S0, S1})
            EXPECT_EQ(Get(i, o), (OperandFormatSetting{zero ? 0u : 1u, uint8_t{!zero}})) << zero;
    }
}

// Rules: a kind-3 violation is forgotten when a later kind-0 or kind-2 rule
// of the same sweep succeeds; a rule naming a missing operand is ignored;
// kind 1 narrows A to B; kind 4 clears a register source.
TEST(OperandFormatTable, RulesAndTheSweepStatus) {
    Kit kit;
    KitInstruction* i = Make(kit, 2);
    Set(i, D0, 2, false);
    Set(i, S0, 2, false);
    Set(i, S1, 2, false);
    const struct {
        std::vector<uint32_t> kinds;
        bool solved;
    } cases[] = {
        {{kPackedRequired}, false},
        {{kPackedRequired, kFormatsAgree}, true},
        {{kPackedRequired, kPackedAgree}, true},
        {{kFormatsAgree, kPackedRequired}, false},
    };
    for (const auto& c : cases) {
        OperandFormatTable t;
        for (uint32_t kind : c.kinds) t.AddRule(kind, D0, S0);
        EXPECT_EQ(Solve(t, i), c.solved) << c.kinds.size() << c.kinds[0];
    }
    OperandFormatTable t;
    t.AddRule(kPackedRequired, D0, {1, 5});
    t.AddRule(kFormatsAgree, D0, {0, 1});
    EXPECT_TRUE(Solve(t, i));
    t.Reset();
    Set(i, S1, 1, true);
    i->Source(0).flags |= kOperandScalar;
    t.AddRule(kNoWiderThan, D0, S1);
    t.AddRule(kRegisterSourceUnformatted, S0, S0);
    t.Apply(i);
    EXPECT_EQ(Get(i, D0), (OperandFormatSetting{1, 0}));
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{0, 0}));
}

// Policies over the destination and the two sources: what each changes,
// and which report a violation.
TEST(OperandFormatTable, Policies) {
    struct Case {
        uint32_t policy;
        uint32_t format[3];
        uint8_t packed[3];
        bool solved;
        uint8_t after[3];
    };
    const Case cases[] = {
        {0, {1, 0, 1}, {1, 0, 1}, true, {0, 0, 1}},  // an unformatted operand
        {1, {1, 1, 1}, {1, 0, 1}, true, {1, 0, 1}},  // none unformatted
        {2, {1, 0, 1}, {1, 0, 1}, true, {1, 0, 1}},  {3, {1, 0, 1}, {1, 0, 1}, true, {0, 0, 0}},
        {3, {1, 1, 1}, {1, 0, 1}, false, {1, 0, 1}}, {3, {1, 1, 1}, {1, 1, 1}, true, {1, 1, 1}},
        {4, {1, 0, 1}, {1, 0, 1}, true, {1, 0, 1}},  {4, {1, 1, 1}, {1, 0, 1}, false, {1, 0, 1}},
        {5, {1, 1, 1}, {0, 1, 1}, true, {0, 0, 0}},  {5, {1, 1, 1}, {1, 1, 1}, true, {1, 1, 1}},
        {4, {0, 0, 0}, {0, 0, 0}, true, {0, 0, 0}},  // nothing formatted
    };
    for (const Case& c : cases) {
        Kit kit;
        KitInstruction* i = Make(kit, 2);
        const OperandReference o[3] = {D0, S0, S1};
        for (int k = 0; k < 3; ++k) Set(i, o[k], c.format[k], c.packed[k] != 0);
        OperandFormatTable t;
        t.SetPolicy(c.policy);
        std::vector<OperandFormatSetting> d{Get(i, D0)}, s{Get(i, S0), Get(i, S1)};
        EXPECT_EQ(t.Solve(i, d.data(), s.data()), c.solved) << c.policy;
        if (!c.solved) continue;
        EXPECT_EQ(d[0].packed, c.after[0]) << c.policy;
        EXPECT_EQ(s[0].packed, c.after[1]) << c.policy;
        EXPECT_EQ(s[1].packed, c.after[2]) << c.policy;
    }
}

// Requests: the current setting is granted without solving, a wider one
// or a pinned destination's change refused, one that would narrow another
// operand refused without a trace; a granted request records the other
// registers whose packed flag it changed.
TEST(OperandFormatTable, RequestsChangeOnlyTheRequestedFormat) {
    Kit kit;
    KitInstruction* i = Make(kit, 2);
    for (OperandReference o : {D0, S0, S1}) Set(i, o, 2, true);
    OperandFormatTable violating;
    violating.AddRule(kPackedRequired, S0, S1);
    RegisterSet set;
    EXPECT_TRUE(violating.RequestOperandFormat(i, S0, {2, 1}, &set));
    OperandFormatTable t;
    t.AddRule(kFormatsAgree, S0, S1);
    t.AddRule(kPackedAgree, D0, S0);
    EXPECT_FALSE(t.RequestOperandFormat(i, S0, {3, 1}, &set));
    EXPECT_FALSE(t.RequestOperandFormat(i, S0, {1, 1}, &set));
    EXPECT_EQ(Get(i, S1), (OperandFormatSetting{2, 1}));
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{2, 1}));
    i->Destination(0).flags |= kOperandImmediate;  // pinned
    EXPECT_FALSE(t.RequestOperandFormat(i, D0, {1, 1}, &set));
    EXPECT_TRUE(t.RequestOperandFormat(i, S0, {2, 0}, &set));
    EXPECT_EQ(Get(i, S0), (OperandFormatSetting{2, 0}));
    EXPECT_EQ(Get(i, D0), (OperandFormatSetting{2, 0}));
    EXPECT_EQ(set.Count(), 1u);
    EXPECT_TRUE(set.Contains(20));
    // Packing an unpacked plain read is refused; a register read may be.
    EXPECT_FALSE(t.RequestOperandFormat(i, S0, {2, 1}, &set));
    i->Source(1).flags |= kOperandScalar;
    Set(i, S1, 2, false);
    EXPECT_TRUE(OperandFormatTable().RequestOperandFormat(i, S1, {2, 1}, &set));
    EXPECT_FALSE(t.RequestOperandFormat(i, {1, 7}, {0, 0}, &set));
}

// Random instructions and tables: after Apply, every limit holds, agreeing
// operands agree, A is no wider than B, register sources of kind-4 rules
// are unformatted, tied sources have their destination's format, and with
// the uniform flag all formats are equal.
TEST(OperandFormatTable, AppliedTablesHoldTheirRules) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        Kit kit;
        const uint8_t sources = static_cast<uint8_t>(1 + random() % 4);
        const uint8_t tied = static_cast<uint8_t>(random() % 2);
        KitInstruction* i = Make(kit, static_cast<uint8_t>(sources + tied), tied);
        for (uint32_t s = 0; s < i->sourceCount; ++s) {
            Set(i, {1, s}, random() % 4, random() % 2 != 0);
            if (random() % 4 == 0) i->Source(s).flags |= kOperandScalar;
        }
        Set(i, D0, random() % 4, random() % 2 != 0);
        OperandFormatTable t;
        const auto any = [&]() -> OperandReference {
            const uint32_t k = random() % (1u + sources);
            return k == 0 ? D0 : OperandReference{1, k - 1};
        };
        std::vector<std::pair<OperandReference, uint32_t>> limited;
        for (uint32_t n = random() % 3; n-- > 0;) {
            const OperandReference o = any();
            const uint32_t limit = random() % 3;
            t.AddOperandLimit(o, limit, random() % 2 != 0);
            limited.push_back({o, limit});
        }
        const uint32_t kinds[] = {kFormatsAgree, kNoWiderThan, kPackedAgree,
                                  kRegisterSourceUnformatted};
        for (uint32_t n = random() % 4; n-- > 0;) t.AddRule(kinds[random() % 4], any(), any());
        if (random() % 3 == 0) t.SetFlag();
        const uint32_t policies[] = {0, 1, 2, 5, 6};
        t.SetPolicy(policies[random() % 5]);
        t.Apply(i);
        for (const auto& [o, limit] : limited) EXPECT_LE(Get(i, o).format, limit) << round;
        for (uint32_t k = 0; k < t.ruleCount; ++k) {
            const auto& r = t.rules[k];
            const OperandFormatSetting a = Get(i, r.a), b = Get(i, r.b);
            if (r.kind == kFormatsAgree) {
                EXPECT_EQ(a.format, b.format) << round;
            }
            if (r.kind == kNoWiderThan) {
                EXPECT_LE(a.format, b.format) << round;
            }
            if (r.kind == kRegisterSourceUnformatted && r.a.list == 1 &&
                i->Source(r.a.index).IsScalar()) {
                EXPECT_EQ(a.format, 0u) << round;
            }
        }
        if (tied != 0) {
            EXPECT_EQ(Get(i, {1, sources}).format, Get(i, D0).format) << round;
        }
        if (t.uniformFlag != 0) {
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                EXPECT_EQ(Get(i, {1, s}).format, Get(i, D0).format) << round;
        }
    }
}

}  // namespace
