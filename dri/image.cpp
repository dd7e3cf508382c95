#include "dri/image.h"

// No image can be made yet: every creator reports failure.

DriImage* createImageFromName(ScreenRecord*, int, int, int, int, int, void*) {
    return nullptr;
}

DriImage* createImageFromRenderbuffer(ContextWrapper*, int, void*) {
    return nullptr;
}

void destroyImage(DriImage*) {}

DriImage* createImage(ScreenRecord*, int, int, int, unsigned, void*) {
    return nullptr;
}

int queryImage(DriImage*, int, int*) {
    return 0;
}

DriImage* dupImage(DriImage*, void*) {
    return nullptr;
}

int validateUsage(DriImage*, unsigned) {
    return 0;
}

DriImage* createImageFromNames(ScreenRecord*, int, int, int, int*, int, int*, int*, void*) {
    return nullptr;
}

DriImage* fromPlanar(DriImage*, int, void*) {
    return nullptr;
}

DriImage* createImageFromTexture(ContextWrapper*, int, unsigned, int, int, unsigned* error, void*) {
    constexpr unsigned kImageErrorBadParameter = 3;
    if (error != nullptr) *error = kImageErrorBadParameter;
    return nullptr;
}
