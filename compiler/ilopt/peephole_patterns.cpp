// The peephole pass: one forward walk per unit that folds short instruction
// patterns: multiply-add, if/else of two moves to a select, selects on an
// immediate condition, self-moves, scalar load and exponent/logarithm
// merges, selects that are minima or maxima, ifs around an always-taken
// discard or a loop break, redundant continues, and a conditional continue
// before the opposite conditional break.
#include "compiler/ilopt/peephole_patterns.h"

#include <cstring>
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/compare_kinds.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr ILOperand Bits(int low, int count) {
    return ((uint64_t{1} << count) - 1) << low;
}
constexpr ILOperand kSrcIndexBits = Bits(48, 5);  // 48-52
constexpr ILOperand kDstIndexBits = Bits(43, 2);  // 43-44
constexpr int kDstMark = 45;
constexpr int kDstFlag = 47;

enum PatternOptionByte : uint32_t {
    kMultiplyAdd = 23,
    kIfElseSelect = 24,
    kImmediateSelect = 25,
    kScalarLoads = 26,
    kExpLog = 27,
    kMinMax = 28,
    kAlwaysDiscard = 29,
    kConditionalBreak = 30,
    kContinueBeforeBreak = 31,
};

uint32_t Sense(const ILInstruction& in) {
    return ILTokenConditionSelector(in.Token());
}
bool SameRegister(ILOperand a, ILOperand b) {
    return ILOperandType(a) == ILOperandType(b) && ILOperandIndex(a) == ILOperandIndex(b);
}

}  // namespace

bool MaskSwizzle(uint32_t mask, uint32_t* swizzle) {
    switch (mask) {
        case 0x1:
            *swizzle = 0x00;
            return true;
        case 0x2:
            *swizzle = 0x55;
            return true;
        case 0x3:
            *swizzle = 0x54;
            return true;
        case 0x4:
            *swizzle = 0xAA;
            return true;
        case 0x7:
            *swizzle = 0xA4;
            return true;
        case 0x8:
            *swizzle = 0xFF;
            return true;
        case 0xF:
            *swizzle = 0xE4;
            return true;
        default:
            return false;
    }
}

// Equal and not equal compare the bit patterns of floats.
bool CompareFloat32(uint32_t a, uint32_t b, uint32_t kind) {
    if (kind == 2 || kind == 5) return CompareByKind(kind, a, b);
    return CompareByKind(kind, WordAsFloat(a), WordAsFloat(b));
}

bool CompareSigned32(uint32_t a, uint32_t b, uint32_t kind) {
    return CompareByKind(kind, static_cast<int32_t>(a), static_cast<int32_t>(b));
}

bool CompareUnsigned32(uint32_t a, uint32_t b, uint32_t kind) {
    return CompareByKind(kind, a, b);
}

bool CompareImmediateSources(const ILInstruction& in, uint32_t a, uint32_t b, uint32_t kind) {
    const ILOperand wa = in.GetSource(a), wb = in.GetSource(b);
    if (!ILOperandIsImmediate(wa) || !ILOperandIsImmediate(wb)) return false;
    const uint32_t type = in.SourceDataType(0);
    auto compare = [&](uint32_t x, uint32_t y) {
        if (type == 1) return CompareFloat32(x, y, kind);
        if (type == 2 || type == 4 || type == 6) return CompareSigned32(x, y, kind);
        if (type == 3 || type == 5 || type == 7) return CompareUnsigned32(x, y, kind);
        return false;
    };
    const uint32_t na = ILOperandIndex(wa), nb = ILOperandIndex(wb);
    if (na == 4 && nb == 4) {
        for (uint32_t c = 0; c < 4; ++c)
            if (!compare(in.GetSourceLiteral(a, c), in.GetSourceLiteral(b, c))) return false;
        return true;
    }
    if (na == 1 && nb == 1) return compare(in.GetSourceLiteral(a, 0), in.GetSourceLiteral(b, 0));
    if (na == 4) {
        for (uint32_t c = 0; c < 4; ++c)
            if (!compare(in.GetSourceLiteral(a, c), in.GetSourceLiteral(b, 0))) return false;
        return true;
    }
    if (nb == 4) {
        for (uint32_t c = 0; c < 4; ++c)
            if (!compare(in.GetSourceLiteral(a, 0), in.GetSourceLiteral(b, c))) return false;
        return true;
    }
    return false;
}

bool SourcesHoldSameValue(const ILInstruction& in, uint32_t a, uint32_t b) {
    const ILOperand wa = in.GetSource(a), wb = in.GetSource(b);
    if (!ILOperandIsImmediate(wa) && !ILOperandIsImmediate(wb))
        return wa == wb && (wa & kSrcIndexBits) == 0 && (wb & kSrcIndexBits) == 0;
    if (ILOperandIsImmediate(wa) && ILOperandIsImmediate(wb))
        return CompareImmediateSources(in, a, b, 2);
    return false;
}

bool IsImmediateConditionTaken(const ILInstruction& in) {
    if (!ILOperandIsImmediate(in.GetSource(0))) return false;
    const uint32_t x = in.GetSourceLiteral(0, 0);
    return (Sense(in) == 1 && x == 0) || (Sense(in) == 2 && x != 0);
}

namespace {

class PeepholePass {
  public:
    PeepholePass(ILInstructionList* from, ILInstructionList* to, BackEndProgram* program,
                 int32_t clientMode)
        : from_(from), to_(to), program_(program), clientMode_(clientMode) {
        const IlOptionRecord* options = program->GetILOptimizationOptions();
        memcpy(enables_, options->enables, sizeof enables_);
        outputMarked_ = program->GetRegisterFileSet()->outputFlag != 0;
    }
    // Walks the list; when the walk fails, the records it moved go back to
    // the old list, which stays whole.
    CompilerStatus Run();

  private:
    CompilerStatus Walk();
    // Appends record `at` of the old list: moved when the walk left it as it
    // is (c, its copy, unchanged), copied from c otherwise.
    CompilerStatus Keep(const ILInstruction& c, uint32_t at, bool unchanged);
    bool On(uint32_t byte) const { return enables_[byte] != 0; }
    // The instruction k places after the current one; null beyond the list.
    ILInstruction* Ahead(uint32_t k) const {
        ILInstruction* in = nullptr;
        return from_->At(i_ + k, &in) ? in : nullptr;
    }
    bool MultiplyAdd(ILInstruction& c);
    bool IfElseSelect(ILInstruction& c);
    bool ImmediateSelect(ILInstruction& c);
    bool SelfMove(const ILInstruction& c) const;
    void ScalarLoads(ILInstruction& c);
    void ExpLog(ILInstruction& c);
    // True when it rewrote c.
    bool MinMax(ILInstruction& c) const;
    bool IfAroundDiscard(const ILInstruction& c);
    bool IfAroundBreak(const ILInstruction& c);
    bool ContinueBeforeBreak(const ILInstruction& c) const;

    ILInstructionList* from_;
    ILInstructionList* to_;
    BackEndProgram* program_;
    int32_t clientMode_;
    uint8_t enables_[IlOptionRecord::kEnables] = {};
    bool outputMarked_ = false;
    uint32_t i_ = 0;
    ScratchInstruction replacement_;
    ILInstruction* r_ = nullptr;
    uint32_t consumed_ = 0;
    uint32_t absorbed_ = 0;
    // The records moved to the new list: old index and new slot.
    struct Moved {
        uint32_t from, slot;
    };
    std::vector<Moved> moved_;
};

bool PeepholePass::MultiplyAdd(ILInstruction& c) {
    if (c.Opcode() != 38 || ILInstructionPredicated(c) || outputMarked_) return false;
    const ILInstruction* n = Ahead(0);
    if (n == nullptr || n->Opcode() != 12 || ILInstructionPredicated(*n) ||
        ILTokenBit(n->Token(), 22))
        return false;
    const ILOperand cd = c.GetDestination(0), nd = n->GetDestination(0);
    const uint32_t m = ILOperandWriteMask(cd);
    uint32_t s = 0;
    if ((m != 0x1 && m != 0x3 && m != 0x7 && m != 0xF) || !MaskSwizzle(m, &s)) return false;
    if (ILBit(cd, kILDstSaturate) || (cd & kDstIndexBits) != 0 ||
        ILOperandType(nd) != kILRegTemporary || (nd & kDstIndexBits) != 0 ||
        ILOperandType(cd) != kILRegTemporary || ILOperandIndex(cd) != ILOperandIndex(nd) ||
        ILOperandWriteMask(nd) != m)
        return false;
    const ILOperand a = n->GetSource(0), b = n->GetSource(1);
    if (SameRegister(a, b)) {
        const uint32_t xa = ILSwizzleSelector(ILOperandSwizzle(a), 0);
        const uint32_t xb = ILSwizzleSelector(ILOperandSwizzle(b), 0);
        const uint32_t beyond = m == 0x1 ? 1 : m == 0x3 ? 2 : m == 0x7 ? 3 : 4;
        if (xa < beyond && xb < beyond) return false;
    }
    auto isProduct = [&](ILOperand w) {
        return SameRegister(w, cd) && ILOperandSwizzle(w) == s && (w & kSrcIndexBits) == 0;
    };
    uint32_t product;
    if (isProduct(a))
        product = 0;
    else if (isProduct(b))
        product = 1;
    else
        return false;
    ILInstruction& r = replacement_.Begin(35);
    r.SetToken((c.Token() & ~0x1FFu) | 35);
    r.CopySource(c, 0, 0);
    r.CopySource(c, 1, 1);
    r.CopySource(*n, 1 - product, 2);
    r.CopyDestination(*n, 0, 0);
    const uint64_t markC = (cd >> kDstMark) & 3, markN = (nd >> kDstMark) & 3;
    r.MutableDestination(0) =
        ILWithField(r.GetDestination(0), kDstMark, 2, markC < markN ? markC : markN);
    const ILOperand p = n->GetSource(product);
    const bool neg = ILBit(p, kILSrcNegate), abs = ILBit(p, kILSrcAbsolute);
    if (neg && abs) {
        r.NegAbsSource(0);
        r.AbsSource(1);
    } else if (abs) {
        r.AbsSource(0);
        r.AbsSource(1);
    } else if (neg) {
        r.NegateSource(0);
    }
    r_ = &r;
    consumed_ = 1;
    return true;
}

bool PeepholePass::IfElseSelect(ILInstruction& c) {
    if (Ahead(5) == nullptr) return false;
    const bool selectForm = c.Opcode() == 4 && ILOperandIsImmediate(c.GetSource(2)) &&
                            c.GetSourceLiteral(2, 0) == FloatAsWord(1.0f) &&
                            ILOperandIsImmediate(c.GetSource(3)) && c.GetSourceLiteral(3, 0) == 0;
    const bool predicateForm =
        clientMode_ == 2 && c.Opcode() == 216 && ILTokenCompareKind(c.Token()) == 3 &&
        ILOperandIsImmediate(c.GetSource(1)) && c.GetSourceLiteral(1, 0) == 0;
    if (!selectForm && !predicateForm) return false;
    const ILInstruction* branch = Ahead(0);
    const ILInstruction* m1 = Ahead(1);
    const ILInstruction* otherwise = Ahead(2);
    const ILInstruction* m2 = Ahead(3);
    const ILInstruction* end = Ahead(4);
    const ILOperand cd = c.GetDestination(0);
    if (branch->Opcode() != 227 || !SameRegister(branch->GetSource(0), cd) ||
        ILOperandSwizzle(branch->GetSource(0)) != 0x00 || ILOperandWriteMask(cd) != 0x1 ||
        (Sense(*branch) != 1 && Sense(*branch) != 2))
        return false;
    if (m1->Opcode() != 1 || ILOperandType(m1->GetDestination(0)) != kILRegTemporary ||
        otherwise->Opcode() != 228 || m2->Opcode() != 1 ||
        m2->GetDestination(0) != m1->GetDestination(0) || end->Opcode() != 229 ||
        ILInstructionPredicated(*m1) || ILInstructionPredicated(*m2))
        return false;
    // The select reads C's sources after C wrote its destination.
    for (ILOperand w : {c.GetSource(0), c.GetSource(1)})
        if (SameRegister(w, cd)) return false;
    const bool taken = Sense(*branch) == 2;
    ILInstruction& r = replacement_.Begin(4);
    r.SetToken((c.Token() & 0xFFFFF000u) | (ILTokenCompareKind(c.Token()) << 9) | 4);
    r.SetDestination(0, m1->GetDestination(0));
    for (uint32_t s = 0; s < 2; ++s) {
        r.CopySource(c, s, s);
        // Every component compares what C compared in x.
        const uint32_t x = ILSwizzleSelector(ILOperandSwizzle(c.GetSource(s)), 0);
        if (!ILOperandIsImmediate(r.GetSource(s)))
            r.MutableSource(s) = ILWithSwizzle(r.GetSource(s), x * 0x55u);
    }
    r.CopySource(taken ? *m1 : *m2, 0, 2);
    r.CopySource(taken ? *m2 : *m1, 0, 3);
    r_ = &r;
    consumed_ = 5;
    return true;
}

bool PeepholePass::ImmediateSelect(ILInstruction& c) {
    if (c.Opcode() != 7 || !ILOperandIsImmediate(c.GetSource(0))) return false;
    const ILOperand d = c.GetDestination(0);
    uint32_t s = 0;
    if (ILOperandType(d) != kILRegTemporary || !MaskSwizzle(ILOperandWriteMask(d), &s))
        return false;
    // Four literals must agree on the condition.
    const uint32_t x = c.GetSourceLiteral(0, 0);
    if (ILOperandIndex(c.GetSource(0)) == 4)
        for (uint32_t k = 1; k < 4; ++k)
            if ((c.GetSourceLiteral(0, k) == 0) != (x == 0)) return false;
    const uint32_t sense = Sense(c);
    const uint32_t chosen = ((sense == 2 && x == 0) || (sense == 1 && x != 0)) ? 2 : 1;
    const ILOperand w = c.GetSource(chosen);
    if (ILOperandType(w) == kILRegTemporary && ILOperandIndex(w) == ILOperandIndex(d) &&
        (d & Bits(42, 3)) == 0 && (w & Bits(46, 7)) == 0 && ILOperandSwizzle(w) == s) {
        r_ = nullptr;
        return true;
    }
    ILInstruction& r = replacement_.Begin(1);
    r.CopyDestination(c, 0, 0);
    r.CopySource(c, chosen, 0);
    r_ = &r;
    return true;
}

bool PeepholePass::SelfMove(const ILInstruction& c) const {
    if (c.Opcode() != 1) return false;
    const ILOperand s = c.GetSource(0), d = c.GetDestination(0);
    if (ILOperandType(s) != kILRegTemporary || ILOperandType(d) != kILRegTemporary ||
        ILOperandIndex(s) != ILOperandIndex(d) || ILBit(s, kILSrcRelative) ||
        ILBit(s, kILSrcOffset) || ILBit(s, kILSrcNegate) || ILBit(s, kILSrcAbsolute) ||
        ILBit(d, kILDstSaturate) || (d & kDstIndexBits) != 0 || ILBit(d, kDstFlag) ||
        ((s >> 53) & 3) != ((d >> kDstMark) & 3))
        return false;
    for (uint32_t k = 0; k < 4; ++k)
        if (((ILOperandWriteMask(d) >> k) & 1) && ILSwizzleSelector(ILOperandSwizzle(s), k) != k)
            return false;
    return true;
}

void PeepholePass::ScalarLoads(ILInstruction& c) {
    const ILOperand d = c.GetDestination(0);
    if (c.Opcode() != 310 || ILOperandWriteMask(d) != 0x1 || (d & Bits(42, 3)) != 0 ||
        !ILOperandIsImmediate(c.GetSource(1)) || c.GetSourceLiteral(1, 0) != 0 ||
        ILOperandSwizzle(c.GetSource(2)) != 0x00 || Ahead(0) == nullptr)
        return;
    // A load that overwrites its own address leaves the next loads another
    // address.
    if (SameRegister(d, c.GetSource(0))) return;
    uint32_t matched = 0;
    for (uint32_t k = 1; k <= 3; ++k) {
        const ILInstruction* x = Ahead(k - 1);
        if (x == nullptr || x->Opcode() != 310) break;
        const ILOperand xd = x->GetDestination(0);
        const ILOperand a = x->GetSource(0);
        const bool sameAddress = ILOperandIsImmediate(a)
                                     ? ILOperandIsImmediate(c.GetSource(0)) &&
                                           x->GetSourceLiteral(0, 0) == c.GetSourceLiteral(0, 0)
                                     : a == c.GetSource(0);
        if (ILOperandWriteMask(xd) != (1u << k) || !SameRegister(xd, d) ||
            (xd & Bits(42, 3)) != 0 || !sameAddress || !ILOperandIsImmediate(x->GetSource(1)) ||
            x->GetSourceLiteral(1, 0) != 4 * k || x->GetSource(2) != c.GetSource(2))
            break;
        matched = k;
    }
    if (matched == 0) return;
    static constexpr uint32_t kMasks[] = {0, 0x3, 0x7, 0xF};
    static constexpr uint32_t kSwizzles[] = {0, 0x04, 0x24, 0xE4};
    c.MutableDestination(0) = ILWithWriteMask(d, kMasks[matched]);
    c.MutableSource(2) = ILWithSwizzle(c.GetSource(2), kSwizzles[matched]);
    absorbed_ = matched;
}

void PeepholePass::ExpLog(ILInstruction& c) {
    if ((c.Opcode() != 24 && c.Opcode() != 28) || Ahead(0) == nullptr) return;
    const ILOperand d = c.GetDestination(0);
    const ILOperand s = c.GetSource(0);
    uint32_t mask = ILOperandWriteMask(d);
    uint32_t swizzle = 0xE4;
    for (uint32_t k = 0; k < 4; ++k)
        if ((mask >> k) & 1)
            swizzle = (swizzle & ~(3u << (2 * k))) |
                      (ILSwizzleSelector(ILOperandSwizzle(s), k) << (2 * k));
    uint32_t count = 0;
    for (uint32_t k = 0;; ++k) {
        const ILInstruction* x = Ahead(k);
        if (x == nullptr || Ahead(k + 1) == nullptr) break;
        const ILOperand xd = x->GetDestination(0);
        const ILOperand xs = x->GetSource(0);
        const uint32_t xm = ILOperandWriteMask(xd);
        bool reads = false;
        for (uint32_t j = 0; j < 4; ++j)
            if ((xm >> j) & 1) reads |= (mask >> ILSwizzleSelector(ILOperandSwizzle(xs), j)) & 1;
        if (x->Opcode() != c.Opcode() || !SameRegister(xd, d) ||
            ILBit(xd, kILDstSaturate) != ILBit(d, kILDstSaturate) || (xm & mask) != 0 ||
            (d & kDstIndexBits) != 0 || (xd & kDstIndexBits) != 0 || ILOperandIsImmediate(s) ||
            !SameRegister(xs, s) || ILBit(xs, kILSrcAbsolute) != ILBit(s, kILSrcAbsolute) ||
            ILBit(xs, kILSrcNegate) != ILBit(s, kILSrcNegate) || (s & kSrcIndexBits) != 0 ||
            (xs & kSrcIndexBits) != 0 || (SameRegister(xs, d) && reads))
            break;
        mask |= xm;
        for (uint32_t j = 0; j < 4; ++j)
            if ((xm >> j) & 1)
                swizzle = (swizzle & ~(3u << (2 * j))) |
                          (ILSwizzleSelector(ILOperandSwizzle(xs), j) << (2 * j));
        ++count;
    }
    if (count == 0) return;
    c.MutableDestination(0) = ILWithWriteMask(d, mask);
    c.MutableSource(0) = ILWithSwizzle(s, swizzle);
    absorbed_ = count;
}

bool PeepholePass::MinMax(ILInstruction& c) const {
    if (c.Opcode() != 4) return false;
    const ILToken token = c.Token();
    uint32_t kind = ILTokenCompareKind(c.Token());
    const ILOperand s0 = c.GetSource(0);
    const ILOperand s1 = c.GetSource(1);
    if (!ILOperandIsImmediate(s0) && ILOperandIsImmediate(s1) && c.GetSourceLiteral(1, 0) == 0 &&
        c.GetSourceLiteral(1, 1) == 0 && c.GetSourceLiteral(1, 2) == 0 &&
        c.GetSourceLiteral(1, 3) == 0) {
        c.MutableSource(0) = ILWithBit(s0, kILSrcNegate, !ILBit(s0, kILSrcNegate));
        const ILOperand t0 = c.GetSource(0), t2 = c.GetSource(2);
        const bool equal = (t0 == t2 && !ILOperandIsImmediate(t0) && !ILOperandIsImmediate(t2) &&
                            (t0 & kSrcIndexBits) == 0 && (t2 & kSrcIndexBits) == 0) ||
                           SourcesHoldSameValue(c, 0, 3);
        if (equal && (kind == 4 || kind == 1)) {
            kind = kind == 4 ? 1 : 4;
            c.MutableToken() = (c.Token() & ~(7u << 9)) | (kind << 9);
        } else {
            c.MutableSource(0) = s0;
        }
    }
    uint32_t opcode = 0;
    if (SourcesHoldSameValue(c, 0, 3) && SourcesHoldSameValue(c, 1, 2)) {
        opcode = (kind == 4 || kind == 6) ? 36 : (kind == 1 || kind == 3) ? 37 : 0;
    } else if (SourcesHoldSameValue(c, 0, 2) && SourcesHoldSameValue(c, 1, 3)) {
        opcode = (kind == 4 || kind == 6) ? 37 : (kind == 1 || kind == 3) ? 36 : 0;
    }
    // Source 0 is back as it was unless the token changed with it.
    if (opcode == 0) return c.Token() != token;
    c.MutableToken() = (c.Token() & ~(0x1FFu | (7u << 9))) | opcode;
    c.SetSource(2, kILDefaultSource);
    c.SetSource(3, kILDefaultSource);
    return true;
}

bool PeepholePass::IfAroundDiscard(const ILInstruction& c) {
    if (c.Opcode() != 227 || Ahead(1) == nullptr) return false;
    const ILInstruction* d = Ahead(0);
    const uint32_t op = d->Opcode();
    const bool always = ((op == 296 || op == 297 || op == 298) &&
                         CompareImmediateSources(*d, 0, 1, ILTokenCompareKind(d->Token()))) ||
                        (op == 299 && IsImmediateConditionTaken(*d));
    if (!always || Ahead(1)->Opcode() != 229) return false;
    ILInstruction& r = replacement_.Begin(299);
    r.MutableToken() |= Sense(c) << 12;
    r.CopySource(c, 0, 0);
    r_ = &r;
    consumed_ = 2;
    return true;
}

bool PeepholePass::IfAroundBreak(const ILInstruction& c) {
    if (c.Opcode() != 227 || Ahead(1) == nullptr || Ahead(0)->Opcode() != 237 ||
        Ahead(1)->Opcode() != 229)
        return false;
    ILInstruction& r = replacement_.Begin(238);
    r.MutableToken() |= Sense(c) << 12;
    r.CopySource(c, 0, 0);
    r_ = &r;
    consumed_ = 2;
    return true;
}

bool PeepholePass::ContinueBeforeBreak(const ILInstruction& c) const {
    if (c.Opcode() != 236) return false;
    const ILInstruction* b = Ahead(0);
    const ILInstruction* end = Ahead(1);
    // Dropping the continue is the same only when the loop end follows.
    if (b == nullptr || b->Opcode() != 238 || end == nullptr || end->Opcode() != 234) return false;
    const ILOperand x = c.GetSource(0), y = b->GetSource(0);
    auto plain = [](ILOperand w) {
        return ILOperandType(w) == kILRegTemporary && !ILBit(w, kILSrcRelative) &&
               !ILBit(w, kILSrcOffset);
    };
    return plain(x) && plain(y) && ILOperandIndex(x) == ILOperandIndex(y) &&
           ILOperandSwizzle(x) == ILOperandSwizzle(y) && Sense(c) != Sense(*b);
}

CompilerStatus PeepholePass::Run() {
    CompilerStatus status = kStatusFailed;
    try {
        moved_.reserve(from_->Count());
        status = Walk();
    } catch (const std::bad_alloc&) {
        status = kStatusOutOfMemory;
    }
    if (!StatusSucceeded(status))
        for (const Moved& m : moved_) to_->ReturnMoved(from_, m.from, m.slot);
    return status;
}

CompilerStatus PeepholePass::Keep(const ILInstruction& c, uint32_t at, bool unchanged) {
    if (!unchanged) return to_->Append(c);
    Moved m{at, 0};
    const CompilerStatus status = to_->MoveMeasuredFrom(from_, at, &m.slot);
    if (StatusSucceeded(status)) moved_.push_back(m);
    return status;
}

CompilerStatus PeepholePass::Walk() {
    const uint32_t n = from_->Count();
    ScratchInstruction current;
    CompilerStatus status = kStatusOk;
    while (i_ < n && StatusSucceeded(status)) {
        ILInstruction& c = current.Begin(0);
        const uint32_t at = i_;
        if (from_->CopyAt(i_, &c) == 0) return kStatusFailed;
        ++i_;
        to_->SetCurrentId(c.GetId());
        r_ = nullptr;
        consumed_ = 0;
        absorbed_ = 0;
        bool drop = false;
        bool folded = On(kMultiplyAdd) && MultiplyAdd(c);
        if (folded) drop = true;
        if (!folded && On(kIfElseSelect)) folded = IfElseSelect(c);
        if (!folded && On(kImmediateSelect) && ImmediateSelect(c)) drop = true;
        if (!drop && SelfMove(c)) drop = true;
        if (!drop && On(kScalarLoads)) ScalarLoads(c);
        if (!drop && On(kExpLog)) ExpLog(c);
        // Whether c is still the old list's record at: the merges rewrite it
        // only when they absorb what follows.
        bool unchanged = absorbed_ == 0;
        if (!drop && On(kMinMax) && MinMax(c)) unchanged = false;
        if (!drop && r_ == nullptr && On(kAlwaysDiscard) && IfAroundDiscard(c)) drop = true;
        if (!drop && r_ == nullptr && On(kConditionalBreak) && IfAroundBreak(c)) drop = true;
        if (!drop && c.Opcode() == 235) {
            uint32_t k = i_;
            ILInstruction* x = nullptr;
            while (k < n && from_->At(k, &x) && x->Opcode() == 235) ++k;
            if (k < n && from_->At(k, &x) && x->Opcode() == 234) {
                // The continues before the loop end go; the end is current.
                if (from_->CopyAt(k, &c) == 0) return kStatusFailed;
                to_->SetCurrentId(c.GetId());
                i_ = k + 1;
                unchanged = false;
            } else {
                // The continues after the first cannot be reached.
                status = Keep(c, at, unchanged);
                i_ = k;
                continue;
            }
        }
        if (!drop && !outputMarked_ && On(kContinueBeforeBreak) && ContinueBeforeBreak(c))
            drop = true;
        if (!drop) status = Keep(c, at, unchanged);
        i_ += absorbed_;
        if (r_ != nullptr && StatusSucceeded(status)) {
            status = to_->Append(*r_);
            i_ += consumed_;
        }
    }
    return status;
}

}  // namespace

CompilerStatus FoldPeepholePatternsInList(ILInstructionList* from, ILInstructionList* to,
                                          BackEndProgram* program, int32_t clientMode) {
    return PeepholePass(from, to, program, clientMode).Run();
}

CompilerStatus ILOptimizer::FoldPeepholePatterns(BackEndProgram* program) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        return ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
            return FoldPeepholePatternsInList(from, to, program, GetClientMode());
        });
    });
}
