// C_Preview_image_load: the image previewer's decode, run on a worker so a
// large picture or a slow disk never holds the window. It reads only an
// existing regular file, shared, and never creates one.
#pragma once

#include "draw/image.h"

KX_DECLARE(C_Preview_image_load)

class C_Preview_image_load : public C_Image {
    KX_CLASS(C_Preview_image_load)
public:
    double Max_width = 0;   // the area the picture is meant for (points)
    double Max_height = 0;
    double Load_ms = 0;     // how long the decode took; 0 when it gave nothing
    KX_FIELDS(C_Image, Max_width, Max_height, Load_ms)

public:
    // GIF: the first frame; WebP: the whole picture; else C_Image::Load.
    void Execute() override;
};
