/* Configuration block reader. Built freestanding for 32-bit x86: it calls
 * nothing but gfx_malloc and fills and copies bytes with its own loops. */
#include "firmware/kob_reader/kob_parser_read.h"

#include <stddef.h>
#include <stdint.h>

#define KOB_SPLASH_BYTES (200u * 1024u)
#define KOB_MAX_ATTRIBUTES 10
#define KOB_PORT_ITEMS 8

#define KOB_FLAG_PANEL 0x40u
#define KOB_FLAG_TIMINGS 0x80u
#define KOB_FLAG_ATTRIBUTES 0x100u

/* Offsets in the caller's configuration data that receive the addresses. */
#define KOB_PARAMS_PORT_LIST 224
#define KOB_PARAMS_SPLASH 232

struct kob_dtd {
    uint16_t horz_active;
    uint16_t vert_active;
    uint8_t zero_4[4];
    uint32_t pixel_clock;
    uint16_t horz_total;
    uint16_t horz_blank_start;
    uint16_t horz_blank_end;
    uint16_t horz_sync_start;
    uint16_t horz_sync_end;
    uint16_t vert_total;
    uint16_t vert_blank_start;
    uint16_t vert_blank_end;
    uint16_t vert_sync_start;
    uint16_t vert_sync_end;
    uint8_t zero_32[4];
    uint32_t flags;
    uint8_t zero_40[8];
    uint16_t delta;
    uint8_t zero_50[2];
};

struct kob_attribute {
    uint32_t id;
    uint32_t value;
};

struct kob_general_settings {
    uint32_t clone_width;
    uint32_t clone_height;
    uint32_t clone_refresh;
    uint32_t clone_flags;
    uint32_t display_config;
    uint32_t display_detect;
    uint32_t multi_dvo;
    uint32_t fixed_28;
    uint32_t dc;
    uint8_t port_order[2];
    uint16_t seamless_mode_set;
    uint16_t splash_screen;
    uint16_t quickboot;
    uint32_t splash_bg_color;
    uint32_t splash_x;
    uint32_t splash_y;
    uint32_t splash_w;
    uint32_t splash_h;
};

struct kob_config_record {
    char section_word[50];
    char name[50];
    struct kob_general_settings general;
    uint8_t zero_164[52];
    uint32_t port_list;
    uint32_t config_id;
};

struct kob_port_record {
    uint32_t flip;
    uint32_t rotation;
    uint32_t edid;
    uint32_t center_off;
    uint32_t port_enable;
    uint32_t use_std_timings;
    uint32_t edid_avail;
    uint32_t edid_not_avail;
    char name[50];
    uint8_t zero_82[2];
    uint32_t panel[8]; /* Width, Height, BkltMethod, BkltT1..BkltT5 */
    uint32_t i2c_speed;
    uint32_t i2c_pin;
    uint32_t i2c_dab;
    uint32_t ddc_speed;
    uint32_t ddc_pin;
    uint32_t ddc_dab;
    struct kob_dtd dtd;
    struct kob_attribute attributes[KOB_MAX_ATTRIBUTES];
    uint32_t attribute_count;
};

struct kob_block {
    char start_marker[8];
    uint8_t reserved[8];
    struct kob_config_record config;
    uint32_t splash_pointer;
    struct kob_port_record port;
    uint8_t splash[KOB_SPLASH_BYTES];
    char end_marker[8];
};

struct kob_port_item {
    uint32_t port;
    uint32_t flags;
    uint32_t edid;
    uint16_t edid_avail;
    uint16_t edid_not_avail;
    uint32_t ddc_pin;
    uint32_t ddc_speed;
    uint32_t ddc_dab;
    uint32_t i2c_pin;
    uint32_t i2c_speed;
    uint32_t i2c_dab;
    uint32_t panel[8];
    uint32_t timing_count;
    uint32_t timing_list;
    uint32_t attribute_count;
    uint32_t attribute_list;
};

/* The display record handed to the display driver. */
struct kob_display_record {
    uint32_t general_28;
    uint8_t zero_4[8];
    uint32_t detect_and_dvo;
    int32_t port_order[2];
    uint8_t zero_24[24];
    struct kob_port_item ports[KOB_PORT_ITEMS];
    uint32_t word_752;
    uint32_t word_756;
    uint32_t word_760;
    uint8_t zero_764[8];
    uint32_t word_772;
    uint8_t zero_776[76];
};

_Static_assert(sizeof(struct kob_dtd) == 52, "DTD record");
_Static_assert(sizeof(struct kob_general_settings) == 64, "general settings");
_Static_assert(sizeof(struct kob_config_record) == 224, "configuration record");
_Static_assert(offsetof(struct kob_config_record, port_list) == 216, "port list pointer");
_Static_assert(sizeof(struct kob_port_record) == 276, "port record");
_Static_assert(offsetof(struct kob_port_record, dtd) == 140, "DTD list");
_Static_assert(offsetof(struct kob_port_record, attributes) == 192, "attribute list");
_Static_assert(offsetof(struct kob_block, config) == 16, "configuration record offset");
_Static_assert(offsetof(struct kob_block, port) == 244, "port record offset");
_Static_assert(offsetof(struct kob_block, splash) == 520, "splash area offset");
_Static_assert(sizeof(struct kob_block) == 205328, "block size");
_Static_assert(sizeof(struct kob_port_item) == 88, "port item");
_Static_assert(offsetof(struct kob_display_record, ports) == 48, "port items offset");
_Static_assert(offsetof(struct kob_display_record, word_752) == 752, "fixed words");
_Static_assert(offsetof(struct kob_display_record, word_772) == 772, "fixed words");
_Static_assert(sizeof(struct kob_display_record) == 852, "display record");

/* Linking programs may define these too; they merge as common symbols. */
int RET_VALS;
int fd;

/* The configuration this object is built for, in stored form. */
static struct kob_block kob_block = {
    .start_marker = "KOBKOB",
    .config =
        {
            .section_word = "ALL",
            .general =
                {
                    .multi_dvo = 1,
                    .fixed_28 = 0x08000000u,
                    .dc = 33,
                    .port_order = {2, 0},
                    .splash_screen = 1,
                    .splash_bg_color = 255,
                    .splash_x = 120,
                    .splash_y = 120,
                    .splash_w = 100,
                    .splash_h = 166,
                },
        },
    .port =
        {
            .edid = 1,
            .port_enable = 1,
            .use_std_timings = 1,
            .edid_avail = 3,
            .edid_not_avail = 1,
            .attributes = {{18, 1}},
            .attribute_count = 1,
        },
    .end_marker = "KOBKOB",
};

static void byte_fill(void* dest, uint8_t value, size_t n) {
    volatile uint8_t* d = dest;
    while (n--) *d++ = value;
}

static void byte_copy(void* dest, const void* src, size_t n) {
    volatile uint8_t* d = dest;
    const uint8_t* s = src;
    while (n--) *d++ = *s++;
}

static void store_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static int32_t sign_extend_8(uint8_t b) {
    return (int32_t)(b ^ 0x80u) - 0x80;
}

static uint32_t address_of(const void* p) {
    return (uint32_t)(uintptr_t)p;
}

void* get_config(void) {
    return (uint8_t*)&kob_block + 8;
}

int count_of_dtds(const void* list, int n) {
    const uint8_t* dtd = list;
    int count = 0;
    for (int i = 0; i < n; ++i, dtd += sizeof(struct kob_dtd)) {
        if ((dtd[0] | dtd[1]) != 0) ++count;
    }
    return count;
}

static void fill_port_item(struct kob_port_item* item, const struct kob_port_record* port,
                           uint32_t port_number) {
    item->port = port_number;
    item->edid = port->edid;
    item->edid_avail = (uint16_t)port->edid_avail;
    item->edid_not_avail = (uint16_t)port->edid_not_avail;
    item->ddc_pin = port->ddc_pin;
    item->ddc_speed = port->ddc_speed;
    item->ddc_dab = port->ddc_dab;
    item->i2c_pin = port->i2c_pin;
    item->i2c_speed = port->i2c_speed;
    item->i2c_dab = port->i2c_dab;
    /* Panel data counts as present when a backlight timing is set. */
    if ((port->panel[3] | port->panel[4] | port->panel[5] | port->panel[6] | port->panel[7]) != 0) {
        byte_copy(item->panel, port->panel, sizeof item->panel);
        item->flags |= KOB_FLAG_PANEL;
    }
    item->timing_count = (uint32_t)count_of_dtds(&port->dtd, 1);
    item->timing_list = address_of(&port->dtd);
    if (item->timing_count != 0) item->flags |= KOB_FLAG_TIMINGS;
    item->attribute_count = port->attribute_count;
    item->attribute_list = address_of(port->attributes);
    if (item->attribute_count != 0) item->flags |= KOB_FLAG_ATTRIBUTES;
}

static void fill_display_record(struct kob_display_record* rec, const struct kob_block* block) {
    const struct kob_general_settings* general = &block->config.general;
    byte_fill(rec, 0, sizeof *rec);
    rec->general_28 = general->fixed_28;
    rec->detect_and_dvo = (general->display_detect << 2) | (general->multi_dvo << 1);
    rec->port_order[0] = sign_extend_8(general->port_order[0]);
    rec->port_order[1] = sign_extend_8(general->port_order[1]);
    fill_port_item(&rec->ports[0], &block->port, (uint32_t)rec->port_order[0]);
    rec->word_752 = 0x00FFFFFFu;
    rec->word_756 = 1;
    rec->word_760 = 1;
    rec->word_772 = 1;
}

int read_config(void* params) {
    uint8_t* out = params;
    struct kob_display_record* rec;
    if (out == NULL) return 2;
    rec = gfx_malloc(sizeof *rec);
    if (rec == NULL) return 2;
    fill_display_record(rec, &kob_block);
    store_u32(out + KOB_PARAMS_PORT_LIST, address_of(rec));
    store_u32(out + KOB_PARAMS_SPLASH, address_of(kob_block.splash));
    return 1;
}
