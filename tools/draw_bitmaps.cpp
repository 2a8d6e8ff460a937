// draw_bitmaps: draws every bitmap Zenvari shows and writes them as BMP files, and the
// program's icon as PNG files.
//
//   draw_bitmaps resources/bitmaps resources/icons
//
// Writes 113, 114, 120 (start screens) and 115 (idle background), 240 x 320 with a 256-colour
// palette; 116 (teeth) and 117 (moustache), 100 x 60, and 119 (pinch marker), 40 x 40, with a
// palette and a magenta ground (0xFF00FF) that the program draws as transparent; and 134, the
// 24-bit strip of five 16 x 16 menu-bar buttons. The icon (a photo card, half of it turned to its
// negative, and a sparkle) goes to the icon folder as zenvari-48.png and zenvari-128.png, with
// transparency. Everything is drawn here from shapes and a small built-in pixel font, so the
// pictures can be redrawn at any time. The BMP headers come from tools/picture_writers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>
#include "tools/picture_writers/picture_writers.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Colours and canvases. Drawing happens in full colour (components 0..255 as doubles); only
// writing a file reduces a picture to a palette.

struct Colour {
    // Components may leave 0..255 on the way: outlineSample multiplies by 3 and dithering adds
    // error to a pixel. toByte brings them back into range when a file is written.
    double r, g, b;
};

struct Canvas {
    int width;
    int height;
    // Holds width * height entries, with pixel (x, y) at y * width + x. The drawing code indexes
    // by this rule without asking the vector for its size.
    std::vector<Colour> pixels;  // top row first
};

struct Point {
    double x, y;
};

// A rectangle of pixels, right and bottom exclusive.
struct Area {
    int left, top, right, bottom;
};

using DistanceField = std::function<double(double x, double y)>;
using ColourField = std::function<Colour(double x, double y)>;

constexpr double PI = std::numbers::pi;
const Colour MAGENTA{255, 0, 255};

// Takes 0xRRGGBB, so 0x2f6fd6 gives red 47, green 111 and blue 214. Red is in the high byte here,
// unlike the 0x00BBGGRR colours the tests compare.
Colour rgb(std::uint32_t hex)
{
    return {double((hex >> 16) & 0xFF), double((hex >> 8) & 0xFF), double(hex & 0xFF)};
}

double clamp01(double t)
{
    return std::clamp(t, 0.0, 1.0);
}

// Rises from 0 at edge0 to 1 at edge1 with no slope at either end: a quarter of the way gives
// 0.0625 * 2.5, about 0.16, and halfway gives 0.5. The two edges must differ, as their distance is
// the divisor.
double smoothstep(double edge0, double edge1, double x)
{
    double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// t is not limited here, so a value outside 0..1 runs past a or b. Callers that cannot rule this
// out clamp it first.
Colour mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(Colour c, double factor)
{
    return {c.r * factor, c.g * factor, c.b * factor};
}

// The weights add up to 1, so a grey keeps its value and white gives 255.
double luminance(Colour c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// Colour along a list of stops spread evenly over 0..1.
Colour gradient(const std::vector<Colour>& stops, double t)
{
    // With three stops, t = 0.75 becomes 1.5, which is halfway between stops 1 and 2. There must
    // be at least two stops, because the next line subtracts 2 from an unsigned size.
    t = clamp01(t) * double(stops.size() - 1);
    // Keeps t = 1 on the last pair: with three stops i would be 2, is held at 1, and the remainder
    // of 1 then gives exactly the last stop.
    auto i = std::min(std::size_t(t), stops.size() - 2);
    return mix(stops[i], stops[i + 1], t - double(i));
}

ColourField solid(Colour colour)
{
    return [colour](double, double) { return colour; };
}

Canvas makeCanvas(int width, int height, Colour fill)
{
    return {width, height, std::vector<Colour>(std::size_t(width) * height, fill)};
}

// Writes go through this overload, which does no range check; blendPixel is the one to use where a
// shape may run over the edge.
Colour& pixelAt(Canvas& canvas, int x, int y)
{
    return canvas.pixels[std::size_t(y) * canvas.width + x];
}

// Chosen for a const canvas. It moves outside coordinates to the nearest edge pixel, which
// edgeStrength and embossSample depend on when they read x - 1 in column 0 or y + 1 in the last
// row.
Colour pixelAt(const Canvas& canvas, int x, int y)
{
    x = std::clamp(x, 0, canvas.width - 1);
    y = std::clamp(y, 0, canvas.height - 1);
    return canvas.pixels[std::size_t(y) * canvas.width + x];
}

// Drops pixels outside the canvas and caps alpha at 1, so cards, tiles and text can be drawn
// partly over the edge without checks of their own.
void blendPixel(Canvas& canvas, int x, int y, Colour colour, double alpha)
{
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0)
        return;
    Colour& target = pixelAt(canvas, x, y);
    target = mix(target, colour, std::min(alpha, 1.0));
}

Area wholeCanvas(const Canvas& canvas)
{
    return {0, 0, canvas.width, canvas.height};
}

// Rounds outward, so a pixel the shape only partly covers is still visited: 10.2 to 20.3 becomes
// 10 to 21, the last being exclusive. floor also rounds negative positions the right way, where a
// plain cast would move them towards zero.
Area areaAround(double left, double top, double right, double bottom)
{
    return {int(std::floor(left)), int(std::floor(top)), int(std::ceil(right)), int(std::ceil(bottom))};
}

void fillCanvas(Canvas& canvas, const ColourField& colour)
{
    // Colour fields are asked at pixel centres, half a pixel in, and paintField does the same, so
    // a gradient lines up between the two.
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            pixelAt(canvas, x, y) = colour(x + 0.5, y + 0.5);
}

// Paints a shape given by its signed distance (negative inside), antialiased over about one
// pixel; a larger softness blurs the edge over that many pixels either side (glows, shadows).
void paintField(Canvas& canvas, Area area, const DistanceField& distance, const ColourField& colour,
                double opacity = 1.0, double softness = 0.5)
{
    // Cutting the area to the canvas here saves work only; pixels outside would be dropped by
    // blendPixel anyway.
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, canvas.width);
    area.bottom = std::min(area.bottom, canvas.height);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // With the default softness of 0.5, a distance of -0.5 gives full cover, 0 gives half
            // and 0.5 gives none. A softness of 5 stretches this from -5 to 5, so the area passed
            // in must reach that far beyond the shape or the blur ends in a straight cut. Softness
            // must be above zero.
            double coverage = clamp01(0.5 - distance(px, py) / (2 * softness));
            if (coverage > 0)
                blendPixel(canvas, x, y, colour(px, py), coverage * opacity);
        }
    }
}

void paintField(Canvas& canvas, Area area, const DistanceField& distance, Colour colour,
                double opacity = 1.0, double softness = 0.5)
{
    paintField(canvas, area, distance, solid(colour), opacity, softness);
}

// ---------------------------------------------------------------------------------------------
// Signed distances of the shapes the pictures are built from.

double circleDistance(double x, double y, double cx, double cy, double radius)
{
    return std::hypot(x - cx, y - cy) - radius;
}

double segmentDistance(double x, double y, Point a, Point b)
{
    // Projects the point on the line and holds the foot between a and b. Beyond an end the
    // distance is measured to that end, which gives strokes their round caps: from (0, 0) to (10,
    // 0), the point (12, 0) has t held at 1 and distance 2.
    double dx = b.x - a.x, dy = b.y - a.y;
    double lengthSquared = dx * dx + dy * dy;
    // A segment of no length has no direction to project on; t = 0 makes it a single point, which
    // textStrokes uses for dots.
    double t = lengthSquared > 0 ? clamp01(((x - a.x) * dx + (y - a.y) * dy) / lengthSquared) : 0;
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double roundedBoxDistance(double x, double y, double left, double top, double right, double bottom,
                          double radius)
{
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    // qx and qy tell how far the point lies outside the box shrunk by the radius. For a box 0..10
    // with radius 2, the edge point (10, 5) has qx = 2 and qy = -3, so the result is 2 + 0 - 2 =
    // 0, and the middle gives -3 - 2 = -5. The radius must not exceed half the shorter side.
    double qx = std::abs(x - cx) - ((right - left) / 2 - radius);
    double qy = std::abs(y - cy) - ((bottom - top) / 2 - radius);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Distance to a closed polygon, negative inside (even-odd rule).
double polygonDistance(double x, double y, const std::vector<Point>& vertices)
{
    double nearest = 1e9;
    bool inside = false;
    // j starts at the last vertex, so the edge that closes the polygon is tested along with the
    // others.
    for (std::size_t i = 0, j = vertices.size() - 1; i < vertices.size(); j = i++) {
        Point a = vertices[j], b = vertices[i];
        nearest = std::min(nearest, segmentDistance(x, y, a, b));
        // Each crossing to the right of the point flips inside. The uneven comparison, one end
        // above y and the other not, counts a shared vertex once and skips level edges, so the
        // division never has a zero divisor.
        if ((b.y > y) != (a.y > y) && x < (a.x - b.x) * (y - b.y) / (a.y - b.y) + b.x)
            inside = !inside;
    }
    return inside ? -nearest : nearest;
}

// A stroke along a circle from one angle clockwise (on screen, y down) to another, round ends.
double arcDistance(double x, double y, Point centre, double radius, double fromAngle, double sweep,
                   double halfWidth)
{
    // The angle is measured from the start of the stroke, so one comparison with sweep tells
    // whether the point lies beside the arc.
    double angle = std::atan2(y - centre.y, x - centre.x) - fromAngle;
    // Brings the angle into one turn from 0, also when it is negative: -0.5 becomes about 5.78.
    // Without this a stroke that passes the point where atan2 jumps would be broken in two.
    angle -= 2 * PI * std::floor(angle / (2 * PI));
    if (angle <= sweep)
        return std::abs(std::hypot(x - centre.x, y - centre.y) - radius) - halfWidth;
    // Beyond the sweep the nearer of the two end points decides, which rounds the ends.
    Point start{centre.x + radius * std::cos(fromAngle), centre.y + radius * std::sin(fromAngle)};
    Point end{centre.x + radius * std::cos(fromAngle + sweep), centre.y + radius * std::sin(fromAngle + sweep)};
    return std::min(std::hypot(x - start.x, y - start.y), std::hypot(x - end.x, y - end.y)) - halfWidth;
}

// Small repeatable pseudo-random numbers in 0..1, so every run draws the same pictures.
double nextRandom(std::uint32_t& state)
{
    // The unsigned arithmetic wraps at 32 bits by definition, so each machine gets the same
    // sequence. The state belongs to the caller: an extra or missing call changes all the numbers
    // that follow, and with them the picture.
    state = state * 1664525u + 1013904223u;
    // Uses the upper 24 bits, as the low bits of such a generator repeat after a short while. The
    // largest result is just under 1, never 1 itself.
    return double(state >> 8) / double(1u << 24);
}

// ---------------------------------------------------------------------------------------------
// The pixel font: 5 x 7 cells above the baseline, two more rows for descenders.

constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_ROWS = 9;
// Five columns of ink and one empty column between letters.
constexpr int GLYPH_ADVANCE = 6;

struct Glyph {
    char code;
    // A row that is given needs all five characters, since glyphInk looks at any column up to 4. A
    // row left out is a null pointer, which is how most letters go without the two descender rows.
    std::array<const char*, GLYPH_ROWS> rows;  // '#' is ink; missing rows are empty
};

// The blank must stay first: findGlyph returns entry 0 for a character that is not listed.
const Glyph FONT[] = {
    {' ', {}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'"', {".#.#.", ".#.#.", ".#.#."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {'\'', {"..#..", "..#..", ".#..."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {',', {".....", ".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'@', {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
};

const Glyph* findGlyph(char code)
{
    for (const Glyph& glyph : FONT)
        if (glyph.code == code)
            return &glyph;
    // An unknown character, such as a dollar sign, becomes a gap of normal width, so the layout of
    // the text around it does not change.
    return &FONT[0];
}

bool glyphInk(const Glyph* glyph, int column, int row)
{
    // textStrokes asks about neighbours in column -1, column 5 and row 9. Those count as empty, so
    // letters are not joined to each other.
    if (column < 0 || column >= GLYPH_WIDTH || row < 0 || row >= GLYPH_ROWS)
        return false;
    const char* line = glyph->rows[row];
    return line != nullptr && line[column] == '#';
}

// Width of a text in font cells, without the gap after the last letter.
int textCells(const std::string& text)
{
    // Four letters take 4 * 6 - 1 = 23 cells. The centring code relies on the last gap being left
    // out, or text would sit slightly to the left.
    return text.empty() ? 0 : int(text.size()) * GLYPH_ADVANCE - 1;
}

// Square-pixel text, each font cell a block of scaleX x scaleY pixels; for small captions.
void drawBlockText(Canvas& canvas, int left, int top, const std::string& text, int scaleX, int scaleY,
                   Colour colour)
{
    // A letter starts every GLYPH_ADVANCE * scaleX pixels, which is 12 at scale 2. Blocks that
    // fall outside the canvas are dropped by blendPixel.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = findGlyph(text[i]);
        for (int row = 0; row < GLYPH_ROWS; ++row)
            for (int column = 0; column < GLYPH_WIDTH; ++column)
                if (glyphInk(glyph, column, row))
                    for (int y = 0; y < scaleY; ++y)
                        for (int x = 0; x < scaleX; ++x)
                            blendPixel(canvas, left + (int(i) * GLYPH_ADVANCE + column) * scaleX + x,
                                       top + row * scaleY + y, colour, 1.0);
    }
}

void drawBlockTextCentred(Canvas& canvas, double centreX, int top, const std::string& text, int scaleX,
                          int scaleY, Colour colour)
{
    // "Open a picture" has 14 letters, so 83 cells; at scale 2 that is 166 pixels, and around
    // column 120 it starts at 120 - 83 = 37.
    drawBlockText(canvas, int(std::lround(centreX - textCells(text) * scaleX / 2.0)), top, text, scaleX,
                  scaleY, colour);
}

// Large text is drawn smooth: the centres of neighbouring ink cells are joined by round-ended
// strokes, which turns the blocky letters into rounded ones of the same design. A diagonal is
// only joined where no straight neighbour already turns that corner.
std::vector<std::pair<Point, Point>> textStrokes(const std::string& text, double left, double top, double cell)
{
    std::vector<std::pair<Point, Point>> strokes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = findGlyph(text[i]);
        auto centre = [&](int column, int row) {
            // The half cell leads to the middle of the font cell, so the strokes run through cell
            // centres and stay within the text's box but for their own thickness.
            return Point{left + (double(i) * GLYPH_ADVANCE + column + 0.5) * cell, top + (row + 0.5) * cell};
        };
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            for (int column = 0; column < GLYPH_WIDTH; ++column) {
                if (!glyphInk(glyph, column, row))
                    continue;
                Point here = centre(column, row);
                // A stroke of no length. It keeps ink without neighbours visible, such as the dot
                // of an i, which the joins below would miss.
                strokes.push_back({here, here});
                // Looks only to the right and downwards, so each pair of cells is joined once.
                if (glyphInk(glyph, column + 1, row))
                    strokes.push_back({here, centre(column + 1, row)});
                if (glyphInk(glyph, column, row + 1))
                    strokes.push_back({here, centre(column, row + 1)});
                // In the V, row 4 has ink in column 0 and row 5 in column 1, with neither straight
                // neighbour inked, so the two are joined aslant. In a filled corner such a stroke
                // would round off the angle.
                for (int side : {-1, 1})
                    if (glyphInk(glyph, column + side, row + 1) && !glyphInk(glyph, column + side, row)
                        && !glyphInk(glyph, column, row + 1))
                        strokes.push_back({here, centre(column + side, row + 1)});
            }
        }
    }
    return strokes;
}

struct SmoothText {
    std::vector<std::pair<Point, Point>> strokes;
    // The box covers the nine font rows without the stroke's thickness, so smoothTextArea adds a
    // margin. radius is half the width of a stroke in pixels.
    double left, top, width, height, radius;
};

// weight is the stroke radius in font cells; above 0.5, strokes in neighbouring cells overlap. The
// title "Zenvari" with cell 5 and weight 0.62 is 41 * 5 = 205 pixels wide, starts at 17.5 and has
// strokes of radius 3.1.
SmoothText layoutSmoothText(const std::string& text, double centreX, double top, double cell, double weight)
{
    double width = textCells(text) * cell;
    double left = centreX - width / 2;
    return {textStrokes(text, left, top, cell), left, top, width, GLYPH_ROWS * cell, cell * weight};
}

double smoothTextDistance(const SmoothText& text, double x, double y)
{
    // Goes through all strokes for each pixel, which is why the text is painted within a tight
    // area. An empty text leaves the large start value, so nothing is drawn.
    double nearest = 1e9;
    for (const auto& [a, b] : text.strokes)
        nearest = std::min(nearest, segmentDistance(x, y, a, b));
    return nearest - text.radius;
}

Area smoothTextArea(const SmoothText& text, double margin)
{
    return areaAround(text.left - margin, text.top - margin, text.left + text.width + margin,
                      text.top + text.height + margin);
}

// Rounded text with a soft drop shadow beneath it.
void paintSmoothText(Canvas& canvas, const SmoothText& text, const ColourField& fill, Colour shadow,
                     Point shadowOffset, double shadowOpacity)
{
    auto distance = [&text](double x, double y) { return smoothTextDistance(text, x, y); };
    if (shadowOpacity > 0) {
        // The blur grows with the thickness of the letters, and the added 1 keeps it soft even for
        // thin ones.
        double blur = text.radius * 0.8 + 1;
        // Moving the point back by the offset moves the shape forward by it, so one distance
        // function serves for text and shadow.
        auto shifted = [&](double x, double y) { return distance(x - shadowOffset.x, y - shadowOffset.y); };
        // The margin has to hold both the shift and the blur, or the shadow would end in a visible
        // edge.
        Area area = smoothTextArea(text, blur + std::max(std::abs(shadowOffset.x), std::abs(shadowOffset.y)) + 2);
        paintField(canvas, area, shifted, shadow, shadowOpacity, blur);
    }
    // Painted after the shadow, so the letters lie on top of it.
    paintField(canvas, smoothTextArea(text, 2), distance, fill);
}

// ---------------------------------------------------------------------------------------------
// Palettes: an adaptive palette by median cut, refined by a few rounds of k-means.

struct Rgb8 {
    std::uint8_t r, g, b;
};

std::uint8_t toByte(double value)
{
    // Rounds first and limits afterwards, before the cast, because turning a double outside the
    // range of a byte into one is undefined. 127.5 gives 128, -3 gives 0 and 300 gives 255.
    return std::uint8_t(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

Rgb8 toRgb8(Colour c)
{
    return {toByte(c.r), toByte(c.g), toByte(c.b)};
}

// One distinct colour with the number of pixels that have it. The palette code works on these
// instead of on pixels, so a large even area costs as much as a single dot but still weighs more.
struct ColourCount {
    std::array<int, 3> value;
    double count;
};

double distanceSquared(const std::array<int, 3>& a, Rgb8 b)
{
    double dr = a[0] - b.r, dg = a[1] - b.g, db = a[2] - b.b;
    // Green counts most and blue least to the eye.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int nearestEntry(const std::array<int, 3>& colour, const std::vector<Rgb8>& palette)
{
    int best = 0;
    double bestDistance = 1e18;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        double d = distanceSquared(colour, palette[i]);
        // The strict comparison keeps the first of several equally near entries, so the choice
        // depends on palette order alone.
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

std::vector<ColourCount> countColours(const std::vector<Rgb8>& pixels)
{
    // Packs a colour into one number as 0xRRGGBB, which is taken apart again below.
    std::unordered_map<std::uint32_t, double> counts;
    for (Rgb8 p : pixels)
        counts[(std::uint32_t(p.r) << 16) | (std::uint32_t(p.g) << 8) | p.b] += 1;
    std::vector<ColourCount> colours;
    for (auto [key, count] : counts)
        colours.push_back({{int(key >> 16), int((key >> 8) & 0xFF), int(key & 0xFF)}, count});
    // The hash map hands out its entries in no fixed order. Sorting makes the list, and the
    // palette built from it, the same for the same picture. The colours are all different, so
    // there are no ties.
    std::sort(colours.begin(), colours.end(),
              [](const ColourCount& a, const ColourCount& b) { return a.value < b.value; });
    return colours;
}

Rgb8 meanColour(std::vector<ColourCount>::const_iterator begin, std::vector<ColourCount>::const_iterator end)
{
    // Weighted by pixel count. The range must not be empty, as total is the divisor; medianCut
    // keeps at least one colour in each box.
    double sum[3] = {0, 0, 0}, total = 0;
    for (auto it = begin; it != end; ++it) {
        for (int k = 0; k < 3; ++k)
            sum[k] += it->value[k] * it->count;
        total += it->count;
    }
    return {toByte(sum[0] / total), toByte(sum[1] / total), toByte(sum[2] / total)};
}

std::vector<Rgb8> medianCut(std::vector<ColourCount> colours, int entries)
{
    // A box is a stretch of the colours vector, end exclusive. The boxes always cover the vector
    // without overlapping, so sorting inside one box leaves the others alone. This is also why the
    // function takes the colours by value.
    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (int(boxes.size()) < entries) {
        // Split the box whose widest side, weighted by how many pixels it holds, is largest.
        double bestScore = 0;
        std::size_t bestBox = 0;
        int bestAxis = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            // A box with one colour cannot be split.
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            double pixels = 0;
            for (int axis = 0; axis < 3; ++axis) {
                int low = 255, high = 0;
                for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                    low = std::min(low, colours[i].value[axis]);
                    high = std::max(high, colours[i].value[axis]);
                    // The pixels are added up during the first axis only; the sum is complete
                    // before the first score is worked out.
                    if (axis == 0)
                        pixels += colours[i].count;
                }
                // The root lets a large area count without drowning everything else: a side of 100
                // with 400 pixels scores 2000, a side of 40 with 10000 pixels scores 4000 and is
                // split first.
                double score = (high - low) * std::sqrt(pixels);
                if (score > bestScore) {
                    bestScore = score;
                    bestBox = b;
                    bestAxis = axis;
                }
            }
        }
        // As the colours differ from each other, a score of zero means that each box is down to
        // one colour. The palette then stays shorter than asked.
        if (bestScore == 0)
            break;
        Box box = boxes[bestBox];
        std::sort(colours.begin() + box.begin, colours.begin() + box.end,
                  [bestAxis](const ColourCount& a, const ColourCount& b) { return a.value[bestAxis] < b.value[bestAxis]; });
        double total = 0, half = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += colours[i].count;
        // split always lies between begin and end, so neither part is empty. The loop stops before
        // the last colour: with counts 1, 1 and 5 half the total is 3.5, which the first two do
        // not reach, and the cut falls before the 5.
        std::size_t split = box.begin + 1;
        for (std::size_t i = box.begin; i < box.end - 1; ++i) {
            half += colours[i].count;
            split = i + 1;
            if (half >= total / 2)
                break;
        }
        boxes[bestBox] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    std::vector<Rgb8> palette;
    for (Box box : boxes)
        palette.push_back(meanColour(colours.begin() + box.begin, colours.begin() + box.end));
    return palette;
}

void refinePalette(const std::vector<ColourCount>& colours, std::vector<Rgb8>& palette, int rounds)
{
    // Each round gives every colour to its nearest entry and then moves the entry to the mean of
    // what it received. The sums are kept apart from the palette, so the choices within a round
    // all use the same entries.
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
        for (const ColourCount& c : colours) {
            auto& sum = sums[nearestEntry(c.value, palette)];
            for (int k = 0; k < 3; ++k)
                sum[k] += c.value[k] * c.count;
            sum[3] += c.count;
        }
        // An entry that received nothing keeps its colour; its mean would be a division by zero.
        for (std::size_t i = 0; i < palette.size(); ++i)
            if (sums[i][3] > 0)
                palette[i] = {toByte(sums[i][0] / sums[i][3]), toByte(sums[i][1] / sums[i][3]),
                              toByte(sums[i][2] / sums[i][3])};
    }
}

std::vector<Rgb8> choosePalette(const std::vector<Rgb8>& pixels, int entries)
{
    std::vector<ColourCount> colours = countColours(pixels);
    // A picture with few enough colours gets exactly those, so nothing is lost. The palette may
    // then be shorter than entries, and writeIndexedBmp fills it up.
    if (int(colours.size()) <= entries) {
        std::vector<Rgb8> exact;
        for (const ColourCount& c : colours)
            exact.push_back({std::uint8_t(c.value[0]), std::uint8_t(c.value[1]), std::uint8_t(c.value[2])});
        return exact;
    }
    std::vector<Rgb8> palette = medianCut(colours, entries);
    // The cut places entries box by box, without asking which entry is really nearest to a colour;
    // the rounds of refinement make up for that.
    refinePalette(colours, palette, 6);
    return palette;
}

// Maps a picture to palette indices, spreading each pixel's error to its neighbours
// (Floyd-Steinberg, alternate rows right to left) so gradients keep no visible bands.
std::vector<std::uint8_t> ditherToPalette(const Canvas& canvas, const std::vector<Rgb8>& palette)
{
    // A copy in full precision that also carries the error handed on by earlier pixels; the canvas
    // itself is not changed. The palette may have at most 256 entries, since an index is stored in
    // a byte.
    std::vector<Colour> work = canvas.pixels;
    std::vector<std::uint8_t> indices(work.size());
    for (int y = 0; y < canvas.height; ++y) {
        bool leftward = y % 2 == 1;
        for (int step = 0; step < canvas.width; ++step) {
            int x = leftward ? canvas.width - 1 - step : step;
            Colour& c = work[std::size_t(y) * canvas.width + x];
            Rgb8 wanted = toRgb8(c);
            int index = nearestEntry({wanted.r, wanted.g, wanted.b}, palette);
            indices[std::size_t(y) * canvas.width + x] = std::uint8_t(index);
            // Measured from the unrounded value, so the fractions are passed on too. A component
            // that is 8 too high hands on 3.5, 1.5, 2.5 and 0.5 in the order of the four calls
            // below.
            Colour error{c.r - palette[index].r, c.g - palette[index].g, c.b - palette[index].b};
            auto spread = [&](int dx, int dy, double share) {
                // On rows that run to the left the offsets are mirrored, so the largest share
                // still goes to the pixel that is handled next and none goes to one already done.
                int nx = x + (leftward ? -dx : dx), ny = y + dy;
                // Error that would leave the picture is dropped. No test for a negative ny is
                // needed, because dy is 0 or 1.
                if (nx < 0 || nx >= canvas.width || ny >= canvas.height)
                    return;
                Colour& n = work[std::size_t(ny) * canvas.width + nx];
                n = {n.r + error.r * share, n.g + error.g * share, n.b + error.b * share};
            };
            spread(1, 0, 7 / 16.0);
            spread(-1, 1, 3 / 16.0);
            spread(0, 1, 5 / 16.0);
            spread(1, 1, 1 / 16.0);
        }
    }
    return indices;
}

// ---------------------------------------------------------------------------------------------
// BMP files: 14-byte file header, 40-byte info header (with the image size, 72 dots an inch and
// the palette's length), bottom-up rows padded to 4 bytes.

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    // Low byte first: 0x1234 with size 2 becomes 0x34, 0x12. The value's upper bytes are dropped
    // when size is under 4.
    for (int i = 0; i < size; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// Fills in the fields that both kinds of BMP share. The image size counts whole rows with their
// padding, and the resolution is 72 / 0.0254, about 2835 dots a metre. An 8-bit header promises
// 256 palette entries, which writeIndexedBmp has to supply.
BmpHeader screenHeader(int width, int height, int bits)
{
    std::uint32_t imageBytes = std::uint32_t(bmpStride(width, bits) * height);
    return BmpHeader{.width = width, .height = height, .bits = bits, .imageSize = imageBytes,
                     .pixelsPerMetre = 2835, .coloursUsed = bits == 8 ? 256u : 0u,
                     .claimedPixelBytes = imageBytes};
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing writes out what is still buffered, so a full disk shows up in the test below. A file
    // that could not be opened fails there as well, because the write then failed.
    file.close();
    if (!file) {
        std::fprintf(stderr, "draw_bitmaps: cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s (%zu bytes)\n", path.string().c_str(), bytes.size());
    return true;
}

bool writeIndexedBmp(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint8_t>& indices, std::vector<Rgb8> palette)
{
    // The header says 256 colours whatever the picture uses. Black fills the rest; the indices
    // never point there, as they were chosen from the shorter palette. The parameter is a copy, so
    // the caller's palette keeps its length.
    palette.resize(256, Rgb8{0, 0, 0});
    BmpHeader header = screenHeader(width, height, 8);
    for (Rgb8 entry : palette)
        header.palette.push_back(std::uint32_t(entry.r) << 16 | std::uint32_t(entry.g) << 8 | entry.b);
    std::vector<std::uint8_t> bytes = bmpHeaders(header);
    // The outer remainder turns 4 into 0 for widths that already fit: 240 needs no padding, 98
    // would need 2 bytes.
    int padding = (4 - width % 4) % 4;
    // Starts at the last row, since the file stores the bottom row first while the indices have
    // the top row first.
    for (int y = height - 1; y >= 0; --y) {
        bytes.insert(bytes.end(), indices.begin() + std::ptrdiff_t(y) * width,
                     indices.begin() + std::ptrdiff_t(y + 1) * width);
        bytes.insert(bytes.end(), padding, 0);
    }
    return writeFile(path, bytes);
}

bool writeTrueColourBmp(const std::filesystem::path& path, const Canvas& canvas)
{
    std::vector<std::uint8_t> pixels;  // blue, green, red, top row first
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            Rgb8 p = toRgb8(pixelAt(canvas, x, y));
            pixels.insert(pixels.end(), {p.b, p.g, p.r});
        }
    }
    return writeFile(path, bmpFile(screenHeader(canvas.width, canvas.height, 24), pixels.data()));
}

bool writeScreen(const std::filesystem::path& path, const Canvas& canvas)
{
    std::vector<Rgb8> pixels;
    for (Colour c : canvas.pixels)
        pixels.push_back(toRgb8(c));
    // The palette comes from the rounded pixels, but the dithering goes back to the canvas, where
    // the fractions between two byte values are still present.
    std::vector<Rgb8> palette = choosePalette(pixels, 256);
    return writeIndexedBmp(path, canvas.width, canvas.height, ditherToPalette(canvas, palette), palette);
}

// An overlay: a subject on a ground that the program leaves transparent.
struct Overlay {
    Canvas picture;
    // Decides on its own what is transparent; the colour of a pixel is not asked when the file is
    // written. It has one entry per pixel of the picture, in the same order.
    std::vector<std::uint8_t> subject;  // 1 where the subject is, per pixel
};

// Entry 0 is the magenta ground; the subject gets the other 255 entries, none of them magenta,
// so no pixel of the subject can vanish when drawn.
bool writeOverlay(const std::filesystem::path& path, const Overlay& overlay)
{
    // Only subject pixels are collected, so the ground neither takes up entries nor pulls a mean
    // towards magenta.
    std::vector<Rgb8> subjectPixels;
    for (std::size_t i = 0; i < overlay.subject.size(); ++i)
        if (overlay.subject[i])
            subjectPixels.push_back(toRgb8(overlay.picture.pixels[i]));
    std::vector<Rgb8> palette = choosePalette(subjectPixels, 255);
    // A subject entry that came out as exactly the ground colour is moved to (255, 1, 255): the
    // same to the eye, but no longer transparent.
    for (Rgb8& entry : palette)
        if (entry.r == 255 && entry.g == 0 && entry.b == 255)
            entry.g = 1;
    palette.insert(palette.begin(), toRgb8(MAGENTA));
    // The search runs over the subject's entries alone, so it cannot land on the ground. Adding 1
    // afterwards gives the place in the full palette, at most 255.
    std::vector<Rgb8> subjectPalette(palette.begin() + 1, palette.end());

    // Starts with every pixel on entry 0, the ground; the loop changes only those of the subject.
    std::vector<std::uint8_t> indices(overlay.subject.size(), 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (!overlay.subject[i])
            continue;
        Rgb8 p = toRgb8(overlay.picture.pixels[i]);
        indices[i] = std::uint8_t(1 + nearestEntry({p.r, p.g, p.b}, subjectPalette));
    }
    return writeIndexedBmp(path, overlay.picture.width, overlay.picture.height, indices, palette);
}

// ---------------------------------------------------------------------------------------------
// A small landscape (sky, sun, hills, lake) that stands for "a photograph" in the pictures.

Colour landscapeAt(double u, double v)
{
    // u, v run over 0..1 across and down.
    double far = 0.42 + 0.07 * std::sin(u * 9.0 + 1.0) + 0.05 * std::sin(u * 23.0);
    double near = 0.58 + 0.06 * std::sin(u * 5.0 + 2.5) + 0.02 * std::sin(u * 17.0);
    double lake = 0.80 - 0.03 * std::sin(u * 4.0);
    // The factor 1.3 counts sideways distance more than vertical, which makes the sun narrower in
    // u than in v.
    double sun = std::hypot((u - 0.70) * 1.3, v - 0.24);
    // The bands are tested from the top down and the first match wins. The far and near hill lines
    // may cross, but the mix between them is reached only where v lies between the two, so its
    // divisor is above zero there. Because the sun belongs to the sky band, the hills hide
    // whatever part of it lies behind them.
    if (v < far) {
        Colour sky = gradient({rgb(0x2f6fd6), rgb(0x6fb4f0), rgb(0xffd7a0)}, v / far);
        if (sun < 0.11)
            return mix(rgb(0xfff3b0), rgb(0xffc54a), sun / 0.11);
        // The glow starts at half strength on the sun's rim, 0.11 from its middle, and has faded
        // out at 0.31.
        return mix(sky, rgb(0xffe9a8), 0.5 * clamp01(1 - (sun - 0.11) / 0.2));
    }
    if (v < near)
        return mix(rgb(0x7a62b8), rgb(0x4b3f8c), (v - far) / (near - far));
    if (v < lake) {
        // The stripes can push the sum below 0 or above 1, so it is clamped before mixing.
        double stripes = 0.08 * std::sin(u * 40 + v * 12);
        return mix(rgb(0x5fc24a), rgb(0x2f7f32), clamp01((v - near) / (lake - near) + stripes));
    }
    double ripple = 0.5 + 0.5 * std::sin(v * 90 + std::sin(u * 13) * 2);
    // The last factor is 1 at the shore and 0 at the bottom edge, so the ripples die away towards
    // the viewer.
    return mix(rgb(0x2a8fd0), rgb(0x7fd0f5), 0.5 * ripple * (1 - (v - lake) / (1 - lake)));
}

using Warp = std::function<Point(double u, double v)>;

// Renders the landscape into a canvas, 3 x 3 samples a pixel, through an optional warp.
Canvas renderLandscape(int width, int height, const Warp& warp = nullptr)
{
    Canvas tile = makeCanvas(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    // Three samples a side sit at 1/6, 1/2 and 5/6 of the pixel. Averaging them
                    // smooths the hard borders between the bands, also after a warp has bent them.
                    Point p{(x + (sx + 0.5) / 3) / width, (y + (sy + 0.5) / 3) / height};
                    // The default argument leaves the function empty, which tests as false, and
                    // the landscape is drawn straight.
                    if (warp)
                        p = warp(p.x, p.y);
                    Colour c = landscapeAt(p.x, p.y);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            pixelAt(tile, x, y) = scaled(sum, 1 / 9.0);
        }
    }
    return tile;
}

// Pixel-by-pixel changes of a rendered landscape, each a little sample of an effect.
Canvas mapPixels(const Canvas& tile, const std::function<Colour(const Canvas&, int x, int y)>& change)
{
    // Changes go into a copy while the original is read, so an effect that looks at neighbouring
    // pixels never meets one that has already been changed.
    Canvas out = tile;
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x)
            pixelAt(out, x, y) = change(tile, x, y);
    return out;
}

double edgeStrength(const Canvas& tile, int x, int y, double Colour::*channel)
{
    // The difference between the two neighbours on either side, across and down, for the one
    // component the caller picks. At a border the clamped read gives the pixel itself as one of
    // the two.
    double gx = pixelAt(tile, x + 1, y).*channel - pixelAt(tile, x - 1, y).*channel;
    double gy = pixelAt(tile, x, y + 1).*channel - pixelAt(tile, x, y - 1).*channel;
    return std::hypot(gx, gy);
}

Canvas negativeSample(const Canvas& tile)
{
    return mapPixels(tile, [](const Canvas& t, int x, int y) {
        Colour c = pixelAt(t, x, y);
        return Colour{255 - c.r, 255 - c.g, 255 - c.b};
    });
}

Canvas tawnySample(const Canvas& tile)
{
    return mapPixels(tile, [](const Canvas& t, int x, int y) {
        // Brightness picks a place on a ramp from dark brown to cream: black takes the first
        // colour, medium grey about the middle one.
        return gradient({rgb(0x2a1606), rgb(0x9a6a38), rgb(0xf6dfb4)}, luminance(pixelAt(t, x, y)) / 255);
    });
}

Canvas sketchSample(const Canvas& tile)
{
    // All three components hold the brightness, so reading red alone is enough in the second pass.
    Canvas grey = mapPixels(tile, [](const Canvas& t, int x, int y) {
        double l = luminance(pixelAt(t, x, y));
        return Colour{l, l, l};
    });
    return mapPixels(grey, [](const Canvas& t, int x, int y) {
        // Pencil lines along the edges over a faint wash of the tones.
        double edge = edgeStrength(t, x, y, &Colour::r);
        // A flat white area stays at 255, and a flat black one drops only to about 224. A strong
        // edge takes off close to 170, so the lines stand out from the tones. A little less blue
        // then warms the paper.
        double ink = 255 - 170 * (1 - std::exp(-edge / 18)) - 0.12 * (255 - pixelAt(t, x, y).r);
        return Colour{ink, ink, ink * 0.97};
    });
}

Canvas outlineSample(const Canvas& tile)
{
    return mapPixels(tile, [](const Canvas& t, int x, int y) {
        // An even area has no difference and turns black. The factor 3 brings out weak edges and
        // may pass 255, which toByte cuts off.
        return Colour{3 * edgeStrength(t, x, y, &Colour::r), 3 * edgeStrength(t, x, y, &Colour::g),
                      3 * edgeStrength(t, x, y, &Colour::b)};
    });
}

Canvas embossSample(const Canvas& tile)
{
    return mapPixels(tile, [](const Canvas& t, int x, int y) {
        // Compares the neighbours on the diagonal and puts the difference around middle grey, so
        // even areas are 128 and slopes look lit from one corner.
        double relief = 128 + 1.6 * (luminance(pixelAt(t, x + 1, y + 1)) - luminance(pixelAt(t, x - 1, y - 1)));
        return Colour{relief, relief, relief};
    });
}

Canvas canvasSample(const Canvas& tile)
{
    return mapPixels(tile, [](const Canvas& t, int x, int y) {
        // The sine runs through 0, 1, 0, -1 every four pixels, and its sign flips with every block
        // of four rows, which gives the over-and-under of a weave. Together the two threads move
        // the brightness between 0.70 and 1.02.
        double warp = std::sin(x * PI / 2) * ((y / 4) % 2 ? 1 : -1);
        double weft = std::sin(y * PI / 2) * ((x / 4) % 2 ? 1 : -1);
        return scaled(pixelAt(t, x, y), 0.86 + 0.09 * warp + 0.07 * weft);
    });
}

Canvas wrigglySample(int width, int height)
{
    // Two whirlpools turning opposite ways, left and right of the middle.
    return renderLandscape(width, height, [width, height](double u, double v) {
        // Distances are measured in units of the height, so the whirls are round in a wide tile;
        // for 100 x 40 the factor is 2.5. It is divided out again when the point is rebuilt.
        double aspect = double(width) / height;
        Point p{u, v};
        // The second whirl turns the point that the first has already moved, so the two flow into
        // each other where they meet.
        for (int side : {-1, 1}) {
            double cx = 0.5 + side * 0.24, cy = 0.5;
            double dx = (p.x - cx) * aspect, dy = p.y - cy;
            double r = std::hypot(dx, dy);
            // The turn is 2.6 radians in the middle of a whirl and falls smoothly to none at a
            // distance of 0.5. Without the lower limit of 0, the square would grow again further
            // out.
            double turn = side * 2.6 * std::max(0.0, 1 - r / 0.5) * std::max(0.0, 1 - r / 0.5);
            double c = std::cos(turn), s = std::sin(turn);
            p = {cx + (dx * c - dy * s) / aspect, cy + dx * s + dy * c};
        }
        return p;
    });
}

Canvas waterySample(int width, int height)
{
    // Soft patches: the picture seen through a wobble, its colours pooled into a few washes.
    Canvas wobbly = renderLandscape(width, height, [](double u, double v) {
        return Point{u + 0.02 * std::sin(v * 31) + 0.015 * std::sin(u * 47 + v * 11),
                     v + 0.02 * std::sin(u * 29) + 0.015 * std::cos(v * 37)};
    });
    return mapPixels(wobbly, [](const Canvas& t, int x, int y) {
        Colour c = pixelAt(t, x, y);
        // Steps of 48 with one value for each: 96 up to just under 144 all become 136. The top
        // step gives 280, which the mixing lowers and toByte limits.
        auto pool = [](double value) { return std::floor(value / 48) * 48 + 40; };
        Colour pooled{pool(c.r), pool(c.g), pool(c.b)};
        return mix(mix(c, pooled, 0.7), rgb(0xffffff), 0.18);
    });
}

// Places a rendered tile on a canvas.
void placeTile(Canvas& canvas, const Canvas& tile, int left, int top)
{
    // Fully opaque, so the tile replaces what is there; parts beyond the canvas are dropped.
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x)
            blendPixel(canvas, left + x, top + y, pixelAt(tile, x, y), 1.0);
}

// A photograph lying on the picture: white border, rounded corners, soft shadow.
void paintPhotoCard(Canvas& canvas, const Canvas& photo, int left, int top, int border, double shadowOpacity)
{
    // left and top are the outer corner of the card, and the photograph starts one border further
    // in. A photo 150 wide with a border of 6 makes a card of 162, the number drawTitleScreen
    // centres with.
    double right = left + photo.width + 2 * border, bottom = top + photo.height + 2 * border;
    auto card = [=](double x, double y) { return roundedBoxDistance(x, y, left, top, right, bottom, 4); };
    // Shifted by 3 and 5 and blurred by 5, the shadow reaches 8 pixels past the right side and 10
    // past the bottom, within the margins of 16 and 18 given below.
    auto shadow = [=](double x, double y) { return card(x - 3, y - 5); };
    paintField(canvas, areaAround(left - 12, top - 12, right + 16, bottom + 18), shadow, rgb(0x0a0614),
               shadowOpacity, 5);
    paintField(canvas, areaAround(left - 1, top - 1, right + 1, bottom + 1), card, rgb(0xfbf8f2));
    placeTile(canvas, photo, left + border, top + border);
}

// Soft round spots of light scattered over a background.
void paintBokeh(Canvas& canvas, std::uint32_t seed, int count, double top, double bottom,
                const std::vector<Colour>& colours, double opacity)
{
    // Each spot takes six numbers from the sequence. Adding a seventh in the loop would move and
    // recolour all the spots after the first.
    std::uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
        double x = nextRandom(state) * canvas.width;
        double y = top + nextRandom(state) * (bottom - top);
        // The product of two random numbers is small more often than large, so most spots stay
        // near the smallest radius of 4 and few come close to 22.
        double radius = 4 + 18 * nextRandom(state) * nextRandom(state);
        Colour colour = colours[std::size_t(nextRandom(state) * colours.size()) % colours.size()];
        double alpha = opacity * (0.4 + 0.6 * nextRandom(state));
        auto disc = [=](double px, double py) { return circleDistance(px, py, x, y, radius); };
        paintField(canvas, areaAround(x - radius - 4, y - radius - 4, x + radius + 4, y + radius + 4), disc,
                   colour, alpha, 1.5);
    }
}

// ---------------------------------------------------------------------------------------------
// The start screens and the idle background, 240 x 320. The start screens are shown squeezed
// to 240 x 300, so nothing on them is thinner than two rows.

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;

ColourField titleGold(double top, double height)
{
    // Both values are captured by copy, as the returned field is used after this call has ended.
    // Callers give the height of the seven rows above the baseline, and below that the gradient
    // stays on its last colour.
    return [top, height](double, double y) {
        return gradient({rgb(0xfff4b8), rgb(0xffc94a), rgb(0xff7a3c)}, (y - top) / height);
    };
}

// 113: the title screen.
Canvas drawTitleScreen()
{
    Canvas screen = makeCanvas(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0});
    fillCanvas(screen, [](double, double y) {
        return gradient({rgb(0x120c38), rgb(0x2a1a5e), rgb(0x6a2a78), rgb(0xc8506a), rgb(0xf59a5a)},
                        y / SCREEN_HEIGHT);
    });
    // The spots are painted before the text and the photograph, so they stay in the background.
    paintBokeh(screen, 113, 26, 0, SCREEN_HEIGHT, {rgb(0xffd27a), rgb(0xff8fb0), rgb(0x9ad0ff)}, 0.22);

    SmoothText title = layoutSmoothText("Zenvari", SCREEN_WIDTH / 2.0, 30, 5, 0.62);
    paintSmoothText(screen, title, titleGold(title.top, 7 * 5), rgb(0x05020f), {3, 4}, 0.75);
    SmoothText tagline = layoutSmoothText("photo effects", SCREEN_WIDTH / 2.0, 84, 2, 0.6);
    paintSmoothText(screen, tagline, solid(rgb(0xf3e6ff)), rgb(0x05020f), {1, 2}, 0.6);

    // A photograph with the same scene half as drawn and half as a sketch: what the program does.
    Canvas photo = renderLandscape(150, 112);
    // Made from the whole photograph before any pixel is replaced, so the pencil lines carry on
    // right up to the dividing line.
    Canvas sketch = sketchSample(photo);
    // The dividing line leans: the sketch starts after column 75 in the top row and after column
    // 127 in the bottom row.
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
            if (x * 112 > y * 150 * 0.35 + 150 * 112 * 0.5)
                pixelAt(photo, x, y) = pixelAt(sketch, x, y);
    paintPhotoCard(screen, photo, (SCREEN_WIDTH - 162) / 2, 122, 6, 0.6);

    SmoothText version = layoutSmoothText("Version 2.1", SCREEN_WIDTH / 2.0, 268, 2, 0.6);
    paintSmoothText(screen, version, solid(rgb(0xfffaf0)), rgb(0x401020), {1, 2}, 0.55);
    return screen;
}

struct EffectSample {
    const char* name;
    Canvas picture;
};

// 114: a few effects, each on the same little photograph.
Canvas drawEffectsScreen()
{
    Canvas screen = makeCanvas(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0});
    // A vertical gradient with a wide oval glow around (120, 40), behind the title.
    fillCanvas(screen, [](double x, double y) {
        Colour base = gradient({rgb(0x0f2a44), rgb(0x15395c), rgb(0x1d2f55)}, y / SCREEN_HEIGHT);
        return mix(base, rgb(0x2c5f8a), 0.25 * std::exp(-std::pow((x - 120) / 140, 2) - std::pow((y - 40) / 120, 2)));
    });

    SmoothText title = layoutSmoothText("Effects", SCREEN_WIDTH / 2.0, 10, 3, 0.6);
    paintSmoothText(screen, title, titleGold(title.top, 21), rgb(0x02060c), {2, 3}, 0.7);

    const int tileWidth = 100, tileHeight = 40;
    Canvas photo = renderLandscape(tileWidth, tileHeight);
    // samples, accents and the loop's count of 8 belong together: an effect added to one needs an
    // entry in the other and a higher count. The first six change the finished photograph, while
    // the last two bend the scene itself and render it anew.
    const EffectSample samples[] = {
        {"Negative", negativeSample(photo)}, {"Tawny", tawnySample(photo)},
        {"Sketch", sketchSample(photo)},     {"Outline", outlineSample(photo)},
        {"Emboss", embossSample(photo)},     {"Canvas", canvasSample(photo)},
        {"Wriggly", wrigglySample(tileWidth, tileHeight)}, {"Watery", waterySample(tileWidth, tileHeight)},
    };
    const Colour accents[] = {rgb(0xff7aa8), rgb(0xffb347), rgb(0xf2f2f2), rgb(0x7af0ff),
                              rgb(0xc8c8d8), rgb(0xe8c48a), rgb(0xb48cff), rgb(0x6fd6ff)};
    for (int i = 0; i < 8; ++i) {
        // A card: the photograph above, a coloured rule, the effect's name below.
        int left = 14 + (i % 2) * (tileWidth + 12);
        // Two columns start at 14 and 126, so the second ends at 226 and leaves 14 on the right as
        // on the left. The fourth row starts at 46 + 3 * 68 = 250 and its card ends at 312, just
        // inside the screen.
        int top = 46 + (i / 2) * 68;
        double right = left + tileWidth, bottom = top + tileHeight + 22;
        auto card = [=](double x, double y) { return roundedBoxDistance(x, y, left - 2, top - 2, right + 2, bottom, 4); };
        paintField(screen, areaAround(left - 10, top - 10, right + 12, bottom + 12),
                   [&](double x, double y) { return card(x - 2, y - 3); }, rgb(0x02060c), 0.55, 3);
        paintField(screen, areaAround(left - 3, top - 3, right + 3, bottom + 1), card, rgb(0x0c1a2c));
        placeTile(screen, samples[i].picture, left, top);
        for (int x = left; x < left + tileWidth; ++x)
            for (int y = top + tileHeight; y < top + tileHeight + 2; ++y)
                blendPixel(screen, x, y, accents[i], 1.0);
        // The longest name, "Negative", takes 47 cells, 94 pixels at scale 2, so it fits under a
        // tile of 100. A longer name could run over the card's edge.
        drawBlockTextCentred(screen, left + tileWidth / 2.0, top + tileHeight + 4, samples[i].name, 2, 2,
                             rgb(0xf4f0e8));
    }
    return screen;
}

// The program's menu bar and File menu, drawn small, with the stylus tapping "Open".
void paintMenuHint(Canvas& screen, int barTop)
{
    const Colour ink = rgb(0x1a1a1a), paper = rgb(0xffffff), chosen = rgb(0x1f5fbf);
    // Everything below is placed from these edges and barTop, so the whole drawing moves with the
    // one parameter.
    const int barLeft = 8, barRight = 232, barBottom = barTop + 26;
    auto bar = [=](double x, double y) { return roundedBoxDistance(x, y, barLeft, barTop, barRight, barBottom, 4); };
    paintField(screen, areaAround(barLeft - 10, barTop - 10, barRight + 12, barBottom + 14),
               [&](double x, double y) { return bar(x - 2, y - 4); }, rgb(0x000814), 0.5, 4);
    paintField(screen, areaAround(barLeft - 1, barTop - 1, barRight + 1, barBottom + 1), bar, paper);
    // "File" is held down, its menu open.
    auto pressed = [=](double x, double y) { return roundedBoxDistance(x, y, barLeft + 3, barTop + 3, barLeft + 59, barBottom - 3, 3); };
    paintField(screen, areaAround(barLeft, barTop, barLeft + 62, barBottom), pressed, rgb(0xd4e2f4));
    drawBlockText(screen, barLeft + 8, barTop + 6, "File", 2, 2, ink);
    drawBlockText(screen, barLeft + 72, barTop + 6, "Zenvari", 2, 2, ink);
    drawBlockText(screen, barLeft + 170, barTop + 6, "Help", 2, 2, ink);

    // The File menu opens upwards from the bar.
    const int menuLeft = barLeft + 4, menuRight = menuLeft + 92, menuBottom = barTop - 4, rowHeight = 22;
    // Three rows and 10 pixels for the rims and the dividing line. With barTop 280 the menu runs
    // from 200 to 276; it always begins 80 above the bar, so barTop must be at least 80 for it to
    // fit.
    const int menuTop = menuBottom - 3 * rowHeight - 10;
    auto menu = [=](double x, double y) { return roundedBoxDistance(x, y, menuLeft, menuTop, menuRight, menuBottom, 3); };
    paintField(screen, areaAround(menuLeft - 10, menuTop - 10, menuRight + 12, menuBottom + 14),
               [&](double x, double y) { return menu(x - 2, y - 4); }, rgb(0x000814), 0.5, 4);
    paintField(screen, areaAround(menuLeft - 1, menuTop - 1, menuRight + 1, menuBottom + 1), menu, paper);
    int openTop = menuTop + 4;
    // Uses the same openTop and rowHeight as the text below, so the highlight stays on the "Open"
    // row if the rows change.
    auto highlight = [=](double x, double y) {
        return roundedBoxDistance(x, y, menuLeft + 3, openTop, menuRight - 3, openTop + rowHeight, 2);
    };
    paintField(screen, areaAround(menuLeft, openTop - 1, menuRight, openTop + rowHeight + 1), highlight, chosen);
    drawBlockText(screen, menuLeft + 10, openTop + 4, "Open", 2, 2, paper);
    drawBlockText(screen, menuLeft + 10, openTop + rowHeight + 4, "Save", 2, 2, rgb(0xa0a0a0));
    for (int x = menuLeft + 6; x < menuRight - 6; ++x)
        for (int y = openTop + 2 * rowHeight + 1; y < openTop + 2 * rowHeight + 3; ++y)
            blendPixel(screen, x, y, rgb(0xc8c8c8), 1.0);
    drawBlockText(screen, menuLeft + 10, openTop + 2 * rowHeight + 6, "Exit", 2, 2, ink);

    // The stylus, its tip on "Open".
    Point tip{menuLeft + 66.0, openTop + 13.0};
    Point end{tip.x + 70, tip.y - 52};
    // The barrel starts a little behind the tip, which leaves room for the pointed end drawn as a
    // triangle. Subtracting 5 gives it a thickness of 10.
    auto body = [=](double x, double y) { return segmentDistance(x, y, {tip.x + 9, tip.y - 7}, end) - 5; };
    auto point = [=](double x, double y) {
        return polygonDistance(x, y, {tip, {tip.x + 3.5, tip.y - 10.5}, {tip.x + 12.5, tip.y - 3.5}});
    };
    // The stylus runs up and to the right, so the area takes its left and bottom from the tip and
    // its right and top from the far end, with room for the shadow.
    Area stylusArea = areaAround(tip.x - 4, end.y - 8, end.x + 8, tip.y + 12);
    // Both parts are joined into one shape for the shadow. Painted one after the other, their
    // shadows would darken twice where they overlap.
    paintField(screen, stylusArea, [&](double x, double y) { return std::min(body(x - 3, y - 4), point(x - 3, y - 4)); },
               rgb(0x000814), 0.45, 3);
    paintField(screen, stylusArea, point, rgb(0x3a3a40));
    paintField(screen, stylusArea, body, [=](double x, double y) {
        // Rounded metal: lighter along the upper edge of the barrel.
        double across = ((x - end.x) * 52 + (y - end.y) * 70) / std::hypot(52.0, 70.0);
        return gradient({rgb(0xf0f0f6), rgb(0xa8acbc), rgb(0x5a5e70)}, 0.5 + across / 10);
    });
    // A soft spot of light on the tip, painted last so that it lies over both the stylus and the
    // menu.
    paintField(screen, stylusArea, [=](double x, double y) { return circleDistance(x, y, tip.x, tip.y, 3.5); },
               rgb(0xffd84a), 0.55, 2);
}

// 120: welcome, and how to begin.
Canvas drawWelcomeScreen()
{
    Canvas screen = makeCanvas(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0});
    fillCanvas(screen, [](double, double y) {
        return gradient({rgb(0x0b4a5e), rgb(0x127a80), rgb(0x2a9a8a), rgb(0x1f6a7a)}, y / SCREEN_HEIGHT);
    });
    // The spots are centred above row 200, where the opened menu begins.
    paintBokeh(screen, 120, 18, 0, 200, {rgb(0xb8fff0), rgb(0xfff2a8), rgb(0x9ad8ff)}, 0.16);

    SmoothText title = layoutSmoothText("Welcome!", SCREEN_WIDTH / 2.0, 22, 4, 0.62);
    paintSmoothText(screen, title, titleGold(title.top, 28), rgb(0x02181e), {2, 3}, 0.7);

    const char* lines[] = {"Tap File > Open", "to choose a picture,", "then pick an effect", "from the Zenvari menu."};
    // The first line is drawn at double width, the others at single width and double height. "from
    // the Zenvari menu." has 131 cells, so at double width it would need 262 pixels on a screen of
    // 240.
    for (int i = 0; i < 4; ++i)
        drawBlockTextCentred(screen, SCREEN_WIDTH / 2.0, 72 + i * 22, lines[i], i == 0 ? 2 : 1, 2,
                             i == 0 ? rgb(0xffffff) : rgb(0xd8f4f0));
    paintMenuHint(screen, 280);
    return screen;
}

// 115: the calm background shown while no picture is open.
Canvas drawIdleBackground()
{
    Canvas screen = makeCanvas(SCREEN_WIDTH, SCREEN_HEIGHT, {0, 0, 0});
    fillCanvas(screen, [](double x, double y) {
        Colour base = gradient({rgb(0x1c2b4a), rgb(0x2b4a6e), rgb(0x4a7896), rgb(0x8ab4c2)}, y / SCREEN_HEIGHT);
        double glow = std::exp(-std::pow((x - 120) / 110, 2) - std::pow((y - 150) / 90, 2));
        return mix(base, rgb(0xa8d4e6), 0.28 * glow);
    });
    // Gentle rolling waves along the bottom.
    for (int layer = 0; layer < 3; ++layer) {
        // The levels are 250, 272 and 294; each wave is painted over the one before, so the
        // nearest and darkest lies in front.
        double level = 250 + layer * 22, phase = layer * 1.7;
        // Negative below the curve, so the fill reaches down to the bottom edge. It is the
        // vertical gap rather than the true distance, which is close enough while the waves are
        // this flat.
        auto wave = [=](double x, double y) { return level + 6 * std::sin(x / 28 + phase) + 3 * std::sin(x / 11 + phase * 2) - y; };
        Colour colour = gradient({rgb(0x5a8aa6), rgb(0x3e6a8a), rgb(0x24486a)}, layer / 2.0);
        paintField(screen, wholeCanvas(screen), wave, colour, 0.85);
    }

    SmoothText title = layoutSmoothText("Zenvari", SCREEN_WIDTH / 2.0, 34, 4, 0.6);
    paintSmoothText(screen, title, [&](double, double y) {
        return gradient({rgb(0xffffff), rgb(0xd6ecf6)}, (y - title.top) / 28);
    }, rgb(0x0a1424), {2, 3}, 0.5);

    // An empty picture frame waiting for a photograph.
    const double left = 70, top = 100, right = 170, bottom = 180;
    auto frame = [=](double x, double y) { return roundedBoxDistance(x, y, left, top, right, bottom, 8); };
    auto inner = [=](double x, double y) { return roundedBoxDistance(x, y, left + 5, top + 5, right - 5, bottom - 5, 4); };
    Area frameArea = areaAround(left - 12, top - 12, right + 14, bottom + 16);
    paintField(screen, frameArea, [&](double x, double y) { return frame(x - 2, y - 4); }, rgb(0x0a1424), 0.35, 4);
    // max with the negated inner box cuts a hole: what remains lies inside the outer box and
    // outside the inner one, a rim 5 pixels wide.
    paintField(screen, frameArea, [&](double x, double y) { return std::max(frame(x, y), -inner(x, y)); },
               rgb(0xf2f8fb), 0.9);
    // Inside it, the outline of a landscape: sun and two hills.
    auto sun = [=](double x, double y) { return circleDistance(x, y, 145, 124, 8); };
    // min joins the two hills into one shape, so the place where they overlap is not painted twice
    // at 0.9 opacity. max with the inner box then cuts them off at the frame.
    auto hills = [=](double x, double y) {
        double big = polygonDistance(x, y, {{left + 5, bottom - 5}, {108, 128}, {146, bottom - 5}});
        double small = polygonDistance(x, y, {{122, bottom - 5}, {144, 146}, {right - 5, 166}, {right - 5, bottom - 5}});
        return std::max(std::min(big, small), inner(x, y) - 1);  // tucked under the frame: no seam
    };
    paintField(screen, frameArea, sun, rgb(0xf2f8fb), 0.9);
    paintField(screen, frameArea, hills, rgb(0xf2f8fb), 0.9);

    drawBlockTextCentred(screen, SCREEN_WIDTH / 2.0, 200, "Open a picture", 2, 2, rgb(0xffffff));
    drawBlockTextCentred(screen, SCREEN_WIDTH / 2.0, 224, "with File > Open", 1, 2, rgb(0xd6ecf6));
    return screen;
}

// ---------------------------------------------------------------------------------------------
// Overlays, drawn with hard edges: a pixel is either subject or ground, so no ground colour
// bleeds into the subject's edge. Inside, the parts are blended smoothly.

// The subject is where the outline shape is (its distance negative at the pixel's centre).
Overlay makeOverlay(const Canvas& picture, const DistanceField& outline)
{
    // The picture should be filled with the outline colour before its parts are painted. The
    // outline shape is a little larger than the parts, so that fill stays visible between them and
    // the ground as a dark edge.
    Overlay overlay{picture, std::vector<std::uint8_t>(std::size_t(picture.width) * picture.height, 0)};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (outline(x + 0.5, y + 0.5) < 0)
                overlay.subject[std::size_t(y) * picture.width + x] = 1;
    // Ground pixels are set to magenta so that picture and subject agree.
    for (std::size_t i = 0; i < overlay.subject.size(); ++i)
        if (!overlay.subject[i])
            overlay.picture.pixels[i] = MAGENTA;
    return overlay;
}

// One tooth: straight sides from the gum, a rounded or pointed tip.
double toothDistance(double x, double y, double centreX, double gumY, double halfWidth, double length,
                     bool fang)
{
    // The tooth starts 8 pixels above the gum line, where the gum painted later covers its flat
    // top.
    if (!fang)
        return roundedBoxDistance(x, y, centreX - halfWidth, gumY - 8, centreX + halfWidth, gumY + length,
                                  halfWidth * 0.7);
    // A fang narrows and leans inward to a sharp point.
    double lean = centreX < 50 ? 1 : -1;
    // The tip sits 3 pixels nearer the middle than the root: the fang at 23.5 ends at 26.5 and the
    // one at 76.5 at 73.5. Taking 1 off the distance widens the shape by a pixel and rounds its
    // corners.
    return polygonDistance(x, y, {{centreX - halfWidth, gumY - 8},
                                  {centreX + halfWidth, gumY - 8},
                                  {centreX + halfWidth * 0.85 + lean * 1.0, gumY + length * 0.5},
                                  {centreX + lean * 3.0, gumY + length},
                                  {centreX - halfWidth * 0.85 + lean * 1.0, gumY + length * 0.5}}) - 1.0;
}

// Gum line: a gentle smile, lowest in the middle.
double gumLine(double x)
{
    // y grows downwards, so the curve is lowest on screen at x = 50, where it gives 17, and rises
    // to 13 at x = 4 and x = 96.
    return 13 + 4 * (1 - std::pow((x - 50) / 46, 2));
}

// 116: a row of teeth hanging from the gum, with a pair of long fangs.
Overlay drawTeeth()
{
    const Colour outlineColour = rgb(0x2a0c10);
    Canvas picture = makeCanvas(100, 60, outlineColour);

    struct Tooth {
        double centre, halfWidth, length;
        bool fang;
    };
    // Mirrored around x = 50, so each pair of centres adds up to 100, such as 23.5 and 76.5. A
    // changed tooth needs the same change in its partner.
    const Tooth teeth[] = {
        {11, 4.5, 10, false}, {23.5, 7, 37, true},   {36.5, 5, 14, false}, {45.5, 4.5, 16, false},
        {54.5, 4.5, 16, false}, {63.5, 5, 14, false}, {76.5, 7, 37, true}, {89, 4.5, 10, false},
    };
    auto toothAt = [](const Tooth& t, double x, double y) {
        return toothDistance(x, y, t.centre, gumLine(t.centre), t.halfWidth, t.length, t.fang);
    };
    auto gum = [](double x, double y) {
        // A band along the gum line that narrows to round ends.
        double across = (x - 50) / 47;
        // The band is 11 pixels high in the middle and closes at x = 3 and x = 97. Beyond these
        // the difference is negative, and the max keeps a negative number out of the root.
        double halfHeight = 5.5 * std::sqrt(std::max(0.0, 1 - std::pow(across, 4)));
        return std::max(std::abs(y - (gumLine(x) - 3.5)) - halfHeight, std::abs(x - 50) - 47);
    };
    auto allTeeth = [&](double x, double y) {
        double nearest = 1e9;
        for (const Tooth& t : teeth)
            nearest = std::min(nearest, toothAt(t, x, y));
        return nearest;
    };
    // Grown by 2 pixels all round: this is the dark edge that separates gum and teeth from the
    // picture underneath.
    auto whole = [&](double x, double y) { return std::min(gum(x, y), allTeeth(x, y)) - 2.0; };

    Area area = wholeCanvas(picture);
    for (const Tooth& t : teeth) {
        double top = gumLine(t.centre);
        // Each tooth is drawn a little inside its shape, so a dark line parts it from the next.
        auto inset = [&](double x, double y) { return toothAt(t, x, y) + 0.8; };
        paintField(picture, area, inset, [&](double x, double y) {
            // Ivory, shadowed towards the gum and the sides, with a glint down one side.
            double down = clamp01((y - top) / t.length);
            // 0 in the middle of the tooth, -1 and 1 at its sides. The shading starts at 0.35, and
            // the glint sits at -0.4 and fades towards the tip.
            double side = (x - t.centre) / t.halfWidth;
            Colour c = gradient({rgb(0xcfc2a2), rgb(0xfffcf2), rgb(0xf6f0e0)}, down);
            c = mix(c, rgb(0xb0a488), 0.5 * smoothstep(0.35, 1.1, std::abs(side)));
            return mix(c, rgb(0xffffff), 0.8 * std::exp(-std::pow((side + 0.4) / 0.2, 2)) * (1 - down));
        });
    }
    // Painted after the teeth, because it has to cover their upper ends.
    paintField(picture, area, gum, [](double x, double y) {
        // The band's middle is 3.5 above the gum line and it reaches 5.5 either way, so it starts
        // 9 above the line and is 11 high; depth goes from 0 to 1 over just that height.
        double depth = clamp01((y - (gumLine(x) - 9)) / 11);
        Colour c = gradient({rgb(0x7a1626), rgb(0xe0566a), rgb(0xb82c42), rgb(0x8a1a2e)}, depth);
        return mix(c, rgb(0xffb0bc), 0.5 * std::exp(-std::pow((depth - 0.3) / 0.1, 2)));
    });
    return makeOverlay(picture, whole);
}

// Where the moustache's stroke runs, for one half: out from under the nose, sagging a little,
// then rising into a curl that turns over and back in. t runs from 0 (middle) to 1 (tip).
Point moustachePath(double t)
{
    // The arm runs from (49, 25) at s = 0 to (17, 16) at s = 1, and the sine lets it sag in
    // between. armEnd below must name the same end point, or the curl would come loose from the
    // arm.
    if (t < 0.7) {
        double s = t / 0.7;
        return {49 - 32 * s, 25 + 3 * std::sin(PI * s) - 9 * s * s};
    }
    // The curl carries on from where the arm ends, (17, 16) heading up and out, and winds tighter.
    const Point armEnd{17, 16};
    const double startAngle = 2.28, startRadius = 6.5;
    // Puts the circle where the start angle meets armEnd, so the curl begins exactly where the arm
    // stops.
    const Point centre{armEnd.x - startRadius * std::cos(startAngle), armEnd.y - startRadius * std::sin(startAngle)};
    double s = (t - 0.7) / 0.3;
    // Turns through 1.4 * PI, about 252 degrees, while the radius shrinks from 6.5 to 4.
    double angle = startAngle + s * PI * 1.4;
    double radius = startRadius - 2.5 * s;
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// Thickness along the stroke: full in the lobes, thinner under the nose, tapering to the tip.
double moustacheRadius(double t)
{
    // About 7.4 under the nose, 11.1 at a quarter of the arm, and close to 2.65 at its end, where
    // the curl takes over at 2.6 without a visible step and thins to 1.2.
    if (t < 0.7)
        return 2.6 + 8.5 * std::exp(-std::pow((t / 0.7 - 0.25) / 0.33, 2));
    return 2.6 - 1.4 * (t - 0.7) / 0.3;
}

// Distance to one half of the moustache, swept as a row of discs along the path.
double moustacheHalfDistance(double x, double y)
{
    double nearest = 1e9;
    // The discs lie well under a pixel apart, so the edge of the stroke looks smooth.
    const int steps = 120;
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        Point centre = moustachePath(t);
        nearest = std::min(nearest, circleDistance(x, y, centre.x, centre.y, moustacheRadius(t)));
    }
    // A small notch under the nose parts the two halves.
    return std::max(nearest, -circleDistance(x, y, 50, 14, 4.0));
}

// 117: a curled handlebar moustache, lowered a little to sit in the middle of its bitmap.
Overlay drawMoustache()
{
    const Colour outlineColour = rgb(0x120804);
    const double drop = 6;
    Canvas picture = makeCanvas(100, 60, outlineColour);
    // The path describes the left half only; the right half is read from its mirror image, x = 60
    // from x = 40. Subtracting drop from y moves the shape down by that much.
    auto half = [=](double x, double y) { return moustacheHalfDistance(x < 50 ? x : 100 - x, y - drop); };
    auto whole = [&](double x, double y) { return half(x, y) - 1.5; };
    std::uint32_t state = 117;
    std::vector<double> grain(64);
    for (double& g : grain)
        g = nextRandom(state);
    paintField(picture, wholeCanvas(picture), half, [&grain, drop](double x, double y) {
        // Hairs fan out from under the nose, uneven in tone; lit from above.
        double mx = x < 50 ? x : 100 - x;
        // Undoes the shift, so the shading follows the hair and not the bitmap's rows. It has to
        // come before fan and light, which both use y.
        y -= drop;
        double fan = std::atan2(50 - mx, y + 30) * 60;
        // Hairs are straight lines through a point above the nose, so one tone holds along a whole
        // line. The mask 63 repeats the 64 tones and fits only that size of grain.
        double strand = grain[std::size_t(int(std::floor(fan)) & 63)];
        double light = clamp01(1 - (y - 13) / 22);
        Colour c = gradient({rgb(0x1e1008), rgb(0x4a2c14), rgb(0x7a4e26)}, light);
        // A strand is mixed in by at most 0.2, lighter above 0.5 and darker below, so it stays a
        // shimmer on the main colour.
        return mix(c, strand > 0.5 ? rgb(0x9a6a38) : rgb(0x140a04), 0.4 * std::abs(strand - 0.5));
    });
    return makeOverlay(picture, whole);
}

// 119: the pinch marker, a ring with cross lines centred on pixel (20, 20), red edged in black
// so that it shows on light and dark pictures alike.
Overlay drawCrossHair()
{
    // The middle of pixel 20, not a corner between pixels. This lets the lines be one pixel wide
    // and equal on both sides, and it matches the 20 pixels between the marker's corner and the
    // tapped point.
    const double cx = 20.5, cy = 20.5;
    Canvas picture = makeCanvas(40, 40, rgb(0x101010));
    auto ring = [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - 12) - 1.0; };
    auto arms = [=](double x, double y) {
        double dx = std::abs(x - cx), dy = std::abs(y - cy);
        // Three limits at once: within half a pixel of the middle line, at least 4 from the centre
        // and at most 18.5 from it. The gap keeps the arms clear of the dot.
        double vertical = std::max(dx - 0.5, std::max(4 - dy, dy - 18.5));
        double horizontal = std::max(dy - 0.5, std::max(4 - dx, dx - 18.5));
        return std::min(vertical, horizontal);
    };
    auto dot = [=](double x, double y) { return std::max(std::abs(x - cx), std::abs(y - cy)) - 0.5; };
    auto core = [&](double x, double y) { return std::min({ring(x, y), arms(x, y), dot(x, y)}); };
    // One pixel wider than the coloured core. This rim keeps the canvas colour, which gives the
    // dark edge.
    Overlay overlay = makeOverlay(picture, [&](double x, double y) { return core(x, y) - 1.0; });
    // Set pixel by pixel without smoothing, so the thin lines stay at full strength. The dot is
    // tested before the rest and comes out white.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (core(x + 0.5, y + 0.5) < 0)
                pixelAt(overlay.picture, x, y) = dot(x + 0.5, y + 0.5) < 0 ? rgb(0xffffff) : rgb(0xff2a2a);
    return overlay;
}

// ---------------------------------------------------------------------------------------------
// 134: the menu-bar buttons, five 16 x 16 icons side by side, dark on white.

constexpr int ICON_SIZE = 16;

// Paints an icon shape given by an inside test, 4 x 4 samples a pixel for smooth edges.
void paintIconShape(Canvas& strip, int icon, const std::function<bool(double x, double y)>& inside, Colour ink)
{
    // Only the icon's own 16 x 16 cell is visited, so a shape that is too large is cut off and
    // does not run into its neighbour.
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            // Sixteen samples, so 8 hits blend half of the ink over the white.
            blendPixel(strip, icon * ICON_SIZE + x, y, ink, hits / 16.0);
        }
    }
}

// A ring of radius 4.6, a handle to the lower right and a level bar. The upright bar is added only
// for plus, so the two zoom icons differ in nothing else.
bool magnifierInside(double x, double y, bool plus)
{
    const Point lens{6.5, 6.5};
    double radius = std::hypot(x - lens.x, y - lens.y);
    if (std::abs(radius - 4.6) < 1.0)
        return true;
    if (segmentDistance(x, y, {10.2, 10.2}, {13.6, 13.6}) < 1.45)
        return true;
    bool across = std::abs(y - lens.y) < 0.55 && std::abs(x - lens.x) < 2.6;
    bool down = std::abs(x - lens.x) < 0.55 && std::abs(y - lens.y) < 2.6;
    return across || (plus && down);
}

// A circular arrow turning clockwise, its head at the top left pointing right.
bool turnArrowInside(double x, double y)
{
    const Point centre{8, 9};
    // The stroke leaves 1.3 radians open, about 74 degrees, around the top, and ends slightly left
    // of it; the head goes into that opening.
    const double radius = 4.8, startAngle = -PI / 2 + 1.0, sweep = 2 * PI - 1.3;
    if (arcDistance(x, y, centre, radius, startAngle, sweep, 1.0) < 0)
        return true;
    double endAngle = startAngle + sweep;
    Point end{centre.x + radius * std::cos(endAngle), centre.y + radius * std::sin(endAngle)};
    // The direction in which the angle grows, which is clockwise on screen because y points down.
    Point along{-std::sin(endAngle), std::cos(endAngle)};
    Point outward{std::cos(endAngle), std::sin(endAngle)};
    Point tip{end.x + along.x * 3.8, end.y + along.y * 3.8};
    // The base of the head lies 0.3 behind the end of the stroke, so no gap shows between the two.
    Point back1{end.x + outward.x * 3.2 - along.x * 0.3, end.y + outward.y * 3.2 - along.y * 0.3};
    Point back2{end.x - outward.x * 3.2 - along.x * 0.3, end.y - outward.y * 3.2 - along.y * 0.3};
    return polygonDistance(x, y, {tip, back1, back2}) < 0;
}

bool squareInside(double x, double y)
{
    double outer = roundedBoxDistance(x, y, 2, 2, 14, 14, 1.2);
    // Keeps the outer 2 pixels of a rounded box and leaves the middle open.
    return outer < 0 && outer > -2.0;
}

Canvas drawButtonStrip()
{
    const Colour ink = rgb(0x1c1c24);
    // The order of the five icons is fixed by the image numbers in the menu bar: 0 zoom in, 1 zoom
    // out, 2 turn backward, 3 turn forward, 4 full screen.
    Canvas strip = makeCanvas(5 * ICON_SIZE, ICON_SIZE, rgb(0xffffff));
    paintIconShape(strip, 0, [](double x, double y) { return magnifierInside(x, y, true); }, ink);
    paintIconShape(strip, 1, [](double x, double y) { return magnifierInside(x, y, false); }, ink);
    // Turn backward is the clockwise arrow seen in a mirror: anticlockwise.
    paintIconShape(strip, 2, [](double x, double y) { return turnArrowInside(ICON_SIZE - x, y); }, ink);
    paintIconShape(strip, 3, turnArrowInside, ink);
    paintIconShape(strip, 4, squareInside, ink);
    return strip;
}

// ---------------------------------------------------------------------------------------------
// The program's icon, with transparency, written as PNG (stored, uncompressed deflate blocks).

struct IconImage {
    // The colour is stored as it is, not multiplied by alpha. Where alpha is 0 it has no meaning.
    Canvas colour;
    std::vector<double> alpha;  // per pixel, 0..1
};

// Lays a shape over the icon ("over" compositing), its colour averaged over 3 x 3 samples.
void paintIconField(IconImage& icon, const DistanceField& distance, const ColourField& colour,
                    double opacity = 1.0, double softness = 0.5)
{
    for (int y = 0; y < icon.colour.height; ++y) {
        for (int x = 0; x < icon.colour.width; ++x) {
            double a = clamp01(0.5 - distance(x + 0.5, y + 0.5) / (2 * softness)) * opacity;
            if (a <= 0)
                continue;
            // The colour is averaged because the photograph and its negative half have sharp
            // borders inside the shape. The shape's own edge is smoothed by the distance above.
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    Colour c = colour(x + (sx + 0.5) / 3, y + (sy + 0.5) / 3);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            Colour c = scaled(sum, 1 / 9.0);
            double& below = icon.alpha[std::size_t(y) * icon.colour.width + x];
            // Half cover over half cover gives 0.5 + 0.5 * 0.5 = 0.75, and the new colour then
            // makes up two thirds of the mix. Pixels with a of 0 have been skipped, so after is
            // above zero when it divides.
            double after = a + below * (1 - a);
            Colour& target = pixelAt(icon.colour, x, y);
            double kept = below * (1 - a);
            target = {(c.r * a + target.r * kept) / after, (c.g * a + target.g * kept) / after,
                      (c.b * a + target.b * kept) / after};
            below = after;
        }
    }
}

// A four-pointed star of light at (cx, cy).
double sparkleDistance(double x, double y, double cx, double cy, double reach)
{
    // The edge lies where the two roots add up to the root of reach: straight along an axis that
    // is at reach, but on the diagonal already at a quarter of it each way. That is what makes the
    // points long and thin.
    double dx = std::abs(x - cx), dy = std::abs(y - cy);
    // Concave sides (an astroid-like curve): long thin points reaching `reach` from the middle.
    return (std::sqrt(dx) + std::sqrt(dy) - std::sqrt(reach)) * std::sqrt(reach);
}

// A photo card standing like the 240 x 320 frame; its right part below a diagonal shows the
// negative, the effect every user tries first; a sparkle at its corner.
IconImage drawIcon(int size)
{
    IconImage icon{makeCanvas(size, size, {0, 0, 0}), std::vector<double>(std::size_t(size) * size, 0.0)};
    // The icon is laid out on a grid of 64 units, so one description serves for each size; at 128
    // a unit is 2 pixels. The card is 42 x 56 units, the same 3 to 4 as the screen.
    const double u = size / 64.0;
    const double left = 11 * u, top = 3 * u, right = 53 * u, bottom = 59 * u, border = 3 * u;
    auto card = [=](double x, double y) { return roundedBoxDistance(x, y, left, top, right, bottom, 3.5 * u); };
    paintIconField(icon, [&](double x, double y) { return card(x - 1.2 * u, y - 2.2 * u); }, solid(rgb(0x0a0614)),
                   0.45, 1.8 * u);
    paintIconField(icon, card, solid(rgb(0xfbf8f2)));
    const double photoLeft = left + border, photoTop = top + border;
    const double photoWidth = right - left - 2 * border, photoHeight = bottom - top - 2 * border;
    auto photo = [=](double x, double y) {
        return roundedBoxDistance(x, y, photoLeft, photoTop, photoLeft + photoWidth, photoTop + photoHeight, 1.0 * u);
    };
    auto split = [=](double x, double y) {  // positive on the negative side
        // In the top row no x passes the test, and in the bottom row everything beyond a quarter
        // of the width does. The line meets the right side about a sixth of the way down.
        return (x - photoLeft) / photoWidth - (1 - (y - photoTop) / photoHeight) * 0.9 - 0.25;
    };
    paintIconField(icon, photo, [=](double x, double y) {
        Colour c = landscapeAt((x - photoLeft) / photoWidth, (y - photoTop) / photoHeight);
        return split(x, y) > 0 ? Colour{255 - c.r, 255 - c.g, 255 - c.b} : c;
    });
    // How fast split changes per pixel across the line. Dividing by it turns split into pixels, so
    // the light line stays 1.2 units wide whatever its slope.
    double seam = std::hypot(1 / photoWidth, 0.9 / photoHeight);
    paintIconField(icon, [&](double x, double y) { return std::max(photo(x, y), std::abs(split(x, y)) / seam - 0.6 * u); },
                   solid(rgb(0xfbf8f2)));
    const double sx = 52 * u, sy = 10 * u;
    // The glow comes first and the sparkle over it; both are centred near the card's upper right
    // corner.
    paintIconField(icon, [=](double x, double y) { return circleDistance(x, y, sx, sy, 4 * u); }, solid(rgb(0xffe9a8)),
                   0.5, 3 * u);
    paintIconField(icon, [=](double x, double y) { return sparkleDistance(x, y, sx, sy, 9 * u); }, titleGold(sy - 9 * u, 18 * u));
    return icon;
}

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0)
{
    // Inverted on the way in and out, so a result can be passed back in as crc to carry on with
    // more bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // One step for each bit. The subtraction makes a mask of all ones when the low bit is set
        // and of zeros otherwise, in place of a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    // High byte first, the order PNG uses for its numbers and zlib for its checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(value >> shift));
}

void putPngChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data)
{
    putBigEndian(file, std::uint32_t(data.size()));
    // Taken after the length has been written, because the checksum covers the type and the data
    // but not the length. The length in turn counts only the data.
    std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    putBigEndian(file, crc32Of(file.data() + start, file.size() - start));
}

bool writeIconPng(const std::filesystem::path& path, const IconImage& icon)
{
    int width = icon.colour.width, height = icon.colour.height;
    std::vector<std::uint8_t> rows;  // each row: filter type 0, then red, green, blue, alpha
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            double a = icon.alpha[std::size_t(y) * width + x];
            // Fully transparent pixels are written as black, so leftover colour does not get into
            // the file.
            Rgb8 p = a > 0 ? toRgb8(pixelAt(icon.colour, x, y)) : Rgb8{0, 0, 0};
            rows.insert(rows.end(), {p.r, p.g, p.b, toByte(a * 255)});
        }
    }
    // The two bytes that open a zlib stream; the format wants them, read as one 16-bit number, to
    // be a multiple of 31.
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    // A stored block gives its length in 16 bits, so it holds at most 65535 bytes. The 128-pixel
    // icon has 128 * 513 = 65664 bytes and needs two blocks, of 65535 and 129; the 48-pixel one
    // fits in a single block. The test for 0 gives even empty input one block, as a stream needs a
    // last one.
    for (std::size_t at = 0; at < rows.size() || at == 0; at += 65535) {
        std::size_t count = std::min<std::size_t>(65535, rows.size() - at);
        zlib.push_back(at + count == rows.size() ? 1 : 0);  // stored block; the last one says so
        putLittleEndian(zlib, std::uint32_t(count), 2);
        // The length is repeated with all bits inverted, which readers use as a check.
        putLittleEndian(zlib, std::uint32_t(~count & 0xFFFF), 2);
        zlib.insert(zlib.end(), rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(at + count));
    }
    // The checksum that closes the zlib stream. It runs over the plain rows without the block
    // headers, and taking the remainder at each step keeps the sums small.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(zlib, (b << 16) | a);
    std::vector<std::uint8_t> header;
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header, std::uint32_t(height));
    // The three zeros are the compression method, the filter method and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits a sample, RGBA, no interlace
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putPngChunk(file, "IHDR", header);
    putPngChunk(file, "IDAT", zlib);
    putPngChunk(file, "IEND", {});
    return writeFile(path, file);
}

bool makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories also returns false for a folder that already exists, so the error code
    // decides and not the return value.
    if (error)
        std::fprintf(stderr, "draw_bitmaps: cannot create %s\n", folder.string().c_str());
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_bitmaps BITMAP_FOLDER ICON_FOLDER\n");
        // 2 stands for a wrong call; a folder or file that could not be written gives 1.
        return 2;
    }
    std::filesystem::path folder = argv[1], icons = argv[2];
    if (!makeFolder(folder) || !makeFolder(icons))
        return 1;
    bool ok = writeScreen(folder / "113.bmp", drawTitleScreen());
    // The write stands to the left of &&, so each file is still attempted after one has failed.
    // With ok first, a failure would skip all the rest.
    ok = writeScreen(folder / "114.bmp", drawEffectsScreen()) && ok;
    ok = writeScreen(folder / "120.bmp", drawWelcomeScreen()) && ok;
    ok = writeScreen(folder / "115.bmp", drawIdleBackground()) && ok;
    ok = writeOverlay(folder / "116.bmp", drawTeeth()) && ok;
    ok = writeOverlay(folder / "117.bmp", drawMoustache()) && ok;
    ok = writeOverlay(folder / "119.bmp", drawCrossHair()) && ok;
    ok = writeTrueColourBmp(folder / "134.bmp", drawButtonStrip()) && ok;
    for (int size : {48, 128})
        ok = writeIconPng(icons / ("zenvari-" + std::to_string(size) + ".png"), drawIcon(size)) && ok;
    return ok ? 0 : 1;
}
