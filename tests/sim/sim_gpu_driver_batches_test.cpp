// The simulated GPU runs the batches the driver submits, through the test
// loader and pelo7_dri.so: it knows every command of them, the draws
// included, so each batch reaches its end.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

class GpuDriverBatchesTest : public LoaderScreenTest {
  protected:
    void SetUpTriangleDraw(const char* source);
    // A linked program of the fragment shader `source` alone, or 0.
    static GLuint FragmentProgram(const char* source);
    // Flushes, draws the triangle and flushes again: the draw's one batch,
    // decoded.
    void DrawTriangle(const simk_batch** b, DecodedBatch* decoded) {
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        Gl<void()>("glFlush");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(simk_batch_count(fd_), first + 1);
        *b = simk_get_batch(fd_, first);
        *decoded = DecodeBatch((*b)->bytes, (*b)->batch_len);
        ASSERT_EQ(decoded->error, "");
    }
};

TEST_F(GpuDriverBatchesTest, EveryBatchRunsToItsEnd) {
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        Gl<void()>("glFlush");  // the context's first batch, without a draw
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.25f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Gl<void()>("glFlush");
        Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, -1.0f, 0.0f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 1.0f, -1.0f, 0.0f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.0f, 1.0f, 0.0f);
        Gl<void()>("glEnd");
        Gl<void()>("glFlush");
        const size_t count = simk_batch_count(fd_);
        ASSERT_GE(count, 2u);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("batch " + std::to_string(i));
            const simk_batch* b = simk_get_batch(fd_, i);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->gpu_ended) << b->gpu_fault;
            EXPECT_EQ(b->gpu_fault, nullptr);
            EXPECT_GT(b->gpu_commands, 0u);
        }
        CloseScreen();
    }
}

// After each batch the GPU has run, the stamp words the driver's batches
// write hold what those batches wrote last: the end-of-batch stamp at + 0,
// the last other stamp at + 8 and the submitted-batch counter at + 24,
// computed on the host from the recorded batches' post-sync pipeline-syncs
// and 64-bit memory-immediates.
TEST_F(GpuDriverBatchesTest, StampWordsHoldTheLastValuesTheBatchesWrote) {
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        std::map<uint64_t, uint64_t> written;  // GPU address -> last 64-bit value
        const std::function<void()> steps[] = {
            [] {},
            [] {
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.5f, 0.0f, 0.25f,
                                                             1.0f);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            },
            [] {
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                Gl<void(GLfloat, GLfloat)>("glVertex2f", -1.0f, -1.0f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 1.0f, -1.0f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 1.0f);
                Gl<void()>("glEnd");
            },
            [] { Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT}); },
            [] { Gl<void()>("glFinish"); },
        };
        size_t checked[3] = {};  // batches that showed + 0, + 8, + 24
        for (const auto& step : steps) {
            const size_t first = simk_batch_count(fd_);
            step();
            Gl<void()>("glFlush");
            const size_t count = simk_batch_count(fd_);
            for (size_t n = first; n < count; ++n) {
                SCOPED_TRACE("batch " + std::to_string(n));
                const simk_batch* b = simk_get_batch(fd_, n);
                ASSERT_TRUE(b->gpu_ended) << b->gpu_fault;
                const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
                ASSERT_EQ(batch.error, "");
                uint64_t endStamp = 0;
                for (const BatchCommand& c : batch.commands) {
                    const std::string name = c.name;
                    const bool postSync = name == "pipeline-sync" && c.Field(1, 14, 2) == 1;
                    const bool store = name == "memory-immediate" && c.dwords.size() == 5;
                    if (!postSync && !store) continue;
                    // Both take a 32-bit address in dword 2.
                    if (store) {
                        EXPECT_EQ(c[1], 0u);
                    }
                    const uint64_t address = c[2];
                    written[address] = c[3] | uint64_t{c[4]} << 32;
                    // The batch's last fence stamp (dword 1 0x00105021, bit 24
                    // the address space) is the end-of-batch stamp; stalls
                    // stamped after it write + 8.
                    if (postSync && (c[1] & ~(1u << 24)) == 0x00105021) endStamp = address;
                }
                ASSERT_NE(endStamp, 0u);
                const simk_exec_object* stamps = nullptr;
                for (size_t o = 0; o < b->object_count; ++o) {
                    const simk_exec_object& object = b->objects[o];
                    if (endStamp >= object.gpu_address &&
                        endStamp < object.gpu_address + object.size)
                        stamps = &object;
                }
                ASSERT_NE(stamps, nullptr);
                ASSERT_EQ(endStamp, stamps->gpu_address) << "the end stamp is not at + 0";
                // The first batch writes no counter: the next one does.
                for (size_t k = 0; k < 3; ++k) {
                    const uint64_t at = k == 0 ? 0 : k == 1 ? 8 : 24;
                    const auto it = written.find(stamps->gpu_address + at);
                    if (it == written.end()) continue;
                    uint64_t stored = 0;
                    ASSERT_EQ(simk_bo_read(fd_, stamps->handle, at, &stored, 8), 0);
                    EXPECT_EQ(stored, it->second) << "at + " << at;
                    ++checked[k];
                }
            }
        }
        for (size_t k = 0; k < 3; ++k) EXPECT_GE(checked[k], 3u) << "word " << k;
        CloseScreen();
    }
}

// An indirect dispatch through an OpenGL ES 3.1 context: the GPU loads the
// group counts from the indirect buffer into registers 0x2500-0x2508 and
// has the kernel address stored into the interface descriptor before the
// descriptor load, then runs the walker to the batch's end.
TEST_F(GpuDriverBatchesTest, AnIndirectDispatchLoadsItsGroupCountsAndDescriptor) {
    const char* source =
        "#version 310 es\nlayout(local_size_x = 8) in;\n"
        "layout(std430, binding = 0) buffer B { uint v[]; };\n"
        "void main() { v[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u; }\n";
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 1}));
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_COMPUTE_SHADER});
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        ASSERT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", program);
        GLuint buffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, buffers);
        const uint32_t zeros[64] = {};
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_SHADER_STORAGE_BUFFER}, buffers[0]);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLsizeiptr{sizeof zeros}, zeros,
            GLenum{GL_STATIC_DRAW});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER}, 0,
                                         buffers[0]);
        const uint32_t counts[4] = {0, 3, 2, 1};
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_DISPATCH_INDIRECT_BUFFER}, buffers[1]);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_DISPATCH_INDIRECT_BUFFER}, GLsizeiptr{sizeof counts}, counts,
            GLenum{GL_STATIC_DRAW});
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLintptr)>("glDispatchComputeIndirect", GLintptr{4});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void()>("glFlush");
        ASSERT_EQ(simk_batch_count(fd_), first + 1);
        const simk_batch* b = simk_get_batch(fd_, first);
        EXPECT_TRUE(b->gpu_ended) << b->gpu_fault;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(simk_gpu_register(fd_, b->context_id, 0x2500 + 4 * i), counts[1 + i]);
        }
        // The 32-bit memory-immediate before the descriptor load: its data is
        // relocated to the kernel; after the run its address holds it.
        bool found = false;
        for (size_t i = 0; i < b->reloc_count && !found; ++i) {
            const simk_reloc& r = b->relocs[i];
            if (r.object_handle != b->batch_handle || r.offset < b->batch_start_offset + 12)
                continue;
            const uint64_t at = r.offset - b->batch_start_offset;
            uint32_t header = 0, address = 0;
            std::memcpy(&header, b->bytes + at - 12, 4);
            std::memcpy(&address, b->bytes + at - 4, 4);
            if ((header & ~(1u << 22)) != 0x10000002) continue;
            found = true;
            for (size_t o = 0; o < b->object_count; ++o) {
                const simk_exec_object& object = b->objects[o];
                if (address < object.gpu_address || address >= object.gpu_address + object.size) {
                    continue;
                }
                uint32_t stored = 0;
                ASSERT_EQ(
                    simk_bo_read(fd_, object.handle, address - object.gpu_address, &stored, 4), 0);
                EXPECT_EQ(stored, static_cast<uint32_t>(r.written));
            }
        }
        EXPECT_TRUE(found) << "no kernel-address store";
        CloseScreen();
    }
}

// Binds a screen, a program of the vertex-array position and the fragment
// shader `source`, a triangle in a buffer and a 32x32 RGBA8 framebuffer.
GLuint GpuDriverBatchesTest::FragmentProgram(const char* source) {
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_FRAGMENT_SHADER});
    Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
    Gl<void(GLuint)>("glCompileShader", shader);
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    return linked == GL_TRUE ? program : 0;
}

void GpuDriverBatchesTest::SetUpTriangleDraw(const char* source) {
    ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    const GLuint program = FragmentProgram(source);
    ASSERT_NE(program, 0u);
    Gl<void(GLuint)>("glUseProgram", program);
    const float corners[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                      GLsizeiptr{sizeof corners}, corners,
                                                      GLenum{GL_STATIC_DRAW});
    Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3, GLenum{GL_FLOAT}, 0,
                                                  nullptr);
    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    GLuint framebuffer = 0, renderbuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                               GLenum{GL_RGBA8}, 32, 32);
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER},
                                             renderbuffer);
}

// The last command of the name before the batch's first primitive.
const BatchCommand* FindBeforePrimitive(const DecodedBatch& batch, const std::string& name) {
    const BatchCommand* found = nullptr;
    for (const BatchCommand& command : batch.commands) {
        if (command.name == std::string("primitive")) break;
        if (command.name == name) found = &command;
    }
    return found;
}

// The payload the windower announces is the one each fragment kernel was
// compiled for: the hardware delivers the thread header and one register
// per half, then per half each announced barycentric set (two registers
// per value width), the source depth and the source W, and the kernel's
// own data starts at the dispatch start register after them. A shader
// reading a colour needs one barycentric set, the perspective one; one
// reading gl_FragCoord's z and w needs the source depth and W too, and the
// linear set of the position input beside the colour's.
TEST_F(GpuDriverBatchesTest, TheWindowerAnnouncesThePayloadOfTheFragmentKernel) {
    struct Case {
        const char* source;
        int sets;  // barycentric sets, windower dword 1 bits 11-16
        bool depthAndW;
    };
    const Case cases[] = {
        {"void main() { gl_FragColor = gl_Color; }\n", 1, false},
        {"void main() { gl_FragColor = gl_Color * vec4(gl_FragCoord.zw, 1.0, 1.0); }\n", 2, true},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ": " + c.source);
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            ASSERT_NO_FATAL_FAILURE(SetUpTriangleDraw(c.source));
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
            const simk_batch* b = nullptr;
            DecodedBatch batch;
            ASSERT_NO_FATAL_FAILURE(DrawTriangle(&b, &batch));
            const BatchCommand* windower = FindBeforePrimitive(batch, "windower");
            const BatchCommand* fragment = FindBeforePrimitive(batch, "fragment-shader");
            ASSERT_NE(windower, nullptr);
            ASSERT_NE(fragment, nullptr);
            EXPECT_EQ(std::popcount(windower->Field(1, 11, 6)), c.sets);
            EXPECT_EQ(windower->Field(1, 19, 1), c.depthAndW ? 1u : 0u);  // source W
            EXPECT_EQ(windower->Field(1, 20, 1), c.depthAndW ? 1u : 0u);  // source depth
            EXPECT_EQ(windower->Field(1, 29, 1), 1u);                     // dispatch
            const uint32_t sets = std::popcount(windower->Field(1, 11, 6));
            const uint32_t extra = windower->Field(1, 19, 1) + windower->Field(1, 20, 1);
            const uint32_t offsets = fragment->Field(4, 3, 2) != 0 ? 1 : 0;
            const uint32_t enables = fragment->Field(4, 0, 3);
            ASSERT_NE(enables & 3, 0u) << "neither SIMD8 nor SIMD16 enabled";
            // SIMD8 takes slot 0; SIMD16 slot 2 beside another width, else 0.
            // Slot 0's start register is dword 5 bits 16-22, slot 2's bits 0-6.
            for (uint32_t width = 0; width < 2; ++width) {
                if ((enables >> width & 1) == 0) continue;
                SCOPED_TRACE("SIMD" + std::to_string(8 << width));
                const bool slot2 = width == 1 && (enables & 5) != 0;
                const uint32_t r = width + 1;  // registers per value
                EXPECT_EQ(fragment->Field(5, slot2 ? 0 : 16, 7),
                          2 + 2 * r * sets + r * extra + offsets);
            }
            CloseScreen();
        }
    }
}

// The shade model chooses the colour's interpolation in the fragment
// variant the draw selects: smooth reads the perspective barycentric set,
// flat reads none (the colour is the provoking vertex's). Each change of
// shade model selects the other variant.
TEST_F(GpuDriverBatchesTest, TheShadeModelSelectsTheColourInterpolationOfTheVariant) {
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(SetUpTriangleDraw("void main() { gl_FragColor = gl_Color; }\n"));
        struct Draw {
            GLenum model;
            uint32_t sets;  // windower dword 1 bits 11-16
        };
        const Draw draws[] = {{GL_SMOOTH, 1u}, {GL_FLAT, 0u}, {GL_SMOOTH, 1u}};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Gl<void()>("glFlush");
            const size_t first = simk_batch_count(fd_);
            Gl<void(GLenum)>("glShadeModel", draws[i].model);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            Gl<void()>("glFlush");
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_EQ(simk_batch_count(fd_), first + 1);
            const simk_batch* b = simk_get_batch(fd_, first);
            const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
            ASSERT_EQ(batch.error, "");
            const BatchCommand* windower = FindBeforePrimitive(batch, "windower");
            const BatchCommand* fragment = FindBeforePrimitive(batch, "fragment-shader");
            ASSERT_NE(windower, nullptr);
            ASSERT_NE(fragment, nullptr);
            EXPECT_EQ(windower->Field(1, 11, 6), draws[i].sets);
        }
        CloseScreen();
    }
}

// The windower's thread dispatch (dword 1 bit 29) is off for a draw that
// writes no colour channel, kills no pixel and tests no alpha. Each input
// of that rule changed between two draws of one batch re-emits the
// windower with dispatch on: colour masks written again (by each call that
// sets them), and, with every channel still masked, the alpha test.
TEST_F(GpuDriverBatchesTest, EachInputOfTheThreadDispatchReEmitsTheWindower) {
    using Mask = void(GLboolean, GLboolean, GLboolean, GLboolean);
    using IndexedMask = void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean);
    struct Case {
        const char* what;
        bool indexed;  // masked with glColorMaski(0) rather than glColorMask
        void (*change)();
    };
    const Case cases[] = {
        {"glColorMask", false,
         []() { Gl<Mask>("glColorMask", GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1}); }},
        {"glColorMask red", false,
         []() { Gl<Mask>("glColorMask", GLboolean{1}, GLboolean{0}, GLboolean{0}, GLboolean{0}); }},
        {"glColorMaski", true,
         []() {
             Gl<IndexedMask>("glColorMaski", GLuint{0}, GLboolean{0}, GLboolean{0}, GLboolean{0},
                             GLboolean{1});
         }},
        {"glPopAttrib", false, []() { Gl<void()>("glPopAttrib"); }},
        {"alpha test", false, []() { Gl<void(GLenum)>("glEnable", GLenum{GL_ALPHA_TEST}); }},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ": " + c.what);
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            ASSERT_NO_FATAL_FAILURE(
                SetUpTriangleDraw("void main() { gl_FragColor = gl_Color; }\n"));
            Gl<void(GLbitfield)>("glPushAttrib", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void()>("glFlush");
            const size_t first = simk_batch_count(fd_);
            if (c.indexed) {
                Gl<IndexedMask>("glColorMaski", GLuint{0}, GLboolean{0}, GLboolean{0}, GLboolean{0},
                                GLboolean{0});
            } else {
                Gl<Mask>("glColorMask", GLboolean{0}, GLboolean{0}, GLboolean{0}, GLboolean{0});
            }
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            c.change();
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            Gl<void()>("glFlush");
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_EQ(simk_batch_count(fd_), first + 1);
            const simk_batch* b = simk_get_batch(fd_, first);
            const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
            ASSERT_EQ(batch.error, "");
            // The last windower before each of the two primitives.
            const BatchCommand* windowers[2] = {};
            int draw = 0;
            for (const BatchCommand& command : batch.commands) {
                if (command.name == std::string("primitive") && ++draw == 2) break;
                if (command.name == std::string("windower")) windowers[draw] = &command;
            }
            ASSERT_EQ(draw, 2);
            ASSERT_NE(windowers[0], nullptr);
            EXPECT_EQ(windowers[0]->Field(1, 29, 1), 0u);
            ASSERT_NE(windowers[1], nullptr) << "the windower is not re-emitted";
            EXPECT_EQ(windowers[1]->Field(1, 29, 1), 1u);
            CloseScreen();
        }
    }
}

// A uniform read by the fragment kernel is pushed: the fragment
// push-constant command of the draw names at least one 32-byte unit, and
// the dynamic state it points at holds the uniform's value, which the
// simulated GPU hands the kernel from its dispatch start register.
TEST_F(GpuDriverBatchesTest, AFragmentUniformIsPushedWithTheDraw) {
    const float colour[4] = {0.2f, 0.6f, 0.8f, 1.0f};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(
            SetUpTriangleDraw("uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n"));
        GLint program = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &program);
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glUniform4f",
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", GLuint(program), "colour"),
            colour[0], colour[1], colour[2], colour[3]);
        const simk_batch* b = nullptr;
        DecodedBatch batch;
        ASSERT_NO_FATAL_FAILURE(DrawTriangle(&b, &batch));
        const BatchCommand* push = FindBeforePrimitive(batch, "fragment-push-constants");
        ASSERT_NE(push, nullptr);
        EXPECT_GE(push->Field(1, 0, 16), 1u);
        // The dynamic-state base: dword 3 of the driver's (last) state-base
        // address before the draw, relocated to the heap's object.
        const BatchCommand* base = FindBeforePrimitive(batch, "state-base-address");
        ASSERT_NE(base, nullptr);
        const simk_reloc* heap = nullptr;
        for (size_t r = 0; r < b->reloc_count; ++r) {
            if (b->relocs[r].object_handle == b->batch_handle &&
                b->relocs[r].offset == b->batch_start_offset + base->offset + 12) {
                heap = &b->relocs[r];
            }
        }
        ASSERT_NE(heap, nullptr);
        float pushed[4] = {};
        ASSERT_EQ(
            simk_bo_read(fd_, heap->target_handle,
                         (heap->delta & ~0xFFFull) + ((*push)[3] & ~0x1Fu), pushed, sizeof pushed),
            0);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(pushed[c], colour[c]) << c;
        CloseScreen();
    }
}

}  // namespace
