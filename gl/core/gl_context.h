// The GL context record: the state every GL entry point works on. Each
// subsystem keeps its part of the state in a sub-record of its own, held here
// by value or by pointer.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "dri/context_request.h"
#include "dri/dispatch_records.h"
#include "dri/version_tables.h"
#include "gl/arb/fixed_function_programs.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/context_state_word.h"
#include "gl/core/context_sub_records.h"
#include "gl/core/debug_output.h"
#include "gl/core/feedback_capture.h"
#include "gl/core/framebuffer.h"
#include "gl/dlist/display_list_hooks.h"
#include "gl/dlist/display_list_state.h"
#include "gl/draw/draw_call_record.h"
#include "gl/draw/evaluators.h"
#include "gl/draw/immediate_store_records.h"
#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/convert/pixel_path_hooks.h"
#include "gl/pixel/pixel_state.h"
#include "gl/query/active_queries.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/fixed_function_state.h"
#include "gl/texture/named_buffer_texture.h"
#include "gl/texture/texture_bindings.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/vertex_fetch_state.h"

struct BoundingBoxCache;
struct CommandBuffer;
struct CompilerPool;
struct ContextWrapper;
struct ObjectNamespace;
struct OsDevice;
class QueryContextState;
struct ScreenHelper;
struct TransformFeedbackObject;
struct WinsysFramebuffer;

// Every context record is placed in a block of this size at its first 64-byte
// boundary.
inline constexpr size_t kGLContextBlockSize = 428032;

inline constexpr int kContextExtensionCount = 236;

// Bits of the context state word.
inline constexpr uint64_t kStateInsideBeginEnd = uint64_t{1} << 13;
inline constexpr uint64_t kStateFramebufferBindingChanged = uint64_t{1} << 29;

struct PassThroughShaderNames {
    uint32_t tessControl;
    uint32_t tessEval;
};

struct GLContext {
    void* block;  // start of the allocation that holds the record
    ContextWrapper* wrapper;
    ScreenHelper* screenHelper;
    uint8_t firstBindDone;  // viewport and scissor set by the first make-current
    uint8_t clearedState[2];
    uint32_t creationWord;  // 1 once creation has filled the record

    // Primitive mode, glBegin/glEnd flags and the dirty groups.
    uint64_t stateWord;
    // Program-state dirty words A to D: what a program change leaves to be
    // sent again.
    uint32_t programStateDirty[4];
    int32_t stripJoinMarker;  // cleared by every state entry point
    uint32_t allowedPrimitiveMask;
    uint32_t allowedPrimitiveWord;

    // Versions, extensions and strings (filled at creation).
    const char* vendorString;
    const char* rendererString;
    uint8_t extensionEnables[kContextExtensionCount];
    char* extensionString;  // built on first query, freed with the context
    int32_t enabledExtensionCount;
    float depthScale;
    ContextRequest request;
    ContextLimits limits;

    GLenum pendingError;

    // Window-system framebuffers of the drawables the context is current on.
    WinsysFramebuffer* drawHolder;
    WinsysFramebuffer* readHolder;
    uint32_t revalidationStamp;

    // The table in effect, then the context's own copies (desktop contexts).
    const DispatchRecord* currentDispatch;
    DispatchRecord execDispatch;
    DispatchRecord compileDispatch;
    DispatchRecord compileExecDispatch;

    // Sub-records built by InitContextSubRecords, in that order.
    ArbProgramState arbProgramState;
    FixedFunctionProgramSlots programSlots;
    ImageUnit imageUnits[kImageUnitCount];
    VertexArrayState vertexArrayState;
    AttributeUploadStore attributeStores[kAttributeStoreCount];
    CompilerContextState compilerState;
    BuiltinNameMaps builtinNames;
    DebugOutputState debugOutput;
    ContextGLState glState;
    ContextDeviceBlock device;
    BufferContextState bufferState;

    // Object namespaces (null when they could not be created).
    ObjectNamespace* samplers;
    ObjectNamespace* textures;
    ObjectNamespace* displayLists;  // desktop contexts only
    ObjectNamespace* arbPrograms;
    ObjectNamespace* buffers;
    ObjectNamespace* vertexArrays;
    ObjectNamespace* transformFeedbacks;
    ObjectNamespace* framebuffers;       // used by the core entry points
    ObjectNamespace* framebuffersOwned;  // used by the EXT entry points; same namespace
    ObjectNamespace* renderbuffers;
    ObjectNamespace* renderbuffersOwned;
    ObjectNamespace* syncs;
    ObjectNamespace* queries;
    ObjectNamespace* secondQueries;
    QueryContextState* queryState;  // null only while the context is built
    void* perfQueryManager;
    void* programNamespaceHolder;
    void* programBinding;
    void* currentProgramState;
    void* pipelineNamespaceHolder;
    void* drawFramebuffer;
    void* readFramebuffer;
    uint8_t renderbufferBound;
    void* boundRenderbuffer;
    FramebufferContextState framebufferState;

    // The screen's version-table override (0: the request's own row).
    int32_t versionOverride;

    // The bound transform feedback object, and the referenced object whose
    // write offsets the hardware registers still hold (null when none).
    TransformFeedbackObject* boundTransformFeedback;
    TransformFeedbackObject* offsetHolder;
    uint8_t vertexBufferCoherencyChecked;
    uint8_t streamOutputDeclarationStale;  // the query layout replaced the program's
    ActiveQueryState activeQueries;
    BasisCache evaluatorBases[2];        // the u (and 1D) and the v basis of evaluators
    BoundingBoxCache* boundingBoxCache;  // null while the culling is off
    // The GLSL compiler of this context; the current-compiler-pool slot
    // follows it.
    GlslCompiler glslCompiler;
    CompilerPool* compilerPool;
    // The hidden pass-through tessellation shaders links attach, made on
    // first need (0: none yet).
    PassThroughShaderNames passThroughShaders;
    void* pendingPrimitives;
    void* tessellationBlock;  // allocation holding the tessellation state
    void* tessellationState;  // 16-byte aligned inside tessellationBlock
    void* computeDispatch;
    // Conditional rendering is on: predicated GPU work is skipped when the
    // query's result says so.
    uint8_t renderPredicateActive;
    void* atomicCounterBindings;
    void* uniformBufferBindings;
    void* shaderStorageBindings;

    uint8_t shared;  // objects shared with another context
    uint8_t pointSmoothUnavailable;
    int32_t fastPathRecord;  // index of the claimed fast-path record, or -1
    DisplayListHooks dlistHooks;
    DisplayListCompileState dlistCompile;
    void* uniformManager;
    // Set: a stage instance's constant upload first resets the vertex or
    // fragment stage's hardware constant-buffer slot to none.
    uint8_t constantBufferSlotMode;
    ValidationState validation;
    DrawPathState draw;
    // Immediate mode, draw concatenation and the vertex fetch's own state.
    ImmediateVertexStore immediate;
    ConcatenatedDrawStore concatenated;
    VertexFetchState vertexFetch;

    // Fixed-function state read by derived-state validation, and the
    // hardware state that follows the draw framebuffer and the viewports.
    FixedFunctionState fixedState;
    DrawBufferState drawBufferState;
    HwFramebufferShadow hwFramebuffer;
    NamedBufferBinding namedBufferBinding;  // texture from drawable
    FeedbackCapture feedbackCapture;        // GL_FEEDBACK and GL_SELECT draws
    TextureBindings textureBindings;        // per unit and target
    // The pixel state: stores, transfer, maps, conversion pipeline.
    PixelContext pixelStore;
    // While a raster-position pixel rectangle draws: 1 it samples a given
    // surface, 2 the read buffer (at texture unit 13); 0 otherwise. The
    // texture-environment program key reads it.
    int32_t pixelRectangleKind;
};
