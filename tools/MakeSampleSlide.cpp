// make_sample_slide <path>: writes a sample slide to try the viewer on, a tiled JPEG pyramid
// of 8000 x 6000 pixels with a thumbnail and a label picture.
#include <cstdio>
#include <string>

#include "testing/SlideWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_slide <path>\n");
        return 2;
    }
    fixture::SlidePlan plan;
    plan.width = 8000;
    plan.height = 6000;
    plan.levels = 5;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.jpegQuality = 85;
    plan.description = "Sample slide|AppMag = 20|MPP = 0.5";
    fixture::PicturePlan thumbnail;
    thumbnail.width = 400;
    thumbnail.height = 300;
    thumbnail.compression = fixture::TiffCompression::Jpeg;
    plan.thumbnail = thumbnail;
    fixture::PicturePlan label;
    label.width = 300;
    label.height = 300;
    label.compression = fixture::TiffCompression::Lzw;
    plan.label = label;

    std::string error;
    if (!fixture::writeSlide(argv[1], plan, &error)) {
        std::fprintf(stderr, "make_sample_slide: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
