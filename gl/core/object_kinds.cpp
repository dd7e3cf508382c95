#include "gl/core/object_kinds.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "gl/arb/arb_program.h"
#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/sync_objects.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {
// A kind whose objects are made by code that does not exist yet: it makes
// nothing.
class UnbuiltObjectKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext*, uint32_t) override { return nullptr; }
    void Destroy(GLContext*, void*) override {}
};

class ArbProgramObjectKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateArbProgram(context, context->arbProgramState.creationKind, name, this);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyArbProgram(context, static_cast<ArbProgram*>(object));
    }
};

class ShaderObjectKind : public ObjectKindDescriptor {
  public:
    explicit ShaderObjectKind(GLenum type) : type(type) {}
    void* Create(GLContext* context, uint32_t name) override {
        return CreateShaderObject(this, context, name, type);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyShaderProgramObject(context, object);
    }
    GLenum type;
};

class ProgramObjectKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateProgramObject(this, context, name);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyShaderProgramObject(context, object);
    }
};

class DisplayListKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateDisplayListObject(this, context, name);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyDisplayListObject(this, context, object);
    }
};

class BufferKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return NewBufferObject(context, name, this);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyBufferObject(context, static_cast<BufferObject*>(object));
    }
};

class RenderbufferKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext*, uint32_t name) override { return CreateRenderbuffer(name, this, 1); }
    void Destroy(GLContext* context, void* object) override {
        DestroyRenderbuffer(context, static_cast<Renderbuffer*>(object));
    }
};

class FramebufferKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateFramebuffer(context, name, this);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyFramebuffer(context, static_cast<Framebuffer*>(object));
    }
};

class SyncKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateSyncObject(this, context, name);
    }
    void Destroy(GLContext* context, void* object) override { DestroySyncObject(context, object); }
};

class TransformFeedbackKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateTransformFeedbackObject(this, context, name);
    }
    // Transform feedback objects go by their reference count.
    void Destroy(GLContext*, void*) override {}
};

class VertexArrayKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext* context, uint32_t name) override {
        return CreateVertexArrayObjectForKind(this, context, name);
    }
    void Destroy(GLContext* context, void* object) override {
        DestroyVertexArrayObject(context, static_cast<VertexArrayObject*>(object));
    }
};

class TextureKindDescriptor : public ObjectKindDescriptor {
  public:
    void* Create(GLContext*, uint32_t name) override { return CreateTextureObject(name, 0); }
    void Destroy(GLContext* context, void* object) override {
        ReleaseTextureReference(context, static_cast<TextureObject*>(object));
    }
};

class SamplerKindDescriptor : public ObjectKindDescriptor {
  public:
    void* Create(GLContext*, uint32_t name) override { return CreateSamplerObject(name); }
    void Destroy(GLContext*, void* object) override {
        ReleaseSamplerReference(static_cast<SamplerObject*>(object));
    }
};

// Storage of one descriptor, constructed by ManageObjectKinds(1).
template <class Kind>
struct KindSlot {
    alignas(Kind) unsigned char storage[sizeof(Kind)];
    bool live;
    ObjectKindDescriptor* Get() { return reinterpret_cast<Kind*>(storage); }
    template <class... Args>
    void Build(Args... args) {
        if (!live) new (storage) Kind(args...);
        live = true;
    }
    void TearDown() {
        if (live) reinterpret_cast<Kind*>(storage)->~Kind();
        live = false;
    }
};

KindSlot<RenderbufferKind> g_renderbuffer;
KindSlot<FramebufferKind> g_framebuffer;
KindSlot<VertexArrayKind> g_vertexArray;
KindSlot<ArbProgramObjectKind> g_arbProgram;
KindSlot<UnbuiltObjectKind> g_pipeline;
KindSlot<TextureKindDescriptor> g_texture;
KindSlot<SamplerKindDescriptor> g_sampler;
KindSlot<SyncKind> g_sync;
KindSlot<BufferKind> g_buffer;
KindSlot<ProgramObjectKind> g_program;
KindSlot<TransformFeedbackKind> g_transformFeedback;
KindSlot<DisplayListKind> g_displayList;
KindSlot<ShaderObjectKind> g_vertexShader, g_tessEvaluationShader, g_tessControlShader,
    g_geometryShader, g_fragmentShader, g_computeShader;

KindSlot<ShaderObjectKind>* const kShaderSlots[] = {&g_vertexShader,      &g_tessEvaluationShader,
                                                    &g_tessControlShader, &g_geometryShader,
                                                    &g_fragmentShader,    &g_computeShader};
}  // namespace

ObjectKindDescriptor* GetRenderbufferKind() {
    return g_renderbuffer.Get();
}
ObjectKindDescriptor* GetFramebufferKind() {
    return g_framebuffer.Get();
}
ObjectKindDescriptor* GetBufferKind() {
    return g_buffer.Get();
}
ObjectKindDescriptor* GetVertexArrayObjectKind() {
    return g_vertexArray.Get();
}
ObjectKindDescriptor* GetTransformFeedbackKind() {
    return g_transformFeedback.Get();
}
ObjectKindDescriptor* GetArbProgramKind() {
    return g_arbProgram.Get();
}
ObjectKindDescriptor* GetTextureKindDescriptor() {
    return g_texture.Get();
}
ObjectKindDescriptor* GetSamplerKindDescriptor() {
    return g_sampler.Get();
}
ObjectKindDescriptor* GetDisplayListKind() {
    return g_displayList.Get();
}
ObjectKindDescriptor* GetProgramKind() {
    return g_program.Get();
}
ObjectKindDescriptor* GetPipelineKind() {
    return g_pipeline.Get();
}
ObjectKindDescriptor* GetSyncKind() {
    return g_sync.Get();
}
ObjectKindDescriptor* GetVertexShaderKind() {
    return g_vertexShader.Get();
}
ObjectKindDescriptor* GetFragmentShaderKind() {
    return g_fragmentShader.Get();
}
ObjectKindDescriptor* GetGeometryShaderKind() {
    return g_geometryShader.Get();
}
ObjectKindDescriptor* GetTessControlShaderKind() {
    return g_tessControlShader.Get();
}
ObjectKindDescriptor* GetTessEvaluationShaderKind() {
    return g_tessEvaluationShader.Get();
}
ObjectKindDescriptor* GetComputeShaderKind() {
    return g_computeShader.Get();
}

GLenum ShaderKindType(const ObjectKindDescriptor* descriptor) {
    for (auto* slot : kShaderSlots) {
        if (slot->live && slot->Get() == descriptor) {
            return reinterpret_cast<ShaderObjectKind*>(slot->storage)->type;
        }
    }
    return 0;
}

void ManageObjectKinds(int phase) {
    if (phase == 1) {
        g_vertexArray.Build();
        g_arbProgram.Build();
        g_pipeline.Build();
        g_texture.Build();
        g_sampler.Build();
        g_sync.Build();
        g_renderbuffer.Build();
        g_framebuffer.Build();
        g_buffer.Build();
        g_program.Build();
        g_transformFeedback.Build();
        g_displayList.Build();
        // Shader types in set-up order: vertex, tessellation evaluation and
        // control, geometry, fragment, compute.
        const GLenum types[] = {0x8B31, 0x8E87, 0x8E88, 0x8DD9, 0x8B30, 0x91B9};
        for (int i = 0; i < 6; ++i) kShaderSlots[i]->Build(types[i]);
    } else if (phase == 0) {
        for (auto* slot : kShaderSlots) slot->TearDown();
        g_displayList.TearDown();
        g_transformFeedback.TearDown();
        g_vertexArray.TearDown();
        g_arbProgram.TearDown();
        g_pipeline.TearDown();
        g_texture.TearDown();
        g_sampler.TearDown();
        g_sync.TearDown();
        g_renderbuffer.TearDown();
        g_framebuffer.TearDown();
        g_buffer.TearDown();
        g_program.TearDown();
    }
}

void* CreateDisplayListObject(const ObjectKindDescriptor* descriptor, GLContext*, uint32_t name) {
    auto* object =
        static_cast<DisplayListObject*>(AllocateMemoryNoThrow(sizeof(DisplayListObject), kNoThrow));
    if (object == nullptr) return nullptr;
    std::memset(object, 0, sizeof(*object));
    object->name = name;
    object->descriptor = descriptor;
    object->references = 1;
    return object;
}

void DestroyDisplayListObject(const ObjectKindDescriptor*, GLContext* context, void* object) {
    if (object == nullptr) return;
    auto* list = static_cast<DisplayListObject*>(object);
    ReleaseDisplayListBuffer(context, list->gpuBuffer);
    list->gpuBuffer = nullptr;
    ReleaseDisplayListStorage(list);
    FreeMemory(object);
}

void FreeBlockChain(uint8_t* first) {
    while (first != nullptr) {
        uint8_t* next = nullptr;
        std::memcpy(&next, first, sizeof(next));
        FreeMemory(first);
        first = next;
    }
}

void ReleaseDisplayListBuffer(GLContext* context, BufferStore* buffer) {
    if (buffer == nullptr) return;
    if (context != nullptr) BufferStore::Release(context, buffer);
    delete buffer;
}

void ReleaseDisplayListStorage(DisplayListObject* object) {
    for (uint8_t*& chain : object->chains) {
        FreeBlockChain(chain);
        chain = nullptr;
    }
    FreeMemory(object->label);
    object->label = nullptr;
}

void* CreateTransformFeedbackObject(const ObjectKindDescriptor*, GLContext* context,
                                    uint32_t name) {
    auto* object = static_cast<TransformFeedbackObject*>(
        AllocateMemoryNoThrow(sizeof(TransformFeedbackObject), kNoThrow));
    if (object == nullptr) {
        if (context != nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    InitTransformFeedbackObject(object, context, name);
    return object;
}

void ReleaseTransformFeedbackReference(GLContext*, void* object) {
    TransformFeedbackObject::Release(static_cast<TransformFeedbackObject*>(object));
}

char** TransformFeedbackLabelSlot(void* object) {
    return &static_cast<TransformFeedbackObject*>(object)->label;
}
