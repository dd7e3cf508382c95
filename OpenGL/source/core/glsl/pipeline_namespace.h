// Labels of program pipeline objects, looked up through the context's
// pipeline namespace holder.
#pragma once

#include <cstdint>

struct PipelineNamespaceHolder;

struct PipelineNamespace {
    // The pipeline's label, "" when it has none, or the pending label of a
    // generated name; null when the name was never generated (or the holder
    // has no namespace).
    static const char* GetLabel(PipelineNamespaceHolder* holder, uint32_t name);
    // Replaces or removes (null text) the label and takes the text; false,
    // leaving the text with the caller, when the name was never generated.
    static bool SetLabel(PipelineNamespaceHolder* holder, uint32_t name, char* text);
};
