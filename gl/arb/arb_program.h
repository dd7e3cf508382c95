// ARB vertex and fragment program objects: source, local parameters, the
// committed symbols and instructions, the state-bound parameter values and
// the translator state.
#pragma once

#include <cstdint>
#include <list>

#include "gl/arb/arb_translator.h"

class ArbInstruction;
class ArbSymbol;
class ArbSymbolTable;
class ObjectKindDescriptor;
struct GLContext;

inline constexpr uint32_t kArbProgramFormatAscii = 0x8875;  // GL_PROGRAM_FORMAT_ASCII_ARB
inline constexpr int kArbLimitWordsPerKind = 10;
inline constexpr int kArbLocalParameterLimitWord = 8;
inline constexpr int kArbEnvParameterLimitWord = 9;
// Option bits of vertex programs.
inline constexpr uint32_t kArbVertexMaterialOption = 0x2;

struct StateParameterValue {
    float value[4];
    uint8_t changed;
    uint8_t needsUpload;
    uint32_t groupMask;
};

class ArbProgram {
  public:
    ArbProgram(uint32_t kind, uint32_t name, ObjectKindDescriptor* descriptor);
    virtual ~ArbProgram();
    ArbProgram(const ArbProgram&) = delete;
    ArbProgram& operator=(const ArbProgram&) = delete;

    // Destroys the committed symbols and instructions and zeroes the counts.
    virtual void ResetCompiledState();
    // Reads every state-bound parameter's current value, then translates.
    static int LoadStateParameters(ArbProgram* program, GLContext* context);

    uint32_t kind;
    uint32_t name;
    ObjectKindDescriptor* descriptor;
    uint32_t references = 1;
    char* label = nullptr;
    char* source = nullptr;
    uint32_t sourceLength = 0;
    uint32_t format = kArbProgramFormatAscii;
    float (*localParameters)[4] = nullptr;
    uint32_t localParameterCount = 0;
    uint8_t valid = 0;
    uint32_t* instructionWords = nullptr;
    uint32_t instructionWordCount = 0;
    uint8_t deletePending = 0;
    std::list<ArbSymbol*> attributes;
    std::list<ArbSymbol*> outputs;
    std::list<ArbSymbol*> parameters;
    std::list<ArbSymbol*> temporaries;
    std::list<ArbSymbol*> constants;
    std::list<ArbSymbol*> relativeAccesses;
    // Other declarations that the instructions may still name (aliases of
    // aliases); owned, never numbered.
    std::list<ArbSymbol*> retained;
    StateParameterValue* stateValues = nullptr;
    std::list<ArbInstruction*> instructions;
    uint32_t stateGroupMask = 0;
    uint32_t options = 0;
    uint32_t attributeCount = 0;
    uint32_t outputCount = 0;
    uint32_t parameterCount = 0;
    uint32_t extraTextureParameterCount = 0;
    uint32_t temporaryCount = 0;
    uint32_t instructionCount = 0;
    ArbSymbolTable* table = nullptr;  // counted reference
    const GLContext* compiledFor = nullptr;
    ArbProgramTranslator* translator = nullptr;
    // Constants the translation appends after the parameters.
    uint32_t extraConstantCount = 0;
    // What the last successful build published.
    uint8_t countsValid = 0;
    uint32_t inputsUsed = 0;
    uint32_t outputsUsed = 0;
    uint32_t parametersUsed = 0;
    uint32_t temporariesUsed = 0;
    uint32_t nativeInstructionCount = 0;
};

class ArbVertexProgram : public ArbProgram {
  public:
    ArbVertexProgram(uint32_t name, ObjectKindDescriptor* descriptor)
        : ArbProgram(0, name, descriptor) {}
    ~ArbVertexProgram() override;
    void ResetCompiledState() override;

    std::list<ArbSymbol*> addressRegisters;
    uint32_t outputWidths[24] = {};
    uint32_t attributeMask = 0;
    uint32_t materialAttributeMask = 0;
    uint32_t addressRegisterCount = 0;
    uint8_t usesRelativeAddressing = 0;
    // Constant index of each user clip plane and of the point-size vector.
    uint32_t clipPlaneConstant[8] = {};
    uint32_t pointSizeConstant = 0;
    // The state the translation was made for.
    uint32_t translatedClipPlaneMask = 0;
    uint8_t translatedSmoothPoints = 0;
    uint32_t addressRegistersUsed = 0;
};

struct ArbFragmentTextureUnit {
    uint32_t target;
    uint8_t used;
    uint8_t shadow;
    int32_t rectangleSlot;
};

class ArbFragmentProgram : public ArbProgram {
  public:
    ArbFragmentProgram(uint32_t name, ObjectKindDescriptor* descriptor)
        : ArbProgram(1, name, descriptor) {}
    ~ArbFragmentProgram() override;
    void ResetCompiledState() override;

    uint32_t arithmeticCount = 0;
    uint32_t textureCount = 0;
    uint32_t rectangleSlotCount = 0;
    ArbFragmentTextureUnit textureUnits[16] = {};
    uint8_t fogEnabled = 0;
    uint8_t fogMode = 1;
    uint32_t drawBufferCount = 0;
    uint32_t translatedPointMode = 0;
    uint32_t aluInstructionCount = 0;
    uint32_t textureInstructionCount = 0;
    uint8_t fogRead = 0;
    uint8_t secondaryColorRead = 0;
    uint32_t textureCoordinateMasks[8] = {};
};

// A new program of kind 0 (vertex) or 1 (fragment) with zeroed local
// parameters and its translator state; null for another kind, and null with
// GL_OUT_OF_MEMORY when the object, its local parameters or its translator
// cannot be allocated.
ArbProgram* CreateArbProgram(GLContext* context, uint32_t kind, uint32_t name,
                             ObjectKindDescriptor* descriptor);
// Releases what the translator holds, deletes it, then the program.
void DestroyArbProgram(GLContext* context, ArbProgram* program);
void FreeArbProgram(GLContext* context, ArbProgram* program);
// Writes the program's instruction words from its committed instructions
// (`wordCount` as the symbol table counted them), sizes its state values and
// loads them; 0, or 8 when the words cannot be allocated (GL_OUT_OF_MEMORY).
int FinishVertexProgram(GLContext* context, uint32_t wordCount, ArbProgram* program);
// The fragment twin: also sizes the parameter records by the parameters and
// the rectangle-target units, and takes the fog mode from the options.
int DeviceCompileArbFragmentProgram(GLContext* context, uint32_t wordCount, ArbProgram* program);

// At context creation: the default vertex and fragment programs in their
// default, current and bound slots, a cleared error, and the texture
// environment words.
void InitArbProgramState(GLContext* context);
// At context destruction: destroys the two default programs.
void DestroyArbProgramState(GLContext* context);
