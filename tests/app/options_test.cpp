// The batch tool's command line: every effect of the table by its name, with the options its
// kind needs, and the one-line refusals.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "app/batch/options.h"
#include "files/format_table.h"

namespace {

// The outcome of one parser call. The tests compare error for refused command lines and look into
// options for accepted ones.
struct Parsed {
    bool accepted;
    std::string error;
    BatchOptions options;
};

Parsed parse(std::vector<std::string> arguments) {
    // The program name takes index 0, as in a real argv. It goes in before the pointers are
    // gathered, because inserting moves the strings and would leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "zenvari-batch");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    Parsed parsed;
    // argv has no closing null pointer here, so the count is the only mark of its end.
    parsed.accepted = parseBatchOptions(int(argv.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

// What each kind of effect needs beside its name.
std::vector<std::string> companions(EffectKind kind) {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a kind added later.
    switch (kind) {
    case EffectKind::Pattern: return {};
    case EffectKind::Fade: return {"--second", "b.jpg"};
    case EffectKind::Pinch: return {"--tap", "10,20"};
    case EffectKind::MakeUp: return {"--tap", "10,20", "--sticker", "teeth", "--size", "big"};
    }
    return {};
}

TEST(BatchOptions, EveryEffectOfTheTableByItsName) {
    // The row is taken by reference because its address is compared below: the parser has to hand
    // back the table's own row, not a copy.
    for (const EffectRow& row : EffectTable) {
        std::vector<std::string> arguments = {"--effect", row.batchName, "a.jpg", "-o", "out.bmp"};
        std::vector<std::string> needed = companions(row.kind);
        arguments.insert(arguments.end(), needed.begin(), needed.end());
        Parsed parsed = parse(arguments);
        EXPECT_TRUE(parsed.accepted) << row.batchName << ": " << parsed.error;
        EXPECT_EQ(parsed.options.effect, &row);
        // Without its companions an effect that needs them is refused, naming the effect.
        if (!needed.empty()) {
            // Only the companions are left out against the accepted command line above, so the
            // refusal can come from nothing else.
            Parsed bare = parse({"--effect", row.batchName, "a.jpg", "-o", "out.bmp"});
            EXPECT_FALSE(bare.accepted) << row.batchName;
            // Only the start of the message is checked, since what follows "needs" differs with
            // the kind of effect.
            EXPECT_NE(bare.error.find(std::string("--effect ") + row.batchName + " needs"), std::string::npos) << bare.error;
        }
    }
    // "none" is accepted as a name although it is no row of the table, and gives a null effect.
    Parsed none = parse({"--effect", "none", "a.jpg", "-o", "out.bmp"});
    EXPECT_TRUE(none.accepted) << none.error;
    EXPECT_EQ(none.options.effect, nullptr);
}

TEST(BatchOptions, RefusalsNameTheEffectsThatTakeTheOption) {
    // Built from the table, so that the expected list of known names follows when a row is added.
    std::string everyName = "none";
    for (const EffectRow& row : EffectTable) everyName += std::string(", ") + row.batchName;
    // Options are tried both without an effect and with one that does not take them. In the
    // facetoy case the tap and sticker are present, so only the size is asked for. The tap 240,0
    // is the nearest miss to the right, as the columns of a 240 wide frame run from 0 to 239.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--effect", "sepia", "a.jpg", "-o", "b.bmp"}, "unknown effect 'sepia' (known: " + everyName + ")"},
        {{"--tap", "1,2", "a.jpg", "-o", "b.bmp"}, "--tap goes with --effect twichy or facetoy"},
        {{"--effect", "negative", "--sticker", "teeth", "a.jpg", "-o", "b.bmp"}, "--sticker and --size go with --effect facetoy"},
        {{"--effect", "facetoy", "--tap", "1,2", "--sticker", "teeth", "a.jpg", "-o", "b.bmp"}, "--effect facetoy needs --size small|medium|big"},
        {{"--second", "b.jpg", "a.jpg", "-o", "b.bmp"}, "--second goes with --effect tweeny"},
        {{"--effect", "sketch", "--frames", "f", "a.jpg", "-o", "b.bmp"}, "--frames goes with --effect tweeny"},
        {{"--effect", "twichy", "--tap", "240,0", "a.jpg", "-o", "b.bmp"}, "--tap must lie in the 240 x 320 frame"},
    };
    for (const auto& c : cases) {
        Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.accepted) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The output's format: --format over the name, else the name's extension in any letter case,
// BMP without one; --quality is kept as given, FORMAT_OWN_QUALITY when not.
TEST(BatchOptions, FormatFollowsFormatOptionThenExtensionAndQualityIsKept) {
    // "dir.jpg/plain" has a dot only in its directory, which must not count as an extension, so it
    // gives BMP. "a.jpg" with --format bmp gives BMP as well. A quality of 100 is kept even for
    // BMP output.
    const struct {
        std::vector<std::string> options;
        std::string output;
        SaveFormat format;
        int quality;
    } cases[] = {
        {{}, "a.JPE", SAVE_AS_JPEG, FORMAT_OWN_QUALITY},
        {{}, "a.dib", SAVE_AS_BMP, FORMAT_OWN_QUALITY},
        {{}, "dir.jpg/plain", SAVE_AS_BMP, FORMAT_OWN_QUALITY},
        {{"--quality", "1"}, "a.jpeg", SAVE_AS_JPEG, 1},
        {{"--quality", "100"}, "a.bmp", SAVE_AS_BMP, 100},
        {{"--format", "bmp"}, "a.jpg", SAVE_AS_BMP, FORMAT_OWN_QUALITY},
#if ZENVARI_MORE_FORMATS
        {{}, "a.Png", SAVE_AS_PNG, FORMAT_OWN_QUALITY},
        {{"--quality", "75"}, "a.WEBP", SAVE_AS_WEBP, 75},
        {{"--format", "webp"}, "a.png", SAVE_AS_WEBP, FORMAT_OWN_QUALITY},
        {{"--format", "png"}, "a.gif", SAVE_AS_PNG, FORMAT_OWN_QUALITY},
#endif
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"in.jpg", "-o", c.output});
        Parsed parsed = parse(arguments);
        // Ends the test on a refusal, since the format and quality of a refused command line would
        // prove nothing.
        ASSERT_TRUE(parsed.accepted) << c.output << ": " << parsed.error;
        EXPECT_EQ(outputFormat(parsed.options, c.output), c.format) << c.output;
        EXPECT_EQ(parsed.options.quality, c.quality) << c.output;
    }
}

// --quality takes a whole number from 1 to 100 and nothing else; --format and the extension
// name only the formats written.
TEST(BatchOptions, QualityAndFormatRefusals) {
#if ZENVARI_MORE_FORMATS
    // The names --format takes and the extensions by format, as the messages spell them. Both
    // depend on the formats built in, so each build expects its own wording.
    const std::string formats = "jpeg, png, webp or bmp";
    const std::string extensions = "JPEG .jpg, .jpeg, .jpe, .jfif; PNG .png; WebP .webp; BMP .bmp, .dib";
#else
    const std::string formats = "jpeg or bmp";
    const std::string extensions = "JPEG .jpg, .jpeg, .jpe, .jfif; BMP .bmp, .dib";
#endif
    const std::string quality = "--quality needs a number from 1 to 100";
    // 0 and 101 lie just outside the range, "50%" begins with a valid number but has a character
    // left over, and the twenty nines exceed 64 bits. An empty value counts as a bad number, while
    // a missing one gets its own message. "PNG" is refused because --format, unlike an extension,
    // is matched in lower case. Standard output has no name to judge by, so it needs --format
    // instead of falling back to BMP.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--quality", "0", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "101", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "-5", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "high", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "50%", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "", "a.jpg", "-o", "b.jpg"}, quality},
        {{"--quality", "99999999999999999999", "a.jpg", "-o", "b.jpg"}, quality},
        {{"a.jpg", "-o", "b.jpg", "--quality"}, "--quality needs a value"},
        {{"--format", "gif", "a.jpg", "-o", "b.jpg"}, "--format needs " + formats},
        {{"--format", "PNG", "a.jpg", "-o", "b.jpg"}, "--format needs " + formats},
        {{"a.jpg", "-o", "b.gif"}, "b.gif: the extension .gif names no format written (" + extensions + "); add --format " + formats},
        {{"a.jpg", "-o", "-"}, "-o - (standard output) needs --format " + formats},
    };
    for (const auto& c : cases) {
        Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.accepted) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// --strict goes with either use and changes nothing else; the help says what it does.
TEST(BatchOptions, StrictTakesNoValueInEitherUse) {
    // The option stands first, in the middle and last, with one output file and with an output
    // directory.
    const std::vector<std::string> uses[] = {{"--strict", "a.jpg", "-o", "b.bmp"},
                                             {"a.jpg", "--strict", "-o", "b.bmp"},
                                             {"--out-dir", "o", "a.jpg", "b.jpg", "--strict"}};
    for (const auto& arguments : uses) {
        Parsed parsed = parse(arguments);
        ASSERT_TRUE(parsed.accepted) << parsed.error;
        EXPECT_TRUE(parsed.options.strict);
        // Shows that --strict took no neighbour as its value: had it swallowed "a.jpg" in the
        // first use, no input would be left instead of one.
        EXPECT_EQ(parsed.options.inputs.size(), parsed.options.outDir.empty() ? 1u : 2u);
    }
    EXPECT_FALSE(parse({"a.jpg", "-o", "b.bmp"}).options.strict);
    // The line break and two spaces tie the match to the start of a help line, not to a mention
    // elsewhere.
    EXPECT_NE(batchUsage().find("\n  --strict       a picture that ends early"), std::string::npos);
}

// The help lists every effect of the table, in its order after "none", within the help's width.
TEST(BatchOptions, HelpListsEveryEffect) {
    std::string usage = batchUsage();
    size_t at = usage.find("none (the default");
    ASSERT_NE(at, std::string::npos);
    for (const EffectRow& row : EffectTable) {
        // The leading space keeps a name from matching the tail of a longer one, and the comma or
        // line break keeps it from matching the head of one. The last row, told by its address,
        // must end its line.
        size_t found = usage.find(std::string(" ") + row.batchName + (&row == &EffectTable[EFFECT_COUNT - 1] ? "\n" : ","), at);
        ASSERT_NE(found, std::string::npos) << row.batchName << " in\n" << usage;
        // The next search starts here, so a name listed out of the table's order is not found.
        at = found;
    }
    std::istringstream lines(usage);
    // getline drops the line break, so the 95 counts only the text of the line.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 95u) << line;
}

// The help names, in the table's order, the formats this build reads, and no other.
TEST(BatchOptions, HelpListsTheFormatsThisBuildReads) {
    std::string usage = batchUsage();
    const std::string lead = "\nPictures it reads: ";
    size_t at = usage.find(lead);
    ASSERT_NE(at, std::string::npos) << usage;
    // The lead begins with a line break itself, so the search for the line's end starts one
    // character later. With the lead, 20 characters long, at 100 and the next break at 150, this
    // takes 30 characters from 120.
    std::string line = usage.substr(at + lead.size(), usage.find('\n', at + 1) - at - lead.size());
    size_t from = 0;
    for (const FormatRow& row : FormatTable) {
        size_t found = line.find(row.title, from);
        // A format without a reader is looked for in the whole line, not just from the last match,
        // as it may stand nowhere in it.
        if (row.read == nullptr) {
            EXPECT_EQ(line.find(row.title), std::string::npos) << row.title << " in " << line;
            continue;
        }
        ASSERT_NE(found, std::string::npos) << row.title << " in " << line;
        // Moving past the title makes the next one match only further on, which checks the order.
        from = found + std::strlen(row.title);
    }
    // After the last title only the full stop may remain, so no further format can follow it.
    EXPECT_EQ(line.substr(from), ".");
    // A fixed phrase naming two formats would not follow the table, so the help may not contain
    // it.
    EXPECT_EQ(usage.find("JPEG or BMP, judged"), std::string::npos);
}

// Every option the parser takes has its own line in the help; --version, like --help, ends the
// parsing, whatever follows.
TEST(BatchOptions, HelpHasALineForEveryOptionTheParserTakes) {
    const std::string usage = batchUsage();
    for (const char* option : {"--effect", "--tap", "--sticker", "--size", "--second", "--frames", "--turn", "-o", "--format",
                               "--out-dir", "--jobs", "--keep-orientation", "--strict", "--quality", "-h", "--help", "--version"}) {
        // "x" serves as a value or as an input. The command line may still be refused for other
        // reasons, so only the words "unknown option" count as failure.
        Parsed parsed = parse({option, "x"});
        EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << option << ": " << parsed.error;
        bool ownLine = false;
        // An option may open a help line or follow another after a comma: in "-h, --help" the
        // first matches by the line start and the second by the comma. The character after it
        // rules out longer options with the same beginning.
        for (const char* before : {"\n  ", ", "})
            for (const char* after : {" ", ","}) ownLine = ownLine || usage.find(before + std::string(option) + after) != std::string::npos;
        EXPECT_TRUE(ownLine) << option << " in\n" << usage;
    }
    // "nonsense" names no effect and would be refused if it were read, so acceptance shows that
    // parsing stopped at --version.
    Parsed version = parse({"--version", "--effect", "nonsense"});
    EXPECT_TRUE(version.accepted);
    EXPECT_TRUE(version.options.version);
}

}  // namespace
