// Operand and instruction records that the ARB program parsers build, and
// their encoding into the 32-bit ARB instruction stream that the
// translation to IL reads.
#pragma once

#include <cstdint>
#include <memory>

class ArbSymbol;

struct ArbOperand {
    ArbSymbol* binding = nullptr;
    bool hasSelector = false;  // a swizzle or write mask was applied
    bool scalar = false;       // the swizzle had one component
    int32_t swizzle[4] = {0, 1, 2, 3};
    bool negate = false;
    int32_t writeMask[4] = {1, 1, 1, 1};

    // 4 when w is written, else 3 for z, 2 for y, 1 for x, else 0.
    int MaskExtent() const;
    bool IsRelative() const;
};
using ArbOperandPtr = std::unique_ptr<ArbOperand>;

inline constexpr uint32_t kArbArithmetic = 0;
inline constexpr uint32_t kArbTextureKind = 1;

// Stream words and register file codes.
inline constexpr uint32_t kArbStreamHeader = 0xFFFF0000;
inline constexpr uint32_t kArbStreamEnd = 0x0000FFFF;
inline constexpr uint32_t kArbFileNone = 0;
inline constexpr uint32_t kArbFileOutput = 1;
inline constexpr uint32_t kArbFileTemporary = 2;
inline constexpr uint32_t kArbFileParameter = 3;
inline constexpr uint32_t kArbFileAttribute = 4;
inline constexpr uint32_t kArbFileAddress = 6;
inline constexpr uint32_t kArbFileRelative = 7;

// SWZ extended selectors; a negative code negates the component.
inline constexpr int32_t kArbSelectZero = 0;
inline constexpr int32_t kArbSelectOne = 1;
inline constexpr int32_t kArbSelectX = 2;

// Texture targets.
inline constexpr uint32_t kArbTarget1D = 0;
inline constexpr uint32_t kArbTarget2D = 1;
inline constexpr uint32_t kArbTargetRect = 2;
inline constexpr uint32_t kArbTarget3D = 3;
inline constexpr uint32_t kArbTargetCube = 4;

class ArbInstruction {
  public:
    ArbInstruction(uint32_t opcode, uint32_t kind, ArbOperandPtr destination, ArbOperandPtr s0,
                   ArbOperandPtr s1 = nullptr, ArbOperandPtr s2 = nullptr);
    virtual ~ArbInstruction();
    ArbInstruction(const ArbInstruction&) = delete;
    ArbInstruction& operator=(const ArbInstruction&) = delete;

    // Writes the record's words at `out`; returns WordCount().
    int Encode(uint32_t* out) const;
    int WordCount() const;

    uint32_t Opcode() const { return opcode_; }
    uint32_t Kind() const { return kind_; }
    const ArbOperand* Destination() const { return destination_.get(); }
    const ArbOperand* Source(int i) const { return sources_[i].get(); }
    int SourceCount() const { return sourceCount_; }

  protected:
    virtual int ExtraWords(uint32_t* /*out*/) const { return 0; }
    virtual int ExtraWordCount() const { return 0; }

  private:
    uint32_t opcode_;
    uint32_t kind_;
    ArbOperandPtr destination_;
    ArbOperandPtr sources_[3];
    int sourceCount_;
};

class ArbVectorInstruction : public ArbInstruction {
  public:
    ~ArbVectorInstruction() override;
    ArbVectorInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr source)
        : ArbInstruction(opcode, kArbArithmetic, std::move(destination), std::move(source)) {}
};

class ArbBinaryInstruction : public ArbInstruction {
  public:
    ~ArbBinaryInstruction() override;
    ArbBinaryInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr s0,
                         ArbOperandPtr s1)
        : ArbInstruction(opcode, kArbArithmetic, std::move(destination), std::move(s0),
                         std::move(s1)) {}
};

class ArbTernaryInstruction : public ArbInstruction {
  public:
    ~ArbTernaryInstruction() override;
    ArbTernaryInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr s0,
                          ArbOperandPtr s1, ArbOperandPtr s2)
        : ArbInstruction(opcode, kArbArithmetic, std::move(destination), std::move(s0),
                         std::move(s1), std::move(s2)) {}
};

class ArbSwizzleInstruction : public ArbInstruction {
  public:
    ~ArbSwizzleInstruction() override;
    ArbSwizzleInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr source,
                          const int32_t selectors[4]);
    const int32_t* Selectors() const { return selectors_; }

  protected:
    int ExtraWords(uint32_t* out) const override;
    int ExtraWordCount() const override { return 4; }

  private:
    int32_t selectors_[4];
};

class ArbTextureInstruction : public ArbInstruction {
  public:
    ~ArbTextureInstruction() override;
    ArbTextureInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr source,
                          uint32_t unit, uint32_t target, bool shadow)
        : ArbInstruction(opcode, kArbTextureKind, std::move(destination), std::move(source)),
          unit_(unit),
          target_(target),
          shadow_(shadow) {}
    uint32_t Unit() const { return unit_; }
    uint32_t Target() const { return target_; }
    bool Shadow() const { return shadow_; }

  protected:
    int ExtraWords(uint32_t* out) const override;
    int ExtraWordCount() const override { return 2; }

  private:
    uint32_t unit_;
    uint32_t target_;
    bool shadow_;
};

class ArbKillInstruction : public ArbInstruction {
  public:
    ~ArbKillInstruction() override;
    ArbKillInstruction(uint32_t opcode, ArbOperandPtr source)
        : ArbInstruction(opcode, kArbTextureKind, nullptr, std::move(source)) {}
};

class ArbAddressLoadInstruction : public ArbInstruction {
  public:
    ~ArbAddressLoadInstruction() override;
    ArbAddressLoadInstruction(uint32_t opcode, ArbOperandPtr destination, ArbOperandPtr source)
        : ArbInstruction(opcode, kArbArithmetic, std::move(destination), std::move(source)) {}
};

// One destination word; one source word, two for a relatively addressed one.
uint32_t EncodeArbDestination(const ArbOperand& operand);
int EncodeArbSource(const ArbOperand& operand, uint32_t* out);

// Writes the stream header, every record's words and the terminator; returns
// the word count (2 plus the records' word counts).
template <typename List>
int EncodeArbStream(const List& instructions, uint32_t* out) {
    int n = 0;
    out[n++] = kArbStreamHeader;
    for (const auto& instruction : instructions) n += instruction->Encode(out + n);
    out[n++] = kArbStreamEnd;
    return n;
}
