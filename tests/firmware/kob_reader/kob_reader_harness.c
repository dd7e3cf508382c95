/* 32-bit test program for KOB_parser_read: provides gfx_malloc, checks the
 * display record field by field and prints "N passed, N failed".
 * Built with KOB_EXPECT_CONVERTED it checks an object whose block the
 * 200 KiB converter rewrote from fixtures/converted.txt instead. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "firmware/kob_reader/kob_parser_read.h"

enum {
    kBlockBytes = 205328,
    kEndMarker = 205320,
    kRecordBytes = 852,
    kPortRecord = 244,
    kDtdList = kPortRecord + 140,
    kAttrList = kPortRecord + 192,
    kSplashArea = 520,
    kItem = 48,
};

/* The linking program's own definitions merge with the object's commons. */
int RET_VALS = 0x5A5A5A5A;
int fd = -1;

static int malloc_calls;
static unsigned malloc_last_size;
static int malloc_fails;

void* gfx_malloc(unsigned int size) {
    ++malloc_calls;
    malloc_last_size = size;
    if (malloc_fails) return NULL;
    void* p = malloc(size);
    memset(p, 0xEE, size); /* the reader must clear what it hands out */
    return p;
}

static int failures;

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("  check failed, line %d: %s\n", __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

static uint32_t rd32(const uint8_t* p, size_t off) {
    return p[off] | (uint32_t)p[off + 1] << 8 | (uint32_t)p[off + 2] << 16 |
           (uint32_t)p[off + 3] << 24;
}
static void wr32(uint8_t* p, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[off + i] = (uint8_t)(v >> (8 * i));
}
static void wr16(uint8_t* p, size_t off, uint16_t v) {
    p[off] = (uint8_t)v;
    p[off + 1] = (uint8_t)(v >> 8);
}
static uint32_t addr(const void* p) {
    return (uint32_t)(uintptr_t)p;
}

static uint8_t* block_start(void) {
    return (uint8_t*)get_config() - 8;
}

struct item_values {
    uint32_t port, flags, edid, avail_pair, ddc_pin, ddc_speed, ddc_dab, i2c_pin, i2c_speed,
        i2c_dab, panel[8], timings, attributes;
};

/* The whole record as the block should yield it: every other byte zero. */
static void expected_record(uint8_t* rec, uint32_t general_28, uint32_t detect_dvo, int32_t order0,
                            int32_t order1, const struct item_values* v) {
    uint8_t* block = block_start();
    memset(rec, 0, kRecordBytes);
    wr32(rec, 0, general_28);
    wr32(rec, 12, detect_dvo);
    wr32(rec, 16, (uint32_t)order0);
    wr32(rec, 20, (uint32_t)order1);
    uint32_t fields[] = {v->port,      v->flags,   v->edid,    v->avail_pair, v->ddc_pin,
                         v->ddc_speed, v->ddc_dab, v->i2c_pin, v->i2c_speed,  v->i2c_dab};
    for (int i = 0; i < 10; ++i) wr32(rec, kItem + 4 * i, fields[i]);
    for (int i = 0; i < 8; ++i) wr32(rec, kItem + 40 + 4 * i, v->panel[i]);
    wr32(rec, kItem + 72, v->timings);
    wr32(rec, kItem + 76, addr(block + kDtdList));
    wr32(rec, kItem + 80, v->attributes);
    wr32(rec, kItem + 84, addr(block + kAttrList));
    wr32(rec, 752, 0x00FFFFFF);
    wr32(rec, 756, 1);
    wr32(rec, 760, 1);
    wr32(rec, 772, 1);
}

static void check_record(const uint8_t* rec, const uint8_t* want) {
    for (int off = 0; off < kRecordBytes; off += 4) {
        if (rd32(rec, off) != rd32(want, off)) {
            printf("  record offset %d: 0x%08x, expected 0x%08x\n", off, rd32(rec, off),
                   rd32(want, off));
            ++failures;
        }
    }
}

/* Calls read_config on an area laid out as configuration data, checks that
 * only the two address fields changed, and returns the record. */
static const uint8_t* read_into(uint8_t* area, size_t area_bytes) {
    static uint8_t before[240];
    memcpy(before, area, area_bytes);
    int calls = malloc_calls;
    CHECK(read_config(area) == 1);
    CHECK(malloc_calls == calls + 1);
    CHECK(malloc_last_size == kRecordBytes);
    for (size_t i = 0; i < area_bytes; ++i) {
        int is_pointer = (i >= 224 && i < 228) || (i >= 232 && i < 236);
        if (!is_pointer && area[i] != before[i]) {
            printf("  params byte %u changed\n", (unsigned)i);
            ++failures;
            break;
        }
    }
    CHECK(rd32(area, 232) == addr(block_start() + kSplashArea));
    return (const uint8_t*)(uintptr_t)rd32(area, 224);
}

static void test_block_layout(void) {
    const uint8_t* block = block_start();
    CHECK(memcmp(block, "KOBKOB", 7) == 0 && block[7] == 0);
    CHECK(memcmp(block + kEndMarker, "KOBKOB", 7) == 0 && block[kEndMarker + 7] == 0);
    CHECK(rd32(block, 232) == 0 && rd32(block, 240) == 0);
#ifndef KOB_EXPECT_CONVERTED
    CHECK(strcmp((const char*)block + 16, "ALL") == 0);
    CHECK(rd32(block, 236) == 0);
    CHECK(rd32(block, kAttrList) == 18 && rd32(block, kAttrList + 4) == 1);
    CHECK(rd32(block, kPortRecord + 272) == 1);
#else
    CHECK(strcmp((const char*)block + 16, "ALL") == 0);
    CHECK(strcmp((const char*)block + 66, "Bench Panel") == 0);
    CHECK(rd32(block, 236) == 3);
    CHECK(rd32(block, kDtdList + 12) == (1023u | 1023u << 16)); /* total, blank start */
#endif
}

static const struct item_values* expected_item(void) {
#ifndef KOB_EXPECT_CONVERTED
    static const struct item_values v = {
        .port = 2, .flags = 0x100, .edid = 1, .avail_pair = 3 | 1u << 16, .attributes = 1};
#else
    static const struct item_values v = {.port = 2,
                                         .flags = 0x1C0,
                                         .edid = 0,
                                         .avail_pair = 0x2345,
                                         .ddc_pin = 5,
                                         .ddc_speed = 0xFFFFFFFF,
                                         .ddc_dab = 0xFFFFFFFF,
                                         .i2c_pin = 0xFFFFFFFF,
                                         .i2c_speed = 100,
                                         .i2c_dab = 0xFFFFFFFF,
                                         .panel = {1024, 768, 0, 0, 7, 0, 0, 0},
                                         .timings = 1,
                                         .attributes = 2};
#endif
    return &v;
}

#ifndef KOB_EXPECT_CONVERTED
enum { kDetectDvo = 2 };
#else
enum { kDetectDvo = 4 };
#endif

static void test_record_from_own_block(void) {
    uint8_t* cfg = get_config();
    uint8_t want[kRecordBytes];
    const uint8_t* rec = read_into(cfg, 240);
    expected_record(want, 0x08000000, kDetectDvo, 2, 0, expected_item());
    check_record(rec, want);
    /* The block now points at its own record and splash area. */
    CHECK(rd32(block_start(), 232) == addr(rec));
    CHECK(rd32(block_start(), 240) == addr(block_start() + kSplashArea));
    wr32(block_start(), 232, 0);
    wr32(block_start(), 240, 0);
}

static void test_record_into_caller_area(void) {
    static uint8_t area[240];
    uint8_t want[kRecordBytes];
    memset(area, 0xAB, sizeof area);
    const uint8_t* rec = read_into(area, sizeof area);
    expected_record(want, 0x08000000, kDetectDvo, 2, 0, expected_item());
    check_record(rec, want);
    const uint8_t* second = read_into(area, sizeof area);
    CHECK(second != rec); /* a new record per call */
}

static void test_failures_write_nothing(void) {
    static uint8_t area[240];
    int calls = malloc_calls;
    CHECK(read_config(NULL) == 2);
    CHECK(malloc_calls == calls);

    memset(area, 0xCD, sizeof area);
    malloc_fails = 1;
    CHECK(read_config(area) == 2);
    malloc_fails = 0;
    for (size_t i = 0; i < sizeof area; ++i) CHECK(area[i] == 0xCD);
}

static void test_count_of_dtds(void) {
    static uint8_t dtds[3 * 52];
    memset(dtds, 0, sizeof dtds);
    wr16(dtds, 0, 1);                /* only HorzActive set: in use */
    memset(dtds + 52 + 2, 0xFF, 50); /* everything but HorzActive: not */
    wr16(dtds, 104, 0x0100);         /* high byte alone counts */
    struct {
        int n, want;
    } cases[] = {{0, 0}, {-1, 0}, {-100, 0}, {1, 1}, {2, 1}, {3, 2}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int got = count_of_dtds(dtds, cases[i].n);
        if (got != cases[i].want) {
            printf("  count_of_dtds n=%d: %d, expected %d\n", cases[i].n, got, cases[i].want);
            ++failures;
        }
    }
    CHECK(count_of_dtds(dtds + 52, 1) == 0);
}

#ifndef KOB_EXPECT_CONVERTED
/* Changes to the writable block show in the next record. */
static void test_record_follows_block(void) {
    static uint8_t saved[kSplashArea];
    static uint8_t area[240];
    uint8_t* block = block_start();
    memcpy(saved, block, sizeof saved);

    block[116 + 36] = 0x80; /* PortOrder bytes read as signed numbers */
    block[116 + 37] = 0xFE;
    wr32(block, 116 + 20, 1); /* DisplayDetect */
    wr32(block, 116 + 24, 1); /* MultiDvo */
    for (int i = 0; i < 8; ++i) wr32(block, kPortRecord + 84 + 4 * i, 10 + i);
    wr16(block, kDtdList, 640);
    wr32(block, kPortRecord + 272, 0);
    const uint8_t* rec = read_into(area, sizeof area);
    CHECK((int32_t)rd32(rec, 16) == -128 && (int32_t)rd32(rec, 20) == -2);
    CHECK(rd32(rec, kItem) == 0xFFFFFF80u);
    CHECK(rd32(rec, 12) == 6);
    CHECK(rd32(rec, kItem + 4) == 0xC0);
    for (int i = 0; i < 8; ++i) CHECK(rd32(rec, kItem + 40 + 4 * i) == (uint32_t)(10 + i));
    CHECK(rd32(rec, kItem + 72) == 1 && rd32(rec, kItem + 80) == 0);

    /* Width and height alone are no panel information. */
    for (int i = 3; i < 8; ++i) wr32(block, kPortRecord + 84 + 4 * i, 0);
    rec = read_into(area, sizeof area);
    CHECK(rd32(rec, kItem + 4) == 0x80);
    CHECK(rd32(rec, kItem + 40) == 0 && rd32(rec, kItem + 44) == 0);

    memcpy(block, saved, sizeof saved);
}
#endif

static void test_common_symbols(void) {
    CHECK(RET_VALS == 0x5A5A5A5A && fd == -1);
}

int main(void) {
    struct {
        const char* name;
        void (*run)(void);
    } tests[] = {
        {"block_layout", test_block_layout},
        {"record_from_own_block", test_record_from_own_block},
        {"record_into_caller_area", test_record_into_caller_area},
        {"failures_write_nothing", test_failures_write_nothing},
        {"count_of_dtds", test_count_of_dtds},
#ifndef KOB_EXPECT_CONVERTED
        {"record_follows_block", test_record_follows_block},
#endif
        {"common_symbols", test_common_symbols},
    };
    int passed = 0, failed = 0;
    for (size_t i = 0; i < sizeof tests / sizeof tests[0]; ++i) {
        failures = 0;
        tests[i].run();
        printf("%s %s\n", failures ? "FAIL" : "ok  ", tests[i].name);
        if (failures)
            ++failed;
        else
            ++passed;
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
