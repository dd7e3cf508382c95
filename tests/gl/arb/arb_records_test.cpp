// Operand and instruction records, their stream words (read back by a
// decoder of the stream layout) and the symbol table's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"

namespace {

struct Register {
    uint32_t index, file;
};
Register DecodeRegister(uint32_t word) {
    return {word & 0x3FF, (word >> 10) & 0x3F};
}
struct Source {
    Register reg;
    uint32_t select[4];
    bool negate;
};
Source DecodeSource(uint32_t word) {
    Source s{DecodeRegister(word), {}, ((word >> 28) & 1) != 0};
    for (int i = 0; i < 4; ++i) s.select[i] = (word >> (16 + 3 * i)) & 7;
    EXPECT_EQ(word >> 29, 0u);
    return s;
}

ArbOperandPtr Operand(ArbSymbol* binding) {
    auto op = std::make_unique<ArbOperand>();
    op->binding = binding;
    return op;
}

std::vector<uint32_t> Encode(const ArbInstruction& instruction) {
    std::vector<uint32_t> words(16, 0xDEADBEEF);
    const int n = instruction.Encode(words.data());
    EXPECT_EQ(n, instruction.WordCount());
    words.resize(static_cast<size_t>(n));
    return words;
}

// Bindings as the predefined trees and the commit would leave them.
struct Bindings {
    ArbOutputBinding color{"color"};
    ArbAttribBinding primary{"color", ArbAttribBinding::kConventional, 3};
    ArbParamBinding env{"env"};
    ArbAlias out{"", &color};
    ArbAlias in{"", &primary};
    ArbAlias param{"p", &env};
    ArbAlias paramAlias{"q", &param};
    ArbTemporary temp{"t"};
    ArbAddressRegister address{"a"};
    Bindings() {
        color.SetRegisterIndex(0);
        primary.SetRegisterIndex(3);
        param.SetRegisterIndex(5);
        temp.SetRegisterIndex(9);
        address.SetRegisterIndex(0);
    }
};

TEST(ArbRecords, MoveColourToOutput) {
    Bindings b;
    ArbVectorInstruction mov(8, Operand(&b.out), Operand(&b.in));
    const std::vector<uint32_t> w = Encode(mov);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0] & 0xFF, 3u);
    EXPECT_EQ((w[0] >> 8) & 0xFF, 8u);
    EXPECT_EQ((w[0] >> 16) & 0xF, 1u);
    EXPECT_EQ(w[0] >> 20, 0u);
    EXPECT_EQ(DecodeRegister(w[1]).index, 0u);
    EXPECT_EQ(DecodeRegister(w[1]).file, kArbFileOutput);
    EXPECT_EQ((w[1] >> 16) & 0xF, 0xFu);
    EXPECT_EQ(w[1] >> 20, 0u);
    const Source s = DecodeSource(w[2]);
    EXPECT_EQ(s.reg.index, 3u);
    EXPECT_EQ(s.reg.file, kArbFileAttribute);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.select[i], i);
    EXPECT_FALSE(s.negate);
}

TEST(ArbRecords, SourceAndDestinationFiles) {
    Bindings b;
    ArbConstant constant(1, 2, 3, 4);
    constant.SetRegisterIndex(7);
    ArbRelativeParam relative(&b.param, &b.address, 2);
    struct Case {
        ArbSymbol* binding;
        uint32_t index, file;
    };
    const Case sources[] = {
        {&b.temp, 9, kArbFileTemporary},
        {&b.param, 5, kArbFileParameter},
        {&b.paramAlias, 5, kArbFileParameter},
        {&b.in, 3, kArbFileAttribute},
        {&constant, 7, kArbFileParameter},
        {&b.out, 0, kArbFileNone},
        {nullptr, 0, kArbFileNone},
        {&relative, 7, kArbFileRelative},
    };
    for (const Case& c : sources) {
        uint32_t words[2] = {};
        ArbOperand op;
        op.binding = c.binding;
        const int n = EncodeArbSource(op, words);
        EXPECT_EQ(n, c.file == kArbFileRelative ? 2 : 1);
        EXPECT_EQ(DecodeRegister(words[0]).index, c.index);
        EXPECT_EQ(DecodeRegister(words[0]).file, c.file);
        if (n == 2) {
            EXPECT_EQ(DecodeRegister(words[1]).file, kArbFileAddress);
            EXPECT_EQ(words[1] >> 16, 0u);
        }
    }
    const Case destinations[] = {
        {&b.temp, 9, kArbFileTemporary},
        {&b.address, 0, kArbFileAddress},
        {&b.out, 0, kArbFileOutput},
        {&b.param, 0, kArbFileNone},
    };
    for (const Case& c : destinations) {
        ArbOperand op;
        op.binding = c.binding;
        op.writeMask[1] = 0;
        const uint32_t word = EncodeArbDestination(op);
        EXPECT_EQ(DecodeRegister(word).index, c.index);
        EXPECT_EQ(DecodeRegister(word).file, c.file);
        EXPECT_EQ((word >> 16) & 0xF, 0xDu);
    }
}

TEST(ArbRecords, NegatedScalarAndWriteMasks) {
    ArbOperand op;
    op.negate = true;
    op.scalar = op.hasSelector = true;
    for (int32_t& s : op.swizzle) s = 0;
    uint32_t word = 0;
    EncodeArbSource(op, &word);
    EXPECT_EQ(word, 1u << 28);
    // Every write mask: its bits and its extent.
    for (uint32_t mask = 0; mask < 16; ++mask) {
        ArbOperand d;
        for (int i = 0; i < 4; ++i) d.writeMask[i] = (mask >> i) & 1;
        EXPECT_EQ((EncodeArbDestination(d) >> 16) & 0xF, mask);
        const int extent = mask & 8 ? 4 : mask & 4 ? 3 : mask & 2 ? 2 : mask & 1 ? 1 : 0;
        EXPECT_EQ(d.MaskExtent(), extent) << mask;
    }
}

TEST(ArbRecords, ExtraWordsAndCounts) {
    Bindings b;
    const int32_t selectors[4] = {-kArbSelectX, kArbSelectZero, kArbSelectOne, -(kArbSelectX + 3)};
    ArbSwizzleInstruction swz(20, Operand(&b.temp), Operand(&b.temp), selectors);
    std::vector<uint32_t> w = Encode(swz);
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(static_cast<int32_t>(w[3]), -2);
    EXPECT_EQ(static_cast<int32_t>(w[4]), 0);
    EXPECT_EQ(static_cast<int32_t>(w[5]), 1);
    EXPECT_EQ(static_cast<int32_t>(w[6]), -5);

    ArbRelativeParam relative(&b.param, &b.address, 1);
    ArbSwizzleInstruction relativeSwz(20, Operand(&b.temp), Operand(&relative), selectors);
    EXPECT_EQ(Encode(relativeSwz).size(), 8u);
    ArbAddressLoadInstruction arl(1, Operand(&b.address), Operand(&relative));
    w = Encode(arl);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0] & 0xFF, 4u);
    EXPECT_EQ(DecodeRegister(w[1]).file, kArbFileAddress);

    ArbTextureInstruction tex(30, Operand(&b.temp), Operand(&b.in), 5, kArbTargetRect, true);
    w = Encode(tex);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[3], 5u);
    EXPECT_EQ(w[4], kArbTargetRect);
    EXPECT_EQ(tex.Kind(), kArbTextureKind);
    ArbKillInstruction kil(31, Operand(&b.temp));
    w = Encode(kil);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ((w[0] >> 16) & 0xF, 1u);
    EXPECT_EQ(DecodeRegister(w[1]).file, kArbFileTemporary);

    ArbBinaryInstruction add(2, Operand(&b.temp), Operand(&relative), Operand(&b.in));
    EXPECT_EQ(add.WordCount(), 5);
    EXPECT_EQ((Encode(add)[0] >> 16) & 0xF, 2u);
    ArbTernaryInstruction mad(3, Operand(&b.temp), Operand(&b.temp), Operand(&b.in),
                              Operand(&relative));
    EXPECT_EQ(mad.WordCount(), 6);
    EXPECT_EQ((Encode(mad)[0] >> 16) & 0xF, 3u);
}

TEST(ArbRecords, StreamHeaderAndTerminator) {
    std::list<std::unique_ptr<ArbInstruction>> none;
    uint32_t words[2];
    EXPECT_EQ(EncodeArbStream(none, words), 2);
    EXPECT_EQ(words[0], 0xFFFF0000u);
    EXPECT_EQ(words[1], 0x0000FFFFu);
}

TEST(ArbSymbols, NamesAreCutAt63Characters) {
    const std::string longName(80, 'n');
    ArbTemporary t(longName.c_str());
    EXPECT_EQ(std::strlen(t.Name()), 63u);
    ArbTemporary empty("");
    empty.SetNameIfEmpty("x");
    empty.SetNameIfEmpty("y");
    EXPECT_STREQ(empty.Name(), "x");
}

TEST(ArbSymbols, StatePathsAndSameBinding) {
    struct Inner {
        float pad[2];
        float value[4];
    } inner = {{0, 0}, {1, 2, 3, 4}};
    struct Outer {
        int pad;
        Inner* inner;
        float direct[4];
    } outer = {0, &inner, {5, 6, 7, 8}};
    ArbParamBinding indirect("i");
    indirect.AppendStateOffset(0, offsetof(Outer, inner));
    indirect.AppendStateOffset(0, offsetof(Inner, value));
    EXPECT_EQ(indirect.ValueAddress(&outer), inner.value);
    ArbParamBinding direct("d");
    direct.AppendStateOffset(0, offsetof(Outer, direct));
    EXPECT_EQ(direct.ValueAddress(&outer), outer.direct);
    ArbParamBinding direct2("d2");
    direct2.AppendStateOffset(0, offsetof(Outer, direct));
    EXPECT_TRUE(direct.SameBinding(&direct2));
    EXPECT_FALSE(direct.SameBinding(&indirect));  // path lengths differ

    ArbConstant c1(1, 2, 3, 4), c2(1, 2, 3, 4);
    EXPECT_TRUE(c1.SameBinding(&c1));
    EXPECT_FALSE(c1.SameBinding(&c2));  // another constant object
    ArbOutputBinding out("o");
    ArbAttribBinding in("a", ArbAttribBinding::kConventional);
    out.SetRegisterIndex(2);
    in.SetRegisterIndex(2);
    EXPECT_FALSE(out.SameBinding(&in));
    ArbOutputBinding out2("o2");
    out2.SetRegisterIndex(2);
    EXPECT_TRUE(out.SameBinding(&out2));
    out2.SetRegisterIndex(3);
    EXPECT_FALSE(out.SameBinding(&out2));
    // Temporaries and address registers keep their values in themselves.
    ArbTemporary t("t");
    EXPECT_NE(t.ValueAddress(nullptr), nullptr);
    EXPECT_EQ(ArbAlias("x", &t).ValueAddress(&outer), nullptr);
    EXPECT_EQ(t.AppendStateOffset(0, 4), 0);
}

TEST(ArbSymbols, ConventionalAndGenericAttributesOfOneSlot) {
    ArbAttribBinding position("position", ArbAttribBinding::kConventional, 16);
    ArbAttribBinding generic("attrib", ArbAttribBinding::kGeneric, 0);
    ArbAttribBinding generic1("attrib", ArbAttribBinding::kGeneric, 1);
    position.SetRegisterIndex(0);
    generic.SetRegisterIndex(0);
    generic1.SetRegisterIndex(1);
    ArbAlias toGeneric("g", &generic), toGeneric1("g1", &generic1), toPosition("p", &position);
    EXPECT_FALSE(position.IsCompatibleWith(&toGeneric));
    EXPECT_FALSE(generic.IsCompatibleWith(&toPosition));
    EXPECT_TRUE(position.IsCompatibleWith(&toGeneric1));
    EXPECT_TRUE(position.IsCompatibleWith(&toPosition));
    EXPECT_TRUE(position.IsCompatibleWith(&generic));  // not an alias
    EXPECT_FALSE(position.IsCompatibleWith(nullptr));
    ArbAttribBinding material("m", ArbAttribBinding::kMaterial, -1);
    EXPECT_TRUE(material.IsMaterial());
    EXPECT_EQ(material.GetArraySlot(), -1);
    material.SetArraySlot(-4);
    EXPECT_EQ(material.GetArraySlot(), -1);
}

TEST(ArbSymbols, ArraysAndGroups) {
    auto* group = new ArbSymbolGroup("state");
    auto* a = new ArbTemporary("a");
    EXPECT_EQ(group->AddMember(a), 1);
    ArbTemporary duplicate("a");
    EXPECT_EQ(group->AddMember(&duplicate), 0);
    EXPECT_EQ(group->AddMember(nullptr), 0);
    EXPECT_EQ(group->FindMember("a"), a);
    EXPECT_EQ(group->FindMember("A"), nullptr);
    delete group;

    ArbSymbolArray array("arr");
    auto* e0 = new ArbTemporary("e0");
    EXPECT_EQ(array.Append(e0), 1);
    EXPECT_EQ(array.Append(nullptr), 0);
    EXPECT_EQ(array.Element(0), e0);
    EXPECT_EQ(array.Element(1), nullptr);
    EXPECT_EQ(array.Element(-1), nullptr);
    EXPECT_EQ(array.Element(int64_t{1} << 32), nullptr);
    array.Clear();  // the element is not destroyed
    EXPECT_EQ(array.Size(), 0u);
    delete e0;
}

TEST(ArbSymbolTable, LookupOrderAndCounting) {
    ArbSymbolTable table;
    auto* state = new ArbSymbolGroup("state");
    auto* vertex = new ArbSymbolGroup("vertex");
    auto* fragment = new ArbSymbolGroup("fragment");
    table.AddGlobalName(state);
    table.AddKindName(kArbVertexProgramKind, vertex);
    table.AddKindName(kArbFragmentProgramKind, fragment);
    EXPECT_EQ(table.Find("state", kArbFragmentProgramKind), state);
    EXPECT_EQ(table.Find("vertex", kArbVertexProgramKind), vertex);
    EXPECT_EQ(table.Find("vertex", kArbFragmentProgramKind), nullptr);
    EXPECT_EQ(table.Find("fragment", kArbFragmentProgramKind), fragment);

    ArbParamBinding env("env");
    env.AppendStateOffset(0, 64);
    ArbOutputBinding out("o");
    ArbAttribBinding in("i", ArbAttribBinding::kConventional);
    auto* t0 = static_cast<ArbTemporary*>(table.AddSymbol(new ArbTemporary("t0")));
    table.AddSymbol(new ArbTemporary("t0"));  // the first declaration wins
    EXPECT_EQ(table.Find("t0", kArbVertexProgramKind), t0);
    auto* p = static_cast<ArbAlias*>(table.AddSymbol(new ArbAlias("p", &env)));
    table.AddSymbol(new ArbAlias("q", p));  // an alias of an alias counts nothing
    table.AddSymbol(new ArbAlias("o", &out));
    table.AddSymbol(new ArbAlias("i", &in));
    table.AddSymbol(new ArbAddressRegister("a0"));
    EXPECT_EQ(table.AddSymbol(nullptr), nullptr);
    EXPECT_EQ(table.temporaryCount, 2u);
    EXPECT_EQ(table.parameterCount, 1u);
    EXPECT_EQ(table.outputCount, 1u);
    EXPECT_EQ(table.attributeCount, 1u);
    EXPECT_EQ(table.addressRegisterCount, 1u);

    ArbParamBinding sameState("env2");
    sameState.AppendStateOffset(0, 64);
    EXPECT_EQ(table.FindEqualBinding(&sameState), p);
    ArbParamBinding otherState("env3");
    otherState.AppendStateOffset(0, 80);
    EXPECT_EQ(table.FindEqualBinding(&otherState), nullptr);

    table.Reset();
    EXPECT_EQ(table.Find("t0", kArbVertexProgramKind), nullptr);
    EXPECT_EQ(table.Find("state", kArbVertexProgramKind), state);  // predefined trees stay
    EXPECT_EQ(table.temporaryCount + table.parameterCount + table.outputCount, 0u);
    EXPECT_EQ(table.tokenWordCount, 2u);
}

TEST(ArbSymbolTable, ConstantsShareByBitPattern) {
    ArbSymbolTable table;
    ArbConstant* one = table.FindOrAddConstant(1, 2, 3, 4);
    EXPECT_EQ(table.FindOrAddConstant(1, 2, 3, 4), one);
    EXPECT_EQ(table.constantCount, 1u);
    EXPECT_EQ(table.parameterCount, 0u);
    ArbConstant* zero = table.FindOrAddConstant(0.0f, 0, 0, 0);
    EXPECT_NE(table.FindOrAddConstant(-0.0f, 0, 0, 0), zero);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ArbConstant* n1 = table.FindOrAddConstant(nan, 0, 0, 0);
    EXPECT_NE(table.FindOrAddConstant(nan, 0, 0, 0), n1);
    ArbConstant* counted = table.AddConstant(5, 6, 7, 8);
    EXPECT_NE(table.AddConstant(5, 6, 7, 8), counted);
    EXPECT_EQ(table.parameterCount, 2u);
    EXPECT_EQ(table.FindOrAddConstant(5, 6, 7, 8), counted);
    EXPECT_EQ(table.constantCount, 7u);
    const float expected[4] = {5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(counted->Value(), expected, sizeof(expected)), 0);
}

TEST(ArbSymbolTable, InstructionsOutputsAttributesAndTextureUnits) {
    ArbSymbolTable table;
    ArbOutputBinding out("o");
    out.SetRegisterIndex(3);
    ArbAttribBinding in("i", ArbAttribBinding::kGeneric, 5);
    ArbAttribBinding material("m", ArbAttribBinding::kMaterial, 2);
    auto* toOut = table.AddSymbol(new ArbAlias("", &out));
    auto* toIn = table.AddSymbol(new ArbAlias("", &in));
    auto* toMaterial = table.AddSymbol(new ArbAlias("", &material));
    auto dst = Operand(toOut);
    dst->writeMask[2] = dst->writeMask[3] = 0;
    auto* mov = new ArbVectorInstruction(1, std::move(dst), Operand(toIn));
    table.AppendInstruction(mov);
    table.NoteOutputWrite(*mov);
    table.NoteAttribRead(*mov->Source(0));
    ArbOperand m;
    m.binding = toMaterial;
    table.NoteAttribRead(m);
    table.AppendInstruction(new ArbKillInstruction(2, Operand(toIn)));
    EXPECT_EQ(table.outputWidths[3], 2u);
    EXPECT_EQ(table.attributeSlotMask, 1u << 5);
    EXPECT_EQ(table.materialSlotMask, 1u << 2);
    EXPECT_EQ(table.instructionCount, 2u);
    EXPECT_EQ(table.arithmeticCount, 1u);
    EXPECT_EQ(table.textureCount, 1u);
    EXPECT_EQ(table.tokenWordCount, 2u + 3 + 2);
    std::vector<uint32_t> words(table.tokenWordCount);
    EXPECT_EQ(EncodeArbStream(table.Instructions(), words.data()),
              static_cast<int>(table.tokenWordCount));
    EXPECT_EQ(words.back(), kArbStreamEnd);

    EXPECT_TRUE(table.TextureTargetAgrees(4, kArbTarget2D, false));
    table.RecordTextureTarget(4, kArbTarget2D, false);
    EXPECT_TRUE(table.TextureTargetAgrees(4, kArbTarget2D, false));
    EXPECT_FALSE(table.TextureTargetAgrees(4, kArbTarget2D, true));
    EXPECT_FALSE(table.TextureTargetAgrees(4, kArbTarget3D, false));
    EXPECT_FALSE(table.TextureTargetAgrees(16, kArbTarget2D, false));
    table.SetOptions(kArbPositionInvariantOption);
    table.SetOptions(4);
    EXPECT_EQ(table.GetOptions(), 5u);
    table.Reset();
    EXPECT_EQ(table.GetOptions(), 0u);
    EXPECT_TRUE(table.TextureTargetAgrees(4, kArbTarget3D, false));
    EXPECT_EQ(table.outputWidths[3], 0u);
}

}  // namespace
