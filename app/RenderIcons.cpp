// Writes the program's icon as PNG files into an icon theme's layout:
//     vorandel_icons <folder>   ->   <folder>/<n>x<n>/apps/vorandel.png for each usual size
// The install puts that folder's content into the hicolor theme.
#include "app/AppIcon.h"
#include "platform/graphics/PngImage.h"
#include "platform/sys/SysUtils.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace vor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        TBitmap bmp;
        TPngImage png;
        for (int size : AppIconSizes) {
            const std::string n = std::to_string(size);
            const std::filesystem::path dir =
                std::filesystem::path(argv[1]) / (n + "x" + n) / "apps";
            std::filesystem::create_directories(dir);
            DrawAppIcon(bmp, size);
            png.Assign(bmp);
            png.SaveToFile(FromUtf8((dir / "vorandel.png").string()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorandel_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
