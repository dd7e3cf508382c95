// Send-message descriptors: pure packing of the 32-bit descriptor that tells a
// shared unit what a message asks of it.
#pragma once

#include <cstdint>
#include <optional>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/native_instruction.h"

// A family-12 data-port entry: message type and packing variant ('A'-'S').
struct DataPortEntry {
    uint32_t messageType;
    char variant;
};

class SendDescriptorBuilder : public CompilerObject {
  public:
    ~SendDescriptorBuilder() override = default;

    virtual uint32_t BuildFunctionDescriptor(uint32_t mlen, uint32_t rlen, uint32_t flag,
                                             uint32_t function) const;
    virtual uint32_t BuildGatewayDescriptor(uint32_t mlen, uint32_t rlen, uint32_t mode,
                                            uint32_t notify, uint32_t subfunction) const;
    virtual uint32_t BuildReturnBufferWriteDescriptor(uint32_t mlen, uint32_t rlen, uint32_t eot,
                                                      uint32_t kind, uint32_t offset,
                                                      uint32_t perSlot, uint32_t flag) const;
    virtual uint32_t BuildReturnBufferReadDescriptor(uint32_t mlen, uint32_t rlen, uint32_t eot,
                                                     uint32_t kind, uint32_t offset,
                                                     uint32_t perSlot, uint32_t flagA,
                                                     uint32_t flagB) const;
    virtual uint32_t BuildSpawnerDescriptor(uint32_t resourceBit, uint32_t opcode,
                                            uint32_t resource, uint32_t requestType,
                                            uint32_t eot) const;
    virtual uint32_t BuildSpawnerDescriptorFull(uint32_t mlen, uint32_t rlen, uint32_t header,
                                                uint32_t eot, uint32_t resource,
                                                uint32_t requestType, uint32_t opcode) const;
    virtual uint32_t BuildTarget8Descriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                            uint32_t fieldA, uint32_t ignored, uint32_t fieldB,
                                            uint32_t fieldC, uint32_t bti) const;
    virtual uint32_t BuildDataReadDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                             uint32_t operation, uint32_t control, uint32_t flag,
                                             uint32_t target, uint32_t bti) const;
    virtual uint32_t BuildDataWriteDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                              uint32_t category, uint32_t eot, uint32_t operation,
                                              uint32_t target, uint32_t control,
                                              uint32_t bti) const;
    // bit30 is used from family 11 on.
    virtual uint32_t BuildRenderTargetWriteDescriptor(uint32_t mlen, uint32_t header, uint32_t eot,
                                                      uint32_t control, uint32_t bti,
                                                      uint32_t bit30 = 0) const;
    // bit30 and bit31 are used from family 11 on.
    virtual uint32_t BuildSamplerDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                            uint32_t simdMode, uint32_t messageType,
                                            uint32_t sampler, uint32_t bti, uint32_t bit30 = 0,
                                            uint32_t bit31 = 0) const;
    virtual uint32_t BuildSamplerDescriptorB(uint32_t mlen, uint32_t rlen, uint32_t header,
                                             uint32_t simdMode, uint32_t messageType,
                                             uint32_t sampler, uint32_t bti, uint32_t bit30 = 0,
                                             uint32_t bit31 = 0) const;
    virtual uint32_t BuildSamplerHeaderWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                            uint32_t e) const;
    virtual uint32_t BuildGatewayDescriptorEot(uint32_t mlen, uint32_t rlen, uint32_t eot,
                                               uint32_t mode, uint32_t notify,
                                               uint32_t subfunction) const;
    virtual uint32_t BuildInterpolatorDescriptor(uint32_t mlen, uint32_t rlen, uint32_t bit11,
                                                 uint32_t bit16, uint32_t messageType,
                                                 uint32_t bit14) const;
    virtual uint32_t BuildInterpolatorSampleDescriptor(uint32_t mlen, uint32_t rlen, uint32_t bit11,
                                                       uint32_t bit16, uint32_t messageType,
                                                       uint32_t bit14, uint32_t sample) const;
    virtual uint32_t BuildInterpolatorOffsetDescriptor(uint32_t mlen, uint32_t rlen, uint32_t bit11,
                                                       uint32_t bit16, uint32_t messageType,
                                                       uint32_t bit14, uint32_t xOffset,
                                                       uint32_t yOffset) const;
    virtual CompilerStatus Initialise() { return kStatusOk; }
    virtual uint32_t BuildScratchReadDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                                uint32_t eot, uint32_t bit16, uint32_t fieldA,
                                                uint32_t blockSize, uint32_t offset) const;
    virtual uint32_t BuildScratchWriteDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header,
                                                 uint32_t eot, uint32_t bit16, uint32_t fieldA,
                                                 uint32_t blockSize, uint32_t offset) const;
    virtual uint32_t BuildReturnBufferAtomicDescriptor(uint32_t mlen, uint32_t rlen, uint32_t eot,
                                                       uint32_t kind, uint32_t offset,
                                                       uint32_t flag) const;
    virtual uint32_t BuildReturnBufferAtomicIndexedDescriptor(uint32_t mlen, uint32_t rlen,
                                                              uint32_t eot, uint32_t index,
                                                              uint32_t offset, uint32_t flag) const;
    // The payload messages of the return-buffer unit (families 11 and
    // later): 7 (write) or 8 (read) in bits 0-3, the message word in 4-14,
    // the per-slot byte in bit 15, the channel-mask byte in bit 17, a header.
    virtual uint32_t BuildPayloadMessageDescriptor(uint32_t mlen, uint32_t rlen, uint32_t eot,
                                                   bool read, uint32_t word, uint32_t channelMask,
                                                   uint32_t perSlot) const;
    // The block messages of the system-thread routine: 16-byte blocks at the
    // block that header dword 2 names, of the given message type (writes;
    // reads are type 0), block-size code in the control bits 13:8.
    virtual uint32_t BuildBlockReadDescriptor(uint32_t rlen, uint32_t header, uint32_t blockSize,
                                              uint32_t bti) const;
    virtual uint32_t BuildBlockWriteDescriptor(uint32_t mlen, uint32_t header, uint32_t messageType,
                                               uint32_t blockSize, uint32_t bti) const;
    virtual std::optional<DataPortEntry> LookupDataWrite(uint32_t target, uint32_t operation) const;
    virtual std::optional<DataPortEntry> LookupDataRead(uint32_t target, uint32_t operation) const;

    int32_t Family() const { return family; }

    int64_t referenceCount = 0;

  protected:
    explicit SendDescriptorBuilder(int32_t classFamily) : family(classFamily) {}
    int32_t family;
};

class SendDescriptorBuilder9 : public SendDescriptorBuilder {
  public:
    explicit SendDescriptorBuilder9(int32_t classFamily = 9) : SendDescriptorBuilder(classFamily) {}
};
class SendDescriptorBuilder10 : public SendDescriptorBuilder9 {
  public:
    explicit SendDescriptorBuilder10(int32_t classFamily = 10)
        : SendDescriptorBuilder9(classFamily) {}
};
class SendDescriptorBuilder11 : public SendDescriptorBuilder10 {
  public:
    explicit SendDescriptorBuilder11(int32_t classFamily = 11)
        : SendDescriptorBuilder10(classFamily) {}
};
class SendDescriptorBuilder12 : public SendDescriptorBuilder11 {
  public:
    SendDescriptorBuilder12() : SendDescriptorBuilder11(12) {}
};

// The common fields: message length 28:25, response length 24:20, header 19,
// end of thread 31.
uint32_t DescriptorHeader(uint32_t mlen, uint32_t rlen, uint32_t header, uint32_t eot);

// Packs a family-12 data-port message of the given variant; reads pass eot 0.
uint32_t PackDataPortVariant(char variant, uint32_t mlen, uint32_t rlen, uint32_t header,
                             uint32_t eot, uint32_t messageType, uint32_t control, uint32_t flag,
                             uint32_t bti);

// Return-buffer descriptors of the family-11 encoders (bits 3:0 = 7 or 8).
uint32_t BuildReturnBufferOpcode7Descriptor(uint32_t ignored, uint32_t mlen, uint32_t rlen,
                                            uint32_t eot, uint32_t offset, uint32_t bit17,
                                            uint32_t bit15);
uint32_t BuildReturnBufferOpcode8Descriptor(uint32_t ignored, uint32_t mlen, uint32_t rlen,
                                            uint32_t eot, uint32_t offset, uint32_t bit17,
                                            uint32_t bit15);

// Core families 9-12 and next (next takes the family-11 class); status 2 for
// any other family, 4 without memory.
CompilerStatus CreateSendDescriptorBuilder(SendDescriptorBuilder** out,
                                           const PlatformRecord& platform);
void ReleaseSendDescriptorBuilderRef(SendDescriptorBuilder** slot);
