#include "compiler/backend/program_state.h"

#include "compiler/il/il_table_serialization.h"

namespace {

// Measures every present instruction; 2 when one is ill-formed.
CompilerStatus MeasureInstructions(BackEndProgram* program, uint32_t* count, uint32_t* bytes) {
    *count = 0;
    *bytes = 0;
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set == nullptr || set->mainList == nullptr) return kStatusFailed;
    const CompilerStatus status = set->mainList->EnsureDecoded();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < set->mainList->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        if (!set->mainList->At(i, &instruction)) continue;
        if (!StatusSucceeded(instruction->ComputeEncodedSize())) return kStatusFailed;
        *bytes += instruction->GetEncodedSize();
        ++*count;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus GetProgramStateSize(BackEndProgram* program, uint32_t& length) {
    uint32_t count = 0;
    uint32_t bytes = 0;
    const CompilerStatus status = MeasureInstructions(program, &count, &bytes);
    if (!StatusSucceeded(status)) return status;
    length += 12 + bytes + BackEndProgram::kBackEndSettingsSize +
              BackEndProgram::kCompileOptionsSize + BackEndProgram::kProgramFlagsSize;
    return kStatusOk;
}

CompilerStatus WriteProgramState(BackEndProgram* program, uint8_t*& cursor, uint32_t& length) {
    if (cursor == nullptr) return kStatusFailed;
    uint32_t count = 0;
    uint32_t bytes = 0;
    CompilerStatus status = MeasureInstructions(program, &count, &bytes);
    if (!StatusSucceeded(status)) return status;
    PutU32(cursor, length, static_cast<uint32_t>(program->GetILLevel()));
    PutU32(cursor, length, static_cast<uint32_t>(program->GetProgramType()));
    PutU32(cursor, length, count);
    ILInstructionList* list = program->GetRegisterFileSet()->mainList;
    uint32_t left = bytes;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        if (!list->At(i, &instruction)) continue;
        uint32_t written = 0;
        status = instruction->EncodeMeasured(cursor, left, &written);
        if (!StatusSucceeded(status)) return status & ~1u;
        cursor += written;
        length += written;
        left -= written;
    }
    PutBytes(cursor, length, program->GetBackEndSettings(), BackEndProgram::kBackEndSettingsSize);
    PutBytes(cursor, length, program->GetCompileOptions(), BackEndProgram::kCompileOptionsSize);
    PutBytes(cursor, length, program->GetProgramFlags(), BackEndProgram::kProgramFlagsSize);
    return kStatusOk;
}

CompilerStatus ReadProgramState(BackEndProgram* program, StateReader& in) {
    uint32_t level = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    if (in.cursor == nullptr || !GetU32(in, &level)) return kStatusFailed;
    if (static_cast<int32_t>(level) != program->GetILLevel()) return kStatusFailed;
    if (!GetU32(in, &type) || static_cast<int32_t>(type) != program->GetProgramType())
        return kStatusFailed;
    if (!GetU32(in, &count)) return kStatusFailed;
    // Every instruction takes at least its four-byte token.
    if (count > in.remaining / 4) return kStatusFailed;
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set == nullptr || set->mainList == nullptr) return kStatusFailed;
    if (!set->mainList->IsEmpty()) set->mainList->FreeInstructions();
    ILInstruction scratch;
    scratch.Init();
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) {
        uint32_t consumed = 0;
        status = scratch.Decode(in.cursor, in.remaining, &consumed);
        if (!StatusSucceeded(status) || consumed > in.remaining) {
            status = kStatusFailed;
            break;
        }
        status = program->InsertILInstruction(scratch);
        in.cursor += consumed;
        in.remaining -= consumed;
    }
    scratch.Destroy();
    if (!StatusSucceeded(status)) return (status & ~1u) | kStatusFailed;
    if (!GetBytes(in, program->GetBackEndSettings(), BackEndProgram::kBackEndSettingsSize) ||
        !GetBytes(in, program->GetCompileOptions(), BackEndProgram::kCompileOptionsSize) ||
        !GetBytes(in, program->GetProgramFlags(), BackEndProgram::kProgramFlagsSize))
        return kStatusFailed;
    return kStatusOk;
}

namespace {

// The function-table list and interface list, written and measured alike.
template <typename Put>
CompilerStatus WalkLists(BackEndProgram* program, Put put, bool* listsOk) {
    *listsOk = true;
    const ILListTable* lists = program->GetListTable();
    put.U8(lists != nullptr ? 1 : 0);
    if (lists != nullptr) {
        put.U8(1);
        for (uint32_t r = 0; r < lists->GetIndexLimit(); ++r) {
            if (!lists->Contains(r)) continue;
            ILListEntry entry{};
            if (!lists->GetEntry32(r, &entry)) return kStatusFailed;
            put.U32(r);
            put.U32(entry.elementCount);
            for (uint32_t k = 0; k < entry.elementCount * 5u; ++k)
                put.U32(entry.block != nullptr ? entry.block[k] : 0);
        }
        put.U32(0xFFFFFFFFu);
    }
    const ILRangeTable* ranges = program->GetRangeTable();
    put.U8(ranges != nullptr ? 1 : 0);
    if (ranges != nullptr) {
        put.U8(1);
        for (uint32_t r = 0; r < ranges->GetIndexLimit(); ++r) {
            if (!ranges->Contains(r)) continue;
            ILRangeEntry entry{};
            ranges->CopyEntry48(&entry, r);
            put.U32(r);
            put.U32(entry.firstRegister);
            put.U32(entry.runLength);
            put.U32(entry.rowCount);
            put.U32(entry.elementCount);
            const uint64_t words = uint64_t{entry.elementCount} +
                                   uint64_t{entry.rowCount} * entry.elementCount + entry.rowCount;
            for (uint64_t k = 0; k < words; ++k)
                put.U32(entry.block != nullptr ? entry.block[k] : 0);
        }
        put.U32(0xFFFFFFFFu);
    }
    return kStatusOk;
}

struct Writer {
    uint8_t*& cursor;
    uint32_t& length;
    void U8(uint8_t v) { PutU8(cursor, length, v); }
    void U32(uint32_t v) { PutU32(cursor, length, v); }
};

struct Measurer {
    uint32_t& length;
    void U8(uint8_t) { length += 1; }
    void U32(uint32_t) { length += 4; }
};

// The summary fields after the lists, in stream order.
template <typename Put>
void WalkSummary(BackEndProgram* program, Put put) {
    ILRegisterFileSet& s = *program->GetRegisterFileSet();
    put.U32(s.type6Mask);
    put.U32(s.infoArrayCount);
    for (uint32_t i = 0; i < s.infoArrayCount; ++i) put.U32(s.infoArray[i]);
    for (uint8_t b : {s.hasControlFlow, s.hasPredication, s.allowsType10, s.allowsType27,
                      static_cast<uint8_t>(program->AllowsRegisterType29() ? 1 : 0),
                      s.outputUsage20Or22, s.outputUsage23, s.outputUsage24, s.carriedByte,
                      s.indexedTemporariesUsed, s.temporaryOffsetsUsed})
        put.U8(b);
    put.U32(s.textureArgumentMask);
    for (uint8_t b :
         {s.relativeType5Or19, s.relativeSamplers, s.twoDimensionalConstantBuffers,
          program->HasSpecialUsageOutputs(), s.outputFlag, s.usesOpcodes309Or310, s.operandMarks})
        put.U8(b);
    put.U32(program->GetUsage20ComponentMask());
    put.U32(program->GetUsage22ComponentMask());
    for (uint32_t ordinal : s.outputOrdinals) put.U32(ordinal);
    put.U8(s.usesDoubleConversions);
    put.U8(s.relativeConstantBuffers);
    put.U8(s.usage27InputPresent);
    if (s.usage27InputPresent == 1) {
        put.U32(s.usage27InputRegister);
        put.U32(s.usage27InputMask);
    }
    put.U8(s.usage25InputPresent);
    if (s.usage25InputPresent == 1) {
        put.U32(s.usage25InputRegister);
        put.U32(s.usage25InputMask);
    }
    put.U32(s.resourceUseMask);
    put.U8(s.declarationsFinished);
    put.U8(s.carriedByteB);
    put.U8(s.carriedByteC);
    put.U32(0);
    put.U32(0);
    put.U8(program->GetOptionByteA());
    put.U8(program->GetOptionByteB());
    put.U8(program->GetOptionByteC());
    put.U8(program->GetOptionByteD());
}

}  // namespace

CompilerStatus WriteRegisterFileSetState(BackEndProgram* program, uint8_t*& cursor,
                                         uint32_t& length) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    if (s == nullptr || cursor == nullptr) return kStatusFailed;
    if (s->infoArrayCount != 0 && s->infoArray == nullptr) return kStatusFailed;
    CompilerStatus status = WritePresentTable(s->temporaries, cursor, length, WriteIndexRange);
    if (StatusSucceeded(status))
        status = WritePresentTable(s->indexedTempArrays, cursor, length, WriteIndexedTempTable);
    for (const ILResourceTable* table :
         {static_cast<const ILResourceTable*>(program->GetTextureTable()),
          static_cast<const ILResourceTable*>(program->GetImageTable()),
          static_cast<const ILResourceTable*>(program->GetThirdResourceTable())})
        if (StatusSucceeded(status))
            status = WritePresentTable(table, cursor, length, WriteResourceTable);
    for (const ILIndexSet* set : {static_cast<const ILIndexSet*>(program->GetSamplerTable()),
                                  static_cast<const ILIndexSet*>(program->GetRegisterType7Table()),
                                  static_cast<const ILIndexSet*>(program->GetRegisterType6Table()),
                                  static_cast<const ILIndexSet*>(program->GetIndexPool())})
        if (StatusSucceeded(status)) status = WritePresentTable(set, cursor, length, WriteIndexSet);
    if (!StatusSucceeded(status)) return status;
    bool ok = true;
    status = WalkLists(program, Writer{cursor, length}, &ok);
    if (!StatusSucceeded(status)) return status;
    WalkSummary(program, Writer{cursor, length});
    return kStatusOk;
}

CompilerStatus GetRegisterFileSetStateSize(BackEndProgram* program, uint32_t& length) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    if (s == nullptr) return kStatusFailed;
    if (s->infoArrayCount != 0 && s->infoArray == nullptr) return kStatusFailed;
    CompilerStatus status = SizePresentTable(s->temporaries, length, SizeIndexRange);
    if (StatusSucceeded(status))
        status = SizePresentTable(s->indexedTempArrays, length, SizeIndexedTempTable);
    for (const ILResourceTable* table :
         {static_cast<const ILResourceTable*>(program->GetTextureTable()),
          static_cast<const ILResourceTable*>(program->GetImageTable()),
          static_cast<const ILResourceTable*>(program->GetThirdResourceTable())})
        if (StatusSucceeded(status)) status = SizePresentTable(table, length, SizeResourceTable);
    for (const ILIndexSet* set : {static_cast<const ILIndexSet*>(program->GetSamplerTable()),
                                  static_cast<const ILIndexSet*>(program->GetRegisterType7Table()),
                                  static_cast<const ILIndexSet*>(program->GetRegisterType6Table()),
                                  static_cast<const ILIndexSet*>(program->GetIndexPool())})
        if (StatusSucceeded(status)) status = SizePresentTable(set, length, SizeIndexSet);
    if (!StatusSucceeded(status)) return status;
    bool ok = true;
    status = WalkLists(program, Measurer{length}, &ok);
    if (!StatusSucceeded(status)) return status;
    WalkSummary(program, Measurer{length});
    return kStatusOk;
}

namespace {

bool ReadFlag(StateReader& in, uint8_t* out) {
    return GetU8(in, out);
}

CompilerStatus ReadLists(BackEndProgram* program, StateReader& in) {
    ILRegisterFileSet& s = *program->GetRegisterFileSet();
    uint8_t present = 0;
    if (!GetU8(in, &present)) return kStatusFailed;
    if (present == 1) {
        uint8_t second = 0;
        if (!GetU8(in, &second) || second != 1) return kStatusFailed;
        ILListTable* lists = program->GetListTable();
        for (;;) {
            uint32_t index = 0;
            uint32_t w = 0;
            if (!GetU32(in, &index)) return kStatusFailed;
            if (index == 0xFFFFFFFFu) break;
            if (!GetU32(in, &w) || w > in.remaining / 20) return kStatusFailed;
            const uint8_t* ids = in.cursor;
            in.cursor += uint64_t{w} * 20;
            in.remaining -= w * 20;
            if (lists == nullptr) continue;
            uint32_t* words = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (w != 0 ? w : 1)));
            if (words == nullptr) return kStatusOutOfMemory;
            StateReader idReader{ids, w * 4};
            for (uint32_t k = 0; k < w; ++k) GetU32(idReader, &words[k]);
            lists->Add(index);
            const bool stored = lists->Contains(index) && lists->SetListEntry(index, w, words);
            free(words);
            if (!stored) return kStatusFailed;
            s.functionTablesDirty = 1;
        }
    } else if (present != 0) {
        return kStatusFailed;
    }
    if (!GetU8(in, &present)) return kStatusFailed;
    if (present == 1) {
        uint8_t second = 0;
        if (!GetU8(in, &second) || second != 1) return kStatusFailed;
        for (;;) {
            uint32_t index = 0;
            if (!GetU32(in, &index)) return kStatusFailed;
            if (index == 0xFFFFFFFFu) break;
            uint32_t first = 0, k = 0, m = 0, n = 0;
            if (!GetU32(in, &first) || !GetU32(in, &k) || !GetU32(in, &m) || !GetU32(in, &n))
                return kStatusFailed;
            const uint64_t words = uint64_t{n} + uint64_t{m} * n + m;
            if (words > in.remaining / 4) return kStatusFailed;
            const uint8_t* ids = in.cursor;
            in.cursor += words * 4;
            in.remaining -= static_cast<uint32_t>(words * 4);
            if (index != first) continue;
            uint32_t* tableIds =
                static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (n != 0 ? n : 1)));
            if (tableIds == nullptr) return kStatusOutOfMemory;
            StateReader idReader{ids, n * 4};
            for (uint32_t t = 0; t < n; ++t) GetU32(idReader, &tableIds[t]);
            const uint32_t ok = program->DeclareSubroutineInterface(first, k, m, n, tableIds);
            free(tableIds);
            if (ok == 0) return kStatusFailed;
        }
    } else if (present != 0) {
        return kStatusFailed;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ReadRegisterFileSetState(BackEndProgram* program, StateReader& in) {
    ILRegisterFileSet* sp = program->GetRegisterFileSet();
    if (sp == nullptr || in.cursor == nullptr) return kStatusFailed;
    ILRegisterFileSet& s = *sp;
    CompilerStatus status = ReadPresentTable(s.temporaries, in, ReadIndexRange);
    if (StatusSucceeded(status))
        status = ReadPresentTable(s.indexedTempArrays, in, ReadIndexedTempTable);
    for (ILResourceTable* table :
         {program->GetTextureTable(), program->GetImageTable(), program->GetThirdResourceTable()})
        if (StatusSucceeded(status)) status = ReadPresentTable(table, in, ReadResourceTable);
    for (ILIndexSet* set :
         {static_cast<ILIndexSet*>(program->GetSamplerTable()), program->GetRegisterType7Table(),
          program->GetRegisterType6Table(), static_cast<ILIndexSet*>(program->GetIndexPool())})
        if (StatusSucceeded(status)) status = ReadPresentTable(set, in, ReadIndexSet);
    if (!StatusSucceeded(status)) return (status & ~1u) | kStatusFailed;
    status = ReadLists(program, in);
    if (!StatusSucceeded(status)) return status;

    uint32_t n = 0;
    if (!GetU32(in, &s.type6Mask) || !GetU32(in, &n)) return kStatusFailed;
    if (n != 0 && (s.infoArray == nullptr || n > s.infoArrayCount || n > in.remaining / 4))
        return kStatusFailed;
    for (uint32_t i = 0; i < n; ++i) GetU32(in, &s.infoArray[i]);
    uint8_t special = 0;
    bool ok = ReadFlag(in, &s.hasControlFlow) && ReadFlag(in, &s.hasPredication) &&
              ReadFlag(in, &s.allowsType10) && ReadFlag(in, &s.allowsType27) &&
              ReadFlag(in, &s.allowsType29) && ReadFlag(in, &s.outputUsage20Or22) &&
              ReadFlag(in, &s.outputUsage23) && ReadFlag(in, &s.outputUsage24) &&
              ReadFlag(in, &s.carriedByte) && ReadFlag(in, &s.indexedTemporariesUsed) &&
              ReadFlag(in, &s.temporaryOffsetsUsed) && GetU32(in, &s.textureArgumentMask) &&
              ReadFlag(in, &s.relativeType5Or19) && ReadFlag(in, &s.relativeSamplers) &&
              ReadFlag(in, &s.twoDimensionalConstantBuffers) && ReadFlag(in, &special) &&
              ReadFlag(in, &s.outputFlag) && ReadFlag(in, &s.usesOpcodes309Or310) &&
              ReadFlag(in, &s.operandMarks) && GetU32(in, &s.usage20Mask) &&
              GetU32(in, &s.usage22Mask);
    s.specialUsageOutputs = special;
    for (uint32_t& ordinal : s.outputOrdinals) ok = ok && GetU32(in, &ordinal);
    ok = ok && ReadFlag(in, &s.usesDoubleConversions) && ReadFlag(in, &s.relativeConstantBuffers) &&
         ReadFlag(in, &s.usage27InputPresent);
    if (ok && s.usage27InputPresent == 1)
        ok = GetU32(in, &s.usage27InputRegister) && GetU32(in, &s.usage27InputMask);
    ok = ok && ReadFlag(in, &s.usage25InputPresent);
    if (ok && s.usage25InputPresent == 1)
        ok = GetU32(in, &s.usage25InputRegister) && GetU32(in, &s.usage25InputMask);
    uint8_t bytes[7] = {};
    uint32_t hash[2] = {};
    ok = ok && GetU32(in, &s.resourceUseMask) && ReadFlag(in, &s.declarationsFinished) &&
         ReadFlag(in, &s.carriedByteB) && ReadFlag(in, &s.carriedByteC) && GetU32(in, &hash[0]) &&
         GetU32(in, &hash[1]) && GetBytes(in, bytes, 4);
    if (!ok) return kStatusFailed;
    s.declarationsFinished = 0;
    program->SetILHash(uint64_t{hash[0]} | (uint64_t{hash[1]} << 32));
    program->SetOptionBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
    return kStatusOk;
}

namespace {

ILOutputTable* OutputTableAt(BackEndProgram* program, uint32_t i) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    switch (i) {
        case 0:
            return s->outputTable;
        case 1:
            return program->GetSecondOutputTable();
        default:
            return program->GetThirdOutputTable();
    }
}

}  // namespace

CompilerStatus WriteStageTables(BackEndProgram* program, uint8_t*& cursor, uint32_t& length,
                                bool withThird) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    if (s == nullptr) return kStatusFailed;
    CompilerStatus status = WritePresentTable(s->inputTable, cursor, length, WriteInputTable);
    for (uint32_t i = 0; i < (withThird ? 3u : 2u) && StatusSucceeded(status); ++i)
        status = WritePresentTable(OutputTableAt(program, i), cursor, length, WriteOutputTable);
    return status;
}

CompilerStatus SizeStageTables(BackEndProgram* program, uint32_t& length, bool withThird) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    if (s == nullptr) return kStatusFailed;
    CompilerStatus status = SizePresentTable(s->inputTable, length, SizeInputTable);
    for (uint32_t i = 0; i < (withThird ? 3u : 2u) && StatusSucceeded(status); ++i)
        status = SizePresentTable(OutputTableAt(program, i), length, SizeOutputTable);
    return status;
}

CompilerStatus ReadStageTables(BackEndProgram* program, StateReader& in, bool withThird) {
    ILRegisterFileSet* s = program->GetRegisterFileSet();
    if (s == nullptr) return kStatusFailed;
    CompilerStatus status = ReadPresentTable(s->inputTable, in, ReadInputTable);
    for (uint32_t i = 0; i < (withThird ? 3u : 2u) && StatusSucceeded(status); ++i)
        status = ReadPresentTable(OutputTableAt(program, i), in, ReadOutputTable);
    return StatusSucceeded(status) ? status : (status & ~1u) | kStatusFailed;
}
