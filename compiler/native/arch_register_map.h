// Architecture-register numbers per core family, and the pass-context record
// the emitter hands to the compile drivers.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/native_instruction.h"

class ArchRegisterMap : public CompilerObject {
  public:
    ~ArchRegisterMap() override = default;
    // The 8-bit register number of class regClass, index index.
    virtual uint32_t Encode(uint32_t regClass, uint32_t index) const;
    virtual CompilerStatus Initialise() { return kStatusOk; }

    int64_t referenceCount = 0;

  protected:
    explicit ArchRegisterMap(int32_t classFamily) : family(classFamily) {}
    int32_t family;
};

class ArchRegisterMap9 : public ArchRegisterMap {
  public:
    ArchRegisterMap9() : ArchRegisterMap(9) {}
};
class ArchRegisterMap10 : public ArchRegisterMap {
  public:
    ArchRegisterMap10() : ArchRegisterMap(10) {}
};
class ArchRegisterMap11 : public ArchRegisterMap {
  public:
    ArchRegisterMap11() : ArchRegisterMap(11) {}
};

// Status 2 for a core family other than 9-12 and next, 4 without memory.
CompilerStatus CreateArchRegisterMap(ArchRegisterMap** out, const PlatformRecord& platform);
void ReleaseArchRegisterMapRef(ArchRegisterMap** slot);

class PassContextObject : public CompilerObject {
  public:
    virtual CompilerStatus Initialise() { return kStatusOk; }
    void SetValue(uint32_t v) { value = v; }
    void SetFactor(uint32_t f) { factor = f; }

    int64_t referenceCount = 0;
    uint32_t value = 0;
    uint32_t factor = 1;
};

CompilerStatus CreatePassContextObject(uint32_t ignored, uint32_t value, PassContextObject** out);
void ReleasePassContextObjectRef(PassContextObject** slot);
