// The zenvari-batch tool, run as a user runs it: exit statuses, outputs, error lines, progress.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include "core/commands.h"
#include "core/effect_table.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/negative.h"
#include "effects/pinch_warp.h"
#include "effects/tweeny.h"
#include "files/bmp_writer.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/full_size.h"
#include "tests/files/files_fixtures.h"
#if ZENVARI_MORE_FORMATS
#include "tools/picture_writers/format_writers.h"
#endif
#include "tests/support/program.h"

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

// How a run is set up besides its arguments.
struct BatchSetup {
    bool terminal = false;                 // standard error is a terminal, not a pipe
    std::string input = {}, output = {};   // files for standard input and output (/dev/null)
    std::vector<std::string> environment = {};  // NAME=VALUE added to the tool's
    rlim_t largestFile = RLIM_INFINITY;    // the disk is full past this size
    rlim_t largestMemory = RLIM_INFINITY;  // the address space it may use
    bool pipedInput = false;               // standard input is a pipe the test writes
    bool ownGroup = false;                 // the tool leads a process group of its own
};

struct StartedBatch {
    pid_t pid;
    int errors;      // reads the run's standard error
    int input = -1;  // writes its standard input (pipedInput)
};

// Starts the tool with `arguments`. A run that hangs is ended by its own alarm.
StartedBatch startBatch(const std::vector<std::string>& arguments, const BatchSetup& setup = {}) {
    int reader = -1, writer = -1;
    int input[2] = {-1, -1};
    if (setup.pipedInput) {
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    }
    if (setup.terminal) {
        EXPECT_EQ(openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
    } else {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        reader = ends[0], writer = ends[1];
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(writer, STDERR_FILENO);
        if (setup.pipedInput) dup2(input[0], STDIN_FILENO);
        else dup2(open(setup.input.empty() ? "/dev/null" : setup.input.c_str(), O_RDONLY), STDIN_FILENO);
        if (setup.ownGroup) setpgid(0, 0);
        dup2(open(setup.output.empty() ? "/dev/null" : setup.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        close(reader);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        if (setup.largestFile != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
            rlimit limit{setup.largestFile, setup.largestFile};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.largestMemory != RLIM_INFINITY) {
            rlimit limit{setup.largestMemory, setup.largestMemory};
            setrlimit(RLIMIT_AS, &limit);
        }
        for (const std::string& variable : setup.environment) putenv(const_cast<char*>(variable.c_str()));
        alarm(60);  // kept across exec
        std::vector<char*> argv = {const_cast<char*>(BATCH.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BATCH.c_str(), argv.data());
        _exit(127);
    }
    close(writer);
    if (setup.pipedInput) close(input[0]);
    // Set here too, so that a signal to the group cannot come before the group exists.
    if (setup.ownGroup) setpgid(pid, pid);
    return {pid, reader, input[1]};
}

// Waits for the run's end; `status` as waitpid gives it.
std::string finishBatch(const StartedBatch& started, int& status) {
    std::string errors = readAll(started.errors);
    close(started.errors);
    waitpid(started.pid, &status, 0);
    return errors;
}

// Runs the tool with `arguments`; a run that hangs, or any other end by a signal, is status -1.
BatchRun runBatch(const std::vector<std::string>& arguments, const BatchSetup& setup = {}) {
    BatchRun run;
    int status = 0;
    run.errors = finishBatch(startBatch(arguments, setup), status);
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

    // Three is a quarter turn anticlockwise: the square's top left corner goes to its bottom
    // left (row 279), its top right to its top left (row 40).
    BatchRun back = runBatch({"--turn", "3", path("in.bmp"), "-o", path("back.bmp")});
    EXPECT_EQ(back.status, 0);
    ASSERT_TRUE(readPicturePath(path("back.bmp")));
    EXPECT_EQ(std::memcmp(pixelAt(*shownPicture, 0, 279), picture.at(0, 0), 3), 0);
    EXPECT_EQ(std::memcmp(pixelAt(*shownPicture, 0, 40), picture.at(239, 0), 3), 0);
    EXPECT_EQ(std::memcmp(pixelAt(*shownPicture, 239, 40), picture.at(239, 239), 3), 0);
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
        {{"--jobs", "65", "--out-dir", path("out"), path("in.bmp")}, 2, "--jobs"},
        {{path("in.bmp"), "-o", "-"}, 2, "--format"},
        {{"--format", "gif", path("in.bmp"), "-o", "-"}, 2, "--format"},
        {{"--quality", "0", path("in.bmp"), "-o", path("a.jpg")}, 2, "--quality"},
        {{"--quality", "101", path("in.bmp"), "-o", path("a.jpg")}, 2, "--quality"},
        {{"--quality", "best", path("in.bmp"), "-o", path("a.jpg")}, 2, "--quality"},
        {{path("in.bmp"), "-o", path("a.jpg"), "--quality"}, 2, "--quality"},
        {{"--out-dir", path("out"), "-"}, 2, "standard input"},
        {{folder, "-o", path("a.bmp")}, 1, "Is a directory"},
        {{"--tap", "3,4", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "twichy", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "twichy", "--tap", "240,10", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--second", path("in.bmp"), path("in.bmp"), "-o", path("a.bmp")}, 2, "--second"},
        {{"--effect"}, 2, "--effect"},
        {{"--effect", "facetoy", "--size", "big", "--tap", "9,9", path("in.bmp"), "-o", path("a.bmp")}, 2, "--sticker"},
        {{"--effect", "facetoy", "--sticker", "teeth", "--tap", "9,9", path("in.bmp"), "-o", path("a.bmp")}, 2, "--size"},
        {{"--effect", "facetoy", "--sticker", "teeth", "--size", "big", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "facetoy", "--sticker", "fangs", "--size", "big", "--tap", "9,9", path("in.bmp"), "-o", path("a.bmp")}, 2, "fangs"},
        {{"--effect", "facetoy", "--sticker", "teeth", "--size", "huge", "--tap", "9,9", path("in.bmp"), "-o", path("a.bmp")}, 2, "huge"},
        {{"--effect", "facetoy", "--sticker", "teeth", "--size", "big", "--tap", "9,320", path("in.bmp"), "-o", path("a.bmp")}, 2, "--tap"},
        {{"--effect", "negative", "--sticker", "teeth", path("in.bmp"), "-o", path("a.bmp")}, 2, "--sticker"},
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
    std::vector<uint8_t> plain = jpegOf(gradientBlock(400, 300), {.quality = 90});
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
    for (const EffectRow& entry : EffectTable) {
        if (entry.kind == EffectKind::MakeUp) continue;  // compared with the program's own Apply below
        std::vector<std::string> arguments = {"--effect", entry.batchName, path("in.bmp"), "-o", path("out.bmp")};
        if (entry.kind == EffectKind::Pinch) arguments.insert(arguments.begin() + 2, {"--tap", "50,300"});
        // Tweeny fades the picture into itself.
        if (entry.kind == EffectKind::Fade) arguments.insert(arguments.begin() + 2, {"--second", path("in.bmp")});
        BatchRun run = runBatch(arguments);
        ASSERT_EQ(run.status, 0) << entry.batchName << ": " << run.errors;
        // What the effect command makes of the same opened picture.
        resetProgramState();
        fitToFrame(picture.bytes.data(), picture.width, picture.height, false);
        if (entry.kind == EffectKind::Pattern) entry.effect(*sourcePicture, *shownPicture);
        if (entry.kind == EffectKind::Pinch) pinchWarp(*sourcePicture, *shownPicture, 50, 300);
        if (entry.kind == EffectKind::Fade)
            tweenyBlend(PictureBuffer(*sourcePicture), *sourcePicture, *shownPicture, FRAME_WIDTH, FRAME_HEIGHT, 252);
        PictureBuffer expected = *shownPicture;
        ASSERT_TRUE(readPicturePath(path("out.bmp")));
        EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << entry.batchName;
    }
}

// Tweeny from the command line gives the file the program's Save writes after Tweeny.
TEST_F(BatchTool, TweenySavesWhatTheProgramSavesAfterTweeny) {
    writeFileBytes(path("first.bmp"), bmpFileOf(gradientBlock(300, 410)));
    writeFileBytes(path("second.jpg"), jpegOf(noiseBlock(180, 250, 5), {.quality = 80}));
    ScriptedHost host;
    host.command(ID_OPEN).chooseFile(wide(path("first.bmp")))
        .command(ID_TWEENY).answerMessageBox().chooseFile(wide(path("second.jpg")))
        .command(ID_SAVE).chooseFile(wide(path("program.bmp")))
        .command(ID_SAVE).chooseFile(wide(path("program.jpg")));
    runProgram(host);
    ASSERT_TRUE(host.problems.empty()) << host.problems.front();
    for (const char* kind : {"bmp", "jpg"}) {
        std::string output = path("batch.") + kind;
        BatchRun run = runBatch({"--effect", "tweeny", "--second", path("second.jpg"), path("first.bmp"), "-o", output});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        std::vector<uint8_t> program = readFileBytes(path("program.") + kind);
        ASSERT_FALSE(program.empty());
        EXPECT_TRUE(readFileBytes(output) == program) << kind;
    }
}

TEST_F(BatchTool, TweenyWritesEveryFrameOfTheAnimation) {
    Block first = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 11), second = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 12);
    writeFileBytes(path("first.bmp"), bmpFileOf(first));
    writeFileBytes(path("second.bmp"), bmpFileOf(second));
    BatchRun run = runBatch({"--effect", "tweeny", "--second", path("second.bmp"), "--frames", path("deep/er/frames"),
                             path("first.bmp"), "-o", path("out.bmp")});
    ASSERT_EQ(run.status, 0) << run.errors;
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path("deep/er/frames"))) ++files;
    EXPECT_EQ(files, TWEENY_FRAMES);
    // Pass 1 fades from the second picture to the first, pass 2 back, pass 3 to the first again.
    struct Frame {
        int number, alpha;
        const Block *start, *target;
    } frames[] = {{0, 0, &second, &first}, {96, 128, &first, &second}, {191, 252, &second, &first}};
    for (const Frame& f : frames) {
        char name[32];
        std::snprintf(name, sizeof name, "deep/er/frames/frame_%03d.bmp", f.number);
        ASSERT_TRUE(readPicturePath(path(name))) << name;
        int wrong = 0;
        for (int i = 0; i < FRAME_BYTES; ++i)
            wrong += shownPicture->bytes[i] != ((f.start->bytes[i] * (255 - f.alpha) + f.target->bytes[i] * f.alpha) >> 8);
        EXPECT_EQ(wrong, 0) << name;
    }
    EXPECT_EQ(readFileBytes(path("deep/er/frames/frame_191.bmp")), readFileBytes(path("out.bmp")));
}

TEST_F(BatchTool, TweenyErrorsNameTheFileOrTheOption) {
    writeFileBytes(path("in.bmp"), bmpFileOf(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT)));
    writeFileBytes(path("text.jpg"), {'h', 'i'});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string named;
    } cases[] = {
        {{"--effect", "tweeny", "--second", path("text.jpg"), "--frames", path("frames"), path("in.bmp"), "-o", path("a.bmp")}, 1, path("text.jpg")},
        {{"--effect", "tweeny", "--second", path("missing.bmp"), path("in.bmp"), "-o", path("a.bmp")}, 1, path("missing.bmp")},
        {{"--effect", "tweeny", path("in.bmp"), "-o", path("a.bmp")}, 2, "--second"},
        {{"--effect", "negative", "--second", path("in.bmp"), path("in.bmp"), "-o", path("a.bmp")}, 2, "--second"},
        {{"--frames", path("frames"), path("in.bmp"), "-o", path("a.bmp")}, 2, "--frames"},
        {{"--effect", "tweeny", "--second", path("in.bmp"), "--frames", path("frames"), "--out-dir", folder, path("in.bmp")}, 2, "--frames"},
        {{"--effect", "tweeny", "--second"}, 2, "--second"},
        // The folder is refused before the second picture is read.
        {{"--effect", "tweeny", "--second", path("text.jpg"), "--frames", path("plain-file"), path("in.bmp"), "-o", path("a.bmp")}, 1, path("plain-file")},
    };
    writeFileBytes(path("plain-file"), {'x'});
    for (const Case& c : cases) {
        BatchRun run = runBatch(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[1] << ": " << run.errors;
        EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
    }
    // No output, nothing partial; the frames folder is made before any picture is read.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "in.bmp" || name == "text.jpg" || name == "plain-file" || name == "frames") << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(path("frames")));
}

// A failed write (the disk full) leaves an existing output as it was and no partial file; a
// folder flush that fails after the rename is a save with a warning.
TEST_F(BatchTool, AFailedWriteLeavesNoPartialOutputAndAnUnconfirmedSaveIsASave) {
    writeFileBytes(path("in.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 2)));
    writeFileBytes(path("out.jpg"), {'o', 'l', 'd'});
    BatchRun full = runBatch({path("in.bmp"), "-o", path("out.jpg")}, {.largestFile = 1000});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(lineCount(full.errors), 1);
    EXPECT_NE(full.errors.find(path("out.jpg")), std::string::npos) << full.errors;
    EXPECT_EQ(readFileBytes(path("out.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // The second flush is the folder's, after the rename.
    BatchRun unconfirmed = runBatch({path("in.bmp"), "-o", path("out.jpg")}, {.environment = {"ZENVARI_BATCH_FAIL_FLUSH=1"}});
    EXPECT_EQ(unconfirmed.status, 0);
    EXPECT_EQ(unconfirmed.errors, "zenvari-batch: warning: " + path("out.jpg") +
                                      ": saved, but the disk did not confirm it (Input/output error)\n");
    EXPECT_GT(readFileBytes(path("out.jpg")).size(), 3u);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Output names never lie about their content. -o: the extension chooses the format in any letter
// case, no extension means BMP, an extension not written (read only, or unknown) needs --format,
// which overrides the name. --out-dir: the input's stem with the usual extension of --format,
// else of the input's own format (by content) when written, else JPEG; two inputs landing on one
// name are refused before anything is made.
TEST_F(BatchTool, OutputNamesAndFormatsAgree) {
    std::vector<uint8_t> bmp = bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 6));
    std::filesystem::create_directory(path("sub"));
    for (const char* name : {"in.bmp", "photo.gif", "plain", "in.dib", "sub/in.bmp"}) writeFileBytes(path(name), bmp);
    writeFileBytes(path("photo.jpeg"), jpegOf(gradientBlock(60, 40), {.quality = 90}));
#if ZENVARI_MORE_FORMATS
    RgbaPicture picture = patternPicture(60, 40, 8, false);
    ASSERT_TRUE(writePng(path("Screen.PNG"), picture, PngForm{}));
    ASSERT_TRUE(writeWebp(path("web.webp"), picture, true));
    ASSERT_TRUE(writeHeif(path("IMG_1.HEIC"), picture, false));
    ASSERT_TRUE(writeTiff(path("scan.tif"), picture, TiffForm{}));
    ASSERT_TRUE(writeGif(path("anim.gif"), 60, 40, std::vector<uint8_t>(6, 200), {GifFrame{0, 0, 60, 40, std::vector<uint8_t>(60 * 40, 1)}}));
    writeFileBytes(path("IMG_1.jpg"), jpegOf(gradientBlock(60, 40), {.quality = 90}));
#endif
    const std::string out = path("out");
    struct Case {
        std::vector<std::string> arguments;
        std::string written;  // the output; for status 2 what the error names
        int status;
        std::string format;   // of the output (status 0)
    } cases[] = {
        {{path("in.bmp"), "-o", path("x.gif")}, ".gif", 2, ""},
        {{path("in.bmp"), "-o", path("x.heic")}, ".heic", 2, ""},
        {{path("in.bmp"), "-o", path("x.xyz")}, ".xyz", 2, ""},
        {{"--format", "jpeg", path("in.bmp"), "-o", path("x.gif")}, path("x.gif"), 0, "JPEG"},
        {{"--format", "bmp", path("in.bmp"), "-o", path("x.jpg")}, path("x.jpg"), 0, "BMP"},
        {{path("in.bmp"), "-o", path("x.JFIF")}, path("x.JFIF"), 0, "JPEG"},
        {{path("in.bmp"), "-o", path("x.jpe")}, path("x.jpe"), 0, "JPEG"},
        {{path("in.bmp"), "-o", path("x.Jpeg")}, path("x.Jpeg"), 0, "JPEG"},
        {{path("in.bmp"), "-o", path("x.DIB")}, path("x.DIB"), 0, "BMP"},
        {{path("in.bmp"), "-o", path("x")}, path("x"), 0, "BMP"},
        {{"--out-dir", out, path("in.bmp")}, out + "/in.bmp", 0, "BMP"},
        {{"--out-dir", out, path("photo.gif")}, out + "/photo.bmp", 0, "BMP"},  // a BMP named wrongly
        {{"--out-dir", out, path("plain")}, out + "/plain.bmp", 0, "BMP"},
        {{"--out-dir", out, path("photo.jpeg")}, out + "/photo.jpg", 0, "JPEG"},
        {{"--format", "jpeg", "--out-dir", out, path("photo.gif")}, out + "/photo.jpg", 0, "JPEG"},
        {{"--out-dir", out, path("in.bmp"), path("sub/in.bmp")}, out + "/in.bmp", 2, ""},
        {{"--out-dir", out, path("in.bmp"), path("in.dib")}, out + "/in.bmp", 2, ""},
        {{"--format", "jpeg", "--out-dir", out, path("photo.jpeg"), path("photo.gif")}, out + "/photo.jpg", 2, ""},
#if ZENVARI_MORE_FORMATS
        {{path("in.bmp"), "-o", path("x.PNG")}, path("x.PNG"), 0, "PNG"},
        {{path("in.bmp"), "-o", path("x.webp")}, path("x.webp"), 0, "WebP"},
        {{"--format", "png", path("in.bmp"), "-o", path("y.jpg")}, path("y.jpg"), 0, "PNG"},
        {{"--format", "webp", path("in.bmp"), "-o", path("y.bmp")}, path("y.bmp"), 0, "WebP"},
        {{"--out-dir", out, path("Screen.PNG")}, out + "/Screen.png", 0, "PNG"},
        {{"--out-dir", out, path("web.webp")}, out + "/web.webp", 0, "WebP"},
        {{"--out-dir", out, path("IMG_1.HEIC")}, out + "/IMG_1.jpg", 0, "JPEG"},
        {{"--out-dir", out, path("scan.tif")}, out + "/scan.jpg", 0, "JPEG"},
        {{"--out-dir", out, path("anim.gif")}, out + "/anim.jpg", 0, "JPEG"},
        {{"--format", "png", "--out-dir", out, path("IMG_1.HEIC")}, out + "/IMG_1.png", 0, "PNG"},
        {{"--out-dir", out, path("IMG_1.HEIC"), path("IMG_1.jpg")}, out + "/IMG_1.jpg", 2, ""},
#endif
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(out);
        BatchRun run = runBatch(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.written << ": " << run.errors;
        if (c.status == 2) {
            EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
            EXPECT_NE(run.errors.find(c.written), std::string::npos) << run.errors;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.written;
            continue;
        }
        EXPECT_EQ(writtenFormatOfFile(c.written), c.format) << c.written;
        if (c.written.rfind(out, 0) == 0) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1) << c.written;
        }
    }
    for (const char* never : {"x.heic", "x.xyz"}) EXPECT_FALSE(std::filesystem::exists(path(never))) << never;
}

#if ZENVARI_MORE_FORMATS
// PNG and lossless WebP outputs hold the BMP output's very pixels (in colour, so that red and
// blue cannot trade places unseen), as libpng and libwebp decode them, named or on standard
// output. --quality sets a JPEG's quality (50 when not given) and
// makes a WebP lossy; PNG has no quality and comes out the same.
TEST_F(BatchTool, PngAndWebpHoldTheBmpPixelsAndQualityTunesJpegAndWebp) {
    writeFileBytes(path("in.jpg"), jpegOf(gradientBlock(320, 480), {.quality = 90}));
    auto convert = [&](std::vector<std::string> options, const std::string& output) {
        options.insert(options.end(), {"--effect", "negative", path("in.jpg"), "-o", path(output)});
        BatchRun run = runBatch(options);
        EXPECT_EQ(run.status, 0) << output << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << output;
        return readFileBytes(path(output));
    };
    std::vector<uint8_t> bmp = convert({}, "out.bmp");
    ASSERT_EQ(bmp.size(), size_t(BMP_FRAME_FILE_BYTES));
    Block expected{FRAME_WIDTH, FRAME_HEIGHT, std::vector<uint8_t>(FRAME_BYTES)};
    for (int y = 0; y < FRAME_HEIGHT; ++y)  // the BMP stores its bottom row first
        std::memcpy(expected.at(0, y), bmp.data() + 54 + size_t(FRAME_HEIGHT - 1 - y) * FRAME_ROW_BYTES, FRAME_ROW_BYTES);

    std::vector<uint8_t> png = convert({}, "out.png");
    std::vector<uint8_t> webp = convert({}, "out.webp");
    for (const Block& decoded : {decodePngPlain(png), decodeWebpPlain(webp)}) {
        EXPECT_EQ(decoded.width, FRAME_WIDTH);
        EXPECT_EQ(decoded.height, FRAME_HEIGHT);
        EXPECT_TRUE(decoded.bytes == expected.bytes) << "the decoded output differs from the BMP's pixels";
    }
    for (const char* format : {"png", "webp"}) {
        BatchRun piped = runBatch({"--effect", "negative", "--format", format, path("in.jpg"), "-o", "-"},
                                  {.output = path("piped")});
        EXPECT_EQ(piped.status, 0) << piped.errors;
        EXPECT_EQ(readFileBytes(path("piped")), readFileBytes(path(std::string("out.") + format))) << format;
    }
    EXPECT_EQ(convert({"--quality", "90"}, "q90.png"), png);

    std::vector<uint8_t> jpeg = convert({}, "out.jpg");
    EXPECT_EQ(convert({"--quality", "50"}, "q50.jpg"), jpeg);
    EXPECT_LT(convert({"--quality", "10"}, "q10.jpg").size(), jpeg.size());
    EXPECT_GT(convert({"--quality", "90"}, "q90.jpg").size(), jpeg.size());

    std::vector<uint8_t> lossy20 = convert({"--quality", "20"}, "q20.webp");
    std::vector<uint8_t> lossy90 = convert({"--quality", "90"}, "q90.webp");
    EXPECT_LT(lossy20.size(), lossy90.size());
    for (const std::vector<uint8_t>& lossy : {lossy20, lossy90}) {
        ASSERT_GT(lossy.size(), 16u);
        EXPECT_EQ(std::string(lossy.begin() + 12, lossy.begin() + 16), "VP8 ") << "not a lossy WebP";
        Block decoded = decodeWebpPlain(lossy);
        ASSERT_EQ(decoded.bytes.size(), size_t(FRAME_BYTES));
        EXPECT_FALSE(decoded.bytes == expected.bytes) << "a lossy WebP kept every byte";
    }
}
#endif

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
    EXPECT_EQ(lineCount(run.errors), 2) << run.errors;  // the bad file, then the summary
    EXPECT_NE(run.errors.find("bad.jpg"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("zenvari-batch: 5 done, 1 failed, "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(" seconds\n"), std::string::npos) << run.errors;
    for (int k = 0; k < 5; ++k) {
        std::string output = path("out/p");
        output += std::to_string(k) + ".bmp";
        ASSERT_TRUE(readPicturePath(output)) << k;
        EXPECT_EQ(shownPicture->bytes[k * 1000], 255 - pictures[k].bytes[k * 1000]) << k;
    }
    EXPECT_FALSE(std::filesystem::exists(path("out/bad.jpg")));

    arguments.pop_back();
    BatchRun onTerminal = runBatch(arguments, {.terminal = true});
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.errors;
    EXPECT_NE(onTerminal.errors.find("5 of 5"), std::string::npos) << onTerminal.errors;
    EXPECT_NE(onTerminal.errors.find("5 done, 0 failed"), std::string::npos) << onTerminal.errors;

    BatchRun clash = runBatch({"--out-dir", path("out"), path("p0.bmp"), path("out/p0.bmp")});
    EXPECT_EQ(clash.status, 2);
}

// The tool's worker that has stopped itself (ZENVARI_BATCH_STOP_AT) holding its file, once it
// has; -1 when none has within a minute.
pid_t stoppedWorkerOf(pid_t batch) {
    for (int look = 0; look < 6000; ++look) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream status(entry.path() / "status");
            std::string line, state;
            pid_t parent = -1;
            while (std::getline(status, line)) {
                if (line.rfind("State:", 0) == 0) state = line.substr(6);
                if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
            }
            if (parent == batch && state.find('T') != std::string::npos) return std::atoi(entry.path().filename().c_str());
        }
        usleep(10000);
    }
    return -1;
}

// Waits until `folder` holds `count` files, or a minute has passed.
void waitForFiles(const std::string& folder, size_t count) {
    for (int look = 0; look < 6000; ++look) {
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
        if (files >= count) return;
        usleep(10000);
    }
}

// Files are handed out one at a time: while one worker holds a file, the others convert all the
// rest. Killed, that worker fails only its file, with its signal; its temporary is removed, and
// nothing else in the folder is touched, names it might once have used included.
TEST_F(BatchTool, AKilledWorkerCostsOnlyTheFileItHeld) {
    std::filesystem::create_directory(path("out"));
    writeFileBytes(path("out/p07.bmp.part"), {'m', 'i', 'n', 'e'});
    writeFileBytes(path("out/.p07.bmp.keep"), {'m', 'i', 'n', 'e'});
    std::vector<std::string> arguments = {"--effect", "negative", "--jobs", "3", "--out-dir", path("out")};
    for (int k = 0; k < 40; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.bmp", k);
        writeFileBytes(path(name), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, uint32_t(k))));
        arguments.push_back(path(name));
    }
    StartedBatch started = startBatch(arguments, {.environment = {"ZENVARI_BATCH_STOP_AT=" + path("p07.bmp")}});
    pid_t holder = stoppedWorkerOf(started.pid);
    ASSERT_GT(holder, 0);
    waitForFiles(path("out"), 2 + 1 + 39);  // the two planted files, the held temporary, the others
    kill(holder, SIGKILL);
    int status = 0;
    std::string errors = finishBatch(started, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string failure = "zenvari-batch: " + path("p07.bmp") + ": not converted: its worker process was killed by signal 9 (Killed)\n";
    EXPECT_EQ(errors.find(failure + "zenvari-batch: 39 done, 1 failed, "), 0u) << errors;
    EXPECT_EQ(lineCount(errors), 2) << errors;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("out"))) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u + 39u);
    EXPECT_FALSE(std::filesystem::exists(path("out/p07.bmp")));
    EXPECT_EQ(readFileBytes(path("out/p07.bmp.part")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(readFileBytes(path("out/.p07.bmp.keep")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    for (int k : {0, 6, 8, 39}) {
        char name[16];
        std::snprintf(name, sizeof name, "out/p%02d.bmp", k);
        ASSERT_TRUE(readPicturePath(path(name))) << name;
        EXPECT_EQ(shownPicture->bytes[100], 255 - noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, uint32_t(k)).bytes[100]) << name;
    }
}

// SIGINT, SIGTERM or SIGHUP in the middle of a run: no new file is started, the workers stop, no
// temporary is left, the finished outputs stay whole, the summary is printed, and the run ends by
// the same signal (a shell shows 130, 143 or 129).
TEST_F(BatchTool, AStopSignalLeavesNoTemporaryAndEndsTheRunByThatSignal) {
    std::vector<std::string> inputs;
    for (int k = 0; k < 8; ++k) {
        char own[16];
        std::snprintf(own, sizeof own, "p%d.bmp", k);
        std::string name = path(own);
        writeFileBytes(name, bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, uint32_t(40 + k))));
        inputs.push_back(name);
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::string out = path("out-" + std::to_string(signal));
        std::vector<std::string> arguments = {"--jobs", "2", "--out-dir", out};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        StartedBatch started = startBatch(arguments, {.environment = {"ZENVARI_BATCH_STOP_AT=" + inputs[2]}});
        ASSERT_GT(stoppedWorkerOf(started.pid), 0);
        kill(started.pid, signal);
        int status = 0;
        std::string errors = finishBatch(started, status);
        ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": " << errors;
        EXPECT_EQ(128 + WTERMSIG(status), 128 + signal);
        EXPECT_EQ(lineCount(errors), 1) << errors;
        EXPECT_NE(errors.find(" not converted (interrupted), "), std::string::npos) << errors;
        int finished = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            std::string name = entry.path().filename();
            EXPECT_NE(name[0], '.') << signal << ": a temporary is left: " << name;
            EXPECT_NE(name, "p2.bmp");
            EXPECT_EQ(readFileBytes(entry.path()).size(), 230454u) << name;
            ++finished;
        }
        EXPECT_NE(errors.find("zenvari-batch: " + std::to_string(finished) + " done, 0 failed, "), std::string::npos) << errors;
    }
}

// An output that is one of the inputs, however it is spelled or linked, is refused before any
// work: exit 2, one line naming it, the input as it was.
TEST_F(BatchTool, RefusesEveryRunThatWouldWriteOverAnInput) {
    std::vector<uint8_t> original = bmpFileOf(noiseBlock(300, 200, 5));
    writeFileBytes(path("logo.jpg"), original);
    std::filesystem::create_symlink(path("logo.jpg"), path("link.jpg"));
    std::filesystem::create_hard_link(path("logo.jpg"), path("hard.jpg"));
    std::filesystem::create_directory(path("sub"));
    std::filesystem::create_hard_link(path("logo.jpg"), path("sub/frame_007.bmp"));
    std::string dotted = folder + "/sub/../logo.jpg";
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{path("logo.jpg"), "-o", path("logo.jpg")}, path("logo.jpg")},                // plain
        {{path("logo.jpg"), "-o", path("./logo.jpg")}, path("./logo.jpg")},            // a ./ spelling
        {{path("logo.jpg"), "-o", dotted}, dotted},
        {{path("logo.jpg"), "-o", path("link.jpg")}, path("link.jpg")},                // a symbolic link
        {{path("logo.jpg"), "-o", path("hard.jpg")}, path("hard.jpg")},                // a hard link
        {{path("link.jpg"), "-o", path("logo.jpg")}, path("logo.jpg")},                // the input is the link
        // The input's own folder; with --format jpeg the outputs of these BMPs take their names.
        {{"--format", "jpeg", "--out-dir", folder, path("logo.jpg")}, "logo.jpg"},
        {{"--effect", "tawny", "--format", "jpeg", "--out-dir", path("sub/.."), path("hard.jpg"), path("x.jpg")}, "hard.jpg"},
        // Tweeny's second picture is an input too, and its frames are outputs.
        {{"--effect", "tweeny", "--second", path("logo.jpg"), path("x.bmp"), "-o", path("hard.jpg")}, path("hard.jpg")},
        {{"--effect", "tweeny", "--second", path("x.bmp"), "--frames", path("sub"), path("logo.jpg"), "-o", path("x.jpg")},
         path("sub/frame_007.bmp")},
    };
    for (const Case& c : cases) {
        BatchRun run = runBatch(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments.back() << ": " << run.errors;
        EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
        EXPECT_EQ(readFileBytes(path("logo.jpg")), original) << c.arguments.back();
    }
    // A relative ./ path, from the input's folder.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(3);
        execl(BATCH.c_str(), BATCH.c_str(), "logo.jpg", "-o", "./logo.jpg", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readFileBytes(path("logo.jpg")), original);
    EXPECT_FALSE(std::filesystem::exists(path("x.jpg")));
}

// A FIFO, a folder or a device as input is refused at once with its reason; the others are
// still converted. (A hang would be ended by the run's alarm and fail the test.)
TEST_F(BatchTool, RefusesWhatIsNotARegularFileWithoutWaiting) {
    ASSERT_EQ(mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    writeFileBytes(path("in.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 8)));
    BatchRun one = runBatch({path("pipe.jpg"), "-o", path("out.bmp")});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.errors, "zenvari-batch: " + path("pipe.jpg") + ": cannot be opened (a FIFO, not a regular file)\n");

    BatchRun many = runBatch({"--out-dir", path("out"), path("pipe.jpg"), "/dev/zero", path("in.bmp")});
    EXPECT_EQ(many.status, 1);
    EXPECT_NE(many.errors.find("/dev/zero: cannot be opened (a device"), std::string::npos) << many.errors;
    EXPECT_NE(many.errors.find("1 done, 2 failed"), std::string::npos) << many.errors;
    EXPECT_TRUE(std::filesystem::exists(path("out/in.bmp")));

    // Nor is anything but a regular file replaced as output: the FIFO stays a FIFO.
    BatchRun onto = runBatch({path("in.bmp"), "-o", path("pipe.jpg")});
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.errors, "zenvari-batch: " + path("pipe.jpg") + ": is not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe.jpg")));
}

// "-" reads the picture from standard input, "-o -" writes it to standard output in the
// format --format names: the same bytes as with named files.
TEST_F(BatchTool, ReadsStandardInputAndWritesStandardOutput) {
    writeFileBytes(path("in.bmp"), bmpFileOf(noiseBlock(400, 300, 12)));
    writeFileBytes(path("in.jpg"), jpegOf(gradientBlock(320, 480), {.quality = 90}));
    for (const char* input : {"in.bmp", "in.jpg"}) {
        for (const char* format : {"bmp", "jpeg"}) {
            std::string named = path(std::string("named.") + format);
            BatchRun byName = runBatch({"--effect", "sketch", path(input), "-o", named});
            ASSERT_EQ(byName.status, 0) << byName.errors;
            BatchRun piped = runBatch({"--effect", "sketch", "--format", format, "-", "-o", "-"},
                                      {.input = path(input), .output = path("piped")});
            EXPECT_EQ(piped.status, 0) << piped.errors;
            EXPECT_EQ(piped.errors, "");
            EXPECT_EQ(readFileBytes(path("piped")), readFileBytes(named)) << input << " as " << format;
        }
    }
    writeFileBytes(path("text"), {'n', 'o'});
    BatchRun notAPicture = runBatch({"-", "-o", path("a.bmp")}, {.input = path("text")});
    EXPECT_EQ(notAPicture.status, 1);
    EXPECT_EQ(notAPicture.errors, "zenvari-batch: standard input: not a JPEG, BMP, PNG, WebP, HEIC, AVIF, TIFF or GIF file\n");
}

#if ZENVARI_MORE_FORMATS
// Every further format opens in the batch tool as in the program; a broken one fails with the
// reader's reason.
TEST_F(BatchTool, ReadsEveryFormatAndNamesWhyABrokenFileFails) {
    RgbaPicture picture = patternPicture(90, 70, 8, true);
    ASSERT_TRUE(writePng(path("in.png"), picture, PngForm{PngColour::Rgba}));
    ASSERT_TRUE(writeWebp(path("in.webp"), picture, false));
    ASSERT_TRUE(writeHeif(path("in.heic"), picture, false));
    ASSERT_TRUE(writeHeif(path("in.avif"), picture, true));
    ASSERT_TRUE(writeTiff(path("in.tif"), picture, TiffForm{}));
    GifFrame frame{0, 0, 90, 70, std::vector<uint8_t>(90 * 70, 1)};
    ASSERT_TRUE(writeGif(path("in.gif"), 90, 70, std::vector<uint8_t>(6, 200), {frame}));
    for (const char* name : {"in.png", "in.webp", "in.heic", "in.avif", "in.tif", "in.gif"}) {
        ASSERT_TRUE(readPicturePath(path(name))) << name;
        PictureBuffer opened = *shownPicture;
        BatchRun run = runBatch({path(name), "-o", path("out.bmp")});
        ASSERT_EQ(run.status, 0) << name << ": " << run.errors;
        ASSERT_TRUE(readPicturePath(path("out.bmp"))) << name;
        EXPECT_EQ(largestDifference(*shownPicture, opened), 0) << name;
    }
    std::vector<uint8_t> png = readFileBytes(path("in.png"));
    png.resize(png.size() / 2);
    writeFileBytes(path("cut.png"), png);
    BatchRun cut = runBatch({path("cut.png"), "-o", path("cut.bmp")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.errors, "zenvari-batch: " + path("cut.png") + ": PNG file cut short\n");
    EXPECT_FALSE(std::filesystem::exists(path("cut.bmp")));
}
#endif

TEST_F(BatchTool, OutDirIsCreatedWithItsParents) {
    writeFileBytes(path("a.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 3)));
    writeFileBytes(path("b.bmp"), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 4)));
    BatchRun run = runBatch({"--jobs", "8", "--out-dir", path("new/deeper/out"), path("a.bmp"), path("b.bmp")});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(readPicturePath(path("new/deeper/out/a.bmp")));
    EXPECT_TRUE(readPicturePath(path("new/deeper/out/b.bmp")));

    // A path that exists and is not a folder is refused before any picture is read: the only
    // error names the folder, not the unreadable input.
    writeFileBytes(path("file"), {'x'});
    writeFileBytes(path("bad.jpg"), {'x'});
    for (const std::string& outDir : {path("file"), path("file/out")}) {
        BatchRun blocked = runBatch({"--out-dir", outDir, path("bad.jpg"), path("a.bmp")});
        EXPECT_EQ(blocked.status, 1);
        EXPECT_EQ(lineCount(blocked.errors), 1) << blocked.errors;
        EXPECT_EQ(blocked.errors.find("zenvari-batch: " + outDir + ": "), 0u) << blocked.errors;
        EXPECT_NE(blocked.errors.find("Not a directory"), std::string::npos) << blocked.errors;
    }
    EXPECT_EQ(readFileBytes(path("file")), (std::vector<uint8_t>{'x'}));
}

// Names are bytes: a name that is not UTF-8 and a path far longer than 260 characters are read
// and written under exactly their own names.
TEST_F(BatchTool, KeepsTheBytesOfNamesAndTakesLongPaths) {
    std::string deep = folder;
    while (deep.size() < 600) deep += "/a-folder-with-a-long-name-to-make-the-path-long";
    std::filesystem::create_directories(deep);
    std::string input = path("caf\xe9.bmp");
    writeFileBytes(input, bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 9)));
    std::string output = deep + "/caf\xe9 \xff.jpg";
    BatchRun run = runBatch({input, "-o", output});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<uint8_t> written = readFileBytes(output);
    ASSERT_GT(written.size(), 2u);
    EXPECT_EQ(written[0], 0xFF);
    BatchRun back = runBatch({output, "-o", deep + "/again.bmp"});
    EXPECT_EQ(back.status, 0) << back.errors;
}

// The program's own Facetoy, run headless: the sticker placed at `tap` and applied.
static PictureBuffer programFacetoy(const PictureBuffer& picture, UINT item, UINT size, POINT tap) {
    ScriptedHost host;
    host.then([&] { installPicture(picture); })
        .command(ID_FACETOY)
        .choosePopup(item)
        .choosePopup(size)
        .answerDialog()
        .stylusDown(tap.x, tap.y)
        .choosePopup(ID_APPLY);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty());
    return *resultPicture;
}

// facetoy gives the bits of Apply in the program, for each sticker and size, near a corner too.
TEST_F(BatchTool, FacetoyBurnsTheStickerInAsTheProgramsApplyDoes) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 11);
    writeFileBytes(path("in.bmp"), bmpFileOf(picture));
    PictureBuffer opened;
    std::memcpy(opened.bytes, picture.bytes.data(), FRAME_BYTES);  // the frame size is taken as it is
    const std::pair<const char*, UINT> stickers[] = {{"moustache", ID_MOUSTACHE}, {"teeth", ID_TEETH}};
    const std::pair<const char*, UINT> sizes[] = {{"small", ID_SIZE_SMALL}, {"medium", ID_SIZE_MEDIUM}, {"big", ID_SIZE_BIG}};
    const POINT taps[] = {{120, 160}, {236, 317}, {3, 4}};
    for (const auto& [sticker, item] : stickers)
        for (const auto& [size, sizeId] : sizes)
            for (POINT tap : taps) {
                std::string at = std::to_string(tap.x) + "," + std::to_string(tap.y);
                std::string shown = std::string(sticker) + " " + size + " at " + at;
                BatchRun run = runBatch({"--effect", "facetoy", "--sticker", sticker, "--size", size, "--tap", at,
                                         path("in.bmp"), "-o", path("out.bmp")});
                ASSERT_EQ(run.status, 0) << shown << ": " << run.errors;
                PictureBuffer expected = programFacetoy(opened, item, sizeId, tap);
                ASSERT_NE(largestDifference(expected, opened), 0) << shown;
                resetProgram();
                ASSERT_TRUE(readPicturePath(path("out.bmp")));
                EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << shown;
            }
}

namespace {

// The counts of a run's summary line; false when there is none.
struct Summary {
    int done = 0, warned = 0, failed = 0, notConverted = 0;
};

bool readSummary(const std::string& errors, Summary& summary) {
    static const std::regex line(
        "zenvari-batch: (\\d+) done(?: \\((\\d+) with warnings\\))?, (\\d+) failed"
        "(?:, (\\d+) not converted \\(interrupted\\))?, [0-9.]+ seconds\n");
    std::smatch found;
    if (!std::regex_search(errors, found, line)) return false;
    auto number = [&](int k) { return found[k].matched ? std::stoi(found[k].str()) : 0; };
    summary = {number(1), number(2), number(3), number(4)};
    return true;
}

}  // namespace

// Ctrl+C in a terminal signals the whole process group, the workers with the scheduler, so their
// ends, their last answers and the signal arrive together in every order. Whatever the order,
// every file is counted exactly once (done, failed or not converted), none fails for the stop,
// every file counted done is in the folder and opens, and no temporary is left.
TEST_F(BatchTool, AStopSignalToTheWholeGroupCountsEveryFileOnce) {
    constexpr int FILES = 24;
    std::vector<uint8_t> photo = jpegOf(gradientBlock(640, 480), {.quality = 90});
    std::vector<std::string> inputs;
    for (int k = 0; k < FILES; ++k) {
        char own[16];
        std::snprintf(own, sizeof own, "p%02d.jpg", k);
        inputs.push_back(path(own));
        writeFileBytes(inputs.back(), photo);
    }
    int runs = 0;
    for (int signal : {SIGINT, SIGTERM}) {
        // The signal comes once `after` names are in the folder: early, in the middle, near the end.
        for (size_t after = 1; after < FILES; after += 3) {
            std::string out = path("out" + std::to_string(runs++));
            std::filesystem::create_directory(out);
            std::vector<std::string> arguments = {"--effect", "olify", "--jobs", "3", "--out-dir", out};
            arguments.insert(arguments.end(), inputs.begin(), inputs.end());
            StartedBatch started = startBatch(arguments, {.ownGroup = true});
            waitForFiles(out, after);
            kill(-started.pid, signal);
            int status = 0;
            std::string errors = finishBatch(started, status);
            std::string shown = std::string(strsignal(signal)) + " after " + std::to_string(after) + ":\n" + errors;

            Summary summary;
            ASSERT_TRUE(readSummary(errors, summary)) << shown;
            EXPECT_EQ(summary.done + summary.failed + summary.notConverted, FILES) << shown;
            EXPECT_EQ(summary.failed, 0) << shown;
            EXPECT_EQ(lineCount(errors), 1) << shown;
            // A run that finished before the signal came ends as usual.
            if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal) << shown;
            else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && summary.notConverted == 0) << shown;
            std::vector<std::string> names = namesIn(out);
            EXPECT_EQ(int(names.size()), summary.done) << shown;
            for (const std::string& name : names) {
                EXPECT_NE(name[0], '.') << "a temporary is left: " << name << " " << shown;
                EXPECT_TRUE(readPicturePath(out + "/" + name)) << name << " " << shown;
            }
        }
    }
}

// A worker may die between two files, after its answer for one and before it takes the next: the
// file it was handed goes to another worker, and the run converts every file.
TEST_F(BatchTool, AWorkerThatDiesBetweenFilesCostsNoFile) {
    std::vector<std::string> arguments = {"--effect", "negative", "--jobs", "2", "--out-dir", path("out")};
    std::vector<std::string> inputs;
    for (int k = 0; k < 8; ++k) {
        char own[16];
        std::snprintf(own, sizeof own, "p%d.bmp", k);
        inputs.push_back(path(own));
        writeFileBytes(inputs.back(), bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, uint32_t(70 + k))));
    }
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    for (int ending : {0, 2, 7}) {
        std::filesystem::remove_all(path("out"));
        std::string hook = "ZENVARI_BATCH_END_AFTER=" + inputs[size_t(ending)];
        BatchRun run = runBatch(arguments, {.environment = {hook}});
        EXPECT_EQ(run.status, 0) << ending << ": " << run.errors;
        EXPECT_EQ(run.errors.find("zenvari-batch: 8 done, 0 failed, "), 0u) << ending << ": " << run.errors;
        EXPECT_EQ(lineCount(run.errors), 1) << run.errors;
        EXPECT_EQ(namesIn(path("out")).size(), 8u) << ending;
    }
}

namespace {

// Writes `start` and then zeros to `fd` until the reader has gone or `most` bytes are written,
// and closes it. SIGPIPE is held back meanwhile, and taken if it came.
void feedUntilClosed(int fd, const std::vector<uint8_t>& start, size_t most) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    std::vector<uint8_t> block(1 << 16, 0);
    for (size_t written = 0, at = 0; written < most;) {
        const uint8_t* from = at < start.size() ? start.data() + at : block.data();
        size_t length = at < start.size() ? start.size() - at : block.size();
        ssize_t count = write(fd, from, length);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += size_t(count);
        at += size_t(count);
    }
    close(fd);
    timespec none{};
    sigtimedwait(&pipeSignal, nullptr, &none);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

}  // namespace

// Standard input is held whole, so it is bounded: a stream over the limit, or over the memory the
// tool may have, ends the run with one line and status 1 as soon as the tool knows, whatever more
// the writer has; a picture of exactly the limit is taken.
TEST_F(BatchTool, StandardInputOverItsLimitIsOneLine) {
    std::vector<uint8_t> photo = jpegOf(gradientBlock(320, 240), {.quality = 90});
    writeFileBytes(path("in.jpg"), photo);
    const std::string size = std::to_string(photo.size()), lessThanSize = std::to_string(photo.size() - 1);
    BatchRun exactly = runBatch({"-", "-o", path("a.bmp")}, {.input = path("in.jpg"), .environment = {"ZENVARI_BATCH_LARGEST_INPUT=" + size}});
    EXPECT_EQ(exactly.status, 0) << exactly.errors;
    EXPECT_TRUE(std::filesystem::exists(path("a.bmp")));
    BatchRun over = runBatch({"-", "-o", path("b.bmp")}, {.input = path("in.jpg"), .environment = {"ZENVARI_BATCH_LARGEST_INPUT=" + lessThanSize}});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.errors, "zenvari-batch: standard input: too large (more than " + lessThanSize + " bytes)\n");
    EXPECT_FALSE(std::filesystem::exists(path("b.bmp")));

    struct Case {
        const char* what;
        BatchSetup setup;
        std::string error;
    };
    std::vector<Case> cases = {
        {"over the limit", {.environment = {"ZENVARI_BATCH_LARGEST_INPUT=100000"}, .pipedInput = true},
         "zenvari-batch: standard input: too large (more than 100000 bytes)\n"},
    };
    // An address-space limit cannot be set under the address sanitizer, which reserves terabytes.
    if (!SANITIZED) {
        cases.push_back({"over the memory", {.largestMemory = rlim_t(256) << 20, .pipedInput = true},
                         "zenvari-batch: standard input: too large to hold in memory\n"});
    }
    for (const Case& c : cases) {
        StartedBatch started = startBatch({"-", "-o", path("c.bmp")}, c.setup);
        feedUntilClosed(started.input, photo, size_t(1) << 31);
        int status = 0;
        std::string errors = finishBatch(started, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": " << status << " " << errors;
        EXPECT_EQ(errors, c.error) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path("c.bmp"))) << c.what;
    }
}

// A picture that ends early (a JPEG or a BMP cut short) is converted as the program shows it,
// with one warning naming it; the summary counts it; the status is 0, or 1 with --strict. The
// warning is that file's alone: a whole file read after it by the same worker gives none.
TEST_F(BatchTool, APictureThatEndsEarlyIsConvertedWithAWarning) {
    std::vector<uint8_t> jpeg = jpegOf(gradientBlock(640, 480), {.quality = 90});
    std::vector<uint8_t> bmp = bmpFileOf(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 5));
    writeFileBytes(path("whole.jpg"), jpeg);
    writeFileBytes(path("cut.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 5000));
    writeFileBytes(path("whole.bmp"), bmp);
    writeFileBytes(path("cut.bmp"), std::vector<uint8_t>(bmp.begin(), bmp.begin() + long(bmp.size() / 2)));
    // A JPEG's missing rows decode grey, a BMP's stay black: the warning says which.
    auto warning = [&](const std::string& name) {
        bool bmp = name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0;
        return "zenvari-batch: warning: " + name + ": the picture ends early; the rest is " + (bmp ? "black" : "grey") + "\n";
    };

    const struct {
        const char* name;
        bool endsEarly;
    } files[] = {{"cut.jpg", true}, {"whole.jpg", false}, {"cut.bmp", true}, {"whole.bmp", false}};
    for (const auto& file : files) {
        ASSERT_TRUE(readPicturePath(path(file.name))) << file.name;
        EXPECT_EQ(pictureEndedEarly() != nullptr, file.endsEarly) << file.name;
        PictureBuffer shown = *shownPicture;
        for (bool strict : {false, true}) {
            std::filesystem::remove(path("out.bmp"));
            std::vector<std::string> arguments = {path(file.name), "-o", path("out.bmp")};
            if (strict) arguments.insert(arguments.begin(), "--strict");
            BatchRun run = runBatch(arguments);
            EXPECT_EQ(run.status, strict && file.endsEarly ? 1 : 0) << file.name << " " << strict << ": " << run.errors;
            EXPECT_EQ(run.errors, file.endsEarly ? warning(path(file.name)) : "") << strict;
            ASSERT_TRUE(readPicturePath(path("out.bmp"))) << file.name;
            EXPECT_EQ(largestDifference(*shownPicture, shown), 0) << file.name;
        }
    }
    BatchRun piped = runBatch({"-", "-o", path("piped.bmp")}, {.input = path("cut.jpg")});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.errors, warning("standard input"));

    for (bool strict : {false, true}) {
        std::string out = path(strict ? "strict" : "plain");
        std::vector<std::string> arguments = {"--jobs", "1", "--out-dir", out};
        if (strict) arguments.push_back("--strict");
        for (const auto& file : files) arguments.push_back(path(file.name));
        BatchRun run = runBatch(arguments);
        EXPECT_EQ(run.status, strict ? 1 : 0) << run.errors;
        EXPECT_EQ(run.errors.find(warning(path("cut.jpg")) + warning(path("cut.bmp")) +
                                  "zenvari-batch: 4 done (2 with warnings), 0 failed, "),
                  0u)
            << run.errors;
        EXPECT_EQ(lineCount(run.errors), 3) << run.errors;
        EXPECT_EQ(namesIn(out).size(), 4u);
    }

#if ZENVARI_MORE_FORMATS
    // A PNG whose pixel data is damaged is refused whole (its reader keeps nothing of it): that
    // file fails with the reader's reason, whatever --strict says.
    ASSERT_TRUE(writePng(path("in.png"), patternPicture(90, 70, 8, true), PngForm{PngColour::Rgba}));
    std::vector<uint8_t> png = readFileBytes(path("in.png"));
    std::string text(png.begin(), png.end());
    size_t data = text.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    png[data + 10] ^= 0x55;
    writeFileBytes(path("bad.png"), png);
    for (bool strict : {false, true}) {
        std::string out = path(strict ? "png-strict" : "png-plain");
        std::vector<std::string> arguments = {"--jobs", "2", "--format", "bmp", "--out-dir", out, path("cut.jpg"), path("bad.png"), path("whole.bmp")};
        if (strict) arguments.push_back("--strict");
        BatchRun run = runBatch(arguments);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find(warning(path("cut.jpg"))), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("zenvari-batch: " + path("bad.png") + ": "), std::string::npos) << run.errors;
        Summary summary;
        ASSERT_TRUE(readSummary(run.errors, summary)) << run.errors;
        EXPECT_EQ(summary.done, 2);
        EXPECT_EQ(summary.warned, 1);
        EXPECT_EQ(summary.failed, 1);
        EXPECT_EQ(lineCount(run.errors), 3) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(out + "/bad.png"));
    }
#endif
}

// ---- --output-size ---------------------------------------------------------------------------

namespace {

// The effect's companion options, as the tool needs them.
std::vector<std::string> effectArguments(const EffectRow& entry, const std::string& second) {
    std::vector<std::string> arguments = {"--effect", entry.batchName};
    if (entry.kind == EffectKind::Pinch) arguments.insert(arguments.end(), {"--tap", "60,200"});
    if (entry.kind == EffectKind::MakeUp)
        arguments.insert(arguments.end(), {"--tap", "100,150", "--sticker", "teeth", "--size", "medium"});
    if (entry.kind == EffectKind::Fade) arguments.insert(arguments.end(), {"--second", second});
    return arguments;
}

Block pictureOfFile(const std::string& file) {
    PictureRef picture{nullptr, 0, 0};
    if (!readPictureAt(wide(file).c_str(), OutputSize{OutputSizeKind::Original, 0, 0}, picture)) return {};
    Block block{picture.width, picture.height, std::vector<uint8_t>(picture.bytes, picture.bytes + byteCountOf(picture))};
    releasePicture(picture);
    return block;
}

}  // namespace

// --output-size 240x320 and --output-size frame give the bytes the tool gives without them, for
// every effect, in JPEG and BMP.
TEST_F(BatchTool, TheFrameSizeGivesTodaysBytesForEveryEffect) {
    writeFileBytes(path("in.jpg"), jpegOf(gradientBlock(300, 410), JpegForm{}));
    writeFileBytes(path("second.bmp"), bmpFileOf(noiseBlock(200, 100, 2)));
    std::vector<const EffectRow*> effects = {nullptr};
    for (const EffectRow& entry : EffectTable) effects.push_back(&entry);
    for (const EffectRow* entry : effects) {
        std::vector<std::string> effect = entry ? effectArguments(*entry, path("second.bmp")) : std::vector<std::string>{};
        const char* name = entry ? entry->batchName : "none";
        for (const char* extension : {".jpg", ".bmp"}) {
            auto run = [&](std::vector<std::string> size, const std::string& output) {
                std::vector<std::string> arguments = effect;
                arguments.insert(arguments.end(), size.begin(), size.end());
                arguments.insert(arguments.end(), {path("in.jpg"), "-o", path(output + extension)});
                return runBatch(arguments);
            };
            BatchRun today = run({}, "today");
            ASSERT_EQ(today.status, 0) << name << ": " << today.errors;
            BatchRun frame = run({"--output-size", "frame"}, "frame");
            ASSERT_EQ(frame.status, 0) << name << ": " << frame.errors;
            EXPECT_EQ(readFileBytes(path(std::string("frame") + extension)), readFileBytes(path(std::string("today") + extension))) << name;
            BatchRun sized = run({"--output-size", "240x320"}, "sized");
            ASSERT_EQ(sized.status, 0) << name << ": " << sized.errors;
            EXPECT_EQ(readFileBytes(path(std::string("sized") + extension)), readFileBytes(path(std::string("today") + extension))) << name;
        }
    }
}

// original keeps the picture's own pixels and turns a photo upright; --turn turns the whole
// picture; W x H gives that size.
TEST_F(BatchTool, OutputSizeOriginalAndAnySize) {
    Block source = noiseBlock(37, 23, 8);
    writeFileBytes(path("in.bmp"), bmpFileOf(source));
    BatchRun original = runBatch({"--output-size", "original", path("in.bmp"), "-o", path("original.bmp")});
    ASSERT_EQ(original.status, 0) << original.errors;
    EXPECT_EQ(pictureOfFile(path("original.bmp")).bytes, source.bytes);

    BatchRun turned = runBatch({"--output-size", "original", "--turn", "1", path("in.bmp"), "-o", path("turned.bmp")});
    ASSERT_EQ(turned.status, 0) << turned.errors;
    Block quarter = pictureOfFile(path("turned.bmp"));
    ASSERT_EQ(quarter.width, 23);
    ASSERT_EQ(quarter.height, 37);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(std::memcmp(quarter.at(22 - y, x), source.at(x, y), 3), 0) << x << "," << y;

    writeFileBytes(path("side.jpg"), withApp1(jpegOf(gradientBlock(64, 48), JpegForm{}), exifPayload(6, false)));
    BatchRun upright = runBatch({"--output-size", "original", path("side.jpg"), "-o", path("upright.bmp")});
    ASSERT_EQ(upright.status, 0) << upright.errors;
    Block read = pictureOfFile(path("upright.bmp"));
    EXPECT_EQ(read.width, 48);
    EXPECT_EQ(read.height, 64);
    BatchRun kept = runBatch({"--output-size", "original", "--keep-orientation", path("side.jpg"), "-o", path("kept.bmp")});
    ASSERT_EQ(kept.status, 0) << kept.errors;
    EXPECT_EQ(pictureOfFile(path("kept.bmp")).width, 64);

    BatchRun sized = runBatch({"--output-size", "301x203", path("in.bmp"), "-o", path("sized.png")});
    ASSERT_EQ(sized.status, 0) << sized.errors;
    Block fitted = pictureOfFile(path("sized.png"));
    EXPECT_EQ(fitted.bytes, flipRows(referenceResampleTo(flipRows(source), 301, 203)).bytes);
}

TEST_F(BatchTool, AWrongOutputSizeIsAUsageError) {
    writeFileBytes(path("in.bmp"), bmpFileOf(noiseBlock(8, 8, 1)));
    for (const char* size : {"0x5", "5x0", "70000x2", "big", "12x", "x12", "1200X1600", "-3x4", "65535x65535"}) {
        BatchRun run = runBatch({"--output-size", size, path("in.bmp"), "-o", path("out.bmp")});
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_NE(run.errors.find("--output-size"), std::string::npos) << size << ": " << run.errors;
        EXPECT_FALSE(std::filesystem::exists(path("out.bmp"))) << size;
    }
}
