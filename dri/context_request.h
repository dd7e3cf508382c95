// The requested API of a context: version-table row, profile and flags, with
// the checks that map an application's request onto a row.
#pragma once

#include <cstdint>

// Profile values of a request.
inline constexpr int32_t kProfileCore = 0;
inline constexpr int32_t kProfileCompatibility = 1;
inline constexpr int32_t kProfileEs1 = 2;
inline constexpr int32_t kProfileEs2 = 3;  // OpenGL ES 2 and 3

// Version-table rows that the rest of the driver names.
inline constexpr int32_t kVersionRowEs11 = 3;
inline constexpr int32_t kVersionRowGl40 = 17;
inline constexpr int32_t kVersionRowCount = 20;

struct ContextRequest {
    int32_t kind;  // version-table row, the context's API kind
    uint8_t forwardCompatible;
    uint8_t debug;  // debug-context flag: debug output starts enabled
    int32_t profile;
    // Derived flags, recomputed by DeriveRequestFlags.
    uint8_t core32OrLater;
    uint8_t core33OrLater;
    uint8_t compatibility32OrLater;
    uint8_t forwardCompatible30OrLater;
    uint8_t forwardCompatible31OrLater;
    uint8_t deprecatedRemoved;
    uint8_t es1;
    uint8_t es;
    uint8_t es2;
    uint8_t es2OrLater;
    uint8_t es30;
    uint8_t es3OrLater;
    uint8_t es31;
    uint8_t es31OrLater;
    uint8_t robustAccess;
    uint8_t loseContextOnReset;
};

// Results of CheckRequestedVersion.
inline constexpr int kRequestOk = 0;
inline constexpr int kRequestBadProfile = 1;
inline constexpr int kRequestBadVersion = 2;

// Maps (major, minor, profile) onto a version row and stores it with the flags
// in the request; 0, kRequestBadProfile or kRequestBadVersion. On failure the
// request is left unchanged.
int CheckRequestedVersion(ContextRequest* request, int32_t major, int32_t minor, int32_t profile,
                          bool forwardCompatible, bool debug);

void SetContextRobustness(ContextRequest* request, bool robustAccess, bool loseContextOnReset);

// OpenGL 4.0 compatibility, lose-context-on-reset on, everything else off.
void InitDefaultContextRequest(ContextRequest* request);

void DeriveRequestFlags(ContextRequest* request);

// True for an OpenGL ES request or a desktop row below 4.1; other desktop
// requests are replaced by the default request at context creation.
bool IsAcceptedRequestVersion(const ContextRequest& request);

// True when the context's exec table gets the GL_INVALID_OPERATION stubs of
// the removed fixed-function entry points: a forward-compatible or core
// request of OpenGL 3.0, 3.1, 3.2, 3.3, 4.0, 4.1 or 4.2.
bool NeedsInvalidOperationStubs(const ContextRequest& request);
