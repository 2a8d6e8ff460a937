/*
 * Feeds one input to the program's own open path or to its batch option parser, and aborts when
 * the setup fails or the parser's answer contradicts itself. openPictureBytes writes every input
 * over the same file in a private folder, so one process can run only one input at a time.
 * prepareReadingForFuzzing changes limits for the whole process and belongs before the first
 * input; without it the normal limits apply.
 */
#include "tests/fuzz/fuzz_inputs.h"
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include "app/batch/options.h"
#include "core/picture.h"
#include "files/fit_to_frame.h"
#include "files/jpeg_errors.h"
#include "platform/text.h"
#include "platform/winapi.h"

namespace {

// The most pixels a fuzzed picture may have: every reader and fitting route still runs (the
// widest BMP rows, every strip and ring size), at a few milliseconds a file.
constexpr int64_t FUZZ_PICTURE_PIXELS = 1 << 18;

std::filesystem::path privateFolder;

// The error_code overload keeps a failed removal from throwing, which would end the process from
// inside an exit handler.
void removePrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(privateFolder, ignored);
}

// A folder of this process's own, made once and removed at exit.
const std::wstring& inputName() {
    static std::wstring name;
    if (name.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zenvari-fuzz-XXXXXX").string();
        // mkdtemp rewrites the X's in place, so it needs a writable copy that ends in zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()) == nullptr) std::abort();
        privateFolder = buffer.data();
        // Registered after privateFolder was constructed, so it runs before that path is
        // destroyed.
        std::atexit(removePrivateFolder);
        name = fromUtf8((privateFolder / "input").string());
    }
    return name;
}

void writeInput(const std::wstring& name, const uint8_t* data, size_t size) {
    // CREATE_ALWAYS empties the file first, so a short input keeps no tail of a longer one before
    // it.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    bool whole = WriteFile(file, data, DWORD(size), &written, nullptr) && written == size;
    if (!CloseHandle(file) || !whole) std::abort();
}

}  // namespace

bool openPictureBytes(const uint8_t* data, size_t size, PictureKind& kind) {
    const std::wstring& name = inputName();
    writeInput(name, data, size);
    kind = NOT_A_PICTURE;
    HANDLE file = openPictureForReading(name.c_str(), kind);
    if (file == INVALID_HANDLE_VALUE) std::abort();  // the file was just written
    return readPictureHandle(file, kind);
}

void parseOptionBytes(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"zenvari-batch"};
    std::string word;
    for (size_t k = 0; k < size; ++k) {
        if (data[k] != 0) {
            word += char(data[k]);
            continue;
        }
        words.push_back(word);
        word.clear();
    }
    // A closing zero byte adds an empty last argument: "a", 0 gives "a" and "", while an empty
    // input gives none.
    if (size > 0) words.push_back(word);
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here on.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    BatchOptions options;
    std::string error;
    if (!parseBatchOptions(int(words.size()), argv.data(), options, error)) {
        if (error.empty()) std::abort();
        return;
    }
    if (options.help || options.version) return;
    bool oneOutput = options.output.empty() != options.outDir.empty();
    bool tapInFrame = !options.tapGiven || (options.tapX >= 0 && options.tapX < FRAME_WIDTH &&
                                            options.tapY >= 0 && options.tapY < FRAME_HEIGHT);
    bool tapNeeded = effectIs(options, EffectKind::Pinch) || effectIs(options, EffectKind::MakeUp);
    // The two == and != tests compare conditions: Fade without a second picture aborts, and so
    // does a second picture without Fade.
    if (options.inputs.empty() || !oneOutput || options.jobs < 1 || options.turn < 0 || !tapInFrame ||
        options.tapGiven != tapNeeded || effectIs(options, EffectKind::Fade) == options.second.empty() || !error.empty())
        std::abort();
}

void prepareReadingForFuzzing() {
    lowerPicturePixelLimit(FUZZ_PICTURE_PIXELS);
    setJpegLowMemoryExits(false);
}
