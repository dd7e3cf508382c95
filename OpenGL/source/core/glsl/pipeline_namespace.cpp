#include "OpenGL/source/core/glsl/pipeline_namespace.h"

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "gl/core/object_namespace.h"

const char* PipelineNamespace::GetLabel(PipelineNamespaceHolder* holder, uint32_t name) {
    if (holder == nullptr || holder->pipelines == nullptr) return nullptr;
    return ObjectNamespace::GetLabel(holder->pipelines, name);
}

bool PipelineNamespace::SetLabel(PipelineNamespaceHolder* holder, uint32_t name, char* text) {
    if (holder == nullptr || holder->pipelines == nullptr) return false;
    return ObjectNamespace::SetLabel(holder->pipelines, name, text);
}
