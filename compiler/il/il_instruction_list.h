// One body of IL held as decoded instruction records in numbered slots, as
// the packed token stream, or both.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"
#include "compiler/il/slot_array.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class ILInstructionList : public CompilerObject {
  public:
    // Creates an empty list holding one reference; 1, or 4 with *out null.
    static CompilerStatus Create(ILInstructionList** out);
    // Frees the decoded records, drops one reference and nulls the holder.
    static void Release(ILInstructionList** holder);

    ~ILInstructionList() override;
    virtual CompilerStatus Initialize() { return kStatusOk; }

    // Slots, or the number of encoded instructions before decoding.
    uint32_t Count() const { return slots.count != 0 ? slots.count : encodedCount; }
    bool At(uint32_t i, ILInstruction** out) const;
    uint32_t CopyAt(uint32_t i, ILInstruction* record) const;
    void SetCurrentId(int32_t id) { currentId = id; }
    int32_t GetCurrentId() const { return currentId; }

    // Appends a checked copy of record; 1, 2 when the record is not well formed,
    // 4 when out of memory.
    CompilerStatus Append(const ILInstruction& record);
    CompilerStatus AppendAndGet(const ILInstruction& record, ILInstruction** out);
    CompilerStatus NewInstruction(ILInstruction** out);
    CompilerStatus MoveFrom(ILInstructionList* source, uint32_t i);
    // Moves record i of source into a new slot of this list (its index in
    // *slot), checked and measured as Append checks a copy; source's slot is
    // left empty. 1; 2 when the record is not well formed and 4 when out of
    // memory, the record staying in source; 0 when source has no record i.
    CompilerStatus MoveMeasuredFrom(ILInstructionList* source, uint32_t i, uint32_t* slot);
    // Gives the record that MoveMeasuredFrom placed in slot back to slot i of
    // source, so that a failed rewrite leaves its old list whole.
    void ReturnMoved(ILInstructionList* source, uint32_t i, uint32_t slot);
    CompilerStatus MoveFromAndGet(ILInstructionList* source, uint32_t i, ILInstruction** out);

    // Packs every record into the token stream.
    CompilerStatus Serialize();
    // Decodes the token stream into records when the list has none.
    CompilerStatus Materialize();
    CompilerStatus EnsureDecoded() { return Materialize(); }
    // Packs the records (unless a stream exists) and frees them.
    CompilerStatus PackAndFree();

    uint64_t Hash() const;
    bool HasEncodedInstructions() const { return stream.TotalLength() != 0 && encodedCount != 0; }
    bool IsEmpty() const { return slots.count == 0 && stream.TotalLength() == 0; }
    void FreeInstructions();

    uint64_t referenceCount = 0;
    SlotArray<ILInstruction> slots;
    ChunkedBuffer stream;
    uint32_t encodedCount = 0;
    int32_t currentId = -1;

  private:
    ILInstructionList() = default;
};
