// The hardware side of context creation and destruction: the limits the
// queries report, the initial fixed-function hardware state, the factory of
// upload-buffer records and the release of everything the hardware side
// owns.
#pragma once

#include <cstdint>

struct GLContext;
struct UploadBuffer;

// Makes, resets and frees the UploadBuffer records of the upload paths.
class UploadBufferFactoryBase {
  public:
    virtual ~UploadBufferFactoryBase() = default;
    virtual void Delete() = 0;
    virtual UploadBuffer* Create() = 0;
    virtual void Destroy(UploadBuffer* buffer) = 0;
};

class UploadBufferFactory : public UploadBufferFactoryBase {
  public:
    // The factory, or null without memory.
    static UploadBufferFactory* New();
    void Delete() override;
    // A record with every field 0 but its persistent-mapping flag and its
    // storage option set; null without memory.
    UploadBuffer* Create() override;
    // Frees a record whose storage its owner has released; null is ignored.
    void Destroy(UploadBuffer* buffer) override;
    // Gives an existing record the values Create gives.
    virtual void Initialise(UploadBuffer* buffer);

    // The context's persistent-storage capability, passed with each upload
    // buffer's storage option to the storage allocation.
    uint8_t persistentStorage = 1;
};

// Stores the hardware limits, takes the device's buffer-class table, creates
// the upload-buffer factory and the performance-query registry (filled with
// the device's counter sets) and presets the fragment variant key. 1, or 0
// when an allocation fails (what was made is released by the teardown).
int InitHwContextLimits(GLContext* context);
// Frees the performance-query registry and the upload-buffer factory.
void ReleaseHwContextRecords(GLContext* context);
// The hardware state of the fixed-function defaults; run at the end of
// context creation.
void InitHwFixedFunctionState(GLContext* context);
// Releases the hardware side in order: registry and factory, program caches,
// hardware context, batch, command buffer, then the context's use of the
// device (the last use destroys it). Returns 1.
int TeardownHwContext(GLContext* context);
