#include "OpenGL/source/core/glsl/program/subroutine_binary.h"

#include <GL/gl.h>

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/name_table_binary.h"
#include "gl/core/gl_error.h"

namespace {

constexpr uint64_t kMinSubroutineBytes = 28;
constexpr uint64_t kMinTypeBytes = 32;
constexpr uint64_t kMinUniformBytes = 33;
constexpr uint32_t kNoRecord = std::numeric_limits<uint32_t>::max();

// A u64 count and the elements, each transferred as a u32 (u8 for bytes).
template <typename Wire, typename T>
void SerializeList(BinaryStream* stream, std::vector<T>* values) {
    uint64_t count = values->size();
    if (!BinaryStream::Count(stream, &count, sizeof(Wire))) return;
    if (stream->Reading()) values->assign(count, T{});
    for (T& value : *values) {
        Wire wire = static_cast<Wire>(value);
        BinaryStream::Field(stream, &wire);
        value = static_cast<T>(wire);
    }
}

// The name map in the form of the program's other name maps; values are
// not negative.
void SerializeNameMap(BinaryStream* stream, SubroutineNameMap* map) {
    if (stream->Reading()) map->names.clear();
    SerializeNameMapEntries(stream, &map->longestName, &map->names, -1, nullptr);
}

// A new empty record for a read, or null with GL_OUT_OF_MEMORY recorded and
// the stream failed.
template <typename T>
std::unique_ptr<T> NewRecord(GLContext* context, BinaryStream* stream) {
    std::unique_ptr<T> record(new (std::nothrow) T());
    if (record == nullptr) {
        if (context != nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
        stream->ok = false;
    }
    return record;
}

// The stage's record count: on read, bounded by the bytes remaining.
template <typename List>
bool StageCount(BinaryStream* stream, const List& list, uint32_t* count, uint64_t minBytes) {
    *count = static_cast<uint32_t>(list.size());
    return BinaryStream::Count(stream, count, minBytes);
}

// Reads `count` records of one stage into `list`, each created empty first.
template <typename T, typename F>
void ReadRecords(GLContext* context, BinaryStream* stream, uint32_t count,
                 std::vector<std::unique_ptr<T>>* list, F&& serialize) {
    list->clear();
    for (uint32_t i = 0; i < count && stream->ok; ++i) {
        std::unique_ptr<T> record = NewRecord<T>(context, stream);
        if (record == nullptr) return;
        serialize(stream, record.get());
        list->push_back(std::move(record));
    }
}

}  // namespace

void SerializeSubroutineRecord(BinaryStream* stream, SubroutineFunctionEntry* record) {
    BinaryStream::String(stream, &record->name);
    uint32_t index = static_cast<uint32_t>(record->functionIndex);
    BinaryStream::Field(stream, &index);
    record->functionIndex = static_cast<int32_t>(index);
    SerializeList<uint32_t>(stream, &record->types);
    SerializeList<uint32_t>(stream, &record->slotTable);
}

void SerializeSubroutineTypeRecord(BinaryStream* stream, SubroutineTypeEntry* record) {
    BinaryStream::String(stream, &record->name);
    uint32_t index = static_cast<uint32_t>(record->typeIndex);
    BinaryStream::Field(stream, &index);
    record->typeIndex = static_cast<int32_t>(index);
    SerializeList<uint8_t>(stream, &record->compatibleFunctions);
    SerializeList<uint32_t>(stream, &record->functions);
    uint32_t firstSlot = static_cast<uint32_t>(record->firstSlot);
    BinaryStream::Field(stream, &firstSlot);
    record->firstSlot = static_cast<int32_t>(firstSlot);
}

void SerializeSubroutines(UniformManager* manager, GLContext* context, BinaryStream* stream) {
    for (StageSubroutineArea& area : manager->subroutineAreas) {
        if (!stream->ok) return;
        uint32_t count = 0;
        if (!StageCount(stream, area.functions, &count, kMinSubroutineBytes) || count == 0) {
            continue;
        }
        SerializeNameMap(stream, &area.functionNames);
        if (!stream->Reading()) {
            for (auto& record : area.functions) SerializeSubroutineRecord(stream, record.get());
            continue;
        }
        ReadRecords(context, stream, count, &area.functions, SerializeSubroutineRecord);
        // glGetSubroutineIndex answers from the map: each of its values must
        // name a subroutine of the stage.
        for (const auto& [name, index] : area.functionNames.names) {
            bool found = false;
            for (const auto& record : area.functions) found |= record->functionIndex == index;
            if (!found) stream->ok = false;
        }
    }
}

void SerializeSubroutineTypes(UniformManager* manager, GLContext* context, BinaryStream* stream) {
    for (StageSubroutineArea& area : manager->subroutineAreas) {
        if (!stream->ok) return;
        uint32_t count = 0;
        if (!StageCount(stream, area.types, &count, kMinTypeBytes) || count == 0) continue;
        SerializeNameMap(stream, &area.uniformNames);
        if (!stream->Reading()) {
            for (auto& record : area.types) SerializeSubroutineTypeRecord(stream, record.get());
            continue;
        }
        ReadRecords(context, stream, count, &area.types, SerializeSubroutineTypeRecord);
    }
}

void SerializeSubroutineUniforms(UniformManager* manager, GLContext* context,
                                 BinaryStream* stream) {
    for (StageSubroutineArea& area : manager->subroutineAreas) {
        if (!stream->ok) return;
        uint32_t count = 0;
        if (!StageCount(stream, area.uniforms, &count, kMinUniformBytes)) continue;
        if (stream->Reading()) area.uniforms.clear();
        for (uint32_t i = 0; i < count && stream->ok; ++i) {
            std::unique_ptr<SubroutineUniformEntry> created;
            SubroutineUniformEntry* uniform = nullptr;
            if (stream->Reading()) {
                created = NewRecord<SubroutineUniformEntry>(context, stream);
                if (created == nullptr) return;
                uniform = created.get();
            } else {
                uniform = area.uniforms[i].get();
            }
            uint32_t typeIndex = uniform->type != nullptr
                                     ? static_cast<uint32_t>(uniform->type->typeIndex)
                                     : kNoRecord;
            uint32_t functionIndex =
                uniform->selectedFunction != nullptr
                    ? static_cast<uint32_t>(uniform->selectedFunction->functionIndex)
                    : kNoRecord;
            uint32_t firstSlot = static_cast<uint32_t>(uniform->firstSlot);
            uint32_t elementCount = static_cast<uint32_t>(uniform->elementCount);
            uint32_t elementIndex = static_cast<uint32_t>(uniform->elementIndex);
            uint32_t selection = static_cast<uint32_t>(uniform->selectedTable);
            BinaryStream::Field(stream, &typeIndex);
            BinaryStream::Field(stream, &functionIndex);
            BinaryStream::String(stream, &uniform->name);
            BinaryStream::Field(stream, &firstSlot);
            BinaryStream::Field(stream, &elementCount);
            BinaryStream::Flag(stream, &uniform->isArray);
            BinaryStream::Field(stream, &elementIndex);
            BinaryStream::Field(stream, &selection);
            if (!stream->Reading() || !stream->ok) continue;
            uniform->firstSlot = static_cast<int32_t>(firstSlot);
            uniform->elementCount = static_cast<int32_t>(elementCount);
            uniform->elementIndex = static_cast<int32_t>(elementIndex);
            uniform->type = nullptr;
            for (auto& type : area.types) {
                if (static_cast<uint32_t>(type->typeIndex) == typeIndex) {
                    uniform->type = type.get();
                    break;
                }
            }
            uniform->selectedFunction = nullptr;
            for (auto& function : area.functions) {
                if (static_cast<uint32_t>(function->functionIndex) == functionIndex) {
                    uniform->selectedFunction = function.get();
                    break;
                }
            }
            // The saved selection is not taken: the selected subroutine's
            // slot table gives it.
            if (uniform->type == nullptr || uniform->selectedFunction == nullptr ||
                firstSlot >= uniform->selectedFunction->slotTable.size()) {
                stream->ok = false;
                return;
            }
            uniform->selectedTable =
                static_cast<int32_t>(uniform->selectedFunction->slotTable[firstSlot]);
            area.uniforms.push_back(std::move(created));
        }
    }
}

void SerializeSubroutineTables(UniformManager* manager, GLContext* context, BinaryStream* stream) {
    SerializeSubroutines(manager, context, stream);
    if (stream->ok) SerializeSubroutineTypes(manager, context, stream);
    if (stream->ok) SerializeSubroutineUniforms(manager, context, stream);
}
