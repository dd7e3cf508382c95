#include "tests/compiler/backend/fuzz/blob_fuzz_input.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/backend/shader_blob.h"
#include "compiler/backend/subroutine_layout.h"

namespace {

std::vector<uint8_t> Write(const ShaderContainer* c, const void* state, uint32_t type) {
    BlobBitWriter w;
    if (!WriteShaderBlob(&w, c, state, type)) abort();
    return std::vector<uint8_t>(w.buffer, w.buffer + w.length);
}

// An accepted layout blob must write back to the same bytes it consumed.
void RunLayoutInput(const uint8_t* data, uint32_t size) {
    SubroutineLayout* layout = nullptr;
    uint32_t consumed = 0;
    if (ReadSubroutineLayout(&layout, &consumed, data, size) != 1) {
        if (layout != nullptr) abort();
        return;
    }
    uint32_t written = 0;
    if (GetSubroutineLayoutBlobSize(layout, &written) != 1) abort();
    std::vector<uint8_t> out(written);
    if (SerializeSubroutineLayout(layout, out.data(), written) != 1) abort();
    SubroutineLayout* again = nullptr;
    if (ReadSubroutineLayout(&again, &consumed, out.data(), written) != 1 || consumed != written)
        abort();
    std::vector<uint8_t> second(written);
    if (again != nullptr && SerializeSubroutineLayout(again, second.data(), written) != 1) abort();
    if (again != nullptr && second != out) abort();
    DropSubroutineLayout(&layout);
    DropSubroutineLayout(&again);
}

}  // namespace

// An accepted blob must write back to a blob that reads and writes again to
// the same bytes.
void RunBlobFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > UINT32_MAX) return;
    // A first byte with bit 7 set feeds the subroutine layout reader.
    if (data[0] & 0x80) {
        RunLayoutInput(data + 1, static_cast<uint32_t>(size - 1));
        return;
    }
    const uint32_t type = data[0] % kProgramTypeCount;
    std::vector<uint8_t> state(sizeof(FragmentVariantCompileOptions), 0);
    ShaderContainer* container = nullptr;
    if (ReadShaderBlob(data + 1, static_cast<uint32_t>(size - 1), type, &container, state.data()) !=
        1) {
        if (container != nullptr) abort();
        return;
    }
    const std::vector<uint8_t> first = Write(container, state.data(), type);
    DestroyShaderContainer(&container);
    std::vector<uint8_t> again(sizeof(FragmentVariantCompileOptions), 0);
    if (ReadShaderBlob(first.data(), static_cast<uint32_t>(first.size()), type, &container,
                       again.data()) != 1) {
        abort();
    }
    if (Write(container, again.data(), type) != first) abort();
    DestroyShaderContainer(&container);
}
