/* Configuration block reader: a 32-bit relocatable object that carries one
 * display-configuration block and turns it into the display record that the
 * display driver consumes. */
#ifndef PELO7_FIRMWARE_KOB_READER_KOB_PARSER_READ_H
#define PELO7_FIRMWARE_KOB_READER_KOB_PARSER_READ_H

#ifdef __cplusplus
extern "C" {
#endif

/* Address of the embedded block's configuration data (block start + 8). */
void* get_config(void);

/* Allocates and fills a display record from the embedded block and stores
 * its address at params + 224 and the splash area's at params + 232.
 * Returns 1, or 2 (nothing written) for a null params or a failed
 * allocation. */
int read_config(void* params);

/* Number of the n consecutive 52-byte DTD records at list whose first
 * 16-bit field is non-zero; 0 when n is 0 or less. */
int count_of_dtds(const void* list, int n);

/* Provided by the program that links the object. */
extern void* gfx_malloc(unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
