#include "sim/glsl/arb_cli.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "compiler/backend/shader_container.h"
#include "dri/driver_global_state.h"
#include "dri/frame_buffer_configs.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "os/libdrm_functions.h"
#include "sim/glsl/glsl_native.h"
#include "sim/il/il_listing.h"
#include "sim/kernel/sim_kernel.h"

namespace {

// Family 9's device for any family outside 9 to 12.
uint16_t DeviceOfFamily(uint32_t family) {
    const unsigned id = simk_device_of_family(static_cast<int>(family));
    return static_cast<uint16_t>(id != 0 ? id : SIMK_ID_GEN9);
}

// A context on a simulated device whose PCI tree lives in a fresh
// temporary folder; everything is taken down in reverse order.
class SimContext {
  public:
    explicit SimContext(uint32_t family) {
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
    ~SimContext() {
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
    SimContext(const SimContext&) = delete;
    SimContext& operator=(const SimContext&) = delete;

    GLContext* Get() const { return context_; }

  private:
    std::string root_;
    int fd_ = -1;
    std::shared_ptr<ScreenRecord> screen_;
    FramebufferFormat format_{};
    GLContext* context_ = nullptr;
};

// The compiled program's IL listing, then with `native` its native code;
// false when either is not made.
bool PrintTranslation(GLContext* context, ArbProgram* program, uint32_t family, bool native) {
    ShaderContainer* container = nullptr;
    const uint32_t made = program->kind == 0 ? CreateVertexShaderContainer(2, &container)
                                             : CreateFragmentShaderContainer(2, &container);
    if ((made & 1) == 0) {
        std::printf("IL: none, no container\n");
        return false;
    }
    const ArbTranslationState state = ReadArbTranslationState(context);
    const uint32_t status = program->kind == 0
                                ? static_cast<ArbVertexTranslator*>(program->translator)
                                      ->PrepareAndTranslate(state, container)
                                : static_cast<ArbFragmentTranslator*>(program->translator)
                                      ->PrepareAndTranslate(state, container);
    bool ok = status == 0;
    if (!ok) {
        std::printf("IL: none, translation status %u\n", status);
    } else {
        const sim_il::DecodedProgram decoded = sim_il::DecodeContainer(*container);
        if (!decoded.error.empty()) {
            std::printf("IL: does not decode: %s\n", decoded.error.c_str());
            ok = false;
        } else {
            std::fputs(sim_il::FormatListing(decoded.instructions).c_str(), stdout);
        }
    }
    if (native) {
        if (!ok) {
            std::printf("native code (family %u): none, the program's IL failed\n", family);
        } else {
            std::string text;
            ok = AppendNativeCode(container, family, false, &text);
            std::fputs(text.c_str(), stdout);
        }
    }
    DestroyShaderContainer(&container);
    return ok;
}

}  // namespace

int RunArbProgram(uint32_t kind, const std::string& text, uint32_t family, bool il, bool native) {
    const SimContext sim(family);
    GLContext* context = sim.Get();
    if (context == nullptr) {
        std::fprintf(stderr, "pelo7-glsl: no context on a family %u device\n", family);
        return 2;
    }
    const GLenum target = kind == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    gl::glBindProgramARB(target, 1);
    gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()),
                           text.data());
    const ArbCompileState& compile = context->arbProgramState.compile;
    std::printf("error position: %d\nerror string: %s\n", compile.errorPosition,
                compile.errorString);
    ArbProgram* program = context->arbProgramState.programs[kArbBoundSlot + kind];
    const bool compiled =
        compile.errorPosition < 0 && program != nullptr && context->pendingError == GL_NO_ERROR;
    if (!compiled) return 1;
    if (!il) return 0;
    return PrintTranslation(context, program, family, native) ? 0 : 1;
}
