#include "frame/toolbar_images.h"

#include <wx/image.h>

#include <array>

namespace pelmora {
namespace {

using Grid = std::array<const char*, kToolbarImageSize>;

// '.' transparent, '#' black, 'o' blue (layouts), 'w' the blue title bar of a window.
constexpr std::array<Grid, kToolbarImageCount> kImages = {{
    {"...........", "...#.......", "...##......", "...###.....", "...####....", "...#####...",
     "...####....", "...###.....", "...##......", "...#.......", "..........."},
    {"...........", ".##.....#..", ".##....##..", ".##...###..", ".##..####..", ".##.#####..",
     ".##..####..", ".##...###..", ".##....##..", ".##.....#..", "..........."},
    {"...........", "..#.....##.", "..##....##.", "..###...##.", "..####..##.", "..#####.##.",
     "..####..##.", "..###...##.", "..##....##.", "..#.....##.", "..........."},
    {"...........", ".....#.....", "....###....", "...#####...", "..#######..", ".#########.",
     "...........", ".#########.", ".#########.", "...........", "..........."},
    {"...........", ".....o.....", "....oo.....", "...ooo.....", "..oooooooo.", ".ooooooooo.",
     "..oooooooo.", "...ooo.....", "....oo.....", ".....o.....", "..........."},
    {"...........", ".....o.....", ".....oo....", ".....ooo...", ".oooooooo..", ".ooooooooo.",
     ".oooooooo..", ".....ooo...", ".....oo....", ".....o.....", "..........."},
    {"wwwwwwwwwww", "wwwwwwwwwww", "#.........#", "#.........#", "#.........#", "#..#####..#",
     "#.........#", "#.........#", "#.........#", "###########", "..........."},
    {"wwwwwwwwwww", "wwwwwwwwwww", "#.........#", "#....#....#", "#....#....#", "#..#####..#",
     "#....#....#", "#....#....#", "#.........#", "###########", "..........."},
    {"...........", "..###.###..", "..###.###..", "..###.###..", "..###.###..", "..###.###..",
     "..###.###..", "..###.###..", "..###.###..", "..###.###..", "..........."},
    {"...........", ".....#....#", "....##...##", "...###..###", "..####.####", ".##########",
     "..####.####", "...###..###", "....##...##", ".....#....#", "..........."},
    {"...........", "#....#.....", "##...##....", "###..###...", "####.####..", "##########.",
     "####.####..", "###..###...", "##...##....", "#....#.....", "..........."},
}};

void PaintPixel(wxImage& image, int x, int y, char code) {
    switch (code) {
        case '#':
            image.SetRGB(x, y, 0, 0, 0);
            break;
        case 'o':
            image.SetRGB(x, y, 0x1F, 0x4E, 0x9A);
            break;
        case 'w':
            image.SetRGB(x, y, 0x2A, 0x5D, 0xB0);
            break;
        default:
            image.SetAlpha(x, y, wxIMAGE_ALPHA_TRANSPARENT);
            return;
    }
    image.SetAlpha(x, y, wxIMAGE_ALPHA_OPAQUE);
}

}  // namespace

wxBitmap ToolbarImage(int index) {
    if (index < 0 || index >= kToolbarImageCount) return wxBitmap();
    wxImage image(kToolbarImageSize, kToolbarImageSize);
    image.InitAlpha();
    const Grid& grid = kImages[static_cast<size_t>(index)];
    for (int y = 0; y < kToolbarImageSize; ++y) {
        for (int x = 0; x < kToolbarImageSize; ++x) PaintPixel(image, x, y, grid[y][x]);
    }
    return wxBitmap(image);
}

}  // namespace pelmora
