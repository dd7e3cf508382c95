// The process-wide command and state-record templates: headers, lengths and
// defaults at load, and the cache-control fields before and after the first
// hardware context.
#include <atomic>
#include <map>
#include <thread>

#include "gl/texture/surface_format_descriptors.h"
#include "hw/buffer_surface_state.h"
#include "hw/command_encoders.h"
#include "hw/hw_emit.h"
#include "os/cache_policy.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

struct Expected {
    const char* name;
    const uint32_t* words;
    size_t count;
    size_t dwords;                       // the command's dword count
    std::map<size_t, uint32_t> nonZero;  // every non-zero dword
};

#define T(field) #field, t.field, sizeof(t.field) / 4

uint32_t FieldOf(uint32_t word, int low, int bits) {
    return (word >> low) & ((1u << bits) - 1);
}

std::vector<Expected> Table(const HwCommandTemplates& t) {
    std::vector<Expected> e = {
        {T(depthClearValue), 3, {{0, 0x78040001}}},
        {T(depthBuffer), 7, {{0, 0x78050005}, {1, 0xE00C0000}, {4, 2}}},
        {T(stencilBuffer), 3, {{0, 0x78060001}, {1, 0x04000000}}},
        {T(hizBuffer), 3, {{0, 0x78070001}, {1, 0x04000000}}},
        {T(vertexBuffersHeader), 1, {{0, 0x78080083}}},
        {T(vertexElementsHeader), 1, {{0, 0x78090043}}},
        {T(indexBuffer), 3, {{0, 0x780A3001}}},
        {T(vertexFetchControl), 2, {{0, 0x780C0000}}},
        {T(colorCalcStatePointer), 2, {{0, 0x780E0000}, {1, 1}}},
        {T(scissorStatePointer), 2, {{0, 0x780F0000}}},
        {T(vertexStage), 6, {{0, 0x78100004}}},
        {T(geometryStage), 7, {{0, 0x78110005}, {4, 0x00020000}}},
        {T(clip), 4, {{0, 0x78120002}, {1, 0x00150000}, {2, 0x26}, {3, 0x0003FFE0}}},
        {T(setup), 7, {{0, 0x78130005}, {1, 0x00003003}, {2, 0xA0010800}, {3, 0x4C004808}}},
        {T(windower), 3, {{0, 0x78140001}, {1, 0x20000184}}},
        {T(sampleMask), 2, {{0, 0x78180000}, {1, 1}}},
        {T(sampleMaskInternal), 2, {{0, 0x78180000}, {1, 0xFF}}},
        {T(tessControlStage), 7, {{0, 0x781B0005}}},
        {T(tessellator), 4, {{0, 0x781C0002}, {2, 0x427C0000}, {3, 0x42800000}}},
        {T(tessEvalStage), 6, {{0, 0x781D0004}}},
        {T(streamOutputState), 3, {{0, 0x781E0001}, {1, 0x04000000}}},
        {T(setupBackEnd),
         14,
         {{0, 0x781F000C},
          {2, 0x00010000},
          {3, 0x00030002},
          {4, 0x00050004},
          {5, 0x00070006},
          {6, 0x00090008},
          {7, 0x000B000A},
          {8, 0x000D000C},
          {9, 0x000F000E}}},
        {T(pixelStage), 8, {{0, 0x78200006}, {2, 0x04000000}, {4, 0x07000000}}},
        {T(clipViewportPointer), 2, {{0, 0x78210000}}},
        {T(colorCalcViewportPointer), 2, {{0, 0x78230000}}},
        {T(blendStatePointer), 2, {{0, 0x78240000}, {1, 1}}},
        {T(depthStencilStatePointer), 2, {{0, 0x78250000}, {1, 1}}},
        {T(stateCommand4F), 2, {{0, 0x784F0000}, {1, 0x80000000}}},
        {T(stateCommand50), 5, {{0, 0x78500003}, {1, 0x00210002}}},
        {T(attributeSwizzle),
         11,
         {{0, 0x78510009},
          {1, 0x00010000},
          {2, 0x00030002},
          {3, 0x00050004},
          {4, 0x00070006},
          {5, 0x00090008},
          {6, 0x000B000A},
          {7, 0x000D000C},
          {8, 0x000F000E}}},
        {T(drawingRectangle), 4, {{0, 0x79000002}, {2, 0x3FFF3FFF}}},
        {T(polygonStippleOffset), 2, {{0, 0x79060000}}},
        {T(polygonStipplePattern), 33, {{0, 0x7907001F}}},
        {T(lineStipple), 3, {{0, 0x79080001}}},
        {T(antialiasedLine), 3, {{0, 0x790A0001}}},
        {T(multisample), 4, {{0, 0x790D0002}}},
        {T(stateCommand7911), 2, {{0, 0x79110000}}},
        {T(streamOutputDeclarations), 259, {{0, 0x79170101}}},
        {T(streamOutputBuffer), 4, {{0, 0x79180002}, {1, 0x06000000}}},
        {T(stateBaseAddress),
         10,
         {{0, 0x61010008},
          {1, 0x331},
          {2, 0x300},
          {3, 0x301},
          {4, 0x301},
          {5, 0x301},
          {6, 1},
          {7, 1},
          {8, 1},
          {9, 1}}},
        {T(systemRoutinePointer), 2, {{0, 0x61020000}}},
        {T(pipelineSelect3D), 1, {{0, 0x69040000}}},
        {T(pipelineSelectCompute), 1, {{0, 0x69040002}}},
        {T(vertexFetchStatistics), 1, {{0, 0x680B0000}}},
        {T(pipelineSync), 5, {{0, 0x7A000003}, {1, 0x01000000}}},
        {T(primitive), 7, {{0, 0x7B000005}, {1, 1}}},
        {T(computeFrontEnd), 8, {{0, 0x70000006}, {2, 0x44}, {4, 0x7C0}, {5, 0x80000000}}},
        {T(computeConstantLoad), 4, {{0, 0x70010002}}},
        {T(computeDescriptorLoad), 4, {{0, 0x70020002}}},
        {T(computeStateFlush), 2, {{0, 0x70040000}}},
        {T(computeWalker), 11, {{0, 0x71050009}}},
        {T(storeImmediate1), 4, {{0, 0x10400002}}},
        {T(storeImmediate2), 5, {{0, 0x10400003}}},
        {T(loadRegisterImmediate), 3, {{0, 0x11000001}}},
        {T(storeRegisterToMemory), 3, {{0, 0x12400001}}},
        {T(counterReport), 3, {{0, 0x14000001}, {1, 1}}},
        {T(loadRegisterFromMemory), 3, {{0, 0x14C00001}}},
        {T(singleDword05), 1, {{0, 0x02800000}}},
        {T(singleDword0C), 1, {{0, 0x06000000}}},
        {T(singleDword0D), 1, {{0, 0x06800000}}},
        {T(partitionRegister), 2, {{0, 0x00730000}, {1, 0x00E20000}}},
        {T(samplerState), 4, {{0, 0x80000001}, {1, 2}}},
        {T(blendStateSingle), 2, {{0, 0x00108021}, {1, 0x00000F0B}}},
        {T(scissorRect), 2, {{1, 0xFFFFFFFF}}},
        {T(depthStencilState), 3, {}},
        {T(colorCalcState), 6, {{0, 1}}},
        {T(computeDescriptor), 8, {{5, 0x0000FF00}}},
    };
    // Per-stage records, vertex, geometry, fragment, tess control, tess eval.
    const uint32_t constants[5] = {0x78150005, 0x78160005, 0x78170005, 0x78190005, 0x781A0005};
    const uint32_t tables[5] = {0x78260000, 0x78290000, 0x782A0000, 0x78270000, 0x78280000};
    const uint32_t samplers[5] = {0x782B0000, 0x782E0000, 0x782F0000, 0x782C0000, 0x782D0000};
    const uint32_t gathers[5] = {0x78340001, 0x78350001, 0x78380001, 0x78360001, 0x78370001};
    const uint32_t edits[5] = {0x78430001, 0x78440001, 0x78470001, 0x78450001, 0x78460001};
    // Configuration 0: vertex 0,8; geometry 8,0; pixel 8,8; tessellation 8,0.
    const uint32_t pushes[5][2] = {{0x79120000, 0x00000008},
                                   {0x79150000, 0x00080000},
                                   {0x79160000, 0x00080008},
                                   {0x79130000, 0x00080000},
                                   {0x79140000, 0x00080000}};
    for (int i = 0; i < 5; ++i) {
        e.push_back({"stageConstants", t.stageConstants[i], 7, 7, {{0, constants[i]}, {3, 3}}});
        e.push_back({"bindingTablePointer", t.bindingTablePointer[i], 2, 2, {{0, tables[i]}}});
        e.push_back({"samplerStatePointer", t.samplerStatePointer[i], 2, 2, {{0, samplers[i]}}});
        e.push_back({"gatherConstant", t.gatherConstant[i], 3, 3, {{0, gathers[i]}}});
        e.push_back({"bindingTableEdit", t.bindingTableEdit[i], 3, 3, {{0, edits[i]}, {1, 3}}});
        e.push_back({"pushConstantAllocation",
                     t.pushConstantAllocation[i],
                     2,
                     2,
                     {{0, pushes[i][0]}, {1, pushes[i][1]}}});
    }
    for (uint32_t i = 0; i < 4; ++i) {
        e.push_back({"vertexDataAllocation",
                     t.vertexDataAllocation[i],
                     2,
                     2,
                     {{0, 0x78300000 + (i << 16)}}});
        e.push_back({"streamOutputVertexIndex",
                     t.streamOutputVertexIndex[i],
                     4,
                     4,
                     {{0, 0x790B0002}, {1, i << 29}, {3, 0xFFFFFFFF}}});
    }
    const uint32_t uploads[2] = {0x78390400, 0x783A0400};
    for (int i = 0; i < 2; ++i) {
        e.push_back({"floatConstantUpload", t.floatConstantUpload[i], 2, 2, {{0, uploads[i]}}});
        e.push_back({"constantValidMask",
                     t.constantValidMask[i],
                     10,
                     10,
                     {{0, 0x783F0008 + (uint32_t(i) << 16)}}});
        e.push_back({"activeConstantGeneration",
                     t.activeConstantGeneration[i],
                     2,
                     2,
                     {{0, 0x78410000 + (uint32_t(i) << 16)}}});
    }
    const uint32_t surface[8] = {0xE31D0000, 0, 0, 0, 0, 0x00030000, 0, 0};
    std::vector<const uint32_t*> surfaces = {t.bufferSurface, t.generalSurfaceA, t.generalSurfaceB,
                                             t.batchSurface};
    for (const auto& s : t.builderSurfaces) surfaces.push_back(s);
    for (const uint32_t* s : surfaces)
        e.push_back({"surface", s, 8, 8, {{0, surface[0]}, {5, surface[5]}}});
    return e;
}

void ExpectTable(const HwCommandTemplates& t) {
    for (const Expected& e : Table(t)) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(e.count, e.dwords);
        for (size_t i = 0; i < e.count; ++i) {
            const auto it = e.nonZero.find(i);
            EXPECT_EQ(e.words[i], it == e.nonZero.end() ? 0u : it->second) << "dword " << i;
        }
        // Commands of two dwords or more carry their dword count minus 2.
        const uint32_t header = e.words[0];
        if (e.dwords >= 2 && (header >> 29) == 3 && e.words != t.floatConstantUpload[0] &&
            e.words != t.floatConstantUpload[1]) {
            EXPECT_EQ(header & 0xFF, (e.dwords - 2) & 0xFF);
        }
    }
}

TEST(CommandTemplates, CompleteVertexInputCommands) {
    const HwCommandTemplates& t = CommandTemplates();
    EXPECT_EQ(t.vertexBuffers[0], 0x78080083u);
    EXPECT_EQ(sizeof(t.vertexBuffers), 133u * 4);
    for (uint32_t i = 0; i < 33; ++i) {
        EXPECT_EQ(t.vertexBuffers[1 + 4 * i], i << 26 | 0x00034000u) << i;
        for (int k = 2; k <= 4; ++k) EXPECT_EQ(t.vertexBuffers[4 * i + k], 0u);
    }
    EXPECT_EQ(t.vertexElements[0], 0x78090043u);
    EXPECT_EQ(sizeof(t.vertexElements), 69u * 4);
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(t.vertexElements[1 + 2 * i], 0u);
        EXPECT_EQ(t.vertexElements[2 + 2 * i], 0x20000000u);
    }
    // Entries appended to the header-only command give a length of dword
    // count minus 2: three vertex buffers make 14 dwords, length field 11.
    EXPECT_EQ((t.vertexBuffersHeader[0] & ~0xFFu) | (3 * 4 - 1), 0x7808000Bu);
}

TEST(CommandTemplates, StateRecordsAndTables) {
    const HwCommandTemplates& t = CommandTemplates();
    for (const auto& entry : t.blendState) {
        EXPECT_EQ(entry[0], 0x00108021u);
        EXPECT_EQ(entry[1], 0x00000F0Bu);
    }
    const float viewport[16] = {0, 0, 0.5f, 0, 0, 0.5f, 0, 0, -1, 1, -1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.clipViewport[i], viewport[i]) << i;
    // Depth scale and translate for the range [0, 1]: (1 - 0) / 2, (0 + 1) / 2.
    EXPECT_EQ(t.clipViewport[2], (1.0f - 0.0f) / 2);
    EXPECT_EQ(t.clipViewport[5], (0.0f + 1.0f) / 2);
    EXPECT_EQ(t.colorCalcViewport[0], 0.0f);
    EXPECT_EQ(t.colorCalcViewport[1], 1.0f);

    const PushConstantAllocationTable& push = PushConstantAllocations();
    ASSERT_EQ(push.rowCount, 4u);
    const uint32_t headers[5] = {0x79120000, 0x79130000, 0x79140000, 0x79150000, 0x79160000};
    const uint32_t sizes[4][5] = {
        {8, 0, 0, 0, 8}, {5, 0, 0, 6, 5}, {4, 4, 4, 0, 4}, {3, 3, 3, 4, 3}};
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t offset = 0;
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(push.rows[c][s][0], headers[s]);
            // Stages follow each other; an unused one has size 0 where the
            // next starts.
            EXPECT_EQ(FieldOf(push.rows[c][s][1], 16, 4), offset) << c << " " << s;
            EXPECT_EQ(FieldOf(push.rows[c][s][1], 0, 5), sizes[c][s]) << c << " " << s;
            offset += sizes[c][s];
        }
        EXPECT_EQ(offset, 16u);
    }
    const SurfaceFormatCapabilityDescriptor& formats = SurfaceFormatCapabilities();
    EXPECT_EQ(formats.entryCount, 512u);
    EXPECT_EQ(formats.entries, SurfaceFormatCapabilityTable());
}

TEST(CommandTemplates, PatchingACopyLeavesTheTemplate) {
    const HwCommandTemplates& t = CommandTemplates();
    uint32_t copy[4];
    std::memcpy(copy, t.drawingRectangle, sizeof(copy));
    copy[2] = (99u << 16) | 199u;
    EXPECT_EQ(t.drawingRectangle[2], 0x3FFF3FFFu);
}

class CacheControlTest : public HwTest {};

// One test, so that it sees the templates before any hardware context.
TEST_F(CacheControlTest, LoadValuesThenTheFirstHardwareContext) {
    const HwCommandTemplates& t = CommandTemplates();
    ExpectTable(t);
    EXPECT_EQ(t.vertexBufferEntry, 0x00034000u);
    EXPECT_EQ(FieldOf(t.indexBuffer[0], 12, 3), 3u);
    EXPECT_EQ(FieldOf(t.depthBuffer[4], 0, 3), 2u);
    EXPECT_EQ(FieldOf(t.stencilBuffer[1], 25, 3), 2u);
    EXPECT_EQ(FieldOf(t.hizBuffer[1], 25, 3), 2u);
    SurfaceStateRecord early;
    BuildBufferSurfaceState(&early, nullptr, 64);
    EXPECT_EQ(early.dwords[5], 0x00030000u);

    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    uint32_t p[8];
    const int32_t usages[8] = {34, 35, 36, 37, 38, 39, 40, 30};
    for (int i = 0; i < 8; ++i) p[i] = GetResourceCachePolicy(nullptr, usages[i]) & 7;
    const uint32_t* sba = t.stateBaseAddress;
    EXPECT_EQ(FieldOf(sba[1], 4, 3), p[3]);
    EXPECT_EQ(FieldOf(sba[1], 8, 3), p[2]);
    EXPECT_EQ(FieldOf(sba[2], 8, 3), p[0]);
    EXPECT_EQ(FieldOf(sba[3], 8, 3), p[1]);
    EXPECT_EQ(FieldOf(sba[4], 8, 3), p[4]);
    EXPECT_EQ(FieldOf(sba[5], 8, 3), p[5]);
    EXPECT_EQ(sba[1] & ~0x770u, 0x001u);
    EXPECT_EQ(FieldOf(t.hizBuffer[1], 25, 3), p[6]);
    for (const auto& constants : t.stageConstants) EXPECT_EQ(FieldOf(constants[3], 0, 3), p[7]);
    EXPECT_EQ(FieldOf(t.depthBuffer[4], 0, 3), 0u);
    EXPECT_EQ(FieldOf(t.stencilBuffer[1], 25, 3), 0u);
    EXPECT_EQ(FieldOf(t.streamOutputBuffer[1], 25, 3), 0u);
    EXPECT_EQ(t.indexBuffer[0], 0x780A0001u);
    EXPECT_EQ(t.vertexBufferEntry, 0x00004000u);
    for (const uint32_t* s : {t.bufferSurface, t.generalSurfaceA, t.generalSurfaceB}) {
        EXPECT_EQ(s[5], 0u);
    }
    EXPECT_EQ(t.batchSurface[5], 0x00030000u);
    for (const auto& s : t.builderSurfaces) EXPECT_EQ(s[5], 0x00030000u);
    // The complete vertex-buffer command keeps its entries' value.
    EXPECT_EQ(t.vertexBuffers[1], 0x00034000u);

    // Later creations write nothing.
    HwCommandTemplates before;
    std::memcpy(&before, &t, sizeof(before));
    const uint32_t other[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    ApplyTemplateCacheControl(other);
    Close();
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    EXPECT_EQ(std::memcmp(&before, &t, sizeof(before)), 0);
}

}  // namespace

namespace {

// After the first hardware context, creating more writes nothing that an
// emitter on another thread reads (the sanitizer build for threads checks
// the reads against the creations).
TEST_F(CacheControlTest, LaterCreationsLeaveTheTemplatesToReaders) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    HwCommandTemplates first;
    std::memcpy(&first, &CommandTemplates(), sizeof(first));
    std::atomic<bool> done{false};
    std::atomic<int> differing{0};
    std::thread reader([&] {
        HwCommandTemplates copy;
        while (!done.load()) {
            std::memcpy(&copy, &CommandTemplates(), sizeof(copy));
            if (std::memcmp(&copy, &first, sizeof(copy)) != 0) differing.fetch_add(1);
        }
    });
    for (int i = 0; i < 4; ++i) {
        DriverLockGuard lock;
        GLContext* other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(other, nullptr);
        DestroyGLContext(other);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(differing.load(), 0);
}

}  // namespace

namespace {

class EncoderTest : public HwTest {};

// The register and synchronisation encoders emit their templates' opcodes
// and lengths; the memory-interface ones take the address-space bit from
// the device's workaround answers and the syncs keep dword 1's default.
TEST_F(EncoderTest, CommandsAreTemplateCopies) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    const WorkaroundAnswers& answers = GetWorkaroundAnswers();
    OsBuffer* target = Batch()->stampBuffer;
    ASSERT_NE(target, nullptr);
    Mark();
    EmitLoadRegisterImmediate(context_, 0x2403, 0xCAFE);
    EmitStoreRegisterToBuffer(context_, target, 0x2358, 16);
    EmitLoadRegisterFromBuffer(context_, target, 0x2440, 24, 0);
    EmitScoreboardStall(context_);
    EmitPipelineSyncPostSync(context_, target, 32, kPipeSyncWriteData, 0x1122334455667788ull);
    HwRegisterWrite(Batch(), 0x7008, 5);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.commands.size(), 6u) << written.Summary();
    struct Case {
        uint32_t header;
        size_t dwords;
        std::map<size_t, uint32_t> fields;  // dwords the encoder sets
    };
    const Case cases[] = {
        {0x11000001, 3, {{1, 0x2400}, {2, 0xCAFE}}},
        {0x12000001 | answers.globalStoreBit, 3, {{1, 0x2358}}},
        {0x14800001 | answers.globalLoadBit, 3, {{1, 0x2440}}},
        {0x7A000003, 5, {{1, 0x01100002}, {3, 0}, {4, 0}}},
        {0x7A000003,
         5,
         {{1, answers.globalStampBit | kPipeSyncWriteData}, {3, 0x55667788}, {4, 0x11223344}}},
        {0x11000001, 3, {{1, 0x7008}, {2, 5}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const BatchCommand& command = written.commands[i];
        ASSERT_EQ(command.dwords.size(), cases[i].dwords);
        EXPECT_EQ(command[0], cases[i].header);
        for (const auto& [dword, value] : cases[i].fields)
            EXPECT_EQ(command[dword], value) << dword;
    }
}

// After the first hardware context a buffer surface state carries cache
// control 0, with a buffer's own policy ORed in.
TEST_F(CacheControlTest, BufferSurfaceStatesFollowTheTemplate) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    SurfaceStateRecord state;
    OsBuffer buffer{};
    buffer.cachePolicy = 2;
    BuildBufferSurfaceState(&state, nullptr, 64);
    EXPECT_EQ(state.dwords[0], 0x80010000u);  // buffer type, template's bit 16
    EXPECT_EQ(state.dwords[5], 0u);
    BuildRawBufferSurfaceState(&state, &buffer, 64);
    EXPECT_EQ(state.dwords[0], 0x87FD0000u);  // raw format 0x1FF
    EXPECT_EQ(state.dwords[5], 0x00020000u);
    BuildRawBufferSurfaceStateB(&state, &buffer, 64);
    EXPECT_EQ(state.dwords[5], 0x00020000u);
}

}  // namespace
