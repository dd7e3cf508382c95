// A pass table whose register allocator and payload-size check answer from a
// script, one entry per pipeline run in order, so the compile drivers' width
// and retry decisions can be driven; and a translator that emits nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/pass_table.h"
#include "compiler/translate/il_translator.h"

namespace driver_test {

struct PipelineAnswer {
    uint32_t registers = 16;
    uint32_t pressure = 16;
    uint8_t overBudget = 0;
    // Asks for a new attempt without the payload-size check.
    uint8_t askRetry = 0;
};

struct PipelineRun {
    uint32_t programType;
    uint32_t width;
    uint8_t spill;
    // The register budget and second limit the allocator was given.
    uint32_t budget;
    uint32_t secondLimit;
};

// The answers still to give and the runs seen (both reset per test).
std::vector<PipelineAnswer>& Script();
std::vector<PipelineRun>& Runs();
const BackEndPassTable* ScriptedPassTable();

// An IL translator of the given width with one reference.
ILTranslator* CreateEmptyTranslator(BackendContext* context, uint32_t width, RegisterLayout* layout,
                                    CompilerPlatformRecord platform);

// A driver of the given class whose attempts translate with an empty
// translator of the request's width, so its decisions follow the script.
template <typename Driver>
class WithEmptyTranslator : public Driver {
  public:
    using Driver::Driver;

  protected:
    CompilerStatus CreateAttemptTranslator(const CompileDriver::WidthRequest& request,
                                           RegisterLayout* layout, ILTranslator** out) override {
        *out = CreateEmptyTranslator(const_cast<BackendContext*>(this->backendContext),
                                     request.widthPerHalf, layout, this->platform);
        return kStatusOk;
    }
};

}  // namespace driver_test
