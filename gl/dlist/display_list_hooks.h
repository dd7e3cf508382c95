// The display-list hooks of a context: the block word and the functions the
// display-list compiler reaches the context through.
#pragma once

#include <cstdint>

struct BufferStore;
struct DispatchRecord;
struct GLContext;

struct DisplayListHooks {
    uint32_t blockWord;
    void (*initHooks[3])(GLContext* context);
    void (*installedHooks[3])(GLContext* context);
    // Lists executing inside glCallList (0 outside any list): their pixel
    // data is the list's own copy, never a pixel-buffer offset.
    int32_t nestingDepth;
    // 1 while glCallList executes a list, with the list's vertex store (null
    // when the list has none): pointer calls record it and indexed draws read
    // their indices through it.
    uint8_t executing;
    BufferStore* vertexStore;
    // 1 from an array draw's glBegin refused inside glBegin-glEnd to its
    // glEnd: the draw's commands are skipped, as the refused draw would be.
    uint8_t skippingArrayDraw;
    // The draw of the batch-draw nodes, set by the vertex-batch and array-set
    // nodes before them, and the next batch index (an address, or an offset
    // into the list's vertex store).
    void (*batchDraw)(GLContext* context, const uint8_t* node);
    uint64_t indexRead;
    // Makes a table copy of the context the thread's dispatch and the
    // context's current table (glNewList, glEndList).
    void (*installDispatch)(GLContext* context, const DispatchRecord* record);
    // The record whose slots list execution calls: the static exec record.
    const DispatchRecord* execRecord;
};

// Also reads the list block sizes of the settings.
void InitDisplayListHooks(GLContext* context);
void InstallDisplayListHooks(GLContext* context);
// With "ZIV_enableDlistOpt" set, puts the optimising entries into the
// context's compile copy.
void InstallListOptimisation(GLContext* context);
