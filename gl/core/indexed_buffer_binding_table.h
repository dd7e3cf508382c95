// The indexed buffer bindings of one kind (uniform, atomic counter or shader
// storage buffers): what glBindBufferBase and glBindBufferRange bind.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <set>

#include "gl/meta/stage_buffer_binding.h"

struct BufferObject;
struct GLContext;

inline constexpr int kStageCount = 6;

struct IndexedBufferBinding {
    uint32_t name;
    uint32_t offset;
    uint32_t size;         // 0: the whole buffer
    BufferObject* buffer;  // a held reference, or null
    StageBufferBinding hardwareView;
    uint32_t* stageWords[kStageCount];  // cleared at every bind
    uint32_t kind;

    // 0 or GL_OUT_OF_MEMORY; takes the buffers namespace lock.
    static GLenum BindBuffer(IndexedBufferBinding* binding, GLContext* context, uint32_t name);
    static uint32_t GetName(const IndexedBufferBinding* binding) { return binding->name; }
    static uint32_t GetOffset(const IndexedBufferBinding* binding) { return binding->offset; }
    static uint32_t GetSize(const IndexedBufferBinding* binding) { return binding->size; }
    static BufferObject* GetBuffer(const IndexedBufferBinding* binding) { return binding->buffer; }
    static StageBufferBinding* GetHardwareView(IndexedBufferBinding* binding) {
        return &binding->hardwareView;
    }
    // Bytes the hardware view may cover: the bound range cut at the end of
    // the buffer (the rest of the buffer for size 0).
    static uint64_t ViewSize(const IndexedBufferBinding* binding);
};

struct IndexedBufferBindingTable {
    IndexedBufferBinding** bindings;  // BindingCount(kind) entries, or null
    std::set<uint32_t> active;        // indexes bound since their last unbind
    uint32_t kind;

    // Builds every binding; false (the table left empty) when memory runs
    // out, so that no entry is ever null.
    static bool Init(IndexedBufferBindingTable* table, uint32_t kind);
    static void Destroy(IndexedBufferBindingTable* table, GLContext* context);
    static IndexedBufferBinding* At(IndexedBufferBindingTable* table, uint32_t index);

    static uint32_t BindingCount(uint32_t kind);
    static uint32_t OffsetAlignment(uint32_t kind);
    // The buffer binding index of the kind's generic target.
    static uint32_t TargetIndex(uint32_t kind);

    // 0 or the GL error for the caller to record.
    static GLenum BindBase(IndexedBufferBindingTable* table, GLContext* context, uint32_t index,
                           uint32_t name);
    static GLenum BindRange(IndexedBufferBindingTable* table, GLContext* context, uint32_t index,
                            uint32_t name, int64_t offset, int64_t size);
    // Clears every active binding that holds the name (the index stays active).
    static void UnbindName(IndexedBufferBindingTable* table, GLContext* context, uint32_t name);
};

void UnbindUniformBuffer(GLContext* context, uint32_t name);
void UnbindAtomicCounterBuffer(GLContext* context, uint32_t name);
void UnbindShaderStorageBuffer(GLContext* context, uint32_t name);
void InvalidateUniformBuffers(GLContext* context);
void InvalidateAtomicCounterBuffers(GLContext* context);
void InvalidateShaderStorageBuffers(GLContext* context);
