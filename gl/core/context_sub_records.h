// The sub-records embedded in every GL context record, their initialisers
// and the teardown of the device block.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>

#include "dri/glsl_builtin_names.h"
#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/fixed_function/fixed_function_program_cache.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "os/platform_types.h"

class ArbProgram;
struct CommandBuffer;
struct GLContext;
struct OsDevice;
struct TextureObject;

inline constexpr int kImageUnitCount = 8;
inline constexpr int kAttributeStoreCount = 31;

// ARB assembly program state: the program lists, the program-string record,
// the compile state with the symbol table (shared by reference count with
// the programs committed from it), and the program slots.
struct ArbProgramState {
    std::list<void*> vertexPrograms;
    std::list<void*> fragmentPrograms;
    uint64_t programString[3];
    uint8_t programStringEmpty;
    uint8_t programStringOwned;
    ArbCompileState compile;
    // Default, current and bound program of each kind: slot = 2 * role + kind.
    ArbProgram* programs[6];
    uint32_t creationKind;  // the kind the program namespace creates
    uint32_t texEnvWords[2];
};
inline constexpr int kArbDefaultSlot = 0;
inline constexpr int kArbCurrentSlot = 2;
inline constexpr int kArbBoundSlot = 4;

// One of the context's image units: what glBindImageTexture bound, with
// one reference to the texture, and whether the surface must be built again.
struct ImageUnit {
    int32_t unit;  // its own index
    uint32_t textureName;
    int32_t level;
    uint8_t layered;
    int32_t layer;
    uint32_t access;  // 0, GL_READ_ONLY, GL_WRITE_ONLY or GL_READ_WRITE
    uint32_t format;
    TextureObject* texture;
    int32_t formatClass;     // the image format's index; 0 none
    uint8_t dirty;           // the surface state is rebuilt while set
    int32_t surfaceStateId;  // of the surface state last built
    // The highest sampler stamp of the texture seen (signed comparison; -1
    // at first).
    int32_t textureStampSeen;
    // What the current program expects of the unit: its format class (0
    // any), its untyped layout (510 none, the first value) and the layout
    // flag.
    int32_t expectedFormatClass;
    int32_t layoutValue;
    uint8_t layoutFlag;
    uint8_t needsConversion;  // the last build's format-conversion decision
};

// One attribute record of the context's vertex array state.
struct VertexAttributeRecord {
    uint32_t type;  // GL_FLOAT while empty
    uint32_t size;
    uint64_t words[3];
};

struct VertexArrayState {
    VertexAttributeRecord generic[30];
    VertexAttributeRecord further[10];
    VertexAttributeRecord more[30];
    uint64_t words[8];
    uint8_t runs[2][8][72];
    std::map<uint32_t, void*> ordered;
};

struct AttributeUploadStore {
    uint64_t words[8];
};

// GLSL compiler state of a context.
struct CompilerStageRecord {
    uint32_t words[16];
};
struct CompilerContextState {
    int32_t counts[2];
    const char* texts[2];
    uint32_t words[8];
    uint32_t limit;
    uint32_t trailer[10];
    CompilerStageRecord stages[6];
    uint8_t holdsContextObjects;
};

class UploadBufferFactory;
struct BufferClassTotals;
struct PerformanceQueryRegistry;

// How the context reaches the GPU.
struct ContextDeviceBlock {
    CommandBuffer* commandBuffer;
    OsDevice* device;  // holds one use of the screen's device
    uint8_t commandBufferInUse;
    uint8_t pointSmoothMode;
    uint8_t lineSmoothMode;
    uint8_t esContext;
    TextureEnvironmentProgramCache texEnvCache;
    TexEnvUnitKeyCache texEnvUnitKey;
    FixedFunctionVertexProgramCache fixedVertexCache;
    // The device's buffer-class table and the word after it, cleared.
    const BufferClassTotals* bufferClassTable;
    uint64_t bufferClassWord;
    UploadBufferFactory* uploadFactory;
    PerformanceQueryRegistry* perfRegistry;
    PlatformRecord platform;
    BatchBuffer batch;
    HwContext hw;
};

void InitArbProgramState(ArbProgramState* state);
void TearDownArbProgramState(ArbProgramState* state);
void InitVertexArrayState(VertexArrayState* state);
void InitCompilerContextState(CompilerContextState* state);
void InitContextDeviceBlock(ContextDeviceBlock* block);
void DestroyContextDeviceBlock(GLContext* context, ContextDeviceBlock* block);

// AllocateWithSourceInfo returns malloc(size); the file and line are not used.
void* AllocateWithSourceInfo(size_t size, const char* file, int line);
void FreeWithSourceInfo(void* pointer, const char* file, int line);
