// The value of one expression in the code emission pass: a CodegenValue
// that owns the values indexing it, links the value it was selected from,
// carries its own copy of the type and knows its kind. Values nobody owns
// stay in the pass run's live set and are destroyed when the run ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/member_value_table.h"
#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

class GlslConstantNode;
class GlslNode;
struct GlslType;
class ExpressionValue;

// Notified with a temporary's register number when its value goes.
class RegisterReleaseHook {
  public:
    virtual void ReleaseRegister(uint32_t number) = 0;

  protected:
    ~RegisterReleaseHook() = default;
};

// The four selector entries of a swizzle; 4 marks an unused entry.
using SwizzleEntries = std::array<int32_t, 4>;

enum ExpressionValueKind : uint32_t {
    kValueNone = 0,
    kValueScalar = 1,
    kValueVector = 2,
    kValueMatrix = 3,
    kValueColumn = 4,
    kValueSampler = 5,
    kValueImage = 6,
    kValueAtomicCounter = 7,
    kValueAggregate = 9,
};

// What one code emission run keeps of its values: the live set, the
// argument bindings of inlined calls and the member tables of the allocate
// pass. Destroying it destroys every value still live.
class ExpressionValueContext {
  public:
    ExpressionValueContext(const MemberValueTable* structMembers,
                           const MemberValueTable* blockMembers)
        : structMembers(structMembers), blockMembers(blockMembers) {}
    ~ExpressionValueContext();
    ExpressionValueContext(const ExpressionValueContext&) = delete;
    ExpressionValueContext& operator=(const ExpressionValueContext&) = delete;

    // A binding stacks on earlier bindings of the number; unbinding drops
    // the most recent.
    void BindArgumentValue(uint32_t number, ExpressionValue* value);
    void UnbindArgumentValue(uint32_t number);
    ExpressionValue* FindArgumentValue(uint32_t number) const;

    // The values nobody owns, linked through the values themselves so that
    // entering and leaving the set allocates nothing.
    void EnterLive(ExpressionValue* v);
    void LeaveLive(ExpressionValue* v);

    // Storage for one value: a destroyed value's, else a slot of a new
    // block of them (null when memory runs out). Destroyed values hand
    // theirs back, and the run frees the blocks when it ends.
    void* TakeStorage();
    void ReturnStorage(void* storage);

    ArgumentBindings bindings;
    const MemberValueTable* structMembers;
    const MemberValueTable* blockMembers;

  private:
    struct FreeStorage {
        FreeStorage* next;
    };
    // Values are made in blocks of this many slots: a run keeps a few
    // dozen alive at once.
    static constexpr size_t kBlockSlots = 16;
    struct StorageBlock {
        StorageBlock* next;
    };
    ExpressionValue* liveHead_ = nullptr;
    FreeStorage* freeStorage_ = nullptr;
    StorageBlock* blocks_ = nullptr;
};

// A value's place in its context's live list; copies of a value take no
// place of their own.
struct LiveLink {
    LiveLink() = default;
    LiveLink(const LiveLink&) {}
    LiveLink& operator=(const LiveLink&) { return *this; }
    ExpressionValue* previous = nullptr;
    ExpressionValue* next = nullptr;
    bool linked = false;
};

class ExpressionValue : public CodegenValue {
  public:
    // Constructors: each new value enters the live set; null when memory
    // runs out.
    static ExpressionValue* CreateVariable(ExpressionValueContext* context, uint32_t key,
                                           const GlslType* type, ExpressionValue* base,
                                           RegisterReleaseHook* hook, const std::string& name);
    // The same without base or hook, for a type that outlives the value (a
    // tree node's, or one the run keeps): the value reads it in place and
    // copies it only to change it.
    static ExpressionValue* CreateVariableOfLastingType(ExpressionValueContext* context,
                                                        uint32_t key, GlslType* type,
                                                        const std::string& name);
    static ExpressionValue* CreateIntConstant(ExpressionValueContext* context, int32_t v);
    // A scalar or vector constant; null for other basic types.
    static ExpressionValue* FromConstantNode(ExpressionValueContext* context,
                                             const GlslConstantNode* node);
    static ExpressionValue* CreateCopy(const ExpressionValue* source);
    // The member `index` of a structure or block value; null for others.
    ExpressionValue* CreateMemberValue(uint32_t index);
    // Releases what the value owns, leaves the live set and frees it.
    static void Destroy(ExpressionValue* value);

    void SetType(const GlslType* type);
    int32_t GetMatrixRows() const;
    uint32_t GetComponentCount() const;
    uint32_t GetTotalComponentCount() const;

    // Kinds and swizzles (entries 0-3, 4 for none).
    void SetKind(uint32_t kind);
    void SetSwizzle(const SwizzleEntries& entries);
    // Selects components of the current swizzle by constant selector nodes.
    void ComposeSwizzle(std::span<GlslNode* const> selectors);
    void ScatterSwizzle(const int32_t positions[4]);
    void ScatterImmediates(const int32_t positions[4]);
    SwizzleEntries GetSwizzle() const {
        return {selectors[0], selectors[1], selectors[2], selectors[3]};
    }
    bool IsIdentitySwizzle() const;

    // Re-initialise a value without operands as an immediate of n
    // components.
    void SetFloatImmediates(uint32_t n, const float* v);
    void SetIntImmediates(uint32_t n, const int32_t* v);
    void SetUintImmediates(uint32_t n, const uint32_t* v);
    void SetBoolImmediates(uint32_t n, const uint8_t* v);
    void SetDoubleImmediates(uint32_t n, const double* v);
    GlslType* SetPrecision(uint32_t p);
    void MarkFunctionResult() { isFunctionResult = 1; }
    void ClearArrayIndexOpen() { arrayIndexOpen = 0; }

    // Index operands: each adopts a non-null value (it leaves the live set)
    // and destroys the one it replaces.
    void SetVertexIndex(ExpressionValue* v);
    void SetBlockIndex(ExpressionValue* v);
    void SetArrayIndex(ExpressionValue* v);
    void SetRowIndex(ExpressionValue* v);
    void SetElementIndex(ExpressionValue* v);
    void SetBaseValue(ExpressionValue* v);
    // Fills the first open slot: vertex, block, array, then the component
    // levels by kind.
    void AttachIndex(ExpressionValue* v);
    void SetArrayIndexConstant(int32_t c);
    // The first element of the run that the value's own array index counts
    // in: the index attached next is added to it.
    void SetArrayIndexBase(ExpressionValue* v);
    void SetElementIndexConstant(int32_t c);
    void SetComponentIndexConstant(int32_t c);
    void SetMatrixElementConstants(int32_t column, int32_t row);
    void DropArrayIndex();
    void DropLastIndex();
    void DropElementIndices();

    ExpressionValue* VertexIndex() const { return vertexIndexValue; }
    ExpressionValue* BlockIndex() const { return blockIndexValue; }
    ExpressionValue* ArrayIndex() const { return arrayIndexValue; }
    ExpressionValue* RowIndex() const { return rowIndexValue; }
    ExpressionValue* ElementIndex() const { return elementIndexValue; }
    ExpressionValue* BaseValue() const { return baseValue; }

    ExpressionValueContext* context = nullptr;
    GlslType* type = nullptr;
    uint32_t kind = kValueNone;
    uint8_t arrayIndexOpen = 0;
    uint8_t arrayIndexIsBase = 0;
    // Registers that one step of an open base index moves in a named uniform
    // block's array (0: one element).
    uint32_t arrayIndexStep = 0;
    uint8_t vertexIndexOpen = 0;
    uint8_t blockIndexOpen = 0;
    uint8_t isFunctionResult = 0;
    uint8_t baseShared = 0;
    // `type` is not the value's own copy (see CreateVariableOfLastingType).
    uint8_t typeShared = 0;
    RegisterReleaseHook* releaseHook = nullptr;

  private:
    explicit ExpressionValue(ExpressionValueContext* context);
    ~ExpressionValue() override = default;
    static ExpressionValue* Create(ExpressionValueContext* context, uint32_t key,
                                   const GlslType* type, GlslType* lastingType,
                                   ExpressionValue* base, RegisterReleaseHook* hook,
                                   const std::string& name);
    // The kind, swizzle, sizes and open index levels of the current type.
    void TakeTypeShape();
    void ClearOperands();
    void RecomputeWriteMask();
    void ResetToIntConstant(int32_t c);
    void SetImmediates(int32_t componentType, uint32_t n, const void* values, uint32_t width);
    static void Adopt(ExpressionValue* v);

    // Owned operands, mirrored in the CodegenValue links the generator
    // reads: the per-vertex index in secondIndex, the block index in
    // outerIndex, the array index in elementIndex, the vector component or
    // matrix column in columnIndex, the matrix row in componentIndex and
    // the base in chainLink.
    ExpressionValue* vertexIndexValue = nullptr;
    ExpressionValue* blockIndexValue = nullptr;
    ExpressionValue* arrayIndexValue = nullptr;
    ExpressionValue* rowIndexValue = nullptr;
    ExpressionValue* elementIndexValue = nullptr;
    ExpressionValue* baseValue = nullptr;
    LiveLink live_;
    friend class ExpressionValueContext;
};

// The scalar components of one element of the type (a structure's or
// block's all members), and the elements of its array dimensions (0 when
// one is unsized, 1 without dimensions).
int64_t ScalarComponentCount(const GlslType& type);
int64_t ArrayElementCount(const GlslType& type);

// Whether the type is a sampler, image or atomic counter, or a structure
// holding one at any depth: such values are never copied.
bool HoldsOpaqueType(const GlslType& type, int depth = 0);

// Every entry 4 of the value's swizzle, along its bases and index operands
// (not the vertex index), becomes its own position.
void NormaliseUnusedSwizzles(ExpressionValue* value);
