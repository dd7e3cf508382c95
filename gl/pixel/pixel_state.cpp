#include "gl/pixel/pixel_state.h"

PixelStoreState DefaultPixelStoreState() {
    PixelStoreState s{};
    s.alignment = 4;
    s.blockWidthUnusable = s.blockHeightUnusable = 1;
    s.blockWidthUnusableCopy = s.blockHeightUnusableCopy = 1;
    s.blockDepthUnusable = 1;
    return s;
}

PixelTransferState DefaultPixelTransferState() {
    PixelTransferState t{};
    for (int i = 0; i < 4; ++i) t.colorScale[i] = t.depthScale[i] = 1.0f;
    t.zoomX = t.zoomY = 1.0f;
    return t;
}
