#include "gl/dlist/display_list_storage.h"

#include <algorithm>
#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/dlist/list_batching.h"
#include "os/allocation.h"

namespace {

constexpr uint32_t kBlockLinkBytes = 8;
constexpr uint32_t kBlockEndBytes = 4;
constexpr uint64_t kMaxListDataBytes = uint64_t{1} << 31;

uint32_t Clamp(int32_t value, uint32_t high) {
    if (value <= 256) return 256;
    return std::min(static_cast<uint32_t>(value), high);
}

void StoreEndWord(uint8_t* at) {
    std::memcpy(at, &kListBlockEnd, sizeof(kListBlockEnd));
}

// Steps 3-5 of a reservation: closes the last block and chains a new one of
// max(blockSize, size + 12) bytes.
uint8_t* ChainNewBlock(GLContext* context, BlockChain* chain, uint32_t blockSize, size_t size) {
    DisplayListCompileState& state = context->dlistCompile;
    if (chain->write != nullptr) StoreEndWord(chain->write);
    const size_t bytes = std::max<size_t>(blockSize, size + kBlockLinkBytes + kBlockEndBytes);
    auto* block = static_cast<uint8_t*>(AllocateMemoryNoThrow(bytes, kNoThrow));
    if (block == nullptr) {
        state.outOfMemory = GL_OUT_OF_MEMORY;
        chain->write = nullptr;
        chain->limit = nullptr;
        return nullptr;
    }
    std::memset(block, 0, kBlockLinkBytes);
    if (chain->last != nullptr) {
        std::memcpy(chain->last, &block, sizeof(block));
    } else {
        chain->first = block;
    }
    chain->last = block;
    chain->limit = block + bytes - kBlockEndBytes;
    uint8_t* node = block + kBlockLinkBytes;
    chain->write = node + size;
    return node;
}

uint8_t* ReserveData(GLContext* context, int chainIndex, size_t bytes) {
    DisplayListCompileState& state = context->dlistCompile;
    if (state.outOfMemory != 0 || state.current == nullptr) return nullptr;
    if (bytes > kMaxListDataBytes) {
        state.outOfMemory = GL_OUT_OF_MEMORY;
        return nullptr;
    }
    BlockChain* chain = &state.current->chains[chainIndex];
    bytes = (bytes + 3) & ~size_t{3};
    if (bytes == 0) return chain->write;
    if (chain->write != nullptr && bytes <= static_cast<size_t>(chain->limit - chain->write)) {
        uint8_t* at = chain->write;
        chain->write += bytes;
        return at;
    }
    return ChainNewBlock(context, chain, state.dataBlockSize, bytes);
}

}  // namespace

uint32_t ClampCommandBlockSize(int32_t value) {
    return Clamp(value, 524288);
}

uint32_t ClampDataBlockSize(int32_t value) {
    return Clamp(value, 1048576);
}

uint8_t* AllocateListBlock(GLContext* context, BlockChain* chain, uint32_t blockSize,
                           uint32_t size) {
    if (context->dlistCompile.outOfMemory != 0) return nullptr;
    if (chain->write != nullptr && size <= static_cast<size_t>(chain->limit - chain->write)) {
        uint8_t* at = chain->write;
        chain->write += size;
        return at;
    }
    return ChainNewBlock(context, chain, blockSize, size);
}

uint8_t* ReserveClientData(GLContext* context, size_t bytes) {
    return ReserveData(context, kClientDataChain, bytes);
}

uint8_t* ReserveVertexData(GLContext* context, size_t bytes) {
    return ReserveData(context, kVertexDataChain, bytes);
}

uint8_t* ReserveIndexData(GLContext* context, size_t bytes) {
    return ReserveData(context, kIndexDataChain, bytes);
}

void FreeCompileRecord(ListCompileRecord* record) {
    for (BlockChain& chain : record->chains) {
        FreeBlockChain(chain.first);
        chain = BlockChain{};
    }
}

void FreeListCompileState(GLContext* context) {
    DisplayListCompileState& state = context->dlistCompile;
    FreeCompileRecord(&state.main);
    FreeCompileRecord(&state.batch.pending);
    state.batch.pendingFlag = 0;
    state.batch.openBegin = nullptr;
    state.current = nullptr;
}

uint8_t* AppendListNode(GLContext* context, uint64_t bytes, int opcode) {
    if (context->dlistCompile.batch.pendingFlag != 0) FlushPendingBatch(context);
    return AppendBatchNode(context, bytes, opcode);
}

uint8_t* AppendBatchNode(GLContext* context, uint64_t bytes, int opcode) {
    DisplayListCompileState& state = context->dlistCompile;
    if (state.current == nullptr) return nullptr;
    if (bytes > kMaxListNodeBytes) {
        RecordDeferredError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    const uint32_t size = (static_cast<uint32_t>(bytes) + 3) & ~uint32_t{3};
    BlockChain* chain = &state.current->chains[kCommandChain];
    uint8_t* node = AllocateListBlock(context, chain, state.commandBlockSize, size);
    if (node == nullptr) return nullptr;
    const uint32_t header = (static_cast<uint32_t>(opcode) << 16) | size;
    std::memcpy(node, &header, sizeof(header));
    return node;
}

void RecordDeferredError(GLContext* context, GLenum code) {
    if (uint8_t* node = AppendListNode(context, 8, kDeferredErrorOpcode)) {
        const uint32_t value = code;
        std::memcpy(node + 4, &value, sizeof(value));
    }
}
