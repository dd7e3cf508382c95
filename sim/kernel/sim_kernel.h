/* Simulated GPU kernel driver.
 *
 * libsimkernel.so stands in for the kernel graphics driver: it defines
 * ioctl/close (and the open/fopen/opendir families for the PCI files) and
 * answers the GEM requests of its own device file descriptors, passing every
 * other call to the real function. It must be a needed library ahead of libc
 * (or LD_PRELOADed); loading it with dlopen does not interpose anything.
 *
 * Every function is thread-safe. A device fd is a real file descriptor (a dup
 * of the sparse memfd that holds all buffer objects), so mmap of the fd at an
 * offset returned by the mmap-offset requests maps the object's bytes.
 */
#ifndef PELO7_SIM_KERNEL_SIM_KERNEL_H
#define PELO7_SIM_KERNEL_SIM_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library builds with hidden symbols; these are its exports. */
#pragma GCC visibility push(default)

/* Device ids accepted by the installed libdrm_intel (drm_intel_bufmgr_gem_init
 * succeeds on a simulated device carrying them), one per core family. */
#define SIMK_ID_GEN9 0x1912  /* core family 9 */
#define SIMK_ID_GEN10 0x5912 /* core family 10 */
#define SIMK_ID_GEN11 0x8A52 /* core family 11 */
#define SIMK_ID_GEN12 0x9A49 /* core family 12 */

/* The device id of a core family 9 to 12; 0 for any other family. */
static inline unsigned simk_device_of_family(int family) {
    switch (family) {
        case 9:
            return SIMK_ID_GEN9;
        case 10:
            return SIMK_ID_GEN10;
        case 11:
            return SIMK_ID_GEN11;
        case 12:
            return SIMK_ID_GEN12;
        default:
            return 0;
    }
}

/* The timestamp register answered by the register-read request. */
#define SIMK_TIMESTAMP_REGISTER 0x2358

/* One relocation applied by an execbuffer, as recorded. */
struct simk_reloc {
    uint32_t object_handle; /* object holding the relocated address */
    uint32_t target_handle; /* object whose address was written */
    uint64_t offset;        /* byte offset of the address in object_handle */
    uint64_t delta;         /* added to the target's GPU address */
    uint64_t written;       /* value written: target address + delta */
    uint32_t read_domains;
    uint32_t write_domain;
};

/* One object of an execbuffer's list, as recorded. */
struct simk_exec_object {
    uint32_t handle;
    uint32_t reloc_count;
    uint64_t gpu_address; /* lasting, non-zero */
    uint64_t size;
    uint64_t flags; /* EXEC_OBJECT_* flags as passed */
};

/* One accepted execbuffer. All pointers are owned by the simulator and stay
 * valid until simk_clear_batches or the device is closed. */
struct simk_batch {
    unsigned long request;       /* EXECBUFFER2 or EXECBUFFER2_WR request code */
    uint32_t batch_handle;       /* the batch object */
    uint32_t batch_start_offset; /* as passed */
    uint32_t batch_len;          /* effective length (0 in the request = rest of object) */
    uint32_t context_id;         /* 0 = default context */
    uint64_t flags;              /* I915_EXEC_* flags as passed */
    uint64_t batch_gpu_address;  /* GPU address of the batch object */
    const uint8_t* bytes;        /* batch_len bytes from batch_start_offset, after relocation */
    size_t object_count;
    const struct simk_exec_object* objects; /* in list order */
    size_t reloc_count;
    const struct simk_reloc* relocs; /* all objects' relocations, in list order */
    /* The simulated GPU ran the batch (at submission, or for a deferred
     * device when simk_get_batch returned the record): gpu_ended is 1 when it
     * reached the batch end; otherwise gpu_fault names, in one line, what
     * stopped it (an unknown command, an access outside the object list,
     * something not modelled) and gpu_fault_offset is that command's byte
     * offset in the batch. A stop does not fail the submission. */
    int gpu_ended;
    const char* gpu_fault; /* null when gpu_ended */
    uint64_t gpu_fault_offset;
    uint32_t gpu_commands;     /* commands executed */
    uint64_t gpu_threads;      /* EU threads run */
    uint64_t gpu_instructions; /* EU instructions those threads executed */
};

/* Devices. simk_open_device returns a new device fd (or -1 with errno set).
 * Closing it with close() or simk_close_device drops its GEM handles and
 * contexts. */
int simk_open_device(uint16_t device_id);
void simk_close_device(int fd);
/* Non-zero when fd is an open simulated device. */
int simk_is_device(int fd);

/* get-param answers. Every I915_PARAM_* has a default (CHIPSET_ID = device
 * id, the HAS_* capabilities the library checks = 1, REVISION = 0, ...);
 * simk_set_param overrides one (also clears a failure set for it; setting
 * CHIPSET_ID to 0 makes the chipset id answer 0). simk_fail_param makes the
 * request for param fail with errno err (err 0 removes the failure). */
void simk_set_param(int fd, int param, int value);
void simk_fail_param(int fd, int param, int err);

/* The next count wait requests (DRM_IOCTL_I915_GEM_WAIT) on fd answer ETIME. */
void simk_set_wait_timeouts(int fd, int count);

/* The next count requests matching request on fd fail with errno err and do
 * nothing. Requests match by command number, so EXECBUFFER2 and
 * EXECBUFFER2_WR are one, as are MMAP_GTT and MMAP_OFFSET; the CPU map
 * (DRM_IOCTL_I915_GEM_MMAP) is its own. count 0 removes the injection. */
void simk_fail_next(int fd, unsigned long request, int count, int err);

/* Reset statistics answered by DRM_IOCTL_I915_GET_RESET_STATS for every
 * context of the device (all 0 by default). */
void simk_set_reset_stats(int fd, uint32_t reset_count, uint32_t batch_active,
                          uint32_t batch_pending);

/* Deferred execution. By default the simulated GPU runs each batch at its
 * execbuffer. A deferred device (every device while PELO7_SIM_DEFERRED=1 is
 * in the environment when it is opened, or one switched by
 * simk_set_deferred) queues accepted batches and runs them, in submission
 * order across all devices, only when the CPU must see their results: a
 * wait with a timeout, a set-domain, a pread or pwrite of an object they
 * list, a context destroy, the device's close, or these functions reading
 * a record, an object or the GPU's state. A busy query (GEM_BUSY, a wait of
 * no time) answers busy once and runs them at the next query. So a CPU map
 * read without a wait sees the bytes from before the GPU's writes. A batch
 * queued for 250 ms runs on its own, as a GPU finishes without being asked
 * (so a CPU that polls memory sees the writes in the end), unless the device
 * was switched with deferred = 2, whose batches run only when asked. At
 * most 256 batches wait: past that the oldest runs. Switching a device back
 * to immediate execution (0) runs its queue. simk_is_deferred answers 0, 1
 * or 2. */
void simk_set_deferred(int fd, int deferred);
int simk_is_deferred(int fd);
/* Batches of fd accepted and not yet executed. */
size_t simk_pending_batch_count(int fd);

/* Bytes written per relocation: 4 (default: the command layouts carry
   32-bit address fields) or 8. */
void simk_set_reloc_width(int fd, int bytes);

/* Recorded batches of a device, oldest first. */
size_t simk_batch_count(int fd);
const struct simk_batch* simk_get_batch(int fd, size_t index); /* copies owned by the sim */
void simk_clear_batches(int fd);

/* Batches the simulated GPU stopped (a batch whose gpu_fault is set), across
 * every device of the process, oldest first: the log outlives the devices
 * and simk_clear_batches, so a harness can tell whether anything stopped
 * while a test ran. simk_stop_count counts them; simk_stop_fault gives
 * stop index's fault line (null when out of range), valid until the process
 * ends. A batch joins the log once it has run. */
size_t simk_stop_count(void);
const char* simk_stop_fault(size_t index);

/* Buffer objects. */
size_t simk_bo_count(int fd);                   /* live GEM handles of this fd */
uint64_t simk_bo_size(int fd, uint32_t handle); /* 0 for an unknown handle */
/* GPU address given at the first execbuffer that listed it; 0 before. */
uint64_t simk_bo_gpu_address(int fd, uint32_t handle);
/* Copies len bytes of the object at offset into dst; 0 on success, -1 when
 * the handle is unknown or the range is outside the object. */
int simk_bo_read(int fd, uint32_t handle, uint64_t offset, void* dst, size_t len);
/* Copies len bytes from src into the object at offset, as the GPU would
 * write them; 0 on success, -1 as for simk_bo_read. */
int simk_bo_write(int fd, uint32_t handle, uint64_t offset, const void* src, size_t len);
/* Live contexts of this fd (the default context is not counted). */
size_t simk_context_count(int fd);
/* How many requests matching request (by command number, as for
 * simk_fail_next) fd has received, failed ones included. */
size_t simk_request_count(int fd, unsigned long request);

/* The simulated GPU's register file of a context (0 = the default context,
 * which starts afresh with every batch, so reads give its last batch's
 * values): 32-bit registers by byte offset. Unknown devices or contexts
 * read 0 and ignore writes. */
uint32_t simk_gpu_register(int fd, uint32_t context_id, uint32_t offset);
void simk_gpu_set_register(int fd, uint32_t context_id, uint32_t offset, uint32_t value);
/* The depth-test pass count of a context, which the GPU's depth-count
 * post-sync writes store (0 until pixels are modelled). Unknown devices or
 * contexts read 0 and ignore writes. */
uint64_t simk_gpu_samples_passed(int fd, uint32_t context_id);
void simk_gpu_set_samples_passed(int fd, uint32_t context_id, uint64_t count);
/* The fragment dispatch width the GPU uses where the fragment-shader
 * command enables it beside another: 8, 16 or 32; 0 (the default) lets the
 * GPU choose (SIMD16 for a triangle of 16 or more pixels, never a SIMD32
 * kernel beside another width). */
void simk_gpu_force_fragment_width(int fd, uint32_t width);
/* With 0 the stream-output stage writes no buffer and counts nothing, for
 * tests that fill a capture buffer themselves; 1 (the default) runs it. */
void simk_gpu_stream_output(int fd, int enabled);

/* Sets the GPU timestamp counter (register 0x2358, as the register-read
 * request and the GPU's timestamp writes answer it): with `fixed` non-zero it
 * stands at `ticks`, else it reads `ticks` next and counts on with the
 * monotonic clock (the default). */
void simk_set_timestamp(int fixed, uint64_t ticks);

/* PCI identification files: while a root is set, paths starting with
 * "/sys/bus/pci/devices" opened through open/openat/fopen/opendir (and their
 * 64-bit and fortified forms) are looked up under dir instead. null = no
 * rewriting. The string is copied. */
void simk_set_pci_root(const char* dir);
/* Writes <dir>/<name>/config: a 64-byte config space with vendor 0x8086,
 * device_id at bytes 2-3 and revision at byte 8. Creates dir and
 * <dir>/<name> as needed. 0 on success, -1 with errno set on failure. */
int simk_write_pci_fixture(const char* dir, const char* name, uint16_t device_id, uint8_t revision);

/* Requests nobody answers (ENOTTY), in order, across all devices; each is
 * also printed to stderr. */
size_t simk_unknown_request_count(void);
unsigned long simk_unknown_request(size_t index); /* 0 when out of range */
void simk_clear_unknown_requests(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* PELO7_SIM_KERNEL_SIM_KERNEL_H */
