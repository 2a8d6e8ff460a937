// The zenvari-batch tool, run as a user runs it: exit statuses, outputs, error lines, progress.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include "core/state.h"
#include "core/view.h"
#include "files/fit_to_frame.h"
#include "effects/effect_names.h"
#include "effects/negative.h"
#include "tests/files/files_fixtures.h"

namespace {

const std::string BATCH = std::string(ZENVARI_BINARY_DIR) + "/app/zenvari-batch";

struct BatchRun {
    int status = -1;
    std::string errors;  // standard error
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0) text.append(buffer, size_t(count));
    }
    return text;
}

// Runs the tool with `arguments`; its standard error goes to a pipe, or to a terminal when
// `terminal` is set.
BatchRun runBatch(const std::vector<std::string>& arguments, bool terminal = false) {
    int reader = -1, writer = -1;
    if (terminal) {
        EXPECT_EQ(openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
    } else {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        reader = ends[0], writer = ends[1];
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(writer, STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(reader);
        std::vector<char*> argv = {const_cast<char*>(BATCH.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BATCH.c_str(), argv.data());
        _exit(127);
    }
    close(writer);
    BatchRun run;
    run.errors = readAll(reader);
    close(reader);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// What the program itself makes of a picture: opened, the negative, then turned.
PictureBuffer expectedFrame(const Block& opened, bool negative, unsigned turn) {
    resetProgramState();
    fitToFrame(opened.bytes.data(), opened.width, opened.height, false);
    if (negative) negativeEffect(*sourcePicture, *shownPicture);
    std::memcpy(resultPicture->bytes, shownPicture->bytes, FRAME_BYTES);
    turnPicture(turn);
    return *shownPicture;
}

}  // namespace

using BatchTool = FilesTest;

TEST_F(BatchTool, ConvertsOneFileInTheFormatOfTheOutputName) {
    ASSERT_TRUE(std::filesystem::exists(BATCH)) << "build the zenvari-batch target first";
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 31);
    writeFileBytes(path("in.bmp"), bmpFileOf(picture));

    BatchRun negative = runBatch({"--effect", "negative", path("in.bmp"), "-o", path("out.bmp")});
    EXPECT_EQ(negative.status, 0);
    EXPECT_EQ(negative.errors, "");
    ASSERT_TRUE(readPicturePath(path("out.bmp")));
    for (int i = 0; i < FRAME_BYTES; ++i) ASSERT_EQ(shownPicture->bytes[i], 255 - picture.bytes[i]) << i;

    BatchRun asJpeg = runBatch({path("in.bmp"), "-o", path("out.JPEG")});
    EXPECT_EQ(asJpeg.status, 0);
    std::vector<uint8_t> jpeg = readFileBytes(path("out.JPEG"));
    ASSERT_GT(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    BatchRun plain = runBatch({path("in.bmp"), "-o", path("plain")});  // no extension: BMP
    EXPECT_EQ(plain.status, 0);
    ASSERT_TRUE(readPicturePath(path("plain")));
    EXPECT_EQ(std::memcmp(shownPicture->bytes, picture.bytes.data(), FRAME_BYTES), 0);

    // Five quarter turns are one: the turn the program itself makes of the opened picture.
    BatchRun once = runBatch({"--turn", "5", path("in.bmp"), "-o", path("turned.bmp")});
    EXPECT_EQ(once.status, 0);
    PictureBuffer expected = expectedFrame(picture, false, 1);
    ASSERT_TRUE(readPicturePath(path("turned.bmp")));
    EXPECT_EQ(largestDifference(*shownPicture, expected), 0);
}

TEST_F(BatchTool, ExitStatusesAndOneLineNamingTheFile) {
    writeFileBytes(path("in.bmp"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    writeFileBytes(path("text.jpg"), {'h', 'i'});
    writeFileBytes(path("empty.jpg"), {});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string named;  // what the one error line must name
    } cases[] = {
        {{path("missing.jpg"), "-o", path("a.bmp")}, 1, path("missing.jpg")},
        {{path("text.jpg"), "-o", path("a.bmp")}, 1, path("text.jpg")},
        {{path("empty.jpg"), "-o", path("a.bmp")}, 1, path("empty.jpg")},
        {{path("in.bmp"), "-o", path("no-folder/a.bmp")}, 1, path("no-folder/a.bmp")},
        {{}, 2, "no input"},
        {{"--effect", "sparkle", path("in.bmp"), "-o", path("a.bmp")}, 2, "sparkle"},
        {{"--colour", path("in.bmp"), "-o", path("a.bmp")}, 2, "--colour"},
        {{path("in.bmp"), path("in.bmp"), "-o", path("a.bmp")}, 2, "-o"},
        {{path("in.bmp")}, 2, "output"},
        {{"--turn", "-1", path("in.bmp"), "-o", path("a.bmp")}, 2, "--turn"},
        {{"--jobs", "0", "--out-dir", folder, path("in.bmp")}, 2, "--jobs"},
        {{"--tap", "3,4", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "twichy", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "twichy", "--tap", "240,10", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--second", path("in.bmp"), path("in.bmp"), "-o", path("a.bmp")}, 2, "--second"},
        {{"--effect"}, 2, "--effect"},
    };
    for (const Case& c : cases) {
        BatchRun run = runBatch(c.arguments);
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(run.status, c.status) << shown << ": " << run.errors;
        EXPECT_EQ(lineCount(run.errors), 1) << shown << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << shown << ": " << run.errors;
    }
    // Nothing was written, not even a part.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "in.bmp" || name == "text.jpg" || name == "empty.jpg") << name;
    }
}

// A photo stored on its side comes out upright, as the program shows it; --keep-orientation
// keeps the stored order. A BMP without pixel data fails like any unreadable file.
TEST_F(BatchTool, PhotosComeOutUprightUnlessTheStoredOrderIsKept) {
    std::vector<uint8_t> plain = encodeJpeg(gradientBlock(400, 300), 90);
    Block stored = decodeJpegPlain(plain);
    writeFileBytes(path("side.jpg"), withApp1(plain, exifPayload(6, true)));
    struct Case {
        bool keep;
        Block expected;
    } cases[] = {{false, uprightBlock(stored, 6)}, {true, stored}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {path("side.jpg"), "-o", path("side.bmp")};
        if (c.keep) arguments.insert(arguments.begin(), "--keep-orientation");
        BatchRun run = runBatch(arguments);
        ASSERT_EQ(run.status, 0) << run.errors;
        std::vector<uint8_t> written = readFileBytes(path("side.bmp"));
        ASSERT_EQ(written.size(), 230454u);
        PictureBuffer expected = referenceResample(c.expected);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            ASSERT_EQ(std::memcmp(&written[54 + size_t(FRAME_HEIGHT - 1 - y) * FRAME_ROW_BYTES],
                                  pixelAt(expected, 0, y), FRAME_ROW_BYTES), 0)
                << (c.keep ? "kept" : "upright") << ", row " << y;
    }

    std::vector<uint8_t> headers = bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT));
    headers.resize(54);
    writeFileBytes(path("headers.bmp"), headers);
    BatchRun run = runBatch({path("headers.bmp"), "-o", path("headers-out.bmp")});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
    EXPECT_NE(run.errors.find(path("headers.bmp")), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(path("headers-out.bmp")));
}

TEST_F(BatchTool, EveryEffectOfTheMenuByItsName) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 7);
    writeFileBytes(path("in.bmp"), bmpFileOf(picture));
    for (int k = 0; k < batchEffectCount; ++k) {
        const BatchEffect& entry = batchEffects[k];
        std::vector<std::string> arguments = {"--effect", entry.name, path("in.bmp"), "-o", path("out.bmp")};
        if (entry.warp != nullptr) arguments.insert(arguments.begin() + 2, {"--tap", "50,300"});
        BatchRun run = runBatch(arguments);
        ASSERT_EQ(run.status, 0) << entry.name << ": " << run.errors;
        // What the effect command makes of the same opened picture.
        resetProgramState();
        fitToFrame(picture.bytes.data(), picture.width, picture.height, false);
        if (entry.effect != nullptr) entry.effect(*sourcePicture, *shownPicture);
        if (entry.warp != nullptr) entry.warp(*sourcePicture, *shownPicture, 50, 300);
        PictureBuffer expected = *shownPicture;
        ASSERT_TRUE(readPicturePath(path("out.bmp")));
        EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << entry.name;
    }
}

// A failed write leaves an existing output as it was and no partial file.
TEST_F(BatchTool, AFailedWriteLeavesNoPartialOutput) {
    writeFileBytes(path("in.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 2)));
    writeFileBytes(path("out.jpg"), {'o', 'l', 'd'});
    std::filesystem::create_symlink("/dev/full", path("out.jpg.part"));
    BatchRun run = runBatch({path("in.bmp"), "-o", path("out.jpg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.errors), 1);
    EXPECT_NE(run.errors.find(path("out.jpg")), std::string::npos) << run.errors;
    EXPECT_EQ(readFileBytes(path("out.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("out.jpg.part"))));
}

// Many files with worker processes: every good file converted, one line for the bad one, and a
// progress line only when standard error is a terminal.
TEST_F(BatchTool, ConvertsManyFilesWithWorkersAndShowsProgressOnATerminal) {
    std::filesystem::create_directory(path("out"));
    std::vector<std::string> arguments = {"--effect", "negative", "--out-dir", path("out"), "--jobs", "3"};
    std::vector<Block> pictures;
    for (int k = 0; k < 5; ++k) {
        pictures.push_back(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, uint32_t(100 + k)));
        std::string name = "p";
        name += std::to_string(k) + ".bmp";
        writeFileBytes(path(name), bmpFileOf(pictures.back()));
        arguments.push_back(path(name));
    }
    writeFileBytes(path("bad.jpg"), {'x'});
    arguments.push_back(path("bad.jpg"));

    BatchRun run = runBatch(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
    EXPECT_NE(run.errors.find("bad.jpg"), std::string::npos) << run.errors;
    for (int k = 0; k < 5; ++k) {
        std::string output = path("out/p");
        output += std::to_string(k) + ".bmp";
        ASSERT_TRUE(readPicturePath(output)) << k;
        EXPECT_EQ(shownPicture->bytes[k * 1000], 255 - pictures[k].bytes[k * 1000]) << k;
    }
    EXPECT_FALSE(std::filesystem::exists(path("out/bad.jpg")));

    arguments.pop_back();
    BatchRun onTerminal = runBatch(arguments, true);
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.errors;
    EXPECT_NE(onTerminal.errors.find("5 of 5"), std::string::npos) << onTerminal.errors;

    BatchRun clash = runBatch({"--out-dir", path("out"), path("p0.bmp"), path("out/p0.bmp")});
    EXPECT_EQ(clash.status, 2);
}
