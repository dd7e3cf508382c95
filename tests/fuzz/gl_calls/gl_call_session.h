// Runs a fuzz input as a sequence of GL calls on a context of the driver,
// opened through the test loader on a simulated device, and checks every
// call against three oracles: no crash or sanitizer report (the process
// itself), no write to client memory outside the range the call may write
// (canaries beside every client buffer, a guard page after those whose size
// the call is told), and a call that records an error changes no queryable
// state (a snapshot before and after, compared field by field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gl_calls {

// What a context of the input runs on: the input's first byte picks one.
enum class ContextKind : uint8_t { kCompatibility, kCore, kEs };

// The callable entries in dispatch slot order.
struct CallInfo {
    const char* name;
    const char* signature;  // the dispatch signature: how each value is passed
    const char* kinds;      // where each value is drawn from
    const char* links;      // per parameter: the index of the one stating its size, or '-'
    const char* units;      // per parameter: bytes per unit of that size, or '-'
    char returns;           // v, n (a name), y (a sync), p (a pointer), i
    const char* nulls;      // per parameter: 'y' a pointer GL lets be null, u, p, e or a one that
                            // may also be an offset into the buffer bound to pixel unpack,
                            // pixel pack, element array or array buffer
};
const std::vector<CallInfo>& Calls();
// The index of a call by name, or -1.
int CallIndex(std::string_view name);
// Every enum value of the API headers, in value order.
const std::vector<uint32_t>& Enums();
// The index of an enum by its name in the headers, or -1.
int EnumIndex(std::string_view name);

// Runs one input; "" when every oracle holds, else what failed (the call,
// its index in the input and the fault).
std::string RunInput(const uint8_t* data, size_t size);

// Called after each call with its index in Calls() and the error it
// recorded (GL_NO_ERROR when none, or when none could be read); null for none.
void SetCallObserver(void (*observer)(size_t call, uint32_t error));

// Replaces the entry a call name reaches with another function of the same
// signature (null restores the driver's): the oracles' own tests plant
// faults through it.
void PlantEntry(std::string_view name, void (*entry)());

// The GL entry of the current context for a name (for planted entries that
// call into the driver).
void* CurrentEntry(const char* name);

// Encodes a readable call list into an input (the seed corpus is written
// so): one call a line, "glName arg ...", a '#' after a space or at a line's
// start begins a comment. The first
// line may be "context compatibility|core|es". Arguments by their kind:
//   integers   GL_NAME (an enum), 12, -3, 0x7fffffff, name:N (the Nth name
//              earlier calls made), never:N (a name never made), limit:N
//   floats     1.5, nan, inf, -inf
//   pointers   null, zeros:N (N bytes), bytes:HEX, u32:1,2 (words),
//              f32:1.0,0.5 (floats), str:TEXT (a terminated string),
//              strs:TEXT;TEXT (an array of strings; in both \n is a newline,
//              \s a space, \; a semicolon), offset:N
//   syncs      sync:N (the Nth sync made), null
// A pointer whose size a parameter states gets exactly that size; its
// contents come from the argument. Returns "" and fills `out`, or an error.
std::string EncodeCalls(std::string_view text, std::vector<uint8_t>* out);

}  // namespace gl_calls
