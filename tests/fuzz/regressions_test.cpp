// Every input kept in regressions/ (it once crashed, hung or blew up a reader) goes through the
// open path again, with the program's own pixel limit: it is read or refused, and the frame
// says which.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/state.h"
#include "files/file_failure.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

std::vector<std::string> regressionFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ZENVARI_REGRESSIONS_DIR)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "README.md") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class Regression : public testing::TestWithParam<std::string> {};

TEST_P(Regression, OpensOrIsRefused) {
    std::ifstream in(std::filesystem::path(ZENVARI_REGRESSIONS_DIR) / GetParam(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    pictureWidth = pictureHeight = 0;
    fileFailure("%s", "");
    PictureKind kind;
    bool read = openPictureBytes(bytes.data(), bytes.size(), kind);
    EXPECT_NE(kind, NOT_A_PICTURE);
    if (read) {
        EXPECT_EQ(pictureWidth, FRAME_WIDTH);
        EXPECT_EQ(pictureHeight, FRAME_HEIGHT);
    } else {
        EXPECT_STRNE(fileFailureReason(), "");
        EXPECT_EQ(pictureWidth, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, Regression, testing::ValuesIn(regressionFiles()), testName);

}  // namespace
