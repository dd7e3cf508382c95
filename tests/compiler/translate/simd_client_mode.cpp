// A program whose optimiser answers a given client mode, kept apart from the
// tests that include the native instruction headers.
#include "tests/compiler/translate/simd_client_mode.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/il_optimizer.h"

namespace simd_test {

struct ClientModeProgram::Parts {
    explicit Parts(int32_t mode) : optimizer(mode), program(&optimizer, 2, 0) {}
    ILOptimizer optimizer;
    BackEndProgram program;
};

ClientModeProgram::ClientModeProgram(int32_t mode) : parts_(new Parts(mode)) {
    ok_ = parts_->program.Initialize() == kStatusOk;
}
ClientModeProgram::~ClientModeProgram() {
    delete parts_;
}
BackEndProgram* ClientModeProgram::get() {
    return &parts_->program;
}

}  // namespace simd_test
