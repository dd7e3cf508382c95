// The program-binary forms of the name tables: one serializer per table runs
// in the write, read and count passes of a BinaryStream. Reads bound every
// count by the bytes remaining and every stored index by its table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/name_tables.h"

// A name map's longest name, the entry count and each (name, value) in name
// order. On read the entries are added to the map; a value outside
// [0, valueLimit) fails the stream (valueLimit < 0: any value not negative).
// `lastKey`, when given, is set to the name of the last entry read.
void SerializeNameMapEntries(BinaryStream* stream, uint32_t* maxNameLength,
                             std::map<std::string, int32_t>* names, int64_t valueLimit,
                             std::string* lastKey);
// maxNameLength, the entry count and each (key, value) in key order. On read
// the entries are added to the map; a value outside [0, valueLimit) fails
// the stream (valueLimit < 0: any value).
void SerializeNameIndexMap(BinaryStream* stream, NameIndexMap* map, int64_t valueLimit);
// The records, the name map and the 16 occupant words. A read empties the
// table first; locations must be -1 to 7, colour indices -1 to 1 and
// occupants -1 or a record position.
void SerializeFragDataLocationTable(BinaryStream* stream, FragDataLocationTable* table);
// The name map, the records, the generic count and the three slot vectors.
// A read checks each record's builtin kind (0 to 30) and that its slots lie
// in the 32 input slots.
void SerializeAttribLocationTable(BinaryStream* stream, AttribLocationTable* table);
