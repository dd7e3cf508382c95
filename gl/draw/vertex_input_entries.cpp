#include "gl/draw/vertex_input_entries.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_entries.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"

namespace {

struct NamedEntry {
    const char* name;
    VertexInputEntry entry;
};

template <typename Fn>
VertexInputEntry Entry(Fn* function) {
    return reinterpret_cast<VertexInputEntry>(function);
}

const NamedEntry kEntries[] = {
#include "gl/draw/immediate_attribute_names.inc"
    {"glBegin", Entry(&gl::glBegin)},
    {"glEnd", Entry(&gl::glEnd)},
    {"glPrimitiveRestartNV", Entry(&gl::glPrimitiveRestartNV)},
    {"glIndexd", Entry(&gl::glIndexd)},
    {"glIndexdv", Entry(&gl::glIndexdv)},
    {"glIndexf", Entry(&gl::glIndexf)},
    {"glIndexfv", Entry(&gl::glIndexfv)},
    {"glIndexi", Entry(&gl::glIndexi)},
    {"glIndexiv", Entry(&gl::glIndexiv)},
    {"glIndexs", Entry(&gl::glIndexs)},
    {"glIndexsv", Entry(&gl::glIndexsv)},
    {"glIndexub", Entry(&gl::glIndexub)},
    {"glIndexubv", Entry(&gl::glIndexubv)},
    {"glGenVertexArrays", Entry(&gl::glGenVertexArrays)},
    {"glGenVertexArraysOES", Entry(&gl::glGenVertexArrays)},
    {"glBindVertexArray", Entry(&gl::glBindVertexArray)},
    {"glBindVertexArrayOES", Entry(&gl::glBindVertexArray)},
    {"glDeleteVertexArrays", Entry(&gl::glDeleteVertexArrays)},
    {"glDeleteVertexArraysOES", Entry(&gl::glDeleteVertexArrays)},
    {"glIsVertexArray", Entry(&gl::glIsVertexArray)},
    {"glIsVertexArrayOES", Entry(&gl::glIsVertexArray)},
    {"glVertexPointer", Entry(&gl::glVertexPointer)},
    {"glNormalPointer", Entry(&gl::glNormalPointer)},
    {"glColorPointer", Entry(&gl::glColorPointer)},
    {"glSecondaryColorPointer", Entry(&gl::glSecondaryColorPointer)},
    {"glSecondaryColorPointerEXT", Entry(&gl::glSecondaryColorPointer)},
    {"glFogCoordPointer", Entry(&gl::glFogCoordPointer)},
    {"glFogCoordPointerEXT", Entry(&gl::glFogCoordPointer)},
    {"glTexCoordPointer", Entry(&gl::glTexCoordPointer)},
    {"glEdgeFlagPointer", Entry(&gl::glEdgeFlagPointer)},
    {"glIndexPointer", Entry(&gl::glIndexPointer)},
    {"glPointSizePointerOES", Entry(&gl::glPointSizePointerOES)},
    {"glVertexAttribPointer", Entry(&gl::glVertexAttribPointer)},
    {"glVertexAttribPointerARB", Entry(&gl::glVertexAttribPointer)},
    {"glVertexAttribIPointer", Entry(&gl::glVertexAttribIPointer)},
    {"glVertexAttribIPointerEXT", Entry(&gl::glVertexAttribIPointer)},
    {"glVertexAttribLPointer", Entry(&gl::glVertexAttribLPointer)},
    {"glEnableClientState", Entry(&gl::glEnableClientState)},
    {"glDisableClientState", Entry(&gl::glDisableClientState)},
    {"glEnableVertexAttribArray", Entry(&gl::glEnableVertexAttribArray)},
    {"glEnableVertexAttribArrayARB", Entry(&gl::glEnableVertexAttribArray)},
    {"glDisableVertexAttribArray", Entry(&gl::glDisableVertexAttribArray)},
    {"glDisableVertexAttribArrayARB", Entry(&gl::glDisableVertexAttribArray)},
    {"glClientActiveTexture", Entry(&gl::glClientActiveTexture)},
    {"glClientActiveTextureARB", Entry(&gl::glClientActiveTexture)},
    {"glLockArraysEXT", Entry(&gl::glLockArraysEXT)},
    {"glUnlockArraysEXT", Entry(&gl::glUnlockArraysEXT)},
    {"glVertexAttribDivisor", Entry(&gl::glVertexAttribDivisor)},
    {"glVertexAttribDivisorARB", Entry(&gl::glVertexAttribDivisor)},
    {"glPrimitiveRestartIndex", Entry(&gl::glPrimitiveRestartIndex)},
    {"glPrimitiveRestartIndexNV", Entry(&gl::glPrimitiveRestartIndex)},
    {"glInterleavedArrays", Entry(&gl::glInterleavedArrays)},
    {"glMaterialf", Entry(&gl::glMaterialf)},
    {"glMateriali", Entry(&gl::glMateriali)},
    {"glMaterialx", Entry(&gl::glMaterialx)},
    {"glMaterialxOES", Entry(&gl::glMaterialx)},
    {"glMaterialfv", Entry(&gl::glMaterialfv)},
    {"glMaterialiv", Entry(&gl::glMaterialiv)},
    {"glMaterialxv", Entry(&gl::glMaterialxv)},
    {"glMaterialxvOES", Entry(&gl::glMaterialxv)},
    {"glPatchParameteri", Entry(&gl::glPatchParameteri)},
    {"glPatchParameteriEXT", Entry(&gl::glPatchParameteri)},
    {"glPatchParameterfv", Entry(&gl::glPatchParameterfv)},
    {"glDrawArrays", Entry(&gl::glDrawArrays)},
    {"glDrawElements", Entry(&gl::glDrawElements)},
    {"glDrawElementsBaseVertex", Entry(&gl::glDrawElementsBaseVertex)},
    {"glDrawElementsBaseVertexEXT", Entry(&gl::glDrawElementsBaseVertex)},
    {"glDrawElementsBaseVertexOES", Entry(&gl::glDrawElementsBaseVertex)},
    {"glDrawRangeElements", Entry(&gl::glDrawRangeElements)},
    {"glDrawRangeElementsEXT", Entry(&gl::glDrawRangeElements)},
    {"glDrawRangeElementsBaseVertex", Entry(&gl::glDrawRangeElementsBaseVertex)},
    {"glDrawElementsInstanced", Entry(&gl::glDrawElementsInstanced)},
    {"glDrawElementsInstancedARB", Entry(&gl::glDrawElementsInstanced)},
    {"glDrawElementsInstancedEXT", Entry(&gl::glDrawElementsInstanced)},
    {"glDrawElementsInstancedBaseVertex", Entry(&gl::glDrawElementsInstancedBaseVertex)},
    {"glDrawElementsInstancedBaseInstance", Entry(&gl::glDrawElementsInstancedBaseInstance)},
    {"glDrawElementsInstancedBaseVertexBaseInstance",
     Entry(&gl::glDrawElementsInstancedBaseVertexBaseInstance)},
    {"glDrawArraysInstanced", Entry(&gl::glDrawArraysInstanced)},
    {"glDrawArraysInstancedARB", Entry(&gl::glDrawArraysInstanced)},
    {"glDrawArraysInstancedEXT", Entry(&gl::glDrawArraysInstanced)},
    {"glDrawArraysInstancedBaseInstance", Entry(&gl::glDrawArraysInstancedBaseInstance)},
    {"glMultiDrawArrays", Entry(&gl::glMultiDrawArrays)},
    {"glMultiDrawArraysEXT", Entry(&gl::glMultiDrawArrays)},
    {"glMultiDrawElements", Entry(&gl::glMultiDrawElements)},
    {"glMultiDrawElementsEXT", Entry(&gl::glMultiDrawElements)},
    {"glMultiDrawElementsBaseVertex", Entry(&gl::glMultiDrawElementsBaseVertex)},
    {"glProvokingVertex", Entry(&gl::glProvokingVertex)},
    {"glProvokingVertexEXT", Entry(&gl::glProvokingVertex)},
};

}  // namespace

VertexInputEntry FindVertexInputEntry(const char* name) {
    static const std::unordered_map<std::string_view, VertexInputEntry> kByName = [] {
        std::unordered_map<std::string_view, VertexInputEntry> map;
        for (const NamedEntry& e : kEntries) map.emplace(e.name, e.entry);
        return map;
    }();
    const auto it = kByName.find(name);
    return it != kByName.end() ? it->second : FindTransformFeedbackEntry(name);
}
