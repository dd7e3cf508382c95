// Process-wide state of the simulated kernel: buffer objects in one sparse
// memfd, devices (one per simulated fd) with their handles, contexts, fault
// injections and recorded batches. Guarded by one mutex; created on first use
// so that interposers running before static constructors find it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/gpu/gpu_device.h"
#include "sim/kernel/sim_kernel.h"

namespace simk {

struct Object {
    uint64_t size = 0;
    uint64_t storage_offset = 0;  // offset of the bytes in the memfd
    uint32_t name = 0;            // global (flink) name, 0 = none
    uint32_t tiling = 0;
    uint32_t stride = 0;
    uint32_t handle_refs = 0;  // handles on all devices referring to it, plus one
                               // per unexecuted batch listing it
    // Unexecuted batches list it and a busy query already answered busy:
    // the next one finds the GPU done with them.
    bool busy_answered = false;
};

struct Injection {
    int count = 0;
    int err = 0;
};

struct BatchRecord {
    simk_batch batch{};
    std::vector<uint8_t> bytes;
    std::vector<simk_exec_object> objects;
    std::vector<simk_reloc> relocs;
    std::string gpu_fault;  // why the simulated GPU stopped; empty when it ended
};

struct Device {
    int fd = -1;
    uint16_t device_id = 0;
    std::map<int, int> params;        // overridden get-param answers
    std::map<int, int> param_errors;  // get-param failures
    std::map<uint32_t, Object*> handles;
    uint32_t next_handle = 1;
    std::map<const Object*, uint64_t> gpu_addresses;
    uint64_t next_gpu_address = 0x100000;
    std::set<uint32_t> contexts;
    // The simulated GPU's state of each context; context 0 starts afresh
    // with every batch.
    std::map<uint32_t, simgpu::ContextState> gpu_contexts;
    uint32_t gpu_fragment_width = 0;  // forced fragment dispatch width, 0 = none
    bool gpu_stream_output = true;    // the stream-output stage writes its buffers
    uint32_t next_context = 1;
    int wait_timeouts = 0;
    std::map<unsigned, Injection> injections;   // by command number
    std::map<unsigned, size_t> request_counts;  // by command number
    uint32_t reset_count = 0;
    uint32_t reset_active = 0;
    uint32_t reset_pending = 0;
    // The commands carry 32-bit address fields: relocations write 4 bytes.
    int reloc_width = 4;
    std::vector<std::unique_ptr<BatchRecord>> batches;
    size_t stops_collected = 0;  // batches already looked at for the stop log
    // Accepted batches wait for a request that must see their results
    // (PELO7_SIM_DEFERRED=1 in the environment, or simk_set_deferred); unless
    // `never_on_its_own`, a batch queued long enough also runs by itself.
    bool deferred = false;
    bool never_on_its_own = false;
};

// An accepted batch not yet executed: what the GPU needs to run it later.
struct PendingBatch {
    struct Listed {
        Object* obj = nullptr;  // held (handle_refs) until the batch runs
        uint32_t handle = 0;
        uint64_t address = 0;
    };
    Device* dev = nullptr;
    std::vector<Listed> objects;  // in list order
    size_t batch = 0;             // the batch object's index in objects
    uint64_t start = 0, length = 0;
    uint32_t context = 0;
    BatchRecord* record = nullptr;  // in dev->batches
    uint64_t queued_ns = 0;         // monotonic time of the submission
};

struct State {
    int memfd = -1;
    uint64_t next_storage = 0;
    uint32_t next_name = 1;
    std::unordered_map<int, std::unique_ptr<Device>> devices;
    std::set<Object*> objects;
    std::map<uint32_t, Object*> names;
    std::vector<unsigned long> unknown_requests;
    uint64_t last_timestamp = 0;
    int64_t timestamp_offset = 0;         // set by simk_set_timestamp
    bool timestamp_fixed = false;         // the clock stands at last_timestamp
    std::set<std::string> logged_faults;  // GPU faults already printed
    std::deque<std::string> stops;        // every stopped batch's fault, oldest first
    // Unexecuted batches of every device, in submission order: one GPU runs
    // them in that order.
    std::deque<PendingBatch> pending;
    bool gpu_thread_started = false;  // the thread that finishes old batches
    bool exiting = false;             // the process is exiting: it stops
};

// The one lock over all state.
extern pthread_mutex_t g_lock;

class Lock {
  public:
    Lock() { pthread_mutex_lock(&g_lock); }
    ~Lock() { pthread_mutex_unlock(&g_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Caller holds the lock. state() creates the state on first use;
// existing_state() returns null before that.
State& state();
State* existing_state();
Device* find_device(int fd);

// Buffer storage (caller holds the lock). ensure_storage makes the memfd on
// first use (false with errno set on failure). new_object returns null with errno
// set when the memfd cannot be made.
bool ensure_storage();
Object* new_object(uint64_t size);
void drop_handle_ref(Object* obj);
// Moves the faults of the device's batches that ran since the last call into
// the process's stop log; a batch that has not run yet, and those after it,
// wait for a later call.
void collect_stops(Device& dev);
// Drops every handle and context of a device and forgets it.
void destroy_device(int fd);

// Reads/writes object bytes through the memfd; false on a short transfer.
bool read_object(const Object& obj, uint64_t offset, void* dst, size_t len);
bool write_object(const Object& obj, uint64_t offset, const void* src, size_t len);

// The GPU timestamp: ticks of 80 ns of the monotonic clock, plus the offset
// a test set, and never the same value twice. The register read and every
// timestamp the simulated GPU writes take it from here.
uint64_t timestamp_now();
void set_timestamp(bool fixed, uint64_t ticks);

// Command number of a request, used to match injections and counts.
unsigned request_number(unsigned long request);

}  // namespace simk
