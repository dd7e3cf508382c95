// The result of one stage of one linked program: the stage's linked ShaderIR,
// the program tables it shares with its neighbour stages and the compiled
// instances of the stage, one per GL context. It includes no GL context
// header: contexts are opaque keys here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"

class BufferBlockTable;
struct CapturedOutputList;
class ShaderStageKernel;
struct StageKernelEnvironment;
class UniformManager;
struct KernelRecord;
struct RegisterManagerSetup;
struct ShaderContainerHandle;
class ShaderSetObject;

// What the link hands a new stage object besides the stage and its IR.
struct ShaderSetLinkArguments {
    UniformManager* uniformManager = nullptr;
    BufferBlockTable* bufferBlockTable = nullptr;
    const AttribLocationTable* attribBindings = nullptr;
    VaryingTable* inputVaryings = nullptr;
    VaryingTable* outputVaryings = nullptr;
    VaryingTable* patchInputs = nullptr;
    VaryingTable* patchOutputs = nullptr;
    const ShaderIR* prevStageInterface = nullptr;
    const ShaderIR* ownInterface = nullptr;
    uint8_t isFirstStage = 0;
    uint8_t isLastStage = 0;
    uint8_t separable = 0;
    const FragDataLocationTable* fragDataBindings = nullptr;
    FragDataLocationTable* fragDataLocations = nullptr;
    InfoLog* infoLog = nullptr;
    InfoLog* verboseLog = nullptr;
    uint32_t stageMask = 0;
    void* xfb = nullptr;
    // The number of varyings the program captures with transform feedback.
    uint32_t transformFeedbackVaryingCount = 0;
};

// The context-level tables a stage's back-end compile reads.
struct StageCompileTables {
    const BuiltinVariableMaps* builtins = nullptr;
    UniformManager* contextUniforms = nullptr;
    VaryingPacker* packer = nullptr;
};

// Points the instance at the selections of its program's subroutine
// uniforms of the stage kind (a GLSL stage index); false out of memory.
bool GatherStageSubroutineUniforms(int32_t stageKind, StageInstance* instance);

class ShaderSetObject {
  public:
    virtual ~ShaderSetObject();
    // Drops the instances made for that context.
    virtual void ReleaseContextInstances(const void* context);

    // Drops one reference; with a context, the last references first drop
    // that context's instances. Deleted at 0.
    static void Release(ShaderSetObject* object, const void* context);

    // The stage's back-end compile into a new shader container; null with
    // the reason in the program's logs.
    KernelRecord* CompileBackEnd(const CompileContext& context, const StageCompileTables& tables);
    // The context's instance, compiled on its first use in that context
    // (the link made the linking context's); null when the compile or the
    // instance fails. Runs under the compiler lock, so that contexts on
    // other threads can ask at the same time.
    StageInstance* GetInstanceForContext(const void* context, const CompileContext& compile,
                                         const StageCompileTables& tables,
                                         const StageKernelEnvironment* environment = nullptr);
    // Selects the variant of each instance's kernel (only the first
    // instance's with `firstOnly`) for the state the environment describes,
    // compiling it now when the kernel has none for that state. Takes the
    // compiler lock.
    void SelectInstanceVariants(const StageKernelEnvironment& environment, bool firstOnly);
    // Lazy vertex-input resolution, once per compile: the active
    // attributes of a vertex stage become those the compiled vertex program
    // of the context's instance reads, and that instance becomes the last
    // one used. Nothing for another stage, or while the context has no
    // instance with a compiled program.
    void ResolveVertexInputs(const void* context);
    // Flags every instance to bind its uniform blocks (its storage buffers)
    // again at its next draw, when the program has uniform blocks (storage
    // blocks).
    void MarkUniformBlocksForBinding();
    void MarkStorageBuffersForBinding();
    // Drops one reference (a stage slot's); deleted at 0.
    static void ReleaseInstance(StageInstance* instance);
    // Sets the `constantsChanged` byte of the context's instance, when it
    // has one.
    void MarkInstanceConstantsChanged(const void* context, uint8_t value);
    // 1 when the first instance is of this stage and holds its stage kernel
    // (and for a stage outside 0-5), else 0: what a program binary saves.
    int32_t HasSerializableKernel() const;
    // Makes the context's instance from a compiled kernel: 0, or 6 when no
    // instance could be made. With an environment the stage dispatcher
    // makes the stage kernel (deferred: the vertex compile waits for the
    // fragment stage, the previous instance's kernel being the previous
    // stage); without one the instance takes the record's container.
    int32_t CreateStageInstance(const void* context, KernelRecord* record, StageInstance** instance,
                                const StageKernelEnvironment* environment = nullptr,
                                uint8_t deferred = 0, StageInstance* previous = nullptr);

    std::atomic<int32_t> refCount{1};  // the programs and pipelines of every context
    InfoLog* infoLog = nullptr;
    InfoLog* verboseLog = nullptr;
    uint32_t stage = 0;
    uint32_t stageMask = 0;
    void* xfb = nullptr;
    uint32_t transformFeedbackVaryingCount = 0;
    // The register words of every output element the program captures,
    // which the stage's kernels keep in the entry whatever the next stage
    // reads; filled by the link once the captures resolve.
    std::vector<uint32_t> capturedElements;
    std::shared_ptr<CapturedOutputList> capturedOutputs;  // over capturedElements
    std::vector<StageInstance*> instances;
    uint32_t kernelStage = 0;
    StageInstance* lastInstance = nullptr;
    const void* lastInstanceContext = nullptr;
    const AttribLocationTable* attribBindings = nullptr;
    UniformManager* uniformManager = nullptr;
    BufferBlockTable* bufferBlockTable = nullptr;
    ActiveAttributeTable activeAttributes;
    uint8_t vertexInputsResolved = 0;
    const FragDataLocationTable* fragDataBindings = nullptr;
    FragDataLocationTable* fragDataLocations = nullptr;
    // The system-value inputs the stage reads, listed after its other
    // inputs: gl_VertexID and gl_InstanceID of the vertex stage;
    // gl_PatchVerticesIn, gl_PrimitiveID and gl_InvocationID of the
    // tessellation control stage.
    VertexInputNameList builtinInputs;
    FragOutputNameList fragmentBuiltinOutputs;
    ShaderIR* ir = nullptr;  // owned
    const ShaderIR* prevStageInterface = nullptr;
    const ShaderIR* ownInterface = nullptr;
    VaryingTable* inputVaryings = nullptr;
    VaryingTable* outputVaryings = nullptr;
    VaryingTable* patchInputs = nullptr;
    VaryingTable* patchOutputs = nullptr;
    // A stage made from a program binary has no link tables: the entries the
    // binary carried for the program-interface queries.
    VaryingTable loadedVaryings[kListedVaryingTables];
    // The table the queries list (`kListedVaryingTables` order): the link's,
    // else the loaded one; null for none.
    const VaryingTable* ListedVaryings(int which) const {
        const VaryingTable* linked[kListedVaryingTables] = {inputVaryings, outputVaryings,
                                                            patchInputs, patchOutputs};
        if (which < 0 || which >= kListedVaryingTables) return nullptr;
        return linked[which] != nullptr ? linked[which] : &loadedVaryings[which];
    }
    uint8_t isFirstStage = 0;
    uint8_t isLastStage = 0;
    uint8_t separable = 0;
    uint8_t capabilityFlags[2] = {0, 0};
    uint8_t reselectPending = 0;
    // The OR of the parallel-compile hints of the kernels made for it.
    uint8_t needsVariantSelection = 0;
    // The tessellation state of the link (pass-through byte, patch vertex
    // count, primitive mode and spacing, pass-through slot count): a compile
    // for another context, which brings none, compiles against it.
    struct LinkedTessellation {
        uint8_t kept = 0;
        uint8_t passThrough = 0;
        int32_t patchVertexCount = 3;
        int32_t valueA = 0;
        int32_t valueB = 0;
        int32_t attributeCount = 0;
    } linkedTessellation;
    // The fragment stage's depth layout flag (the code is the IR's).
    uint8_t depthLayoutOverride = 0;
    // The default uniform block's constant-buffer slot of the stage (-1:
    // none).
    int32_t defaultBlockSlot = -1;
    int32_t positionAttributeLocation = -1;
    // The auxiliary vertex attribute's location (-1: not resolved); kept in
    // program binaries.
    int32_t binaryWord = -1;
};

// A new stage object of the link, owning `ir`; null when out of memory.
ShaderSetObject* CreateShaderSetObjectFromIR(uint32_t stage, ShaderIR* ir,
                                             const ShaderSetLinkArguments& arguments);

// The back-end passes and the code generator over one linked stage, with the
// register manager set up from `setup`: the kernel record (container handle,
// stage resources, register manager), or null with the reason in the
// setup's logs and the failing status in `status` (when given).
KernelRecord* CompileStageBackEnd(const CompileContext& context, int32_t stage, ShaderIR* ir,
                                  const RegisterManagerSetup& setup, int32_t* status = nullptr);
