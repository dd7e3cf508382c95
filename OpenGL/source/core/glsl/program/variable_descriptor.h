// The shape and qualifiers of one registered variable, as every register
// record carries them.
#pragma once

#include <cstdint>

// GL component-type codes of descriptors.
enum DescriptorType : int32_t {
    kTypeInt = 5124,
    kTypeUnsignedInt = 5125,
    kTypeFloat = 5126,
    kTypeBool = 5127,
    kTypeGlDouble = 5130,
    kTypeDouble = 5131,
    kTypeStructure = 5132,
    kTypeBlock = 5133,
    kTypeSubroutine = 5217,
};

struct VariableDescriptor {
    int32_t componentType = 0;
    int32_t secondType = 0;
    int32_t vectorSize = 1;
    int32_t rows = 1;
    int32_t elementCount = 1;
    int32_t outerCount = 1;
    uint8_t rowMajor = 0;
    int32_t tag = 0;
    int32_t auxiliary = 0;
    int32_t interpolation = 0;
    uint8_t invariant = 0;
    int32_t location = -1;
    int32_t index = -1;
    int32_t componentTotal = 0;
    int32_t precision = 0;
    uint8_t binding = 255;
    int32_t layoutOffset = -1;
    int32_t memoryQualifiers = 0;
    int32_t imageFormat = 0;
    uint8_t isArray = 0;
    // A flattened member of a varying structure or block: the sizes of the
    // structure arrays around it, a byte per level of its name, or
    // 0xFF000000 when they are not told apart (the front end's mark,
    // AddStructArrayLevel).
    uint32_t structArrays = 0;
    // An array of arrays: the elements of one element of its first
    // dimension (the product of the inner sizes); 0 for any other variable.
    int32_t innerCount = 0;
    // A direct member of an input or output block declared without an
    // instance name: captured and matched by its member name alone.
    uint8_t unnamedBlockMember = 0;
};

// Whether a reader's descriptor accepts what `writer` wrote: equal in every
// placed field, the writer's vector possibly wider when a location is given.
bool DescriptorsMatch(const VariableDescriptor& writer, const VariableDescriptor& reader);

// Registers one element takes: 1, the rows of a row-major matrix, else its
// columns.
int32_t RegistersPerElement(const VariableDescriptor& descriptor);
// Registers of the whole variable (double descriptors count elements twice).
int32_t RegisterFootprint(const VariableDescriptor& descriptor);
// The elements of the variable's arrays, once each also for doubles.
int32_t ArrayElementCount(const VariableDescriptor& descriptor);
