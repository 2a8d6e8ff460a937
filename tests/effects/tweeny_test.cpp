// Tweeny: the blend's values, and the command run headless as a user meets it, checked on the
// screen copies the scripted host keeps at every pause.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "effects/tweeny.h"
#include "files/open_save.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "tests/effects/a_pictures.h"
#include "tests/effects/b_sized_pictures.h"
#include "tests/support/program.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const PictureBuffer* picture) {
    return picture ? Bytes(picture->bytes, picture->bytes + FRAME_BYTES) : Bytes{};
}

// The frame a pass shows at `alpha`, computed byte by byte from the blend's definition.
Bytes blended(const Bytes& start, const Bytes& target, int alpha) {
    Bytes out(FRAME_BYTES);
    for (int i = 0; i < FRAME_BYTES; ++i) out[i] = uint8_t((start[i] * (255 - alpha) + target[i] * alpha) >> 8);
    return out;
}

TEST(TweenyBlend, FirstAndLastFrameOfAPass) {
    struct Case {
        uint8_t start, target, alpha, expected;
    } cases[] = {
        {255, 0, 0, 254}, {128, 0, 0, 127}, {1, 200, 0, 0}, {0, 255, 0, 0},          // frame 0: (v x 255) >> 8
        {255, 0, 252, 2}, {0, 255, 252, 251}, {100, 200, 252, 198}, {255, 255, 252, 254},  // (s x 3 + t x 252) >> 8
        {10, 250, 128, 129},
    };
    for (const Case& c : cases) {
        auto start = uniformPicture(grey(c.start));
        auto target = uniformPicture(grey(c.target));
        auto out = uniformPicture(grey(77));
        tweenyBlend(*target, *start, *out, FRAME_WIDTH, FRAME_HEIGHT, c.alpha);
        EXPECT_EQ(getPixel(*out, 0, 0), grey(c.expected)) << int(c.start) << " " << int(c.target) << " " << int(c.alpha);
        EXPECT_EQ(getPixel(*out, FRAME_WIDTH - 1, FRAME_HEIGHT - 1), grey(c.expected));
    }
}

TEST(TweenyLastFrameAt, IsTheLastFrameOfTheThirdPassAtAnySize) {
    // The third pass fades from the second picture B to the first A: (B x 3 + A x 252) >> 8.
    const PictureSize sizes[] = {{301, 203}, {640, 480}, {1, 1}};
    for (PictureSize size : sizes) {
        SizedPicture first = noisePictureOf(size.width, size.height, 11);
        SizedPicture second = noisePictureOf(size.width, size.height, 12);
        SizedPicture shown = blankPicture(size.width, size.height);
        tweenyLastFrameAt(first.ref(), second.ref(), shown.ref());
        Bytes expected(first.bytes.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t((second.bytes[i] * 3 + first.bytes[i] * 252) >> 8);
        EXPECT_TRUE(shown.bytes == expected) << size;
    }
}

TEST(TweenyLastFrameAt, AtTheFrameSizeEqualsWhatTheAnimationLeavesShown) {
    // The route the batch tool takes once the second picture is loaded: the first picture in the
    // work buffer, the second in sourcePicture, then the whole animation.
    auto first = photoLikePicture(5), second = noisePicture(6);
    resetProgram();
    ensurePicture(sourcePicture);
    ensurePicture(shownPicture);
    ensurePicture(resultPicture);
    std::memcpy(sourcePicture->bytes, second->bytes, FRAME_BYTES);
    auto* work = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    std::memcpy(work->bytes, first->bytes, FRAME_BYTES);
    playTweeny(work, [](int) {});
    const Bytes animated = bytesOf(shownPicture);
    resetProgram();

    SizedPicture a = sizedCopyOf(*first), b = sizedCopyOf(*second), shown = blankPicture(FRAME_WIDTH, FRAME_HEIGHT);
    tweenyLastFrameAt(a.ref(), b.ref(), shown.ref());
    EXPECT_TRUE(shown.bytes == animated);
}

// Records what the program holds at the animation's first pause.
class TweenyHost : public ScriptedHost {
public:
    int pauses = 0;
    int secondLoadDuringAnimation = -1;
    Bytes resultDuringAnimation;
    void sleep(DWORD milliseconds) override {
        if (milliseconds == TWEENY_PAUSE && pauses++ == 0) {
            secondLoadDuringAnimation = secondPictureLoad;
            resultDuringAnimation = bytesOf(resultPicture);
        }
        ScriptedHost::sleep(milliseconds);
    }
};

struct EndState {
    Bytes source, shown, result, screen;
    int secondLoad = -1;
    unsigned turn = 0;
};

class TweenyCommand : public ::testing::Test {
protected:
    std::string folder;
    PictureBuffer first = patternPicture();
    PictureBuffer second;

    void SetUp() override {
        char name[] = "/tmp/zenvari-tweeny-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        // The second picture: every byte differs from the first.
        for (int i = 0; i < FRAME_BYTES; ++i) second.bytes[i] = uint8_t(255 - first.bytes[i] / 2);
        saveAsBmp(second, "second.bmp");
        std::ofstream(folder + "/broken.bmp") << "BM but nothing more";
    }
    void TearDown() override {
        resetProgram();
        std::filesystem::remove_all(folder);
    }
    std::wstring path(const char* name) const { return fromUtf8(folder + "/" + name); }

    // Writes `picture` with the program's own BMP writer.
    void saveAsBmp(const PictureBuffer& picture, const char* name) {
        resetProgram();
        ensurePicture(shownPicture);
        std::memcpy(shownPicture->bytes, picture.bytes, FRAME_BYTES);
        ASSERT_EQ(savePictureFile(path(name).c_str()), SAVE_DONE);
        resetProgram();
    }

    // Keeps the state as the script's last step finds it (the program exits afterwards).
    static std::function<void()> keep(EndState& state) {
        return [&state] {
            UpdateWindow(mainWindow);
            const uint8_t* screen = surfacePixels();
            state = {bytesOf(sourcePicture), bytesOf(shownPicture), bytesOf(resultPicture),
                     Bytes(screen, screen + FRAME_BYTES), secondPictureLoad, turnState};
        };
    }

    static std::vector<Recorded> pauses(const ScriptedHost& host) {
        std::vector<Recorded> found;
        for (const Recorded& sleep : host.eventsOf(Recorded::Sleep))
            if (sleep.value == TWEENY_PAUSE) found.push_back(sleep);
        return found;
    }
};

TEST_F(TweenyCommand, FadesThreeTimesOnScreenAndEndsOnTheFirstPicture) {
    TweenyHost host;
    EndState end;
    host.then([&] { installPicture(first); })
        .command(ID_TWEENY).answerMessageBox().chooseFile(path("second.bmp"))
        .then(keep(end));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();

    std::vector<Recorded> boxes = host.eventsOf(Recorded::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Select a another Image to view the Twany effect.");
    EXPECT_EQ(boxes[0].caption, L"");
    // The first picture is on screen while the box asks for the second.
    EXPECT_EQ(boxes[0].screen, bytesOf(&first));

    // The second picture is loaded as Open loads it, but the last result stays the first picture.
    EXPECT_EQ(host.secondLoadDuringAnimation, 1);
    EXPECT_EQ(host.resultDuringAnimation, bytesOf(&first));

    // 192 frames, each on screen when its 20 ms pause starts, under the wait cursor.
    std::vector<Recorded> frames = pauses(host);
    ASSERT_EQ(frames.size(), size_t(TWEENY_FRAMES));
    Bytes a = bytesOf(&first), b = bytesOf(&second);
    EXPECT_EQ(frames[0].screen, blended(b, a, 0));     // pass 1 starts on the second picture
    EXPECT_EQ(frames[63].screen, blended(b, a, 252));  // and ends near the first
    EXPECT_EQ(frames[96].screen, blended(a, b, 128));  // the middle of pass 2, half of each
    EXPECT_EQ(frames[191].screen, blended(b, a, 252));
    std::vector<Recorded> cursors = host.eventsOf(Recorded::Cursor);
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back().value, UINT(CursorShape::None));
    for (const Recorded& cursor : cursors) {
        if (cursor.time > frames[0].time && cursor.time <= frames[191].time) ADD_FAILURE() << "cursor changed mid-animation";
    }
    EXPECT_EQ(frames[191].time - frames[0].time, 191u * TWEENY_PAUSE);

    EXPECT_EQ(end.source, a);
    EXPECT_EQ(end.result, a);
    EXPECT_EQ(end.shown, blended(b, a, 252));
    EXPECT_EQ(end.screen, end.shown);
    EXPECT_EQ(end.secondLoad, 0);
}

TEST_F(TweenyCommand, CancellingTheSecondPictureFadesTheFirstIntoItself) {
    TweenyHost host;
    EndState end;
    host.then([&] { installPicture(first); })
        .command(ID_TWEENY).answerMessageBox().cancelFile()
        .then(keep(end));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    Bytes a = bytesOf(&first);
    std::vector<Recorded> frames = pauses(host);
    ASSERT_EQ(frames.size(), size_t(TWEENY_FRAMES));
    EXPECT_EQ(frames[100].screen, blended(a, a, 4 * (100 - 64)));
    EXPECT_EQ(end.source, a);
    EXPECT_EQ(end.result, a);
    EXPECT_EQ(end.shown, blended(a, a, 252));  // (A x 255) >> 8
    EXPECT_EQ(end.screen, end.shown);
    EXPECT_EQ(end.secondLoad, 0);
}

TEST_F(TweenyCommand, ASecondPictureThatCannotBeReadIsReportedAndTheFirstFadesIntoItself) {
    TweenyHost host;
    EndState end;
    host.then([&] { installPicture(first); })
        .command(ID_TWEENY).answerMessageBox().chooseFile(path("broken.bmp")).answerMessageBox()
        .then(keep(end));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    std::vector<Recorded> boxes = host.eventsOf(Recorded::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, L"Couldn't open file");
    EXPECT_EQ(boxes[1].caption, L"ZenVari");
    Bytes a = bytesOf(&first);
    EXPECT_EQ(pauses(host).size(), size_t(TWEENY_FRAMES));
    EXPECT_EQ(end.source, a);
    EXPECT_EQ(end.result, a);
    EXPECT_EQ(end.shown, blended(a, a, 252));
    EXPECT_EQ(end.secondLoad, 0);
}

TEST_F(TweenyCommand, RunsTwiceAndLaterCommandsWorkOnTheFirstPicture) {
    PictureBuffer third = patternPicture();
    for (uint8_t& byte : third.bytes) byte = uint8_t(byte ^ 0x5A);
    saveAsBmp(third, "third.bmp");
    TweenyHost host;
    EndState once, twice, negative, turned;
    host.then([&] { installPicture(first); })
        .command(ID_TWEENY).answerMessageBox().chooseFile(path("second.bmp")).then(keep(once))
        .command(ID_TWEENY).answerMessageBox().chooseFile(path("third.bmp")).then(keep(twice))
        .command(ID_NEGATIVE).then(keep(negative))
        .command(ID_TURN_FORWARD).then(keep(turned));
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    Bytes a = bytesOf(&first);
    EXPECT_EQ(pauses(host).size(), size_t(2 * TWEENY_FRAMES));
    EXPECT_EQ(once.shown, blended(bytesOf(&second), a, 252));
    EXPECT_EQ(twice.source, a);
    EXPECT_EQ(twice.result, a);
    EXPECT_EQ(twice.shown, blended(bytesOf(&third), a, 252));
    EXPECT_EQ(twice.secondLoad, 0);

    Bytes inverted(a);
    for (uint8_t& byte : inverted) byte = uint8_t(255 - byte);
    EXPECT_EQ(negative.shown, inverted);
    EXPECT_EQ(negative.screen, inverted);
    // The turn starts from the negative's result, itself made from the first picture.
    EXPECT_EQ(turned.turn, 1u);
    const uint8_t* corner = inverted.data();  // (0, 0) of the result
    bool found = false;
    for (int i = 0; i + 2 < FRAME_BYTES && !found; i += 3)
        found = turned.shown[i] == corner[0] && turned.shown[i + 1] == corner[1] && turned.shown[i + 2] == corner[2];
    EXPECT_TRUE(found);
    EXPECT_NE(turned.shown, inverted);
}

TEST_F(TweenyCommand, LowMemoryIsReportedAndTheProgramGoesOn) {
    TweenyHost host;
    EndState before, after, negative, later;
    host.then([&] { installPicture(first); })
        .command(ID_TURN_FORWARD).then(keep(before))
        .then([] { failAllocationAfter(0); })
        .command(ID_TWEENY).answerMessageBox()
        .then(keep(after))
        .command(ID_NEGATIVE).then(keep(negative))
        .command(ID_TWEENY).answerMessageBox().cancelFile().then(keep(later));
    int code = runProgram(host);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    std::vector<Recorded> boxes = host.eventsOf(Recorded::MessageBox);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Low Memory");
    EXPECT_EQ(boxes[0].caption, L"");
    // Nothing but the view reset: no file asked for, no frame played, the pictures as they were.
    Bytes a = bytesOf(&first);
    EXPECT_EQ(after.secondLoad, 0);
    EXPECT_EQ(after.turn, 0u);
    EXPECT_EQ(after.source, a);
    EXPECT_EQ(after.result, a);
    EXPECT_EQ(before.turn, 1u);
    EXPECT_EQ(after.shown, before.shown);
    EXPECT_EQ(host.eventsOf(Recorded::FileDialog).size(), 1u);  // only the later Tweeny's
    EXPECT_EQ(pauses(host).size(), size_t(TWEENY_FRAMES));       // only the later Tweeny's
    Bytes inverted(a);
    for (uint8_t& byte : inverted) byte = uint8_t(255 - byte);
    EXPECT_EQ(negative.shown, inverted);
    EXPECT_EQ(later.source, a);
    EXPECT_EQ(later.shown, blended(a, a, 252));
}

}  // namespace
