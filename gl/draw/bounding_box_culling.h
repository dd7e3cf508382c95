// Bounding-box culling of large indexed triangle draws: the index range is
// cut into sub-ranges whose position bounding boxes are computed once per
// draw key and cached per context; later draws of the key skip the runs of
// sub-ranges that lie outside the view volume of the position matrix.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <unordered_map>

struct GLContext;

// The draw's parameters, compared and hashed as 64 bytes (unlisted bytes 0).
struct BoundingBoxKey {
    uint32_t mode;
    uint32_t count;
    uint32_t type;
    uint32_t zero0;
    uint64_t indices;
    uint32_t zero1;
    uint32_t elementBuffer;
    uint32_t positionBuffer;
    uint32_t zero2;
    uint64_t pointer;
    int32_t size;
    uint32_t positionType;
    int32_t stride;
    int32_t elementSize;
};
static_assert(sizeof(BoundingBoxKey) == 64);

struct SubRangeBox {
    int32_t count;
    int32_t offset;  // bytes from the draw's indices
    // Corner k: maximum x when bit 0 of k is set (else minimum), y bit 1, z
    // bit 2; w 1.
    float corners[8][4];
};

struct BoundingBoxEntry {
    uint8_t valid;
    uint8_t built;
    int32_t hitCount;
    int32_t buildDelay;
    uint32_t positionChanges;
    uint32_t elementChanges;
    SubRangeBox whole;
    int32_t subRangeCount;
    SubRangeBox* subRanges;
};

struct FrustumPlane {
    double a, b, c, d;
    uint32_t positiveCorner;
};

// CRC-32C over the key's sixteen words, as the processor's CRC instruction
// computes it (initial value 0, no final inversion).
uint32_t HashBoundingBoxKey(const BoundingBoxKey& key);

struct BoundingBoxKeyHash {
    size_t operator()(const BoundingBoxKey& key) const { return HashBoundingBoxKey(key); }
};
struct BoundingBoxKeyEqual {
    bool operator()(const BoundingBoxKey& a, const BoundingBoxKey& b) const;
};

struct BoundingBoxCache {
    static constexpr size_t kEntryLimit = 1000;
    struct Slot {
        BoundingBoxEntry* entry;
        std::list<BoundingBoxKey>::iterator position;
    };
    std::list<BoundingBoxKey> recency;  // least recently used first
    std::unordered_map<BoundingBoxKey, Slot, BoundingBoxKeyHash, BoundingBoxKeyEqual> table;
    int32_t buildDelayCounter = 2;

    static void Insert(BoundingBoxCache* cache, const BoundingBoxKey& key, BoundingBoxEntry* entry);
    static void EvictOldest(BoundingBoxCache* cache);
};

// Context set-up and teardown of the cache (with the immediate store).
void SetUpBoundingBoxCache(GLContext* context);
void DestroyBoundingBoxCache(GLContext* context);

// The process-wide trace stream; null until a set-up with the optimisation
// on chose it.
FILE* BoundingBoxTraceStream();

// The draw itself: culled runs of sub-ranges through DrawIndexed, or the
// whole draw when it does not qualify.
void DrawIndexedWithBoundingBoxCulling(GLContext* context, GLenum mode, GLsizei count, GLenum type,
                                       const void* indices, GLint baseVertex, bool es);

bool BuildBoundingBoxKey(GLContext* context, GLenum mode, GLsizei count, GLenum type,
                         const void* indices, GLint baseVertex, BoundingBoxKey* key,
                         int32_t* positionAttribute);
// 1 when the entry holds valid boxes.
int LookUpBoundingBoxes(GLContext* context, const BoundingBoxKey& key, BoundingBoxEntry** entry,
                        int32_t positionAttribute);
void BuildFrustumPlanes(FrustumPlane planes[6], const float m[4][4]);
// 0 outside, 1 crossing, 2 inside.
int ClassifyBoxAgainstFrustum(const SubRangeBox& box, const FrustumPlane planes[6]);
