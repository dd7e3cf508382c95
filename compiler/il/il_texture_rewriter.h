// Re-emits a program's IL into a cloned program, applying per-unit texture
// state along the way: texture swizzles, and on core family 9 gathers on 2D,
// 2D-array, cube and cube-array textures emulated with four texel loads.
// Instructions are assembled from operand words and appended to the new
// program one at a time.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand_setters.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;

class ILTextureRewriter : public CompilerObject {
  public:
    static constexpr uint32_t kUnits = 16;
    static constexpr uint32_t kSizeMapEntries = 128;

    // One operand of an emitted instruction: a plain word (with literals for
    // immediates), or a copy of the replaced instruction's destination 0 or
    // source 0.
    struct Operand {
        enum Kind : uint8_t { kWord, kCopyDestination, kCopySource };
        Kind kind = kWord;
        ILOperand word = 0;
        uint32_t literals[4] = {};
        // kCopyDestination: the write mask; kCopySource: a swizzle that
        // replaces the copied one when replaceSwizzle is set.
        uint32_t maskOrSwizzle = 0;
        bool replaceSwizzle = false;
    };

    // Neither program is owned. 4 with *out null when out of memory.
    static CompilerStatus Create(BackEndProgram* newProgram, BackEndProgram* oldProgram,
                                 ILTextureRewriter** out);
    // Drops one reference, deleting at zero, and nulls the holder.
    static void Release(ILTextureRewriter** holder);

    ~ILTextureRewriter() override = default;

    // Sets the status word to 1, rewrites, and answers the status word.
    // enabled: one byte per unit (bit 0 the selects apply, bit 1 a
    // comparison lookup of one float reads alpha); selects: four codes per
    // unit (0-3 channel, 4 zero, 5 one); addressModes: s, t, r per sampler
    // unit; borders: four words per sampler unit.
    CompilerStatus Run(const uint8_t* enabled, const int32_t (*selects)[4], uint32_t unitCount,
                       const int32_t (*addressModes)[3], const uint32_t (*borders)[4]);

    // Builds one instruction from the opcode, the compare kind (low three bits)
    // and the setters, and appends it to the new program; the append's status
    // lands in the status word.
    void EmitSelect(uint32_t opcode, uint32_t compareKind, const ILOperandSetter& destination,
                    const ILOperandSetter& source0, const ILOperandSetter& source1,
                    const ILOperandSetter& source2, const ILOperandSetter& source3);

    uint64_t referenceCount = 0;
    // Bit 0 success, bit 1 unsupported case, bit 2 out of memory.
    CompilerStatus status = 0;
    BackEndProgram* newProgram = nullptr;
    BackEndProgram* oldProgram = nullptr;

  private:
    ILTextureRewriter() = default;

    struct Scratch {
        uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    };

    void Rewrite(const uint8_t* enabled, const int32_t (*selects)[4], uint32_t unitCount,
                 const int32_t (*addressModes)[3], const uint32_t (*borders)[4]);
    void ApplySwizzlePass(const uint8_t* enabled, const int32_t (*selects)[4], uint32_t unitCount,
                          const int32_t (*addressModes)[3]);
    // The instruction that stands for `in`: `in` itself, or when it samples
    // a unit some of whose coordinates the variant clamps to [0, 1], `copy`
    // reading a temporary that the clamp instructions emitted here fill.
    const ILInstruction* ClampCoordinates(const ILInstruction& in,
                                          const int32_t (*addressModes)[3], ILInstruction* copy);
    void ApplySwizzle(const ILInstruction& instruction, const int32_t* selects, uint32_t t);
    // The selects a lookup of resource `r` takes: the unit's when they are
    // not the identity, `alpha` (every entry the unit's alpha select) for a
    // comparison lookup that writes only x on a unit whose comparison result
    // lies in alpha; null when the lookup stays as it is.
    static const int32_t* LookupSelects(const ILInstruction& in, uint32_t r, const uint8_t* enabled,
                                        const int32_t (*selects)[4], int32_t (&alpha)[4]);
    void ApplyGatherSwizzle(const ILInstruction& gather, const int32_t* selects);
    void AllocateScratchTemporaries(Scratch* scratch);
    uint32_t NewTemporary();
    void EmulateGather2D(bool layered, const ILInstruction& gather, uint32_t r, uint32_t w,
                         uint32_t c, uint32_t size, const Scratch& s, const int32_t* modes,
                         uint32_t border);
    void FetchGatherTexel2D(bool layered, uint32_t ms, uint32_t mt, uint32_t border, uint32_t size,
                            const ILInstruction& gather, uint32_t mask, uint32_t c, uint32_t r,
                            const Scratch& s);
    void EmitAddressMode(uint32_t axes, uint32_t mode, const Scratch& s, uint32_t size);
    void EmulateGatherCube(bool layered, const ILInstruction& gather, uint32_t r, uint32_t w,
                           uint32_t c, uint32_t size, const Scratch& s);
    void FetchGatherTexelCube(bool layered, uint32_t dx, uint32_t dy, uint32_t size,
                              const ILInstruction& gather, uint32_t mask, uint32_t c, uint32_t r,
                              const Scratch& s);
    void EmitCubeFaceEdge(const Scratch& s, uint32_t face, uint32_t dx, uint32_t dy);
    void RemapCubeEdgeXHigh(const Scratch& s, uint32_t face);
    void RemapCubeEdgeXLow(const Scratch& s, uint32_t face);
    void RemapCubeEdgeYHigh(const Scratch& s, uint32_t face);
    void RemapCubeEdgeYLow(const Scratch& s, uint32_t face);
    void RemapCubeEdge(const Scratch& s, uint32_t face, uint32_t edge);

    // Emits one instruction while the status word has bit 0. predicate: 0
    // none, 1 on p0, 2 on !p0.
    void Emit(uint32_t opcode, uint32_t compareKind, std::initializer_list<Operand> destinations,
              std::initializer_list<Operand> sources, uint32_t predicate = 0);
    void Append(const ILInstruction& instruction);

    const ILInstruction* gather_ = nullptr;
    // The coordinate and bound temporaries of the clamps, allocated at the
    // first clamp.
    bool clampTemporaries_ = false;
    uint32_t clampCoordinate_ = 0, clampBound_ = 0;
};

// The coordinate axes (bit 0 s, 1 t, 2 r) of an address-mode triple that
// the program clamps to [0, 1].
uint32_t ClampedCoordinateAxes(const int32_t* modes);

// True when the unit's selects are not the identity (0, 1, 2, 3).
bool IsSwizzledUnit(const int32_t* selects);
