// Defines the kernels of one kernels_*.def table: include after defining
// PIXEL_KERNEL_TABLE as the table's file name.
#include "gl/pixel/convert/kernel_frame.h"
#include "gl/pixel/convert/normalised_kernels.h"

namespace pixel_convert {
using Dec_UNorm8 = DecodeUNorm8;
using Dec_UNorm16 = DecodeUNorm16;
using Dec_UNorm32 = DecodeUNorm32;
using Dec_SNorm8 = DecodeSNorm8;
using Dec_SNorm16 = DecodeSNorm16;
using Dec_SNorm32 = DecodeSNorm32;
using Dec_Float32 = DecodeFloat32;
using Dec_Float16 = DecodeFloat16Components;
using Dec_Packed16 = DecodePacked16;
using Dec_Packed32 = DecodePacked32;
using Dec_Packed16ThreeFields = DecodePacked16ThreeFields;
using Dec_Packed8ThreeFields = DecodePacked8ThreeFields;
using Dec_R11G11B10F = DecodeR11G11B10F;
using Dec_RGB9E5 = DecodeRGB9E5;
using Enc_UNorm8 = EncodeUNorm8;
using Enc_UNorm16 = EncodeUNorm16;
using Enc_UNorm32 = EncodeUNorm32;
using Enc_SNorm8 = EncodeSNorm8;
using Enc_SNorm16 = EncodeSNorm16;
using Enc_SNorm32 = EncodeSNorm32;
using Enc_Float32 = EncodeFloat32;
using Enc_Float16 = EncodeFloat16Components;
using Enc_Packed16 = EncodePacked16;
using Enc_Packed32 = EncodePacked32;
using Enc_Packed16ThreeFields = EncodePacked16ThreeFields;
using Enc_Packed8ThreeFields = EncodePacked8ThreeFields;
using Enc_R11G11B10F = EncodeR11G11B10F;
using Enc_RGB9E5 = EncodeRGB9E5Word;
}  // namespace pixel_convert

#define PIXEL_KERNEL(name, decoder, variant, clamp, encoder)                   \
    void name(PixelContext* context, const PixelImageDescriptor* source,       \
              const PixelImageDescriptor* destination, const void* parameters, \
              uint32_t clampFlag) {                                            \
        pixel_convert::NormalisedKernel<                                       \
            pixel_convert::Dec_##decoder, pixel_convert::Variant::variant,     \
            pixel_convert::ClampStep::clamp, pixel_convert::Enc_##encoder>(    \
            context, source, destination, parameters, clampFlag);              \
    }
#include PIXEL_KERNEL_TABLE
#undef PIXEL_KERNEL
