// Rewriter life cycle and the instruction assembly of EmitSelect.
#include "compiler/il/il_texture_rewriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"

namespace {

// When set, the next nothrow allocation of this binary fails.
bool failNextNothrowAllocation = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextNothrowAllocation) {
        failNextNothrowAllocation = false;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

struct Received {
    ILToken token;
    ILOperand destination;
    ILOperand sources[4];
    uint32_t literal;
};

class FakeProgram : public BackEndProgram {
  public:
    FakeProgram() : BackEndProgram(nullptr, 2, kProgramVertex) {}
    CompilerStatus InsertILInstruction(const ILInstruction& instruction) override {
        Received r{instruction.Token(), instruction.GetDestination(0), {}, 0};
        for (uint32_t s = 0; s < 4; ++s) r.sources[s] = instruction.GetSource(s);
        r.literal = instruction.GetSourceLiteral(3, 0);
        received.push_back(r);
        return answer;
    }
    std::vector<Received> received;
    CompilerStatus answer = kStatusOk;
};

struct RewriterHolder {
    RewriterHolder(BackEndProgram* newProgram, BackEndProgram* oldProgram) {
        status = ILTextureRewriter::Create(newProgram, oldProgram, &rewriter);
    }
    ~RewriterHolder() { ILTextureRewriter::Release(&rewriter); }
    CompilerStatus status;
    ILTextureRewriter* rewriter = nullptr;
};

TEST(ILTextureRewriter, CreateAndReleaseCountReferences) {
    FakeProgram clone;
    FakeProgram original;
    RewriterHolder h(&clone, &original);
    ASSERT_EQ(h.status, kStatusOk);
    ASSERT_NE(h.rewriter, nullptr);
    EXPECT_EQ(h.rewriter->referenceCount, 1u);
    EXPECT_EQ(h.rewriter->newProgram, &clone);
    EXPECT_EQ(h.rewriter->oldProgram, &original);

    // A second reference keeps the rewriter alive through one release.
    ++h.rewriter->referenceCount;
    ILTextureRewriter* second = h.rewriter;
    ILTextureRewriter::Release(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(h.rewriter->referenceCount, 1u);

    ILTextureRewriter::Release(&h.rewriter);
    EXPECT_EQ(h.rewriter, nullptr);
    ILTextureRewriter::Release(&h.rewriter);  // a null holder is left alone
    ILTextureRewriter::Release(nullptr);
}

TEST(ILTextureRewriter, CreateOutOfMemoryGivesNullObject) {
    FakeProgram clone;
    ILTextureRewriter* rewriter = reinterpret_cast<ILTextureRewriter*>(&clone);
    failNextNothrowAllocation = true;
    EXPECT_EQ(ILTextureRewriter::Create(&clone, &clone, &rewriter), kStatusOutOfMemory);
    failNextNothrowAllocation = false;
    EXPECT_EQ(rewriter, nullptr);
}

TEST(ILTextureRewriter, EmitSelectAssemblesAndAppends) {
    FakeProgram clone;
    FakeProgram original;
    RewriterHolder h(&clone, &original);
    ASSERT_NE(h.rewriter, nullptr);

    TemporaryDestinationSetter dst;
    dst.registerIndex = 7;
    dst.setSwizzleOrMask = 1;
    dst.swizzleOrMask = 0x3;
    TemporarySourceSetter a, b, c;
    a.registerIndex = 1;
    b.registerIndex = 2;
    c.registerIndex = 3;
    b.setSwizzleOrMask = 1;
    b.swizzleOrMask = 0xAA;
    ImmediateSourceSetter d;
    d.registerIndex = 1;
    d.literals[0] = d.literals[1] = d.literals[2] = d.literals[3] = 0x3F800000;

    h.rewriter->EmitSelect(4, 9, dst, a, b, c, d);
    ASSERT_EQ(clone.received.size(), 1u);
    EXPECT_TRUE(original.received.empty());
    const Received& r = clone.received[0];
    EXPECT_EQ(ILTokenOpcode(r.token), 4u);
    EXPECT_EQ(ILTokenCompareKind(r.token), 1u);  // only the low three bits are kept
    EXPECT_EQ(r.token >> 12, 0u);
    EXPECT_EQ(ILOperandIndex(r.destination), 7u);
    EXPECT_EQ(ILOperandType(r.destination), kILRegTemporary);
    EXPECT_EQ(ILOperandWriteMask(r.destination), 0x3u);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(ILOperandIndex(r.sources[s]), s + 1);
        EXPECT_EQ(ILOperandType(r.sources[s]), kILRegTemporary);
    }
    EXPECT_EQ(ILOperandSwizzle(r.sources[0]), kILIdentitySwizzle);
    EXPECT_EQ(ILOperandSwizzle(r.sources[1]), 0xAAu);
    EXPECT_EQ(ILOperandType(r.sources[3]), kILRegImmediate);
    EXPECT_EQ(r.literal, 0x3F800000u);
    EXPECT_EQ(h.rewriter->status, kStatusOk);

    // The append's answer becomes the status word, failure included.
    clone.answer = kStatusOutOfMemory;
    h.rewriter->EmitSelect(0x3FF, 3, dst, a, b, c, d);
    ASSERT_EQ(clone.received.size(), 2u);
    EXPECT_EQ(ILTokenOpcode(clone.received[1].token), 0x1FFu);
    EXPECT_EQ(ILTokenCompareKind(clone.received[1].token), 3u);
    EXPECT_EQ(h.rewriter->status, kStatusOutOfMemory);
}

}  // namespace
