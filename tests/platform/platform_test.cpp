// The platform services the program relies on, checked directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "platform/file_handles.h"
#include "platform/host.h"
#include "platform/scripted/scripted_host.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "tests/support/program.h"

namespace {

// The name mixes characters of two and three UTF-8 bytes. Besides reading the file back through
// CreateFileW, the test looks it up through std::filesystem, so a name encoded wrongly but the
// same way for writing and reading would still be caught.
TEST(Files, NonAsciiNamesWriteAndReadBack) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zenvari-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path folder = pattern;
    std::wstring name = fromUtf8(folder.string()) + L"/B\u00e4ume \u65e5\u672c.bmp";
    HANDLE out = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(out, "zenvari", 7, &written, nullptr));
    EXPECT_EQ(written, 7u);
    CloseHandle(out);
    EXPECT_TRUE(std::filesystem::exists(folder / u8"B\u00e4ume \u65e5\u672c.bmp"));

    HANDLE in = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD read = 0;
    ReadFile(in, buffer, sizeof buffer, &read, nullptr);
    EXPECT_EQ(read, 7u);
    EXPECT_STREQ(buffer, "zenvari");
    ReadFile(in, buffer, sizeof buffer, &read, nullptr);
    EXPECT_EQ(read, 0u);  // the end of the file reads as no bytes
    CloseHandle(in);
    std::filesystem::remove_all(folder);
}

// Three refusals: reading a file that is missing, reading a folder, and creating a file in a
// folder that is missing, since CREATE_ALWAYS makes the file but not its folder.
TEST(Files, MissingFilesAndFoldersGiveTheInvalidHandle) {
    EXPECT_EQ(CreateFileW(L"/nonexistent/zenvari.jpg", GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(L"/tmp", GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(L"/nonexistent/out.bmp", GENERIC_WRITE, 2, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
}

// File names are bytes: whatever is not UTF-8 comes back as the same bytes.
TEST(Text, EveryByteStringSurvivesTheWayInAndOut) {
    // The encoded surrogate is the subtle case: its three bytes decode to 0xDC80, the very value
    // that stands for a lone byte 0x80. Accepted as a character, it would come back as one byte
    // instead of three.
    const std::string names[] = {
        "plain.jpg", "B\xc3\xa4ume \xe6\x97\xa5\xe6\x9c\xac.bmp", "\xf0\x9f\x93\xb7.jpg",  // valid UTF-8
        "caf\xe9.jpg",         // Latin-1
        "\xed\xb2\x80",        // a surrogate written as UTF-8
        "\xc0\x80\xc1\xbf",    // overlong forms
        "\xf4\x90\x80\x80",    // past U+10FFFF
        "\xe6\x97", "\x80x",   // cut short, a stray continuation byte
        "\xff\xfe\xf8",
    };
    for (const std::string& name : names) EXPECT_EQ(toUtf8(fromUtf8(name)), name) << name;
    // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value, here 0xDC00 + 0xE9 =
    // 0xDCE9. Valid UTF-8 cannot produce that range, so the way back can tell such bytes from real
    // characters.
    EXPECT_EQ(fromUtf8("caf\xe9"), std::wstring(L"caf") + wchar_t(0xDCE9));
    EXPECT_EQ(fromUtf8("\xc3\xa9"), L"\u00e9");
    // Every single byte and every pair of bytes.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The braces keep zero bytes as part of the string, so a conversion that stopped at
            // the first zero would fail here too.
            std::string pair = {char(a), char(b)};
            ASSERT_EQ(toUtf8(fromUtf8(pair)), pair) << a << " " << b;
        }
    }
}

// The byte 0xE9 followed by a dot is not valid UTF-8. The check uses stat with the raw bytes, past
// the platform layer, so it proves which name is on the disk.
TEST(Files, ANameThatIsNotUtf8IsWrittenUnderItsOwnBytes) {
    char pattern[] = "/tmp/zenvari-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string name = std::string(pattern) + "/caf\xe9.bmp";
    HANDLE out = CreateFileW(fromUtf8(name).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    CloseHandle(out);
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0);
    std::filesystem::remove_all(pattern);
}

// Opening a FIFO with no writer, a folder or a device for reading is refused at once.
TEST(Files, OnlyRegularFilesOpenForReadingAndOpeningNeverWaits) {
    char pattern[] = "/tmp/zenvari-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // A plain blocking open of a FIFO waits for a writer, and none ever comes here. The child
    // exits with 0 only when the open is refused; if it hangs, the alarm's signal kills it, which
    // does not count as exit code 0.
    std::string fifo = std::string(pattern) + "/pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A hang here is caught by the forked child's own alarm, not by the whole test run.
    EXPECT_EXIT(
        {
            alarm(20);
            HANDLE file = CreateFileW(fromUtf8(fifo).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            std::exit(file == INVALID_HANDLE_VALUE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Cleared so that the EISDIR below can only come from this attempt and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(CreateFileW(fromUtf8(pattern).c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(CreateFileW(L"/dev/zero", GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    std::filesystem::remove_all(pattern);
}

// The handle keeps its position between reads: of five bytes the first read takes 3, the second
// asks for 4 and gets the remaining 2, and the third succeeds with 0. Reading at the end is
// therefore no failure, while writing to the handle is.
TEST(Files, AMemoryHandleReadsItsBytesThenTheEnd) {
    HANDLE file = openMemoryFile({1, 2, 3, 4, 5});
    BYTE buffer[4] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, 3, &read, nullptr));
    EXPECT_EQ(read, 3u);
    EXPECT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(WriteFile(file, buffer, 1, &read, nullptr));
    EXPECT_TRUE(CloseHandle(file));
}

TEST(Memory, TheFailureHookFailsExactlyTheChosenAllocation) {
    // The argument counts the allocations that still succeed: a and b pass, c fails, and d passes
    // again because the hook fires only once.
    failAllocationAfter(2);
    void* a = LocalAlloc(LMEM_FIXED, 10);
    void* b = LocalAlloc(LMEM_FIXED, 10);
    void* c = LocalAlloc(LMEM_FIXED, 10);
    void* d = LocalAlloc(LMEM_FIXED, 10);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    LocalFree(a);
    LocalFree(b);
    LocalFree(d);
}

// A 4 x 2 bitmap: magenta in the corners, colours elsewhere.
struct SmallPicture {
    // Each pixel is stored blue, green, red, so the bytes 1, 2, 3 read back as RGB(3, 2, 1). The
    // first row is the top one, and its 12 bytes need no padding.
    uint8_t bits[2 * 12] = {
        255, 0, 255, 1, 2, 3, 4, 5, 6, 255, 0, 255,  //
        7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
    };
};

// Gives each test a fresh program, a scripted host and one visible window. The platform holds a
// pointer to the host member, so the host is detached in TearDown, before the fixture is
// destroyed.
class Drawing : public ::testing::Test {
protected:
    ScriptedHost host;
    HWND window = nullptr;
    static LRESULT procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        return DefWindowProcW(w, m, wp, lp);
    }
    void SetUp() override {
        // The program's fresh start, which also gives this test process a runtime folder (and so a
        // one-instance lock) of its own beside other test processes.
        resetProgram();
        setHost(&host);
        WNDCLASSW wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = L"PlatformTest";
        ASSERT_TRUE(RegisterClassW(&wc));
        // The size passed is 0 x 0, yet the tests below find a client area of 240 x 320, and their
        // coordinates rely on that.
        window = CreateWindowExW(0, L"PlatformTest", L"", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        setHost(nullptr);
        platformReset();
    }
};

TEST_F(Drawing, StretchAndTransparentCopiesUseNearestPixelsAndSkipMagenta) {
    SmallPicture small;
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 24, small.bits);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    HDC screen = GetDC(window);
    // Doubles the picture, so each target pixel takes the source pixel at half its coordinates,
    // rounded down: (3, 1) comes from (1, 0) and (7, 3) from (3, 1).
    StretchBlt(screen, 0, 0, 8, 4, memory, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(GetPixel(screen, 0, 0), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(screen, 3, 1), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(screen, 7, 3), RGB(18, 17, 16));

    BitBlt(screen, 20, 20, 4, 2, nullptr, 0, 0, SRCCOPY);  // no source: nothing drawn
    // Drawn at (20, 20), clear of the stretched copy, so a skipped pixel leaves the surface as it
    // was. Source (1, 0) lands on (21, 20) and source (3, 1) on (23, 21).
    TransparentImage(screen, 20, 20, 4, 2, memory, 0, 0, 4, 2, RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(screen, 20, 20), 0u);  // magenta skipped: the black surface shows
    EXPECT_EQ(GetPixel(screen, 21, 20), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(screen, 23, 21), RGB(18, 17, 16));

    // Drawing partly outside the window is clipped, not wrapped.
    TransparentImage(screen, 238, 319, 4, 2, memory, 0, 0, 4, 2, RGB(255, 0, 255));
    // Source column 1 lands on the last column, 239, in the last row, 319. Columns 2 and 3 and the
    // whole second row fall outside, where GetPixel answers CLR_INVALID.
    EXPECT_EQ(GetPixel(screen, 239, 319), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(screen, 240, 319), CLR_INVALID);
    EXPECT_EQ(GetPixel(screen, -1, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(screen, 0, 320), CLR_INVALID);
    ReleaseDC(window, screen);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(Drawing, EraseFillsTheUpdateAreaBlackAndPaintingIsClippedToIt) {
    HDC screen = GetDC(window);
    SmallPicture small;
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 24, small.bits);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    StretchBlt(screen, 0, 0, 240, 320, memory, 1, 1, 1, 1, SRCCOPY);  // everything (10, 11, 12)
    ReleaseDC(window, screen);

    // The right and bottom edges are exclusive, so the area covers 10 to 19 both ways: (15, 15)
    // lies inside it and (25, 25) outside.
    RECT area = {10, 10, 20, 20};
    InvalidateRect(window, &area, TRUE);
    PAINTSTRUCT paint;
    // BeginPaint does the erasing that InvalidateRect asked for with TRUE, so the area is already
    // black before anything is painted.
    HDC dc = BeginPaint(window, &paint);
    EXPECT_TRUE(paint.fErase);
    EXPECT_EQ(GetPixel(dc, 15, 15), 0u);
    EXPECT_EQ(GetPixel(dc, 25, 25), RGB(12, 11, 10));
    StretchBlt(dc, 0, 0, 240, 320, memory, 0, 1, 1, 1, SRCCOPY);  // only the update area takes it
    EndPaint(window, &paint);
    // A new device context after EndPaint shows what really reached the window: the bytes 7, 8, 9
    // inside the area, and the earlier fill outside it.
    screen = GetDC(window);
    EXPECT_EQ(GetPixel(screen, 15, 15), RGB(9, 8, 7));
    EXPECT_EQ(GetPixel(screen, 25, 25), RGB(12, 11, 10));
    ReleaseDC(window, screen);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(Drawing, AModalWindowLeavesTheWholeClientAreaToRepaintWithErase) {
    // The answer must be queued before MessageBoxW runs. The test never calls InvalidateRect, so
    // the update area found below comes from the message box alone.
    host.answerMessageBox();
    MessageBoxW(window, L"text", L"caption", MB_OK);
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EXPECT_TRUE(paint.fErase);
    EXPECT_EQ(paint.rcPaint.left, 0);
    EXPECT_EQ(paint.rcPaint.top, 0);
    EXPECT_EQ(paint.rcPaint.right, 240);
    EXPECT_EQ(paint.rcPaint.bottom, 320);
    EndPaint(window, &paint);
    ASSERT_EQ(host.eventsOf(Recorded::MessageBox).size(), 1u);
    EXPECT_EQ(host.eventsOf(Recorded::MessageBox)[0].caption, L"caption");
}

TEST_F(Drawing, APopupChoiceIsPostedAndADismissalOrGrayedItemPostsNothing) {
    Menu menu;
    menu.items.push_back({L"&Apply", 410, 0, nullptr});
    menu.items.push_back({L"&Close", 402, MF_GRAYED, nullptr});
    // The script answers in order, one answer for each TrackPopupMenuEx call below: the enabled
    // item, a dismissal, then the grayed item.
    host.choosePopup(410).dismissPopup().choosePopup(402);
    for (int i = 0; i < 3; ++i) TrackPopupMenuEx(&menu, 0, 120, 160, window, nullptr);
    MSG msg;
    // The posted command comes out before WM_PAINT, which is delivered only once no posted message
    // is waiting.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(msg.wParam, 410u);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_PAINT);  // the modal windows left the area to repaint
    // The window procedure hands WM_PAINT to DefWindowProcW, which validates the update area.
    // Without this the same WM_PAINT would come again and the next check would fail.
    DispatchMessageW(&msg);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));  // nothing else was queued
    ASSERT_EQ(host.eventsOf(Recorded::Popup).size(), 3u);
    // The recorded text joins the items with a bar and marks a grayed one with a tilde.
    EXPECT_EQ(host.eventsOf(Recorded::Popup)[0].text, L"&Apply|~&Close");
    EXPECT_EQ(host.eventsOf(Recorded::Popup)[0].position.x, 120);
    EXPECT_TRUE(host.problems.empty());
}

}  // namespace
