#include "gl/dlist/list_buffers.h"

#include <bit>
#include <cstdint>
#include <new>

#include "dri/settings.h"
#include "gl/core/buffer_store.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"

namespace {

constexpr uint32_t kListBufferUsage = 0x33;

// Calls `visit` with each vertex-batch and array-set node of a command chain.
template <typename Visit>
void ForEachDataNode(uint8_t* block, Visit visit) {
    for (; block != nullptr; block = ReadField<uint8_t*>(block, 0)) {
        for (uint8_t* node = block + 8; ReadField<uint32_t>(node, 0) != kListBlockEnd;) {
            const uint32_t header = ReadField<uint32_t>(node, 0);
            if (NodeSize(header) < 4) return;
            const int opcode = NodeOpcode(header);
            if (opcode == kVertexBatchOpcode || opcode == kArraySetOpcode) visit(node, opcode);
            node += NodeSize(header);
        }
    }
}

// Writes the data of every node into the store (`rewrite` false), or turns
// the node addresses into the offsets those writes used (`rewrite` true).
bool PlaceListData(GLContext* context, BufferStore* store, uint8_t* commands, uint64_t size,
                   bool rewrite) {
    uint64_t offset = 0;
    bool written = true;
    auto place = [&](const uint8_t* data, uint64_t bytes) {
        if (!rewrite && bytes != 0) {
            written = written && offset + bytes <= size &&
                      BufferStore::UploadSubData(context, store, static_cast<uint32_t>(offset),
                                                 static_cast<uint32_t>(bytes), data, false);
        }
        const uint64_t at = offset;
        offset += bytes;
        return at;
    };
    ForEachDataNode(commands, [&](uint8_t* node, int opcode) {
        if (opcode == kVertexBatchOpcode) {
            const uint32_t entries =
                static_cast<uint32_t>(std::popcount(ReadField<uint32_t>(node, 20)));
            const auto* vertices = ReadField<const uint8_t*>(node, 32);
            const uint64_t bytes =
                uint64_t{ReadField<uint32_t>(node, 24)} * ReadField<uint32_t>(node, 4);
            const uint64_t at = place(vertices, bytes);
            if (rewrite) {
                for (uint32_t i = 0; i < entries; ++i) {
                    const uint32_t field = 40 + 16 * i;
                    const auto relative = static_cast<uint32_t>(
                        ReadField<uint64_t>(node, field) - reinterpret_cast<uint64_t>(vertices));
                    WriteField<uint64_t>(node, field, relative + at);
                }
            }
            const uint32_t indexBytes = ReadField<uint32_t>(node, 16);
            if (indexBytes != 0) {
                const uint64_t indexAt = place(ReadField<const uint8_t*>(node, 8), indexBytes);
                if (rewrite) WriteField<uint64_t>(node, 8, indexAt);
            }
        } else {
            const uint32_t entries =
                static_cast<uint32_t>(std::popcount(ReadField<uint32_t>(node, 8)));
            const uint32_t count = ReadField<uint32_t>(node, 4);
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t field = 16 + 24 * i;
                const uint64_t bytes =
                    uint64_t{static_cast<uint32_t>(ReadField<int32_t>(node, field + 16))} * count;
                const uint64_t at = place(ReadField<const uint8_t*>(node, field), bytes);
                if (rewrite) WriteField<uint64_t>(node, field, at);
            }
        }
    });
    return written;
}

}  // namespace

void MoveListVertexData(GLContext* context) {
    DisplayListCompileState& state = context->dlistCompile;
    const uint64_t size = state.vertexBytes + state.indexBytes;
    if (size == 0 || size > UINT32_MAX || state.outOfMemory != 0) return;
    auto* store = new (std::nothrow) BufferStore();
    if (store == nullptr) return;
    state.listBuffer = store;
    const bool mapFlag = !GetBoolSetting(Setting::ZIV_dispListOptVboNonLockable);
    uint8_t* commands = state.main.chains[kCommandChain].first;
    if (!BufferStore::AllocateAndUpload(context, kListBufferUsage, store,
                                        static_cast<uint32_t>(size), nullptr, false, mapFlag) ||
        !PlaceListData(context, store, commands, size, false)) {
        ReleaseDisplayListBuffer(context, store);
        state.listBuffer = nullptr;
        return;
    }
    PlaceListData(context, store, commands, size, true);
    for (int chain : {kVertexDataChain, kIndexDataChain}) {
        FreeBlockChain(state.main.chains[chain].first);
        state.main.chains[chain] = BlockChain{};
    }
}
