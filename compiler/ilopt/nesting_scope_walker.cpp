#include "compiler/ilopt/nesting_scope_walker.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

bool IsIfOpcode(uint32_t op) {
    return op >= 224 && op <= 227;
}

// A source that names one component of a temporary directly.
bool PlainTemporaryComponent(ILOperand w) {
    if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILSrcRelative) ||
        ILBit(w, kILSrcOffset))
        return false;
    return ILSwizzleIsReplicated(ILOperandSwizzle(w));
}

bool Immediate(ILOperand w) {
    return ILOperandType(w) == kILRegImmediate;
}

// Float patterns whose equality is not their bit pattern's: both zeros and
// every NaN.
bool AmbiguousFloat(uint32_t bits) {
    if ((bits & 0x7FFFFFFFu) == 0) return true;
    float f;
    memcpy(&f, &bits, sizeof f);
    return std::isnan(f);
}

ConditionFact* NewFact(int32_t r, int32_t c, int32_t relation, int32_t value) {
    ConditionFact* fact = new (std::nothrow) ConditionFact;
    if (fact != nullptr) *fact = ConditionFact{r, c, relation, value};
    return fact;
}

}  // namespace

ConditionFactSet::~ConditionFactSet() {
    while (facts.count != 0) delete facts.PopBack();
}

CompilerStatus ConditionFactSet::Add(ConditionFact* fact) {
    if (facts.PushBack(fact) == nullptr) {
        delete fact;
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

NestingScope::~NestingScope() {
    while (factSets.count != 0) delete factSets.PopBack();
}

CompilerStatus NestingScope::PushFactSet() {
    ConditionFactSet* set = new (std::nothrow) ConditionFactSet();
    if (set == nullptr) return kStatusOutOfMemory;
    set->referenceCount = 1;
    if (factSets.PushBack(set) == nullptr) {
        delete set;
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void NestingScope::PopFactSet() {
    if (factSets.count != 0) delete factSets.PopBack();
}

CompilerStatus NestingScope::AddFact(ConditionFact* fact) {
    if (factSets.count == 0) {
        delete fact;
        return kStatusFailed;
    }
    return factSets.sentinel.previous->value->Add(fact);
}

CompilerStatus NestingScope::KillWrittenFacts(const ILInstruction& in) {
    for (auto* s = factSets.Begin(); s != factSets.End(); s = s->next) {
        PooledList<ConditionFact*>& facts = s->value->facts;
        for (uint32_t d = in.DestinationCount(); d-- > 0;) {
            const ILOperand w = in.GetDestination(d);
            if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILDstRelative) ||
                ILBit(w, kILDstOffset))
                continue;
            const uint32_t mask = ILOperandWriteMask(w);
            for (auto* f = facts.Begin(); f != facts.End();) {
                auto* next = f->next;
                const ConditionFact* fact = f->value;
                if (fact->registerIndex == static_cast<int32_t>(ILOperandIndex(w)) &&
                    ((mask >> fact->component) & 1)) {
                    delete fact;
                    facts.Remove(f);
                }
                f = next;
            }
        }
    }
    return kStatusOk;
}

bool NestingScope::Query(const ConditionFact& q, bool* outcome) const {
    if (q.relation != 2 && q.relation != 5) return false;
    for (auto* s = factSets.Begin(); s != factSets.End(); s = s->next) {
        for (auto* f = s->value->facts.Begin(); f != s->value->facts.End(); f = f->next) {
            const ConditionFact& stored = *f->value;
            if (stored.registerIndex != q.registerIndex || stored.component != q.component)
                continue;
            if (stored.relation == 2) {
                *outcome = q.relation == 2 ? q.value == stored.value : q.value != stored.value;
                return true;
            }
            if (stored.relation == 5 && q.value == stored.value) {
                *outcome = q.relation == 5;
                return true;
            }
        }
    }
    return false;
}

NestingScopeWalker::~NestingScopeWalker() {
    EmptyStacks();
    while (scopes.count != 0) CloseInnermostScope();
}

void NestingScopeWalker::EmptyStacks() {
    while (!foldedIfs.Empty()) foldedIfs.Pop();
    while (!trackedSwitches.Empty()) trackedSwitches.Pop();
    while (!selectorFacts.Empty()) delete selectorFacts.Pop();
    while (!switchIfDepths.Empty()) switchIfDepths.Pop();
    while (!switchLoopDepths.Empty()) switchLoopDepths.Pop();
    while (!caseTaken.Empty()) caseTaken.Pop();
}

CompilerStatus NestingScopeWalker::Reset() {
    EmptyStacks();
    while (scopes.count != 0) CloseInnermostScope();
    skipIf = skipSwitch = 0;
    ifDepth = loopDepth = switchDepth = 0;
    if (!foldedIfs.Push(kSentinel) || !trackedSwitches.Push(kSentinel)) return kStatusOutOfMemory;
    return OpenLoopScope();
}

CompilerStatus NestingScopeWalker::OpenLoopScope() {
    NestingScope* scope = new (std::nothrow) NestingScope();
    if (scope == nullptr) return kStatusOutOfMemory;
    scope->referenceCount = 1;
    if (scopes.PushBack(scope) == nullptr) {
        delete scope;
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void NestingScopeWalker::CloseInnermostScope() {
    delete scopes.PopBack();
}

CompilerStatus NestingScopeWalker::PushFactSet() {
    NestingScope* scope = Innermost();
    return scope != nullptr ? scope->PushFactSet() : kStatusFailed;
}

void NestingScopeWalker::PopFactSet() {
    if (NestingScope* scope = Innermost()) scope->PopFactSet();
}

CompilerStatus NestingScopeWalker::AddFact(ConditionFact* fact) {
    NestingScope* scope = Innermost();
    if (scope == nullptr) {
        delete fact;
        return kStatusFailed;
    }
    return scope->AddFact(fact);
}

CompilerStatus NestingScopeWalker::ReplaceLastFactSet() {
    PopFactSet();
    return PushFactSet();
}

CompilerStatus NestingScopeWalker::BuildFact(const ILInstruction& in, ConditionFact** out) const {
    *out = nullptr;
    const uint32_t op = in.Opcode();
    const ILOperand s0 = in.GetSource(0);
    const int32_t r = static_cast<int32_t>(ILOperandIndex(s0));
    const int32_t c = static_cast<int32_t>(ILSwizzleSelector(ILOperandSwizzle(s0), 0));
    int32_t relation = 0;
    int32_t value = 0;
    if (op >= 224 && op <= 226) {
        const uint32_t kind = ILTokenCompareKind(in.Token());
        if (!PlainTemporaryComponent(s0) || !Immediate(in.GetSource(1)) || (kind != 2 && kind != 5))
            return kStatusFailed;
        const uint32_t bits = in.GetSourceLiteral(1, 0);
        // A float comparison with a zero or a NaN is not one of bit patterns.
        if (op == 224 && AmbiguousFloat(bits)) return kStatusFailed;
        relation = static_cast<int32_t>(kind);
        value = static_cast<int32_t>(bits);
    } else if (op == 227) {
        const uint32_t condition = ILTokenConditionSelector(in.Token());
        if (!PlainTemporaryComponent(s0) || (condition != 1 && condition != 2))
            return kStatusFailed;
        relation = condition == 1 ? 2 : 5;
    } else if (op == 245) {
        if (!PlainTemporaryComponent(s0)) return kStatusFailed;
    } else if (op == 246) {
        if (selectorFacts.Empty() || selectorFacts.Top() == nullptr || !Immediate(s0))
            return kStatusFailed;
        const ConditionFact* selector = selectorFacts.Top();
        *out = NewFact(selector->registerIndex, selector->component, 2,
                       static_cast<int32_t>(in.GetSourceLiteral(0, 0)));
        return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
    } else {
        return kStatusFailed;
    }
    *out = NewFact(r, c, relation, value);
    return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus NestingScopeWalker::FoldOrRecord(const ILInstruction& in, uint8_t* drop) {
    ConditionFact* fact = nullptr;
    CompilerStatus status = BuildFact(in, &fact);
    if (status != kStatusOk) return status == kStatusFailed ? kStatusOk : status;
    bool outcome = false;
    NestingScope* scope = Innermost();
    if (scope == nullptr || !scope->Query(*fact, &outcome)) return AddFact(fact);
    delete fact;
    *drop = 1;
    if (!outcome) skipIf = 1;
    return foldedIfs.Push(ifDepth - 1) ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus NestingScopeWalker::Visit(const ILInstruction& in, uint8_t* drop) {
    const uint32_t op = in.Opcode();
    // Phase A: dropped instructions and the facts that writes invalidate (in
    // every open scope: a loop body's writes also reach the facts outside).
    if (skipIf || skipSwitch) {
        *drop = 1;
    } else {
        for (auto* s = scopes.Begin(); s != scopes.End(); s = s->next)
            s->value->KillWrittenFacts(in);
    }

    // Phase B: nesting.
    CompilerStatus status = kStatusOk;
    if (IsIfOpcode(op)) {
        status = PushFactSet();
        if (StatusSucceeded(status)) ++ifDepth;
    } else if (op == 228) {
        status = ReplaceLastFactSet();
    } else if (op == 229) {
        PopFactSet();
        --ifDepth;
    } else if (ILOpcodeIsLoopBegin(op)) {
        status = OpenLoopScope();
        if (StatusSucceeded(status)) ++loopDepth;
    } else if (ILOpcodeIsLoopEnd(op)) {
        if (scopes.count != 0) CloseInnermostScope();
        --loopDepth;
    } else if (op == 245) {
        status = PushFactSet();
        if (StatusSucceeded(status)) ++switchDepth;
    } else if (op == 248) {
        PopFactSet();
        --switchDepth;
    }
    if (!StatusSucceeded(status)) return status;

    // Phase C: decisions.
    const ILOperand s0 = in.GetSource(0);
    switch (op) {
        case 224:
        case 225:
        case 226:
            if (*drop) return kStatusOk;
            return FoldOrRecord(in, drop);
        case 227: {
            if (*drop) return kStatusOk;
            const uint32_t condition = ILTokenConditionSelector(in.Token());
            if (Immediate(s0)) {
                if (condition != 1 && condition != 2) return kStatusOk;
                const bool zero = in.GetSourceLiteral(0, 0) == 0;
                if (condition == 2 ? zero : !zero) skipIf = 1;
                *drop = 1;
                return foldedIfs.Push(ifDepth - 1) ? kStatusOk : kStatusOutOfMemory;
            }
            return FoldOrRecord(in, drop);
        }
        case 228:
            if (foldedIfs.Top() == ifDepth - 1) {
                *drop = 1;
                skipIf = !skipIf;
            }
            return kStatusOk;
        case 229:
            if (foldedIfs.Top() == ifDepth) {
                *drop = 1;
                skipIf = 0;
                foldedIfs.Pop();
            }
            return kStatusOk;
        case 245: {
            if (*drop || !PlainTemporaryComponent(s0)) return kStatusOk;
            ConditionFact* selector = nullptr;
            status = BuildFact(in, &selector);
            if (status != kStatusOk) return status == kStatusFailed ? kStatusOk : status;
            if (!selectorFacts.Push(selector)) {
                delete selector;
                return kStatusOutOfMemory;
            }
            if (!trackedSwitches.Push(switchDepth - 1) || !switchIfDepths.Push(ifDepth) ||
                !switchLoopDepths.Push(loopDepth) || !caseTaken.Push(0))
                return kStatusOutOfMemory;
            skipSwitch = 1;
            return kStatusOk;
        }
        case 246: {
            if (!InnermostSwitchTracked() || selectorFacts.Empty() || !Immediate(s0))
                return kStatusOk;
            ConditionFact* fact = nullptr;
            status = BuildFact(in, &fact);
            if (status != kStatusOk) return status == kStatusFailed ? kStatusOk : status;
            bool outcome = false;
            NestingScope* scope = Innermost();
            const bool decided = scope != nullptr && scope->Query(*fact, &outcome);
            if (!decided) {
                *drop = 0;
                skipSwitch = 0;
                status = AddFact(fact);
                if (!StatusSucceeded(status)) return status;
            } else {
                delete fact;
                if (outcome) *drop = skipSwitch = 0;
            }
            if (*drop) return kStatusOk;
            if (caseTaken.Top() == 1) return ReplaceLastFactSet();
            caseTaken.Pop();
            return caseTaken.Push(1) ? kStatusOk : kStatusOutOfMemory;
        }
        case 247:
            if (!InnermostSwitchTracked()) return kStatusOk;
            *drop = skipSwitch = 0;
            if (caseTaken.Top() == 1) return ReplaceLastFactSet();
            caseTaken.Pop();
            return caseTaken.Push(1) ? kStatusOk : kStatusOutOfMemory;
        case 237:
            if (*drop || !InnermostSwitchTracked() || caseTaken.Top() != 1 ||
                switchIfDepths.Top() != ifDepth || switchLoopDepths.Top() != loopDepth)
                return kStatusOk;
            skipSwitch = 1;
            caseTaken.Pop();
            if (!caseTaken.Push(0)) return kStatusOutOfMemory;
            return ReplaceLastFactSet();
        case 248:
            if (trackedSwitches.Top() != switchDepth) return kStatusOk;
            *drop = skipSwitch = 0;
            delete selectorFacts.Pop();
            trackedSwitches.Pop();
            switchIfDepths.Pop();
            switchLoopDepths.Pop();
            caseTaken.Pop();
            return kStatusOk;
        default:
            return kStatusOk;
    }
}

CompilerStatus CreateNestingScopeWalker(NestingScopeWalker** out) {
    *out = new (std::nothrow) NestingScopeWalker();
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->referenceCount = 1;
    const CompilerStatus status = (*out)->Reset();
    if (!StatusSucceeded(status)) ReleaseNestingScopeWalker(out);
    return status;
}

void ReleaseNestingScopeWalker(NestingScopeWalker** holder) {
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}
