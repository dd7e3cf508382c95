#include "dri/gl_context.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "dri/context.h"
#include "dri/context_request.h"
#include "dri/dispatch_records.h"
#include "dri/drawable.h"
#include "dri/frame_buffer_configs.h"
#include "dri/glsl_host_adapter.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/arb/arb_program.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/screen_helper.h"
#include "gl/core/state_validation.h"
#include "gl/core/sync_objects.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/draw/fast_path_records.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/feedback/feedback_capture.h"
#include "gl/feedback/feedback_primitives.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/query/perf/perf_query_objects.h"
#include "gl/query/query_objects.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/viewports.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/texture_bindings.h"
#include "hw/hw_context_setup.h"
#include "hw/shadow_updates.h"
#include "os/allocation.h"
#include "os/command_buffer.h"
#include "os/hardware_feature_record.h"
#include "os/os_device.h"

static_assert(sizeof(GLContext) + 64 <= kGLContextBlockSize);

// CreateContextNamespaces that also tells its caller about memory failures.
static void CreateContextNamespacesNoting(GLContext* context, bool* outOfMemory);

namespace {
constexpr size_t kPendingPrimitiveSize = 64;
constexpr size_t kBindingTableSize = 64;
constexpr size_t kComputeDispatchSize = 64;
constexpr uint32_t kAllPrimitiveModes = 0x7fff;

void* AllocateZeroed(size_t size) {
    void* memory = AllocateMemoryNoThrow(size, kNoThrow);
    if (memory != nullptr) std::memset(memory, 0, size);
    return memory;
}

// Places a value-initialised record at the first 64-byte boundary of a
// zeroed block.
GLContext* AllocateContextRecord() {
    void* block = AllocateZeroed(kGLContextBlockSize);
    if (block == nullptr) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
    GLContext* context = nullptr;
    try {
        context = new (reinterpret_cast<void*>(aligned)) GLContext{};
    } catch (const std::bad_alloc&) {
        FreeMemory(block);
        return nullptr;
    }
    context->block = block;
    context->fastPathRecord = -1;
    return context;
}

void FreeContextRecord(GLContext* context) {
    void* block = context->block;
    context->~GLContext();
    FreeMemory(block);
}

// The per-context records allocated before the device binding.
bool AllocateEarlyRecords(GLContext* context) {
    context->pendingPrimitives = AllocateZeroed(kPendingPrimitiveSize);
    context->atomicCounterBindings = AllocateZeroed(kBindingTableSize);
    context->uniformBufferBindings = AllocateZeroed(kBindingTableSize);
    context->shaderStorageBindings = AllocateZeroed(kBindingTableSize);
    context->tessellationBlock = AllocateZeroed(sizeof(TessellationState) + 15);
    context->computeDispatch = AllocateZeroed(kComputeDispatchSize);
    if (context->pendingPrimitives == nullptr || context->atomicCounterBindings == nullptr ||
        context->uniformBufferBindings == nullptr || context->shaderStorageBindings == nullptr ||
        context->tessellationBlock == nullptr || context->computeDispatch == nullptr) {
        return false;
    }
    // Binding tables hold their kind: atomic counters 10, uniform buffers 7,
    // shader storage 11.
    *static_cast<uint32_t*>(context->atomicCounterBindings) = 10;
    *static_cast<uint32_t*>(context->uniformBufferBindings) = 7;
    *static_cast<uint32_t*>(context->shaderStorageBindings) = 11;
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(context->tessellationBlock) + 15) & ~uintptr_t{15};
    context->tessellationState = reinterpret_cast<void*>(aligned);
    InitTessellationState(static_cast<TessellationState*>(context->tessellationState));
    return true;
}

void FreeEarlyRecords(GLContext* context) {
    FreeMemory(context->pendingPrimitives);
    FreeMemory(context->atomicCounterBindings);
    FreeMemory(context->uniformBufferBindings);
    FreeMemory(context->shaderStorageBindings);
    FreeMemory(context->tessellationBlock);
    FreeMemory(context->computeDispatch);
    context->pendingPrimitives = nullptr;
    context->atomicCounterBindings = nullptr;
    context->uniformBufferBindings = nullptr;
    context->shaderStorageBindings = nullptr;
    context->tessellationBlock = nullptr;
    context->tessellationState = nullptr;
    context->computeDispatch = nullptr;
}

void FreeCompilerPool(GLContext* context) {
    if (context->compilerPool == nullptr) return;
    CompilerPool::PopAll(context->compilerPool);
    CompilerPool::Destroy(context->compilerPool);
    FreeMemory(context->compilerPool);
    context->compilerPool = nullptr;
}

// Tears down a context that failed before its namespaces and device exist.
void AbandonEarlyContext(GLContext* context) {
    FreeEarlyRecords(context);
    FreeCompilerPool(context);
    TearDownContextSubRecords(context);
    FreeContextRecord(context);
}

// Desktop contexts are OpenGL 3.0 to 4.0; OpenGL ES requests are kept as
// they are.
bool IsKeptRequest(const ContextRequest& request) {
    if (request.profile == kProfileEs1 || request.profile == kProfileEs2) return true;
    return request.kind >= 11 && IsAcceptedRequestVersion(request);
}

void NormaliseRequest(GLContext* context, const ContextRequest* request) {
    if (request == nullptr) {
        InitDefaultContextRequest(&context->request);
        SetContextRobustness(&context->request, false, false);
    } else {
        if (IsKeptRequest(*request)) {
            context->request = *request;
        } else {
            InitDefaultContextRequest(&context->request);
            context->request.debug = request->debug;
        }
        SetContextRobustness(&context->request, request->robustAccess != 0,
                             request->loseContextOnReset != 0);
    }
    DeriveRequestFlags(&context->request);
    if (context->request.debug != 0) context->debugOutput.enabled = 1;
}

// Creates one namespace; a failure records GL_OUT_OF_MEMORY and leaves it null.
ObjectNamespace* NewNamespace(GLContext* context, const ObjectNamespaceKind& kind,
                              bool* outOfMemory) {
    ObjectNamespace* ns = ObjectNamespace::Create(&kind);
    if (ns == nullptr) {
        *outOfMemory = true;
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    return ns;
}

// glNewList and glEndList switch between the exec copy and a list-mode copy.
void InstallListModeDispatch(GLContext* context, const DispatchRecord* record) {
    context->currentDispatch = record;
    InstallDispatchRecord(nullptr, record);
}

void SelectDispatch(GLContext* context) {
    const ContextRequest& request = context->request;
    if (request.es2OrLater != 0) {
        context->currentDispatch = &Es2DispatchRecord();
    } else if (request.es1 != 0) {
        context->currentDispatch = &Es1DispatchRecord();
    } else {
        context->execDispatch = ExecDispatchRecord();
        context->compileDispatch = CompileDispatchRecord();
        context->compileExecDispatch = CompileExecDispatchRecord();
        context->currentDispatch = &context->execDispatch;
        // The static ES records are never patched.
        if (NeedsInvalidOperationStubs(request))
            InstallInvalidOperationStubs(&context->execDispatch);
        InstallListOptimisation(context);
    }
}

void DestroyGlslHost(GlslHost* host) {
    delete static_cast<GLContextGlslHost*>(host);
}

// The program-side records made after the device binding.
void CreateProgramRecords(GLContext* context, bool* outOfMemory) {
    context->programNamespaceHolder = ObjectNamespace::Create(&ProgramNamespaceKind());
    context->programBinding = CreateProgramBindingRecord();
    context->currentProgramState = CreateCurrentProgramState();
    // The host the context's shader compiles and program links run with.
    auto* state = static_cast<CurrentProgramState*>(context->currentProgramState);
    auto* host = new (std::nothrow) GLContextGlslHost(context);
    const bool hostInstalled =
        state != nullptr && host != nullptr &&
        CurrentProgramManager::InstallCompileHost(state, host, &DestroyGlslHost);
    if (state == nullptr) delete host;
    if (context->programNamespaceHolder == nullptr || context->programBinding == nullptr ||
        context->currentProgramState == nullptr || !hostInstalled) {
        *outOfMemory = true;
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    const int32_t directSize = GetIntSetting(Setting::ZIV_maxDirectNamesDbaseSize);
    bool pipelineFailed = false;
    context->pipelineNamespaceHolder = CreatePipelineNamespace(
        directSize > 0 ? static_cast<uint32_t>(directSize) : 0, context, &pipelineFailed);
    if (context->pipelineNamespaceHolder == nullptr || pipelineFailed) {
        *outOfMemory = true;
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    context->uniformManager = CreateContextUniformManager(context);
    if (context->uniformManager == nullptr) {
        *outOfMemory = true;
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

// The multisample-dependent state of a new context, with the rules glEnable
// applies: multisampling is active while GL_MULTISAMPLE is on (the default)
// and the config has two samples or more.
void UpdateSmoothingModes(GLContext* context, const FramebufferFormat* format) {
    const ContextRequest& request = context->request;
    if (request.deprecatedRemoved != 0 || request.es2OrLater != 0) {
        context->pointSmoothUnavailable = 1;
    }
    FramebufferContextState& fb = context->framebufferState;
    const int32_t samples = format != nullptr ? format->samples : 0;
    fb.multisampleActive =
        (context->glState.enables.multisample & kMultisampleEnable) != 0 && samples >= 2 ? 1 : 0;
    fb.sampleCount = samples >= 1 ? samples : 1;
    const bool pointSmooth = IsEnabled(context->glState, kEnablePointSmooth);
    uint8_t pointMode = 0;
    if (context->pointSmoothUnavailable == 0) {
        pointMode = fb.multisampleActive ? 1 : pointSmooth ? 2 : 0;
    }
    if (pointMode != context->device.pointSmoothMode) {
        context->device.pointSmoothMode = pointMode;
        context->stateWord |= (uint64_t{1} << 23) | (uint64_t{1} << 28);
    }
    if (HwLineAntialiasMode(context) != context->device.lineSmoothMode) UpdateHwLineWidth(context);
    UpdateHwMultisampleRasterMode(context);
    const bool active = fb.multisampleActive != 0;
    UpdateHwAlphaToCoverage(
        context, active && (context->glState.enables.multisample & kSampleAlphaToCoverage) != 0);
    UpdateHwAlphaToOne(context,
                       active && (context->glState.enables.multisample & kSampleAlphaToOne) != 0);
    UpdateHwSampleMask(context);
}

void EndContextDeviceUse(GLContext* context) {
    context->device.commandBufferInUse = 0;
    if (context->device.device != nullptr) {
        OsDevice::NoteContextReleased(context->device.device, context->device.commandBuffer);
    }
}

void ReleaseContextDeviceBlock(GLContext* context) {
    ReleaseDrawPathState(&context->draw);
    TeardownHwContext(context);
}

// Drops the context's binding of a window-system framebuffer.
void ReleaseFramebufferInContext(void** binding) {
    *binding = nullptr;
}

int32_t FramebufferWidth(const WinsysFramebuffer* winsys) {
    if (winsys->appliedWidth > 0 || winsys->drawable == nullptr) return winsys->appliedWidth;
    return winsys->drawable->buffers.width;
}

int32_t FramebufferHeight(const WinsysFramebuffer* winsys) {
    if (winsys->appliedHeight > 0 || winsys->drawable == nullptr) return winsys->appliedHeight;
    return winsys->drawable->buffers.height;
}
}  // namespace

void SetDepthScale(GLContext* context, int bits) {
    if (bits < 1) {
        context->depthScale = 1.0f;
        return;
    }
    const double range = static_cast<double>(uint64_t{1} << (bits > 62 ? 62 : bits));
    context->depthScale = static_cast<float>((range - 1.0) / range);
}

void InitContextSubRecords(GLContext* context) {
    context->allowedPrimitiveMask = 0;
    context->allowedPrimitiveWord = 0;
    InitArbProgramState(&context->arbProgramState);
    for (int unit = 0; unit < kImageUnitCount; ++unit) {
        context->imageUnits[unit] = ImageUnit{};
        context->imageUnits[unit].unit = unit;
        context->imageUnits[unit].dirty = 1;
        context->imageUnits[unit].textureStampSeen = -1;
        context->imageUnits[unit].layoutValue = 510;
    }
    InitVertexArrayState(&context->vertexArrayState);
    for (AttributeUploadStore& store : context->attributeStores) store = AttributeUploadStore{};
    InitCompilerContextState(&context->compilerState);
    InitBuiltinNameMaps(&context->builtinNames);
    InitDebugOutputState(&context->debugOutput, false);
    InitContextDeviceBlock(&context->device);
    InitValidationState(&context->validation);
    InitDrawPathState(&context->draw);
}

void TearDownContextSubRecords(GLContext* context) {
    DestroyContextDeviceBlock(context, &context->device);
    DestroyDebugOutputState(&context->debugOutput);
    ClearBuiltinNameMaps(&context->builtinNames);
    TearDownArbProgramState(&context->arbProgramState);
}

void CreateContextNamespaces(GLContext* context) {
    bool outOfMemory = false;
    CreateContextNamespacesNoting(context, &outOfMemory);
}

static void CreateContextNamespacesNoting(GLContext* context, bool* outOfMemory) {
    bool& oom = *outOfMemory;
    const ObjectNamespaceKind& plain = PlainNamespaceKind();
    context->samplers = NewNamespace(context, SamplerNamespaceKind(), &oom);
    context->textures = NewNamespace(context, TextureNamespaceKind(), &oom);
    if (context->request.es == 0) {
        context->displayLists = NewNamespace(context, DisplayListNamespaceKind(), &oom);
    }
    context->arbPrograms = NewNamespace(context, plain, &oom);
    context->buffers = NewNamespace(context, BufferNamespaceKind(), &oom);
    context->vertexArrays = NewNamespace(context, VertexArrayNamespaceKind(), &oom);
    context->transformFeedbacks = NewNamespace(context, TransformFeedbackNamespaceKind(), &oom);
    if (context->transformFeedbacks != nullptr) {
        // The default transform feedback object lives under name 0.
        if (ObjectNamespace::InsertNew(context->transformFeedbacks, context,
                                       GetTransformFeedbackKind(), 0)) {
            context->boundTransformFeedback = static_cast<TransformFeedbackObject*>(
                ObjectNamespace::Lookup(context->transformFeedbacks, 0));
        } else {
            oom = true;
            RecordGLError(context, GL_OUT_OF_MEMORY);
        }
    }
    context->offsetHolder = nullptr;
    context->framebuffers = NewNamespace(context, FramebufferNamespaceKind(), &oom);
    context->framebuffersOwned = context->framebuffers;
    context->renderbuffers = NewNamespace(context, RenderbufferNamespaceKind(), &oom);
    context->renderbuffersOwned = context->renderbuffers;
    context->syncs = NewNamespace(context, SyncNamespaceKind(), &oom);
    context->queries = NewNamespace(context, QueryNamespaceKind(), &oom);
    context->secondQueries = NewNamespace(context, PerfQueryNamespaceKind(), &oom);
}

bool BindContextDevice(GLContext* context, const FramebufferFormat* format) {
    ScreenHelper* helper = context->screenHelper;
    if (helper == nullptr || helper->device == nullptr) return false;
    // A GPU reset seen for this context replaces the screen's device.
    const uint32_t reset = OsDevice::QueryResetStatus(
        helper->device, context->device.commandBuffer != nullptr, nullptr);
    if (reset != kResetNone) {
        ReleaseDeviceUse(helper->device);
        helper->device = nullptr;
        const OsDeviceScreen binding = {ScreenHelper::GetDeviceFd(helper), helper->hardware};
        OsDevice* replacement = OsDevice::Create(&binding, -1);
        if (replacement == nullptr) return false;
        AddDeviceUse(replacement);
        helper->device = replacement;
        ClearInternalKernelTable(helper);
    }
    OsDevice* device = helper->device;
    AddDeviceUse(device);
    context->device.device = device;
    SetDepthScale(context, format != nullptr ? format->depthBits : 0);
    context->device.commandBuffer = CommandBuffer::Create(device);
    if (context->device.commandBuffer == nullptr) return false;
    context->device.commandBufferInUse = 0;
    // The device state of the context.
    ContextDeviceBlock& block = context->device;
    block.pointSmoothMode = 0;
    block.lineSmoothMode = 0;
    block.platform = device->platform;
    block.fixedVertexCache.capacity = 256;
    block.fixedVertexCache.infoFileName = "ZIV_FFVP_Cache_Info.txt";
    block.texEnvCache.capacity = 1024;
    block.texEnvCache.infoFileName = "ZIV_TexEnv_Cache_Info.txt";
    block.esContext = context->request.es;
    if (InitHwContextLimits(context) == 0) return false;
    // The batch the hardware layer writes into, and the hardware context.
    if (!BatchBuffer::Create(&block.batch, device, block.commandBuffer,
                             BuildHardwareFeatureRecord(block.platform), &device->workarounds) ||
        !BatchBuffer::SetPlatform(&block.batch, &block.platform, &device->features) ||
        !BatchBuffer::CreateOptimizer(&block.batch, block.platform, device->features.bytes)) {
        return false;
    }
    // Without a routine the context works as without the setting.
    if (GetIntSetting(Setting::ZIV_enableSystemThread) == 1) {
        BatchBuffer::CreateSystemRoutine(&block.batch);
    }
    if (!HwContext::Init(&block.hw, context)) return false;
    block.hw.esContext = context->request.es;
    // The hardware's patch size starts as the context's GL_PATCH_VERTICES,
    // which glPatchParameteri then keeps it equal to.
    if (context->tessellationState != nullptr) {
        HwContext::SetPatchVertexCount(
            &block.hw,
            static_cast<uint32_t>(
                static_cast<const TessellationState*>(context->tessellationState)->patchVertices));
    }
    return true;
}

GLContext* CreateGLContext(const GLContextOwner& owner, const FramebufferFormat* format,
                           const ContextRequest* request) {
    GLContext* context = AllocateContextRecord();
    if (context == nullptr) return nullptr;
    InitContextSubRecords(context);
    NormaliseRequest(context, request);

    auto* pool = static_cast<CompilerPool*>(AllocateMemoryNoThrow(sizeof(CompilerPool), kNoThrow));
    if (pool != nullptr) {
        CompilerPool::Init(pool, 1, 8192, 16);
        context->compilerPool = pool;
        if (!CompilerPool::Push(pool)) FreeCompilerPool(context);
    }
    if (context->compilerPool == nullptr) {
        AbandonEarlyContext(context);
        return nullptr;
    }
    if (!AllocateEarlyRecords(context)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        AbandonEarlyContext(context);
        return nullptr;
    }

    context->clearedState[0] = 0;
    context->clearedState[1] = 0;
    context->creationWord = 1;
    context->wrapper = owner.wrapper;
    context->screenHelper = owner.screenHelper;
    context->versionOverride =
        owner.screenHelper != nullptr ? owner.screenHelper->versionOverride : 0;

    InitContextLimits(context, format);
    // Later failures are noted here as well as in the pending GL error, so
    // that a context is never returned half-built.
    bool outOfMemory = false;
    CreateContextNamespacesNoting(context, &outOfMemory);
    SetExtensionsForRequest(context->request, context->extensionEnables,
                            &context->enabledExtensionCount);
    SelectDispatch(context);
    ClaimFastPathRecord(context);
    InstallPixelPipelineBuilders(context);
    SelectSpanSets(context, format);
    InitDisplayListHooks(context);
    InstallDisplayListHooks(context);
    context->dlistHooks.installDispatch = InstallListModeDispatch;

    if (!BindContextDevice(context, format)) {
        DestroyGLContext(context);
        return nullptr;
    }
    InitContextState(context, format);
    InstallFeedbackCallbacks(context);
    InstallSelectCallbacks(context);
    InstallFeedbackCapture(context);
    InitArbProgramState(context);
    InitHwFramebufferShadow(&context->hwFramebuffer);
    InitContextBufferState(context);
    CreateDefaultVertexArrayObject(context);
    SetUpImmediateVertexStore(context);
    CreateQueryContextState(context);
    CreatePerfQueryState(context);
    if (context->queryState == nullptr || context->perfQueryManager == nullptr) {
        outOfMemory = true;
    }
    CreateProgramRecords(context, &outOfMemory);

    uint32_t mask = kAllPrimitiveModes;
    if (context->boundTransformFeedback != nullptr) {
        mask &= context->boundTransformFeedback->allowedModeMask;
    }
    mask &= static_cast<TessellationState*>(context->tessellationState)->allowedModeMask;
    context->allowedPrimitiveMask = mask;  // no program is current yet
    context->allowedPrimitiveWord = 0;
    UpdateSmoothingModes(context, format);
    InitHwFixedFunctionState(context);

    // Last, the screen's internal kernels when they are to be built early.
    const int kernelsBuilt = outOfMemory ? 0 : PrecompileInternalKernels(context);
    if (kernelsBuilt == 0 || context->pendingError == GL_OUT_OF_MEMORY) {
        DestroyGLContext(context);
        return nullptr;
    }
    return context;
}

int DestroyGLContext(GLContext* context) {
    DestroyFeedbackCapture(context);
    // A list still being compiled is dropped.
    FreeListCompileState(context);
    FreeMemory(context->extensionString);
    context->extensionString = nullptr;
    FreeContextState(context);
    TearDownImmediateVertexStore(context);
    DestroyContextVertexArrayObjects(context);
    // Vertex array objects give back their buffer references while the
    // buffers, the null buffer among them, still exist.
    ObjectNamespace::Release(context->vertexArrays, context);
    context->vertexArrays = nullptr;
    DestroyContextBufferState(context);
    ReleaseFramebufferBindings(context);
    if (context->renderbufferBound != 0) {
        Renderbuffer::Release(static_cast<Renderbuffer*>(context->boundRenderbuffer), context);
        context->boundRenderbuffer = nullptr;
        context->renderbufferBound = 0;
    }
    if (context->framebuffers != nullptr) {
        ObjectNamespace::DeleteNames(context->framebuffers, context, 0, 1);
    }
    for (ObjectNamespace** ns :
         {&context->displayLists, &context->textures, &context->arbPrograms, &context->samplers,
          &context->vertexArrays, &context->buffers, &context->framebuffers,
          &context->renderbuffers, &context->syncs}) {
        ObjectNamespace::Release(*ns, context);
        *ns = nullptr;
    }
    context->framebuffersOwned = nullptr;
    context->renderbuffersOwned = nullptr;
    TransformFeedbackObject::Release(context->offsetHolder);
    context->offsetHolder = nullptr;
    // A bound object other than the default one holds a reference.
    if (TransformFeedbackObject* bound = context->boundTransformFeedback) {
        if (bound->name != 0) TransformFeedbackObject::Release(bound);
    }
    ObjectNamespace::Release(context->transformFeedbacks, context);
    context->transformFeedbacks = nullptr;
    context->boundTransformFeedback = nullptr;
    ForgetQuietDraw(context->draw);
    DestroyQueryContextState(context);
    DestroyPerfQueryState(context);
    ObjectNamespace::Release(context->secondQueries, context);
    context->secondQueries = nullptr;

    auto** binding = reinterpret_cast<ProgramBindingRecord**>(&context->programBinding);
    FreeProgramBindingRecord(context, binding);
    DestroyCurrentProgramState(
        context, reinterpret_cast<CurrentProgramState**>(&context->currentProgramState));
    ReleasePipelineNamespace(
        context, reinterpret_cast<PipelineNamespaceHolder**>(&context->pipelineNamespaceHolder));
    ObjectNamespace::Release(static_cast<ObjectNamespace*>(context->programNamespaceHolder),
                             context);
    context->programNamespaceHolder = nullptr;
    if (context->uniformManager != nullptr) {
        DestroyContextUniformManager(static_cast<UniformManager*>(context->uniformManager));
        context->uniformManager = nullptr;
    }
    DestroyArbProgramState(context);
    ReleaseContextDeviceBlock(context);

    if (context->glslCompiler.isSetUp) {
        // The compiler's pools are reached through this context's pool slot.
        GLContextGlslHost host(context);
        GlslCompiler::TearDown(&context->glslCompiler, &host);
    }
    if (context->compilerState.holdsContextObjects != 0) {
        // The compiler releases its per-context objects through the current
        // context; no compiler objects exist yet.
        GLContext* previous = GetCurrentContext();
        SetCurrentContext(context);
        context->compilerState.holdsContextObjects = 0;
        SetCurrentContext(previous);
    }
    FreeCompilerPool(context);
    GlslCompiler::DestroyMembers(&context->glslCompiler);
    FreeEarlyRecords(context);
    ReleaseFastPathRecord(context);
    TearDownContextSubRecords(context);
    FreeContextRecord(context);
    return 1;
}

bool ShareContextObjects(GLContext* share, GLContext* context) {
    if (share == context) return true;
    auto generated = [](ObjectNamespace* ns) { return ns != nullptr && ns->ranges != nullptr; };
    const bool desktopShare = share->request.es == 0;
    for (ObjectNamespace* ns :
         {context->textures, context->arbPrograms, context->buffers, context->syncs,
          context->samplers, context->renderbuffers, context->queries, context->secondQueries}) {
        if (generated(ns)) return false;
    }
    if (desktopShare && (generated(context->displayLists) || generated(context->framebuffers))) {
        return false;
    }
    // Every shared namespace must exist on the share side before anything
    // changes.
    for (ObjectNamespace* ns :
         {share->textures, share->samplers, share->arbPrograms, share->buffers,
          share->renderbuffers, share->syncs, share->queries, share->secondQueries}) {
        if (ns == nullptr) return false;
    }
    if (desktopShare && (share->displayLists == nullptr || share->framebuffers == nullptr)) {
        return false;
    }

    if (desktopShare) {
        ObjectNamespace::Share(share->displayLists);
        ObjectNamespace::Share(share->framebuffers);
    }
    auto* sharedPrograms = static_cast<ObjectNamespace*>(share->programNamespaceHolder);
    if (sharedPrograms != nullptr) {
        ObjectNamespace::Share(sharedPrograms);
        ObjectNamespace::Release(static_cast<ObjectNamespace*>(context->programNamespaceHolder),
                                 context);
        context->programNamespaceHolder = sharedPrograms;
    }
    for (ObjectNamespace* ns :
         {share->textures, share->samplers, share->arbPrograms, share->buffers,
          share->renderbuffers, share->syncs, share->queries, share->secondQueries}) {
        ObjectNamespace::Share(ns);
    }

    ObjectNamespace::Release(context->displayLists, context);
    for (ObjectNamespace* ns :
         {context->textures, context->samplers, context->arbPrograms, context->buffers}) {
        ObjectNamespace::Release(ns, context);
    }
    if (desktopShare) ObjectNamespace::Release(context->framebuffers, context);
    ObjectNamespace::Release(context->renderbuffers, context);
    ObjectNamespace::Release(context->syncs, context);
    ObjectNamespace::Release(context->queries, context);
    ObjectNamespace::Release(context->secondQueries, context);

    context->displayLists = desktopShare ? share->displayLists : nullptr;
    context->textures = share->textures;
    context->samplers = share->samplers;
    context->arbPrograms = share->arbPrograms;
    context->buffers = share->buffers;
    if (desktopShare) {
        context->framebuffers = share->framebuffers;
        context->framebuffersOwned = share->framebuffersOwned;
    }
    context->renderbuffers = share->renderbuffers;
    context->renderbuffersOwned = share->renderbuffersOwned;
    context->syncs = share->syncs;
    context->queries = share->queries;
    context->secondQueries = share->secondQueries;
    RebindPerfQueryNamespace(context);
    share->shared = 1;
    context->shared = 1;
    ForgetQuietDraw(share->draw);
    ForgetQuietDraw(context->draw);
    return true;
}

void MakeContextCurrentGL(GLContext* context, WinsysFramebuffer* draw, WinsysFramebuffer* read,
                          bool revalidate) {
    context->drawHolder = draw;
    context->readHolder = read;
    ForgetQuietDraw(context->draw);
    {
        RecursiveLockGuard guard(context->framebuffers != nullptr ? context->framebuffers->lock
                                                                  : nullptr);
        if (context->drawFramebuffer == nullptr) context->drawFramebuffer = draw;
        if (context->readFramebuffer == nullptr) context->readFramebuffer = read;
    }
    context->device.commandBufferInUse = 1;
    if (context->device.device != nullptr) {
        OsDevice::NoteContextCurrent(context->device.device, context->device.commandBuffer);
    }
    context->stateWord &= ~kStateFramebufferBindingChanged;
    if (revalidate && draw != nullptr) {
        context->revalidationStamp = (draw->changeStamp & kStampCountMask) - 1;
    }
    if (draw != nullptr) {
        RefreshWindowFramebuffer(context);
        // The front-face winding follows the rows of the framebuffer drawn.
        UpdateHwCullState(context);
    }
    // The first bind to a drawable with pixels: a surfaceless bind (no
    // window, size 0) leaves the viewport to the first window bound later.
    if (context->firstBindDone == 0 && draw != nullptr && FramebufferWidth(draw) > 0 &&
        FramebufferHeight(draw) > 0) {
        // The viewport and scissor entry points act on the current context.
        GLContext* previous = GetCurrentContext();
        SetCurrentContext(context);
        const GLsizei width = FramebufferWidth(draw);
        const GLsizei height = FramebufferHeight(draw);
        gl::glViewport(0, 0, width, height);
        gl::glScissor(0, 0, width, height);
        if (previous != nullptr) SetCurrentContext(previous);
        context->firstBindDone = 1;
    }
    context->stateWord |= kStateFramebufferBindingChanged;
}

bool ReleaseContextGL(GLContext* context) {
    RecursiveLockGuard guard(context->framebuffers != nullptr ? context->framebuffers->lock
                                                              : nullptr);
    if ((context->stateWord & kStateInsideBeginEnd) != 0) return false;
    // Work recorded for the drawables being let go reaches the GPU first.
    FlushContext(context, 0);
    const BufferContextState& buffers = context->bufferState;
    if (buffers.streamingReleaseMask != 0 || buffers.indexStoreReleaseMark != 0) {
        ReleaseStreamingStores(context);
    }
    EndContextDeviceUse(context);
    if (context->drawHolder != nullptr && context->drawFramebuffer == context->drawHolder) {
        ReleaseFramebufferInContext(&context->drawFramebuffer);
    }
    if (context->readHolder != nullptr && context->readFramebuffer == context->readHolder) {
        ReleaseFramebufferInContext(&context->readFramebuffer);
    }
    context->drawHolder = nullptr;
    context->readHolder = nullptr;
    ForgetQuietDraw(context->draw);
    return true;
}

GLContext* CreateDefaultContext() {
    GLContext* context = AllocateContextRecord();
    if (context == nullptr) return nullptr;
    InitContextSubRecords(context);
    context->currentDispatch = &NoopDispatchRecord();
    return context;
}

void DestroyDefaultContext(GLContext* context) {
    if (context == nullptr) return;
    TearDownContextSubRecords(context);
    FreeContextRecord(context);
}

void ResetContextBindings(GLContext* context) {
    ForgetQuietDraw(context->draw);
    context->drawFramebuffer = nullptr;
    context->readFramebuffer = nullptr;
    context->renderbufferBound = 0;
    context->boundRenderbuffer = nullptr;
}
