#include "sim/glsl/arb_session.h"

#include <stdlib.h>

#include <filesystem>

#include "compiler/backend/shader_container.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"

namespace {

uint16_t DeviceOfFamily(uint32_t family) {
    const unsigned id = simk_device_of_family(static_cast<int>(family));
    return static_cast<uint16_t>(id != 0 ? id : SIMK_ID_GEN9);
}

}  // namespace

SimArbContext::SimArbContext(uint32_t family) {
    if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
    if (GetDriverGlobalState().defaultContext == nullptr) ManageDriverGlobalState(1);
    ManageObjectKinds(1);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "pelo7-glsl-arb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const uint16_t device = DeviceOfFamily(family);
    if (simk_write_pci_fixture(root_.c_str(), "0000:00:02.0", device, 3) != 0) return;
    simk_set_pci_root(root_.c_str());
    fd_ = simk_open_device(device);
    if (fd_ < 0) return;
    screen_ = std::make_shared<ScreenRecord>();
    screen_->fd = fd_;
    DriverLockGuard lock;
    if (!InitScreen(screen_.get())) return;
    context_ = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
    if (context_ != nullptr) SetCurrentContext(context_);
}

SimArbContext::~SimArbContext() {
    if (context_ != nullptr) {
        SetCurrentContext(nullptr);
        DriverLockGuard lock;
        DestroyGLContext(context_);
    }
    screen_.reset();
    if (fd_ >= 0) simk_close_device(fd_);
    simk_set_pci_root(nullptr);
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    ManageObjectKinds(0);
}

uint32_t TranslateArbProgram(GLContext* context, ArbProgram* program, ShaderContainer** container) {
    *container = nullptr;
    const uint32_t made = program->kind == 0 ? CreateVertexShaderContainer(2, container)
                                             : CreateFragmentShaderContainer(2, container);
    if ((made & 1) == 0) {
        if (*container != nullptr) DestroyShaderContainer(container);
        *container = nullptr;
        return 1;
    }
    const ArbTranslationState state = ReadArbTranslationState(context);
    return program->kind == 0 ? static_cast<ArbVertexTranslator*>(program->translator)
                                    ->PrepareAndTranslate(state, *container)
                              : static_cast<ArbFragmentTranslator*>(program->translator)
                                    ->PrepareAndTranslate(state, *container);
}
