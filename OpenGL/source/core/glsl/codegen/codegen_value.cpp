#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

#include <cstring>

void CodegenValue::Reset() {
    name.clear();
    registerId = 0;
    elementIndex = secondIndex = outerIndex = columnIndex = componentIndex = chainLink = nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        selectors[i] = i;
        enables[i] = true;
    }
    componentType = -1;
    std::memset(&immediate, 0, sizeof immediate);
    componentCount = 4;
    offsetTriple[0] = offsetTriple[1] = offsetTriple[2] = 0;
    atomicCounterKey = -1;
    sourceModifier = 0;
    flagA = false;
    flatIndex = false;
    precision = 0;
    countsRegisters = false;
}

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

void ILOperandDesc::Assign(const ILOperandDesc& s) {
    registerNumber = s.registerNumber;
    elementCount = s.elementCount;
    descriptor = s.descriptor;
    indexVector = s.indexVector;
    componentOffset = s.componentOffset;
    registerId = s.registerId;
    ilRegisterType = s.ilRegisterType;
    registerIndexWord = s.registerIndexWord;
    resourceRecord = s.resourceRecord;
    accessorRegistry = s.accessorRegistry;
    if (accessorRegistry != nullptr) ++accessorRegistry->sharingCount;
    literals = s.literals;
}

void ILOperandDesc::Release() {
    if (accessorRegistry != nullptr && accessorRegistry->sharingCount != 0) {
        if (--accessorRegistry->sharingCount == 0) delete accessorRegistry;
    }
    accessorRegistry = nullptr;
    std::vector<int32_t>().swap(indexVector);
}
