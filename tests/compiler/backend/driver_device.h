// A device for the compile driver tests, reached through plain types (the
// driver classes include the emitter's headers, which the optimiser's do not
// meet in one file).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compiler/translate/translator_registers.h"

class RegisterLayout;

class BackEndComputeProgram;
class BackEndFragmentProgram;
class BackEndGeometryProgram;
class BackEndProgram;
class BackEndTessControlProgram;
class BackEndVertexProgram;
class ILOptimizer;
struct BackendContext;
struct BackEndPassTable;
struct BackEndPlatformRecord;

namespace driver_test {

class TestDevice {
  public:
    explicit TestDevice(uint32_t family, int32_t clientMode = 0);
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    const BackendContext* Context() const;
    const BackEndPlatformRecord& Platform() const;
    // The limits record the drivers receive.
    const uint32_t* Limits() const;
    void SetCapability(uint32_t byte, uint32_t bit);
    void ClearCapability(uint32_t byte, uint32_t bit);
    // Words of the resource layout row of a program type.
    void SetRowWord(uint32_t programType, uint32_t word, uint32_t value);
    void InstallPasses(const BackEndPassTable* table);
    const BackEndPassTable* InstalledPasses() const;
    BackEndFragmentProgram* NewFragment();
    BackEndVertexProgram* NewVertex();
    BackEndComputeProgram* NewCompute();
    BackEndGeometryProgram* NewGeometry();
    BackEndTessControlProgram* NewTessControl();
    ILOptimizer* Optimizer() const { return optimizer; }

  private:
    ILOptimizer* optimizer = nullptr;
    BackEndPlatformRecord* platform = nullptr;
    BackEndFragmentProgram* fragments[4] = {};
    BackEndVertexProgram* vertices[4] = {};
    BackEndComputeProgram* computes[4] = {};
    BackEndGeometryProgram* geometries[4] = {};
    BackEndTessControlProgram* tessControls[4] = {};
};

// One IL instruction of a test program: the opcode, its destination and up
// to three sources (register type, index, and write mask or swizzle), and
// token bits above the opcode. An immediate source (register type 9) holds
// its value in index, the same in every component; an operand indexed by
// the x of a temporary names that temporary in relative, and an offset
// other than kNone is added to the index as a constant.
struct ILStep {
    static constexpr uint32_t kNone = ~0u;
    struct Operand {
        uint32_t type, index, selects;
        uint32_t relative = kNone;
        uint32_t offset = kNone;
        // A source's second index: the x of this temporary.
        uint32_t secondIndex = kNone;
        // A destination's saturate.
        bool saturate = false;
    };
    uint32_t opcode;
    Operand destination;
    std::vector<Operand> sources;
    uint32_t token = 0;
    // A second destination, for the opcodes that write two (its type kNone
    // when there is none).
    Operand secondDestination = {kNone, 0, 0};
};
using Vec4Words = std::array<uint32_t, 4>;
// Appends the steps to the program's IL.
void AppendSteps(BackEndProgram* program, const std::vector<ILStep>& steps);
// Runs the steps on the IL interpreter from the inputs; the outputs by
// index, or the interpreter's error.
bool InterpretSteps(const std::vector<ILStep>& steps, const std::map<uint32_t, Vec4Words>& inputs,
                    std::map<uint32_t, Vec4Words>* outputs, std::string* error);

// The optimiser's run over the program (as a compile entry does first).
uint32_t RunOptimizer(BackEndProgram* program);

// An empty text when register 0 of address registers 0 to 5 is named in
// every half below the count, none of them is register 0 (the thread's
// header) and no two are alike; else what is wrong.
std::string AddressRegistersApart(const TranslatorRegisterNames::Simd& names, uint32_t halves);

// An empty text when both slots of the Vec4 address registers name all
// eight rows, none of them register 0 and no two alike; else what is wrong.
std::string Vec4AddressRegistersApart(const TranslatorRegisterNames::Vec4& names);

// An empty text when the reply block of the widest message (5 H R registers
// from register 0 of address register 0) is named and holds no other named
// register of the layout; else the first register it shares and its name.
std::string ReplyBlockApart(const TranslatorRegisterNames& names, uint32_t halves,
                            uint32_t registersPerValue);

// One register the layout names for the translators and the group of
// names it belongs to.
struct NamedRegister {
    std::string group;
    uint32_t reg;
};

// Every register the layout names for the fragment, compute and SIMD
// translators (unnamed entries left out), with the IL temporaries' block
// and the two message destinations' extents (2 H R registers each).
std::vector<NamedRegister> NamedRegisters(const RegisterLayout* layout);

// An empty text when every register of the groups is assigned, is not
// register 0 (the thread's header), lies below the layout's register limit
// and belongs to no other group but those allowed for it; else what is
// wrong.
std::string GroupsApart(const RegisterLayout* layout, const std::vector<std::string>& groups,
                        const std::multimap<std::string, std::string>& allowed = {});

}  // namespace driver_test
