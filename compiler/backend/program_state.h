// Saved state of a back-end program: the program-state block (IL level, type,
// IL and the option blocks) and the register-file-set block (declaration
// tables and summary), with the byte helpers the program types share.
//
// Writers advance the cursor and add what they write to length; size
// functions add what the writer would write; readers read through a
// StateReader and never read past its remaining bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/backend/back_end_program.h"

CompilerStatus WriteProgramState(BackEndProgram* program, uint8_t*& cursor, uint32_t& length);
CompilerStatus GetProgramStateSize(BackEndProgram* program, uint32_t& length);
CompilerStatus ReadProgramState(BackEndProgram* program, StateReader& in);

CompilerStatus WriteRegisterFileSetState(BackEndProgram* program, uint8_t*& cursor,
                                         uint32_t& length);
CompilerStatus GetRegisterFileSetStateSize(BackEndProgram* program, uint32_t& length);
CompilerStatus ReadRegisterFileSetState(BackEndProgram* program, StateReader& in);

// Byte helpers.
inline void PutU8(uint8_t*& cursor, uint32_t& length, uint8_t v) {
    *cursor++ = v;
    ++length;
}
inline void PutU32(uint8_t*& cursor, uint32_t& length, uint32_t v) {
    for (int i = 0; i < 4; ++i) *cursor++ = static_cast<uint8_t>(v >> (8 * i));
    length += 4;
}
inline void PutBytes(uint8_t*& cursor, uint32_t& length, const void* bytes, uint32_t n) {
    memcpy(cursor, bytes, n);
    cursor += n;
    length += n;
}
inline bool GetU8(StateReader& in, uint8_t* v) {
    if (in.remaining < 1) return false;
    *v = *in.cursor++;
    --in.remaining;
    return true;
}
inline bool GetU32(StateReader& in, uint32_t* v) {
    if (in.remaining < 4) return false;
    uint32_t x = 0;
    for (int i = 0; i < 4; ++i) x |= uint32_t{in.cursor[i]} << (8 * i);
    in.cursor += 4;
    in.remaining -= 4;
    *v = x;
    return true;
}
inline bool GetBytes(StateReader& in, void* out, uint32_t n) {
    if (in.remaining < n) return false;
    memcpy(out, in.cursor, n);
    in.cursor += n;
    in.remaining -= n;
    return true;
}

// One presence byte then the table through its writer, size and reader.
template <typename Table, typename Write>
CompilerStatus WritePresentTable(const Table* table, uint8_t*& cursor, uint32_t& length,
                                 Write write) {
    PutU8(cursor, length, table != nullptr ? 1 : 0);
    return table != nullptr ? write(table, cursor, length) : kStatusOk;
}
template <typename Table, typename Size>
CompilerStatus SizePresentTable(const Table* table, uint32_t& length, Size size) {
    ++length;
    return table != nullptr ? size(table, length) : kStatusOk;
}
// A present table is read into the program's table of that position; a
// missing target table fails.
template <typename Table, typename Read>
CompilerStatus ReadPresentTable(Table* table, StateReader& in, Read read) {
    uint8_t present = 0;
    if (!GetU8(in, &present)) return kStatusFailed;
    if (present == 0) return kStatusOk;
    if (present != 1 || table == nullptr) return kStatusFailed;
    uint32_t counter = 0;
    return read(table, in.cursor, in.remaining, counter);
}

// Runs the load on a scratch program of the same kind first, so that a
// stream that does not read back leaves the program unchanged; then loads
// into the program.
template <typename Program, typename Create>
CompilerStatus LoadStateChecked(Program* program, StateReader& in, Create createScratch) {
    Program* scratch = nullptr;
    CompilerStatus status = createScratch(&scratch);
    if (!StatusSucceeded(status) || scratch == nullptr) return kStatusFailed | kStatusOutOfMemory;
    StateReader trial = in;
    status = scratch->LoadStateUnchecked(trial);
    BackEndProgram* base = scratch;
    BackEndProgram::Release(&base);
    if (!StatusSucceeded(status)) return (status & ~1u) | kStatusFailed;
    return program->LoadStateUnchecked(in);
}

// The input table, the output table, the second output table and (when
// withThird) the third output table, each behind its presence byte.
CompilerStatus WriteStageTables(BackEndProgram* program, uint8_t*& cursor, uint32_t& length,
                                bool withThird);
CompilerStatus SizeStageTables(BackEndProgram* program, uint32_t& length, bool withThird);
CompilerStatus ReadStageTables(BackEndProgram* program, StateReader& in, bool withThird);

// Head, middle and tail of a saved program; middle writes, measures or
// reads the type's own part.
template <typename Middle>
CompilerStatus SaveProgramState(BackEndProgram* program, uint8_t*& cursor, uint32_t* length,
                                Middle middle) {
    uint32_t counter = 0;
    CompilerStatus status = WriteProgramState(program, cursor, counter);
    if (StatusSucceeded(status)) {
        status = middle(cursor, counter);
        if (StatusSucceeded(status)) status = WriteRegisterFileSetState(program, cursor, counter);
    }
    if (length != nullptr) *length = counter;
    return status;
}
template <typename Middle>
CompilerStatus MeasureProgramState(BackEndProgram* program, uint32_t* length, Middle middle) {
    uint32_t counter = 0;
    CompilerStatus status = GetProgramStateSize(program, counter);
    if (StatusSucceeded(status)) {
        status = middle(counter);
        if (StatusSucceeded(status)) status = GetRegisterFileSetStateSize(program, counter);
    }
    if (length != nullptr) *length = counter;
    return status;
}
template <typename Middle>
CompilerStatus LoadProgramState(BackEndProgram* program, StateReader& in, Middle middle) {
    CompilerStatus status = ReadProgramState(program, in);
    if (StatusSucceeded(status)) {
        status = middle(in);
        if (StatusSucceeded(status)) status = ReadRegisterFileSetState(program, in);
    }
    return status;
}
