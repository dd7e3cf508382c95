#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

bool DescriptorsMatch(const VariableDescriptor& w, const VariableDescriptor& r) {
    if (w.componentType != r.componentType || w.rows != r.rows || w.rowMajor != r.rowMajor ||
        w.auxiliary != r.auxiliary || w.interpolation != r.interpolation ||
        w.elementCount != r.elementCount || w.location != r.location || w.index != r.index ||
        w.outerCount != r.outerCount || w.binding != r.binding ||
        w.layoutOffset != r.layoutOffset || w.memoryQualifiers != r.memoryQualifiers ||
        w.imageFormat != r.imageFormat) {
        return false;
    }
    return w.vectorSize == r.vectorSize || (w.vectorSize > r.vectorSize && r.location != -1);
}

int32_t RegistersPerElement(const VariableDescriptor& d) {
    if (d.rows < 2) return 1;
    return d.rowMajor ? d.rows : d.vectorSize;
}

int32_t RegisterFootprint(const VariableDescriptor& d) {
    int32_t count = RegistersPerElement(d) * (d.elementCount == 0 ? 1 : d.elementCount);
    if (d.componentType == kTypeDouble) count /= 2;
    return count;
}

int32_t ArrayElementCount(const VariableDescriptor& d) {
    return d.componentType == kTypeDouble ? d.elementCount / 2 : d.elementCount;
}
