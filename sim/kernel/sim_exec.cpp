#include "sim/kernel/sim_exec.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "sim/kernel/sim_kernel.h"

namespace simk {

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kGpuDomains = I915_GEM_DOMAIN_RENDER | I915_GEM_DOMAIN_SAMPLER |
                                 I915_GEM_DOMAIN_COMMAND | I915_GEM_DOMAIN_INSTRUCTION |
                                 I915_GEM_DOMAIN_VERTEX;
// Submission features that need a real fence or extension chain.
constexpr uint64_t kUnsupportedFlags = I915_EXEC_FENCE_IN | I915_EXEC_FENCE_OUT |
                                       I915_EXEC_FENCE_ARRAY | I915_EXEC_FENCE_SUBMIT |
                                       I915_EXEC_USE_EXTENSIONS;

struct Entry {
    drm_i915_gem_exec_object2 exec;
    Object* obj;
    drm_i915_gem_relocation_entry* relocs;  // user memory
};

bool power_of_two(uint64_t v) {
    return (v & (v - 1)) == 0;
}

// The listed objects mapped for the simulated GPU while it runs a batch.
class GpuMappings {
  public:
    ~GpuMappings() {
        for (const simgpu::MemoryObject& o : objects) munmap(o.bytes, span(o.size));
    }
    bool map(const Object& obj, uint32_t handle, uint64_t address) {
        void* p = mmap(nullptr, span(obj.size), PROT_READ | PROT_WRITE, MAP_SHARED, state().memfd,
                       static_cast<off_t>(obj.storage_offset));
        if (p == MAP_FAILED) return false;
        objects.push_back(simgpu::MemoryObject{handle, address, obj.size, static_cast<uint8_t*>(p),
                                               obj.tiling, obj.stride});
        return true;
    }
    std::vector<simgpu::MemoryObject> objects;

  private:
    static uint64_t span(uint64_t size) { return (size + kPage - 1) & ~(kPage - 1); }
};

// The core family of the EUs of the simulated devices; 0 for others.
int32_t core_family(uint16_t device_id) {
    switch (device_id) {
        case SIMK_ID_GEN9:
            return 9;
        case SIMK_ID_GEN10:
            return 10;
        case SIMK_ID_GEN11:
            return 11;
        case SIMK_ID_GEN12:
            return 12;
        default:
            return 0;
    }
}

// Runs the batch on the simulated GPU and records where it stopped. A
// stop is the GPU's, not the submission's: the execbuffer still succeeds.
void execute_on_gpu(const PendingBatch& p) {
    Device& dev = *p.dev;
    BatchRecord& record = *p.record;
    GpuMappings mappings;
    for (const PendingBatch::Listed& o : p.objects) {
        if (!mappings.map(*o.obj, o.handle, o.address)) {
            record.gpu_fault = "the batch's objects cannot be mapped";
            record.batch.gpu_fault = record.gpu_fault.c_str();
            return;
        }
    }
    const uint32_t ctx = p.context;
    if (ctx == 0) dev.gpu_contexts[0] = simgpu::ContextState{};
    const simgpu::AddressSpace memory(mappings.objects);
    const simgpu::Batch view{mappings.objects[p.batch].bytes + p.start, p.length,
                             p.objects[p.batch].address + p.start};
    simgpu::Device device;
    device.family = core_family(dev.device_id);
    device.clock = [] { return timestamp_now(); };
    device.fragmentWidth = dev.gpu_fragment_width;
    device.streamOutput = dev.gpu_stream_output;
    const simgpu::BatchResult result =
        simgpu::ExecuteBatch(dev.gpu_contexts[ctx], memory, view, device);
    record.batch.gpu_ended = result.ended ? 1 : 0;
    record.batch.gpu_commands = result.commands;
    record.batch.gpu_threads = result.threads;
    record.batch.gpu_instructions = result.instructions;
    record.batch.gpu_fault_offset = result.faultOffset;
    record.gpu_fault = result.fault;
    record.batch.gpu_fault = record.gpu_fault.empty() ? nullptr : record.gpu_fault.c_str();
    // One line per distinct cause, on the already open stderr.
    if (!result.fault.empty() && state().logged_faults.insert(result.fault).second) {
        std::fprintf(stderr, "simulated GPU: %s (batch byte %llu)\n", result.fault.c_str(),
                     static_cast<unsigned long long>(result.faultOffset));
    }
}

// Runs the pending batches from the oldest through pending[last], in
// submission order, and lets go of their objects.
void run_pending_to(size_t last) {
    State& s = state();
    for (size_t i = 0; i <= last && !s.pending.empty(); ++i) {
        PendingBatch p = std::move(s.pending.front());
        s.pending.pop_front();
        execute_on_gpu(p);
        for (const PendingBatch::Listed& o : p.objects) {
            o.obj->busy_answered = false;
            drop_handle_ref(o.obj);
        }
    }
}

// Runs the pending batches through the last one for which `waits_for` holds.
template <typename Pred>
void run_pending_through(Pred waits_for) {
    const std::deque<PendingBatch>& pending = state().pending;
    for (size_t i = pending.size(); i-- > 0;) {
        if (waits_for(pending[i])) {
            run_pending_to(i);
            return;
        }
    }
}

bool lists(const PendingBatch& p, const Object& obj) {
    for (const PendingBatch::Listed& o : p.objects)
        if (o.obj == &obj) return true;
    return false;
}

// Unexecuted batches a process keeps at most: past it the GPU finishes the
// oldest on its own, as it would while the CPU goes on submitting, so that
// a program that never waits does not hold every object it ever used.
constexpr size_t kMostPendingBatches = 256;

// A queued batch older than this runs on its own, as a GPU finishes its
// work without being asked: a CPU that polls memory for the GPU's writes
// (and makes no request) sees them in the end. Reads right after a
// submission still see the bytes from before it.
constexpr uint64_t kGpuLatencyNs = 250'000'000;

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Stops the GPU thread for the exit: once the lock is had, it runs nothing
// more, so the static state it uses is never destroyed under it.
void stop_gpu_thread() {
    Lock lock;
    state().exiting = true;
}

void* gpu_thread(void*) {
    for (;;) {
        const timespec step{0, 20'000'000};
        nanosleep(&step, nullptr);
        Lock lock;
        State& s = state();
        if (s.exiting) return nullptr;
        const uint64_t now = monotonic_ns();
        size_t old = 0;
        while (old < s.pending.size() && !s.pending[old].dev->never_on_its_own &&
               now - s.pending[old].queued_ns >= kGpuLatencyNs)
            ++old;
        if (old > 0) run_pending_to(old - 1);
    }
}

// A fork takes the lock first, so that the child never inherits it held by
// the GPU thread; the child has no GPU thread until its first queued batch.
void before_fork() {
    pthread_mutex_lock(&g_lock);
}
void after_fork_in_parent() {
    pthread_mutex_unlock(&g_lock);
}
void after_fork_in_child() {
    state().gpu_thread_started = false;
    pthread_mutex_unlock(&g_lock);
}

void start_gpu_thread() {
    State& s = state();
    if (s.gpu_thread_started) return;
    s.gpu_thread_started = true;
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(stop_gpu_thread);
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, gpu_thread, nullptr) == 0) pthread_detach(thread);
}

// With PELO7_SIM_SUBMISSIONS naming a file and PELO7_SIM_TEST_NAME a test
// (scripts/test sets both), each process appends "submitted <test>" at its
// first accepted batch, and "quiet <test>" at its exit when it had none. A
// test none of whose processes submitted a batch runs alike with deferred
// execution (which only holds batches back), so scripts/test leaves it out
// of that pass. A process that ends without its exit handlers writes no
// "quiet" line, so its test stays in the pass. The process that submitted
// is kept by its id: a forked child records for itself.
std::atomic<pid_t> g_submitter{0};

void record_submissions(const char* word) {
    const char* file = std::getenv("PELO7_SIM_SUBMISSIONS");
    const char* test = std::getenv("PELO7_SIM_TEST_NAME");
    if (file == nullptr || *file == '\0' || test == nullptr || *test == '\0') return;
    char line[512];
    const int n = std::snprintf(line, sizeof(line), "%s %s\n", word, test);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(line)) return;
    // The raw calls, past this library's own open and close, which may run
    // after its state is gone at exit. One append of a short line is atomic.
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd < 0) return;
    const ssize_t written = write(fd, line, static_cast<size_t>(n));
    (void)written;
    syscall(SYS_close, fd);
}

void note_submission() {
    const pid_t self = getpid();
    if (g_submitter.exchange(self, std::memory_order_relaxed) != self)
        record_submissions("submitted");
}

__attribute__((destructor)) void note_quiet_exit() {
    if (g_submitter.load(std::memory_order_relaxed) != getpid()) record_submissions("quiet");
}

}  // namespace

bool is_pending(const Object& obj) {
    for (const PendingBatch& p : state().pending)
        if (lists(p, obj)) return true;
    return false;
}

void run_pending_for(const Object& obj) {
    run_pending_through([&](const PendingBatch& p) { return lists(p, obj); });
}

void run_pending_of(const Device& dev) {
    run_pending_through([&](const PendingBatch& p) { return p.dev == &dev; });
}

void run_pending_through_record(const Device& dev, size_t index) {
    if (index >= dev.batches.size()) return;
    const BatchRecord* record = dev.batches[index].get();
    run_pending_through([&](const PendingBatch& p) { return p.record == record; });
}

uint64_t gpu_address(Device& dev, const Object& obj, uint64_t alignment) {
    auto it = dev.gpu_addresses.find(&obj);
    if (it != dev.gpu_addresses.end()) return it->second;
    uint64_t align = alignment > kPage ? alignment : kPage;
    uint64_t addr = (dev.next_gpu_address + align - 1) & ~(align - 1);
    dev.next_gpu_address = addr + ((obj.size + kPage - 1) & ~(kPage - 1));
    dev.gpu_addresses[&obj] = addr;
    return addr;
}

int execute_buffer(Device& dev, unsigned long request, drm_i915_gem_execbuffer2* args) {
    if (args->buffer_count == 0) return EINVAL;
    if (args->flags & (__I915_EXEC_UNKNOWN_FLAGS | kUnsupportedFlags)) return EINVAL;
    if ((args->flags & I915_EXEC_RING_MASK) > I915_EXEC_VEBOX) return EINVAL;
    if (args->num_cliprects || args->cliprects_ptr) return EINVAL;
    if ((args->batch_start_offset | args->batch_len) & 7) return EINVAL;
    uint32_t ctx = static_cast<uint32_t>(i915_execbuffer2_get_context_id(*args));
    if (ctx != 0 && !dev.contexts.count(ctx)) return ENOENT;
    auto* list =
        reinterpret_cast<drm_i915_gem_exec_object2*>(static_cast<uintptr_t>(args->buffers_ptr));
    if (!list) return EFAULT;

    // Object list: every handle known, none twice.
    std::vector<Entry> entries(args->buffer_count);
    std::map<uint32_t, size_t> index_of;
    for (uint32_t i = 0; i < args->buffer_count; ++i) {
        Entry& e = entries[i];
        std::memcpy(&e.exec, &list[i], sizeof e.exec);
        auto h = dev.handles.find(e.exec.handle);
        if (h == dev.handles.end()) return ENOENT;
        if (!index_of.emplace(e.exec.handle, i).second) return EINVAL;
        if (e.exec.flags & __EXEC_OBJECT_UNKNOWN_FLAGS) return EINVAL;
        if (!power_of_two(e.exec.alignment)) return EINVAL;
        if ((e.exec.flags & EXEC_OBJECT_PINNED) && (e.exec.offset & (kPage - 1))) return EINVAL;
        e.obj = h->second;
        e.relocs = reinterpret_cast<drm_i915_gem_relocation_entry*>(
            static_cast<uintptr_t>(e.exec.relocs_ptr));
        if (e.exec.relocation_count && !e.relocs) return EFAULT;
    }

    // The batch: last object, or first with BATCH_FIRST.
    const Entry& batch = entries[(args->flags & I915_EXEC_BATCH_FIRST) ? 0 : entries.size() - 1];
    uint64_t start = args->batch_start_offset;
    uint64_t len = args->batch_len;
    if (start >= batch.obj->size) return EINVAL;
    if (len == 0) len = batch.obj->size - start;
    if (len > batch.obj->size - start) return EINVAL;

    // Relocations are checked before anything is written.
    const uint64_t width = static_cast<uint64_t>(dev.reloc_width);
    bool lut = (args->flags & I915_EXEC_HANDLE_LUT) != 0;
    std::vector<std::vector<size_t>> targets(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        targets[i].resize(e.exec.relocation_count);
        for (uint32_t r = 0; r < e.exec.relocation_count; ++r) {
            const drm_i915_gem_relocation_entry& rel = e.relocs[r];
            if (lut) {
                if (rel.target_handle >= entries.size()) return ENOENT;
                targets[i][r] = rel.target_handle;
            } else {
                auto t = index_of.find(rel.target_handle);
                if (t == index_of.end()) return ENOENT;
                targets[i][r] = t->second;
            }
            if (rel.offset & 3) return EINVAL;
            if (e.obj->size < width || rel.offset > e.obj->size - width) return EINVAL;
            if ((rel.read_domains | rel.write_domain) & ~kGpuDomains) return EINVAL;
            if (!power_of_two(rel.write_domain)) return EINVAL;
        }
    }

    // Lasting GPU addresses; pinned objects keep the address they ask for.
    for (Entry& e : entries) {
        if (e.exec.flags & EXEC_OBJECT_PINNED)
            dev.gpu_addresses[e.obj] = e.exec.offset;
        else
            gpu_address(dev, *e.obj, e.exec.alignment);
    }

    // A 4-byte field cannot hold an address at or above 4 GiB: refused, never truncated.
    auto relocated = [&](size_t i, uint32_t r) {
        const uint64_t target_addr = dev.gpu_addresses[entries[targets[i][r]].obj];
        return target_addr + static_cast<uint64_t>(static_cast<int64_t>(
                                 static_cast<int32_t>(entries[i].relocs[r].delta)));
    };
    if (width == 4) {
        for (size_t i = 0; i < entries.size(); ++i) {
            for (uint32_t r = 0; r < entries[i].exec.relocation_count; ++r) {
                if (relocated(i, r) > 0xFFFFFFFFu) return EINVAL;
            }
        }
    }

    auto record = std::make_unique<BatchRecord>();
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        for (uint32_t r = 0; r < e.exec.relocation_count; ++r) {
            drm_i915_gem_relocation_entry& rel = e.relocs[r];
            const Entry& target = entries[targets[i][r]];
            uint64_t target_addr = dev.gpu_addresses[target.obj];
            uint64_t value = relocated(i, r);
            if (!write_object(*e.obj, rel.offset, &value, width)) return EFAULT;
            rel.presumed_offset = target_addr;
            record->relocs.push_back(simk_reloc{e.exec.handle, target.exec.handle, rel.offset,
                                                rel.delta, value, rel.read_domains,
                                                rel.write_domain});
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        uint64_t addr = dev.gpu_addresses[e.obj];
        list[i].offset = addr;
        record->objects.push_back(simk_exec_object{e.exec.handle, e.exec.relocation_count, addr,
                                                   e.obj->size, e.exec.flags});
    }

    record->bytes.resize(len);
    if (!read_object(*batch.obj, start, record->bytes.data(), len)) return EFAULT;
    simk_batch& b = record->batch;
    b.request = request;
    b.batch_handle = batch.exec.handle;
    b.batch_start_offset = args->batch_start_offset;
    b.batch_len = static_cast<uint32_t>(len);
    b.context_id = ctx;
    b.flags = args->flags;
    b.batch_gpu_address = dev.gpu_addresses[batch.obj];
    b.bytes = record->bytes.data();
    b.object_count = record->objects.size();
    b.objects = record->objects.data();
    b.reloc_count = record->relocs.size();
    b.relocs = record->relocs.data();
    // PELO7_SIM_GPU=0 in the environment leaves batches unexecuted (for
    // timing the simulated GPU against a run without it).
    static const bool gpu_on = [] {
        const char* v = std::getenv("PELO7_SIM_GPU");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    if (gpu_on) {
        note_submission();
        PendingBatch p;
        p.dev = &dev;
        for (const Entry& e : entries)
            p.objects.push_back({e.obj, e.exec.handle, dev.gpu_addresses[e.obj]});
        p.batch = static_cast<size_t>(&batch - entries.data());
        p.start = start;
        p.length = len;
        p.context = ctx;
        p.record = record.get();
        if (dev.deferred) {
            // Held until the batch runs, as the kernel keeps an object a
            // queued batch uses alive after its last handle closes.
            for (const PendingBatch::Listed& o : p.objects) {
                ++o.obj->handle_refs;
                o.obj->busy_answered = false;
            }
            p.queued_ns = monotonic_ns();
            state().pending.push_back(std::move(p));
            start_gpu_thread();
        } else {
            execute_on_gpu(p);
        }
    }
    dev.batches.push_back(std::move(record));
    if (state().pending.size() > kMostPendingBatches) run_pending_to(0);
    return 0;
}

}  // namespace simk
