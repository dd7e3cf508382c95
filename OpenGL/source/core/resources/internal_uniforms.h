// The hidden per-unit uniforms that emulated integer sampling, rectangle
// coordinates and buffer-texture sizes read: ten families of 96 texture
// units at built-in indexes 300 to 1259, registered once per unit and
// program, and the assignment of texture units to a stage's sampler
// elements that decides which families each element needs.
#pragma once

#include <cstdint>
#include <vector>

class RegisterManager;
class UniformManager;

struct HiddenUniformFamily {
    const char* nameFormat;  // printf format taking the unit
    int32_t firstIndex;      // built-in index of unit 0
    int32_t componentType;   // GL_FLOAT or GL_INT
    int32_t components;
};

inline constexpr int32_t kHiddenUnitsPerFamily = 96;
inline constexpr int32_t kFirstHiddenIndex = 300;
inline constexpr int32_t kHiddenFamilyCount = 10;

// The families in index order: reciprocal size, size, size times two, size
// as integers, size minus one, size minus one as integers, sampling
// parameters, integer border colour, wrap flags, texture buffer size.
const HiddenUniformFamily* HiddenUniformFamilies();

// The dimension class of a sampler type code (0 1D, 1 2D, 2 rectangle,
// 3 3D, 4 cube, 5 external, 6 1D array, 7 2D array, 8 buffer, 9 2D
// multisample, 10 2D multisample array, 11 cube array); -1 for none.
int32_t SamplerDimensionClass(int32_t typeCode);

// Registers the hidden uniform of `family` for `unit` in the stage's
// register manager and the context's manager, once: a later call only
// reports the existing record. Appends the built-in index to `indexes` and
// the record's flat number to `ids`. 0; 3 for a unit outside 0-95; 7 when
// the uniform records are full.
int32_t RegisterInternalUniform(RegisterManager* manager, UniformManager* contextManager,
                                int32_t unit, const HiddenUniformFamily& family,
                                std::vector<uint32_t>* ids, std::vector<uint32_t>* indexes);
// The eight families of emulated integer sampling (size to wrap flags, in
// index order; the first failure stops), the reciprocal size and the
// buffer size.
int32_t RegisterIntegerTextureUniforms(RegisterManager* manager, UniformManager* contextManager,
                                       int32_t unit, std::vector<uint32_t>* ids,
                                       std::vector<uint32_t>* indexes);
int32_t RegisterRectScaleUniform(RegisterManager* manager, UniformManager* contextManager,
                                 int32_t unit, std::vector<uint32_t>* ids,
                                 std::vector<uint32_t>* indexes);
int32_t RegisterBufferSizeUniform(RegisterManager* manager, UniformManager* contextManager,
                                  int32_t unit, std::vector<uint32_t>* ids,
                                  std::vector<uint32_t>* indexes);

// Gives each element of the sampler uniform at `recordIndex` of the
// manager's uniform records the next texture unit (`nextSamplerUnit`
// counts on) and registers the hidden uniforms the element needs: the
// integer families for signed and unsigned non-cube samplers unless
// integer textures are sampled natively, the reciprocal size for rectangle
// samplers and the buffer size for buffer samplers. Each element's
// built-in indexes and flat numbers go into the record's sampler elements.
// Non-sampler records are left alone; registration failures leave an
// element's lists as far as they were filled.
void AssignSamplerUnits(RegisterManager* manager, UniformManager* contextManager,
                        uint32_t recordIndex, bool nativeIntegerSampling,
                        uint32_t* nextSamplerUnit);
