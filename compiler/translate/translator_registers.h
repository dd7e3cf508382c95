// The registers of a compile's register layout that the translators read by
// name. The compile driver's payload layout fills them before translation;
// 0xFEFEFEFE marks one that is not assigned. Every number read from here is
// used only below the layout's register bound (else register 0).
#pragma once

#include <cstdint>

inline constexpr uint32_t kTranslatorUnassigned = 0xFEFEFEFE;

template <uint32_t N>
struct TranslatorRegisterArray {
    uint32_t entries[N];
    TranslatorRegisterArray() {
        for (uint32_t& e : entries) e = kTranslatorUnassigned;
    }
    uint32_t& operator[](uint32_t i) { return entries[i]; }
    uint32_t operator[](uint32_t i) const { return i < N ? entries[i] : kTranslatorUnassigned; }
    static constexpr uint32_t Size() { return N; }
};

struct TranslatorRegisterNames {
    // ---- Every program type ----
    // Registers per component (1, or 2 at 16 channels per half) and halves.
    uint32_t registersPerComponent = 1;
    uint32_t halfCount = 1;
    uint32_t operandSizeClass = 1;
    uint32_t headerRegister = kTranslatorUnassigned;
    uint32_t headerOverrideRegister = kTranslatorUnassigned;
    uint32_t modeRegisters[3] = {kTranslatorUnassigned, kTranslatorUnassigned,
                                 kTranslatorUnassigned};
    uint32_t modeTargetRegister = kTranslatorUnassigned;
    uint32_t alternateModeTargetRegister = kTranslatorUnassigned;
    uint32_t firstCallRegister = kTranslatorUnassigned;
    uint32_t callRegisterCount = 0;
    // One auxiliary register per half.
    uint32_t auxiliaryRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
    // Fixed-register destinations (rows of eight; row d entry 0 is the result
    // register of IL destination d).
    TranslatorRegisterArray<36> fixedRegisters;
    TranslatorRegisterArray<6> messageHeaderRegisters;
    // The constant-register and input-register lists of the shader-input
    // markers.
    const uint32_t* constantRegisterList = nullptr;
    uint32_t constantRegisterCount = 0;
    const uint32_t* inputRegisterList = nullptr;
    uint32_t inputRegisterCount = 0;

    // ---- Vertex, geometry, tessellation ----
    // Input and output register of each IL register.
    const uint32_t* ilInputRegisters = nullptr;
    uint32_t ilInputCount = 0;
    const uint32_t* ilOutputRegisters = nullptr;
    uint32_t ilOutputCount = 0;
    // Output slot registers (geometry: one row of slots per vertex).
    TranslatorRegisterArray<40> outputSlots;
    uint32_t outputSlotCount = 0;
    // Geometry: the slots of rows 1-7 (one row per vertex); row 0 is
    // outputSlots. A row without a table reads as register 0.
    const uint32_t* outputSlotRows[8] = {};
    uint32_t vertexHeaderRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
    uint32_t clipDistanceRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
    // One per two user clip planes.
    TranslatorRegisterArray<4> userPlaneConstants;
    // One per 32 inputs.
    TranslatorRegisterArray<4> fixupWordRegisters;
    uint32_t fixupScratchRegister = kTranslatorUnassigned;
    uint32_t fixupResultRegister = kTranslatorUnassigned;
    // Vertex: the second conversion scratch, the input-adjustment value and
    // the packed index maps of indexed inputs and outputs (two each).
    uint32_t fixupScratchRegisterB = kTranslatorUnassigned;
    uint32_t inputAdjustmentRegister = kTranslatorUnassigned;
    uint32_t inputIndexMapRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
    uint32_t outputIndexMapRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
    uint32_t fillerRegister = kTranslatorUnassigned;
    uint32_t endFunctionSourceRegister = kTranslatorUnassigned;
    TranslatorRegisterArray<4> slotRecords;
    uint32_t indexedOutputBase = 0;
    // Geometry: the header value register, clamp flag and scratch.
    uint32_t headerValueRegister = kTranslatorUnassigned;
    uint32_t clampFlagRegister = kTranslatorUnassigned;
    uint32_t clampScratchRegister = kTranslatorUnassigned;
    uint32_t positionHeaderRegister = kTranslatorUnassigned;
    // Tessellation factors: flags F and G, scratch S1 and S2, source T and
    // the factor header H.
    uint32_t tessFlagF = kTranslatorUnassigned;
    uint32_t tessFlagG = kTranslatorUnassigned;
    uint32_t tessScratch1 = kTranslatorUnassigned;
    uint32_t tessScratch2 = kTranslatorUnassigned;
    uint32_t tessFactorSource = kTranslatorUnassigned;
    uint32_t tessFactorHeader = kTranslatorUnassigned;

    // ---- Tessellation evaluation ----
    // The write header is headerRegister, the vertex header and position
    // slot are vertexHeaderRegisters, the staging list is outputSlots.
    struct TessEval {
        // The dispatch header (entry-buffer handles) and the dispatch payload.
        uint32_t payload[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
        uint32_t readHeader = kTranslatorUnassigned;
        // Destination of entry-buffer reads; also the register-index address.
        uint32_t readResponse = kTranslatorUnassigned;
        uint32_t vertexIndexAddress = kTranslatorUnassigned;
        // Holds (0, 0, 0, 1) during the prologue.
        uint32_t defaultOutput = kTranslatorUnassigned;
        uint32_t payloadCopy = kTranslatorUnassigned;
    } tessEval;

    // ---- Tessellation control ----
    // The payload header is the layout's header register, the flag register
    // tessFlagF, patch header register A tessFactorHeader, the staging list
    // outputSlots, value register k vec4.results[8 k], the offset scratch
    // vec4.address[0] and the address scratch vec4.address[8].
    struct TessControl {
        uint32_t savedHeader = kTranslatorUnassigned;
        // Header of the patch output entry's messages.
        uint32_t outputHeader = kTranslatorUnassigned;
        // Header of the pulled input reads.
        uint32_t inputHeader = kTranslatorUnassigned;
        // Per half, the output control point the half runs.
        uint32_t controlPointIndex = kTranslatorUnassigned;
        uint32_t offsetScratchPair = kTranslatorUnassigned;
        uint32_t extraPayloadValue = kTranslatorUnassigned;
        // Header words 4-7.
        uint32_t patchHeaderB = kTranslatorUnassigned;
        // The payload's default tessellation factors.
        uint32_t defaultFactors = kTranslatorUnassigned;
        uint32_t barrier = kTranslatorUnassigned;
        uint32_t phaseInstance = kTranslatorUnassigned;
        uint32_t inputAddressCount = 0;
        TranslatorRegisterArray<4> inputAddresses;
    } tessControl;

    // ---- Geometry ----
    // The write header is headerRegister, the vertex header and position
    // slot are vertexHeaderRegisters, clip distances 0-3 and 4-7 are
    // clipDistanceRegisters, the type-10 value is vec4.type10Register.
    struct Geometry {
        // The dispatch header and the second payload register.
        uint32_t payload[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
        // The layout's word after the first payload register (unassigned:
        // the first payload register stands for it).
        uint32_t payloadWord = kTranslatorUnassigned;
        uint32_t readHeader = kTranslatorUnassigned;
        uint32_t secondHeader = kTranslatorUnassigned;
        // x: vertices emitted, y: a dispatch-header field, w: the entry
        // offset of the next vertex.
        uint32_t vertexCount = kTranslatorUnassigned;
        // Holds (0, 0, 0, 1) during the prologue.
        uint32_t defaultOutput = kTranslatorUnassigned;
        // One set bit per byte: x 0x08040201, y 0x80402010.
        uint32_t cutMask = kTranslatorUnassigned;
        TranslatorRegisterArray<16> controlData;
        // Also the two temporaries of the input reorder.
        uint32_t readResponse = kTranslatorUnassigned;
        uint32_t address = kTranslatorUnassigned;
        // The run-time control-data updates: the further destination of an
        // eight-wide update and the second scratch of a stream number.
        uint32_t wideModeRegister = kTranslatorUnassigned;
        uint32_t secondScratch = kTranslatorUnassigned;
        // The entry handles of the input vertices.
        const uint32_t* inputHandles = nullptr;
        uint32_t inputHandleCount = 0;
    } geometry;

    // ---- The Vec4 instruction translator ----
    struct Vec4 {
        static constexpr uint32_t kStagingColumns = 24;
        // The indirect base register of the register-file accesses.
        uint32_t indirectBase = kTranslatorUnassigned;
        // IL temporary registers (range: the layout's temporary count).
        const uint32_t* temporaryRegisters = nullptr;
        // IL constant registers 0 to 95.
        TranslatorRegisterArray<96> constantRegisters;
        // Added to an output's index to form its register-file address.
        uint32_t outputAddressBase = 0;
        uint32_t inputAddressing = kTranslatorUnassigned;
        uint32_t outputAddressing = kTranslatorUnassigned;
        // Source staging registers: entry row x kStagingColumns + column,
        // valid below stagingColumnCount.
        uint32_t stagingColumnCount = 0;
        TranslatorRegisterArray<8 * kStagingColumns> staging;
        // Result staging registers: entry 8 d + row for destinations 0-3.
        TranslatorRegisterArray<32> results;
        TranslatorRegisterArray<8> work;
        uint32_t flags[3] = {kTranslatorUnassigned, kTranslatorUnassigned, kTranslatorUnassigned};
        // Address registers: entry 8 slot + row.
        TranslatorRegisterArray<16> address;
        uint32_t predicateRegister = kTranslatorUnassigned;
        uint32_t type10Register = kTranslatorUnassigned;
        uint32_t resourceIndexRegister = kTranslatorUnassigned;
        uint32_t type15Register = kTranslatorUnassigned;
        uint32_t type16Register = kTranslatorUnassigned;  // also type 17
        uint32_t type18Register = kTranslatorUnassigned;
        const uint32_t* type13Registers = nullptr;
        uint32_t type13Count = 0;
        const uint32_t* type30Registers = nullptr;
        uint32_t type30Count = 0;
        // The component the IL 255 table jump reads (0 x, 1 y, 2 z).
        uint32_t tableJumpMode = 0;
        // The destination of IR 70.
        uint32_t opcode70Register = kTranslatorUnassigned;
    } vec4;

    // ---- The SIMD instruction translator ----
    struct Simd {
        // Source and destination staging: entry 16 i + 4 c + 2 h + r for
        // operand index i (0-8), component c, half h and register r.
        TranslatorRegisterArray<144> sourceStaging;
        TranslatorRegisterArray<144> destinationStaging;
        // The IL predicate's components (entry 2 c + h) and the flag
        // registers (entry 2 n + h).
        TranslatorRegisterArray<8> predicate;
        TranslatorRegisterArray<28> flags;
        // Temporary t, component c, half h, register r: temporaryBase + r +
        // R (h + H (c + 4 t)), for t below the layout's temporary count.
        uint32_t temporaryBase = kTranslatorUnassigned;
        // Input and output k, component c, half h, register r: entry
        // r + R (h + 8 k + 2 c) below the register count times 8 R.
        const uint32_t* inputRegisters = nullptr;
        uint32_t inputCount = 0;
        const uint32_t* outputRegisters = nullptr;
        uint32_t outputCount = 0;
        // Address registers: entry 4 a + 2 h + r for a below 6.
        TranslatorRegisterArray<24> address;
        // The 32 extra registers (E1 the first) and the further register E2
        // of register type 19.
        TranslatorRegisterArray<32> extraRegisters;
        uint32_t extraRegister = kTranslatorUnassigned;
        // Compared with a texture index by the sampling shortcut; element c
        // of the scale register is the texel-offset factor of coordinate c.
        uint32_t reservedResourceIndex = kTranslatorUnassigned;
        uint32_t offsetScaleRegister = kTranslatorUnassigned;
        // The component of IL source 0 that holds a table jump's index.
        uint32_t jumpComponent = 0;
        // IL constant registers 0 to 95.
        TranslatorRegisterArray<96> constantRegisters;
        // Which per-array byte of the indexed-temporary table puts an array
        // in registers (non-zero) rather than memory.
        uint32_t temporaryArraySelector = 3;
        // Added to every register-resident byte index: entry 2 h + r.
        TranslatorRegisterArray<4> indexBase;
        // The first destination of the indexed-input gather, per half.
        TranslatorRegisterArray<2> gather;
        // The register offset of indexed outputs in memory.
        uint32_t outputMemoryBase = 0;
        // The channel byte offsets (first eight channels, next eight, the
        // second half) and the scratch register of their set-up.
        TranslatorRegisterArray<3> channelOffsets;
        uint32_t channelOffsetScratch = kTranslatorUnassigned;
    } simd;
    // ---- Fragment ----
    struct Fragment {
        uint32_t threadPayloadHeader = kTranslatorUnassigned;
        // Row of each half (0 or 1) and the per-row payload header.
        uint32_t halfRow[2] = {0, 1};
        uint32_t rowPayloadHeader[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
        // Input and output registers: index (r x 8 + c x 2 + h) x R.
        const uint32_t* inputRegisters = nullptr;
        uint32_t inputRegisterCount = 0;
        const uint32_t* outputRegisters = nullptr;
        uint32_t outputRegisterCount = 0;
        TranslatorRegisterArray<128> setupRegisters;       // [input 32][component 4]
        TranslatorRegisterArray<48> barycentricRegisters;  // [mode 3-8][row 2][4]
        TranslatorRegisterArray<144> inputScratch;         // [slot 9][sub 4][half 2][reg 2]
        TranslatorRegisterArray<144> payloadSlots;         // [slot 9][sub 4][half 2][reg 2]
        // The two payload registers of each row that register type 33
        // reads: [row 2][reg 2].
        TranslatorRegisterArray<4> typedPayload;
        // The per-half discard mask registers.
        uint32_t flagRegisters[2] = {kTranslatorUnassigned, kTranslatorUnassigned};
        TranslatorRegisterArray<4> discardMask;   // [half 2][reg 2]
        TranslatorRegisterArray<4> fogFactor;     // [row 2][reg 2]
        TranslatorRegisterArray<4> fogSource;     // [row 2][reg 2]
        TranslatorRegisterArray<4> sourceDepth;   // [row 2][reg 2]
        TranslatorRegisterArray<4> stencilValue;  // [row 2][reg 2]
        // Row mask: [row 2][reg 2]; payload registers A-G; the per-half work
        // pairs [entry 6][half 2][reg 2]; source predicate staging [slot 14][half 2].
        TranslatorRegisterArray<4> rowMaskRegisters;
        TranslatorRegisterArray<7> extraPayloadRegisters;
        TranslatorRegisterArray<24> workRegisters;
        TranslatorRegisterArray<28> sourcePredicateStaging;
        // The first register of the block of 257 scratch registers of the
        // pixel-interpolator loops.
        uint32_t scratchBlockRegister = kTranslatorUnassigned;
        // Destination of the prologue's preload of the most used resource.
        uint32_t preloadRegister = kTranslatorUnassigned;
        // 32 consecutive registers; the first receives the second half's
        // block of an indexed read across both halves.
        TranslatorRegisterArray<32> laneRegisters;
        // Source w and computed w [row 2][reg 2].
        TranslatorRegisterArray<4> sourceW;
        TranslatorRegisterArray<4> computedW;
        uint32_t fogConstants = kTranslatorUnassigned;
        uint32_t alphaLimit = kTranslatorUnassigned;
        uint32_t indexedOutputBase = 0;
        // 0 8-wide, 1 16-wide, 2 two halves or 32-wide.
        uint32_t dispatchMode = 0;
        // The layout was switched to single-half passes; the pass number.
        uint8_t singleHalf = 0;
        uint32_t halfPass = 0;
    } fragment;

    // ---- Compute ----
    struct Compute {
        // 9 argument and 9 result tables: entry 4c + 2h + r.
        TranslatorRegisterArray<144> argumentTables;
        TranslatorRegisterArray<144> resultTables;
        uint32_t widenedBarrierRegister = kTranslatorUnassigned;
        // Input locations: entry r + R x (8i + 2c + h).
        const uint32_t* inputLocations = nullptr;
        uint32_t inputCount = 0;
        // Pointer registers: base + R x (p x halves + h) + r.
        uint32_t pointerCount = 0;
        uint32_t pointerHighBase = kTranslatorUnassigned;
        uint32_t pointerLowBase = kTranslatorUnassigned;
        uint32_t threadDataRegister = kTranslatorUnassigned;
        uint32_t sharedDynamicOffset = 0;
        uint32_t privateSize = 0;
        TranslatorRegisterArray<12> localInvocationId;    // [c 3][row 2][r 2]
        TranslatorRegisterArray<4> localInvocationIndex;  // [row 2][r 2]
        uint32_t numWorkGroupsRegister = kTranslatorUnassigned;
        // The registers the payload step assigned (header, pushed values,
        // thread ids); the inputs and constants placed after them do not
        // count.
        uint32_t payloadRegisterCount = 0;
        // The register after the thread ids, up to which the thread-id
        // expansion widens them: the payload register count where the ids
        // come last, the first pushed value's register where they come
        // first (unassigned: the payload register count).
        uint32_t threadIdEnd = kTranslatorUnassigned;
        uint32_t messageRegisterA = kTranslatorUnassigned;
        uint32_t messageRegisterB = kTranslatorUnassigned;
        // The row of each half (GetPayloadRow).
        uint32_t payloadRow[2] = {0, 1};
        // The destinations of the prologue's IR 630 (unassigned: the
        // payload header), IR 817 and IR 8, and the register of the
        // client-mode-3 set-up.
        uint32_t opcode630Register = kTranslatorUnassigned;
        uint32_t opcode817Register = kTranslatorUnassigned;
        uint32_t opcode8Register = kTranslatorUnassigned;
        uint32_t clientMode3Register = kTranslatorUnassigned;
        // The header of the memory messages on surface 255 of devices with
        // capability byte 42 bit 4 (unassigned elsewhere).
        uint32_t statelessAddressRegister = kTranslatorUnassigned;
    } compute;
};
