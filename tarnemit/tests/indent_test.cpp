// The space layout of TEMSetIndent, at every buffer size.
#include "recorder.h"

#include <gtest/gtest.h>

#include <tarnemit.h>

#include <functional>
#include <string>
#include <vector>

using emit_test::Recorder;

namespace {

// Everything written by `body` in a pretty document with `spaces`; the same
// unbuffered, with a one-byte buffer and with a roomy one, or a marker.
std::string spaced(const std::function<void(TEMDocument *)> &body, int spaces)
{
    std::string first;
    for (std::size_t block : {std::size_t(4096), std::size_t(81), std::size_t(0)}) {
        Recorder recorder;
        TEMDocument *doc = _TEMOpenDocument(1, Recorder::callback, &recorder, block);
        if (doc == nullptr || TEMSetIndent(spaces, doc) != 1)
            return "<open failed>";
        body(doc);
        TEMCloseDocument(doc);
        if (block == 4096)
            first = recorder.output;
        else if (recorder.output != first)
            return "<differs at block " + std::to_string(block) + ">: " + recorder.output;
    }
    return first;
}

struct Case {
    const char *name;
    std::function<void(TEMDocument *)> body;
    const char *two;  // with 2 spaces
};

TEST(Indent, Cases)
{
    const std::vector<Case> cases = {
        {"example",
         [](TEMDocument *d) {
             TEMOpenObject(nullptr, d);
             TEMString("name", "probe", 1, d);
             TEMInt32("count", 3, d);
             TEMOpenArray("flags", d);
             TEMBoolean(nullptr, 1, d);
             TEMNull(nullptr, d);
             TEMCloseArray(d);
             TEMOpenObject("empty", d);
             TEMCloseObject(d);
             TEMNull("n", d);
             TEMBoolean("b", 0, d);
             TEMNumberText("t", 1, "2.5", 3, d);
             TEMCloseObject(d);
         },
         "{\n  \"name\": \"probe\",\n  \"count\": 3,\n  \"flags\": [\n    true,\n    null\n  ],\n"
         "  \"empty\": {},\n  \"n\": null,\n  \"b\": false,\n  \"t\": -2.5\n}"},
        {"empty containers", [](TEMDocument *d) { TEMOpenArray(nullptr, d); TEMOpenObject(nullptr, d);
             TEMCloseObject(d); TEMOpenArray(nullptr, d); TEMCloseArray(d); TEMCloseArray(d); },
         "[\n  {},\n  []\n]"},
        {"scalar first: no line break", [](TEMDocument *d) { TEMInt32(nullptr, 42, d); }, "42"},
        {"top-level values", [](TEMDocument *d) { TEMNull(nullptr, d); TEMOpenArray(nullptr, d);
             TEMCloseArray(d); TEMString(nullptr, "s", 1, d); },
         "null,\n[],\n\"s\""},
        {"escaped names and a string in pieces",
         [](TEMDocument *d) {
             TEMOpenObject(nullptr, d);
             TEMString("a\"b", "x", 0, d);
             TEMString(nullptr, "y", 1, d);
             TEMOpenArray("c\x01", d);
             TEMCloseArray(d);
             TEMNull("\xc3\xa9", d);
             TEMCloseObject(d);
         },
         "{\n  \"a\\\"b\": \"xy\",\n  \"c\\u0001\": [],\n  \"\xc3\xa9\": null\n}"},
        {"raw value indented like any value",
         [](TEMDocument *d) {
             TEMOpenArray(nullptr, d);
             TEMRawValue(nullptr, "[1,", 0, d);
             TEMRawValue(nullptr, "2]", 1, d);
             TEMCloseArray(d);
         },
         "[\n  [1,2]\n]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spaced(c.body, 2), c.two) << c.name;
}

// Every width at every depth a run of spaces is written in pieces for.
TEST(Indent, EveryWidthAndDepth)
{
    for (int spaces = 1; spaces <= 8; ++spaces)
        for (int depth = 1; depth <= 20; ++depth) {
            auto pad = [spaces](int level) { return '\n' + std::string(std::size_t(level * spaces), ' '); };
            // [, then {"k": [ for each further level, null, and the closers.
            std::string expected = "[";
            for (int level = 1; level < depth; ++level)
                expected += pad(2 * level - 1) + "{" + pad(2 * level) + "\"k\": [";
            expected += pad(2 * depth - 1) + "null";
            for (int level = depth - 1; level >= 1; --level)
                expected += pad(2 * level) + "]" + pad(2 * level - 1) + "}";
            expected += "\n]";
            std::string out = spaced(
                [depth](TEMDocument *d) {
                    TEMOpenArray(nullptr, d);
                    for (int level = 1; level < depth; ++level) {
                        TEMOpenObject(nullptr, d);
                        TEMOpenArray("k", d);
                    }
                    TEMNull(nullptr, d);
                    for (int level = 1; level < depth; ++level) {
                        TEMCloseArray(d);
                        TEMCloseObject(d);
                    }
                    TEMCloseArray(d);
                },
                spaces);
            EXPECT_EQ(out, expected) << spaces << " spaces, depth " << depth;
        }
}

TEST(Indent, Setting)
{
    auto body = [](TEMDocument *d) {
        TEMOpenObject(nullptr, d);
        TEMNull("a", d);
        TEMCloseObject(d);
    };
    // Out of range: refused, the layout kept.
    EXPECT_EQ(TEMSetIndent(2, nullptr), 0);
    Recorder recorder;
    TEMDocument *doc = _TEMOpenDocument(1, Recorder::callback, &recorder, 4096);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(TEMSetIndent(-1, doc), 0);
    EXPECT_EQ(TEMSetIndent(9, doc), 0);
    body(doc);
    TEMCloseDocument(doc);
    EXPECT_EQ(recorder.output, "{\n\t\"a\":null\n}");
    // 0 restores the TAB layout; a compact document ignores the setting.
    EXPECT_EQ(spaced(body, 0), "{\n\t\"a\":null\n}");
    Recorder flat;
    doc = _TEMOpenDocument(0, Recorder::callback, &flat, 4096);
    EXPECT_EQ(TEMSetIndent(4, doc), 1);
    body(doc);
    TEMCloseDocument(doc);
    EXPECT_EQ(flat.output, "{\"a\":null}");
    // Set after a top-level value: the next one still starts after ",\n".
    Recorder late;
    doc = _TEMOpenDocument(1, Recorder::callback, &late, 4096);
    TEMNull(nullptr, doc);
    EXPECT_EQ(TEMSetIndent(2, doc), 1);
    TEMNull(nullptr, doc);
    TEMOpenArray(nullptr, doc);
    TEMCloseArray(doc);
    TEMCloseDocument(doc);
    EXPECT_EQ(late.output, "\nnull,\nnull,\n[]");
}

} // namespace
