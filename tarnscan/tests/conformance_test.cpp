// The public JSON test suite, read through the walker of trace.h.
//
// Every file (y_ accepted, n_ rejected, i_ either by other parsers) must be
// walked to its end without a fault, whatever the block and chunking. Every
// y_ file must give the trace that Python's json module gives for it
// (data/expected/y_traces.txt, written by make_expected.py), balance 0
// included, unless it is listed below with the reason this reader reads it
// otherwise. Each file is read three ways: every value read, every scalar
// left to TSCNext to pass over, and every container left after its first child.
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarn_test::BlockOptions;
using tarn_test::Walk;

const fs::path kData = fs::path(TARN_SOURCE_DIR) / "tarnscan" / "tests" / "data";

struct Reading {
    const char *what;
    BlockOptions block;
    // The most bytes handed to the reader at a time. With 1-byte pieces a literal such as true
    // arrives in four parts, so tokens are cut at each possible place.
    size_t piece;
};

// Each file is walked once per entry here and per entry of kModes, 5 x 3 = 15 walks. The label is
// only for the failure message, so keep it in step with the numbers beside it.
const Reading kReadings[] = {
    {"default block, whole", {0, 64, false}, tarn_test::kWhole},
    {"600-byte block, 1-byte pieces", {600, 64, false}, 1},
    {"3072-byte caller block, 7-byte pieces", {3072, 64, true}, 7},
    {"1 MiB block, deep stack, 3-byte pieces", {uint64_t{1} << 20, 1024, false}, 3},
    {"600-byte block, stack reserve 8, 2-byte pieces", {600, 8, false}, 2},
};

tarn_test::WalkOptions walk_options(bool skip_values, bool first_child_only)
{
    tarn_test::WalkOptions options;
    options.skip_values = skip_values;
    options.first_child_only = first_child_only;
    return options;
}

// Stands in for a reduction where none is wanted, so that the tests can call Mode::expected
// without a special case for full walks.
std::string as_is(std::string_view trace)
{
    return std::string(trace);
}

// The three ways each file is walked, with the trace each gives for a full trace.
struct Mode {
    const char *what;
    tarn_test::WalkOptions options;
    // Derives this mode's trace from the full one, so a single stored trace per file serves all
    // the modes.
    std::string (*expected)(std::string_view full_trace);
};

const Mode kModes[] = {
    {"every value read", walk_options(false, false), as_is},
    {"values passed over", walk_options(true, false), tarn_test::skeleton},
    {"first children only", walk_options(false, true), tarn_test::first_children},
};

struct Exception {
    const char *file;
    // Must be a full trace, balance included, since each mode's reduction is applied to it just as
    // to a stored one.
    const char *trace;
    const char *reason;
};

const Exception kExceptions[] = {
    {"y_object_escaped_null_in_key.json", R"({"foo":42} balance=0)",
     "a kept member name is NUL-terminated in the stack, so a name decoded "
     "from \\u0000 ends at that byte"},
};

// Binary mode keeps line ends and malformed bytes as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> suite_files(const std::string &prefix)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(kData / "JSONTestSuite" / "test_parsing")) {
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; an empty prefix takes every .json file.
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes failures come in the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> expected_traces()
{
    std::map<std::string, std::string> traces;
    std::istringstream lines(read_file(kData / "expected" / "y_traces.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first tab separates name from trace; later ones stay in the trace. Lines
        // without a tab are skipped, and a repeated name keeps its last trace.
        size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        traces[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return traces;
}

// Returns null when Python's trace applies; otherwise a pointer into the static table, so it stays
// valid.
const Exception *exception_for(const std::string &file)
{
    for (const Exception &e : kExceptions)
        if (file == e.file)
            return &e;
    return nullptr;
}

TEST(ConformanceSuite, EveryFileIsWalkedToItsEnd)
{
    std::vector<fs::path> files = suite_files("");
    // Stops the test from passing on an empty or partial suite, where the loop would have little
    // or nothing to check.
    ASSERT_GT(files.size(), 300u) << "suite missing under " << kData;
    for (const fs::path &path : files) {
        std::string text = read_file(path);
        for (const Reading &reading : kReadings) {
            for (const Mode &mode : kModes) {
                Walk walk = tarn_test::walk_text(text, reading.piece, reading.block, mode.options);
                EXPECT_EQ(walk.faults, "") << path.filename() << ", " << reading.what << ", " << mode.what;
            }
        }
    }
}

TEST(ConformanceSuite, AcceptedFilesGivePythonsValues)
{
    std::map<std::string, std::string> expected = expected_traces();
    std::vector<fs::path> files = suite_files("y_");
    // Equal counts here, with the lookup of each name below, prove that both sets hold the same
    // names. A stale trace whose file is gone shows up only in the count.
    ASSERT_EQ(files.size(), expected.size()) << "expected traces out of date: run make_expected.py";
    for (const fs::path &path : files) {
        std::string name = path.filename().string();
        ASSERT_EQ(expected.count(name), 1u) << name << " has no expected trace";
        const Exception *exception = exception_for(name);
        // The two branches differ in type, so the result is a temporary std::string, a copy in
        // either case, which the reference keeps alive to the end of the loop body.
        const std::string &want = exception ? exception->trace : expected[name];
        std::string why = exception ? std::string(" (") + exception->reason + ")" : "";
        std::string text = read_file(path);
        for (const Reading &reading : kReadings) {
            for (const Mode &mode : kModes) {
                Walk walk = tarn_test::walk_text(text, reading.piece, reading.block, mode.options);
                EXPECT_EQ(walk.trace, mode.expected(want))
                    << name << ", " << reading.what << ", " << mode.what << why;
            }
        }
    }
}

// The same through the reader's own memory sources and default block.
TEST(ConformanceSuite, AcceptedFilesThroughTheReadySources)
{
    std::map<std::string, std::string> expected = expected_traces();
    for (const fs::path &path : suite_files("y_")) {
        std::string name = path.filename().string();
        const Exception *exception = exception_for(name);
        const std::string &want = exception ? exception->trace : expected[name];
        std::string text = read_file(path);
        tarn_test::WalkOptions options;
        // The budget grows with the text: 10 bytes allow 104 calls. The constant leaves some for
        // an empty or tiny file.
        options.call_budget = 4 * text.size() + 64;

        // The document gets the address of this span, which itself points into text, so both must
        // outlive the close below.
        TSCSpan span{text.data(), text.size()};
        TSCDocument *doc = _TSCOpenDocument(TSCSpanCallback, &span, nullptr, 0, 64);
        EXPECT_EQ(tarn_test::walk_document(doc, options).trace, want) << name << ", TSCSpanCallback";
        EXPECT_EQ(TSCCloseDocument(doc), 1) << name;

        // The first document is closed by now, so its pointer can be reused. This source is given
        // no length, only the string's data, which std::string ends with a NUL.
        doc = _TSCOpenDocument(TSCMemCallback, text.data(), nullptr, 0, 64);
        EXPECT_EQ(tarn_test::walk_document(doc, options).trace, want) << name << ", TSCMemCallback";
        EXPECT_EQ(TSCCloseDocument(doc), 1) << name;
    }
}

TEST(ConformanceSuite, ExceptionsNameRealDifferences)
{
    std::map<std::string, std::string> expected = expected_traces();
    for (const Exception &e : kExceptions) {
        // Has to come before the comparison: operator[] would insert an empty trace for an unknown
        // name, and that would count as a difference.
        ASSERT_EQ(expected.count(e.file), 1u) << e.file << " is not an accepted file of the suite";
        EXPECT_NE(expected[e.file], e.trace) << e.file << " reads as Python reads it: drop the exception";
    }
}

}  // namespace
