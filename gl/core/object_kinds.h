// Object-kind descriptors: how an object namespace makes and frees the
// objects of one GL object kind. One process-wide instance per kind, set up
// and taken down by ManageObjectKinds.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

class ObjectKindDescriptor {
  public:
    virtual ~ObjectKindDescriptor() = default;
    // The new object named `name`, or null.
    virtual void* Create(GLContext* context, uint32_t name) = 0;
    virtual void Destroy(GLContext* context, void* object) = 0;
};

ObjectKindDescriptor* GetRenderbufferKind();
ObjectKindDescriptor* GetFramebufferKind();
ObjectKindDescriptor* GetBufferKind();
ObjectKindDescriptor* GetVertexArrayObjectKind();
ObjectKindDescriptor* GetTransformFeedbackKind();
ObjectKindDescriptor* GetArbProgramKind();
ObjectKindDescriptor* GetTextureKindDescriptor();
ObjectKindDescriptor* GetSamplerKindDescriptor();
ObjectKindDescriptor* GetDisplayListKind();
ObjectKindDescriptor* GetProgramKind();
ObjectKindDescriptor* GetPipelineKind();
ObjectKindDescriptor* GetSyncKind();
ObjectKindDescriptor* GetVertexShaderKind();
ObjectKindDescriptor* GetFragmentShaderKind();
ObjectKindDescriptor* GetGeometryShaderKind();
ObjectKindDescriptor* GetTessControlShaderKind();
ObjectKindDescriptor* GetTessEvaluationShaderKind();
ObjectKindDescriptor* GetComputeShaderKind();

// The GL shader type a shader descriptor passes to its objects; 0 for a
// descriptor of another kind.
GLenum ShaderKindType(const ObjectKindDescriptor* descriptor);

// 1 sets every descriptor up, 0 takes them down; other values do nothing.
void ManageObjectKinds(int phase);

// A compiled display list: the first blocks of its four chains (commands,
// client data, vertex data, index data) and the GPU buffer of its vertex data.
struct BufferStore;
struct DisplayListObject {
    void* link;  // 0
    uint32_t name;
    const ObjectKindDescriptor* descriptor;
    int32_t references;  // the namespace's, plus one per running call
    char* label;
    uint8_t* chains[4];
    BufferStore* gpuBuffer;
};
static_assert(sizeof(DisplayListObject) == 80);

// Frees every block of a display-list block chain (each block starts with the
// pointer to the next).
void FreeBlockChain(uint8_t* first);

void* CreateDisplayListObject(const ObjectKindDescriptor* descriptor, GLContext* context,
                              uint32_t name);
void DestroyDisplayListObject(const ObjectKindDescriptor* descriptor, GLContext* context,
                              void* object);
// Frees what a display list holds; the object itself stays.
void ReleaseDisplayListStorage(DisplayListObject* object);
// Drops the GPU storage of a list's vertex store (when there is a context to
// give it back to) and frees the store.
void ReleaseDisplayListBuffer(GLContext* context, BufferStore* buffer);

void* CreateTransformFeedbackObject(const ObjectKindDescriptor* descriptor, GLContext* context,
                                    uint32_t name);
