// Byte-stream form of the index sets and declaration tables inside a
// program's saved state. All values are 32-bit little-endian words or single
// flag bytes, packed without alignment; the caller writes a presence byte
// before each table body.
//
// Writers advance the cursor and add the bytes written to counter; size
// functions add what the writer would write; readers consume at most
// remaining bytes, decrease it by what they read and add that to counter. All
// answer a status word with bit 0 set on success.
#pragma once

#include <cstdint>

#include "compiler/il/il_index_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/compiler_status.h"

// Largest index space a reader accepts for a set (words of its index map).
inline constexpr uint32_t kILMaxSerializedCapacity = 1u << 20;

CompilerStatus WriteIndexRange(const ILIndexRange* range, uint8_t*& cursor, uint32_t& counter);
CompilerStatus SizeIndexRange(const ILIndexRange* range, uint32_t& counter);
CompilerStatus ReadIndexRange(ILIndexRange* range, const uint8_t*& cursor, uint32_t& remaining,
                              uint32_t& counter);

CompilerStatus WriteIndexSet(const ILIndexSet* set, uint8_t*& cursor, uint32_t& counter);
CompilerStatus SizeIndexSet(const ILIndexSet* set, uint32_t& counter);
CompilerStatus ReadIndexSet(ILIndexSet* set, const uint8_t*& cursor, uint32_t& remaining,
                            uint32_t& counter);

CompilerStatus WriteInputTable(const ILInputTable* table, uint8_t*& cursor, uint32_t& counter);
CompilerStatus SizeInputTable(const ILInputTable* table, uint32_t& counter);
CompilerStatus ReadInputTable(ILInputTable* table, const uint8_t*& cursor, uint32_t& remaining,
                              uint32_t& counter);

CompilerStatus WriteOutputTable(const ILOutputTable* table, uint8_t*& cursor, uint32_t& counter);
CompilerStatus SizeOutputTable(const ILOutputTable* table, uint32_t& counter);
CompilerStatus ReadOutputTable(ILOutputTable* table, const uint8_t*& cursor, uint32_t& remaining,
                               uint32_t& counter);

CompilerStatus WriteIndexedTempTable(const ILIndexedTempTable* table, uint8_t*& cursor,
                                     uint32_t& counter);
CompilerStatus SizeIndexedTempTable(const ILIndexedTempTable* table, uint32_t& counter);
CompilerStatus ReadIndexedTempTable(ILIndexedTempTable* table, const uint8_t*& cursor,
                                    uint32_t& remaining, uint32_t& counter);

CompilerStatus WriteResourceTable(const ILResourceTable* table, uint8_t*& cursor,
                                  uint32_t& counter);
CompilerStatus SizeResourceTable(const ILResourceTable* table, uint32_t& counter);
CompilerStatus ReadResourceTable(ILResourceTable* table, const uint8_t*& cursor,
                                 uint32_t& remaining, uint32_t& counter);
