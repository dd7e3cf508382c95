// The transform-feedback part of programs: the varying list, its link-time
// resolution and layout, the stream-output declarations built from it and
// its program-binary form.
#include "gl/draw/transform_feedback_varyings.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "gl/draw/stream_output_operations.h"

namespace {

struct Declaration {
    uint32_t index, buffer, reg, mask, stream, hole;
    bool operator==(const Declaration&) const = default;
};
std::vector<Declaration> g_declarations;

void RecordEntry(GLContext*, uint32_t index, uint32_t buffer, uint32_t reg, uint32_t mask,
                 uint32_t stream, uint32_t hole, uint32_t) {
    g_declarations.push_back({index, buffer, reg, mask, stream, hole});
}

// Register word of packed register r from component c.
uint32_t Word(uint32_t r, uint32_t c = 0) {
    return r << 2 | c;
}

VaryingEntry Varying(const std::string& name, int32_t type, int32_t vectorSize, int32_t rows,
                     int32_t elements, std::vector<uint32_t> words, int32_t stream = 0) {
    VaryingEntry entry{name, VariableDescriptor{}, std::move(words), 1, 0};
    entry.descriptor.componentType = type;
    entry.descriptor.vectorSize = vectorSize;
    entry.descriptor.rows = rows;
    entry.descriptor.elementCount = elements;
    entry.descriptor.isArray = elements > 1;
    entry.stream = stream;
    return entry;
}

class ProgramXfbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = CreateProgramXfb(nullptr);
        ASSERT_NE(record_, nullptr);
        static const StreamOutputOperations kRecording = {nullptr, RecordEntry, nullptr,
                                                          nullptr, nullptr,     nullptr};
        InstallStreamOutputOperations(&kRecording);
        g_declarations.clear();
        // Output register of packed register r is r + 10.
        for (int r = 0; r < 16; ++r) record_->stageLayout.outputMap.push_back(r + 10);
    }
    void TearDown() override {
        InstallStreamOutputOperations(nullptr);
        DestroyProgramXfb(record_);
    }

    GLenum Set(std::vector<const char*> names, GLenum mode = GL_INTERLEAVED_ATTRIBS,
               bool special = true) {
        return ProgramXfb::SetVaryings(record_, static_cast<int32_t>(names.size()), names.data(),
                                       mode, special);
    }
    bool Link() {
        record_->needsResolve = 1;
        if (!ProgramXfb::ResolveVaryings(record_, &table_)) return false;
        ProgramXfb::ComputeLayout(record_);
        return true;
    }

    ProgramXfb* record_ = nullptr;
    VaryingTable table_;
};

TEST_F(ProgramXfbTest, ListLimitsAndErrors) {
    std::vector<std::string> texts(128, "v");
    std::vector<const char*> names;
    for (const std::string& t : texts) names.push_back(t.c_str());
    EXPECT_EQ(ProgramXfb::SetVaryings(record_, 128, names.data(), GL_INTERLEAVED_ATTRIBS, true),
              static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(ProgramXfb::SetVaryings(record_, 127, names.data(), GL_INTERLEAVED_ATTRIBS, true),
              0u);
    EXPECT_EQ(Set({"a", "b"}), 0u);
    EXPECT_EQ(Set({"a", "b", "c", "d", "e"}, GL_SEPARATE_ATTRIBS),
              static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(record_->count, 2u);  // the previous list stays
    EXPECT_EQ(Set({"a"}, GL_RGBA), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Set({"a", "gl_NextBuffer", "gl_NextBuffer", "gl_NextBuffer", "gl_NextBuffer"}),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Set({"a", "gl_SkipComponents1"}, GL_SEPARATE_ATTRIBS),
              static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ProgramXfbTest, NextBufferSplitsTheBuffers) {
    ASSERT_EQ(Set({"a", "gl_NextBuffer", "b"}), 0u);
    EXPECT_EQ(record_->bufferCount, 2u);
    EXPECT_EQ(record_->varyingCount, 2u);
    EXPECT_EQ(record_->entries[2].buffer, 1u);
    GLchar name[32] = {};
    GLsizei length = -1, size = -1;
    GLenum type = 1;
    EXPECT_EQ(ProgramXfb::GetVarying(record_, 1, 32, &length, &size, &type, name), 0u);
    EXPECT_STREQ(name, "gl_NextBuffer");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(type, static_cast<GLenum>(GL_NONE));
    // Not yet linked: a real varying has no record.
    EXPECT_EQ(ProgramXfb::GetVarying(record_, 0, 32, &length, &size, &type, name),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(ProgramXfb::GetVarying(record_, 3, 32, &length, &size, &type, name),
              static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(name[0], 0);
    // Without the extension the special names are ordinary names.
    ASSERT_EQ(Set({"a", "gl_NextBuffer"}, GL_INTERLEAVED_ATTRIBS, false), 0u);
    EXPECT_EQ(record_->bufferCount, 1u);
    table_.entries = {Varying("a", kTypeFloat, 4, 1, 1, {Word(1)})};
    EXPECT_FALSE(Link());
}

TEST_F(ProgramXfbTest, NamesAndIndices) {
    ASSERT_EQ(Set({"ab", "cdef", "v"}), 0u);
    EXPECT_EQ(GetMaxTransformFeedbackVaryingLength(record_), 5);
    EXPECT_EQ(ProgramXfb::FindVaryingIndex(record_, "v[3]"), 2u);
    EXPECT_EQ(ProgramXfb::FindVaryingIndex(record_, "gl_NextBuffer"), GL_INVALID_INDEX);
    ASSERT_EQ(Set({"ab"}), 0u);
    EXPECT_EQ(ProgramXfb::FindVaryingIndex(record_, "v"), GL_INVALID_INDEX);
}

TEST_F(ProgramXfbTest, ResolvedArraysAndSubscripts) {
    table_.entries = {Varying("v", kTypeFloat, 4, 1, 3, {Word(1), Word(2), Word(3)})};
    ASSERT_EQ(Set({"v[2]"}), 0u);
    ASSERT_TRUE(Link());
    GLchar name[16] = {};
    GLsizei size = 0;
    GLenum type = 0;
    EXPECT_EQ(ProgramXfb::GetVarying(record_, 0, 16, nullptr, &size, &type, name), 0u);
    EXPECT_STREQ(name, "v[2]");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(record_->strides[0], 16u);
    ASSERT_EQ(Set({"v"}), 0u);
    ASSERT_TRUE(Link());
    EXPECT_EQ(ProgramXfb::GetVarying(record_, 0, 16, nullptr, &size, nullptr, name), 0u);
    EXPECT_STREQ(name, "v");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(record_->strides[0], 48u);
    EXPECT_EQ(record_->componentCount, 12u);
    ASSERT_EQ(Set({"v[3]"}), 0u);  // out of range
    EXPECT_FALSE(Link());
}

TEST_F(ProgramXfbTest, LinkFailures) {
    table_.entries = {Varying("a", kTypeFloat, 4, 1, 1, {Word(1)}),
                      Varying("b", kTypeFloat, 4, 1, 1, {Word(2)}, 1)};
    ASSERT_EQ(Set({"a", "a"}), 0u);
    EXPECT_FALSE(Link());  // listed twice
    ASSERT_EQ(Set({"a", "b"}), 0u);
    EXPECT_FALSE(Link());  // two streams into one buffer
    ASSERT_EQ(Set({"a", "gl_NextBuffer", "b"}), 0u);
    EXPECT_TRUE(Link());
    EXPECT_EQ(record_->bufferStream[1], 1u);
    // 33 vec4 varyings: 132 components.
    std::vector<std::string> texts;
    table_.entries.clear();
    for (int i = 0; i < 33; ++i) {
        texts.push_back("v" + std::to_string(i));
        table_.entries.push_back(Varying(texts.back(), kTypeFloat, 4, 1, 1, {Word(i)}));
    }
    std::vector<const char*> names;
    for (const std::string& t : texts) names.push_back(t.c_str());
    ASSERT_EQ(Set(names), 0u);
    EXPECT_FALSE(Link());
    names.pop_back();
    ASSERT_EQ(Set(names), 0u);
    EXPECT_TRUE(Link());  // 32 names and beyond fit the tables
    EXPECT_EQ(record_->resolvedCount, 32u);
}

TEST_F(ProgramXfbTest, DeclarationsOfVectorsHolesAndMatrices) {
    table_.entries = {Varying("a", kTypeFloat, 3, 1, 1, {Word(5)}),
                      Varying("b", kTypeFloat, 1, 1, 1, {Word(6, 2)}),
                      Varying("m", kTypeFloat, 2, 2, 1, {Word(7), Word(8)}),
                      Varying("d", kTypeDouble, 3, 1, 2, {Word(9), Word(10)})};
    ASSERT_EQ(Set({"a", "gl_SkipComponents2", "b", "m", "d"}), 0u);
    ASSERT_TRUE(Link());
    ProgramXfb::EmitStreamOutputDeclarations(record_, nullptr);
    const std::vector<Declaration> expected = {
        {0, 0, 15, 0x7, 0, 0},
        {1, 0, 0, 0x3, 0, 1},
        {2, 0, 16, 0x4, 0, 0},
        // mat2, as GL captures it: column 0 x and y, then column 1 x and y.
        {3, 0, 17, 0x1, 0, 0},
        {4, 0, 17, 0x2, 0, 0},
        {5, 0, 18, 0x1, 0, 0},
        {6, 0, 18, 0x2, 0, 0},
        // dvec3: x and y on the first register, z on the next.
        {7, 0, 19, 0xF, 0, 0},
        {8, 0, 20, 0x3, 0, 0}};
    EXPECT_EQ(g_declarations, expected);
    EXPECT_EQ(record_->declarationCount, expected.size());
    EXPECT_EQ(record_->strides[0], 12u + 8 + 4 + 16 + 24);
    // A configuration outside 0-3 declares nothing.
    g_declarations.clear();
    record_->stageLayout.pipelineConfiguration = 5;
    ProgramXfb::EmitStreamOutputDeclarations(record_, nullptr);
    EXPECT_TRUE(g_declarations.empty());
}

TEST_F(ProgramXfbTest, NextBufferRestartsTheIndexOnlyForANewStream) {
    table_.entries = {Varying("a", kTypeFloat, 4, 1, 1, {Word(1)}),
                      Varying("b", kTypeFloat, 4, 1, 1, {Word(2)}),
                      Varying("c", kTypeFloat, 4, 1, 1, {Word(3)}, 1)};
    ASSERT_EQ(Set({"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c"}), 0u);
    ASSERT_TRUE(Link());
    ProgramXfb::EmitStreamOutputDeclarations(record_, nullptr);
    ASSERT_EQ(g_declarations.size(), 3u);
    EXPECT_EQ(g_declarations[1].index, 1u);  // same stream: no restart
    EXPECT_EQ(g_declarations[2].index, 0u);
    EXPECT_EQ(g_declarations[2].stream, 1u);
    EXPECT_EQ(record_->declarationsPerStream[0], 2u);
    EXPECT_EQ(record_->declarationsPerStream[1], 1u);
}

// The stage layout closing the payload: five flags, the pipeline
// configuration and 32 output registers.
constexpr size_t kStageLayoutBytes = 5 + 4 + 4 * 32;

// The payload written by one pass and read by another.
std::vector<uint8_t> Write(const ProgramXfb* record) {
    uint64_t size = 0;
    ProgramXfb::CountBinarySize(record, &size);
    std::vector<uint8_t> bytes(size);
    BinaryStream stream = BinaryStream::Writer(bytes.data(), size);
    ProgramXfb::WriteBinary(record, &stream);
    EXPECT_TRUE(stream.ok);
    EXPECT_EQ(stream.remaining, 0u);  // the size matches what is written
    return bytes;
}

TEST_F(ProgramXfbTest, BinaryRoundTrip) {
    table_.entries = {Varying("abc", kTypeFloat, 4, 1, 1, {Word(1)})};
    ASSERT_EQ(Set({"abc"}), 0u);
    ASSERT_TRUE(Link());
    const uint64_t record = 121 + 3 + 4;
    EXPECT_EQ(Write(record_).size(),
              20 + (12 + record) + (16 + 3) + 8 + 13 + kStageLayoutBytes);

    table_.entries.push_back(Varying("m", kTypeFloat, 2, 2, 1, {Word(7), Word(8)}, 0));
    ASSERT_EQ(Set({"abc", "gl_SkipComponents3", "gl_NextBuffer", "m"}), 0u);
    ASSERT_TRUE(Link());
    // The stages the capture reads and the output map come back as saved.
    ProgramStageLayout& layout = record_->stageLayout;
    layout.hasVertexStage = 1;
    layout.hasGeometryStage = 1;
    layout.pipelineConfiguration = 1;
    layout.fromEntryStart = 1;
    layout.outputMap.assign(32, -1);
    layout.outputMap[7] = 3;
    layout.outputMap[31] = 1;
    const std::vector<uint8_t> bytes = Write(record_);
    ProgramXfb* loaded = CreateProgramXfb(nullptr);
    ASSERT_NE(loaded, nullptr);
    BinaryStream stream = BinaryStream::Reader(bytes.data(), bytes.size());
    EXPECT_TRUE(ProgramXfb::ReadBinary(loaded, nullptr, &stream));
    EXPECT_TRUE(ProgramXfb::IsValid(loaded));
    EXPECT_EQ(loaded->needsResolve, 1);
    EXPECT_EQ(loaded->count, 4u);
    EXPECT_EQ(loaded->names[1], "gl_SkipComponents3");
    EXPECT_EQ(loaded->names[3], "m");
    EXPECT_EQ(loaded->entries[3].buffer, 1u);
    ASSERT_NE(loaded->records[3], nullptr);
    EXPECT_EQ(loaded->records[3]->words, (std::vector<uint32_t>{Word(7), Word(8)}));
    EXPECT_EQ(loaded->records[3]->descriptor.rows, 2);
    EXPECT_EQ(loaded->bufferCount, 2u);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(loaded->strides[b], record_->strides[b]);
    EXPECT_EQ(loaded->stageLayout.hasVertexStage, 1);
    EXPECT_EQ(loaded->stageLayout.separable, 0);
    EXPECT_EQ(loaded->stageLayout.hasGeometryStage, 1);
    EXPECT_EQ(loaded->stageLayout.hasTessEvaluationStage, 0);
    EXPECT_EQ(loaded->stageLayout.pipelineConfiguration, 1);
    EXPECT_EQ(loaded->stageLayout.fromEntryStart, 1);
    EXPECT_EQ(loaded->stageLayout.outputMap, layout.outputMap);
    EXPECT_EQ(Write(loaded), bytes);
    DestroyProgramXfb(loaded);
}

TEST_F(ProgramXfbTest, BadBinariesAreRefused) {
    table_.entries = {Varying("abc", kTypeFloat, 4, 1, 1, {Word(1)})};
    ASSERT_EQ(Set({"abc"}), 0u);
    ASSERT_TRUE(Link());
    const std::vector<uint8_t> good = Write(record_);
    const auto read = [&](std::vector<uint8_t> bytes) {
        ProgramXfb* loaded = CreateProgramXfb(nullptr);
        BinaryStream stream = BinaryStream::Reader(bytes.data(), bytes.size());
        const bool ok =
            ProgramXfb::ReadBinary(loaded, nullptr, &stream) && ProgramXfb::IsValid(loaded);
        DestroyProgramXfb(loaded);
        return ok;
    };
    EXPECT_TRUE(read(good));
    for (size_t cut : {size_t{3}, size_t{40}, good.size() - 1}) {
        EXPECT_FALSE(read(std::vector<uint8_t>(good.begin(), good.begin() + cut))) << cut;
    }
    const auto patched = [&](size_t at, uint64_t value, size_t width) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> 8 * i);
        return bytes;
    };
    EXPECT_FALSE(read(patched(4, 200, 4)));                           // more entries than the table
    EXPECT_FALSE(read(patched(0, GL_RGBA, 4)));                       // no buffer mode
    EXPECT_FALSE(read(patched(20 + 12 + 88, uint64_t{1} << 40, 8)));  // a name past the end
    // The varying record's flag and kind are checked like the varying
    // table's: the flags (bits 0 and 1) after the name "abc", the kind after
    // its one word.
    const size_t flag = 20 + 12 + 88 + 8 + 3;
    EXPECT_TRUE(read(patched(flag, 3, 1)));
    EXPECT_FALSE(read(patched(flag, 4, 1)));
    EXPECT_TRUE(read(patched(flag + 1 + 8 + 4, 30, 4)));
    EXPECT_FALSE(read(patched(flag + 1 + 8 + 4, 31, 4)));
    EXPECT_FALSE(read(patched(flag + 1 + 8 + 4, static_cast<uint32_t>(-1), 4)));
    const size_t bufferCount = good.size() - kStageLayoutBytes - 13 - 4;
    EXPECT_FALSE(read(patched(bufferCount, 5, 4)));
    // The stage layout at the end: five flags of 0 or 1, a pipeline
    // configuration of 0-3, output registers of -1 to 63.
    const size_t layout = good.size() - kStageLayoutBytes;
    for (size_t flag = 0; flag < 5; ++flag) {
        EXPECT_TRUE(read(patched(layout + flag, 1, 1))) << flag;
        EXPECT_FALSE(read(patched(layout + flag, 2, 1))) << flag;
    }
    EXPECT_TRUE(read(patched(layout + 5, 3, 4)));
    EXPECT_FALSE(read(patched(layout + 5, 4, 4)));
    EXPECT_FALSE(read(patched(layout + 5, static_cast<uint32_t>(-1), 4)));
    EXPECT_TRUE(read(patched(layout + 9 + 4 * 31, 63, 4)));
    EXPECT_FALSE(read(patched(layout + 9 + 4 * 31, 64, 4)));
    EXPECT_FALSE(read(patched(layout + 9, static_cast<uint32_t>(-2), 4)));
    // Separate mode with fewer varyings than entries.
    ASSERT_EQ(Set({"abc"}, GL_SEPARATE_ATTRIBS), 0u);
    record_->varyingCount = 0;
    EXPECT_FALSE(ProgramXfb::IsValid(record_));
}

}  // namespace
