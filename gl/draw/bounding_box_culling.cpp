#include "gl/draw/bounding_box_culling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/draw/vertex_array_object.h"

namespace {

constexpr float kLargestFloat = 3.40282347e38f;
constexpr int kRecentIndices = 8;

FILE* g_traceStream = nullptr;
std::once_flag g_traceOnce;

// Reflected Castagnoli polynomial, as the CRC instruction uses it.
struct Crc32cTable {
    uint32_t entries[256];
    Crc32cTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
            entries[i] = crc;
        }
    }
};

int ClipAlgorithm() {
    return GetIntSetting(Setting::ZIV_bboxOptClipAlgorithm);
}

// The current program's vertex-stage position transform, when the draw may
// be culled: a program with vertex and fragment stages only whose position
// is one matrix uniform times one attribute.
const ProgramStageLayout* PositionTransform(GLContext* context) {
    const ProgramObject* program = CurrentProgramObject(context);
    const ProgramXfb* xfb = CaptureProgramXfb(program);
    if (xfb == nullptr) return nullptr;
    const ProgramStageLayout& layout = xfb->stageLayout;
    if (layout.pipelineConfiguration != 0 || layout.hasVertexStage == 0 ||
        layout.positionTransformMarked == 0 || layout.uniforms == nullptr ||
        layout.positionMatrixSlot < 0 ||
        static_cast<size_t>(layout.positionMatrixSlot) + 4 > layout.uniforms->slots.size()) {
        return nullptr;
    }
    return &layout;
}

// M0..M3: the matrix's rows. Its four value slots hold its columns, as the
// vertex program reads them.
void ReadPositionMatrix(const ProgramStageLayout& layout, float m[4][4]) {
    for (int column = 0; column < 4; ++column) {
        const uint32_t* words = layout.uniforms->slots[layout.positionMatrixSlot + column].current;
        for (int row = 0; row < 4; ++row) std::memcpy(&m[row][column], &words[row], 4);
    }
}

void SetCorners(SubRangeBox* box, const float lo[3], const float hi[3]) {
    for (int k = 0; k < 8; ++k) {
        box->corners[k][0] = (k & 1) != 0 ? hi[0] : lo[0];
        box->corners[k][1] = (k & 2) != 0 ? hi[1] : lo[1];
        box->corners[k][2] = (k & 4) != 0 ? hi[2] : lo[2];
        box->corners[k][3] = 1.0f;
    }
}

void FreeEntry(BoundingBoxEntry* entry) {
    delete[] entry->subRanges;
    delete entry;
}

// Boxes of every sub-range and of the whole draw, from the CPU copies of the
// two buffers; false when the build gives up.
bool BuildBoxes(GLContext* context, BoundingBoxEntry* entry, const BoundingBoxKey& key,
                BufferObject* element, BufferObject* position) {
    if (key.indices >= static_cast<uint64_t>(element->size) ||
        key.pointer >= static_cast<uint64_t>(position->size)) {
        return false;
    }
    if (element->mapped != 0 || position->mapped != 0) return false;
    const auto* indexBytes = static_cast<const uint8_t*>(BufferObjectCpuData(context, element));
    const auto* positions = static_cast<const uint8_t*>(BufferObjectCpuData(context, position));
    if (indexBytes == nullptr || positions == nullptr) return false;
    const int32_t split = GetIntSetting(Setting::ZIV_bboxOptSplitSize);
    if (split <= 0) return false;
    const int32_t count = static_cast<int32_t>(key.count);
    const int32_t n = (count + split - 1) / split;
    auto* boxes = new (std::nothrow) SubRangeBox[static_cast<size_t>(n)]();
    if (boxes == nullptr) return false;
    // Indices and positions must lie inside their buffers.
    const uint64_t indexEnd = key.indices + uint64_t{key.count} * 2;
    if (indexEnd > static_cast<uint64_t>(element->size)) {
        delete[] boxes;
        return false;
    }
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(indexBytes + key.indices);
    float wholeLo[3] = {kLargestFloat, kLargestFloat, kLargestFloat};
    float wholeHi[3] = {-kLargestFloat, -kLargestFloat, -kLargestFloat};
    for (int32_t i = 0; i < n; ++i) {
        SubRangeBox& box = boxes[i];
        box.count = i == n - 1 ? count - i * split : split;
        box.offset = 2 * i * split;
        float lo[3] = {kLargestFloat, kLargestFloat, kLargestFloat};
        float hi[3] = {-kLargestFloat, -kLargestFloat, -kLargestFloat};
        uint16_t recent[kRecentIndices];
        std::fill(std::begin(recent), std::end(recent), uint16_t{0xFFFF});
        int next = 0;
        for (int32_t j = 0; j < box.count; ++j) {
            uint16_t index;
            std::memcpy(&index, &indices[i * split + j], sizeof(index));
            if (box.count > kRecentIndices && j >= kRecentIndices &&
                std::find(std::begin(recent), std::end(recent), index) != std::end(recent)) {
                continue;
            }
            recent[next] = index;
            next = (next + 1) % kRecentIndices;
            const uint64_t at = key.pointer + uint64_t{index} * static_cast<uint32_t>(key.stride);
            if (at + 12 > static_cast<uint64_t>(position->size)) continue;
            float p[3];
            std::memcpy(p, positions + at, sizeof(p));
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
        SetCorners(&box, lo, hi);
        for (int c = 0; c < 3; ++c) {
            wholeLo[c] = std::min(wholeLo[c], lo[c]);
            wholeHi[c] = std::max(wholeHi[c], hi[c]);
        }
    }
    SetCorners(&entry->whole, wholeLo, wholeHi);
    delete[] entry->subRanges;
    entry->subRanges = boxes;
    entry->subRangeCount = n;
    return true;
}

}  // namespace

uint32_t HashBoundingBoxKey(const BoundingBoxKey& key) {
    static const Crc32cTable table;
    uint8_t bytes[sizeof(BoundingBoxKey)];
    std::memcpy(bytes, &key, sizeof(bytes));
    uint32_t crc = 0;
    for (uint8_t byte : bytes) crc = table.entries[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool BoundingBoxKeyEqual::operator()(const BoundingBoxKey& a, const BoundingBoxKey& b) const {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

void BoundingBoxCache::Insert(BoundingBoxCache* cache, const BoundingBoxKey& key,
                              BoundingBoxEntry* entry) {
    cache->recency.push_back(key);
    cache->table.emplace(key, Slot{entry, std::prev(cache->recency.end())});
    if (cache->table.size() > kEntryLimit) EvictOldest(cache);
}

void BoundingBoxCache::EvictOldest(BoundingBoxCache* cache) {
    if (cache->recency.empty()) return;
    const auto found = cache->table.find(cache->recency.front());
    if (found != cache->table.end()) {
        FreeEntry(found->second.entry);
        cache->table.erase(found);
    }
    cache->recency.pop_front();
}

FILE* BoundingBoxTraceStream() {
    return g_traceStream;
}

void SetUpBoundingBoxCache(GLContext* context) {
    const int32_t enable = GetIntSetting(Setting::ZIV_bboxOptEnable);
    if (enable == -1) SetIntSetting(Setting::ZIV_bboxOptEnable, 0);
    if (enable == -1 || enable == 0) return;
    for (Setting key : {Setting::ZIV_bboxOptSplitSize, Setting::ZIV_bboxOptMinVertexCount}) {
        const auto value = static_cast<uint32_t>(GetIntSetting(key));
        SetIntSetting(key, static_cast<int32_t>(value / 3 * 3));
    }
    auto* cache = new (std::nothrow) BoundingBoxCache();
    if (cache == nullptr) {
        SetIntSetting(Setting::ZIV_bboxOptEnable, 0);
        SetIntSetting(Setting::ZIV_bboxOptMinVertexCount, 0);
        SetIntSetting(Setting::ZIV_bboxOptSplitSize, 0x7FFFFFFF);
        return;
    }
    context->boundingBoxCache = cache;
    std::call_once(g_traceOnce, [] {
        g_traceStream = stdout;
        if (GetBoolSetting(Setting::ZIV_bboxOptTraceFileOutpuEnable)) {
            char name[256];
            const char* base = GetStringSetting(Setting::ZIV_bboxOptTraceFileName);
            std::snprintf(name, sizeof(name), "%s.log", base != nullptr ? base : "");
            if (FILE* file = std::fopen(name, "a+")) g_traceStream = file;
        }
        std::fputs("\nBBOX OPT - new process\n", g_traceStream);
    });
}

void DestroyBoundingBoxCache(GLContext* context) {
    BoundingBoxCache* cache = context->boundingBoxCache;
    if (cache == nullptr) return;
    while (!cache->recency.empty()) BoundingBoxCache::EvictOldest(cache);
    delete cache;
    context->boundingBoxCache = nullptr;
}

bool BuildBoundingBoxKey(GLContext* context, GLenum mode, GLsizei count, GLenum type,
                         const void* indices, GLint baseVertex, BoundingBoxKey* key,
                         int32_t* positionAttribute) {
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const ProgramStageLayout* layout = PositionTransform(context);
    if (object == nullptr || layout == nullptr) return false;
    const BufferObject* element = object->elementBuffer;
    if (element == nullptr || element->name == 0 || element->store.gpuResident == 0) return false;
    const int32_t slot = layout->positionAttribute;
    if (slot < 0 || slot >= kVertexAttributeBindingCount) return false;
    *positionAttribute = slot;
    if ((object->fetchMask & (1u << slot)) == 0) return false;
    const VertexAttributeArray& a = object->arrays[slot];
    if (a.buffer == nullptr || a.buffer->name == 0 || a.buffer->store.gpuResident == 0) {
        return false;
    }
    if (a.size != 3 || a.type != GL_FLOAT || type != GL_UNSIGNED_SHORT || baseVertex != 0) {
        return false;
    }
    if (OpenTransformFeedback(context) != nullptr) return false;
    // Instanced positions and counted primitives need every triangle drawn.
    if (a.divisor != 0) return false;
    for (const void* query : context->activeQueries.primitivesGenerated) {
        if (query != nullptr) return false;
    }
    std::memset(static_cast<void*>(key), 0, sizeof(*key));
    key->mode = mode;
    key->count = static_cast<uint32_t>(count);
    key->type = type;
    key->indices = reinterpret_cast<uintptr_t>(indices);
    key->elementBuffer = element->name;
    key->positionBuffer = a.buffer->name;
    key->pointer = a.pointer;
    key->size = a.size;
    key->positionType = a.type;
    key->stride = a.effectiveStride;
    key->elementSize = a.elementSize;
    return true;
}

int LookUpBoundingBoxes(GLContext* context, const BoundingBoxKey& key, BoundingBoxEntry** out,
                        int32_t positionAttribute) {
    BoundingBoxCache* cache = context->boundingBoxCache;
    VertexArrayObject* object = context->bufferState.currentVertexArray;
    BufferObject* element = object->elementBuffer;
    BufferObject* position = object->arrays[positionAttribute].buffer;
    BoundingBoxEntry* entry = nullptr;
    const auto found = cache->table.find(key);
    if (found != cache->table.end()) {
        cache->recency.splice(cache->recency.end(), cache->recency, found->second.position);
        entry = found->second.entry;
        *out = entry;
        if (entry->valid != 0) {
            if (entry->elementChanges == element->writeCount &&
                entry->positionChanges == position->writeCount) {
                return 1;
            }
            entry->valid = 0;
            return 0;
        }
        if (entry->built != 0) return 0;
    } else {
        entry = new (std::nothrow) BoundingBoxEntry();
        if (entry == nullptr) return 0;
        entry->elementChanges = element->writeCount;
        entry->positionChanges = position->writeCount;
        if (cache->buildDelayCounter > 5) cache->buildDelayCounter = 2;
        entry->buildDelay = cache->buildDelayCounter++;
        BoundingBoxCache::Insert(cache, key, entry);
        *out = entry;
    }
    if (entry->hitCount++ != entry->buildDelay) return 0;
    entry->built = 1;
    if (entry->elementChanges != element->writeCount ||
        entry->positionChanges != position->writeCount) {
        entry->valid = 0;
        return 0;
    }
    if (!BuildBoxes(context, entry, key, element, position)) return 0;
    entry->valid = 1;
    return 1;
}

void BuildFrustumPlanes(FrustumPlane planes[6], const float m[4][4]) {
    const bool nearZero = ClipAlgorithm() == 3;
    for (int c = 0; c < 4; ++c) {
        const double m0 = m[0][c], m1 = m[1][c], m2 = m[2][c], m3 = m[3][c];
        const double values[6] = {m3 + m0, m3 - m0, m3 - m1,
                                  m3 + m1, m3 - m2, nearZero ? m2 : m3 + m2};
        for (int p = 0; p < 6; ++p) (&planes[p].a)[c] = values[p];
    }
    for (int p = 0; p < 6; ++p) {
        FrustumPlane& plane = planes[p];
        plane.positiveCorner =
            (plane.a >= 0 ? 1u : 0u) | (plane.b >= 0 ? 2u : 0u) | (plane.c >= 0 ? 4u : 0u);
        const double length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
        if (length == 0) continue;
        plane.a /= length;
        plane.b /= length;
        plane.c /= length;
        plane.d /= length;
    }
}

int ClassifyBoxAgainstFrustum(const SubRangeBox& box, const FrustumPlane planes[6]) {
    int result = 2;
    for (int p = 0; p < 6; ++p) {
        const FrustumPlane& plane = planes[p];
        const auto side = [&](uint32_t k) {
            const float* q = box.corners[k];
            return plane.a * q[0] + plane.b * q[1] + plane.c * q[2] + plane.d;
        };
        if (side(plane.positiveCorner) < 0) return 0;
        if (side(plane.positiveCorner ^ 7u) < 0) result = 1;
    }
    return result;
}

void DrawIndexedWithBoundingBoxCulling(GLContext* context, GLenum mode, GLsizei count, GLenum type,
                                       const void* indices, GLint baseVertex, bool es) {
    const auto whole = [&] {
        DrawIndexed(context, mode, count, type, 0, static_cast<GLuint>(count), false, indices,
                    baseVertex, es);
    };
    BoundingBoxKey key;
    int32_t attribute = -1;
    BoundingBoxEntry* entry = nullptr;
    if (context->boundingBoxCache == nullptr ||
        count < GetIntSetting(Setting::ZIV_bboxOptMinVertexCount) || mode != GL_TRIANGLES ||
        !BuildBoundingBoxKey(context, mode, count, type, indices, baseVertex, &key, &attribute) ||
        LookUpBoundingBoxes(context, key, &entry, attribute) == 0) {
        whole();
        return;
    }
    float m[4][4];
    ReadPositionMatrix(*PositionTransform(context), m);
    FrustumPlane planes[6];
    BuildFrustumPlanes(planes, m);
    const int algorithm = ClipAlgorithm();
    if (algorithm == 0) {
        whole();
        return;
    }
    if (algorithm != 1) {
        const int inside = ClassifyBoxAgainstFrustum(entry->whole, planes);
        if (inside == 0) return;
        if (inside == 2) {
            whole();
            return;
        }
    }
    const auto* base = static_cast<const uint8_t*>(indices);
    const uint8_t* runIndices = nullptr;
    GLsizei runCount = 0;
    const auto drawRun = [&] {
        if (runCount == 0) return;
        DrawIndexed(context, GL_TRIANGLES, runCount, type, 0, static_cast<GLuint>(runCount), false,
                    runIndices, baseVertex, es);
        runCount = 0;
    };
    for (int32_t i = 0; i < entry->subRangeCount; ++i) {
        const SubRangeBox& box = entry->subRanges[i];
        const bool visible = ClipAlgorithm() == 1 || ClassifyBoxAgainstFrustum(box, planes) != 0;
        if (!visible) {
            drawRun();
            continue;
        }
        if (runCount == 0) runIndices = base + box.offset;
        runCount += box.count;
    }
    drawRun();
}
