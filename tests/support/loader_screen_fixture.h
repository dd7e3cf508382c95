// pelo7_dri.so opened through the test loader, with a screen on a simulated
// device, a 32 x 32 drawable of its first config and the contexts a test
// binds on it. Fixtures that drive GL through the loader derive from this.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

class LoaderScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader_.Open(PELO7_DRI_PATH)) << loader_.Error();
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
    }
    void TearDown() override {
        CloseScreen();
        loader_.Close();
        pci_.reset();
    }

    // A new simulated device of `deviceId` with a screen and the drawable.
    // Call through ASSERT_NO_FATAL_FAILURE.
    void OpenScreen(uint16_t deviceId = SIMK_ID_GEN9) {
        fd_ = pci_->OpenDevice(deviceId);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        TestLoader::SetDrawableSize(32, 32);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
    }

    // Unbinds the last bound context and drops the contexts, the drawable
    // and the screen.
    void CloseScreen() {
        if (!contexts_.empty()) loader_.Core()->unbindContext(contexts_.back());
        for (ContextWrapper* context : contexts_) loader_.Core()->destroyContext(context);
        contexts_.clear();
        if (drawable_ != nullptr) loader_.Core()->destroyDrawable(drawable_);
        if (screen_ != nullptr) loader_.Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        drawable_ = nullptr;
        screen_ = nullptr;
        configs_ = nullptr;
    }

    // Creates and binds a context of the DRI API (0 OpenGL, 2 OpenGL ES 2,
    // 3 core) with the attribute pairs createContextAttribs takes.
    void Bind(int api, std::vector<uint32_t> attributes) {
        unsigned error = 0;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(
            screen_, api, configs_[0], nullptr, static_cast<unsigned>(attributes.size() / 2),
            attributes.data(), &error, nullptr);
        ASSERT_NE(context, nullptr) << error;
        contexts_.push_back(context);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
    }

    TestLoader loader_;
    std::unique_ptr<SimulatedPci> pci_;
    int fd_ = -1;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
    Drawable* drawable_ = nullptr;
    std::vector<ContextWrapper*> contexts_;
};
