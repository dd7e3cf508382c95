#include "compiler/il/il_hash.h"

#include "compiler/il/il_instruction.h"

namespace {

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

uint64_t Signed(int32_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

}  // namespace

uint64_t ILWordHash(const uint32_t* words, uint32_t count) {
    uint32_t a = 0x428A2F98u;
    uint32_t b = 0x71374491u;
    uint32_t c = 0xB5C0FBCFu;
    for (uint32_t i = 0; i < count; ++i) {
        a ^= words[i];
        Mix(a, b, c);
    }
    return uint64_t{b} << 32 | c;
}

uint64_t ILHashAccumulate(uint64_t h, uint64_t x) {
    const uint64_t sum = h + x;
    const uint32_t words[2] = {static_cast<uint32_t>(sum), static_cast<uint32_t>(sum >> 32)};
    return ILWordHash(words, 2);
}

uint64_t ILOperandHashDestination(ILOperand w) {
    const uint32_t words[5] = {
        ILOperandType(w),
        ILOperandWriteMask(w),
        ILField(w, 42, 1),
        ILField(w, 43, 1),
        ILField(w, 44, 1) | ILField(w, 47, 1) << 1 | ILField(w, 45, 2) << 2,
    };
    return ILWordHash(words, 5);
}

uint64_t ILOperandHashSource(ILOperand w) {
    const uint32_t words[10] = {
        ILOperandIndex(w), ILOperandType(w),  ILOperandSwizzle(w), ILField(w, 46, 1),
        ILField(w, 47, 1), ILField(w, 48, 1), ILField(w, 49, 1),   ILField(w, 50, 1),
        ILField(w, 51, 1), ILField(w, 52, 3),
    };
    return ILWordHash(words, 10);
}

uint64_t ILInstruction::HashToken() const {
    const ILToken t = token_;
    const uint32_t words[9] = {
        t & 0x1FF,     (t >> 9) & 7,    (t >> 12) & 3, (t >> 14) & 1, (t >> 15) & 1,
        (t >> 16) & 1, (t >> 17) & 0xF, (t >> 21) & 1, (t >> 22) & 1,
    };
    return ILWordHash(words, 9);
}

uint64_t ILInstruction::Hash() const {
    uint64_t h = ILHashAccumulate(0, HashToken());
    const uint32_t destinations = DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        const ILOperand w = GetDestination(i);
        h = ILHashAccumulate(h, ILOperandHashDestination(w));
        if (ILBit(w, kILDstRelative)) {
            const ILOperand rel = GetDestinationRelativeIndex(i);
            h = ILHashAccumulate(h, ILOperandHashSource(rel));
            if (ILBit(rel, kILSrcOffset))
                h = ILHashAccumulate(h,
                                     static_cast<uint64_t>(GetDestinationRelativeIndexOffset(i)));
        }
        if (ILBit(w, kILDstOffset))
            h = ILHashAccumulate(h, static_cast<uint64_t>(GetDestinationOffset(i)));
    }
    if (ILTokenBit(token_, 15)) h = ILHashAccumulate(h, ILOperandHashSource(predicate_));
    const bool explicitCount = HasExplicitSourceCount();
    const uint32_t sources = EncodedSourceCount();
    for (uint32_t s = 0; s < sources; ++s) {
        if (explicitCount && GetSourceTag(s) != 0) {
            h = ILHashAccumulate(h, uint64_t{GetSourceTag(s)});
            h = ILHashAccumulate(h, static_cast<uint64_t>(GetSourceTagValue(s)));
        }
        const ILOperand w = GetSource(s);
        h = ILHashAccumulate(h, ILOperandHashSource(w));
        if (ILOperandType(w) == kILRegImmediate) {
            const uint32_t literals = ILOperandIndex(w) < 4 ? ILOperandIndex(w) : 4;
            for (uint32_t c = 0; c < literals; ++c)
                h = ILHashAccumulate(h, uint64_t{GetSourceLiteral(s, c)});
            continue;
        }
        if (ILBit(w, kILSrcSecondIndex)) {
            const ILOperand second = GetSourceSecondIndex(s);
            h = ILHashAccumulate(h, ILOperandHashSource(second));
            if (ILBit(second, kILSrcOffset))
                h = ILHashAccumulate(h, static_cast<uint64_t>(GetSourceSecondIndexOffset(s)));
        }
        if (ILBit(w, kILSrcSecondOffset))
            h = ILHashAccumulate(h, static_cast<uint64_t>(GetSourceSecondOffset(s)));
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand rel = GetSourceRelativeIndex(s);
            h = ILHashAccumulate(h, ILOperandHashSource(rel));
            if (ILBit(rel, kILSrcOffset))
                h = ILHashAccumulate(h, static_cast<uint64_t>(GetSourceRelativeIndexOffset(s)));
        }
        if (ILBit(w, kILSrcOffset))
            h = ILHashAccumulate(h, static_cast<uint64_t>(GetSourceOffset(s)));
        if (ILBit(w, kILSrcTriple)) {
            h = ILHashAccumulate(h, Signed(triple_[0]));
            h = ILHashAccumulate(h, Signed(triple_[1]));
            h = ILHashAccumulate(h, Signed(triple_[2]));
        }
    }
    if (HasTargetNumber()) h = ILHashAccumulate(h, uint64_t{targetNumber_});
    if (HasOpcodeArgument()) h = ILHashAccumulate(h, uint64_t{opcodeArgument_});
    if (ILTokenBit(token_, 21)) h = ILHashAccumulate(h, uint64_t{extraWord_});
    if (HasScopeAttribute()) h = ILHashAccumulate(h, uint64_t{scope_});
    return h;
}
