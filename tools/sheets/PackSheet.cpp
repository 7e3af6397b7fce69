// kite_pack_sheet OUT_DIR NAME FRAME.png...: writes OUT_DIR/NAME.png and OUT_DIR/NAME.plist.
#include "tools/sheets/SheetPacker.h"

#include <filesystem>
#include <fstream>
#include <iostream>

// Reads the frame pictures named on the command line, lets SheetPacker place them, and writes the
// sheet and its property list side by side. pack must run before propertyList, because it stores
// in the frames the positions that the list reports. A wrong argument count ends with code 2; a
// failed read, packing or write ends with 1.
int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: kite_pack_sheet OUT_DIR NAME FRAME.png...\n";
        return 2;
    }
    const std::string outDir = argv[1];
    const std::string name = argv[2];
    std::vector<kite::tools::SheetFrame> frames;
    for (int i = 3; i < argc; ++i)
    {
        kite::tools::SheetFrame frame;
        frame.name = std::filesystem::path(argv[i]).filename().string();
        std::string error;
        if (!kite::tools::readPng(argv[i], frame.image, &error))
        {
            std::cerr << error << "\n";
            return 1;
        }
        frames.push_back(std::move(frame));
    }
    const kite::tools::RgbaImage sheet = kite::tools::SheetPacker::pack(frames);
    // Zero width is how pack reports that no layout fits.
    if (sheet.width == 0)
    {
        std::cerr << name << ": the frames do not fit a " << kite::tools::SheetPacker::kMaxSize << " sheet\n";
        return 1;
    }
    std::string error;
    if (!kite::tools::writePng(outDir + "/" + name + ".png", sheet, &error))
    {
        std::cerr << error << "\n";
        return 1;
    }
    std::ofstream plist(outDir + "/" + name + ".plist", std::ios::binary);
    plist << kite::tools::SheetPacker::propertyList(frames, sheet.width, sheet.height);
    // A failed open is caught here too, since it leaves the stream in a failed state.
    if (!plist)
    {
        std::cerr << "cannot write " << name << ".plist\n";
        return 1;
    }
    std::cout << name << ": " << frames.size() << " frames in " << sheet.width << " x " << sheet.height
              << "\n";
    return 0;
}
