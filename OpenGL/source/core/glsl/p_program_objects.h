// Shader and program objects: the kinds of the shared shader and program
// namespace, their create and destroy operations, the shader compile, the
// program's link products, the attachment checks and the link driver.
#pragma once

#include <GL/gl.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/linker/ir_linker.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/buffer_block_table.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "gl/core/shader_program_object.h"

struct GLContext;
struct ProgramXfb;
class ObjectKindDescriptor;

inline constexpr int kProgramStageCount = 6;
inline constexpr char kProgramObjectsSource[] = "OpenGL/source/core/glsl/p_program_objects";

// The stage index of a GL shader type (GL_FRAGMENT_SHADER and any unknown
// type: 4).
int32_t StageOfShaderType(GLenum shaderType);

class ShaderObject : public ShaderProgramObject {
  public:
    ShaderObject(uint32_t name, ObjectKindDescriptor* descriptor, GLenum shaderType);
    ~ShaderObject() override;
    void GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) override;
    void GetParameteriv(GLContext* context, GLenum pname, GLint* params) override;

    // 0 with the answer, or GL_INVALID_ENUM leaving `out` untouched.
    GLenum QueryParameteriv(GLenum pname, GLint* out) const;
    // The sources become exactly `count` strings: string i has lengths[i]
    // characters, or runs to its terminator when lengths is null or
    // lengths[i] is negative. False when memory runs out (sources unchanged).
    bool SetSource(GLsizei count, const GLchar* const* strings, const GLint* lengths);
    // The strings one after another, cut to bufSize - 1 characters and
    // terminated; `length` gets the characters written.
    void GetSource(GLsizei bufSize, GLsizei* length, GLchar* buffer) const;
    // Compiles the sources into the shader's ShaderIR (made on first use,
    // reused after): the compile entry's result, 6 when out of memory.
    int Compile(const CompileContext& context);
    // With "ZIV_enableShaderReplace": the text of the replacement files of
    // (hash, stage tag), when there are any, becomes the one source string.
    void ReplaceSourceFromFile(uint32_t hash);
    // Drops the compiled result after a link: the shader is compile-pending.
    void ReleaseCompiledResult();
    int32_t Stage() const { return StageOfShaderType(shaderType); }

    GLenum shaderType;
    int32_t warningCount = 0;
    std::vector<std::string> sources;
    // The sources of the last compile when it folded gl_VerticesIn without
    // knowing the program's input type: a link compiles them again.
    std::vector<std::string> foldedSources;
    uint8_t compiled = 0;
    uint8_t compilePending = 0;
    ShaderIR* ir = nullptr;
};

class PipelineObject;
class ProgramObject;

inline constexpr int32_t kSamplerRowCapacity = 96;

// One stage's use of a sampler element: whether the stage reads the
// record, the stage, and the binding slot the stage samples it through
// (-1: none).
struct SamplerRowEntry {
    int32_t used = 0;
    int32_t stage = 0;
    int32_t binding = -1;
};

// One element of a sampler uniform as the draw-time texture check reads it.
// The row names its record by location in the owning program's manager (a
// pipeline's rows come from its stage programs), and the check reads the
// record's current unit there: a row never points into a stage instance,
// which another context may release.
struct SamplerRow {
    int32_t units[2] = {0, 0};  // the units at the last rebuild
    uint32_t glType = 0;
    ProgramObject* program = nullptr;
    int32_t record = -1;
    int32_t unitRecord = -1;  // whose unit it samples: its own, or a shared sampler's
    uint32_t ownRow = 0;      // the row's number in `program`
    SamplerRowEntry entries[6];
    int32_t stageCount = 0;
};

// Where the flags of (row, stage entry) live in `samplerRowFlagsA` and
// `samplerRowFlagsB`; -1 past the arrays.
int32_t SamplerRowFlagIndex(uint32_t row, int32_t entry);

class ProgramObject : public ShaderProgramObject {
  public:
    ProgramObject(uint32_t name, ObjectKindDescriptor* descriptor);
    ~ProgramObject() override;
    // Takes a reference on a shader that is not attached yet; refuses
    // programs and shaders already in the set.
    bool Attach(ShaderProgramObject* shader) override;
    bool Detach(GLContext* context, uint32_t shaderName) override;
    bool IsProgram() const override;
    // glGetProgramiv and glGetObjectParameter*ARB: the answer of
    // QueryParameter, its error recorded on the context.
    void GetParameteriv(GLContext* context, GLenum pname, GLint* params) override;
    void GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) override;
    // 0 with the answer (three values for GL_COMPUTE_WORK_GROUP_SIZE), or the
    // GL error: GL_INVALID_ENUM for an unknown name, GL_INVALID_OPERATION for
    // a stage query without that stage.
    GLenum QueryParameter(GLContext* context, GLenum pname, GLint* values);
    // The answers programs and pipelines share: object type, delete and
    // validate status, attached shaders; false for any other name.
    bool QueryObjectParameter(GLenum pname, GLint* value) const;

    // Resets the link products: a fresh uniform manager (the old one is
    // kept when the new one cannot be made), no stage sets.
    void CreateUniformManager();
    // The mask of primitive modes draws may use.
    uint32_t GetAllowedDrawModes() const;
    // 1 when an attached shader has that GL shader type, else 0.
    int32_t HasAttachedShaderOfType(GLenum shaderType) const;
    // Whether the layout words agree with the pipeline configuration (a
    // program part read from a binary).
    bool CheckProgramPart() const;
    // Detaches the hidden pass-through shaders the last link attached.
    void DetachPassThroughShaders(GLContext* context);
    // The link driver; `context` may be null (no context instances to drop).
    void Link(GLContext* context, const CompileContext& compile, const StageCompileTables& tables);
    // Brings a linked program up to date before its uniforms or stages are
    // used: the stages flagged for reselection, the resource bindings once
    // per link or load, and the position matrix and attribute of the vertex
    // stage. Cheap when nothing is flagged.
    void Revalidate(GLContext* context);
    // Refreshes the resource bindings of the stages: the built-in records
    // the program reads bound to its stages, the sampler rows rebuilt, the
    // explicit sampler and image bindings applied; marks them prepared.
    void BindProgramResources(GLContext* context);
    // Rebuilds `samplerRows` from the manager's sampler elements and the
    // stages' sampler entries.
    void RebuildSamplerRows();
    // The draw-time texture check: every sampler row's texture made
    // complete (an incomplete one sampled as the target's default texture),
    // its storage and mipmaps made, and its stages' binding entries,
    // hardware sampler states and swizzle keys set. False after recording
    // GL_INVALID_OPERATION (`textureValidationFailed` then stays set).
    bool ValidateTextures(GLContext* context);
    // The bits of the vertex stage's active attributes.
    void ComputeVertexAttribMask();
    // glValidateProgram: unlinked programs fail, linked ones are brought up
    // to date and checked; the outcome is `validateStatus`.
    bool ValidateForGL(GLContext* context);
    // The sampler checks: samplers of different types on one texture unit
    // clear `validateStatus` with a log line and give false (validate-only;
    // as a warning only the line), or fail a draw with GL_INVALID_OPERATION.
    bool ValidateProgram(GLContext* context, bool validateOnly);

    // glProgramParameteri: GL_INVALID_ENUM for a name not handled (the
    // separable flag needs a separate-shader-objects extension),
    // GL_INVALID_VALUE for a value outside the accepted ones; else stored.
    void SetParameter(GLContext* context, GLenum pname, int32_t value);
    // The vertex stage's active attribute `index`; GL_INVALID_VALUE without
    // a vertex stage, for a bad index or a negative bufSize.
    void GetActiveAttribute(GLContext* context, uint32_t index, int32_t bufSize, int32_t* length,
                            int32_t* size, uint32_t* type, char* name);
    // The generic location of an attribute, -1 when none; GL_INVALID_OPERATION
    // (and -1) without a vertex stage or a link.
    int32_t GetAttribLocation(GLContext* context, const char* name);
    // With lazy vertex inputs, the vertex stage's pending reselection and
    // its attribute bits before an attribute answer.
    void RefreshVertexInputs(GLContext* context);

    // The program interface queries. The first and last stage (GLSL stage
    // index, -1 for none) of the program's own link: a tessellation stage
    // the linker made for the program is passed over.
    int32_t FirstStage() const;
    int32_t LastStage() const;
    // glGetProgramInterfaceiv below its name check: 0 with *params written,
    // or a GL error with nothing written.
    GLenum GetInterfaceParameter(GLContext* context, GLenum programInterface, GLenum pname,
                                 int32_t* params);
    // glGetProgramResourceName below its name check, bufSize above 0: 0 or a
    // GL error.
    GLenum GetResourceName(GLContext* context, GLenum programInterface, uint32_t index,
                           int32_t bufSize, int32_t* length, char* name);

    // glGetProgramResourceIndex below its name check: the index in the
    // interface's list, -1 (GL_INVALID_INDEX) for a refused or unknown name;
    // GL_INVALID_ENUM recorded for an interface without indices.
    int32_t GetResourceIndex(GLContext* context, GLenum programInterface, const char* name);
    // glGetProgramResourceLocation of a linked program: the location, -1 for
    // a refused or unknown name; GL_INVALID_ENUM recorded for an interface
    // without locations.
    int32_t GetResourceLocation(GLContext* context, GLenum programInterface, const char* name);

    // glGetProgramResourceiv below its name check: 0 or a GL error; the
    // values answered before a refused property stay in params.
    GLenum GetResourceProperties(GLContext* context, GLenum programInterface, uint32_t index,
                                 int32_t propCount, const GLenum* props, int32_t bufSize,
                                 int32_t* length, int32_t* params);

    // Program binaries. The length of the binary a save produces.
    uint64_t GetBinaryLength(GLContext* context);
    // Saves into `buffer` of exactly GetBinaryLength bytes; format 1.
    bool GetBinary(GLContext* context, uint64_t length, GLenum* format, void* buffer);
    // Loads a binary: a refused one logs why and leaves the program
    // unlinked, with nothing of the binary applied.
    bool LoadBinary(GLContext* context, GLenum format, const void* bytes, uint64_t length);
    // With "ZIV_testProgramBinary": save, teardown and load of a fresh link.
    bool TestBinaryRoundTrip(GLContext* context);

    // Releases every stage set (dropping `context`'s instances first).
    void ReleaseStageSets(GLContext* context);
    // The pipelines whose stages use this program; after a relink or a
    // binary load each takes those stages again.
    void AddPipeline(PipelineObject* pipeline);
    void RemovePipeline(PipelineObject* pipeline);
    void UpdatePipelines(GLContext* context);
    // Discards the link products before a program-binary load: the stage
    // sets, the buffer block table and the transform-feedback part, then a
    // fresh uniform manager and transform-feedback part.
    void ResetLinkedState(GLContext* context);
    // Whether the stage of that slot is a hidden pass-through stage.
    bool HidesStage(int32_t slot) const {
        return (slot == 1 && (hiddenStages & 1u) != 0) || (slot == 2 && (hiddenStages & 2u) != 0);
    }
    // Appends the info log of the shader of that name to this program's log
    // (category "Shader compiler"); any other name does nothing.
    void AppendShaderInfoLog(GLContext* context, uint32_t shaderName);
    // The buffer block table of the stage of a back-end program type (0
    // vertex, 1 geometry, 2 fragment, 3 and 4 tessellation, 5 compute); null
    // for an absent stage or a type above 5.
    BufferBlockTable* GetStageBufferBlockTable(uint32_t programType) const;

    ShaderSetObject* stageSets[kProgramStageCount] = {};
    uint32_t vertexAttribMask = 0;
    uint8_t validateStatus = 0;
    uint8_t linkStatus = 0;
    uint32_t linkGeneration = 0;
    uint32_t pipelineConfiguration = 0;
    // The internal pass-through shaders a link attached (0: none).
    uint32_t passThroughControlName = 0;
    uint32_t passThroughEvalName = 0;
    // The tessellation stages that are such a pass-through stage and not the
    // program's own (bit 0 control, bit 1 evaluation): set by a link and by
    // a binary load, which has no shader objects to attach.
    uint8_t hiddenStages = 0;
    uint8_t blockBindingsPrepared = 0;
    // Set when the program is relinked or reloaded while it is in use.
    uint8_t relinkedWhileBound = 0;
    uint8_t stageReselectPending = 0;
    UniformManager* uniformManager = nullptr;
    BufferBlockTable bufferBlockTable;
    AttribLocationTable attribBindings;
    FragDataLocationTable fragDataBindings;
    FragDataLocationTable fragDataLocations;
    uint8_t binaryRetrievableHint = 0;
    // The hint as the last link found it: what glGetProgramiv reports.
    uint8_t linkedBinaryRetrievableHint = 0;
    uint8_t separable = 0;
    uint8_t fragmentBuiltinFacts[10] = {};
    uint8_t usesInstanceID = 0;
    uint8_t usesNumWorkGroups = 0;
    // The draw-time check flags below are written by every context that
    // draws with the program.
    std::atomic<uint8_t> uniformsChanged{1};
    std::atomic<uint8_t> samplerError{0};
    // The current-program manager's last texture check of the program failed
    // (`textureValidationFailed`), and whether something asked for a new
    // check since (`revalidationPending`: set by a link or binary load while
    // the program is in use): a failed check with none pending keeps the
    // fragment stage from drawing. The check clears both when it starts.
    std::atomic<uint8_t> revalidationPending{1};
    std::atomic<uint8_t> textureValidationFailed{0};
    uint32_t samplerRowCount = 0;
    SamplerRow samplerRows[kSamplerRowCapacity];
    VaryingTable varyingTables[7];
    int32_t geometryInputType = GL_TRIANGLES;
    int32_t geometryOutputType = GL_TRIANGLE_STRIP;
    int32_t geometryVerticesOut = 0;
    int32_t geometryInvocations = -1;
    int32_t tessControlLayout[2] = {-1, -1};
    int32_t tessEvalPrimitiveMode = -1;
    int32_t tessEvalSpacing = -1;
    int32_t tessEvalVertexOrder = -1;
    uint8_t tessEvalPointMode = 0;
    int32_t computeLocalSize[3] = {-1, -1, -1};
    uint8_t capabilityFlags[2] = {0, 0};
    uint32_t allowedDrawModes = 0x7fff;
    uint32_t binaryFormat = 1;
    // Per sampler row and binding slot (row + 8 x slot), read by the draw-time
    // texture check; cleared with every new uniform manager.
    uint8_t samplerRowFlagsA[48] = {};
    uint8_t samplerRowFlagsB[48] = {};
    // Per texture unit, rebuilt by every sampler check (-1: unused): the
    // target kind of its samplers, their second type's kind and their type.
    int32_t unitTargetKind[96] = {};
    int32_t unitTargetKindAlt[96] = {};
    int32_t unitSamplerType[96] = {};
    ProgramXfb* programXfb = nullptr;  // the transform-feedback part, owned
    std::set<PipelineObject*> pipelines;

  private:
    bool LoadBinaryParts(GLContext* context, GLenum format, const void* bytes, uint64_t length);
    // The link's steps under the compiler lock: true when the link failed
    // before its stages were replaced (the debug message waits for the lock).
    bool RunLink(GLContext* context, const CompileContext& compile,
                 const StageCompileTables& tables);
};

// The hash of a shader's sources that names its replacement text: per
// string a lookup2 mix over its whole little-endian words, XORed together.
uint32_t ShaderSourceHash(const std::vector<std::string>& sources);
// "VS", "HS", "DS", "GS", "CS", or "PS" for any other type.
const char* ShaderStageTag(GLenum shaderType);

// Descriptor operations; null when the object cannot be allocated.
void* CreateShaderObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name,
                         GLenum shaderType);
void* CreateProgramObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name);
// Releases the attached shaders, then frees the object.
void DestroyShaderProgramObject(GLContext* context, void* object);

// The stage-combination check of links and pipelines: true, or false after
// the reason went to the object's info log.
bool CheckAttachments(ShaderProgramObject* object, bool separable, uint32_t stageMask,
                      const ContextApiInfo& api);

// The mask of primitive modes a geometry stage with that input type accepts.
uint32_t AllowedDrawModesOfGeometryInput(int32_t inputType);

// The shader operations below the GL entry points: unknown names and wrong
// kinds record the GL errors of glShaderSource, glGetShaderSource and
// glCompileShader. `host` is the context as the GLSL front end's host.
void ShaderSourceWithContext(GLContext* context, uint32_t name, GLsizei count,
                             const GLchar* const* strings, const GLint* lengths);
void GetShaderSourceWithContext(GLContext* context, uint32_t name, GLsizei bufSize, GLsizei* length,
                                GLchar* buffer);
void CompileShaderWithContext(GLContext* context, GlslHost* host, uint32_t name);
// glCreateShader below its entry point: GL_INVALID_ENUM and 0 for a type
// that is no shader type.
uint32_t CreateShaderWithContext(GLContext* context, GLenum type);
// glLinkProgram below its entry point: the link, then the failed-link debug
// message.
void LinkProgramWithContext(GLContext* context, GlslHost* host, const StageCompileTables& tables,
                            ProgramObject* program);
// glCreateShaderProgramv below its entry point: a separable program linked
// from one shader, or, when the shader does not compile, an unlinked program
// whose log holds the shader's; 0 when the program or the shader cannot be
// made.
uint32_t CreateShaderProgramWithContext(GLContext* context, GlslHost* host,
                                        const StageCompileTables& tables, GLenum type,
                                        GLsizei count, const GLchar* const* strings);
