// kite_normalize_png IN.png OUT.png: rewrites any PNG as 8-bit RGBA with straight alpha and no extra chunks,
// the one form the game's images take (grey and palette forms would decode to other pixel formats).
#include "tools/common/RgbaImage.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: kite_normalize_png IN.png OUT.png\n";
        return 2;
    }
    kite::tools::RgbaImage image;
    std::string error;
    if (!kite::tools::readPng(argv[1], image, &error) || !kite::tools::writePng(argv[2], image, &error))
    {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
