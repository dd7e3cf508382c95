// The per-screen table of the driver's internal fragment kernels, ids 0 to
// 76: each built on first use for its one fixed variant key, compiled and
// uploaded once, and shared by every context of the screen. Built entries
// are read without the lock (the compiled variant is published last);
// builds take the table's recursive lock. A draw holds a use of the kernel
// it runs, so that a kernel cleared meanwhile (GPU reset) goes only with
// its last user.
#pragma once

#include <atomic>
#include <cstdint>

class FragmentKernel;
struct FragmentVariantRecord;
struct FragmentVariantResult;
struct GLContext;
struct RecursiveLock;
struct ScreenHelper;

inline constexpr int kInternalKernelCount = 77;

// One built kernel: what its entry hands out, and its users (the table's
// own reference counts one).
struct InternalKernelHolder {
    FragmentKernel* kernel;
    FragmentVariantResult* compiled;
    FragmentVariantRecord* state;
    std::atomic<int32_t> uses;
    std::atomic<bool> released;  // the kernel has been deleted
    InternalKernelHolder* nextRetired;
};

struct InternalKernelTable {
    std::atomic<InternalKernelHolder*> entries[kInternalKernelCount];
    RecursiveLock* lock;            // null: used without locking
    InternalKernelHolder* retired;  // cleared holders, freed with the table
};

// Creates the screen's table and its lock (an existing table is destroyed
// first); 1, or 0 with no table.
int CreateInternalKernelTable(ScreenHelper* helper);
// Releases every built kernel and empties the entries, under the lock; the
// lock stays. A kernel still used by a draw goes with its last user.
void ClearInternalKernelTable(ScreenHelper* helper);
// Destroys the lock, releases every kernel and frees the table; 1.
int DestroyInternalKernelTable(ScreenHelper* helper);

// The id's kernel, compiled variant and variant state (nulls when nothing
// is built); builds a missing kernel. 1 on success, 0 for an id above 76 or
// a failed build. Ids 56-59 have no kernel: 1 with nulls.
int GetInternalKernel(GLContext* context, int32_t id, FragmentKernel** kernel,
                      FragmentVariantResult** compiled, FragmentVariantRecord** state);
// Builds the id's kernel into its entry; called by GetInternalKernel with
// the table lock held. 1 or 0.
int BuildInternalKernel(GLContext* context, int32_t id);
// Builds every kernel at context creation when early compilation is set;
// the last lookup's answer (stopping at the first failure).
int PrecompileInternalKernels(GLContext* context);

// A draw's use of the id's built kernel: the holder with one more use, or
// null when nothing is built; ReleaseInternalKernel drops the use, and the
// last use of a cleared kernel deletes it.
InternalKernelHolder* AcquireInternalKernel(GLContext* context, int32_t id);
void ReleaseInternalKernel(InternalKernelHolder* holder);

// The builders of the kernel id table.
enum InternalKernelBuilder : uint8_t {
    kBuildNone,  // no kernel (ids 56-59)
    kBuildSample,
    kBuildTexelTriple,
    kBuildTexelFetch,
    kBuildSampleCopy,
    kBuildResolve,
    kBuildSampleZero,
    kBuildSampleInterleaveA,
    kBuildSampleInterleaveB,
    kBuildTileRetile,
    kBuildRowInterleave,
    kBuildTileTranslate,
    kBuildTileTranslateBroadcast,
    kBuildChannelBroadcast,
    kBuildDepthSample,
    kBuildOffsetQuotient,
    kBuildPixelPath,  // the pixel paths' uber shader
};

// One row of the kernel id table: the builder and its arguments. The first
// flag is the builder's depth output, reversed order, negatives to 0,
// green, integer resolve or red channel; the second flags the clamp, or for
// resolves bit 0 signed and bit 1 shift first.
struct InternalKernelId {
    int32_t id;
    InternalKernelBuilder builder;
    uint32_t kind;
    uint8_t first;
    uint8_t second;
    uint32_t samples;
    uint8_t hasSwizzle;
    int32_t swizzle[4];  // unit 0, as GL swizzle enums
};
// The 77 rows, by id.
const InternalKernelId* InternalKernelIds();
// The unit-0 swizzle of ids 14-34 as GL swizzle enums, or null for other
// ids.
const int32_t* InternalKernelSwizzle(int32_t id);
