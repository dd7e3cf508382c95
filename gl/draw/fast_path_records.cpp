#include "gl/draw/fast_path_records.h"

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"

GLContext* fastPathOwners[kFastPathRecordCount] = {};

namespace {

constexpr const char* kMemberNames[kFastPathMemberCount] = {
    "glNormal3f",  "glNormal3fv", "glVertex2f",  "glVertex2fv",  "glVertex3f",
    "glVertex3fv", "glVertex4f",  "glVertex4fv", "glTexCoord2f", "glTexCoord2fv",
    "glColor3f",   "glColor3fv",  "glColor4f",   "glColor4fv"};

// The members of record R: the exec entries' steps, with the context read
// from owner slot R.
template <int R>
struct Members {
    static GLContext* Owner() { return fastPathOwners[R]; }

    static void Normal3f(GLfloat x, GLfloat y, GLfloat z) {
        const float v[3] = {x, y, z};
        Normal3fv(v);
    }
    static void Normal3fv(const GLfloat* v) {
        GLContext* context = Owner();
        EndDrawConcatenation(context);
        ReplayNormal3f(context, v);
    }
    static void Vertex2f(GLfloat x, GLfloat y) {
        const float v[2] = {x, y};
        ReplayVertex2f(Owner(), v);
    }
    static void Vertex2fv(const GLfloat* v) { ReplayVertex2f(Owner(), v); }
    static void Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
        const float v[3] = {x, y, z};
        ReplayVertex3f(Owner(), v);
    }
    static void Vertex3fv(const GLfloat* v) { ReplayVertex3f(Owner(), v); }
    static void Vertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
        const float v[4] = {x, y, z, w};
        ReplayVertex4f(Owner(), v);
    }
    static void Vertex4fv(const GLfloat* v) { ReplayVertex4f(Owner(), v); }
    static void TexCoord2f(GLfloat s, GLfloat t) {
        const float v[2] = {s, t};
        TexCoord2fv(v);
    }
    static void TexCoord2fv(const GLfloat* v) {
        GLContext* context = Owner();
        EndDrawConcatenation(context);
        ReplayTexCoord2f(context, v);
    }
    static void Color3f(GLfloat r, GLfloat g, GLfloat b) {
        const float v[3] = {r, g, b};
        Color3fv(v);
    }
    static void Color3fv(const GLfloat* v) {
        GLContext* context = Owner();
        EndDrawConcatenation(context);
        ReplayColor3f(context, v);
    }
    static void Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        const float v[4] = {r, g, b, a};
        Color4fv(v);
    }
    static void Color4fv(const GLfloat* v) {
        GLContext* context = Owner();
        EndDrawConcatenation(context);
        ReplayColor4f(context, v);
    }
};

template <typename Fn>
DispatchEntry AsDispatchEntry(Fn* function) {
    return reinterpret_cast<DispatchEntry>(function);
}

struct FastPathRecord {
    GLContext** owner;
    DispatchEntry members[kFastPathMemberCount];
};

template <int R>
constexpr FastPathRecord MakeRecord() {
    using M = Members<R>;
    return {&fastPathOwners[R],
            {AsDispatchEntry(&M::Normal3f), AsDispatchEntry(&M::Normal3fv),
             AsDispatchEntry(&M::Vertex2f), AsDispatchEntry(&M::Vertex2fv),
             AsDispatchEntry(&M::Vertex3f), AsDispatchEntry(&M::Vertex3fv),
             AsDispatchEntry(&M::Vertex4f), AsDispatchEntry(&M::Vertex4fv),
             AsDispatchEntry(&M::TexCoord2f), AsDispatchEntry(&M::TexCoord2fv),
             AsDispatchEntry(&M::Color3f), AsDispatchEntry(&M::Color3fv),
             AsDispatchEntry(&M::Color4f), AsDispatchEntry(&M::Color4fv)}};
}

const FastPathRecord kRecords[kFastPathRecordCount] = {MakeRecord<0>(), MakeRecord<1>()};

}  // namespace

const char* FastPathMemberName(int member) {
    return member >= 0 && member < kFastPathMemberCount ? kMemberNames[member] : nullptr;
}

void ClaimFastPathRecord(GLContext* context) {
    if (!GetBoolSetting(Setting::ZIV_perfThreadSpecificFunctions)) return;
    for (int r = 0; r < kFastPathRecordCount; ++r) {
        const FastPathRecord& record = kRecords[r];
        if (*record.owner != nullptr) continue;
        *record.owner = context;
        context->fastPathRecord = r;
        for (int m = 0; m < kFastPathMemberCount; ++m) {
            const int slot = FindGLSlot(kMemberNames[m]);
            if (slot >= 1) context->execDispatch.slots[slot - 1] = record.members[m];
        }
        return;
    }
}

void ReleaseFastPathRecord(GLContext* context) {
    if (!GetBoolSetting(Setting::ZIV_perfThreadSpecificFunctions)) return;
    for (GLContext*& owner : fastPathOwners) {
        if (owner != context) continue;
        owner = nullptr;
        context->fastPathRecord = -1;
        return;
    }
}
