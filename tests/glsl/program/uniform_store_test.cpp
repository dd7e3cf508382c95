// The store behind the uniform setters against recording stage instances:
// the checks, the storage kinds, and the three ways a row reaches a stage
// (the constant area in one piece or spread, an instance's own copy).
#include "OpenGL/source/core/glsl/program/uniform_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

namespace {

constexpr uint32_t kInvalidValue = 0x0501, kInvalidOperation = 0x0502;
constexpr uint64_t kOne = 1;

// Records immediate constant updates; answers as an active or idle instance.
class RecordingInstance : public ImmediateConstantWriter {
  public:
    bool UpdateConstantImmediate(uint32_t byteOffset, const uint32_t row[4]) override {
        offsets.push_back(byteOffset);
        rows.emplace_back(row, row + 4);
        return active;
    }
    bool active = false;
    std::vector<uint32_t> offsets;
    std::vector<std::vector<uint32_t>> rows;
};

class UniformStoreTest : public ::testing::Test {
  public:
    // Adds a uniform of `elements` records with `slotsPerElement` slots each;
    // the first location.
    int32_t Add(int32_t componentType, int32_t columns, int32_t elements, int32_t kind,
                int32_t slotsPerElement = 1) {
        const int32_t first = static_cast<int32_t>(manager.uniforms.size());
        for (int32_t e = 0; e < elements; ++e) {
            UniformRecord r;
            r.key = "u" + std::to_string(first);
            r.componentType = componentType;
            r.columns = columns;
            r.elementCount = elements;
            r.elementIndex = e;
            r.firstSlot = static_cast<int32_t>(manager.slots.size());
            for (int32_t s = 0; s < slotsPerElement; ++s) {
                UniformStorageSlot slot;
                slot.kind = kind;
                manager.slots.push_back(slot);
            }
            manager.uniforms.push_back(r);
        }
        return first;
    }
    // Gives every slot of the location's element one location of that mode.
    void Place(int32_t location, uint32_t mode, uint64_t target, uint8_t contiguous = 1) {
        UniformRecord* r = manager.Record(location);
        r->singleStage = 1;
        const int32_t slots = location + 1 < static_cast<int32_t>(manager.uniforms.size())
                                  ? manager.Record(location + 1)->firstSlot - r->firstSlot
                                  : static_cast<int32_t>(manager.slots.size()) - r->firstSlot;
        for (int32_t s = 0; s < slots; ++s) {
            locations.emplace_back();
            StageConstantLocation& l = locations.back();
            l.mode = mode;
            l.target = target + 4 * s;
            l.stageBit = 64;
            l.contiguous = contiguous;
            for (int c = 0; c < 6; ++c) l.componentWords[c] = static_cast<int32_t>(target) + 6 - c;
            manager.slots[r->firstSlot + s].stageBit = 64;
            manager.slots[r->firstSlot + s].location = &l;
        }
    }
    UniformPushTarget Target() {
        UniformPushTarget t;
        t.constantArea = area.data();
        t.constantWords = area.size();
        t.graphicsDirty = &graphics;
        t.computeDirty = &compute;
        t.immediate = &instance;
        t.instanceConstantsChanged = &constantsChanged;
        return t;
    }
    template <typename T>
    UniformStoreResult Store(int32_t location, UniformBaseType type, int32_t n,
                             std::vector<T> values, int32_t count = 1) {
        return StoreUniform(&manager, location, type, n, values.data(), count, Target());
    }
    uint32_t Word(int32_t location, int c = 0) {
        return manager.slots[manager.Record(location)->firstSlot].current[c];
    }

    UniformManager manager;
    std::vector<StageConstantLocation> locations = std::vector<StageConstantLocation>();
    std::vector<uint32_t> area = std::vector<uint32_t>(64, 0);
    uint32_t graphics = 0, compute = 0;
    uint8_t constantsChanged = 0;
    RecordingInstance instance;

    void SetUp() override { locations.reserve(32); }
};

TEST_F(UniformStoreTest, EveryCheckInItsOrder) {
    const int32_t f = Add(kTypeFloat, 1, 1, 0);
    const int32_t v = Add(kTypeFloat, 4, 3, 0);
    const int32_t s = Add(kTypeInt, 1, 1, 5);
    const int32_t image = Add(kTypeInt, 1, 1, 6);
    const struct {
        const char* what;
        int32_t location;
        UniformBaseType type;
        int32_t n;
        int32_t count;
        int32_t value;
        uint32_t error;
        bool mismatch;
    } cases[] = {
        {"location below 0", -2, UniformBaseType::kFloat, 1, 1, 0, kInvalidOperation, false},
        {"location past the table", 99, UniformBaseType::kFloat, 1, 1, 0, kInvalidOperation, false},
        {"int setter on a float", f, UniformBaseType::kInt, 1, 1, 0, kInvalidOperation, true},
        {"vector size", f, UniformBaseType::kFloat, 2, 1, 0, kInvalidOperation, false},
        {"negative count", f, UniformBaseType::kFloat, 1, -1, 0, kInvalidValue, false},
        {"count 2 on a non-array", f, UniformBaseType::kFloat, 1, 2, 0, kInvalidOperation, false},
        {"sampler unit 96", s, UniformBaseType::kInt, 1, 1, 96, kInvalidValue, false},
        {"sampler unit -1", s, UniformBaseType::kInt, 1, 1, -1, kInvalidValue, false},
        {"image unit 8", image, UniformBaseType::kInt, 1, 1, 8, kInvalidValue, false},
        {"uint setter on a sampler", s, UniformBaseType::kUnsignedInt, 1, 1, 1, kInvalidOperation,
         true},
        {"sampler unit 95", s, UniformBaseType::kInt, 1, 1, 95, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> values(8, c.value);
        const UniformStoreResult r =
            StoreUniform(&manager, c.location, c.type, c.n, values.data(), c.count, Target());
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.typeMismatch, c.mismatch ? 1 : 0) << c.what;
        if (c.error != 0 && c.location >= 0 && c.location < 99) {
            EXPECT_EQ(manager.Record(c.location)->locked, -1) << c.what;  // still no value
        }
    }
    EXPECT_EQ(Word(s), 95u);
    // Count 0 stores nothing but marks the record set.
    EXPECT_EQ(Store<float>(v, UniformBaseType::kFloat, 4, {1, 2, 3, 4}, 0).error, 0u);
    EXPECT_EQ(manager.Record(v)->locked, 1);
    EXPECT_EQ(Word(v), 0u);
    // Five elements at element 1 of three write elements 1 and 2 only.
    std::vector<float> five(20);
    for (int i = 0; i < 20; ++i) five[i] = static_cast<float>(i + 1);
    EXPECT_EQ(Store(v + 1, UniformBaseType::kFloat, 4, five, 5).error, 0u);
    float got = 0;
    std::memcpy(&got, &manager.slots[manager.Record(v + 2)->firstSlot].current[3], 4);
    EXPECT_EQ(got, 8.0f);
    EXPECT_EQ(Word(v), 0u);
    // An empty manager refuses every location.
    UniformManager empty;
    float one = 1;
    EXPECT_EQ(StoreUniform(&empty, 0, UniformBaseType::kFloat, 1, &one, 1, Target()).error,
              kInvalidOperation);
}

TEST_F(UniformStoreTest, BooleansFromEveryBaseType) {
    const int32_t b = Add(kTypeBool, 1, 1, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Store<int32_t>(b, UniformBaseType::kInt, 1, {5}).error, 0u);
    EXPECT_EQ(Word(b), 0xFFFFFFFFu);
    Store<int32_t>(b, UniformBaseType::kInt, 1, {0});
    EXPECT_EQ(Word(b), 0u);
    Store<float>(b, UniformBaseType::kFloat, 1, {nan});
    EXPECT_EQ(Word(b), 0xFFFFFFFFu);
    Store<float>(b, UniformBaseType::kFloat, 1, {-0.0f});
    EXPECT_EQ(Word(b), 0u);
    Store<float>(b, UniformBaseType::kFloat, 1, {2.5f});
    // The double setters are for double uniforms alone: the value is kept.
    const UniformStoreResult refused = Store<double>(b, UniformBaseType::kDouble, 1, {0.0});
    EXPECT_EQ(refused.error, kInvalidOperation);
    EXPECT_EQ(refused.typeMismatch, 1);
    EXPECT_EQ(Word(b), 0xFFFFFFFFu);
}

TEST_F(UniformStoreTest, ConstantAreaRowsMarkTheirStageOnlyOnAChange) {
    const int32_t v = Add(kTypeFloat, 3, 1, 0);
    Place(v, 0, 8);
    EXPECT_EQ(Store<float>(v, UniformBaseType::kFloat, 3, {1, 2, 3}).stateBits, 0u);
    float got[3];
    std::memcpy(got, &area[8], 12);
    EXPECT_EQ(got[2], 3.0f);
    EXPECT_EQ(graphics, 64u);
    graphics = 0;
    Store<float>(v, UniformBaseType::kFloat, 3, {1, 2, 3});
    EXPECT_EQ(graphics, 0u);  // unchanged

    // Spread components: each to its own word, a NaN always rewritten.
    const int32_t spread = Add(kTypeFloat, 2, 1, 0);
    Place(spread, 0, 20, 0);  // components 0 and 1 at words 26 and 25
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Store<float>(spread, UniformBaseType::kFloat, 2, {nan, 0.0f});
    EXPECT_EQ(graphics, 64u);
    EXPECT_TRUE(std::isnan(*reinterpret_cast<float*>(&area[26])));
    graphics = 0;
    Store<float>(spread, UniformBaseType::kFloat, 2, {nan, -0.0f});
    EXPECT_EQ(graphics, 64u);  // the NaN again; -0.0 equals 0.0
    EXPECT_EQ(area[25], 0u);

    // With a compute stage the compute word is marked.
    const int32_t c = Add(kTypeInt, 1, 1, 1);
    Place(c, 0, 40);
    UniformPushTarget t = Target();
    t.compute = 1;
    int32_t seven = 7;
    StoreUniform(&manager, c, UniformBaseType::kInt, 1, &seven, 1, t);
    EXPECT_EQ(compute, 64u);
    EXPECT_EQ(area[40], 7u);
}

TEST_F(UniformStoreTest, ImmediateRowsAndTheirFallback) {
    const int32_t v = Add(kTypeFloat, 2, 1, 0);
    uint32_t copy[4] = {};
    Place(v, 1, reinterpret_cast<uintptr_t>(copy));
    manager.slots[manager.Record(v)->firstSlot].location->immediateOffset = 48;
    // An active instance writes the row every time, changed or not.
    instance.active = true;
    Store<float>(v, UniformBaseType::kFloat, 2, {1, 2});
    Store<float>(v, UniformBaseType::kFloat, 2, {1, 2});
    EXPECT_EQ(instance.offsets, (std::vector<uint32_t>{48, 48}));
    EXPECT_EQ(graphics, 64u);
    // An idle one gets its own copy changed and the instance bits.
    instance.active = false;
    graphics = 0;
    const UniformStoreResult r = Store<float>(v, UniformBaseType::kFloat, 2, {3, 4});
    EXPECT_EQ(r.stateBits, (kOne << 43) | (kOne << 53));
    EXPECT_EQ(constantsChanged, 1);
    EXPECT_EQ(graphics, 0u);
    float got = 0;
    std::memcpy(&got, &copy[1], 4);
    EXPECT_EQ(got, 4.0f);
    constantsChanged = 0;
    EXPECT_EQ(Store<float>(v, UniformBaseType::kFloat, 2, {3, 4}).stateBits, 0u);
    EXPECT_EQ(constantsChanged, 0);
}

TEST_F(UniformStoreTest, DoublesTakeTwoSlotsAndImagesMarkOnlyAChange) {
    const int32_t d = Add(kTypeGlDouble, 3, 1, 4, 2);
    Place(d, 0, 0);
    EXPECT_EQ(Store<double>(d, UniformBaseType::kDouble, 3, {1.5, 2.5, 3.5}).error, 0u);
    double got[3];
    std::memcpy(got, &area[0], 16);
    std::memcpy(&got[2], &area[4], 8);
    EXPECT_EQ(got[0], 1.5);
    EXPECT_EQ(got[1], 2.5);
    EXPECT_EQ(got[2], 3.5);
    EXPECT_EQ(graphics, 64u);

    const int32_t image = Add(kTypeInt, 1, 1, 6);
    EXPECT_EQ(Store<int32_t>(image, UniformBaseType::kInt, 1, {0}).stateBits, 0u);  // unchanged
    EXPECT_EQ(Store<int32_t>(image, UniformBaseType::kInt, 1, {3}).stateBits,
              (kOne << 46) | (kOne << 56));
    EXPECT_EQ(Word(image), 3u);

    const int32_t s = Add(kTypeInt, 1, 2, 5);
    EXPECT_EQ(Store<int32_t>(s, UniformBaseType::kInt, 1, {0, 0}, 2).samplerChanged, 0);
    EXPECT_EQ(Store<int32_t>(s, UniformBaseType::kInt, 1, {0, 4}, 2).samplerChanged, 1);
    EXPECT_EQ(Word(s + 1), 4u);
}

// A matrix uniform of C columns and R rows: R slots per element (two per
// row for doubles), at least the C columns it stores.
int32_t AddMatrix(UniformStoreTest* t, int32_t columns, int32_t rows, int32_t elements,
                  bool doubles) {
    const int32_t first = t->Add(doubles ? kTypeGlDouble : kTypeFloat, columns, elements,
                                 doubles ? 4 : 0, doubles ? 2 * rows : rows);
    for (int32_t e = 0; e < elements; ++e) t->manager.Record(first + e)->rows = rows;
    return first;
}

TEST_F(UniformStoreTest, MatrixRowsAndTheirChecks) {
    const int32_t m = AddMatrix(this, 2, 3, 1, false);  // mat2x3
    const float values[6] = {1, 2, 3, 4, 5, 6};
    // Slot c holds column c, one component per row.
    auto at = [&](int32_t c, int r) {
        float v = 0;
        std::memcpy(&v, &manager.slots[manager.Record(m)->firstSlot + c].current[r], 4);
        return v;
    };
    ASSERT_EQ(StoreUniformMatrix(&manager, m, false, 2, 3, values, 1, false, Target()).error, 0u);
    EXPECT_EQ((std::vector<float>{at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(1, 2)}),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(StoreUniformMatrix(&manager, m, false, 2, 3, values, 1, true, Target()).error, 0u);
    EXPECT_EQ((std::vector<float>{at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(1, 2)}),
              (std::vector<float>{1, 3, 5, 2, 4, 6}));

    const int32_t array = AddMatrix(this, 2, 2, 3, false);  // mat2[3]
    const int32_t dm = AddMatrix(this, 2, 2, 1, true);      // dmat2
    const int32_t vec = Add(kTypeFloat, 4, 1, 0);
    std::vector<float> many(64, 1.0f);
    const struct {
        const char* what;
        int32_t location;
        bool doubles;
        int32_t columns, rows, count;
        uint32_t error;
    } cases[] = {
        {"3x2 on a 2x3", m, false, 3, 2, 1, kInvalidOperation},
        {"2x2 on a 2x3", m, false, 2, 2, 1, kInvalidOperation},
        {"negative count", m, false, 2, 3, -1, kInvalidValue},
        {"count 4 on three elements", array, false, 2, 2, 4, kInvalidOperation},
        {"count 2 at the last element", array + 2, false, 2, 2, 2, kInvalidOperation},
        {"count 3 at the first element", array, false, 2, 2, 3, 0},
        {"float setter on a dmat2", dm, false, 2, 2, 1, kInvalidOperation},
        {"double setter on a mat2", array, true, 2, 2, 1, kInvalidOperation},
        {"mat4 on a vec4", vec, false, 4, 4, 1, kInvalidOperation},
        {"location past the table", 999, false, 2, 2, 1, kInvalidOperation},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreUniformMatrix(&manager, c.location, c.doubles, c.columns, c.rows,
                                     many.data(), c.count, false, Target())
                      .error,
                  c.error)
            << c.what;
    }
}

TEST_F(UniformStoreTest, DoubleMatrixRowsPadWithZeroUnlessTransposed) {
    const int32_t m = AddMatrix(this, 3, 3, 1, true);  // dmat3
    for (UniformStorageSlot& slot : manager.slots)
        std::fill(std::begin(slot.current), std::end(slot.current), 0x3ff00000u);
    auto fourth = [&](int32_t r) {
        double v = -1;
        std::memcpy(&v, &manager.slots[manager.Record(m)->firstSlot + 2 * r + 1].current[2], 8);
        return v;
    };
    const double values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double kept = fourth(0);
    ASSERT_EQ(StoreUniformMatrix(&manager, m, true, 3, 3, values, 1, true, Target()).error, 0u);
    EXPECT_EQ(fourth(0), kept);
    ASSERT_EQ(StoreUniformMatrix(&manager, m, true, 3, 3, values, 1, false, Target()).error, 0u);
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(fourth(r), 0.0) << r;
    double first = 0;
    std::memcpy(&first, &manager.slots[manager.Record(m)->firstSlot + 2].current[0], 8);
    EXPECT_EQ(first, 4.0);  // column 1 starts with its row 0
}

}  // namespace
