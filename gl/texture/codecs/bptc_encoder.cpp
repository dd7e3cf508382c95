#include "gl/texture/codecs/bptc_encoder.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The half conversion tables, indexed by the sign and exponent of the f32.
struct HalfTables {
    uint16_t base[512];
    uint8_t shift[512];
};

constexpr HalfTables BuildHalfTables() {
    HalfTables t{};
    for (int i = 0; i < 256; ++i) {
        const int e = i - 127;
        uint16_t base;
        uint8_t shift;
        if (e < -24) {
            base = 0;
            shift = 24;
        } else if (e < -14) {
            base = uint16_t(0x0400 >> (-e - 14));
            shift = uint8_t(-e - 1);
        } else if (e <= 15) {
            base = uint16_t((e + 15) << 10);
            shift = 13;
        } else if (e < 128) {
            base = 0x7C00;
            shift = 24;
        } else {
            base = 0x7C00;
            shift = 13;
        }
        t.base[i] = base;
        t.base[i | 0x100] = uint16_t(base | 0x8000);
        t.shift[i] = t.shift[i | 0x100] = shift;
    }
    return t;
}
constexpr HalfTables kHalfTables = BuildHalfTables();

constexpr std::array<int32_t, 4> kBc7Weights = {0, 21, 43, 64};
constexpr std::array<int32_t, 16> kBc6hWeights = {0,  4,  9,  13, 17, 21, 26, 30,
                                                  34, 38, 43, 47, 51, 55, 60, 64};

// Bits first..last of the 128-bit block, least significant first.
class BlockBitField {
  public:
    BlockBitField() = default;
    BlockBitField(uint8_t* block, uint32_t first, uint32_t last)
        : block_(block), first_(first), last_(last) {}
    void Set(uint32_t value) {
        for (uint32_t bit = first_; bit <= last_; ++bit, value >>= 1) {
            uint8_t& byte = block_[bit >> 3];
            byte = uint8_t((byte & ~(1u << (bit & 7))) | (value & 1) << (bit & 7));
        }
    }
    uint32_t Get() const {
        uint32_t value = 0;
        for (uint32_t bit = last_ + 1; bit-- > first_;)
            value = value << 1 | (block_[bit >> 3] >> (bit & 7) & 1);
        return value;
    }
    // Binds an unbound field to the other's block and bits; a bound field
    // takes the other field's value.
    void Assign(const BlockBitField& other) {
        if (block_ == nullptr) {
            *this = other;
        } else {
            Set(other.Get());
        }
    }

  private:
    uint8_t* block_ = nullptr;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
};

// Indices of bitsPerIndex bits from firstBit; index 0 (the anchor) has one
// bit fewer.
class BlockIndexField {
  public:
    BlockIndexField(uint8_t* block, uint32_t firstBit, uint32_t bitsPerIndex)
        : block_(block), first_(firstBit), bits_(bitsPerIndex) {}
    void Set(uint32_t k, uint32_t value) {
        const uint32_t start = k == 0 ? first_ : first_ + k * bits_ - 1;
        const uint32_t count = k == 0 ? bits_ - 1 : bits_;
        BlockBitField(block_, start, start + count - 1).Set(value);
    }

  private:
    uint8_t* block_;
    uint32_t first_;
    uint32_t bits_;
};

class BptcBlockWriter {
  public:
    virtual void WriteIndices(const int32_t* indices) = 0;
    virtual void WriteEndpoints(const float* minimum, const float* maximum) = 0;
    virtual ~BptcBlockWriter() = default;
    // The stored endpoint value of a channel (which: 0 first, 1 second).
    int32_t Endpoint(int channel, int which) const { return endpoint_[which][channel]; }

  protected:
    int32_t endpoint_[2][4] = {};
};

class Bc7BlockWriterBase : public BptcBlockWriter {
  public:
    explicit Bc7BlockWriterBase(uint8_t* block)
        : colourIndices_(block, 66, 2), alphaIndices_(block, 97, 2) {}
    void WriteIndices(const int32_t* indices) override {
        const bool invert[2] = {(indices[0] >> 1 & 1) != 0, (indices[1] >> 1 & 1) != 0};
        for (int c = 0; c < 4; ++c) {
            if (!invert[kIndexSet[c]]) continue;
            const uint32_t a = first_[c].Get(), b = second_[c].Get();
            first_[c].Set(b);
            second_[c].Set(a);
        }
        for (uint32_t k = 0; k < 16; ++k) {
            for (int set = 0; set < 2; ++set) {
                const int32_t index = indices[2 * k + uint32_t(set)];
                const uint32_t stored = uint32_t(invert[set] ? 3 - index : index);
                (set == 0 ? colourIndices_ : alphaIndices_).Set(k, stored);
            }
        }
    }

  protected:
    static constexpr int kIndexSet[4] = {0, 0, 0, 1};
    BlockBitField first_[4];
    BlockBitField second_[4];
    BlockIndexField colourIndices_;
    BlockIndexField alphaIndices_;
};

class Bc7Mode5BlockWriter final : public Bc7BlockWriterBase {
  public:
    explicit Bc7Mode5BlockWriter(uint8_t* block) : Bc7BlockWriterBase(block) {
        BlockBitField(block, 0, 5).Set(0x20);
        static constexpr uint32_t kFirst[4][2] = {{8, 14}, {22, 28}, {36, 42}, {50, 57}};
        static constexpr uint32_t kSecond[4][2] = {{15, 21}, {29, 35}, {43, 49}, {58, 65}};
        for (int c = 0; c < 4; ++c) {
            first_[c].Assign(BlockBitField(block, kFirst[c][0], kFirst[c][1]));
            second_[c].Assign(BlockBitField(block, kSecond[c][0], kSecond[c][1]));
        }
    }
    void WriteEndpoints(const float* minimum, const float* maximum) override {
        for (int c = 0; c < 4; ++c) {
            const float values[2] = {minimum[c], maximum[c]};
            for (int e = 0; e < 2; ++e) {
                float scaled = values[e] * 255.0f;
                scaled = scaled < 0.0f ? 0.0f : (scaled > 255.0f ? 255.0f : scaled);
                int32_t v = int32_t(scaled);
                if (c < 3) v >>= 1;
                endpoint_[e][c] = v;
                (e == 0 ? first_[c] : second_[c]).Set(uint32_t(v));
            }
        }
    }
};

class Bc6hMode11BlockWriter : public BptcBlockWriter {
  protected:
    // The floor quantisation q reads back below the half it came from (1.0
    // would read 0.985); the endpoint whose read-back half lies nearer, q
    // or q + 1, is stored.
    template <typename ReadBack>
    static int32_t NearestEndpoint(int32_t half, int32_t q, int32_t largest, ReadBack readBack) {
        if (q >= largest) return largest;
        const int32_t below = std::abs(half - readBack(q));
        const int32_t above = std::abs(readBack(q + 1) - half);
        return above < below ? q + 1 : q;
    }

  public:
    explicit Bc6hMode11BlockWriter(uint8_t* block) : indices_(block, 65, 4) {
        BlockBitField(block, 0, 4).Set(3);
        for (uint32_t c = 0; c < 3; ++c) {
            first_[c] = BlockBitField(block, 5 + 10 * c, 14 + 10 * c);
            second_[c] = BlockBitField(block, 35 + 10 * c, 44 + 10 * c);
        }
    }
    virtual int32_t QuantizeChannel(float value) const {
        const uint32_t h = FloatToHalfTruncating(value);
        if (h == 0) return 0;
        if (h == 0xFFFF) return 1023;
        const int32_t q = (int32_t(64 * h / 31) - 32) >> 6;
        return NearestEndpoint(int32_t(h), q < 0 ? 0 : q, 1023, [](int32_t e) {
            return ((e == 0 ? 0 : e == 1023 ? 0xFFFF : 64 * e + 32) * 31) >> 6;
        });
    }
    void WriteEndpoints(const float* minimum, const float* maximum) override {
        for (int c = 0; c < 3; ++c) {
            endpoint_[0][c] = QuantizeChannel(minimum[c]);
            endpoint_[1][c] = QuantizeChannel(maximum[c]);
            first_[c].Set(uint32_t(endpoint_[0][c]) & 0x3FF);
            second_[c].Set(uint32_t(endpoint_[1][c]) & 0x3FF);
        }
    }
    void WriteIndices(const int32_t* indices) override {
        const bool invert = (indices[0] >> 3 & 1) != 0;
        if (invert) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t a = first_[c].Get(), b = second_[c].Get();
                first_[c].Set(b);
                second_[c].Set(a);
            }
        }
        for (uint32_t k = 0; k < 16; ++k)
            indices_.Set(k, uint32_t(invert ? 15 - indices[k] : indices[k]));
    }

  private:
    BlockBitField first_[3];
    BlockBitField second_[3];
    BlockIndexField indices_;
};

class Bc6hSignedMode11BlockWriter final : public Bc6hMode11BlockWriter {
  public:
    using Bc6hMode11BlockWriter::Bc6hMode11BlockWriter;
    int32_t QuantizeChannel(float value) const override {
        const uint32_t h = FloatToHalfTruncating(value);
        if (h == 0) return 0;
        if (h == 0x7FFF) return 511;
        const uint32_t magnitude = h & 0x7FFF;
        int32_t q = (int32_t(32 * magnitude / 31) - 32) >> 6;
        q = NearestEndpoint(int32_t(magnitude), q < 0 ? 0 : q, 511, [](int32_t m) {
            return ((m == 0 ? 0 : m >= 511 ? 0x7FFF : 64 * m + 32) * 31) >> 5;
        });
        return (h & 0x8000) ? -q : q;
    }
};

class BptcBlockEncoder {
  public:
    virtual ~BptcBlockEncoder() = default;
    virtual void ComputeIndices() = 0;
    virtual BptcBlockWriter* CreateBlockWriter(uint8_t* block) = 0;
    virtual float InterpolateChannel(int channel, int32_t w0, int32_t w1) const = 0;

    // Every channel's range over the 16 texels. The range is the texels'
    // own: a range widened to reach 1 and 0 would give the float layouts'
    // blocks of values past [0, 1] endpoints no texel has (a block of 5.0
    // and -5.0 read its 5.0 as 1.0). NaN takes no part; a channel of NaN
    // alone spans 0.
    void ComputeChannelRange() {
        for (int c = 0; c < 4; ++c) {
            minimum_[c] = INFINITY;
            maximum_[c] = -INFINITY;
        }
        for (const auto& t : texels_) {
            for (int c = 0; c < 4; ++c) {
                if (t[c] < minimum_[c]) minimum_[c] = t[c];
                if (t[c] > maximum_[c]) maximum_[c] = t[c];
            }
        }
        for (int c = 0; c < 4; ++c)
            if (minimum_[c] > maximum_[c]) minimum_[c] = maximum_[c] = 0.0f;
    }
    float texels_[16][4] = {};
    float minimum_[4] = {};
    float maximum_[4] = {};
    BptcBlockWriter* writer_ = nullptr;
    int32_t indices_[32] = {};

  protected:
    // The walk down a palette: the entry at which the distance stops
    // falling, or the last one when it falls all the way.
    // |r - r'| + |g - g'| + |b - b'|, summed in double precision.
    static float ColourDistance(const float* texel, const float* entry) {
        return float(double(std::fabs(texel[0] - entry[0])) +
                     double(std::fabs(texel[1] - entry[1])) +
                     double(std::fabs(texel[2] - entry[2])));
    }
    // A walk without a bound always takes its first step.
    template <typename Distance>
    static int32_t WalkPalette(int entries, const float* bound, Distance distance) {
        int j = 0;
        float limit = 0.0f;
        if (bound != nullptr) {
            limit = *bound;
        } else {
            limit = distance(0);
            j = 1;
        }
        while (j < entries) {
            const float d = distance(j);
            if (!(d < limit)) break;
            limit = d;
            ++j;
        }
        return j == 0 ? entries - 1 : j - 1;
    }
};

class Bc7BlockEncoder final : public BptcBlockEncoder {
  public:
    BptcBlockWriter* CreateBlockWriter(uint8_t* block) override {
        writer_ = new (&storage_) Bc7Mode5BlockWriter(block);
        return writer_;
    }
    float InterpolateChannel(int channel, int32_t w0, int32_t w1) const override {
        const int32_t e0 = writer_->Endpoint(channel, 0), e1 = writer_->Endpoint(channel, 1);
        const int32_t v = channel < 3 ? (w0 * 2 * e0 + w1 * 2 * e1) >> 6 : (w0 * e0 + w1 * e1) >> 6;
        return float(v) / 255.0f;
    }
    void ComputeIndices() override {
        float palette[4][4];
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 4; ++c)
                palette[j][c] = InterpolateChannel(c, 64 - kBc7Weights[j], kBc7Weights[j]);
        for (int k = 0; k < 16; ++k) {
            const float* t = texels_[k];
            static constexpr float kColourBound = 4.0f, kAlphaBound = 1.0f;
            indices_[2 * k] =
                WalkPalette(4, &kColourBound, [&](int j) { return ColourDistance(t, palette[j]); });
            indices_[2 * k + 1] = WalkPalette(
                4, &kAlphaBound, [&](int j) { return std::fabs(t[3] - palette[j][3]); });
        }
    }

  private:
    alignas(Bc7Mode5BlockWriter) unsigned char storage_[sizeof(Bc7Mode5BlockWriter)];
};

class Bc6hBlockEncoder : public BptcBlockEncoder {
  public:
    BptcBlockWriter* CreateBlockWriter(uint8_t* block) override {
        writer_ = new (&storage_) Bc6hMode11BlockWriter(block);
        return writer_;
    }
    float InterpolateChannel(int channel, int32_t w0, int32_t w1) const override {
        auto unquantise = [](int32_t e) -> int32_t {
            if (e == 0) return 0;
            if (e == 1023) return 0xFFFF;
            return 64 * e + 32;
        };
        const int32_t v = BlendEndpoints(channel, w0, w1, unquantise);
        return HalfToFloat(uint16_t((v * 31) >> 6));
    }
    void ComputeIndices() override {
        float palette[16][3];
        for (int j = 0; j < 16; ++j)
            for (int c = 0; c < 3; ++c)
                palette[j][c] = InterpolateChannel(c, 64 - kBc6hWeights[j], kBc6hWeights[j]);
        for (int k = 0; k < 16; ++k) {
            const float* t = texels_[k];
            indices_[k] =
                WalkPalette(16, nullptr, [&](int j) { return ColourDistance(t, palette[j]); });
        }
    }

  protected:
    // The palette model's blend of the two unquantised endpoints (no
    // rounding term).
    template <typename Unquantise>
    int32_t BlendEndpoints(int channel, int32_t w0, int32_t w1, Unquantise unquantise) const {
        return (w0 * unquantise(writer_->Endpoint(channel, 0)) +
                w1 * unquantise(writer_->Endpoint(channel, 1))) >>
               6;
    }
    alignas(Bc6hMode11BlockWriter) unsigned char storage_[sizeof(Bc6hSignedMode11BlockWriter)];
};

class Bc6hSignedBlockEncoder final : public Bc6hBlockEncoder {
  public:
    BptcBlockWriter* CreateBlockWriter(uint8_t* block) override {
        writer_ = new (&storage_) Bc6hSignedMode11BlockWriter(block);
        return writer_;
    }
    float InterpolateChannel(int channel, int32_t w0, int32_t w1) const override {
        auto unquantise = [](int32_t e) -> int32_t {
            // The stored value is 10-bit two's complement.
            if (e == 0) return 0;
            const int32_t magnitude = e < 0 ? -e : e;
            const int32_t u = magnitude >= 511 ? 0x7FFF : 64 * magnitude + 32;
            return e < 0 ? -u : u;
        };
        const int32_t v = BlendEndpoints(channel, w0, w1, unquantise);
        const int32_t magnitude = ((v < 0 ? -v : v) * 31) >> 5;
        return HalfToFloat(uint16_t((v < 0 ? 0x8000 : 0) | magnitude));
    }
};

}  // namespace

uint16_t FloatToHalfTruncating(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t index = bits >> 23;
    return uint16_t(kHalfTables.base[index] + ((bits & 0x7FFFFF) >> kHalfTables.shift[index]));
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = half >> 10 & 31;
    const uint32_t mantissa = half & 0x3FF;
    float magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        const uint32_t bits = 0x7F800000u | mantissa << 13;
        std::memcpy(&magnitude, &bits, 4);
    } else {
        magnitude = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    }
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= sign;
    float result;
    std::memcpy(&result, &bits, 4);
    return result;
}

void EncodeBptcBlock(uint32_t, uint8_t* block, BlockTexel* texels, const uint8_t* alpha, uint32_t,
                     uint32_t token) {
    if (token < 407 || token > 410) return;
    std::memset(block, 0, 16);
    // The encoder lives in this call's frame: no allocation per block.
    alignas(16) unsigned char storage[sizeof(Bc7BlockEncoder) > sizeof(Bc6hSignedBlockEncoder)
                                          ? sizeof(Bc7BlockEncoder)
                                          : sizeof(Bc6hSignedBlockEncoder)];
    BptcBlockEncoder* encoder;
    if (token <= 408)
        encoder = new (storage) Bc7BlockEncoder();
    else if (token == 409)
        encoder = new (storage) Bc6hSignedBlockEncoder();
    else
        encoder = new (storage) Bc6hBlockEncoder();
    const bool bc7Alpha = token <= 408 && alpha != nullptr;
    for (int k = 0; k < 16; ++k) {
        float* t = encoder->texels_[k];
        t[0] = texels[k].c[0];
        t[1] = texels[k].c[1];
        t[2] = texels[k].c[2] * 2.0f;
        t[3] = bc7Alpha ? float(alpha[k]) / 255.0f : 1.0f;
        if (token == 410) {
            // The unsigned float layout holds neither negative nor infinite
            // values; NaN has no encoding in either float layout.
            for (int c = 0; c < 3; ++c)
                if (!(t[c] >= 0.0f) || std::isinf(t[c])) t[c] = 0.0f;
        } else if (token == 409) {
            for (int c = 0; c < 3; ++c)
                if (std::isnan(t[c])) t[c] = 0.0f;
        }
    }
    BptcBlockWriter* writer = encoder->CreateBlockWriter(block);
    encoder->ComputeChannelRange();
    writer->WriteEndpoints(encoder->minimum_, encoder->maximum_);
    encoder->ComputeIndices();
    writer->WriteIndices(encoder->indices_);
    writer->~BptcBlockWriter();
    encoder->~BptcBlockEncoder();
}
