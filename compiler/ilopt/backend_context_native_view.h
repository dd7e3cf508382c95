// The device's back-end context as the native code emitter reads it: its
// capability bits are the compile-option flags the emitter tests.
#pragma once

#include "compiler/ilopt/backend_context.h"
#include "compiler/native/emitter_interfaces.h"

class BackendContextNativeView : public NativeBackendContextView {
  public:
    explicit BackendContextNativeView(const BackendContext* context) : context(context) {}
    const uint8_t* CompileOptionFlags() const override { return context->capabilities; }

  private:
    const BackendContext* context;
};
