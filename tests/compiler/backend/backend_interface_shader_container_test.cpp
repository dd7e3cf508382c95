#include <gtest/gtest.h>

#include <cstring>

#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

namespace backend_interface_shader_container_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

// mov r5, r3
void MakeMove(ILInstruction* r) {
    r->SetToken(1);
    r->SetDestination(0, kILDefaultDestination | uint64_t{kILRegTemporary} << 32 | 5);
    r->SetSource(0, kILDefaultSource | uint64_t{kILRegTemporary} << 32 | 3);
}

struct Container {
    explicit Container(uint32_t (*create)(int32_t,
                                          ShaderContainer**) = CreateVertexShaderContainer) {
        EXPECT_EQ(create(3, &c), 1u);
    }
    ~Container() { DestroyShaderContainer(&c); }
    ShaderContainer* c = nullptr;
};

TEST(ShaderContainerTest, CreationPerProgramType) {
    uint32_t (*creators[])(int32_t, ShaderContainer**) = {
        CreateVertexShaderContainer,   CreateGeometryShaderContainer,
        CreateFragmentShaderContainer, CreateTessControlShaderContainer,
        CreateTessEvalShaderContainer, CreateComputeShaderContainer};
    for (uint32_t type = 0; type < 6; ++type) {
        Container k(creators[type]);
        EXPECT_EQ(k.c->programType, type);
        EXPECT_EQ(k.c->sourceKind, 3u);
        EXPECT_EQ(k.c->contentHash, 0u);
        EXPECT_EQ(k.c->parameters[0], type == kProgramFragment ? 1u : 0u) << "fragment flag A";
    }
    ShaderContainer* none = nullptr;
    DestroyShaderContainer(&none);
}

TEST(ShaderContainerTest, InputDeclarations) {
    Container k;
    DeclareInputInterpolated(k.c, 5, 9, 4, 0x1, 2);
    EXPECT_EQ(k.c->inputs.capacity, 8u);
    EXPECT_EQ(GetEntryCount(&k.c->inputs), 1u);
    EXPECT_EQ(GetHighestIndex(&k.c->inputs), 5u);
    DeclareInput(k.c, 5, 13, 0xC);
    EXPECT_EQ(GetEntryCount(&k.c->inputs), 1u);
    EXPECT_EQ(GetComponentMask(&k.c->inputs, 5), 0xDu);
    EXPECT_EQ(GetComponentUsage(&k.c->inputs, 5, 0), 9u);
    EXPECT_EQ(GetComponentUsage(&k.c->inputs, 5, 3), 13u);
    EXPECT_EQ(GetComponentUsage(&k.c->inputs, 5, 1), 0u) << "unused component";
    EXPECT_EQ(GetComponentValue(&k.c->inputs, 5, 0), 4u);
    EXPECT_EQ(k.c->inputs.ComponentRecords(5)[0].word3, 2u) << "interpolation mode";
    EXPECT_EQ(HighestUsedComponent(&k.c->inputs, 5), 3u);
    DeclareInput(k.c, 6, 1, 0);
    EXPECT_FALSE(HasEntry(&k.c->inputs, 6)) << "a mask of 0 declares nothing";
    DeclareInput(k.c, 0, 1, 0xF);
    DeclareInput(k.c, 2, 1, 0x1);
    MarkInputRangeIndexed(k.c, 0, 3);
    EXPECT_EQ(k.c->inputs.ComponentRecords(0)[0].flag, 1u);
    EXPECT_EQ(k.c->inputs.ComponentRecords(2)[0].flag, 1u);
    EXPECT_FALSE(HasEntry(&k.c->inputs, 1));
    EXPECT_FALSE(HasEntry(&k.c->inputs, 3));
    DeclareInput(k.c, 2, 7, 0x1);
    EXPECT_EQ(k.c->inputs.ComponentRecords(2)[0].flag, 1u)
        << "the indexed flag survives a re-declaration";
    DeclareInput(nullptr, 0, 1, 0xF);  // ignored
}

TEST(ShaderContainerTest, OutputsResourcesAndCounts) {
    Container k(CreateFragmentShaderContainer);
    DeclareOutput(k.c, 1, 50, 0, 0xF);
    EXPECT_EQ(GetEntryCount(&k.c->outputs), 0u);
    EXPECT_EQ(ParameterByte(k.c, container_parameter::kFragmentUsage50, 0), 1u);
    DeclareOutput(k.c, 3, 13, 3, 0xF);
    EXPECT_EQ(HasFrontColorOutput(k.c, 3), 1u);
    EXPECT_EQ(HasFrontColorOutput(k.c, 2), 0u);
    EXPECT_EQ(HasFrontColorOutput(k.c, 10), 0u);
    DeclareTemporary(k.c, 4);
    DeclareTemporary(k.c, 4);
    EXPECT_EQ(GetEntryCount(&k.c->temporaries), 2u) << "byte tables count every call";
    DeclareTemporaries(k.c, 3);
    EXPECT_TRUE(HasEntry(&k.c->temporaries, 2));
    EXPECT_FALSE(HasEntry(&k.c->temporaries, 3));
    EXPECT_EQ(DeclareIndexedTemporaryArray(k.c, 2, 12), 0);
    EXPECT_EQ(k.c->indexedTemporaryArrays.HalfWord(2), 12u);
    EXPECT_EQ(DeclareIndexedTemporaryArray(k.c, 3, 65535), 0);
    EXPECT_EQ(k.c->indexedTemporaryArrays.HalfWord(3), 65535u);
    // A size that its 16-bit entry would cut short is refused.
    EXPECT_EQ(DeclareIndexedTemporaryArray(k.c, 4, 65537), 6);
    EXPECT_EQ(k.c->indexedTemporaryArrays.HalfWord(4), 0u);
    EXPECT_EQ(k.c->lostDeclarations, 0u);
    DeclareTextureResource(k.c, 1, 3, 2);
    const DeclResourceRecord* texture = k.c->textures.ResourceRecord(1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->words[0], 3u);
    EXPECT_EQ(texture->words[1], 2u);
    DeclareImageResource(k.c, 0, 2, 190, 3, 5, 1);
    const DeclResourceRecord* image = k.c->images.ResourceRecord(0);
    EXPECT_EQ(image->words[0], 2u);
    EXPECT_EQ(image->words[1], 5u);
    EXPECT_EQ(image->words[2], 190u);
    EXPECT_EQ(image->words[3], 3u);
    EXPECT_EQ(image->words[7], 1u);
    DeclareBufferImage(k.c, 4, 1);
    EXPECT_EQ(k.c->images.ResourceRecord(4)->words[0], 1u);
    EXPECT_EQ(k.c->images.ResourceRecord(4)->words[1], 6u);
    DeclareSampler(k.c, 2, 5);
    EXPECT_EQ(*k.c->samplers.WordRecord(2), 5u);
    const uint32_t bodies[] = {0, 1};
    DeclareSubroutineTable(k.c, 0, 2, bodies);
    DeclareSubroutineInterface(k.c, 0, 1, 3, 1, bodies);
    EXPECT_EQ(k.c->subroutineTables.ListRecord(0)->count, 2u);
    EXPECT_EQ(k.c->subroutineInterfaces.ListRecord(0)->valueA, 1u);
    EXPECT_EQ(k.c->subroutineInterfaces.ListRecord(0)->valueB, 3u);
    EXPECT_EQ(k.c->lostDeclarations, 0u);
}

TEST(ShaderContainerTest, TokenStreamGrowsInPowersOfTwo) {
    Container k;
    Record nop;
    nop.r.SetToken(0);
    ASSERT_EQ(AppendInstruction(k.c, &nop.r) & 1u, 1u);
    const uint32_t first = nop.r.GetEncodedSize();
    uint32_t expected = 1;
    while (expected <= first) expected <<= 1;
    EXPECT_EQ(k.c->ilCapacity, expected);
    Record move;
    MakeMove(&move.r);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AppendInstruction(k.c, &move.r) & 1u, 1u);
    const uint32_t total = first + 3 * move.r.GetEncodedSize();
    EXPECT_EQ(k.c->ilLength, total);
    expected = 1;
    while (expected <= total) expected <<= 1;
    EXPECT_EQ(k.c->ilCapacity, expected);
    EXPECT_EQ(k.c->instructionCount, 4);
    Record bad;
    bad.r.SetToken(511);
    EXPECT_EQ(AppendInstruction(k.c, &bad.r) & 1u, 0u);
    EXPECT_EQ(k.c->ilLength, total);
    EXPECT_EQ(AppendInstruction(nullptr, &move.r) & 1u, 0u);
}

TEST(ShaderContainerTest, ContentHashPinnedValues) {
    struct Case {
        std::vector<uint8_t> stream;
        uint8_t flag;
        uint64_t hash;
    };
    const Case cases[] = {{{0, 0, 0, 0}, 0, 0x45274E96658EFCD7ull},
                          {{0, 0, 0, 0}, 1, 0xB0A3D0F5F24B4D7Full},
                          {{1, 2, 3, 4, 5}, 0, 0x9B5EB43A4E723D5Aull}};
    for (const Case& c : cases) {
        Container k;
        k.c->il = static_cast<uint8_t*>(malloc(c.stream.size()));
        memcpy(k.c->il, c.stream.data(), c.stream.size());
        k.c->ilLength = k.c->ilCapacity = static_cast<uint32_t>(c.stream.size());
        SetInstructionFlag(k.c, c.flag);
        EXPECT_EQ(ComputeContentHash(k.c), c.hash);
        k.c->il[0] ^= 0xFF;
        EXPECT_EQ(ComputeContentHash(k.c), c.hash) << "cached";
    }
    Container empty;
    EXPECT_EQ(ComputeContentHash(empty.c), 0u);
}

TEST(ShaderContainerTest, AppendingInvalidatesTheCachedHash) {
    Container k;
    Record move;
    MakeMove(&move.r);
    AppendInstruction(k.c, &move.r);
    const uint64_t one = ComputeContentHash(k.c);
    EXPECT_NE(one, 0u);
    AppendInstruction(k.c, &move.r);
    const uint64_t two = ComputeContentHash(k.c);
    EXPECT_NE(one, two);
}

}  // namespace

}  // namespace backend_interface_shader_container_test
