// `__oclProtocol`: the table through which an OpenCL runtime asks for the
// GPU storage of GL buffer objects, renderbuffers and textures of the
// calling thread's current context (or the default context), so that it can
// open the same storage. The GL side describes and flushes; it keeps
// ownership.
#pragma once

#include <cstdint>

#include "gl/core/buffer_store.h"
#include "gl/core/renderbuffer.h"
#include "gl/texture/texture_storage.h"

// The record a sharing slot fills; the runtime sets the name and the flush
// requests.
struct OclSharingRecord {
    uint32_t name;                           // GL object name
    uint8_t bufferFlushRequest;              // 1: slot 1 flushes and waits after the export
    SharedStoreHandle buffer;                // filled by slot 1
    RenderbufferSharingRecord renderbuffer;  // filled by slot 2
    TextureSharingRecord texture;            // filled by slot 3
    uint8_t imageFlushRequest;               // 1: slots 2 and 3 flush and wait after the export
    uint32_t formatCode;                     // written by slot 2
};

// Format code of a renderbuffer whose attachment has no format id.
inline constexpr uint32_t kOclUnknownFormatCode = 199;

using OclVersionFn = int (*)();
using OclShareFn = bool (*)(void* unused0, void* unused1, void* unused2, OclSharingRecord* record);

struct OclProtocolTable {
    OclVersionFn version;
    OclShareFn shareBuffer;
    OclShareFn shareRenderbuffer;
    OclShareFn shareTexture;
    OclShareFn noWork[3];
};

extern "C" __attribute__((visibility("default"))) const OclProtocolTable __oclProtocol;
