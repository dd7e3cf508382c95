// A context record with the namespaces that shader, program and label code
// reads, made current on the calling thread, with its debug log drained.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "dri/context_request.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/core/shader_program_object.h"

class ProgramContext {
  public:
    // `directSize` applies to every namespace: 0 puts every name in the hash.
    explicit ProgramContext(uint32_t directSize, int32_t profile = kProfileCompatibility)
        : context_(std::make_unique<GLContext>()) {
        GLContext* c = context_.get();
        c->request.profile = profile;
        InitDebugOutputState(&c->debugOutput, true);
        ProgramNamespace::Create(directSize, c);
        c->currentProgramState = CreateCurrentProgramState();
        bool failed = false;
        c->pipelineNamespaceHolder = CreatePipelineNamespace(directSize, c, &failed);
        c->uniformManager = CreateContextUniformManager(c);
        for (ObjectNamespace** slot : {&c->textures, &c->vertexArrays, &c->buffers, &c->queries,
                                       &c->samplers, &c->framebuffers, &c->renderbuffers,
                                       &c->transformFeedbacks, &c->displayLists, &c->syncs}) {
            *slot = ObjectNamespace::Create(&PlainNamespaceKind(), directSize);
        }
        SetCurrentContext(c);
    }
    ~ProgramContext() {
        GLContext* c = context_.get();
        DestroyCurrentProgramState(
            c, reinterpret_cast<CurrentProgramState**>(&c->currentProgramState));
        ReleasePipelineNamespace(
            c, reinterpret_cast<PipelineNamespaceHolder**>(&c->pipelineNamespaceHolder));
        DestroyContextUniformManager(static_cast<UniformManager*>(c->uniformManager));
        c->uniformManager = nullptr;
        ProgramNamespace::ReleaseHolder(c);
        for (ObjectNamespace* ns :
             {c->textures, c->vertexArrays, c->buffers, c->queries, c->samplers, c->framebuffers,
              c->renderbuffers, c->transformFeedbacks, c->displayLists, c->syncs}) {
            ObjectNamespace::Release(ns, c);
        }
        DestroyDebugOutputState(&c->debugOutput);
    }

    GLContext* get() { return context_.get(); }
    CurrentProgramState* CurrentState() {
        return static_cast<CurrentProgramState*>(context_->currentProgramState);
    }
    // Reads and clears the pending error.
    GLenum TakeError() {
        const GLenum error = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return error;
    }
    // The texts of the logged debug messages, oldest first.
    std::vector<std::string> DrainMessages() {
        std::vector<std::string> texts;
        char text[kMaxDebugMessageLength + 1];
        while (gl::glGetDebugMessageLog(1, sizeof(text), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, text) == 1) {
            texts.emplace_back(text);
        }
        return texts;
    }

  private:
    std::unique_ptr<GLContext> context_;
};

// Sets the object kinds up once per test program.
class ObjectKindsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ManageObjectKinds(1); }
    void TearDown() override { ManageObjectKinds(0); }
};
