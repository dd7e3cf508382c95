// The transform-feedback section of program binaries: the varying list with
// one varying record per entry, the names, the per-buffer layout and, at the
// end, the stages the capture reads and its output map. The
// reader checks every count against its table and every length against the
// bytes left before it uses them.
#include <GL/gl.h>
#include <GL/glext.h>

#include <new>

#include "OpenGL/source/core/glsl/program/binary_stream.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

// A text of u64 length and its bytes; the reader refuses a length longer
// than what is left.
void TransferText(BinaryStream* stream, std::string* text) {
    uint64_t length = text->size();
    BinaryStream::Field(stream, &length);
    if (stream->direction == BinaryDirection::kWrite) {
        BinaryStream::Transfer(stream, text->data(), length);
        return;
    }
    if (!stream->ok || length > stream->remaining) {
        stream->ok = false;
        return;
    }
    text->assign(reinterpret_cast<const char*>(stream->cursor), static_cast<size_t>(length));
    stream->cursor += length;
    stream->remaining -= length;
}

// A varying's record: the varying table's leading fields, then its tag, a
// reserved word and its vertex stream.
void TransferRecord(BinaryStream* stream, VaryingEntry* entry) {
    entry->TransferLeadingFields(stream);
    BinaryStream::Field(stream, &entry->tag);
    BinaryStream::Field(stream, &entry->reserved);
    BinaryStream::Field(stream, &entry->stream);
}

// The record of an entry without one: a default varying.
VaryingEntry DefaultRecord() {
    return VaryingEntry{"", VariableDescriptor{}, {}, 0, 0};
}

void TransferBuffers(BinaryStream* stream, uint32_t* strides, uint32_t* declarations,
                     uint32_t* streams, uint8_t* used, uint32_t bufferCount) {
    for (uint32_t b = 0; b < bufferCount && b < kXfbMaxBuffers; ++b) {
        BinaryStream::Field(stream, &strides[b]);
        BinaryStream::Field(stream, &declarations[b]);
        BinaryStream::Field(stream, &streams[b]);
        BinaryStream::Field(stream, &used[b]);
    }
}

// Bytes of the stage layout at the section's end.
constexpr uint64_t kStageLayoutBytes = 5 + 4 + 4 * VaryingTable::kRegisters;

// The stages the capture reads and the output map of the last one, which a
// loaded program has no link to compute; false when a read value is out of
// its range.
bool TransferStageLayout(BinaryStream* stream, ProgramStageLayout* layout) {
    if (layout->outputMap.size() != VaryingTable::kRegisters)
        layout->outputMap.assign(VaryingTable::kRegisters, -1);
    uint8_t* const flags[] = {&layout->hasVertexStage, &layout->separable,
                              &layout->hasGeometryStage, &layout->hasTessEvaluationStage,
                              &layout->fromEntryStart};
    for (uint8_t* flag : flags) BinaryStream::Field(stream, flag);
    BinaryStream::Field(stream, &layout->pipelineConfiguration);
    for (int32_t& reg : layout->outputMap) BinaryStream::Field(stream, &reg);
    if (!stream->ok) return false;
    for (const uint8_t* flag : flags)
        if (*flag > 1) return false;
    for (int32_t reg : layout->outputMap)
        if (reg < -1 || reg > 63) return false;
    return layout->pipelineConfiguration >= 0 && layout->pipelineConfiguration <= 3;
}

}  // namespace

void ProgramXfb::CountBinarySize(const ProgramXfb* record, uint64_t* size) {
    uint64_t total = 20;
    for (uint32_t i = 0; i < record->count && i < kXfbListSize; ++i) {
        const VaryingEntry* v = record->records[record->entries[i].nameIndex % kXfbRecordCount];
        total += 12 + (v != nullptr ? v->BinarySize() : DefaultRecord().BinarySize());
        total += 16 + record->names[i].size();
    }
    total += 8 + 13 * uint64_t{std::min<uint32_t>(record->bufferCount, kXfbMaxBuffers)};
    *size += total + kStageLayoutBytes;
}

void ProgramXfb::WriteBinary(const ProgramXfb* record, BinaryStream* stream) {
    ProgramXfb& r = const_cast<ProgramXfb&>(*record);
    const uint32_t count = std::min<uint32_t>(r.count, kXfbListSize);
    uint32_t counts[5] = {r.bufferMode, count, r.varyingCount, r.resolvedCount, r.componentCount};
    for (uint32_t& value : counts) BinaryStream::Field(stream, &value);
    for (uint32_t i = 0; i < count; ++i) {
        VaryingListEntry entry = r.entries[i];
        BinaryStream::Field(stream, &entry.buffer);
        BinaryStream::Field(stream, &entry.nameIndex);
        BinaryStream::Field(stream, &entry.kind);
        VaryingEntry* v = r.records[entry.nameIndex % kXfbRecordCount];
        VaryingEntry fallback = DefaultRecord();
        TransferRecord(stream, v != nullptr ? v : &fallback);
    }
    // A name per entry, so that special names come back in their places.
    for (uint32_t n = 0; n < count; ++n) {
        TransferText(stream, &r.names[n]);
        int32_t element = r.elementIndex[n];
        int32_t outer = r.outerIndex[n];
        BinaryStream::Field(stream, &element);
        BinaryStream::Field(stream, &outer);
    }
    uint32_t declarationCount = r.declarationCount;
    uint32_t bufferCount = std::min<uint32_t>(r.bufferCount, kXfbMaxBuffers);
    BinaryStream::Field(stream, &declarationCount);
    BinaryStream::Field(stream, &bufferCount);
    TransferBuffers(stream, r.strides, r.declarationsPerStream, r.bufferStream, r.bufferUsed,
                    bufferCount);
    ProgramStageLayout layout = r.stageLayout;
    TransferStageLayout(stream, &layout);
}

bool ProgramXfb::ReadBinary(ProgramXfb* record, GLContext* context, BinaryStream* stream) {
    ProgramObject* owner = record->owner;
    ProgramStageLayout layout = record->stageLayout;
    DestroyNames(record);
    Init(record, owner);
    record->stageLayout = layout;
    uint32_t counts[5] = {};
    for (uint32_t& value : counts) BinaryStream::Field(stream, &value);
    if (!stream->ok) return false;
    if (counts[1] > kXfbListSize || counts[2] > kXfbListSize) return false;
    record->bufferMode = counts[0];
    record->count = counts[1];
    record->varyingCount = counts[2];
    record->resolvedCount = counts[3];
    record->componentCount = counts[4];
    record->needsResolve = 1;
    record->activeUseCount = 0;
    for (uint32_t i = 0; i < record->count; ++i) {
        VaryingListEntry& entry = record->entries[i];
        BinaryStream::Field(stream, &entry.buffer);
        BinaryStream::Field(stream, &entry.nameIndex);
        BinaryStream::Field(stream, &entry.kind);
        if (!stream->ok) return false;
        if (entry.buffer >= kXfbMaxBuffers || entry.nameIndex >= kXfbRecordCount ||
            entry.kind > kXfbVarying) {
            return false;
        }
        auto* v = new (std::nothrow) VaryingEntry(DefaultRecord());
        if (v == nullptr) {
            stream->ok = false;
            if (context != nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
            return false;
        }
        delete record->records[i];
        record->records[i] = v;
        TransferRecord(stream, v);
        if (!stream->ok) return false;
    }
    for (uint32_t n = 0; n < record->count; ++n) {
        TransferText(stream, &record->names[n]);
        BinaryStream::Field(stream, &record->elementIndex[n]);
        BinaryStream::Field(stream, &record->outerIndex[n]);
        if (!stream->ok) return false;
    }
    BinaryStream::Field(stream, &record->declarationCount);
    BinaryStream::Field(stream, &record->bufferCount);
    if (!stream->ok || record->bufferCount > kXfbMaxBuffers) return false;
    TransferBuffers(stream, record->strides, record->declarationsPerStream, record->bufferStream,
                    record->bufferUsed, record->bufferCount);
    for (uint32_t b = record->bufferCount; b < kXfbMaxBuffers; ++b) {
        record->strides[b] = 0;
        record->declarationsPerStream[b] = 0;
        record->bufferStream[b] = 0;
        record->bufferUsed[b] = 0;
    }
    return stream->ok && TransferStageLayout(stream, &record->stageLayout);
}

bool ProgramXfb::IsValid(const ProgramXfb* record) {
    switch (record->bufferMode) {
        case GL_INTERLEAVED_ATTRIBS:
            return record->componentCount <= kXfbMaxComponents &&
                   record->varyingCount <= record->count &&
                   record->varyingCount <= kXfbRecordCount && record->bufferCount <= kXfbMaxBuffers;
        case GL_SEPARATE_ATTRIBS:
            return record->varyingCount == record->count &&
                   record->varyingCount <= kXfbRecordCount && record->bufferCount <= kXfbMaxBuffers;
        default:
            return false;
    }
}
