// The dispatch slot order, the GL name tables and the static records.
#include "dri/dispatch_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/core/stub_entries.h"
#include "gl/dlist/list_opcodes.h"

namespace {

DispatchEntry Noop() {
    return reinterpret_cast<DispatchEntry>(&NoopEntry);
}

int CountSlots(uint32_t tables) {
    int count = 0;
    for (int i = 0; i < kDispatchSlotCount; ++i) count += (GLSlots()[i].tables & tables) != 0;
    return count;
}

TEST(DispatchRecordsTest, SlotOrderAndCounts) {
    struct Case {
        int slot;
        const char* name;
        const char* signature;
    };
    const Case cases[] = {
        {1, "glNewList", "ii"},   {8, "glBegin", "i"},       {9, "glBitmap", "iiffffp"},
        {12, "glColor3d", "ddd"}, {2, "glEndList", ""},      {336, "glPushClientAttrib", "i"},
        {262, "glGetError", ""},  {276, "glGetString", "i"}, {337, "glActiveShaderProgram", "ii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindGLSlot(c.name), c.slot);
        EXPECT_STREQ(GLSlots()[c.slot - 1].name, c.name);
        EXPECT_STREQ(GLSlots()[c.slot - 1].signature, c.signature);
    }
    EXPECT_EQ(FindGLSlot("glNoSuchFunction"), 0);

    // Slots 337 on are sorted by name in byte order; the unnamed slots close
    // the list.
    std::set<std::string> names;
    int unnamed = 0;
    for (int i = 0; i < kDispatchSlotCount; ++i) {
        const char* name = GLSlots()[i].name;
        if (name == nullptr) {
            ++unnamed;
            continue;
        }
        EXPECT_EQ(unnamed, 0) << name;
        EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
        if (i > kClassicSlotCount) {
            const char* previous = GLSlots()[i - 1].name;
            EXPECT_LT(std::strcmp(previous, name), 0) << name;
        }
    }
    EXPECT_EQ(unnamed, 5);
    EXPECT_EQ(CountSlots(kInDesktop), 1358);
    EXPECT_EQ(CountSlots(kCoreStub), 335);
    EXPECT_EQ(CountSlots(kInEs1), 276);
    EXPECT_EQ(CountSlots(kInEs2), 401);
}

TEST(DispatchRecordsTest, OpenGLESMembershipOfNamedFamilies) {
    struct Case {
        const char* name;
        uint32_t tables;  // of kInDesktop, kInEs1, kInEs2
    };
    const Case cases[] = {
        {"glInsertEventMarkerEXT", kInEs2},
        {"glPopGroupMarkerEXT", kInEs2},
        {"glGetPerfQueryInfoQUELT", kInDesktop | kInEs1 | kInEs2},
        {"glSetPerfQueryConfigQUELT", kInDesktop | kInEs1 | kInEs2},
        {"glVertex3bOES", kInEs1},
        {"glTexCoord2bOES", kInEs1},
        {"glQueryCounterQUELT", kInEs2},
        {"glGetQueryObjecti64vQUELT", kInEs2},
        {"glVertexAttribI4bv", kInDesktop | kInEs2},
        {"glVertexAttribI4sv", kInDesktop},
        {"glGetTexParameterxv", kInEs1},
        {"glGetTexParameterxvOES", kInEs1 | kInEs2},
    };
    for (const Case& c : cases) {
        const int slot = FindGLSlot(c.name);
        ASSERT_NE(slot, 0) << c.name;
        EXPECT_EQ(GLSlots()[slot - 1].tables & (kInDesktop | kInEs1 | kInEs2), c.tables) << c.name;
    }
}

TEST(DispatchRecordsTest, NameTablesNameTheirSlots) {
    struct Case {
        const GLNameRow* table;
        uint32_t tables;
    };
    const Case cases[] = {
        {DesktopNameTable(), kInDesktop}, {Es1NameTable(), kInEs1}, {Es2NameTable(), kInEs2}};
    for (const Case& c : cases) {
        const size_t rows = NameTableRowCount(c.table);
        EXPECT_EQ(rows, static_cast<size_t>(CountSlots(c.tables)));
        int32_t previous = 0;
        for (size_t i = 0; i < rows; ++i) {
            const GLNameRow& row = c.table[i];
            ASSERT_GT(row.offset, previous);
            previous = row.offset;
            EXPECT_EQ(row.terminator, nullptr);
            EXPECT_EQ(FindGLSlot(row.name) * 8, row.offset) << row.name;
        }
    }
    EXPECT_EQ(NameTableRowCount(DesktopNameTable()), 1358u);
    EXPECT_EQ(DesktopNameTable()[0].offset, 8);
    EXPECT_STREQ(DesktopNameTable()[0].name, "glNewList");
}

TEST(DispatchRecordsTest, RecordsHoldExistingEntriesAndNoopElsewhere) {
    const DispatchEntry getError = reinterpret_cast<DispatchEntry>(&gl::glGetError);
    const int errorSlot = FindGLSlot("glGetError");
    // An entry no subsystem provides yet.
    const int beginSlot = FindGLSlot("glAddSwapHintRectWIN");
    const int markerSlot = FindGLSlot("glPushGroupMarkerEXT");
    const DispatchRecord* records[] = {&ExecDispatchRecord(),        &CompileDispatchRecord(),
                                       &CompileExecDispatchRecord(), &Es1DispatchRecord(),
                                       &Es2DispatchRecord(),         &NoopDispatchRecord()};
    for (const DispatchRecord* record : records) {
        EXPECT_EQ(record->header, static_cast<uint64_t>(kClassicSlotCount));
        EXPECT_EQ(record->trailer, nullptr);
        EXPECT_EQ(SlotEntry(*record, beginSlot), Noop());
    }
    for (int i = 0; i < kDispatchSlotCount; ++i) {
        EXPECT_EQ(NoopDispatchRecord().slots[i], Noop());
        if (GLSlots()[i].tables == 0) {
            EXPECT_EQ(ExecDispatchRecord().slots[i], Noop());
        }
    }
    EXPECT_EQ(SlotEntry(ExecDispatchRecord(), errorSlot), getError);
    // The OpenGL ES tables read the error without the desktop prologue.
    const DispatchEntry esGetError = reinterpret_cast<DispatchEntry>(&gl::EsGetError);
    EXPECT_EQ(SlotEntry(Es1DispatchRecord(), errorSlot), esGetError);
    EXPECT_EQ(SlotEntry(Es2DispatchRecord(), errorSlot), esGetError);
    // The debug markers work in OpenGL ES 2/3 only.
    EXPECT_EQ(SlotEntry(ExecDispatchRecord(), markerSlot), Noop());
    EXPECT_NE(SlotEntry(Es2DispatchRecord(), markerSlot), Noop());
}

TEST(DispatchRecordsTest, InvalidOperationStubsReplaceTheRemovedSlotsOnly) {
    DispatchRecord copy = ExecDispatchRecord();
    InstallInvalidOperationStubs(&copy);
    const DispatchEntry stub = reinterpret_cast<DispatchEntry>(&InvalidOperationEntry);
    int changed = 0;
    for (int i = 0; i < kDispatchSlotCount; ++i) {
        const bool stubbed = (GLSlots()[i].tables & kCoreStub) != 0;
        EXPECT_EQ(copy.slots[i] == stub, stubbed) << GLSlots()[i].name;
        changed += copy.slots[i] != ExecDispatchRecord().slots[i];
    }
    EXPECT_EQ(changed, 335);
    for (const char* name : {"glBegin", "glGenLists", "glIsList", "glWindowPos3sv"}) {
        EXPECT_EQ(SlotEntry(copy, FindGLSlot(name)), stub) << name;
    }
    for (const char* name : {"glGetError", "glViewport", "glClear", "glDrawArrays"}) {
        EXPECT_NE(SlotEntry(copy, FindGLSlot(name)), stub) << name;
    }
}

// The three classes of the list-mode records over all slots: recorded
// commands hold their compile and compile-and-execute entries (one per
// command, the same in every alias slot), immediate commands the exec entry
// in both, and the slots desktop contexts do not offer the no-op entry.
TEST(DispatchRecordsTest, ListModeClassesOverAllSlots) {
    const DispatchRecord& exec = ExecDispatchRecord();
    const DispatchRecord& compile = CompileDispatchRecord();
    const DispatchRecord& compileExec = CompileExecDispatchRecord();
    const DispatchEntry stub = reinterpret_cast<DispatchEntry>(&InvalidOperationEntry);
    // The command of a slot name: its own name when it has an opcode, else
    // the name without an extension suffix.
    auto command = [](std::string name) -> std::string {
        if (name == "glColorMaskIndexedEXT") return "glColorMaski";
        if (name == "glDisableIndexedEXT") return "glDisablei";
        if (name == "glEnableIndexedEXT") return "glEnablei";
        if (FindListOpcode(name) >= 0) return name;
        for (const char* suffix : {"ARB", "EXT", "NV", "SUN"}) {
            const size_t n = std::strlen(suffix);
            if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0 &&
                FindListOpcode(name.substr(0, name.size() - n)) >= 0)
                return name.substr(0, name.size() - n);
        }
        return "";
    };
    int recorded = 0, immediate = 0, noop = 0;
    std::map<std::string, std::pair<DispatchEntry, DispatchEntry>> perCommand;
    for (int i = 0; i < kDispatchSlotCount; ++i) {
        const GLSlotInfo& info = GLSlots()[i];
        SCOPED_TRACE(info.name != nullptr ? info.name : "unnamed");
        EXPECT_NE(compile.slots[i], stub);
        EXPECT_NE(compileExec.slots[i], stub);
        if ((info.tables & kInDesktop) == 0) {
            ++noop;
            EXPECT_EQ(exec.slots[i], Noop());
            EXPECT_EQ(compile.slots[i], Noop());
            EXPECT_EQ(compileExec.slots[i], Noop());
            continue;
        }
        const std::string name = command(info.name);
        if (name.empty()) {
            ++immediate;
            EXPECT_EQ(compile.slots[i], exec.slots[i]);
            EXPECT_EQ(compileExec.slots[i], exec.slots[i]);
            continue;
        }
        ++recorded;
        EXPECT_NE(compile.slots[i], exec.slots[i]);
        EXPECT_NE(compileExec.slots[i], exec.slots[i]);
        EXPECT_NE(compile.slots[i], compileExec.slots[i]);
        auto [it, fresh] = perCommand.try_emplace(name, compile.slots[i], compileExec.slots[i]);
        if (!fresh) {
            EXPECT_EQ(it->second.first, compile.slots[i]);
            EXPECT_EQ(it->second.second, compileExec.slots[i]);
        }
    }
    EXPECT_EQ(recorded, 931);
    EXPECT_EQ(immediate, 427);
    EXPECT_EQ(noop, 196);
    EXPECT_EQ(perCommand.size(), 672u);
    // Samples of the immediate class.
    for (const char* name :
         {"glGenLists", "glIsList", "glDeleteLists", "glFeedbackBuffer", "glRenderMode",
          "glReadPixels", "glPixelStorei", "glFinish", "glGetIntegerv", "glVertexPointer",
          "glGenProgramPipelines", "glNewList", "glEndList"}) {
        EXPECT_EQ(SlotEntry(compile, FindGLSlot(name)), SlotEntry(exec, FindGLSlot(name))) << name;
    }
}

// Last in this file: it changes the process-wide no-op record.
TEST(DispatchRecordsTest, ContextlessDeletionTakesOnlyTheNoopDeleteObjectSlot) {
    const int slot = FindGLSlot("glDeleteObjectARB");
    ASSERT_NE(slot, 0);
    const DispatchRecord before = NoopDispatchRecord();
    InstallContextlessObjectDeletion();
    const DispatchEntry installed = SlotEntry(NoopDispatchRecord(), slot);
    EXPECT_EQ(installed, reinterpret_cast<DispatchEntry>(&DeleteObjectWithoutContext));
    for (int i = 1; i <= kDispatchSlotCount; ++i) {
        if (i != slot) {
            EXPECT_EQ(SlotEntry(NoopDispatchRecord(), i), SlotEntry(before, i)) << i;
        }
    }
    EXPECT_NE(SlotEntry(ExecDispatchRecord(), slot), installed);
    // A thread that stored no context of its own deletes nothing.
    reinterpret_cast<void (*)(GLuint)>(installed)(7);
}

}  // namespace
