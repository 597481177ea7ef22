// Writes the README's picture of the panel: write_panel_picture <file.png>. Run through
// scripts/picture.sh, which writes docs/panel.png.
#include "platform/graphics/PngImage.h"
#include "tests/panel/PanelPicture.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace vor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    try {
        TBitmap bmp;
        DrawReadmePicture(bmp);
        TPngImage png;
        png.Assign(bmp);
        png.SaveToFile(FromUtf8(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_panel_picture: %s\n", e.what());
        return 1;
    }
    return 0;
}
