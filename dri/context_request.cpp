#include "dri/context_request.h"

#include "dri/version_tables.h"

int CheckRequestedVersion(ContextRequest* request, int32_t major, int32_t minor, int32_t profile,
                          bool forwardCompatible, bool debug) {
    if (minor < 0 || major <= 0) return kRequestBadVersion;
    if (profile > kProfileEs2) return kRequestBadProfile;
    const int32_t wantEs = (profile == kProfileEs1 || profile == kProfileEs2) ? 1 : 0;
    int32_t kind = -1;
    for (int32_t row = kVersionRowCount - 1; row >= 0; --row) {
        const VersionRow* r = GetVersionRow(row);
        // An ES 1 request takes only the ES 1.1 row and an ES 2 and 3 request
        // only the rows of major 2 and up: a row of the other family would
        // give the context one family's entry points and the other's version.
        if (wantEs && (profile == kProfileEs1) != (r->major == 1)) continue;
        if (r->major == major && r->minor == minor && r->es == wantEs) {
            kind = row;
            break;
        }
    }
    if (kind < 0) return kRequestBadVersion;

    request->kind = kind;
    request->profile = profile;
    if (wantEs) {
        request->forwardCompatible = 0;
    } else if (kind <= 10) {
        // OpenGL 2.1 and older have no forward-compatible or core form.
        request->forwardCompatible = 0;
        request->profile = kProfileCompatibility;
    } else {
        request->forwardCompatible = forwardCompatible ? 1 : 0;
        // OpenGL 3.0 and 3.1 are always compatibility contexts.
        if (kind <= 14) request->profile = kProfileCompatibility;
    }
    request->debug = debug ? 1 : 0;
    DeriveRequestFlags(request);
    return kRequestOk;
}

void SetContextRobustness(ContextRequest* request, bool robustAccess, bool loseContextOnReset) {
    request->robustAccess = robustAccess ? 1 : 0;
    request->loseContextOnReset = loseContextOnReset ? 1 : 0;
}

void InitDefaultContextRequest(ContextRequest* request) {
    *request = ContextRequest{};
    request->kind = kVersionRowGl40;
    request->profile = kProfileCompatibility;
    request->loseContextOnReset = 1;
    DeriveRequestFlags(request);
}

void DeriveRequestFlags(ContextRequest* r) {
    r->core32OrLater = r->core33OrLater = r->compatibility32OrLater = 0;
    r->forwardCompatible30OrLater = r->forwardCompatible31OrLater = r->deprecatedRemoved = 0;
    r->es1 = r->es = r->es2 = r->es2OrLater = r->es30 = r->es3OrLater = 0;
    r->es31 = r->es31OrLater = 0;

    const VersionRow* row = GetVersionRow(r->kind);
    const int32_t major = row != nullptr ? row->major : 0;
    const int32_t minor = row != nullptr ? row->minor : 0;
    switch (r->profile) {
        case kProfileCore:
            r->core32OrLater = r->kind > 14;
            r->core33OrLater = r->kind > 15;
            r->deprecatedRemoved = r->core32OrLater;
            break;
        case kProfileCompatibility:
            r->compatibility32OrLater = r->kind > 14;
            break;
        case kProfileEs1:
            r->es1 = 1;
            r->es = 1;
            break;
        case kProfileEs2:
            r->es = 1;
            r->es2 = major == 2;
            r->es2OrLater = major > 1;
            r->es30 = major == 3 && minor == 0;
            r->es3OrLater = major >= 3;
            r->es31 = major == 3 && minor == 1;
            r->es31OrLater = (major == 3 && minor > 0) || major > 3;
            break;
        default:
            break;
    }
    if (r->forwardCompatible) {
        r->forwardCompatible30OrLater = r->kind > 10;
        r->forwardCompatible31OrLater = r->kind > 12;
        if (r->kind > 10) r->deprecatedRemoved = 1;
    }
}

bool IsAcceptedRequestVersion(const ContextRequest& request) {
    return request.profile == kProfileEs1 || request.profile == kProfileEs2 || request.kind < 18;
}

bool NeedsInvalidOperationStubs(const ContextRequest& request) {
    if (!request.forwardCompatible && request.profile != kProfileCore) return false;
    switch (request.kind) {
        case 11:
        case 13:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return true;
        default:
            return false;
    }
}
