// The type record of every value, variable, parameter, member and function
// result of the GLSL front end: qualifiers as written, shape and links.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/compiler_pool.h"

class GlslFunction;
struct GlslType;
struct VokILconstUnion;

// Basic type codes.
enum GlslBasicType : int32_t {
    kBasicVoid = 0,
    kBasicFloat = 1,
    kBasicInt = 2,
    kBasicUint = 3,
    kBasicBool = 4,
    kBasicDouble = 5,
    kBasicSampler1D = 7,
    kBasicSampler2D = 8,
    kBasicSamplerCube = 10,
    kBasicSamplerLast = 47,
    kBasicImageFirst = 49,
    kBasicImageLast = 81,
    kBasicAtomicUint = 82,
    kBasicStruct = 83,
    kBasicBlock = 84,
    kBasicSubroutine = 85,
};
inline constexpr int kBasicTypeCount = 87;

// Qualifier codes used by name in the front end.
enum GlslQualifier : int32_t {
    kQualTemporary = 0,
    kQualGlobal = 1,
    kQualConst = 2,
    kQualAttribute = 3,
    kQualVaryingIn = 4,
    kQualVaryingOut = 5,
    kQualCentroidVaryingIn = 6,
    kQualSampleIn = 8,
    kQualUniform = 10,
    kQualBuffer = 11,
    kQualParamIn = 14,
    kQualParamOut = 15,
    kQualParamInOut = 16,
    kQualParamConstIn = 17,
    kQualConstRuntime = 17,  // a const whose value is computed at run time
    kQualFragCoord = 47,
    kQualSampleMaskIn = 49,
    kQualSampleMask = 68,
    kQualFragDepth = 67,
    kQualFragUserData = 71,
    kQualUndecided = 74,
};

// Bits of the memory qualifiers of images and buffer members.
enum GlslMemoryQualifier : int32_t {
    kMemoryReadonly = 8,
    kMemoryWriteonly = 16,
};

using PoolPtrVector = PoolVector<GlslType*>;

struct GlslTypeNames {
    PoolString* memberName;
    PoolString* typeName;
    uint8_t isAnonymousBlock;
    PoolIntVector* memberOffsets;
};

struct GlslType {
    // Qualifier part.
    int32_t sourceLoc;
    int32_t storage;
    int32_t auxiliary;
    int32_t interpolation;
    int32_t precision;
    uint8_t isPrecise;
    uint8_t isInvariant;
    uint8_t isSubroutine;
    uint8_t pointMode;
    int32_t memoryQualifiers;
    int32_t imageFormat;
    int32_t blockLayout;
    int32_t matrixLayout;
    int32_t primitiveMode;
    int32_t primitiveType;
    int32_t vertexSpacing;
    int32_t vertexOrder;
    int32_t layoutLocation;
    int32_t layoutIndex;
    int32_t layoutStream;
    int32_t layoutOffset;
    uint8_t layoutBinding;
    int32_t depthLayout;
    // Shape and links.
    PoolIntVector* arraySizes;
    PoolIntVector* blockArraySizes;
    PoolIntVector* vertexArraySize;
    // A flattened member of a varying structure or block: the sizes of the
    // structure arrays around it (see AddStructArrayLevel).
    uint32_t structArrays;
    PoolString* mangledName;
    GlslTypeNames* names;
    PoolPtrVector* members;
    GlslFunction* subroutineFunction;
    uint16_t componentCache;
    uint8_t alignmentCache;
    int32_t basicType;
    int32_t qualifier;
    uint8_t columns;
    uint8_t rows;
    uint8_t sizedByInitializer;

    static void Construct(GlslType* type, int32_t sourceLoc, int32_t basicType, int32_t qualifier,
                          int32_t columns, int32_t rows, int32_t arraySize);
    static void ConstructStructReference(GlslType* type, int32_t sourceLoc, int32_t basicType,
                                         int32_t qualifier, const GlslType* structType);
    static void ConstructSubroutine(GlslType* type, int32_t sourceLoc, int32_t basicType,
                                    int32_t qualifier, GlslFunction* function,
                                    PoolString* typeName);
    static void CopyConstruct(GlslType* type, const GlslType* source);
    static GlslType* Assign(GlslType* type, const GlslType* source);
    static void DeepCopy(GlslType* type, const GlslType* source, bool shareMembers);
    static PoolPtrVector* DeepCopyMembers(const PoolPtrVector* members);
    static void CopyQualifiers(GlslType* type, const GlslType* source, int32_t stage);
    static void SetBasic(GlslType* type, int32_t basicType, int32_t columns, int32_t rows,
                         const GlslType* structType);
    static void ComputeQualifierCode(GlslType* type, int32_t stage);
    // Appends `size` to a dimension list, creating the list when missing.
    static void AddArrayDimension(PoolIntVector** list, int32_t size);
    // Puts `sizes` (null: nothing) in front of the type's dimensions.
    static void PrependArraySizes(GlslType* type, const PoolIntVector* sizes);
    static void ResetQualifiers(GlslType* type);

    static bool Equals(const GlslType* a, const GlslType* b);
    // Whole-value equality of constant structs (and arrays of them).
    static bool ConstantValuesEqual(const GlslType* type, const VokILconstUnion* a,
                                    const VokILconstUnion* b);
    static bool StructValuesEqual(const GlslType* type, const VokILconstUnion* a,
                                  const VokILconstUnion* b);
    // Two constant components: same tag and equal value (floats by value).
    static bool ConstantComponentsEqual(const VokILconstUnion& a, const VokILconstUnion& b);
    static bool ConvertsImplicitlyTo(const GlslType* source, const GlslType* target);
    static bool ConvertsImplicitlyTo120(const GlslType* source, const GlslType* target);
    // Component counts in 64 bits, so that no size overflows.
    static int64_t ComponentCount(const GlslType* type);
    static int64_t ComputeStructComponents(const GlslType* type);
    static PoolString* GetMangledName(const GlslType* type, const char* suffix);
    static PoolString* GetCompleteString(const GlslType* type);
    static const PoolString* GetTypeName(const GlslType* type);

    bool IsArray() const { return arraySizes != nullptr; }
    bool IsMatrix() const { return rows >= 2; }
    bool IsVector() const { return rows == 1 && columns > 1; }
    bool IsScalar() const { return rows == 1 && columns == 1 && arraySizes == nullptr; }
    bool IsAggregate() const { return basicType == kBasicStruct || basicType == kBasicBlock; }
    bool IsSampler() const { return basicType >= 7 && basicType <= kBasicSamplerLast; }
};

// The structure arrays around a flattened varying member, a byte per level
// of its name from the variable or block on (level 0; 0: that level is no
// array): "Blk;v;m" of `S v[3]` has 3 in byte 1. kUnnamedStructArrays when
// the levels cannot be told apart (an array of arrays, a size past 255, a
// level past the third, an array of blocks): the member is then named once.
inline constexpr uint32_t kUnnamedStructArrays = 0xFF000000u;
// `around` with the array of `sizes` (null: none) at `level`.
uint32_t AddStructArrayLevel(uint32_t around, int32_t level, const PoolIntVector* sizes);

bool IntVectorEquals(const PoolIntVector* a, const PoolIntVector* b);
PoolIntVector* CopyIntVector(const PoolIntVector* source);

const char* GetBasicTypeName(int32_t code);
const char* GetQualifierName(int32_t code);
const char* GetStorageName(int32_t code);
const char* GetMangledTypeCode(int32_t code);
const char* GetLayoutName(int32_t code);
