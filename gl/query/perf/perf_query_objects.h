// Performance-query handles: the per-context manager, the instance under
// each handle, its sampling object, and the bookkeeping shared by every
// sampling object of the process.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/resources/i_res.h"
#include "gl/core/object_kinds.h"
#include "gl/query/perf/metrics_configuration.h"
#include "gl/query/perf/raw_counter_record.h"

struct GLContext;
struct ObjectNamespace;
struct ObjectNamespaceKind;
class GpuResource;
struct PerfQueryInstance;

inline constexpr int32_t kPerfGroupNone = 6;
inline constexpr uint32_t kPerfRegistryBuckets = 769;
inline constexpr uint32_t kRegisterSaveBufferSize = 88;

struct PerfQueryObject {
    uint32_t queryId;
    uint32_t kind;
    uint32_t dataSize;
    uint8_t ended;
    uint8_t ready;
    uint8_t started;
    uint64_t sampleCounter;
    uint32_t deviceCounterBegin;
    uint32_t deviceCounterEnd;
    GpuResource* snapshot;
    uint8_t* snapshotCpu;
    void* reportList;
    MetricsConfigurationBlock configuration;
    int32_t group;
    uint64_t endTime;
    uint8_t rawResult[kRawCounterRecordSize];
    uint32_t deviceValueBegin;
    uint32_t deviceValueEnd;
};

class PerfQueryManager final : public ObjectKindDescriptor {
  public:
    explicit PerfQueryManager(ObjectNamespace* ns) : ns(ns), registry(kPerfRegistryBuckets) {}
    void* Create(GLContext* context, uint32_t name) override;
    void Destroy(GLContext* context, void* object) override;

    uint32_t pendingQueryId = 0;
    ObjectNamespace* ns;
    ResourceKeyedTable<PerfQueryInstance*> registry;
    int32_t activeCount = 0;
};

struct PerfQueryInstance {
    PerfQueryObject* sampling;  // null when its initialisation failed
    uint8_t active;
    uint32_t queryId;
    uint64_t reserved;
    uint32_t name;
    PerfQueryManager* descriptor;  // null once its context is gone
    int32_t references;
    char* label;
    // The manager whose context began the running sample: names are shared
    // in a share group, so another context may begin it.
    PerfQueryManager* begunBy;
};

// Shared by every context; callers hold the DriverLock.
struct PerfQueryProcessState {
    int32_t live[7];  // by group; [6] is the total
    int32_t activeByKind[4];
    int32_t activeByGroup[6];
    uint32_t reportSequence;
    GpuResource* saveBuffer;
    uint8_t* saveCpu;
    uint8_t clockGatingProgrammed;
    // The clock-gating entries last programmed, which the restore puts back.
    uint32_t programmedCount;
    ClockGatingEntry programmed[kBlockClockGatingEntries];
};
PerfQueryProcessState& GetPerfQueryProcessState();

// The kind (1-3) and group (0-5) of a set; false for an id without them.
bool GetPerfSetKindAndGroup(uint32_t queryId, uint32_t* kind, int32_t* group);
// Live sampling objects a set's group may have.
uint32_t InstanceLimit(uint32_t queryId);

const ObjectNamespaceKind& PerfQueryNamespaceKind();

// Context lifecycle: the manager lives beside the context's namespace.
void CreatePerfQueryState(GLContext* context);
void DestroyPerfQueryState(GLContext* context);

// Workers of the create and delete entry points, run under the namespace
// lock. Create writes the new handle (0 when its sampling object could not
// be made).
void CreatePerfQueryInstance(PerfQueryManager* manager, GLContext* context, uint32_t queryId,
                             uint32_t* handle);
void DeletePerfQueryInstance(PerfQueryManager* manager, GLContext* context, uint32_t handle);
PerfQueryInstance* LookupInstance(ObjectNamespace* ns, uint32_t handle);
// The instance of a handle that has a sampling object; null (and
// GL_INVALID_VALUE recorded) when the handle names none.
PerfQueryInstance* FindSampledInstance(PerfQueryManager* manager, GLContext* context,
                                       uint32_t handle);
void ReleaseInstance(GLContext* context, PerfQueryInstance* instance);

// A running sample stops counting towards the process-wide active counts.
void LowerActiveSampleCounts(const PerfQueryObject* object);
// After the context joined a share group: its manager works on the shared
// namespace.
void RebindPerfQueryNamespace(GLContext* context);

bool InitPerfQueryObject(PerfQueryObject* object, GLContext* context, uint32_t queryId);
void ReleasePerfQueryObject(PerfQueryObject* object, GLContext* context);
