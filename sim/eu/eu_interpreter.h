// Test-only EU interpreter: decodes native instructions with the back end's
// own reader and executes them for one thread over a register file with
// regions, execution and predicate masks, flags and structured control flow.
// It refuses what it does not model with a clear error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/native/native_instruction_reader.h"
#include "sim/eu/eu_decoded_kernel.h"

// A message to the sampler (shared function 2) as the sampler receives it:
// the descriptor's fields, the header when the message has one, and the
// parameters in payload order, each a 32-bit value per lane. SIMD8 and
// SIMD16 messages (mode 1 and 2) hold one lane per channel; a SIMD4x2
// message (mode 0) holds two lanes, the vertices of channels 0-3 and 4-7.
struct SamplerMessage {
    uint32_t type = 0;      // descriptor bits 16:12
    uint32_t simdMode = 0;  // descriptor bits 18:17
    uint32_t sampler = 0;   // descriptor bits 11:8
    uint32_t binding = 0;   // descriptor bits 7:0
    uint32_t lanes = 0;     // 2, 8 or 16
    uint32_t enabled = 0;   // the lanes the execution mask enables
    bool hasHeader = false;
    // Descriptor bit 30: the response holds 16-bit results, which the
    // sampler answers as half-float bits in the low word of each value.
    bool halfResults = false;
    uint32_t header[8] = {};
    std::vector<std::vector<uint32_t>> parameters;  // [parameter][lane]
};

// What answers the sampler messages of a thread: fills the four channels
// (red, green, blue, alpha) of every enabled lane, or answers a line saying
// why it cannot.
class SamplerPort {
  public:
    virtual ~SamplerPort() = default;
    virtual std::string Sample(const SamplerMessage& message,
                               std::vector<std::array<uint32_t, 4>>* texels) = 0;
};

// What answers the typed surface messages of a thread (the image reads,
// writes and atomics): the texel of the surface at a binding-table index
// and up to three coordinates (x, then y or the layer, then the layer or
// depth slice), in the data port's form of its format. A coordinate past
// the surface reads 0 in every channel and writes nothing. An answer other
// than empty is the line the thread stops with.
class TypedSurfacePort {
  public:
    virtual ~TypedSurfacePort() = default;
    // The texel's four channels as the typed read returns them.
    virtual std::string Load(uint32_t binding, const uint32_t coordinates[3],
                             uint32_t texel[4]) = 0;
    // Stores the channels of `mask` (bit 0 red .. bit 3 alpha) from `texel`.
    virtual std::string Store(uint32_t binding, const uint32_t coordinates[3], uint32_t mask,
                              const uint32_t texel[4]) = 0;
    // One atomic operation (ApplyAtomic's codes) on the texel's first 32
    // bits; *returned is what the message returns (0 outside the surface).
    virtual std::string Atomic(uint32_t binding, const uint32_t coordinates[3], uint32_t operation,
                               uint32_t a, uint32_t b, uint32_t* returned) = 0;
};

// A pixel-interpolator message (shared function 11): where each lane of
// the message wants the barycentric weights of its pixel's primitive.
// Descriptor bits 13:12 the type (0 one offset for the message, 1 a
// sample's position, 2 the centroid, 3 an offset per lane), bit 14 linear
// (not perspective-correct) weights, bit 16 SIMD16, bit 11 the 16-channel
// half of the thread the lanes are. Offsets are in 1/16 pixel from the
// pixel centre, each in [-8, 7].
struct InterpolatorMessage {
    uint32_t type = 0;
    bool linear = false;
    uint32_t sample = 0;          // type 1: descriptor bits 7:4
    uint32_t lanes = 8;           // 8 or 16
    uint32_t firstChannel = 0;    // the thread channel of lane 0
    uint32_t enabled = 0;         // the lanes the execution mask enables
    int32_t offset[2][16] = {};   // types 0 and 3: x and y per lane
};

// What answers the pixel-interpolator messages of a fragment thread: the
// weights u and v (of the primitive's second and third vertices) of every
// enabled lane, or a line saying why it cannot.
class InterpolatorPort {
  public:
    virtual ~InterpolatorPort() = default;
    virtual std::string Interpolate(const InterpolatorMessage& message, float u[16],
                                    float v[16]) = 0;
};

// cr0.0 bit 7: single-precision denormals are kept (clear: they count as
// zero); the program-start control-bit writes set or clear it.
inline constexpr uint32_t kControlSingleDenormals = 0x80;

class EuInterpreter {
  public:
    static constexpr uint32_t kRegisters = 128;
    static constexpr uint32_t kRegisterBytes = 32;

    // One thread's state.
    struct State {
        uint8_t grf[kRegisters * kRegisterBytes] = {};
        uint8_t accumulator[2 * 128] = {};  // acc0, acc1: 32 channels of 32 bits each
        uint32_t flags[2] = {};             // f0, f1 (two 16-bit sub-registers each)
        uint16_t address[16] = {};          // a0.0 - a0.15
        uint32_t control[4] = {};           // cr0.0 - cr0.3 (bits 5:4 of cr0.0: rounding mode)
        uint32_t threadState[5] = {};       // sr0.0 - sr0.4: the thread's location (read-only)
        uint32_t ip = 0;                    // byte offset of the next instruction
    };

    // Resolves a label id to a byte position; lets code run whose jump fields
    // still hold label ids. Answers false for an unknown id.
    using LabelResolver = std::function<bool(uint32_t id, uint32_t* position)>;

    explicit EuInterpreter(int32_t coreFamily);
    ~EuInterpreter();
    EuInterpreter(const EuInterpreter&) = delete;
    EuInterpreter& operator=(const EuInterpreter&) = delete;

    // Runs the code (16-byte instructions; 8-byte compacted ones are refused
    // unless an expander is set) from byte 0 until an end-of-thread send, the
    // end of the code or an error. dispatchMask enables the channels of the
    // thread. Register 0 at the start is the thread header; a spawner
    // end-of-thread message whose payload differs from it is an error.
    // Returns false with Error() set when it stopped on an error, and when
    // it executed instructionLimit instructions without ending: a kernel
    // that loops forever stops with an error instead of running on.
    static constexpr uint64_t kDefaultInstructionLimit = 1000000;
    bool Run(const uint8_t* code, uint32_t size, uint32_t dispatchMask = 0xffffffffu,
             uint64_t instructionLimit = kDefaultInstructionLimit);

    // Expands an 8-byte compacted instruction to 16 bytes; false when it cannot.
    using Expander = std::function<bool(const uint8_t* compacted, uint8_t* full)>;
    void SetExpander(Expander expander) {
        expand = std::move(expander);
        decoded = nullptr;
    }
    void SetLabelResolver(LabelResolver resolver) { labels = std::move(resolver); }
    // Sees each instruction as fetched (its 8 or 16 bytes) before it runs;
    // an answer other than empty stops the thread with it as the error.
    using InstructionCheck = std::function<std::string(const uint8_t* instruction, uint32_t size)>;
    void SetInstructionCheck(InstructionCheck c) {
        check = std::move(c);
        decoded = nullptr;
    }
    // The decoded form the thread runs from, shared by the threads that
    // run one kernel (and by runs of the same kernel); each instruction is
    // decoded, expanded and checked once, on its first execution, with the
    // thread's expander and check. A run whose code no longer has the
    // bytes the form was decoded from starts a new one; without a form the
    // thread decodes into its own.
    void SetDecodedKernel(std::shared_ptr<EuDecodedKernel> kernel) { decoded = std::move(kernel); }
    const std::shared_ptr<EuDecodedKernel>& DecodedKernel() const { return decoded; }
    // Answers the thread's sampler messages (none: a sampler message is an
    // error). Not owned.
    void SetSampler(SamplerPort* port) { sampler = port; }
    // Answers the thread's typed surface messages (none: such a message is
    // an error). Not owned.
    void SetTypedSurfaces(TypedSurfacePort* port) { typedSurfaces = port; }
    // Answers the thread's pixel-interpolator messages (none: such a message
    // is an error). Not owned.
    void SetInterpolator(InterpolatorPort* port) { interpolator = port; }
    // The thread runs two vertices, channels 0-3 and 4-7 (the vertex
    // stage's dispatch), instead of one invocation a channel. It decides
    // how a three-source instruction counts its doubles.
    void SetVertexPairs(bool on) { vertexPairs = on; }
    // A fragment thread: its untyped writes and atomics that carry a
    // message header reach memory only for the pixels the header's pixel
    // mask (dword 7) enables, never for helper pixels.
    void SetFragmentThread(bool on) { fragmentThread = on; }
    // The fragment thread's render-target writes carry its source depth
    // (the fragment state's computed-depth mode is not 0).
    void SetRenderTargetDepth(bool on) { renderTargetDepth = on; }

    // The thread runs the system routine: it starts in the exception state
    // (cr0.0 bit 31 set) and returns at the AND into cr0.0 that clears it;
    // the state register is writable, and the notification register, the
    // accumulators above acc1 and the architecture registers of classes
    // 0x40, 0x50, 0x60, 0xB0 and 0xD0 (32 entries of 8 dwords per index,
    // the sub-register field naming the entry) are plain storage, zero at
    // first. Each WAIT hands the thread to the wait callback (a debugger
    // reading and editing the saved state) before it goes on.
    void SetSystemRoutine(bool on) { systemRoutine = on; }
    using WaitCallback = std::function<void(EuInterpreter&)>;
    void SetWaitCallback(WaitCallback callback) { waitCallback = std::move(callback); }
    // The storage of architecture register `reg` (class | index) in a
    // system routine.
    std::vector<uint8_t>& SystemRegister(uint32_t reg);
    uint64_t WaitCount() const { return waits; }

    // Makes the interpreter a new thread of its kernel, as a newly made
    // one would start: registers, flags, accumulators, scratch, entries, its
    // own surfaces and what its messages recorded are cleared; the ports,
    // the expander, the check, the decoded kernel and the settings stay.
    // Lets a stage run its threads one after another in one interpreter.
    // With `registersFilled` the caller fills every general register itself
    // next (as PrepareKernelThread does), so they are left as they are.
    void ResetThread(bool registersFilled = false);

    int32_t Family() const { return family; }
    State& state() { return s; }
    const std::string& Error() const { return error; }
    bool Ended() const { return ended; }
    uint64_t Executed() const { return executed; }

    // Scratch memory of the thread, addressed by the scratch messages.
    std::vector<uint8_t>& Scratch() { return scratch; }
    // The thread's scratch space in bytes, as the kernel asked for it: a
    // scratch access past it is an error (kNoScratchBound: no bound).
    static constexpr uint64_t kNoScratchBound = ~uint64_t{0};
    void SetScratchSize(uint64_t bytes) { scratchSize = bytes; }
    // What the bytes of scratch and of return-buffer entries that nothing
    // wrote read as: this word repeated (0 by default). The simulated GPU
    // sets a recognisable poison, so that a kernel or a stage that reads
    // them before they are written shows.
    void SetUnwrittenWord(uint32_t word) { unwrittenWord = word; }
    // Buffer surfaces by binding-table index, addressed by the untyped
    // surface messages in bytes (a write past the end grows the surface).
    std::map<uint32_t, std::vector<uint8_t>>& Surfaces() { return *surfaces; }
    // Return-buffer (URB) entries by handle, in bytes, written by the
    // target-6 write messages: the message's first register is the header,
    // whose dword 0 holds the handle of the entry the first four channels
    // write and dword 1 that of the second entry (interleaved writes). The
    // descriptor's offset counts 32-byte rows of the entry (16-byte slots
    // for the single-register write, kind 1), and with the per-slot flag
    // header dwords 3 and 4 add the first and the second entry's own offset
    // in the same units. An interleaved write puts the low half of data
    // register j into the first entry and the high half into the second,
    // each 16 * j bytes after its offset (a half whose four channels are
    // off is not written, one with only some on is refused); a plain write
    // puts data register j whole at row offset + j of the first entry, a
    // plain single-register write the register's low half at its slot. The
    // read messages (kinds 2 and 3) mirror the writes into their response
    // registers, the unwritten word where nothing was written. An entry grows to at most
    // kMaxEntryBytes.
    static constexpr uint64_t kMaxEntryBytes = 1u << 20;
    std::map<uint32_t, std::vector<uint8_t>>& Entries() { return *entries; }
    // The return buffer's arrival counters, named by the offset field of
    // the messages of kinds 4 and 5 (descriptor bits 13:3 in every family),
    // shared by the threads of an interleaved run as the entries are. Kind
    // 5 adds one to its counter and answers with the count before it in
    // dword 0 of its one response register (the other dwords 0); kind 4
    // sets it back to 0 and answers nothing. Neither makes the thread wait.
    // A counter that no message reached is absent.
    std::map<uint32_t, uint32_t>& ArrivalCounters() { return *counters; }
    // The arrival counters of other threads (of a geometry stage's
    // instances of a primitive, which run one thread after another).
    void ShareArrivalCounters(std::shared_ptr<std::map<uint32_t, uint32_t>> shared) {
        counters = std::move(shared);
    }
    // A geometry thread runs one instance in each half of its channels that
    // is on: a kind-5 message counts an arrival for each such half, in
    // order, and answers each the count before its arrival in the first
    // dword of its half (dword 0 and dword 4; the others 0). An entry read
    // with descriptor bit 15 (families 9 and 10) releases the input
    // vertices of the thread's primitive; ReleasingEntries() gathers the
    // handles such reads reached, which the thread may go on reading until
    // it ends. A read of a handle in ReleasedEntries() (the caller's:
    // released by an earlier thread) stops the thread.
    void SetGeometryInstances(bool on) { geometryInstances = on; }
    std::set<uint32_t>& ReleasedEntries() { return releasedEntries; }
    const std::set<uint32_t>& ReleasingEntries() const { return releasingEntries; }
    // The header register of the entry write that ended the thread (its
    // dwords carry what the stage reads at the thread's end, such as the
    // vertex counts of a geometry thread); all 0 until one did.
    const uint32_t* EndOfThreadEntryHeader() const { return endEntryHeader; }
    // One render-target write (shared function 5, message type 12) of
    // colour, after the source-0 alpha where the header marks it: the
    // binding-table index, the channels it covers (SIMD8 single source: 8
    // from the channel quarter; SIMD16 single source and SIMD16 replicated:
    // 16 from the channel half), the channels the execution mask (and the
    // predicate of a predicated send) enabled, whether it is the last
    // target's write, and per component the 32-bit value of every covered
    // channel (disabled channels hold what their registers held).
    struct RenderTargetWrite {
        uint32_t binding = 0;
        uint32_t firstChannel = 0;
        uint32_t channels = 0;
        uint32_t enabled = 0;
        bool last = false;
        // Per component and channel: 32 bits, or with `halfColours` the
        // 16-bit word the thread wrote, which the target's format reads as
        // a half float or as an integer of its sign.
        std::vector<uint32_t> colour[4];
        bool halfColours = false;
        std::vector<uint32_t> sourceZeroAlpha;  // empty without
        // A dual-source write: the second colour of each channel.
        bool dualSource = false;
        std::vector<uint32_t> secondColour[4];
        std::vector<uint32_t> sourceDepth;  // float bits per channel; empty without
        std::vector<uint16_t> outputMask;   // per channel; empty without
        std::vector<uint8_t> stencil;       // per channel; empty without
    };
    const std::vector<RenderTargetWrite>& RenderTargetWrites() const { return renderTargetWrites; }
    // One barrier message (gateway, shared function 3, subfunction 4), as
    // the gateway reads dword 2 of its header: the barrier id in bits 27:24
    // and, when bit 15 is set, the group's thread count in bits 14:9 (else
    // the count the group was dispatched with holds). Bits 23:16 name a
    // register and family 12 keeps bit 31 of the thread's header; no other
    // bit may be set. The thread is the only one of its group: each barrier
    // opens at once.
    struct Barrier {
        uint32_t header = 0;  // dword 2 as sent
        uint32_t id = 0;
        bool counted = false;
        uint32_t threads = 0;  // 0 unless counted
    };
    const std::vector<Barrier>& Barriers() const { return barriers; }

    // One memory fence (to the data cache, target 10, or the render cache,
    // target 5) and whether it asked for a commit response. The thread is
    // the only one: its earlier accesses are done and the fence completes
    // at once.
    struct Fence {
        uint32_t target = 0;
        bool committed = false;
    };
    const std::vector<Fence>& Fences() const { return fences; }

    // Typed access to the general registers.
    template <typename T>
    T Read(uint32_t reg, uint32_t element) const {
        T value;
        memcpy(&value, s.grf + reg * kRegisterBytes + element * sizeof(T), sizeof(T));
        return value;
    }
    template <typename T>
    void Write(uint32_t reg, uint32_t element, T value) {
        memcpy(s.grf + reg * kRegisterBytes + element * sizeof(T), &value, sizeof(T));
    }
    // `count` values from element 0 of `reg` on, into the registers after
    // it as they fill.
    template <typename T>
    void WriteRun(uint32_t reg, const T* values, uint32_t count) {
        memcpy(s.grf + reg * kRegisterBytes, values, count * sizeof(T));
    }

  private:
    struct Operand;
    // A float value also keeps the bits it was read with (or the bits the
    // operation gives), stored as they are into a destination of that type
    // without saturation: a move keeps a signalling NaN and any payload.
    static constexpr uint32_t kNoBits = kEuNoBits;
    using Value = EuValue;

    bool Step(const uint8_t* code, uint32_t size);
    // A direct form a general step ran before, executed without that step.
    bool StepQuick(const EuDecodedInstruction& d);
    bool Fail(const std::string& message);
    bool ExecuteAlu(uint32_t opcode);
    // Whether an opcode's single-precision sources and result count
    // denormals as zero (cr0.0 bit 7 clear); a value so counted.
    static bool FlushesSingleDenormals(uint32_t opcode, uint32_t condition);
    static Value FlushSingleDenormal(const Value& v);
    bool IsDoubleMacro(uint32_t opcode) const;
    bool ExecuteFlow(uint32_t opcode, uint32_t size);
    bool ExecuteSend();
    // The entries a return-buffer message names and its offsets in units.
    struct EntryPlace {
        uint32_t handles[2] = {};
        uint64_t base[2] = {};
        uint64_t unit = 32;
        bool interleaved = false;
    };
    bool EntryAddress(uint32_t descriptor, uint32_t payload, EntryPlace* place);
    bool EntryEndInRange(uint64_t end);
    bool CountArrival(uint32_t descriptor, uint32_t mlen, uint32_t rlen, bool eot,
                      uint32_t response);
    bool WriteEntries(uint32_t descriptor, uint32_t payload, uint32_t mlen);
    bool ReadEntries(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                     uint32_t response);
    bool WriteRenderTarget(uint32_t descriptor, uint32_t payload, uint32_t mlen);
    bool WriteUntypedSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen);
    bool WriteScatteredSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen);
    // A dword-scattered read or write of the thread's scratch memory.
    bool AccessScratchScattered(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                                uint32_t response);
    // A dual-block read or write of the thread's scratch memory, or a
    // dual-block read of a surface.
    bool AccessDualBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                         uint32_t response);
    bool ReadScatteredSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                              uint32_t response);
    bool ReadScatteredConstants(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                                uint32_t response);
    // The block messages: the blocks a block read or write moves and the
    // byte where they start.
    bool BlockPlace(bool write, uint32_t descriptor, uint32_t payload, uint32_t mlen,
                    uint32_t* blocks, uint64_t* at);
    bool ReadBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                   uint32_t response);
    bool WriteBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen);
    // An untyped atomic operation on a buffer surface, the old value (the
    // new one for the pre-decrement) returned per channel when asked for.
    bool UntypedAtomic(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                       uint32_t response);
    // A typed surface read, write or atomic operation: the header's dword
    // 7 enables channels, then the coordinates and the data.
    bool TypedSurfaceMessage(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                             uint32_t response);
    bool SignalBarrier(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen);
    bool FenceMemory(uint32_t target, uint32_t rlen, uint32_t response);
    bool SendToInterpolator(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                            uint32_t response);
    bool SendToSampler(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                       uint32_t response);
    bool JumpTarget(uint32_t field, bool bytes, int32_t* target);
    bool LeaveTo(uint32_t target, uint32_t size);
    bool CheckNoChannelLeft(uint32_t position);
    // The channels the current instruction covers (of its width and offset).
    uint32_t ChannelRange() const;
    uint32_t ExecutionMask() const;
    // The channels of a memory-writing message from the instruction's first
    // channel: the execution mask, in a fragment thread narrowed by the
    // pixel mask of the header the message has.
    uint32_t WritingChannels(uint32_t payload, uint32_t header) const;
    uint32_t PredicateMask(uint32_t enabled);
    bool ChannelActive(uint32_t ch) const;
    uint8_t* OperandBytes(uint32_t file, uint32_t reg, uint32_t offset, uint32_t size, bool write);
    bool ReadSource(uint32_t src, uint32_t ch, Value* out);
    // The absolute and negate modifiers of a source, and their effect on
    // a value read as `type`.
    void SourceModifiers(uint32_t src, bool* absolute, bool* negate) const;
    static void ModifySource(uint32_t type, bool absolute, bool negate, Value* v);
    // Where each channel of a plain ALU instruction reads and writes, when
    // every operand is a register (or an immediate) of a 1- to 4-byte type
    // inside the register file, the accumulators or the address register;
    // null otherwise. Made once per decoded instruction. A register
    // addressed through a0 is planned only for a direct form.
    const EuOperandPlan* PlanOperands(uint32_t opcode, uint32_t sourceCount, uint32_t channels);
    // The plan with the places its indirect operands have under a0 now
    // (the plan itself when it has none); null when one of them lies
    // outside the register file, which the general path then reports.
    const EuOperandPlan* PlacedIndirect(const std::shared_ptr<const EuOperandPlan>& plan);
    // Copies of the plans with operands through a0 the thread ran last,
    // each kept while its plan lives, the oldest replaced first.
    struct PlacedPlan {
        std::shared_ptr<const EuOperandPlan> from;
        EuOperandPlan plan;
    };
    std::array<PlacedPlan, 16> placedPlans;
    uint32_t nextPlaced = 0;
    // Register byte `offset` past a0.`sub` of channel `ch` of indirect
    // source `src`, or of the indirect destination.
    bool IndirectSourcePart(uint32_t src, uint32_t ch, uint32_t* sub, int32_t* offset);
    bool IndirectDestinationPart(uint32_t ch, uint32_t* sub, int32_t* offset);
    // A source's byte at a0 + offset: the register file decodes an
    // indirect byte address modulo its size.
    static uint32_t WrappedIndirectByte(uint32_t address, int32_t offset) {
        constexpr int64_t kFileBytes = kRegisters * kRegisterBytes;
        static_assert((kFileBytes & (kFileBytes - 1)) == 0);
        // (Modulo a power of two: the low bits of the two's complement sum.)
        const int64_t sum = static_cast<int64_t>(address) + offset;
        return static_cast<uint32_t>(sum & (kFileBytes - 1));
    }
    // The storage of a planned operand's space.
    uint8_t* SpaceBytes(EuOperandPlan::Space space) {
        return space == EuOperandPlan::kAccumulators ? s.accumulator
               : space == EuOperandPlan::kAddress    ? reinterpret_cast<uint8_t*>(s.address)
                                                     : s.grf;
    }
    const uint8_t* SpaceBytes(EuOperandPlan::Space space) const {
        return const_cast<EuInterpreter*>(this)->SpaceBytes(space);
    }
    // Runs a planned instruction of a direct form (EuOperandPlan::direct);
    // `selected` holds a predicated select's predicate bits, per thread
    // channel.
    void RunDirect(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                   uint32_t channels, uint32_t predicate, uint32_t selected = 0);
    void RunDirectWords(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                        uint32_t channels, uint32_t enabled, uint32_t* out);
    void RunDirectSaturatedWords(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                                 uint32_t channels, uint32_t enabled, uint32_t* out);
    void RunDirectFloat(const EuOperandPlan& plan, uint32_t opcode, uint32_t sourceCount,
                        uint32_t channels, uint32_t enabled, uint32_t* out);
    void RunDirectMath(const EuOperandPlan& plan, uint32_t sourceCount, uint32_t channels,
                       uint32_t enabled, uint32_t* out);
    void RunDirectCompare(const EuOperandPlan& plan, uint32_t channels, uint32_t enabled,
                          uint32_t* out);
    void RunDirectIntegerToFloat(const EuOperandPlan& plan, uint32_t sourceCount,
                                 uint32_t channels, uint32_t* out);
    void RunDirectSelect(const EuOperandPlan& plan, uint32_t channels, uint32_t selected,
                         uint32_t* out);
    void ReadIntegerSource(const EuOperandPlan& plan, uint32_t k, uint32_t channels,
                           int64_t* v) const;
    bool WriteDestination(uint32_t ch, const Value& v);
    bool ReadTyped(const uint8_t* p, uint32_t type, Value* out);
    void StoreTyped(uint8_t* p, uint32_t type, const Value& v, bool saturate);
    // In a vector-mode double instruction `half` picks the high 32 bits
    // (dword channel 2 ch + 1) of double ch.
    bool SourceAddress(uint32_t src, uint32_t ch, uint32_t* file, uint32_t* reg, uint32_t* offset,
                       uint32_t half = 0);
    bool DestinationAddress(uint32_t ch, uint32_t* file, uint32_t* reg, uint32_t* offset,
                            uint32_t half = 0);
    uint32_t FlagBits(uint32_t flag) const;
    void SetFlagBit(uint32_t flag, uint32_t ch, bool on);

    int32_t family;
    State s;
    // An ALU instruction reads every source before it writes its
    // destination: no channel sees what another channel of the same
    // instruction wrote (a wide write over its own scalar or narrower
    // source). Its writes go to copies of the registers they touch, which
    // replace the registers when the instruction is done.
    uint8_t stagedGrf[kRegisters * kRegisterBytes] = {};
    uint8_t stagedRegisters[kRegisters] = {};
    uint32_t stagedCount = 0;
    bool readBeforeWrite = false;
    void CommitStagedRegisters();
    // The instruction being executed, decoded once in `decoded`.
    std::shared_ptr<EuDecodedKernel> decoded;
    void UseCode(const uint8_t* code, uint32_t size);
    const EuDecodedInstruction* op = nullptr;
    const uint8_t* current = nullptr;
    uint32_t currentSize = 16;
    // Per channel: the position where it resumes. The live channels (those
    // dispatched that have not ended) at the current position are `here`;
    // their entries in `resume` are not kept, and no other live channel's
    // entry is the current position.
    std::vector<uint32_t> resume;
    uint32_t live = 0, here = 0;
    uint32_t ResumeOf(uint32_t ch) const;
    void SetResume(uint32_t ch, uint32_t position);
    bool AnyChannelAt(uint32_t position) const;
    uint32_t dispatch = 0;
    const uint8_t* codeStart = nullptr;
    uint32_t jumpTarget = 0xffffffffu;
    uint32_t width = 8;
    uint32_t firstChannel = 0;
    // The current family-9 instruction has double-precision operands.
    bool dwordDoubles = false;
    // The current vector-mode instruction has double-precision operands:
    // channel i is the double in dword channels 2i and 2i+1 (x-y or z-w of
    // a vertex), swizzles select dword channels, and its 32-bit operands
    // and its write-mask bit are those of dword channel 2i.
    bool vectorDoubles = false;
    // The current instruction is a double-precision macro operation: its
    // write-mask and swizzle fields hold special-accumulator selects, and
    // channel i addresses double i of each operand.
    bool macroOperands = false;
    bool vertexPairs = false;
    bool geometryInstances = false;
    std::set<uint32_t> releasedEntries, releasingEntries;
    bool ended = false;
    // Register 0 as the thread was dispatched: the thread header, which the
    // spawner's end-of-thread message must send back.
    uint8_t threadHeader[kRegisterBytes] = {};
    uint64_t executed = 0;
    std::string error;
    Expander expand;
    LabelResolver labels;
    InstructionCheck check;
    SamplerPort* sampler = nullptr;
    InterpolatorPort* interpolator = nullptr;
    TypedSurfacePort* typedSurfaces = nullptr;
    bool fragmentThread = false;
    bool renderTargetDepth = false;
    bool systemRoutine = false;
    WaitCallback waitCallback;
    uint64_t waits = 0;
    std::map<uint32_t, std::vector<uint8_t>> systemRegisters;
    // Storage of a system routine's architecture register, or null for one
    // it does not have.
    uint8_t* SystemRegisterBytes(uint32_t reg, uint32_t offset, uint32_t size);
    std::vector<uint8_t> scratch;
    uint64_t scratchSize = kNoScratchBound;
    uint32_t unwrittenWord = 0;
    // Grows `memory` (scratch or an entry) to `bytes`, the new bytes
    // holding the unwritten word.
    void GrowUnwritten(std::vector<uint8_t>& memory, uint64_t bytes) const;
    void GrowScratch(uint64_t bytes) { GrowUnwritten(scratch, bytes); }
    // The unwritten word's byte at byte `at` of scratch or an entry.
    uint8_t UnwrittenByte(uint64_t at) const {
        return static_cast<uint8_t>(unwrittenWord >> (8 * (at % 4)));
    }
    // False with the error set when bytes at `at` lie past the scratch space.
    bool InScratchSpace(uint64_t at, uint64_t bytes);
    // The surfaces the thread addresses: its own, or those of the first
    // thread of an interleaved run.
    std::shared_ptr<std::map<uint32_t, std::vector<uint8_t>>> surfaces =
        std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>();
    // Set by each send the thread executes.
    bool sent = false;
    // The first part of Run: the thread at its first instruction.
    bool Start(uint32_t dispatchMask);
    // Runs the started thread on; with pauseAfterSend it stops after the
    // next send that does not end the thread, *paused set, to go on later.
    bool Continue(const uint8_t* code, uint32_t size, uint64_t instructionLimit,
                  bool pauseAfterSend, bool* paused);
    // The interleaved run of RunInterleaved and RunGroup.
    static bool RunThreads(const std::vector<EuInterpreter*>& threads, const uint8_t* code,
                           uint32_t size, const std::vector<uint32_t>& dispatchMasks,
                           uint64_t instructionLimit, bool barriersWait);
    friend bool RunGroup(const std::vector<EuInterpreter*>& threads, const uint8_t* code,
                         uint32_t size, const std::vector<uint32_t>& dispatchMasks,
                         uint64_t instructionLimit);
    friend bool RunInterleaved(const std::vector<EuInterpreter*>& threads, const uint8_t* code,
                               uint32_t size, const std::vector<uint32_t>& dispatchMasks,
                               uint64_t instructionLimit);
    // The return-buffer entries: its own, or those of the first thread of
    // an interleaved run.
    std::shared_ptr<std::map<uint32_t, std::vector<uint8_t>>> entries =
        std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>();
    std::shared_ptr<std::map<uint32_t, uint32_t>> counters =
        std::make_shared<std::map<uint32_t, uint32_t>>();
    uint32_t endEntryHeader[8] = {};
    std::vector<RenderTargetWrite> renderTargetWrites;
    // Writes of earlier threads whose storage the next writes take; a
    // write taken from them is as a new one.
    std::vector<RenderTargetWrite> spareWrites;
    // A write appended to the thread's writes, its storage a spare one's
    // where there is one; DropRenderTargetWrite takes the last one back.
    RenderTargetWrite& NewRenderTargetWrite();
    void DropRenderTargetWrite();
    // The last sampler message and its answer (storage kept for the next).
    SamplerMessage samplerMessage;
    std::vector<std::array<uint32_t, 4>> samplerTexels;
    std::vector<Barrier> barriers;
    std::vector<Fence> fences;
};

// Whether a send to the target with the descriptor is an untyped surface
// write of families 9 to 12 (SIMD8 or SIMD16; the control's low four bits
// disable components).
bool IsUntypedSurfaceWrite(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether a send is an untyped atomic operation of families 9 to 12: the
// operation in control bits 0-3, SIMD8 in bit 4, the returned value in
// bit 5; byte addresses after the optional header, then the operands.
bool IsUntypedAtomic(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether a send is a typed surface message of families 9 to 12 (to the
// render cache on family 9, the second data cache after): read (type 5),
// write (13) or atomic operation (6), each with its header.
bool IsTypedSurfaceMessage(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// The operands an atomic operation takes: 0 for increment and
// pre-decrement, 2 for compare-exchange (the compare value, then the new
// one), else 1.
uint32_t AtomicOperandCount(uint32_t operation);

// One atomic operation of the data port on a 32-bit word: the word's new
// value in *stored, the value the message returns in *returned. False for
// an operation code the data port does not define.
bool ApplyAtomic(uint32_t operation, uint32_t old, uint32_t a, uint32_t b, uint32_t* stored,
                 uint32_t* returned);

// Whether it is an untyped surface read of families 9 to 12: byte
// addresses after the optional header, one response block per component
// that the control does not disable.
bool IsUntypedSurfaceRead(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether a send to the target with the descriptor is a byte-scattered
// surface write of families 9 to 12 (one byte, word or dword per channel,
// SIMD8 or SIMD16; family 12 has the control's bits 0, 2 and 3 alone).
bool IsScatteredSurfaceWrite(int32_t coreFamily, uint32_t target, uint32_t descriptor);
// Whether it is a byte-scattered surface read of families 9 to 12 (one
// element zero-extended into each channel's dword; the control as the
// write's).
bool IsScatteredSurfaceRead(int32_t coreFamily, uint32_t target, uint32_t descriptor);
// Whether it is a dword-scattered read through the constant cache of
// families 9 to 12 (message type 3; control 2 for 8 channels, 3 for 16;
// each channel's offset counted in dwords).
bool IsScatteredConstantRead(int32_t coreFamily, uint32_t target, uint32_t descriptor);
// Whether it is a block read through the constant, the sampler or the data
// cache of families 9 to 12 (1, 2, 4 or 8 16-byte blocks of the binding
// table's surface at the header's dword 2, counted in 16-byte units).
bool IsBlockRead(int32_t coreFamily, uint32_t target, uint32_t descriptor);
// Whether it is a block write through the data cache of families 9 to 12:
// the header, then the blocks in as many registers, written whole to the
// surface at the header's dword 2 as the read counts it.
bool IsBlockWrite(int32_t coreFamily, uint32_t target, uint32_t descriptor);
// The system routine's block write (its family's message type).
bool IsSystemBlockWrite(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Runs threads of one kernel, each with its own interpreter (its registers,
// header, scratch and dispatch mask, the mask of threads[k] being
// dispatchMasks[k]), interleaved at their sends: each thread in turn runs
// up to and including its next send, until every thread has ended. The
// threads share memory, the surfaces and return-buffer entries of the
// first thread. False when a thread stops on an error (its Error() tells
// why) or the lists differ in length.
bool RunInterleaved(const std::vector<EuInterpreter*>& threads, const uint8_t* code, uint32_t size,
                    const std::vector<uint32_t>& dispatchMasks,
                    uint64_t instructionLimit = EuInterpreter::kDefaultInstructionLimit);

// Runs the threads of one work group as RunInterleaved does, except that a
// thread that sent a barrier message waits until every thread of the group
// has sent one: a barrier opens only when all have arrived. A barrier that
// counts another number of threads than the group has, or that a thread
// which ended never reaches, is an error of the waiting thread.
bool RunGroup(const std::vector<EuInterpreter*>& threads, const uint8_t* code, uint32_t size,
              const std::vector<uint32_t>& dispatchMasks,
              uint64_t instructionLimit = EuInterpreter::kDefaultInstructionLimit);

// Lets the interpreter expand the compacted instructions of its family.
void ExpandCompactedInstructions(int32_t coreFamily, EuInterpreter* eu);

// Whether it is a dword-scattered read or write of the thread's scratch
// memory (the stateless surface of families 9 to 12): after the header, one
// dword offset per channel (SIMD8 or SIMD16); dword offset n is byte 4 n of
// the scratch memory that the scratch block messages address by register.
bool IsScratchScatteredMessage(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether it is a dual-block read or write of the thread's scratch memory
// (the stateless surface of families 9 to 11), the vertex stage's: after
// the header, dword 0 of the next register is the 16-byte block that
// channels 0-3 move and dword 4 the block of channels 4-7, each a block
// offset into the scratch memory; a write's data follows in one register.
bool IsScratchDualBlockMessage(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether it is a dual-block read of a surface through the constant, the
// sampler or the data cache (families 9 to 11; the vertex stage's uniform
// arrays), with or without a header: dword 0 of the offset register names
// the 16-byte block channels 0-3 read, dword 4 that of channels 4-7, in
// blocks from the surface's start; past its end reads 0.
bool IsDualBlockRead(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// The value in hexadecimal with a 0x prefix, for error messages.
std::string Hex(uint32_t v);

// Whether it is a memory fence of families 9 to 12 to the data or the
// render cache: header only, with or without a one-register commit
// response.
bool IsMemoryFenceMessage(int32_t coreFamily, uint32_t target, uint32_t descriptor);

// Whether a send to the target with the descriptor is a gateway barrier.
bool IsBarrierMessage(uint32_t target, uint32_t descriptor);

// The layer's own names for the 8-byte-unit or byte distances of a family.
bool FamilyJumpsInBytes(int32_t coreFamily, uint32_t opcode);
