// GL query objects and the per-context query state: the object behind a
// query name, the descriptor through which the query namespace makes them,
// the begin and end of a query on a context, and the GPU timestamp read.
#pragma once

#include <cstdint>

#include "gl/core/object_kinds.h"

struct GLContext;
struct ObjectNamespaceKind;
struct QueryGpuRecord;

struct QueryObject {
    uint8_t active;   // between its begin and its end
    uint32_t target;  // fixed at creation
    uint32_t name;
    class QueryContextState* descriptor;  // the state that made it
    // The namespace's, one per active slot, one for the active mark, one
    // for conditional rendering.
    uint32_t references;
    char* label;
    QueryGpuRecord* record;  // null when it could not be allocated
};

// The per-context query state; also the descriptor through which the query
// namespace creates query objects. The active-query slots and the
// conditional-rendering decision are the context's ActiveQueryState.
class QueryContextState final : public ObjectKindDescriptor {
  public:
    // The target and stream of the object being created.
    uint32_t pendingTarget = 0;
    uint32_t pendingStream = 0;
    // Conditional rendering: the query in use (one reference) and the mode.
    QueryObject* conditionQuery = nullptr;
    uint32_t conditionMode = 0x8E14;  // GL_QUERY_NO_WAIT

    void* Create(GLContext* context, uint32_t name) override;
    void Destroy(GLContext* context, void* object) override;

    // Called by the entry points with the DriverLock held, after their
    // checks. A begin of GL_TIMESTAMP is the whole of glQueryCounter.
    static void BeginQuery(GLContext* context, uint32_t target, uint32_t stream, uint32_t name);
    static void EndQuery(GLContext* context, uint32_t target, uint32_t stream);
    // Ends the query in whichever of the context's slots holds it, as
    // glEndQuery would: a deleted name is unbound from the current context.
    static void EndHeldQuery(GLContext* context, const QueryObject* object);
};

// Allocates the context's state (failure: GL_OUT_OF_MEMORY recorded, none
// kept) and frees it with the references its slots, active marks and
// conditional rendering hold; the second also drops the context's use of
// the query namespace.
void CreateQueryContextState(GLContext* context);
void DestroyQueryContextState(GLContext* context);

// The release rule of the query namespace: drops the namespace's reference.
const ObjectNamespaceKind& QueryNamespaceKind();

// Drops one reference; the last frees the record's buffer, the record, the
// label and the object.
void ReleaseQueryReference(GLContext* context, QueryObject* object);

// The slot of a target's active query (null for GL_TIMESTAMP and unknown
// targets).
QueryObject** ActiveQuerySlot(GLContext* context, uint32_t target, uint32_t stream);

// The record's result, waiting for it; 0 without a record.
uint64_t GetQueryObjectResult(QueryObject* object, GLContext* context);

// Stream-output counting for queries, unless the application's transform
// feedback is active (its own declaration counts).
void EnableQueryStatistics(GLContext* context);
void DisableQueryStatistics(GLContext* context);

// Adds samples that passed on the CPU to the active occlusion query.
void AddCpuSamplesToOcclusionQuery(GLContext* context, uint64_t samples);

// The GPU timestamp register (64 bits); 0 when the device cannot read it.
uint64_t ReadGpuTimestamp(GLContext* context);
