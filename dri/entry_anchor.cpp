// pelo7_dri.so is assembled from the driver's static libraries; this unit
// only gives the shared library target a source of its own.
