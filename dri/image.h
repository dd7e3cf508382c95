// "DRI_IMAGE": images shared with the loader.
#pragma once

#include "dri/dri_interface.h"

DriImage* createImageFromName(ScreenRecord* screen, int width, int height, int format, int name,
                              int pitch, void* loaderData);
DriImage* createImageFromRenderbuffer(ContextWrapper* context, int renderbuffer, void* loaderData);
void destroyImage(DriImage* image);
DriImage* createImage(ScreenRecord* screen, int width, int height, int format, unsigned use,
                      void* loaderData);
int queryImage(DriImage* image, int attribute, int* value);
DriImage* dupImage(DriImage* image, void* loaderData);
int validateUsage(DriImage* image, unsigned use);
DriImage* createImageFromNames(ScreenRecord* screen, int width, int height, int fourcc, int* names,
                               int nameCount, int* strides, int* offsets, void* loaderData);
DriImage* fromPlanar(DriImage* image, int plane, void* loaderData);
DriImage* createImageFromTexture(ContextWrapper* context, int target, unsigned texture, int depth,
                                 int level, unsigned* error, void* loaderData);
