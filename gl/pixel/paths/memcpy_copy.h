// Plain copies between a client image and packed rows of a byte-identical
// layout, under the active pixel-store record (row length, skips,
// alignment, image height, byte swap, row inversion).
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
class PixelOperation;

// The element size GL_*_SWAP_BYTES reverses in a token's pixels: 2 or 4; 0
// for one-byte, bitmap, packed depth-stencil and compressed layouts.
int32_t TokenSwapSize(uint32_t token);

class MemcpyPixelCopy {
  public:
    // Describes the client side: width x height pixels of the token (width
    // and skip pixels times the multiplier), at base under the active store.
    // Returns the byte offset of the first image used (the skip images).
    virtual uint64_t SetClientImage(int32_t width, int32_t height, uint32_t token,
                                    int32_t multiplier, void* base) = 0;
    // Describes the packed side: rows of `pitch` bytes (bits for bitmaps).
    virtual void SetPackedImage(uint32_t token, int32_t pitch, void* address) = 0;
    // Moves the rows; nothing when either side has no address.
    virtual void CopyRows() = 0;
    virtual ~MemcpyPixelCopy() = default;

    GLContext* context;
    int32_t width;
    int32_t rows;
    int32_t swapSize;
    uint32_t sourceToken;
    int32_t sourcePixelBytes;
    int32_t sourceStride;
    uint8_t* source;
    uint32_t destinationToken;
    int32_t destinationPixelBytes;
    int32_t destinationStride;
    uint8_t* destination;

  protected:
    explicit MemcpyPixelCopy(GLContext* context);
    // The client side's description into the given side's fields.
    uint64_t DescribeClient(int32_t width, int32_t height, uint32_t token, int32_t multiplier,
                            void* base, uint32_t* clientToken, int32_t* pixelBytes, int32_t* stride,
                            uint8_t** address);
    // Moves the rows; the client side's token and pixel size give the row
    // bytes.
    void Copy(uint32_t clientToken, int32_t clientBytes);
};

// Client rows into packed rows (DrawPixels, texture uploads).
class MemcpyUnpackCopy : public MemcpyPixelCopy {
  public:
    explicit MemcpyUnpackCopy(GLContext* context) : MemcpyPixelCopy(context) {}
    uint64_t SetClientImage(int32_t width, int32_t height, uint32_t token, int32_t multiplier,
                            void* base) override;
    void SetPackedImage(uint32_t token, int32_t pitch, void* address) override;
    void CopyRows() override;
};

// Packed rows into client rows (ReadPixels, GetTexImage).
class MemcpyPackCopy : public MemcpyPixelCopy {
  public:
    explicit MemcpyPackCopy(GLContext* context) : MemcpyPixelCopy(context) {}
    uint64_t SetClientImage(int32_t width, int32_t height, uint32_t token, int32_t multiplier,
                            void* base) override;
    void SetPackedImage(uint32_t token, int32_t pitch, void* address) override;
    void CopyRows() override;
    // Both sides of a copy out of a mapped attachment: the rectangle clipped
    // to the surface, window-system rows taken bottom-up. 0 inside, 1
    // clipped, 2 nothing left.
    int SetUpFromSurface(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t token,
                         int32_t multiplier, void* clientAddress,
                         const FramebufferAttachment* attachment);
    // The client side of a read job and its rectangle clipped to the job's
    // read surface: a clipped job gets the clipped rectangle, the copier the
    // clipped size and the moved client address. 0 inside, 1 clipped, 2
    // nothing left (nothing else changed).
    int ClipJobRectangle(PixelOperation* job, uint32_t token, int32_t multiplier);

  private:
    // Clips (x, y, w, h) to the attachment's surface into out (x0, y0, x1,
    // y1); a clipped rectangle narrows the copy and moves the client address.
    int ClipClientToSurface(const FramebufferAttachment* attachment, int32_t x, int32_t y,
                            int32_t w, int32_t h, int32_t multiplier, int32_t out[4]);
};
