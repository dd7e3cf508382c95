#include "compiler/backend/shader_blob.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_opcode.h"

namespace {

// ---- Register type codes ----

constexpr uint32_t kDestinationTypes[] = {1, 3, 8, 11, 19, 20, 21, 26, 30, 2, 5, 34};
// Code 32 is the program-supplied stage value (type 35), which a control or
// evaluation stage reads gl_PatchVerticesIn from.
constexpr uint32_t kSourceTypes[] = {1,  2,  4,  5,  6,  7,  8,  9,  10, 12, 13,
                                     14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                     25, 26, 27, 28, 29, 30, 32, 33, 34, 3,  35};
constexpr uint32_t kDestinationTypeCount = sizeof(kDestinationTypes) / sizeof(kDestinationTypes[0]);
constexpr uint32_t kSourceTypeCount = sizeof(kSourceTypes) / sizeof(kSourceTypes[0]);
static_assert(kSourceTypeCount == 33);

// Code of a register type, or the table size when it cannot be carried.
uint32_t TypeCode(const uint32_t* table, uint32_t count, uint32_t type) {
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i] == type) return i;
    }
    return count;
}

constexpr uint32_t kLiteralConstants[] = {0x00000000, 0x3F800000, 0xBF800000,
                                          0x40000000, 0xC0000000, 0x3F000000,
                                          0xBF000000, 0x40400000, 0xC0400000};
constexpr uint32_t kLiteralConstantCount = 9;

// ---- Writer helpers ----

// Immediates carry only bits 53-54.
void WriteOperand(BlobBitWriter* w, ILOperand operand, bool* carried) {
    const uint32_t type = ILOperandType(operand);
    const uint32_t code = TypeCode(kSourceTypes, kSourceTypeCount, type);
    if (code == kSourceTypeCount) *carried = false;
    w->Int(code);
    w->Int(ILOperandIndex(operand));
    if (type == kILRegImmediate) {
        w->Int(ILField(operand, 53, 2));
        return;
    }
    const uint32_t swizzle = ILOperandSwizzle(operand);
    w->Flag(swizzle != kILIdentitySwizzle);
    if (swizzle != kILIdentitySwizzle) {
        if (ILSwizzleIsReplicated(swizzle)) {
            w->Flag(false);
            w->Bits(2, swizzle & 3);
        } else {
            w->Flag(true);
            w->Bits(8, swizzle);
        }
    }
    const bool plain = ILField(operand, 46, 9) == 0;
    w->Flag(plain);
    if (plain) return;
    for (int bit = 46; bit <= 52; ++bit) w->Flag(ILBit(operand, bit));
    w->Int(ILField(operand, 53, 2));
}

// The input table (the one form that carries interpolation modes) also
// keeps the usage index of each texture-coordinate input: the fragment
// stage tells the point coordinates (index 8) from the texture sets by it.
// Inputs of every other usage are written without it.
constexpr uint32_t kUsageTexCoord = 9, kLastTexCoordIndex = 8;

bool CarriesTexCoordIndex(bool mode, uint32_t usage) {
    return mode && usage == kUsageTexCoord;
}

// The usage field's code for a register whose components carry usages of
// their own (tessellation levels packed into one patch register): the
// usage of each masked component follows. Above every usage code, so a
// register of one usage is written as before.
constexpr uint32_t kPerComponentUsages = 63;

// `perComponent`: the table may hold components of different usages.
void WriteComponentTable(BlobBitWriter* w, const DeclTable& t, bool mode, bool value, bool indexed,
                         bool outputFlag, bool perComponent = false) {
    if (t.data == nullptr) {
        w->Int(0);
        return;
    }
    w->Int(t.highestIndex + 1);
    for (uint32_t reg = 0; reg <= t.highestIndex; ++reg) {
        const DeclComponentRecord* set = t.ComponentRecords(reg);
        const uint32_t mask = GetComponentMask(&t, reg);
        w->Flag(set != nullptr && mask != 0);
        if (set == nullptr || mask == 0) continue;
        const uint32_t top = HighestUsedComponent(&t, reg);
        w->Bits(4, mask);
        bool mixed = false;
        for (uint32_t k = 0; k < 4; ++k)
            mixed = mixed || ((mask >> k & 1) != 0 && set[k].word1 != set[top].word1);
        if (perComponent && mixed) {
            w->Bits(6, kPerComponentUsages);
            for (uint32_t k = 0; k < 4; ++k)
                if ((mask >> k & 1) != 0) w->Bits(6, set[k].word1);
            continue;
        }
        w->Bits(6, set[top].word1);
        if (mode) w->Bits(4, set[0].word3);
        if (CarriesTexCoordIndex(mode, set[top].word1)) {
            // The reader refuses what it could not have been given.
            if (set[top].word2 > kLastTexCoordIndex) w->good = false;
            w->Int(set[top].word2);
        }
        if (value) w->Int(set[top].word2);
        if (indexed) w->Flag(set[0].flag != 0);
        if (outputFlag) w->Flag(set[0].word3 != 0);
    }
}

void WriteRunLengths(BlobBitWriter* w, const DeclTable& t) {
    if (t.data == nullptr) {
        w->Int(0);
        return;
    }
    const uint32_t total = t.highestIndex + 1;
    // The reader refuses longer tables; a blob it cannot read is not written.
    if (total > kBlobMaxRunLengthEntries) w->good = false;
    w->Int(total);
    uint32_t i = 0;
    while (i < total) {
        const bool value = t.Byte(i) != 0;
        uint32_t run = 1;
        while (i + run < total && (t.Byte(i + run) != 0) == value) ++run;
        w->Flag(value);
        w->Int(run - 1);
        i += run;
    }
}

uint32_t CountOf(const DeclTable& t) {
    return t.data == nullptr ? 0 : t.highestIndex + 1;
}

// Subroutine tables and interfaces: ids 0 to the highest, an absent id as an
// empty record.
void WriteListRecords(BlobBitWriter* w, const DeclTable& t, bool interface) {
    const uint32_t count = t.entryCount == 0 ? 0 : CountOf(t);
    w->Int(count);
    for (uint32_t id = 0; id < count; ++id) {
        const DeclListRecord* record = t.ListRecord(id);
        if (interface) {
            w->Int(record != nullptr ? record->valueA : 0);
            w->Int(record != nullptr ? record->valueB : 0);
        }
        const uint32_t n = record != nullptr ? record->count : 0;
        w->Int(n);
        for (uint32_t k = 0; k < n; ++k) w->Int(record->ids[k]);
    }
}

void WriteParameters(BlobBitWriter* w, const ShaderContainer* c) {
    const uint32_t* p = c->parameters;
    switch (c->programType) {
        case kProgramGeometry:
            w->Int(p[0]);
            w->Int(p[1]);
            w->Bits(6, p[2]);
            w->Bits(6, p[3]);
            w->Flag(ParameterByte(c, 4, 0) != 0);
            w->Flag(ParameterByte(c, 4, 1) != 0);
            break;
        case kProgramFragment:
            w->Flag(ParameterByte(c, 0, 0) != 0);
            w->Flag(ParameterByte(c, 0, 1) != 0);
            w->Bits(2, p[1]);
            w->Flag(ParameterByte(c, 2, 0) != 0);
            break;
        case kProgramTessControl:
            w->Int(p[0]);
            w->Int(p[1]);
            w->Flag(ParameterByte(c, 2, 0) != 0);
            w->Flag(ParameterByte(c, 2, 1) != 0);
            break;
        case kProgramTessEval:
            w->Int(p[0]);
            w->Bits(2, p[1]);
            w->Bits(4, p[2]);
            w->Bits(2, p[3]);
            w->Bits(2, p[4]);
            w->Flag(ParameterByte(c, 5, 0) != 0);
            break;
        case kProgramCompute:
            w->Int(p[0]);
            w->Int(p[1]);
            w->Int(p[2]);
            break;
        default:
            break;
    }
}

bool WriteContainer(BlobBitWriter* w, const ShaderContainer* c) {
    w->Bits(3, c->sourceKind);
    w->Bits(3, c->programType);
    WriteComponentTable(w, c->inputs, true, false, true, false);
    WriteComponentTable(w, c->outputs, false, true, true, true);
    WriteComponentTable(w, c->patchInputs, false, false, true, false);
    WriteComponentTable(w, c->secondPatchInputs, false, false, true, false);
    WriteComponentTable(w, c->patchOutputs, false, false, false, false, true);
    WriteRunLengths(w, c->temporaries);
    w->Int(CountOf(c->indexedTemporaryArrays));
    for (uint32_t i = 0; i < CountOf(c->indexedTemporaryArrays); ++i)
        w->Int(c->indexedTemporaryArrays.HalfWord(i));
    w->Int(CountOf(c->textures));
    for (uint32_t i = 0; i < CountOf(c->textures); ++i) {
        const DeclResourceRecord* t = c->textures.ResourceRecord(i);
        w->Flag(t != nullptr);
        if (t == nullptr) continue;
        w->Bits(4, t->words[0]);
        w->Bits(3, t->words[1]);
    }
    w->Int(CountOf(c->images));
    for (uint32_t i = 0; i < CountOf(c->images); ++i) {
        const DeclResourceRecord* t = c->images.ResourceRecord(i);
        w->Flag(t != nullptr);
        if (t == nullptr) continue;
        w->Bits(4, t->words[0]);
        w->Bits(3, t->words[1]);
        w->Bits(8, t->words[2]);
        w->Bits(2, t->words[3]);
        w->Flag(t->words[7] != 0);
    }
    w->Int(CountOf(c->samplers));
    for (uint32_t i = 0; i < CountOf(c->samplers); ++i) {
        const uint32_t* s = c->samplers.WordRecord(i);
        w->Flag(s != nullptr);
        if (s != nullptr) w->Bits(3, *s);
    }
    if (c->programType == kProgramCompute) {
        w->Int(CountOf(c->computePairs));
        for (uint32_t i = 0; i < CountOf(c->computePairs); ++i) {
            const DeclWordPair* pair = c->computePairs.WordPairRecord(i);
            w->Flag(pair != nullptr);
            if (pair == nullptr) continue;
            w->Int(pair->valueA);
            w->Int(pair->valueB);
        }
    }
    WriteRunLengths(w, c->registerType7);
    WriteRunLengths(w, c->registerType6);
    WriteComponentTable(w, c->inputUsage, false, false, false, false);
    WriteComponentTable(w, c->outputUsage, false, false, false, false);
    WriteComponentTable(w, c->patchInputUsage, false, false, false, false);
    WriteComponentTable(w, c->patchOutputUsage, false, false, false, false);
    WriteRunLengths(w, c->subroutineBodies);
    WriteListRecords(w, c->subroutineTables, false);
    WriteListRecords(w, c->subroutineInterfaces, true);
    for (uint32_t option : c->options) w->Bits(2, option);
    WriteParameters(w, c);
    w->Flag(c->instructionFlag != 0);

    // Count the instructions that re-decode, then write them.
    ILInstruction scratch;
    scratch.Init();
    uint32_t count = 0;
    for (uint32_t offset = 0; offset < c->ilLength;) {
        uint32_t consumed = 0;
        if (!StatusSucceeded(scratch.Decode(c->il + offset, c->ilLength - offset, &consumed)) ||
            consumed == 0)
            break;
        ++count;
        offset += consumed;
    }
    w->Int(count);
    uint32_t offset = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t consumed = 0;
        scratch.Decode(c->il + offset, c->ilLength - offset, &consumed);
        WriteBlobInstruction(w, scratch);
        offset += consumed;
    }
    scratch.Destroy();
    return w->good;
}

// ---- Reader helpers ----

ILOperand ReadOperandWord(BlobBitReader* r) {
    const uint32_t code = r->IntBelow(kSourceTypeCount);
    const uint32_t type = kSourceTypes[code];
    const uint32_t index = r->IntBelow(kBlobMaxRegisterIndex + 1);
    ILOperand word = ILWithIndex(ILWithType(0, type), index);
    if (type == kILRegImmediate) return ILWithField(word, 53, 2, r->IntBelow(3));
    uint32_t swizzle = kILIdentitySwizzle;
    if (r->Flag()) {
        if (r->Flag()) {
            swizzle = r->Bits(8);
        } else {
            swizzle = r->Bits(2) * 0x55;
        }
    }
    word = ILWithSwizzle(word, swizzle);
    if (r->Flag()) return word;
    for (int bit = 46; bit <= 52; ++bit) word = ILWithBit(word, bit, r->Flag());
    return ILWithField(word, 53, 2, r->IntBelow(3));
}

// Input form: mode, the usage index of a texture-coordinate input, and
// indexed flag; output form: value, indexed flag and output flag.
void ReadComponentTable(BlobBitReader* r, DeclTable* t, bool output, bool mode, bool value,
                        bool indexed, bool outputFlag, bool perComponent = false) {
    // Each register costs at least its presence flag.
    const uint32_t count = r->Count(UINT32_MAX);
    for (uint32_t reg = 0; reg < count && r->good; ++reg) {
        if (!r->Flag()) continue;
        const uint32_t mask = r->Bits(4);
        const uint32_t code = r->Bits(6);
        if (perComponent && code == kPerComponentUsages) {
            // The component pairs of a patch output register, one usage each.
            for (uint32_t k = 0; k < 4 && r->good; ++k) {
                if ((mask >> k & 1) == 0) continue;
                const uint32_t usage = r->Check(r->Bits(6), 51);
                if (r->good) t->SetComponentPair(reg, k, usage, 0);
            }
            continue;
        }
        const uint32_t usage = r->Check(code, 51);
        const uint32_t m = mode ? r->BitsBelow(4, 9) : 0;
        const uint32_t index =
            CarriesTexCoordIndex(mode, usage) ? r->IntBelow(kLastTexCoordIndex + 1) : 0;
        const uint32_t v = value ? r->Int() : index;
        const bool isIndexed = indexed && r->Flag();
        const bool flagged = outputFlag && r->Flag();
        if (!r->good) return;
        for (uint32_t k = 0; k < 4; ++k) {
            if (!((mask >> k) & 1)) continue;
            if (t->form == DeclSlotForm::kComponentPairs) {
                t->SetComponentPair(reg, k, usage, 0);
            } else {
                const uint32_t word3 = output ? 0 : m;
                t->SetComponentRecord(reg, k, word3, usage, v);
            }
        }
        if (isIndexed) t->SetComponentFlag(reg, 1);
        if (flagged && mask != 0) {
            // The output flag word lives in component x's record, used or not.
            const_cast<DeclComponentRecord*>(t->ComponentRecords(reg))[0].word3 = 1;
        }
    }
}

void ReadRunLengths(BlobBitReader* r, DeclTable* t) {
    const uint32_t total = r->Count(kBlobMaxRunLengthEntries, 0);
    uint32_t i = 0;
    while (i < total && r->good) {
        const bool value = r->Flag();
        const uint32_t run = r->Int();
        if (!r->good || uint64_t{run} + 1 > total - i) {
            r->good = false;
            return;
        }
        for (uint32_t k = 0; k <= run; ++k) t->SetByte(i + k, value ? 1 : 0);
        i += run + 1;
    }
}

void ReadListRecords(BlobBitReader* r, DeclTable* t, bool interface) {
    const uint32_t count = r->Count(UINT32_MAX, interface ? 3 : 1);
    uint32_t* ids = nullptr;
    for (uint32_t id = 0; id < count && r->good; ++id) {
        const uint32_t a = interface ? r->Int() : 0;
        const uint32_t b = interface ? r->Int() : 0;
        const uint32_t n = r->Count(UINT32_MAX);
        if (!r->good) break;
        auto* fresh = static_cast<uint32_t*>(realloc(ids, sizeof(uint32_t) * (uint64_t{n} + 1)));
        if (fresh == nullptr) {
            r->good = false;
            break;
        }
        ids = fresh;
        for (uint32_t k = 0; k < n && r->good; ++k) ids[k] = r->Int();
        if (r->good) t->SetListRecord(id, a, b, n, ids);
    }
    free(ids);
}

void ReadParameters(BlobBitReader* r, ShaderContainer* c) {
    uint32_t* p = c->parameters;
    switch (c->programType) {
        case kProgramGeometry:
            p[0] = r->Int();
            p[1] = r->Int();
            p[2] = r->BitsBelow(6, 54);
            p[3] = r->BitsBelow(6, 39);
            p[4] = (r->Flag() ? 1u : 0u) | (r->Flag() ? 0x100u : 0u);
            break;
        case kProgramFragment:
            p[0] = (r->Flag() ? 1u : 0u) | (r->Flag() ? 0x100u : 0u);
            p[1] = r->BitsBelow(2, 3);
            p[2] = r->Flag() ? 1u : 0u;
            break;
        case kProgramTessControl:
            p[0] = r->Int();
            p[1] = r->Int();
            p[2] = (r->Flag() ? 1u : 0u) | (r->Flag() ? 0x100u : 0u);
            break;
        case kProgramTessEval:
            p[0] = r->Int();
            p[1] = r->BitsBelow(2, 3);
            p[2] = r->Bits(4);
            p[3] = r->Bits(2);
            p[4] = r->Bits(2);
            p[5] = r->Flag() ? 1u : 0u;
            break;
        case kProgramCompute:
            p[0] = r->Int();
            p[1] = r->Int();
            p[2] = r->Int();
            break;
        default:
            break;
    }
}

bool ReadContainer(BlobBitReader* r, ShaderContainer* c, uint32_t programType) {
    c->sourceKind = r->BitsBelow(3, 5);
    c->programType = r->BitsBelow(3, 6);
    // A blob of another program type is refused.
    if (r->good && c->programType != programType) r->good = false;
    ReadComponentTable(r, &c->inputs, false, true, false, true, false);
    ReadComponentTable(r, &c->outputs, true, false, true, true, true);
    ReadComponentTable(r, &c->patchInputs, false, false, false, true, false);
    ReadComponentTable(r, &c->secondPatchInputs, false, false, false, true, false);
    ReadComponentTable(r, &c->patchOutputs, true, false, false, false, false, true);
    ReadRunLengths(r, &c->temporaries);
    uint32_t count = r->Count(UINT32_MAX);
    for (uint32_t i = 0; i < count && r->good; ++i) {
        const uint32_t registers = r->IntBelow(0x10000);
        if (r->good) c->indexedTemporaryArrays.SetHalfWord(i, static_cast<uint16_t>(registers));
    }
    count = r->Count(UINT32_MAX);
    for (uint32_t i = 0; i < count && r->good; ++i) {
        if (!r->Flag()) continue;
        const uint32_t kind = r->BitsBelow(4, 10);
        const uint32_t second = r->BitsBelow(3, 8);
        if (r->good) c->textures.SetResourceRecordA(i, kind, second, 0, 0, 0, 0);
    }
    count = r->Count(UINT32_MAX);
    for (uint32_t i = 0; i < count && r->good; ++i) {
        if (!r->Flag()) continue;
        const uint32_t kind = r->BitsBelow(4, 10);
        const uint32_t second = r->BitsBelow(3, 8);
        const uint32_t format = r->BitsBelow(8, 193);
        const uint32_t access = r->Bits(2);
        const uint32_t flag = r->Flag() ? 1 : 0;
        if (r->good) c->images.SetResourceRecordB(i, kind, format, access, second, flag);
    }
    count = r->Count(UINT32_MAX);
    for (uint32_t i = 0; i < count && r->good; ++i) {
        if (!r->Flag()) continue;
        const uint32_t mode = r->BitsBelow(3, 6);
        if (r->good) c->samplers.SetWordRecord(i, mode);
    }
    if (c->programType == kProgramCompute) {
        count = r->Count(UINT32_MAX);
        for (uint32_t i = 0; i < count && r->good; ++i) {
            if (!r->Flag()) continue;
            const uint32_t a = r->Int();
            const uint32_t b = r->Int();
            if (r->good) c->computePairs.SetWordPairRecord(i, a, b);
        }
    }
    ReadRunLengths(r, &c->registerType7);
    ReadRunLengths(r, &c->registerType6);
    ReadComponentTable(r, &c->inputUsage, false, false, false, false, false);
    ReadComponentTable(r, &c->outputUsage, true, false, false, false, false);
    ReadComponentTable(r, &c->patchInputUsage, false, false, false, false, false);
    ReadComponentTable(r, &c->patchOutputUsage, true, false, false, false, false);
    ReadRunLengths(r, &c->subroutineBodies);
    ReadListRecords(r, &c->subroutineTables, false);
    ReadListRecords(r, &c->subroutineInterfaces, true);
    for (uint32_t& option : c->options) option = r->BitsBelow(2, 3);
    ReadParameters(r, c);
    c->instructionFlag = r->Flag() ? 1 : 0;
    // An instruction takes at least a dozen bits.
    count = r->Count(UINT32_MAX, 12);
    ILInstruction scratch;
    scratch.Init();
    for (uint32_t k = 0; k < count && r->good; ++k) {
        scratch.Reset();
        if (!ReadBlobInstruction(r, &scratch) || !StatusSucceeded(AppendInstruction(c, &scratch)))
            r->good = false;
    }
    scratch.Destroy();
    return r->good;
}

// ---- Build state ----

template <typename T, size_t N>
uint32_t LastNonZero(const T (&values)[N]) {
    uint32_t last = 0;
    for (uint32_t i = 0; i < N; ++i) {
        if (values[i] != 0) last = i + 1;
    }
    return last;
}

template <typename T, size_t N>
void WriteFlags(BlobBitWriter* w, const T (&values)[N]) {
    const uint32_t n = LastNonZero(values);
    w->Int(n);
    for (uint32_t i = 0; i < n; ++i) w->Flag(values[i] != 0);
}

template <typename T, size_t N>
void ReadFlags(BlobBitReader* r, T (&values)[N]) {
    const uint32_t n = r->Count(N);
    for (uint32_t i = 0; i < n && r->good; ++i) values[i] = r->Flag() ? 1 : 0;
}

void WriteCommon(BlobBitWriter* w, const VariantCompileOptions& o) {
    uint32_t units = 0;
    for (uint32_t i = 0; i < kSamplerUnitCount; ++i) {
        if (o.samplerUnits[i] & kSamplerUnitEnabled) units = i + 1;
    }
    w->Int(units);
    for (uint32_t i = 0; i < units; ++i) {
        const bool enabled = (o.samplerUnits[i] & kSamplerUnitEnabled) != 0;
        w->Flag(enabled);
        if (!enabled) continue;
        for (uint32_t c = 0; c < 4; ++c) w->Bits(3, o.samplerUnits[i] >> (3 * c));
        w->Flag((o.samplerUnits[i] & kSamplerUnitCompareInAlpha) != 0);
    }
    for (const uint32_t* codes : {o.codeA, o.codeB, o.codeC}) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kSamplerUnitCount; ++i) {
            if (codes[i] != 0) n = i + 1;
        }
        w->Int(n);
        for (uint32_t i = 0; i < n; ++i) w->Bits(2, codes[i]);
    }
    uint32_t records = 0;
    for (uint32_t i = 0; i < kSamplerUnitCount; ++i) {
        if (o.unitRecords[i][0] | o.unitRecords[i][1] | o.unitRecords[i][2] | o.unitRecords[i][3])
            records = i + 1;
    }
    w->Int(records);
    for (uint32_t i = 0; i < records; ++i) {
        const bool nonZero = (o.unitRecords[i][0] | o.unitRecords[i][1] | o.unitRecords[i][2] |
                              o.unitRecords[i][3]) != 0;
        w->Flag(nonZero);
        if (!nonZero) continue;
        for (uint32_t k = 0; k < 4; ++k) w->Int(o.unitRecords[i][k]);
    }
    w->Int(o.programWord);
}

void ReadCommon(BlobBitReader* r, VariantCompileOptions* o) {
    const uint32_t units = r->Count(kSamplerUnitCount);
    for (uint32_t i = 0; i < units && r->good; ++i) {
        if (!r->Flag()) continue;
        uint16_t entry = kSamplerUnitEnabled;
        for (uint32_t c = 0; c < 4; ++c)
            entry = static_cast<uint16_t>(entry | r->BitsBelow(3, 6) << (3 * c));
        if (r->Flag()) entry = static_cast<uint16_t>(entry | kSamplerUnitCompareInAlpha);
        o->samplerUnits[i] = entry;
    }
    for (uint32_t* codes : {o->codeA, o->codeB, o->codeC}) {
        const uint32_t n = r->Count(kSamplerUnitCount);
        for (uint32_t i = 0; i < n && r->good; ++i) codes[i] = r->BitsBelow(2, 4);
    }
    const uint32_t records = r->Count(kSamplerUnitCount);
    for (uint32_t i = 0; i < records && r->good; ++i) {
        if (!r->Flag()) continue;
        for (uint32_t k = 0; k < 4; ++k) o->unitRecords[i][k] = r->Int();
    }
    o->programWord = r->Int();
}

const uint8_t kZeroBuildState[sizeof(FragmentVariantCompileOptions)] = {};

}  // namespace

uint32_t VertexConversionWord(uint32_t code) {
    static const uint32_t kWords[20] = {976, 978, 980,  977,  979,  981,  984, 986, 988, 985,
                                        987, 989, 1008, 1010, 1009, 1011, 97,  225, 481, 993};
    return code >= 1 && code <= 20 ? kWords[code - 1] : 0;
}

uint32_t BuildStateSize(uint32_t programType) {
    switch (programType) {
        case kProgramVertex:
            return sizeof(VertexVariantCompileOptions);
        case kProgramGeometry:
            return sizeof(GeometryVariantCompileOptions);
        case kProgramFragment:
            return sizeof(FragmentVariantCompileOptions);
        case kProgramTessControl:
            return sizeof(TessControlVariantCompileOptions);
        case kProgramTessEval:
            return sizeof(TessEvalVariantCompileOptions);
        case kProgramCompute:
            return sizeof(ComputeVariantCompileOptions);
        default:
            return 0;
    }
}

void WriteBuildState(BlobBitWriter* w, const void* state, uint32_t programType) {
    if (state == nullptr) state = kZeroBuildState;
    WriteCommon(w, *static_cast<const VariantCompileOptions*>(state));
    switch (programType) {
        case kProgramVertex: {
            const auto& o = *static_cast<const VertexVariantCompileOptions*>(state);
            w->Flag(o.v0 != 0);
            WriteFlags(w, o.attributeFlags);
            const uint32_t n = LastNonZero(o.conversionCodes);
            w->Int(n);
            for (uint32_t i = 0; i < n; ++i) {
                w->Flag(o.conversionCodes[i] != 0);
                if (o.conversionCodes[i] != 0) w->Bits(5, o.conversionCodes[i] - 1);
            }
            w->Flag(o.v1 != 0);
            w->Bits(8, o.v2);
            break;
        }
        case kProgramGeometry: {
            const auto& o = *static_cast<const GeometryVariantCompileOptions*>(state);
            w->Flag(o.g0 != 0);
            w->Bits(8, o.g1);
            break;
        }
        case kProgramFragment: {
            const auto& o = *static_cast<const FragmentVariantCompileOptions*>(state);
            WriteFlags(w, o.fa);
            WriteFlags(w, o.fb);
            const uint32_t n = LastNonZero(o.fc);
            w->Int(n);
            for (uint32_t i = 0; i < n; ++i) w->Int(static_cast<uint32_t>(o.fc[i]));
            w->Int(static_cast<uint32_t>(o.fd));
            w->Int(static_cast<uint32_t>(o.fe));
            w->Flag(o.ff != 0);
            if (o.ff != 0) {
                for (uint64_t v : o.fg) w->Int(static_cast<uint32_t>(v));
                for (uint64_t v : o.fh) w->Int(static_cast<uint32_t>(v));
            }
            w->Flag(o.fi != 0);
            w->Bits(4, o.fj);
            w->Flag(o.fk != 0);
            w->Bits(8, o.fl);
            w->Bits(8, o.fm);
            w->Flag(o.fn != 0);
            w->Flag(o.fo != 0);
            const uint32_t p = LastNonZero(o.fp);
            w->Int(p);
            for (uint32_t i = 0; i < p; ++i) w->Bits(2, o.fp[i]);
            w->Flag(o.fq != 0);
            if (o.fq != 0) {
                w->Bits(3, static_cast<uint32_t>(o.fr));
                w->Flag(o.fs != 0);
            }
            break;
        }
        case kProgramTessControl: {
            const auto& o = *static_cast<const TessControlVariantCompileOptions*>(state);
            for (uint8_t flag : o.t) w->Flag(flag != 0);
            w->Int(o.t4);
            break;
        }
        case kProgramTessEval: {
            const auto& o = *static_cast<const TessEvalVariantCompileOptions*>(state);
            w->Flag(o.e0 != 0);
            w->Int(o.e1);
            w->Bits(8, o.e2);
            break;
        }
        case kProgramCompute: {
            const auto& o = *static_cast<const ComputeVariantCompileOptions*>(state);
            w->Flag(o.c0 != 0);
            break;
        }
        default:
            break;
    }
}

void ReadBuildState(BlobBitReader* r, void* state, uint32_t programType) {
    ReadCommon(r, static_cast<VariantCompileOptions*>(state));
    switch (programType) {
        case kProgramVertex: {
            auto& o = *static_cast<VertexVariantCompileOptions*>(state);
            o.v0 = r->Flag();
            ReadFlags(r, o.attributeFlags);
            const uint32_t n = r->Count(16);
            for (uint32_t i = 0; i < n && r->good; ++i) {
                if (r->Flag()) o.conversionCodes[i] = r->BitsBelow(5, 20) + 1;
            }
            if (!r->good) memset(o.conversionCodes, 0, sizeof(o.conversionCodes));
            o.v1 = r->Flag();
            o.v2 = static_cast<uint8_t>(r->Bits(8));
            break;
        }
        case kProgramGeometry: {
            auto& o = *static_cast<GeometryVariantCompileOptions*>(state);
            o.g0 = r->Flag();
            o.g1 = static_cast<uint8_t>(r->Bits(8));
            break;
        }
        case kProgramFragment: {
            auto& o = *static_cast<FragmentVariantCompileOptions*>(state);
            ReadFlags(r, o.fa);
            ReadFlags(r, o.fb);
            const uint32_t n = r->Count(16);
            for (uint32_t i = 0; i < n && r->good; ++i) o.fc[i] = r->Int();
            o.fd = r->Int();
            o.fe = r->Int();
            o.ff = r->Flag();
            if (o.ff != 0) {
                for (uint64_t& v : o.fg) v = r->Int();
                for (uint64_t& v : o.fh) v = r->Int();
            }
            o.fi = r->Flag();
            o.fj = r->Bits(4);
            o.fk = r->Flag();
            o.fl = static_cast<uint8_t>(r->Bits(8));
            o.fm = static_cast<uint8_t>(r->Bits(8));
            o.fn = r->Flag();
            o.fo = r->Flag();
            const uint32_t p = r->Count(16);
            for (uint32_t i = 0; i < p && r->good; ++i) o.fp[i] = r->BitsBelow(2, 3);
            o.fq = r->Flag();
            if (o.fq != 0) {
                o.fr = r->Bits(3);
                o.fs = r->Flag() ? 1 : 0;
            }
            break;
        }
        case kProgramTessControl: {
            auto& o = *static_cast<TessControlVariantCompileOptions*>(state);
            for (uint8_t& flag : o.t) flag = r->Flag();
            o.t4 = r->Int();
            break;
        }
        case kProgramTessEval: {
            auto& o = *static_cast<TessEvalVariantCompileOptions*>(state);
            o.e0 = r->Flag();
            o.e1 = r->Int();
            o.e2 = static_cast<uint8_t>(r->Bits(8));
            break;
        }
        case kProgramCompute: {
            auto& o = *static_cast<ComputeVariantCompileOptions*>(state);
            o.c0 = r->Flag();
            break;
        }
        default:
            break;
    }
}

// ---- Instructions ----

void WriteBlobInstruction(BlobBitWriter* w, const ILInstruction& in) {
    const ILToken token = in.Token();
    const uint32_t opcode = ILTokenOpcode(token);
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    const bool flagA = info != nullptr && info->predicable;
    bool carried = true;
    w->Bits(9, opcode);
    if (info != nullptr && info->compareKind) w->Bits(3, token >> 9);
    if (info != nullptr && info->conditionSelector) w->Bits(2, token >> 12);
    w->Flag(ILTokenBit(token, 14));
    if (flagA) w->Flag(ILTokenBit(token, 15));
    if (opcode == 360) w->Bits(4, token >> 17);
    if (info != nullptr && info->extraWord) w->Flag(ILTokenBit(token, 21));
    w->Flag(ILTokenBit(token, 22));
    if (flagA && ILTokenBit(token, 15)) WriteOperand(w, in.GetPredicate(), &carried);
    for (uint32_t d = 0; d < in.DestinationCount(); ++d) {
        const ILOperand dst = in.GetDestination(d);
        w->Int(ILOperandIndex(dst));
        const uint32_t code =
            TypeCode(kDestinationTypes, kDestinationTypeCount, ILOperandType(dst));
        if (code == kDestinationTypeCount) carried = false;
        w->Int(code);
        const uint32_t mask = ILOperandWriteMask(dst);
        if (__builtin_popcount(mask) <= 1) {
            w->Flag(false);
            w->Bits(2, mask == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(mask)));
        } else {
            w->Flag(true);
            w->Bits(4, mask);
        }
        const bool plain = ILField(dst, 42, 6) == 0;
        w->Flag(plain);
        if (!plain) {
            w->Flag(ILBit(dst, 42));
            w->Flag(ILBit(dst, 43));
            w->Flag(ILBit(dst, 44));
            w->Bits(2, ILField(dst, 45, 2));
            w->Flag(ILBit(dst, 47));
        }
        if (ILBit(dst, 43)) {
            const ILOperand rel = in.GetDestinationRelativeIndex(d);
            WriteOperand(w, rel, &carried);
            if (ILBit(rel, kILSrcOffset))
                w->Int(static_cast<uint32_t>(in.GetDestinationRelativeIndexOffset(d)));
        }
        if (ILBit(dst, 44)) w->Int(static_cast<uint32_t>(in.GetDestinationOffset(d)));
    }
    const uint32_t sources =
        in.HasExplicitSourceCount() ? in.GetSourceCapacity() : in.SourceCount();
    if (in.HasExplicitSourceCount()) w->Int(sources);
    for (uint32_t s = 0; s < sources; ++s) {
        if (opcode == kILOpcodeExplicitSources) {
            w->Int(in.GetSourceTag(s));
            w->Int(static_cast<uint32_t>(in.GetSourceTagValue(s)));
        }
        const ILOperand src = in.GetSource(s);
        WriteOperand(w, src, &carried);
        if (ILOperandType(src) == kILRegImmediate) {
            const uint32_t literals = ILOperandIndex(src);
            for (uint32_t c = 0; c < literals && c < ILInstruction::kLiteralsPerSource; ++c) {
                const uint32_t literal = in.GetSourceLiteral(s, c);
                uint32_t j = 0;
                while (j < kLiteralConstantCount && kLiteralConstants[j] != literal) ++j;
                w->Flag(j == kLiteralConstantCount);
                w->Int(j == kLiteralConstantCount ? literal : j);
            }
            continue;
        }
        if (ILBit(src, kILSrcSecondIndex)) {
            const ILOperand second = in.GetSourceSecondIndex(s);
            WriteOperand(w, second, &carried);
            if (ILBit(second, kILSrcOffset))
                w->Int(static_cast<uint32_t>(in.GetSourceSecondIndexOffset(s)));
        }
        if (ILBit(src, kILSrcSecondOffset))
            w->Int(static_cast<uint32_t>(in.GetSourceSecondOffset(s)));
        if (ILBit(src, kILSrcRelative)) {
            const ILOperand rel = in.GetSourceRelativeIndex(s);
            WriteOperand(w, rel, &carried);
            if (ILBit(rel, kILSrcOffset))
                w->Int(static_cast<uint32_t>(in.GetSourceRelativeIndexOffset(s)));
        }
        if (ILBit(src, kILSrcOffset)) w->Int(static_cast<uint32_t>(in.GetSourceOffset(s)));
        if (ILBit(src, kILSrcTriple)) {
            for (uint32_t k = 0; k < 3; ++k) w->Int(static_cast<uint32_t>(in.Triple()[k]));
        }
    }
    if (in.HasTargetNumber()) w->Int(in.TargetNumber());
    if (in.HasOpcodeArgument()) w->Int(in.OpcodeArgument());
    if (ILTokenBit(token, 21)) w->Bits(4, in.GetExtraWord());
    if (in.HasScopeAttribute()) w->Flag(in.GetScopeAttribute() != 0);
    // An operand type the format cannot carry makes the blob unusable.
    if (!carried) w->good = false;
}

bool ReadBlobInstruction(BlobBitReader* r, ILInstruction* out) {
    const uint32_t opcode = r->BitsBelow(9, kILOpcodeCount);
    if (!r->good) return false;
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    const bool flagA = info->predicable != 0;
    ILToken token = opcode;
    if (info->compareKind) token |= r->Bits(3) << 9;
    if (info->conditionSelector) token |= r->BitsBelow(2, 3) << 12;
    if (r->Flag()) token |= 1u << 14;
    if (flagA && r->Flag()) token |= 1u << 15;
    if (opcode == 360) token |= r->BitsBelow(4, 15) << 17;
    const bool extra = info->extraWord && r->Flag();
    if (r->Flag()) token |= 1u << 22;
    out->SetToken(token);
    if (flagA && ILTokenBit(token, 15)) out->SetPredicate(ReadOperandWord(r));
    for (uint32_t d = 0; d < out->DestinationCount() && r->good; ++d) {
        const uint32_t index = r->IntBelow(kBlobMaxRegisterIndex + 1);
        const uint32_t type = kDestinationTypes[r->IntBelow(kDestinationTypeCount)];
        uint32_t mask;
        if (r->Flag()) {
            mask = r->Bits(4);
            if (mask == 0) r->good = false;
        } else {
            mask = 1u << r->Bits(2);
        }
        ILOperand dst = ILWithWriteMask(ILWithIndex(ILWithType(0, type), index), mask);
        if (!r->Flag()) {
            dst = ILWithBit(dst, 42, r->Flag());
            dst = ILWithBit(dst, 43, r->Flag());
            dst = ILWithBit(dst, 44, r->Flag());
            dst = ILWithField(dst, 45, 2, r->BitsBelow(2, 3));
            dst = ILWithBit(dst, 47, r->Flag());
        }
        out->SetDestination(d, dst);
        if (ILBit(dst, 43)) {
            const ILOperand rel = ReadOperandWord(r);
            out->SetDestinationRelativeIndex(d, rel);
            if (ILBit(rel, kILSrcOffset))
                out->SetDestinationRelativeIndexOffset(d, static_cast<int32_t>(r->Int()));
        }
        if (ILBit(dst, 44)) out->SetDestinationOffset(d, static_cast<int32_t>(r->Int()));
    }
    uint32_t sources = out->SourceCount();
    if (out->HasExplicitSourceCount()) {
        // Each source takes at least a few bits.
        sources = r->Count(0xFFFF, 4);
        if (r->good && sources > ILInstruction::kInlineSources &&
            !StatusSucceeded(
                out->SetOperandCapacity(ILInstruction::kInlineDestinations, sources))) {
            r->good = false;
        }
    }
    for (uint32_t s = 0; s < sources && r->good; ++s) {
        if (opcode == kILOpcodeExplicitSources) {
            out->SetSourceTag(s, r->Int());
            out->SetSourceTagValue(s, static_cast<int32_t>(r->Int()));
        }
        const ILOperand src = ReadOperandWord(r);
        out->SetSource(s, src);
        if (ILOperandType(src) == kILRegImmediate) {
            const uint32_t literals = ILOperandIndex(src);
            if (literals > ILInstruction::kLiteralsPerSource) r->good = false;
            for (uint32_t c = 0; c < literals && r->good; ++c) {
                const bool raw = r->Flag();
                const uint32_t v =
                    raw ? r->Int() : kLiteralConstants[r->IntBelow(kLiteralConstantCount)];
                out->SetSourceLiteral(s, c, v);
            }
            continue;
        }
        if (ILBit(src, kILSrcSecondIndex)) {
            const ILOperand second = ReadOperandWord(r);
            out->SetSourceSecondIndex(s, second);
            if (ILBit(second, kILSrcOffset))
                out->SetSourceSecondIndexOffset(s, static_cast<int32_t>(r->Int()));
        }
        if (ILBit(src, kILSrcSecondOffset))
            out->SetSourceSecondOffset(s, static_cast<int32_t>(r->Int()));
        if (ILBit(src, kILSrcRelative)) {
            const ILOperand rel = ReadOperandWord(r);
            out->SetSourceRelativeIndex(s, rel);
            if (ILBit(rel, kILSrcOffset))
                out->SetSourceRelativeIndexOffset(s, static_cast<int32_t>(r->Int()));
        }
        if (ILBit(src, kILSrcOffset)) out->SetSourceOffset(s, static_cast<int32_t>(r->Int()));
        if (ILBit(src, kILSrcTriple)) {
            const int32_t a = static_cast<int32_t>(r->Int());
            const int32_t b = static_cast<int32_t>(r->Int());
            const int32_t c = static_cast<int32_t>(r->Int());
            *out->GetTripleA() = a;
            *out->GetTripleB() = b;
            *out->GetTripleC() = c;
        }
    }
    if (out->HasTargetNumber()) out->SetTargetNumber(r->Int());
    if (out->HasOpcodeArgument()) out->SetOpcodeArgument(r->Int());
    if (extra) out->SetExtraWord(r->BitsBelow(4, 10));
    if (out->HasScopeAttribute()) out->SetScopeAttribute(r->Flag() ? 1 : 0);
    return r->good;
}

// ---- Whole blobs ----

bool WriteShaderBlob(BlobBitWriter* w, const ShaderContainer* c, const void* buildState,
                     uint32_t programType) {
    if (programType >= kProgramTypeCount || c == nullptr) return false;
    w->Int(0);
    WriteContainer(w, c);
    WriteBuildState(w, buildState, programType);
    w->Close();
    return w->good;
}

uint32_t SerializeShaderBlob(const ShaderContainer* c, const void* buildState, uint32_t programType,
                             uint8_t* buffer, uint32_t capacity) {
    BlobBitWriter w;
    if (!WriteShaderBlob(&w, c, buildState, programType) || w.length > capacity) return 0;
    memcpy(buffer, w.buffer, w.length);
    return 1;
}

uint32_t GetSerializedShaderBlobSize(const ShaderContainer* c, const void* buildState,
                                     uint32_t programType, uint32_t* size) {
    BlobBitWriter w;
    if (!WriteShaderBlob(&w, c, buildState, programType)) return 0;
    *size = w.length;
    return 1;
}

uint32_t ReadShaderBlob(const uint8_t* blob, uint32_t size, uint32_t programType,
                        ShaderContainer** out, void* buildState) {
    *out = nullptr;
    if (blob == nullptr || programType >= kProgramTypeCount) return 0;
    BlobBitReader r(blob, size);
    if (r.Int() != 0 || !r.good) return 0;
    ShaderContainer* container = CreateEmptyShaderContainer();
    if (container == nullptr) return 0;
    ReadContainer(&r, container, programType);
    ReadBuildState(&r, buildState, programType);
    if (!r.good || container->lostDeclarations != 0) {
        DestroyShaderContainer(&container);
        memset(buildState, 0, BuildStateSize(programType));
        return 0;
    }
    *out = container;
    return 1;
}
