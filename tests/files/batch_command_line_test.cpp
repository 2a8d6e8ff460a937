// zenvari-batch's own command line as a user meets it: --version and --help, the manual page and
// the bash completion that must name every option the help lists, their installation, and runs
// under GNU parallel.
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include "core/effect_table.h"
#include "tests/files/files_fixtures.h"

namespace {

const std::string BATCH = std::string(ZENVARI_BINARY_DIR) + "/app/zenvari-batch";
const std::string SOURCE = ZENVARI_SOURCE_DIR;

struct ShellRun {
    int status = -1;  // the exit status; -1 when the shell did not end normally
    std::string out, err;
};

std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `command` under sh; its standard error goes to a file of `folder`.
ShellRun runShell(const std::string& command, const std::string& folder) {
    ShellRun run;
    const std::string errors = folder + "/.stderr";
    FILE* pipe = popen((command + " 2>" + shellQuoted(errors)).c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = textOf(errors);
    return run;
}

// The options the help lists: the first word of each option line ("-h, --help" gives both).
std::vector<std::string> helpOptions(const std::string& help) {
    std::vector<std::string> options;
    std::regex line(R"(^  (-[a-z])?(?:, )?(--[a-z-]+)?[ ])");
    std::istringstream lines(help);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_search(text, match, line)) continue;
        for (size_t k : {1, 2})
            if (match[k].matched) options.push_back(match[k]);
    }
    return options;
}

// Whether `word` stands in `text` on its own: not as the start of a longer option or name.
bool mentions(const std::string& text, const std::string& word) {
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool startOk = at == 0 || !isWordChar(text[at - 1]);
        bool endOk = at + word.size() == text.size() || !isWordChar(text[at + word.size()]);
        if (startOk && endOk) return true;
    }
    return false;
}

std::string unescapedManPage(const std::string& name) {
    std::string page = textOf(SOURCE + "/man/" + name);
    return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

using BatchCommandLine = FilesTest;

TEST_F(BatchCommandLine, VersionAndHelpAnswerAloneAndAnUnknownOptionIsWrongUsage) {
    const struct {
        std::string arguments;
        int status;
        std::string outPattern, errPattern;
    } cases[] = {
        {"--version", 0, R"(zenvari-batch \d+\.\d+(\.\d+)*\n)", ""},
        {"--version --effect nonsense", 0, R"(zenvari-batch \d+\.\d+(\.\d+)*\n)", ""},
        {"--help", 0, R"(usage: zenvari-batch [\s\S]*\n  --keep-orientation [\s\S]*\n  --version [\s\S]*)", ""},
        {"-h", 0, R"(usage: zenvari-batch [\s\S]*)", ""},
        {"--versions", 2, "", R"(zenvari-batch: unknown option --versions \(see zenvari-batch --help\)\n)"},
    };
    for (const auto& c : cases) {
        ShellRun run = runShell(shellQuoted(BATCH) + " " + c.arguments, folder);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.outPattern))) << c.arguments << ":\n" << run.out;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.errPattern))) << c.arguments << ":\n" << run.err;
    }
}

// The manual page and the completion are written by hand: they must follow the help.
TEST_F(BatchCommandLine, ManualPageAndCompletionNameEveryOptionAndEffect) {
    ShellRun help = runShell(shellQuoted(BATCH) + " --help", folder);
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> options = helpOptions(help.out);
    for (const char* expected : {"-h", "--help", "-o", "--effect", "--keep-orientation", "--strict", "--version"})
        EXPECT_NE(std::find(options.begin(), options.end(), expected), options.end()) << expected << " in\n" << help.out;

    const std::string manual = unescapedManPage("zenvari-batch.1");
    const std::string completion = textOf(SOURCE + "/man/zenvari-batch.bash-completion");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& option : options) {
        EXPECT_TRUE(mentions(manual, option)) << option << " is not in the manual page";
        EXPECT_TRUE(mentions(completion, option)) << option << " is not in the completion";
    }
    for (const EffectRow& row : EffectTable) {
        EXPECT_TRUE(mentions(manual, row.batchName)) << row.batchName << " is not in the manual page";
        EXPECT_TRUE(mentions(completion, row.batchName)) << row.batchName << " is not in the completion";
    }
    // The formats --format takes, as its help line names them before the colon ("jpeg or bmp:").
    std::smatch formatLine;
    ASSERT_TRUE(std::regex_search(help.out, formatLine, std::regex(R"(\n  --format F +([^:\n]+):)"))) << help.out;
    std::string formats = formatLine[1];
    size_t named = 0;
    const std::regex lowerWord("[a-z]+");
    for (std::sregex_iterator word(formats.begin(), formats.end(), lowerWord), end; word != end; ++word) {
        if (word->str() == "or") continue;
        ++named;
        EXPECT_TRUE(mentions(completion, word->str())) << word->str() << " is not in the completion";
    }
    EXPECT_GE(named, 2u) << formats;
    EXPECT_TRUE(mentions(unescapedManPage("zenvari.1"), "--version"));
}

// The completion, sourced into bash, offers what the word typed so far can become.
TEST_F(BatchCommandLine, CompletionOffersOptionsAndTheirValues) {
    const struct {
        std::string words;  // the command line so far; the last word is being completed
        std::string offered;
    } cases[] = {
        {"zenvari-batch --keep", "--keep-orientation"},
        {"zenvari-batch --vers", "--version"},
        {"zenvari-batch --effect ro", "rolly-polly"},
        {"zenvari-batch --effect facetoy --sticker t", "teeth"},
        {"zenvari-batch --effect facetoy --size m", "medium"},
        {"zenvari-batch --format j", "jpeg"},
        {"zenvari-batch --strict pic", "picture.jpg"},
    };
    writeFileBytes(path("picture.jpg"), {1});
    const std::string script = SOURCE + "/man/zenvari-batch.bash-completion";
    for (const auto& c : cases) {
        std::string command = "cd " + shellQuoted(folder) + " && bash -c " +
                              shellQuoted("source " + shellQuoted(script) + " && COMP_WORDS=(" + c.words + " ) && "
                                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _zenvari_batch && "
                                     "printf '%s\\n' \"${COMPREPLY[@]}\"");
        ShellRun run = runShell(command, folder);
        EXPECT_EQ(run.status, 0) << c.words << ": " << run.err;
        EXPECT_EQ(run.out, c.offered + "\n") << c.words;
    }
}

// `cmake --install` puts the manual pages and the completion where man and bash look for them.
TEST_F(BatchCommandLine, InstallPutsTheManualPagesAndTheCompletionInPlace) {
    const std::string prefix = path("prefix");
    ShellRun run = runShell(shellQuoted(ZENVARI_CMAKE_COMMAND) + " --install " + shellQuoted(ZENVARI_BINARY_DIR) +
                                " --component documentation --prefix " + shellQuoted(prefix),
                            folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        std::string installed, source;
    } files[] = {
        {"share/man/man1/zenvari.1", "man/zenvari.1"},
        {"share/man/man1/zenvari-batch.1", "man/zenvari-batch.1"},
        {"share/bash-completion/completions/zenvari-batch", "man/zenvari-batch.bash-completion"},
        {"share/doc/zenvari/README.md", "README.md"},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(std::filesystem::is_regular_file(prefix + "/" + f.installed)) << f.installed;
        EXPECT_EQ(textOf(prefix + "/" + f.installed), textOf(SOURCE + "/" + f.source)) << f.installed;
    }
}

// GNU parallel, one file a task on its local login, writes every output the tool writes alone,
// under the same names, and counts the one broken input in its exit status.
TEST_F(BatchCommandLine, UnderGnuParallelEveryFileIsConvertedAndABrokenOneFailsAlone) {
    ShellRun version = runShell("parallel --will-cite --version", folder);
    if (version.status != 0 || version.out.find("GNU parallel") == std::string::npos)
        GTEST_SKIP() << "GNU parallel is not installed (tools/setup.sh test)";
    std::filesystem::create_directories(path("in"));
    std::filesystem::create_directories(path("home"));
    std::filesystem::create_directories(path("alone"));
    writeFileBytes(path("in/a.jpg"), jpegOf(gradientBlock(320, 200), {.quality = 90}));
    writeFileBytes(path("in/b.bmp"), bmpFileOf(noiseBlock(100, 80, 7)));
    writeFileBytes(path("in/c d.jpg"), jpegOf(noiseBlock(64, 64, 9), {.quality = 80}));
    writeFileBytes(path("in/'e'.bmp"), bmpFileOf(gradientBlock(30, 20)));
    writeFileBytes(path("in/broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    const std::vector<std::string> good = {"a.jpg", "b.bmp", "c d.jpg", "'e'.bmp"};

    ShellRun run = runShell("cd " + shellQuoted(path("in")) + " && HOME=" + shellQuoted(path("home")) +
                                " parallel --will-cite -S : " + shellQuoted(BATCH) +
                                " --effect negative --out-dir ../out {} ::: *",
                            folder);
    EXPECT_EQ(run.status, 1) << run.err;  // the number of failed tasks
    EXPECT_NE(run.err.find("broken.jpg"), std::string::npos) << run.err;

    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(path("out"))) written.insert(entry.path().filename());
    EXPECT_EQ(written, std::set<std::string>(good.begin(), good.end()));
    for (const std::string& name : good) {
        ShellRun alone = runShell(shellQuoted(BATCH) + " --effect negative " + shellQuoted(path("in/" + name)) + " -o " +
                                      shellQuoted(path("alone/" + name)),
                                  folder);
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(readFileBytes(path("out/" + name)), readFileBytes(path("alone/" + name))) << name;
    }
}

}  // namespace
