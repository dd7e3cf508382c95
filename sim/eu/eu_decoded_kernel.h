// A kernel decoded once: each instruction the interpreter reaches is read
// by the back end's reader the first time, its answers kept in plain
// fields, and every later execution at that position runs from them. The
// kernel keeps the bytes it decoded, so a caller can tell whether the code
// it is about to run is still the code the decode was made from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One channel's operand or result as the interpreter computes with it. A
// float value also keeps the bits it was read with (or the bits the
// operation gives), stored as they are into a destination of that type
// without saturation: a move keeps a signalling NaN and any payload.
inline constexpr uint32_t kEuNoBits = ~0u;
struct EuValue {
    bool isFloat = false;
    double f = 0;
    int64_t i = 0;
    uint32_t bitsType = kEuNoBits;
    uint64_t bits = 0;
};

// Where each channel of a plain ALU instruction reads and writes, made
// once per instruction by the interpreter (EuInterpreter::PlanOperands):
// byte offsets into the register file, the accumulators or the address
// register, or an immediate's value as the interpreter reads it.
struct EuOperandPlan {
    enum Space : uint8_t { kRegisters, kAccumulators, kImmediate, kAddress };
    uint32_t sourceCount = 0;
    uint32_t channels = 0;
    Space space[3] = {};
    uint32_t sourceType[3] = {};
    bool absolute[3] = {}, negate[3] = {};
    uint16_t source[3][32] = {};         // byte offsets into the space
    // A register or accumulator source whose channels lie 4 bytes apart
    // from source[k][0], read as one block.
    bool contiguous[3] = {};
    // A 4-byte register or accumulator source every channel reads at
    // source[k][0].
    bool scalar[3] = {};
    std::vector<EuValue> immediates[3];  // per channel, of an immediate source
    // The same as the direct form reads them: a single-precision value's
    // bits (float forms) or the low 32 bits (integer forms).
    uint32_t immediateWords[3][32] = {};
    bool nullDestination = false;        // the null register: results are dropped
    Space destinationSpace = kRegisters;
    uint16_t destination[32] = {};
    bool destinationContiguous = false;  // likewise for the destination
    uint8_t destinationBytes = 4;        // of each channel's result
    // Register operands addressed through a0 (indirect[k] for source k,
    // indirect[3] for the destination): channel i's byte lies at
    // a0.addressSub[k][i] + addressOffset[k][i], worked out from a0 at
    // each run (EuInterpreter::PlacedIndirect); source[k] and destination
    // hold no place for them.
    bool indirect[4] = {};
    bool anyIndirect = false;
    uint8_t addressSub[4][32] = {};
    int32_t addressOffset[4][32] = {};
    // The channels the write mask of a vector-mode or three-source
    // instruction lets write, bit i for channel i of the instruction.
    uint32_t writeMask = ~0u;
    // Whole-register forms: 1 for a float move, add, multiply,
    // multiply-add or fraction of single-precision operands, 2 for an
    // integer move, add, multiply, high multiply or logic operation of
    // 32-bit operands, 3 for a move or an add of 8- to 32-bit integers
    // into a single-precision float, 4 a compare of single-precision
    // operands, 5 a compare of 32-bit integers, 6 a single-precision math
    // function, 7 a 32-bit integer quotient or remainder, 8 a select of
    // single-precision operands, 9 a select of 8- to 32-bit integers, 10 an
    // integer move, add, multiply, logic operation or shift of 8- to
    // 32-bit operands into an 8- to 32-bit integer destination; 0: none.
    uint8_t direct = 0;
};

// One instruction as the back end's reader answers for it, under the
// reader's own accessor names (sources 0 to 2).
struct EuDecodedInstruction {
    uint8_t instruction[16] = {};  // the 16-byte form (expanded when compacted)
    uint32_t size = 16;            // bytes in the code: 8 when compacted
    // Not empty: the line the instruction check refused it with; the
    // thread stops with it whenever it reaches the instruction.
    std::string refused;

    uint32_t opcode = 0;  // as the reader decodes it for the family
    bool threeSource = false;
    bool vectorMode = false;
    bool jump = false;
    bool destinationIndirect = false;
    uint32_t executionSize = 0;
    uint32_t channelQuarter = 0;
    uint32_t nibbleControl = 0;
    uint32_t maskControl = 0;
    uint32_t flagRegister = 0;
    uint32_t conditionModifier = 0;
    uint32_t messageTarget = 0;
    uint32_t jumpOffset = 0;
    uint32_t updateOffset = 0;
    uint32_t immediate = 0;
    uint32_t destinationType = 0;
    uint32_t destinationRegisterFile = 0;
    uint32_t destinationRegister = 0;
    uint32_t destinationAddressSubregister = 0;
    uint32_t destinationAddressImmediate = 0;
    uint32_t threeSourceDestinationRegister = 0;
    uint32_t threeSourceDestinationSubregister = 0;
    uint32_t sourceType[3] = {};
    uint32_t sourceRegisterFile[3] = {};
    uint32_t sourceRegister[3] = {};
    uint32_t sourceSubregister[3] = {};
    bool sourceIndirect[3] = {};
    uint32_t sourceAddressSubregister[3] = {};
    uint32_t sourceAddressImmediate[3] = {};
    uint32_t sourceArchitectureClass[3] = {};
    uint32_t threeSourceRegister[3] = {};
    uint32_t threeSourceSubregister[3] = {};
    uint32_t threeSourceSwizzle[3][4] = {};
    uint32_t threeSourceReplicate[3] = {};
    uint32_t threeSourceNegate[3] = {};
    uint32_t threeSourceAbsolute[3] = {};

    // The interpreter's operand plan, made on the instruction's first
    // execution (null: the instruction runs through the general path).
    mutable bool planned = false;
    mutable std::shared_ptr<const EuOperandPlan> plan;
    // Set once the instruction ran as a direct form from the general
    // step: later executions go from the thread's loop straight into it,
    // with the channel range and predication it was found to have.
    mutable bool quick = false;
    mutable bool quickPredicated = false;
    mutable uint32_t quickWidth = 0, quickFirstChannel = 0;
    mutable uint32_t quickRange = 0;  // the channels the instruction covers

    uint32_t Opcode() const { return instruction[0] & 0x7f; }
    uint32_t ExecutionSize() const { return executionSize; }
    bool IsVectorMode() const { return vectorMode; }
    bool IsJumpInstruction() const { return jump; }
    bool IsDestinationIndirect() const { return destinationIndirect; }
    uint32_t GetChannelQuarter() const { return channelQuarter; }
    uint32_t GetNibbleControl() const { return nibbleControl; }
    uint32_t GetMaskControl() const { return maskControl; }
    uint32_t GetFlagRegister() const { return flagRegister; }
    uint32_t GetConditionModifier() const { return conditionModifier; }
    uint32_t GetMessageTarget() const { return messageTarget; }
    uint32_t GetJumpOffset() const { return jumpOffset; }
    uint32_t GetUpdateOffset() const { return updateOffset; }
    uint32_t GetImmediate() const { return immediate; }
    uint32_t GetDestinationType() const { return destinationType; }
    uint32_t GetDestinationRegisterFile() const { return destinationRegisterFile; }
    uint32_t GetDestinationRegister() const { return destinationRegister; }
    uint32_t GetDestinationAddressSubregister() const { return destinationAddressSubregister; }
    uint32_t GetDestinationAddressImmediate() const { return destinationAddressImmediate; }
    uint32_t GetThreeSourceDestinationRegister() const { return threeSourceDestinationRegister; }
    uint32_t GetThreeSourceDestinationSubregister() const {
        return threeSourceDestinationSubregister;
    }
    uint32_t GetSourceType(uint32_t s) const { return sourceType[s]; }
    uint32_t GetSourceRegisterFile(uint32_t s) const { return sourceRegisterFile[s]; }
    uint32_t GetSourceRegister(uint32_t s) const { return sourceRegister[s]; }
    uint32_t GetSourceSubregister(uint32_t s) const { return sourceSubregister[s]; }
    bool IsSourceIndirect(uint32_t s) const { return sourceIndirect[s]; }
    uint32_t GetSourceAddressSubregister(uint32_t s) const { return sourceAddressSubregister[s]; }
    uint32_t GetSourceAddressImmediate(uint32_t s) const { return sourceAddressImmediate[s]; }
    uint32_t GetSourceArchitectureRegisterClass(uint32_t s) const {
        return sourceArchitectureClass[s];
    }
    uint32_t GetThreeSourceRegister(uint32_t s) const { return threeSourceRegister[s]; }
    uint32_t GetThreeSourceSubregister(uint32_t s) const { return threeSourceSubregister[s]; }
    uint32_t GetThreeSourceSwizzleX(uint32_t s) const { return threeSourceSwizzle[s][0]; }
    uint32_t GetThreeSourceSwizzleY(uint32_t s) const { return threeSourceSwizzle[s][1]; }
    uint32_t GetThreeSourceSwizzleZ(uint32_t s) const { return threeSourceSwizzle[s][2]; }
    uint32_t GetThreeSourceSwizzleW(uint32_t s) const { return threeSourceSwizzle[s][3]; }
    uint32_t GetThreeSourceReplicate(uint32_t s) const { return threeSourceReplicate[s]; }
    uint32_t GetThreeSourceNegate(uint32_t s) const { return threeSourceNegate[s]; }
    uint32_t GetThreeSourceAbsolute(uint32_t s) const { return threeSourceAbsolute[s]; }
};

class EuDecodedKernel {
  public:
    // Expands a compacted instruction; checks one as fetched (empty: it
    // may run). Either may be empty.
    using Expander = std::function<bool(const uint8_t* compacted, uint8_t* full)>;
    using Check = std::function<std::string(const uint8_t* instruction, uint32_t size)>;

    explicit EuDecodedKernel(int32_t coreFamily);

    // The instruction at byte `position` of `code` (of `size` bytes),
    // decoded on its first use, with the expander and check given then.
    // Null with *error set when it cannot be fetched (truncated, or
    // compacted without an expander or one that refuses it).
    const EuDecodedInstruction* At(const uint8_t* code, uint32_t size, uint32_t position,
                                   const Expander& expand, const Check& check, std::string* error);
    // The instruction at `position` when it is decoded already and lies
    // inside the code's `size` bytes; null otherwise (At answers then).
    const EuDecodedInstruction* Ready(uint32_t position, uint32_t size) const {
        const uint32_t slot = position / 8;
        if (position % 8 != 0 || slot >= slots_.size()) return nullptr;
        const EuDecodedInstruction* d = slots_[slot].get();
        return d != nullptr && position + d->size <= size ? d : nullptr;
    }

    // Whether the bytes every decoded instruction came from are those at
    // `code` (`size` bytes readable) now.
    bool Matches(const uint8_t* code, uint64_t size) const;
    int32_t Family() const { return family_; }
    // Instructions decoded so far.
    size_t Decoded() const { return decoded_; }

  private:
    int32_t family_;
    std::vector<std::unique_ptr<EuDecodedInstruction>> slots_;  // by position / 8
    std::vector<uint8_t> bytes_;  // the code up to the end of the last decoded instruction
    size_t decoded_ = 0;
};
