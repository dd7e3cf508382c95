#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

CodegenValue CodegenValue::Immediate(int32_t type, uint32_t word, uint32_t count) {
    const uint32_t words[4] = {word, word, word, word};
    return ImmediateWords(type, words, count);
}

CodegenValue CodegenValue::ImmediateWords(int32_t type, const uint32_t words[4], uint32_t count) {
    CodegenValue v;
    v.componentType = type;
    for (int i = 0; i < 4; ++i) v.immediate.words[i] = words[i];
    v.componentCount = count;
    return v;
}

CodegenValue CodegenValue::Register(uint32_t id, int32_t type, uint32_t count) {
    CodegenValue v;
    v.registerId = id;
    v.componentType = type;
    v.componentCount = count;
    for (uint32_t i = 0; i < 4; ++i) v.enables[i] = i < count;
    return v;
}

void ILOperandDesc::DropRegistryShare() {
    if (accessorRegistry->sharingCount != 0 && --accessorRegistry->sharingCount == 0)
        delete accessorRegistry;
}
