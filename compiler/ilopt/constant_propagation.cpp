// Constant propagation: one linear walk per code unit that tracks, per
// temporary component, a known 32-bit constant or a copy of a constant
// register component, and uses it to fold relative indices, substitute
// sources and evaluate instructions. It stays correct by forgetting: what a
// branch learns goes at its end, what a loop body writes goes at the loop
// head, and calls, subroutines and other loop kinds forget everything.
#include <cstdlib>
#include <cstring>

#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/compare_kinds.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

// Components of temporaries at or above this register are not tracked: a
// huge register index must not size the tracker.
constexpr uint64_t kTrackedRegisters = 1u << 16;

// A zero-filled array that grows on writes; reads beyond it give 0.
template <typename T>
class GrowArray {
  public:
    GrowArray() = default;
    ~GrowArray() { free(data_); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    T Get(uint64_t i) const { return i < size_ ? data_[i] : T{}; }
    // False when the array cannot grow.
    bool Set(uint64_t i, T value) {
        if (i >= size_ && !Grow(i + 1)) return false;
        data_[i] = value;
        return true;
    }
    bool Grow(uint64_t n) {
        uint64_t capacity = size_ * 2;
        if (capacity < n) capacity = n < 32 ? 32 : (n + 31) / 32 * 32;
        T* fresh = static_cast<T*>(realloc(data_, capacity * sizeof(T)));
        if (fresh == nullptr) return false;
        memset(fresh + size_, 0, (capacity - size_) * sizeof(T));
        data_ = fresh;
        size_ = capacity;
        return true;
    }

  private:
    T* data_ = nullptr;
    uint64_t size_ = 0;
};

bool Tracked(uint64_t component) {
    return component < kTrackedRegisters * 4;
}
uint64_t ComponentKey(uint32_t index, uint32_t component) {
    return uint64_t{index} * 4 + component;
}

enum class OpClass {
    kPlain,
    kFoldable,
    kFoldableBranchOpen,
    kBranchOpen,
    kBranchNext,
    kBranchClose,
    kLoopHead,
    kBarrier,
    kStop
};

OpClass Classify(uint32_t op) {
    if ((op >= 1 && op <= 7) || op == 55 || op == 56 || op == 82 || op == 83 ||
        (op >= 87 && op <= 89) || op == 91 || (op >= 93 && op <= 95) || op == 210 || op == 213 ||
        op == 214 || op == 217 || op == 220 || (op >= 291 && op <= 294))
        return OpClass::kFoldable;
    if (op == 227) return OpClass::kFoldableBranchOpen;
    if ((op >= 224 && op <= 226) || op == 245) return OpClass::kBranchOpen;
    if (op == 228 || op == 246 || op == 247) return OpClass::kBranchNext;
    if (op == 229 || op == 248) return OpClass::kBranchClose;
    if (op == 233) return OpClass::kLoopHead;
    if ((op >= 30 && op <= 34) || op == 230 || op == 234 || (op >= 240 && op <= 244) ||
        (op >= 249 && op <= 258))
        return OpClass::kBarrier;
    if (op == 231 || op == 232) return OpClass::kStop;
    return OpClass::kPlain;
}

bool PlainTemporaryDestination(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && !ILBit(w, kILDstOffset);
}
bool PlainTemporarySource(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && ILField(w, 46, 7) == 0;
}

ILOperand DefaultSource() {
    return kILDefaultSource;
}

class ConstantWalk {
  public:
    ConstantWalk(BackEndProgram* program, bool foldImmediates)
        : program_(program),
          foldImmediates_(foldImmediates && program->GetRegisterFileSet()->operandMarks == 0) {}

    CompilerStatus Run(ILInstructionList* from, ILInstructionList* to, bool* changed);

  private:
    bool Known(uint64_t e) const { return known_.Get(e) != 0; }
    bool Copy(uint64_t e) const { return isCopy_.Get(e) != 0; }
    void Forget(uint64_t e) {
        if (e < kTrackedRegisters * 4 && (Known(e) || Copy(e))) {
            known_.Set(e, 0);
            isCopy_.Set(e, 0);
        }
    }
    bool Push(int64_t entry) { return scope_.Set(depth_++, entry); }
    void Flush() {
        for (uint64_t i = 0; i < depth_; ++i)
            if (scope_.Get(i) >= 0) Forget(static_cast<uint64_t>(scope_.Get(i)));
        depth_ = 0;
    }
    void Pop() {
        while (depth_ > 0) {
            const int64_t entry = scope_.Get(--depth_);
            if (entry < 0) break;
            Forget(static_cast<uint64_t>(entry));
        }
    }
    // A foldable index operand gives its known value in *k.
    bool FoldableIndex(ILOperand w, uint32_t* k) const {
        if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILSrcRelative) ||
            ILBit(w, kILSrcOffset) || ILBit(w, kILSrcNegate) || ILBit(w, kILSrcAbsolute) ||
            !ILSwizzleIsReplicated(ILOperandSwizzle(w)))
            return false;
        const uint64_t e =
            ComponentKey(ILOperandIndex(w), ILSwizzleSelector(ILOperandSwizzle(w), 0));
        if (!Known(e)) return false;
        *k = values_.Get(e);
        return true;
    }
    bool CollectLoopWritten(ILInstructionList* list, uint32_t start);
    void FoldDestinationIndices(ILInstruction& in);
    void SubstituteKnownSources(ILInstruction& in);
    CompilerStatus FoldInstructionComponents(ILInstruction& in);
    void RewriteAsImmediateMove(ILInstruction& in);
    void MakeSourceDirect(ILInstruction& in, uint32_t s, uint32_t index) {
        ILOperand& w = in.MutableSource(s);
        w = ILWithIndex(ILWithBit(ILWithBit(w, kILSrcRelative, false), kILSrcOffset, false), index);
        in.SetSourceRelativeIndex(s, DefaultSource());
        in.SetSourceRelativeIndexOffset(s, 0);
        in.SetSourceOffset(s, 0);
        changed_ = true;
    }

    BackEndProgram* program_;
    bool foldImmediates_;
    GrowArray<uint8_t> known_, isCopy_;
    GrowArray<uint32_t> values_;
    GrowArray<int64_t> scope_;
    uint64_t depth_ = 0;
    GrowArray<uint64_t> loopWritten_;
    uint64_t loopWrittenCount_ = 0;
    uint8_t destinationMasks_[ILInstruction::kInlineDestinations] = {};
    bool foldCandidate_ = false;
    bool skipRest_ = false;
    bool changed_ = false;
};

bool ConstantWalk::CollectLoopWritten(ILInstructionList* list, uint32_t start) {
    for (uint32_t i = start; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return false;
        const uint32_t op = in->Opcode();
        if (op == 230 || op == 233 || (op >= 240 && op <= 244) || (op >= 249 && op <= 252) ||
            (op >= 255 && op <= 258))
            return false;
        if (op == 234) return true;
        for (uint32_t d = 0; d < in->DestinationCount(); ++d) {
            const ILOperand w = in->GetDestination(d);
            if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILDstRelative) ||
                ILBit(w, kILDstOffset))
                continue;
            for (uint32_t c = 0; c < 4; ++c)
                if ((ILOperandWriteMask(w) >> c) & 1)
                    if (!loopWritten_.Set(loopWrittenCount_++, ComponentKey(ILOperandIndex(w), c)))
                        return false;
        }
    }
    return true;
}

void ConstantWalk::FoldDestinationIndices(ILInstruction& in) {
    bool plain = false;
    for (uint32_t d = 0; d < in.DestinationCount() && d < 4; ++d) {
        destinationMasks_[d] = 0;
        ILOperand& w = in.MutableDestination(d);
        if (PlainTemporaryDestination(w)) {
            destinationMasks_[d] = static_cast<uint8_t>(ILOperandWriteMask(w));
            plain = true;
        }
        uint32_t k = 0;
        if (!ILBit(w, kILDstRelative) || !FoldableIndex(in.GetDestinationRelativeIndex(d), &k))
            continue;
        if (ILBit(w, kILDstOffset)) k += static_cast<uint32_t>(in.GetDestinationOffset(d));
        const uint64_t target = uint64_t{ILOperandIndex(w)} + k;
        const ILResourceTable* images = program_->GetImageTable();
        w = ILWithBit(w, kILDstRelative, false);
        in.SetDestinationRelativeIndex(d, DefaultSource());
        in.SetDestinationRelativeIndexOffset(d, 0);
        if (ILOperandType(w) == 19 && images != nullptr && target < images->GetIndexLimit() &&
            images->Contains(static_cast<uint32_t>(target))) {
            w = ILWithIndex(ILWithBit(w, kILDstOffset, false), static_cast<uint32_t>(target));
            in.SetDestinationOffset(d, 0);
        } else {
            w = ILWithBit(w, kILDstOffset, true);
            in.SetDestinationOffset(d, k);
        }
        changed_ = true;
    }
    if (!plain && in.Opcode() != 227) foldCandidate_ = false;
}

void ConstantWalk::SubstituteKnownSources(ILInstruction& in) {
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        ILOperand w = in.GetSource(s);
        const uint32_t type = ILOperandType(w);
        const uint32_t index = ILOperandIndex(w);
        if (type == kILRegTemporary) {
            bool any = false;
            for (uint32_t c = 0; c < 4; ++c)
                any = any || Known(ComponentKey(index, c)) || Copy(ComponentKey(index, c));
            if (ILBit(w, kILSrcRelative) || ILBit(w, kILSrcOffset) || !any) foldCandidate_ = false;
        } else if (type != kILRegConstantRegister && type != kILRegImmediate) {
            foldCandidate_ = false;
        }
        uint64_t channel[4];
        for (uint32_t j = 0; j < 4; ++j)
            channel[j] = ComponentKey(index, ILSwizzleSelector(ILOperandSwizzle(w), j));
        if (foldImmediates_ && PlainTemporarySource(w) && Known(channel[0]) && Known(channel[1]) &&
            Known(channel[2]) && Known(channel[3])) {
            uint32_t v[4];
            for (uint32_t j = 0; j < 4; ++j) v[j] = values_.Get(channel[j]);
            const bool same = v[0] == v[1] && v[1] == v[2] && v[2] == v[3];
            w = ILWithIndex(ILWithType(DefaultSource(), kILRegImmediate), same ? 1 : 4) |
                (w & (uint64_t{3} << 53));
            in.SetSource(s, w);
            for (uint32_t j = 0; j < 4; ++j) in.SetSourceLiteral(s, j, v[j]);
            changed_ = true;
        }
        if (PlainTemporarySource(w) && Copy(channel[0]) && Copy(channel[1]) && Copy(channel[2]) &&
            Copy(channel[3])) {
            const uint32_t r = values_.Get(channel[0]) / 4;
            bool one = true;
            uint32_t swizzle = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                one = one && values_.Get(channel[j]) / 4 == r;
                swizzle |= (values_.Get(channel[j]) % 4) << (2 * j);
            }
            if (one) {
                w = ILWithSwizzle(
                    ILWithIndex(ILWithType(DefaultSource(), kILRegConstantRegister), r), swizzle);
                in.SetSource(s, w);
                changed_ = true;
            }
        }
        uint32_t k = 0;
        if (ILBit(w, kILSrcRelative) && FoldableIndex(in.GetSourceRelativeIndex(s), &k)) {
            if (ILBit(w, kILSrcOffset)) k += static_cast<uint32_t>(in.GetSourceOffset(s));
            const uint64_t target = uint64_t{ILOperandIndex(w)} + k;
            const uint32_t t = static_cast<uint32_t>(target);
            switch (ILOperandType(w)) {
                case kILRegSampler: {
                    const ILSamplerTable* samplers = program_->GetSamplerTable();
                    if (samplers != nullptr && target < samplers->GetIndexLimit() &&
                        samplers->Contains(t))
                        MakeSourceDirect(in, s, t);
                    break;
                }
                case kILRegTextureResource: {
                    const ILResourceTable* textures = program_->GetTextureTable();
                    if (!ILOpcodeHasResourceOperand(in.Opcode()) || !ILTokenBit(in.Token(), 21) ||
                        textures == nullptr || target >= textures->GetIndexLimit())
                        break;
                    const uint32_t extra = in.GetExtraWord();
                    if (textures->Contains(t) && textures->GetEntryMaskNibble(t) != extra) break;
                    if (!textures->Contains(t)) program_->DeclareTexture(t, extra, 1);
                    MakeSourceDirect(in, s, t);
                    break;
                }
                case 19: {
                    const ILResourceTable* images = program_->GetImageTable();
                    if (images != nullptr && target < images->GetIndexLimit() &&
                        images->Contains(t))
                        MakeSourceDirect(in, s, t);
                    break;
                }
                case kILRegTemporary:
                case kILRegInput:
                case kILRegConstantBuffer: {
                    ILOperand& m = in.MutableSource(s);
                    m = ILWithBit(ILWithBit(m, kILSrcRelative, false), kILSrcOffset, true);
                    in.SetSourceRelativeIndex(s, DefaultSource());
                    in.SetSourceRelativeIndexOffset(s, 0);
                    in.SetSourceOffset(s, k);
                    changed_ = true;
                    break;
                }
                default:
                    break;
            }
            w = in.GetSource(s);
        }
        if (ILBit(w, kILSrcSecondIndex) && FoldableIndex(in.GetSourceSecondIndex(s), &k)) {
            if (ILBit(w, kILSrcSecondOffset))
                k += static_cast<uint32_t>(in.GetSourceSecondOffset(s));
            const uint64_t target = uint64_t{ILOperandIndex(w)} + k;
            const ILIndexSet* buffers = program_->GetRegisterType6Table();
            ILOperand& m = in.MutableSource(s);
            if (ILOperandType(w) == kILRegConstantBuffer && buffers != nullptr &&
                target < buffers->GetIndexLimit() &&
                buffers->Contains(static_cast<uint32_t>(target))) {
                m = ILWithIndex(
                    ILWithBit(ILWithBit(m, kILSrcSecondIndex, false), kILSrcSecondOffset, false),
                    static_cast<uint32_t>(target));
                in.SetSourceSecondIndex(s, DefaultSource());
                in.SetSourceSecondIndexOffset(s, 0);
                in.SetSourceSecondOffset(s, 0);
                changed_ = true;
            } else if (ILOperandType(w) == kILRegInput) {
                m = ILWithBit(ILWithBit(m, kILSrcSecondIndex, false), kILSrcSecondOffset, true);
                in.SetSourceSecondIndex(s, DefaultSource());
                in.SetSourceSecondIndexOffset(s, 0);
                in.SetSourceSecondOffset(s, k);
                changed_ = true;
            }
        }
        if (in.Opcode() == 227 && s == 0) {
            const ILOperand c = in.GetSource(0);
            const uint64_t e =
                ComponentKey(ILOperandIndex(c), ILSwizzleSelector(ILOperandSwizzle(c), 0));
            if (ILOperandType(c) == kILRegTemporary && !ILBit(c, kILSrcRelative) &&
                !ILBit(c, kILSrcOffset) && Known(e)) {
                in.SetSource(0, ILWithIndex(ILWithType(c, kILRegImmediate), 1));
                in.SetSourceLiteral(0, 0, values_.Get(e));
                changed_ = true;
            }
        }
    }
}

bool FloatCompare(uint32_t kind, uint32_t a, uint32_t b) {
    float x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return CompareByKind(kind, x, y);
}

// Results of one channel: per destination, whether there is one, its value
// and whether it is a copy.
struct ChannelResult {
    bool has[2] = {};
    bool copy[2] = {};
    uint32_t value[2] = {};
    void Set(uint32_t d, uint32_t v, bool isCopy = false) {
        has[d] = true;
        value[d] = v;
        copy[d] = isCopy;
    }
};

void Evaluate(const ILInstruction& in, const uint32_t v[4], ChannelResult* r) {
    const uint32_t op = in.Opcode();
    const uint32_t kind = ILTokenCompareKind(in.Token());
    const int32_t s0 = static_cast<int32_t>(v[0]), s1 = static_cast<int32_t>(v[1]);
    switch (op) {
        case 1:
        case 2:
        case 3:
            r->Set(0, v[0]);
            break;
        case 4:
            r->Set(0, FloatCompare(kind, v[0], v[1]) ? v[2] : v[3]);
            break;
        case 5:
            r->Set(0, CompareByKind(kind, s0, s1) ? v[2] : v[3]);
            break;
        case 6:
            r->Set(0, CompareByKind(kind, v[0], v[1]) ? v[2] : v[3]);
            break;
        case 7: {
            const uint32_t sense = ILTokenConditionSelector(in.Token());
            if (sense == 1) r->Set(0, v[0] == 0 ? v[1] : v[2]);
            if (sense == 2) r->Set(0, v[0] != 0 ? v[1] : v[2]);
            break;
        }
        case 55:
        case 56:
        case 291:
        case 292:
        case 293:
        case 294:
            if (!(ILTokenBit(in.Token(), 22) && ((v[0] >> 23) & 0xFF) == 0xFF)) r->Set(0, 0);
            break;
        case 82:
        case 89:
            r->Set(0, v[0] + v[1]);
            break;
        case 83:
            if (v[1] != 0 && !(v[0] == 0x80000000u && s1 == -1)) {
                r->Set(0, static_cast<uint32_t>(s0 / s1));
                r->Set(1, static_cast<uint32_t>(s0 % s1));
            }
            break;
        case 87:
        case 95:
            r->Set(1, v[0] * v[1]);
            break;
        case 88:
            r->Set(0, 0u - v[0]);
            break;
        case 91:
            if (v[1] != 0) {
                r->Set(0, v[0] / v[1]);
                r->Set(1, v[0] % v[1]);
            }
            break;
        case 93:
            r->Set(0, v[0] > v[1] ? v[0] : v[1]);
            break;
        case 94:
            r->Set(0, v[0] < v[1] ? v[0] : v[1]);
            break;
        case 210:
            r->Set(0, ~v[0]);
            break;
        case 213:
            r->Set(0, v[0] << (v[1] & 31));
            break;
        case 214:
            r->Set(0, v[0] >> (v[1] & 31));
            break;
        case 217:
            r->Set(0, CompareByKind(kind, s0, s1) ? 0xFFFFFFFFu : 0);
            break;
        case 220:
            r->Set(0, CompareByKind(kind, v[0], v[1]) ? 0xFFFFFFFFu : 0);
            break;
        default:
            break;
    }
}

CompilerStatus ConstantWalk::FoldInstructionComponents(ILInstruction& in) {
    const uint32_t op = in.Opcode();
    ChannelResult results[4];
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t v[4] = {};
        bool allConstant = true, copyMode = true;
        for (uint32_t i = 0; i < in.SourceCount() && i < 4; ++i) {
            const ILOperand w = in.GetSource(i);
            const uint32_t sel = ILSwizzleSelector(ILOperandSwizzle(w), c);
            switch (ILOperandType(w)) {
                case kILRegTemporary: {
                    const uint64_t e = ComponentKey(ILOperandIndex(w), sel);
                    if (ILField(w, 46, 2) != 0 || ILBit(w, kILSrcRelative) ||
                        ILBit(w, kILSrcOffset) || !Known(e))
                        allConstant = false;
                    else
                        v[i] = values_.Get(e);
                    copyMode = false;
                    break;
                }
                case kILRegImmediate: {
                    const uint32_t count = ILOperandIndex(w);
                    if (count == 1)
                        v[i] = in.GetSourceLiteral(i, 0);
                    else if (count == 4)
                        v[i] = in.GetSourceLiteral(i, c);
                    else
                        allConstant = false;
                    if (!((op == 5 || op == 6) && i >= 2)) copyMode = false;
                    break;
                }
                case kILRegConstantRegister:
                    if (ILField(w, 46, 7) != 0) {
                        allConstant = copyMode = false;
                        break;
                    }
                    allConstant = false;
                    if (i < 2 || (op != 4 && op != 5 && op != 6))
                        v[i] = ILOperandIndex(w) * 4 + sel;
                    else
                        copyMode = false;
                    break;
                default:
                    allConstant = copyMode = false;
                    break;
            }
        }
        if (in.SourceCount() == 0 || copyMode) {
            if (op >= 1 && op <= 3) {
                results[c].Set(0, v[0], true);
            } else if (op >= 4 && op <= 6 && in.GetSource(0) == in.GetSource(1)) {
                const uint32_t kind = ILTokenCompareKind(in.Token());
                // Known results: the choices are immediates here.
                if (kind == 2 || kind == 3 || kind == 6) results[c].Set(0, v[2]);
                if (kind == 1 || kind == 4 || kind == 5) results[c].Set(0, v[3]);
            }
        }
        if (allConstant && in.SourceCount() != 0) Evaluate(in, v, &results[c]);
    }
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t d = 0; d < 2 && d < in.DestinationCount(); ++d) {
            if (!results[c].has[d]) continue;
            const ILOperand w = in.GetDestination(d);
            if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILDstSaturate) ||
                ILBit(w, kILDstRelative) || ILBit(w, kILDstOffset) ||
                !((ILOperandWriteMask(w) >> c) & 1))
                continue;
            const uint64_t e = ComponentKey(ILOperandIndex(w), c);
            // Untracked components keep no value: they stay in the mask and
            // are forgotten.
            if (!Tracked(e)) continue;
            if (!Push(static_cast<int64_t>(e)) || !values_.Set(e, results[c].value[d]) ||
                !known_.Set(e, results[c].copy[d] ? 0 : 1) ||
                !isCopy_.Set(e, results[c].copy[d] ? 1 : 0))
                return kStatusOutOfMemory;
            destinationMasks_[d] &= static_cast<uint8_t>(~(1u << c));
        }
    }
    return kStatusOk;
}

void ConstantWalk::RewriteAsImmediateMove(ILInstruction& in) {
    const uint32_t op = in.Opcode();
    const ILOperand d = in.GetDestination(0);
    if ((op == 1 && ILOperandType(in.GetSource(0)) == kILRegImmediate) ||
        ILOperandType(d) != kILRegTemporary)
        return;
    const uint32_t mask = ILOperandWriteMask(d);
    uint32_t n = 0;
    uint32_t literals[4] = {};
    for (uint32_t c = 0; c < 4; ++c) {
        if (!((mask >> c) & 1)) continue;
        const uint64_t e = ComponentKey(ILOperandIndex(d), c);
        if (!Known(e)) return;
        literals[n++] = values_.Get(e);
    }
    if (n != 1 && n != 4) return;
    uint32_t opcode = 1;
    const int32_t type = program_->GetProgramType();
    if (type == kProgramFragment || type == kProgramCompute) {
        switch (op) {
            case 2:
            case 5:
            case 82:
            case 83:
            case 87:
            case 88:
            case 217:
                opcode = 2;
                break;
            case 3:
            case 6:
            case 7:
            case 89:
            case 91:
            case 93:
            case 94:
            case 95:
            case 210:
            case 213:
            case 214:
            case 220:
                opcode = 3;
                break;
            default:
                break;
        }
    }
    in.MutableToken() = (in.Token() & ~0x1FFu & ~(7u << 9)) | opcode;
    in.SetSource(0, ILWithIndex(ILWithType(DefaultSource(), kILRegImmediate), n));
    for (uint32_t j = 0; j < n; ++j) in.SetSourceLiteral(0, j, literals[j]);
    changed_ = true;
}

CompilerStatus ConstantWalk::Run(ILInstructionList* from, ILInstructionList* to, bool* changed) {
    const uint32_t count = from->Count();
    for (uint32_t i = 0; i < count; ++i) {
        ILInstruction* in = nullptr;
        CompilerStatus status = to->MoveFromAndGet(from, i, &in);
        if (!StatusSucceeded(status)) return status;
        to->SetCurrentId(in->GetId());
        if (skipRest_) continue;
        const OpClass cls = Classify(in->Opcode());
        foldCandidate_ = (cls == OpClass::kFoldable || cls == OpClass::kFoldableBranchOpen) &&
                         !ILTokenBit(in->Token(), 15);
        if (cls == OpClass::kStop) {
            skipRest_ = true;
            continue;
        }
        bool gaveUp = false;
        if (cls == OpClass::kLoopHead) gaveUp = !CollectLoopWritten(from, i + 1);
        if (cls == OpClass::kBarrier || gaveUp) Flush();
        if (cls == OpClass::kLoopHead) {
            for (uint64_t k = 0; k < loopWrittenCount_; ++k) Forget(loopWritten_.Get(k));
            loopWrittenCount_ = 0;
        }
        if (cls == OpClass::kBranchNext || cls == OpClass::kBranchClose) Pop();
        if ((cls == OpClass::kBranchOpen || cls == OpClass::kBranchNext ||
             cls == OpClass::kFoldableBranchOpen) &&
            !Push(-1))
            return kStatusOutOfMemory;
        FoldDestinationIndices(*in);
        SubstituteKnownSources(*in);
        if (foldCandidate_) {
            status = FoldInstructionComponents(*in);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d) {
            const ILOperand w = in->GetDestination(d);
            for (uint32_t c = 0; c < 4; ++c)
                if ((destinationMasks_[d] >> c) & 1) Forget(ComponentKey(ILOperandIndex(w), c));
            // An indexed write reaches another temporary than its base one:
            // at a known offset that one is forgotten, at an unknown index
            // every temporary.
            if (ILOperandType(w) != kILRegTemporary) continue;
            if (ILBit(w, kILDstRelative)) {
                Flush();
            } else if (ILBit(w, kILDstOffset)) {
                const uint64_t target = uint64_t{ILOperandIndex(w)} +
                                        static_cast<uint64_t>(in->GetDestinationOffset(d));
                for (uint32_t c = 0; c < 4; ++c)
                    if ((ILOperandWriteMask(w) >> c) & 1) Forget(target * 4 + c);
            }
        }
        if (foldCandidate_ && in->DestinationCount() == 1) RewriteAsImmediateMove(*in);
    }
    *changed = changed_;
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::PropagateConstantsInUnit(ILCodeUnit* unit, BackEndProgram* program,
                                                     uint8_t foldImmediates, uint8_t* changed) {
    *changed = 0;
    bool unitChanged = false;
    const CompilerStatus status =
        ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
            return ConstantWalk(program, foldImmediates != 0).Run(from, to, &unitChanged);
        });
    if (StatusSucceeded(status) && unitChanged) *changed = 1;
    return status;
}

CompilerStatus ILOptimizer::PropagateConstants(BackEndProgram* program, uint8_t foldImmediates,
                                               uint8_t* changed) {
    *changed = 0;
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        uint8_t unitChanged = 0;
        const CompilerStatus status =
            PropagateConstantsInUnit(unit, program, foldImmediates, &unitChanged);
        if (unitChanged != 0) *changed = 1;
        return status;
    });
}
