// A compatibility context with texture, sampler and buffer namespaces, for
// the tests that run the texture entry points directly.
#pragma once

#include <GL/gl.h>

#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_name_entry_points.h"
#include "tests/gl/state/state_fixture.h"

namespace {

class TextureContextTest : public StateSettersTest {
  protected:
    void SetUp() override {
        ManageObjectKinds(1);
        StateSettersTest::SetUp();
        CreateNamespaces();
    }
    void TearDown() override {
        ReleaseNamespaces();
        StateSettersTest::TearDown();
        ManageObjectKinds(0);
    }
    // A new current context of another API with namespaces of its own.
    void Reopen(const Api& api) {
        ReleaseNamespaces();
        MakeCurrent(api);
        CreateNamespaces();
    }

  private:
    void CreateNamespaces() {
        context_->textures = ObjectNamespace::Create(&TextureNamespaceKind(), 64);
        context_->samplers = ObjectNamespace::Create(&SamplerNamespaceKind(), 64);
        context_->buffers = ObjectNamespace::Create(&BufferNamespaceKind(), 64);
    }
    void ReleaseNamespaces() {
        for (GLuint unit = 0; unit < kTextureBindingUnits; ++unit) gl::glBindSampler(unit, 0);
        ReleaseTextureUnitBindings(context_.get());
        ReleaseTextureUnitObjects(context_.get());
        InitTextureBindings(context_.get());
        ObjectNamespace::Release(context_->textures, context_.get());
        ObjectNamespace::Release(context_->samplers, context_.get());
        ObjectNamespace::Release(context_->buffers, context_.get());
        context_->textures = context_->samplers = nullptr;
        context_->buffers = nullptr;
    }
};

}  // namespace
