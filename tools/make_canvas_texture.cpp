// Draws the canvas relief once and writes it as C++ source: make_canvas_texture OUTPUT.cpp
//
// The relief is a woven cloth: a twill of threads three pixels apart in both directions, thread
// irregularities that run on down the columns, a brightness that changes from one weft row to
// the next and, more gently, from one warp column to the next. The known entries of the table are
// put in their places and the row and column brightnesses are corrected around them, so that
// the finished table has its intended character:
//   values -75..75, mean -0.07, standard deviation 28.8,
//   whole-row averages -23.9..25.4, whole-column averages -10.8..12.7.
// Everything is computed with a fixed integer random sequence and plain double arithmetic, so
// the output is the same on every machine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIDE = 128;
constexpr int COUNT = SIDE * SIDE;
constexpr int LOWEST = -75;
constexpr int HIGHEST = 75;

constexpr double TARGET_MEAN = -0.07;
constexpr double TARGET_DEVIATION = 28.8;
constexpr double ROW_LOWEST = -23.9;
constexpr double ROW_HIGHEST = 25.4;
constexpr double COLUMN_LOWEST = -10.8;
constexpr double COLUMN_HIGHEST = 12.7;

// Entries whose values are fixed: (row, first column, values).
struct KnownRun {
    int row;
    int column;
    int count;
    int values[16];
};
constexpr KnownRun KNOWN_RUNS[] = {
    {0, 0, 16, {0, 5, -3, -13, 13, 10, -11, 6, -11, -14, 29, 43, -18, -40, 24, 4}},
    {1, 0, 16, {-10, -5, -24, -47, -9, -7, -39, -3, -17, -32, 24, 41, -25, -66, -12, -17}},
    {64, 0, 16, {-12, -28, -16, -27, -56, 6, 50, -30, -43, 15, 9, -43, -22, 44, -6, -48}},
    {127, 0, 16, {0, 21, -26, -16, 22, -23, 14, 41, -16, -35, 18, 14, -45, 5, 29, -21}},
    {0, 112, 16, {2, -29, 10, 12, -13, -8, 0, 41, 0, -43, 5, 3, 6, 4, -8, 0}},
    {1, 112, 1, {-19}},
};

// splitmix64: a small fixed random sequence.
uint64_t randomState = 0x5A3E7C11D2B94F60ull;
uint64_t nextRandom() {
    uint64_t z = (randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
double uniform() { return double(nextRandom() >> 11) * (1.0 / 9007199254740992.0); }
// Roughly normal, mean 0, variance 1 (sum of four uniforms).
double bell() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }

// A gently drifting sequence, mean 0: each value leans on the one before.
std::vector<double> drift(int count, double lean) {
    std::vector<double> values(count);
    double previous = bell();
    for (int i = 0; i < count; i++) {
        previous = lean * previous + std::sqrt(1.0 - lean * lean) * bell();
        values[i] = previous;
    }
    return values;
}

// Stretches `values` so that their smallest is `lowest`, their largest `highest` and their
// mean `mean`; the values between the extremes are shifted alike to reach the mean.
void fitRange(std::vector<double>& values, double lowest, double highest, double mean) {
    auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
    size_t lowAt = size_t(minIt - values.begin()), highAt = size_t(maxIt - values.begin());
    double oldLow = *minIt, oldHigh = *maxIt;
    for (double& v : values) v = lowest + (v - oldLow) * (highest - lowest) / (oldHigh - oldLow);
    values[lowAt] = lowest;
    values[highAt] = highest;
    double sum = 0;
    for (double v : values) sum += v;
    double shift = (mean * double(values.size()) - sum) / double(values.size() - 2);
    for (size_t i = 0; i < values.size(); i++)
        if (i != lowAt && i != highAt) values[i] = std::clamp(values[i] + shift, lowest, highest);
}

// The weave: a twill whose threads cross every third pixel, stronger in some places than others.
std::vector<double> weave() {
    static const double twill[3][3] = {{2, -1, -1}, {-1, 2, -1}, {-1, -1, 2}};
    std::vector<double> strength = drift(SIDE, 0.9);
    std::vector<double> field(COUNT);
    for (int r = 0; r < SIDE; r++)
        for (int k = 0; k < SIDE; k++)
            field[r * SIDE + k] = twill[r % 3][k % 3] * (1.0 + 0.15 * strength[k]) / std::sqrt(2.0);
    return field;
}

// Thread irregularities: independent along a row, long-lived down a column.
std::vector<double> irregularities() {
    std::vector<double> field(COUNT);
    for (int k = 0; k < SIDE; k++) {
        std::vector<double> column = drift(SIDE, 0.85);
        for (int r = 0; r < SIDE; r++) field[r * SIDE + k] = column[r];
    }
    return field;
}

// Removes every row mean and every column mean, so the field moves no whole-row or whole-column
// average.
void centre(std::vector<double>& field) {
    for (int pass = 0; pass < 4; pass++) {
        for (int r = 0; r < SIDE; r++) {
            double sum = 0;
            for (int k = 0; k < SIDE; k++) sum += field[r * SIDE + k];
            for (int k = 0; k < SIDE; k++) field[r * SIDE + k] -= sum / SIDE;
        }
        for (int k = 0; k < SIDE; k++) {
            double sum = 0;
            for (int r = 0; r < SIDE; r++) sum += field[r * SIDE + k];
            for (int r = 0; r < SIDE; r++) field[r * SIDE + k] -= sum / SIDE;
        }
    }
}

struct Texture {
    std::vector<int> values = std::vector<int>(COUNT);
};

void placeKnownEntries(Texture& texture) {
    for (const KnownRun& run : KNOWN_RUNS)
        for (int i = 0; i < run.count; i++) texture.values[run.row * SIDE + run.column + i] = run.values[i];
}

double rowAverage(const Texture& t, int r) {
    double sum = 0;
    for (int k = 0; k < SIDE; k++) sum += t.values[r * SIDE + k];
    return sum / SIDE;
}
double columnAverage(const Texture& t, int k) {
    double sum = 0;
    for (int r = 0; r < SIDE; r++) sum += t.values[r * SIDE + k];
    return sum / SIDE;
}
double deviation(const Texture& t) {
    double sum = 0, squares = 0;
    for (int v : t.values) sum += v, squares += double(v) * v;
    double mean = sum / COUNT;
    return std::sqrt(squares / COUNT - mean * mean);
}

// Rounds the model into the table with the known entries in place.
Texture render(const std::vector<double>& rows, const std::vector<double>& columns,
               const std::vector<double>& cloth, double clothScale) {
    Texture texture;
    for (int r = 0; r < SIDE; r++)
        for (int k = 0; k < SIDE; k++) {
            double v = rows[r] + columns[k] + clothScale * cloth[r * SIDE + k];
            texture.values[r * SIDE + k] = std::clamp(int(std::lround(v)), LOWEST, HIGHEST);
        }
    placeKnownEntries(texture);
    return texture;
}

Texture makeTexture() {
    // The intended whole-row and whole-column averages.
    std::vector<double> rowTargets = drift(SIDE, 0.3);
    fitRange(rowTargets, ROW_LOWEST, ROW_HIGHEST, TARGET_MEAN);
    std::vector<double> columnTargets = drift(SIDE, 0.2);
    fitRange(columnTargets, COLUMN_LOWEST, COLUMN_HIGHEST, TARGET_MEAN);

    std::vector<double> cloth = weave();
    std::vector<double> noise = irregularities();
    for (int i = 0; i < COUNT; i++) cloth[i] = 0.62 * cloth[i] + 0.55 * noise[i];
    centre(cloth);

    // Model: row level + column level + scaled cloth. Each round corrects the levels for what
    // rounding, the -75..75 limit and the known entries moved, and the cloth's scale for the spread.
    std::vector<double> rows = rowTargets, columns(SIDE);
    for (int k = 0; k < SIDE; k++) columns[k] = columnTargets[k] - TARGET_MEAN;
    double clothScale = 25.0;
    Texture texture;
    for (int round = 0; round < 60; round++) {
        texture = render(rows, columns, cloth, clothScale);
        for (int r = 0; r < SIDE; r++) rows[r] += rowTargets[r] - rowAverage(texture, r);
        texture = render(rows, columns, cloth, clothScale);
        for (int k = 0; k < SIDE; k++) columns[k] += columnTargets[k] - columnAverage(texture, k);
        texture = render(rows, columns, cloth, clothScale);
        clothScale *= std::sqrt(TARGET_DEVIATION / deviation(texture));
    }
    return render(rows, columns, cloth, clothScale);
}

double correlation(const Texture& t, int stepRows, int stepColumns) {
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int r = 0; r + stepRows < SIDE; r++)
        for (int k = 0; k + stepColumns < SIDE; k++) {
            double a = t.values[r * SIDE + k], b = t.values[(r + stepRows) * SIDE + k + stepColumns];
            n++, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
    double cov = sab / n - (sa / n) * (sb / n);
    return cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
}

void reportCharacter(const Texture& t) {
    double sum = 0;
    for (int v : t.values) sum += v;
    double rowLow = 1e9, rowHigh = -1e9, columnLow = 1e9, columnHigh = -1e9;
    for (int i = 0; i < SIDE; i++) {
        rowLow = std::min(rowLow, rowAverage(t, i)), rowHigh = std::max(rowHigh, rowAverage(t, i));
        columnLow = std::min(columnLow, columnAverage(t, i));
        columnHigh = std::max(columnHigh, columnAverage(t, i));
    }
    std::fprintf(stderr, "mean %.3f  deviation %.3f  rows %.2f..%.2f  columns %.2f..%.2f\n",
                 sum / COUNT, deviation(t), rowLow, rowHigh, columnLow, columnHigh);
    for (int step = 1; step <= 4; step++)
        std::fprintf(stderr, "step %d: along rows %.3f  along columns %.3f\n", step,
                     correlation(t, 0, step), correlation(t, step, 0));
}

bool writeSource(const Texture& t, const char* path) {
    FILE* out = std::fopen(path, "w");
    if (!out) return false;
    std::fprintf(out,
                 "// The canvas relief, 128 rows of 128 signed values, row after row.\n"
                 "// Drawn by tools/make_canvas_texture.cpp; run it again rather than editing here.\n"
                 "#include \"effects/canvas.h\"\n\n"
                 "const int8_t CanvasTexture[CANVAS_TEXTURE_SIDE * CANVAS_TEXTURE_SIDE] = {\n");
    for (int r = 0; r < SIDE; r++) {
        std::fprintf(out, "    // row %d\n", r);
        for (int k = 0; k < SIDE; k += 16) {
            std::fprintf(out, "   ");
            for (int i = 0; i < 16; i++) std::fprintf(out, " %d,", t.values[r * SIDE + k + i]);
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_canvas_texture OUTPUT.cpp\n");
        return 2;
    }
    Texture texture = makeTexture();
    reportCharacter(texture);
    if (!writeSource(texture, argv[1])) {
        std::fprintf(stderr, "make_canvas_texture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
