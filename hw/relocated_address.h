// The one way a GPU address goes into a batch: written as the target's
// presumed address plus a delta and recorded as a relocation, with the read
// and write domains of the address's usage code.
#pragma once

#include <cstdint>

struct BatchBuffer;
struct GLContext;
struct OsBuffer;

inline constexpr uint32_t kDomainNone = 0;
inline constexpr uint32_t kDomainRender = 2;
inline constexpr uint32_t kDomainInstruction = 16;
inline constexpr uint32_t kDomainVertex = 32;

void GetRelocationDomains(uint32_t usageCode, uint32_t* readDomains, uint32_t* writeDomain);

// Writes the address of `target` + delta at batch offset `offset` (bit 31:
// an offset in the surface-state area) and records the relocation. A missing
// target, or no free relocation entry, writes nothing: the first clears the
// batch-valid flag, the second marks the batch as overflowing.
void WriteRelocatedAddress(BatchBuffer* batch, uint32_t offset, OsBuffer* target, uint32_t delta,
                           uint32_t usageCode, bool write);
void WriteRelocatedAddress(GLContext* context, uint32_t offset, OsBuffer* target, uint32_t delta,
                           uint32_t usageCode, bool write);
