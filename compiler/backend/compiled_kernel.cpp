#include "compiler/backend/compiled_kernel.h"

#include <cstdlib>
#include <cstring>

uint8_t* AllocateAlignedBlock(uint32_t size) {
    void* block = malloc(uint64_t{size} + 24);
    if (block == nullptr) return nullptr;
    const uintptr_t aligned = ((reinterpret_cast<uintptr_t>(block) + 8) & ~uintptr_t{15}) + 16;
    reinterpret_cast<void**>(aligned)[-1] = block;
    return reinterpret_cast<uint8_t*>(aligned);
}

void* AllocateHeaderedBlock(uint64_t size) {
    uint8_t* block = static_cast<uint8_t*>(calloc(1, size + 16));
    if (block == nullptr) return nullptr;
    reinterpret_cast<void**>(block)[1] = block;
    return block + 16;
}

void FreeHandedBlock(const void* pointer) {
    if (pointer == nullptr) return;
    free(reinterpret_cast<void* const*>(pointer)[-1]);
}

uint8_t* CopyToAlignedBlock(const uint8_t* source, uint32_t size) {
    uint8_t* block = AllocateAlignedBlock(size);
    if (block != nullptr && size != 0) memcpy(block, source, size);
    return block;
}

void ReleaseKernelHeaderBuffers(CompiledKernelHeader* header) {
    FreeHandedBlock(header->slotMap);
    header->slotMap = nullptr;
    FreeHandedBlock(header->imageSlotMap);
    header->imageSlotMap = nullptr;
    FreeOutputSections(&header->sections);
}

namespace {

template <typename Kernel, typename FreeCode>
void ReleaseKernel(Kernel** holder, FreeCode freeCode) {
    if (holder == nullptr) return;
    if (*holder != nullptr) {
        freeCode(**holder);
        ReleaseKernelHeaderBuffers(&(*holder)->header);
        delete *holder;
    }
    *holder = nullptr;
}

}  // namespace

void ReleaseVertexCompiledKernel(VertexCompiledKernel** holder) {
    ReleaseKernel(holder, [](VertexCompiledKernel& k) { FreeHandedBlock(k.code); });
}

void ReleaseTessEvalCompiledKernel(TessEvalCompiledKernel** holder) {
    ReleaseKernel(holder, [](TessEvalCompiledKernel& k) { FreeHandedBlock(k.code); });
}

void ReleaseGeometryCompiledKernel(GeometryCompiledKernel** holder) {
    ReleaseKernel(holder, [](GeometryCompiledKernel& k) { FreeHandedBlock(k.codePartA); });
}

void ReleaseComputeCompiledKernel(ComputeCompiledKernel** holder) {
    ReleaseKernel(holder, [](ComputeCompiledKernel& k) {
        FreeHandedBlock(k.code);
        FreeHandedBlock(k.payload);
    });
}

void ReleaseFragmentCompiledKernel(FragmentCompiledKernel** holder) {
    ReleaseKernel(holder, [](FragmentCompiledKernel& k) {
        for (uint8_t* code : k.kernelCode) FreeHandedBlock(code);
    });
}

void ReleaseTessControlCompiledKernel(TessControlCompiledKernel** holder) {
    ReleaseKernel(holder, [](TessControlCompiledKernel& k) { FreeHandedBlock(k.code); });
}

void ReleaseDeviceKernel(DeviceKernelRecord** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr) {
        FreeHandedBlock((*holder)->code);
        delete *holder;
    }
    *holder = nullptr;
}
