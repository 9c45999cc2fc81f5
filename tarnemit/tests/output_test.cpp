// Opening, closing and buffering: the exact sequence of callback calls for
// unbuffered and buffered documents and partial and refusing callbacks in
// the cases that show each rule, and the buffer's promises through every
// block size.
#include "document.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <tarnemit.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using emit_test::Recorder;
using emit_test::refuse_call;
using emit_test::take_at_most;
using Calls = std::vector<std::string>;

namespace {

// Counts its own runs. The function is static and finds its object through the pointer registered
// with it, as a C callback must.
struct Hook {
    int runs = 0;
    static void run(void *self) { ++static_cast<Hook *>(self)->runs; }
};

TEST(Open, NullCallbackSetsEinvalAndGivesNull)
{
    // Cleared first, so that a value left over from an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(_TEMOpenDocument(0, nullptr, nullptr, 4096), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Open, BlockThatCanNeverBeAllocatedGivesNull)
{
    Recorder recorder;
    errno = 0;
    EXPECT_EQ(_TEMOpenDocument(0, Recorder::callback, &recorder, SIZE_MAX), nullptr);
    EXPECT_EQ(errno, ENOMEM);
}

TEST(Open, BlockSizeSetsCapacityAndOpenWritesNothing)
{
    struct Case {
        std::size_t block_size;
        uint64_t capacity;
    };
    // Eighty bytes of the block are not buffer: 81 leaves 1, 180 leaves 100 and 4096 leaves 4016.
    // Blocks of 80 or less leave nothing, and the document is then unbuffered.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{79, 0}, Case{80, 0}, Case{81, 1}, Case{180, 100},
                   Case{4096, 4016}}) {
        Recorder recorder;
        TEMDocument *doc = _TEMOpenDocument(1, Recorder::callback, &recorder, c.block_size);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->capacity, c.capacity) << c.block_size;
        EXPECT_EQ(doc->pending, 0u);
        EXPECT_EQ(doc->pretty, 1);
        EXPECT_EQ(doc->radix, 10);
        EXPECT_EQ(doc->first_item, 1);
        EXPECT_EQ(doc->document_start, 1);
        // A document without values closes with success and without a callback call, pretty or
        // not.
        EXPECT_EQ(TEMCloseDocument(doc), 1);
        EXPECT_TRUE(recorder.calls.empty());
    }
}

TEST(Close, NullHandleAndHooks)
{
    EXPECT_EQ(TEMCloseDocument(nullptr), 0);
    EXPECT_EQ(TEMSetRadix(8, nullptr), 0);
    EXPECT_EQ(TEMSetCloseHook(Hook::run, nullptr, nullptr), 0);

    Recorder recorder;
    Hook hook;
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 4096);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(TEMSetCloseHook(Hook::run, &hook, doc), 1);
    // The bracket stays in the buffer, so the single call recorded below is made by the close.
    TEMOpenArray(nullptr, doc);
    EXPECT_EQ(hook.runs, 0);
    EXPECT_EQ(TEMCloseDocument(doc), 1);
    EXPECT_EQ(hook.runs, 1);
    EXPECT_EQ(recorder.calls, Calls{"["}) << "open containers stay open";
}

// Every piece is its own call, an empty run included, whatever the block
// size up to 80.
TEST(Unbuffered, EveryWriteIsOneCall)
{
    // A string value is cut at its escapes: "a", then the two characters of \t, then "b". The
    // colon is a call of its own before a string but shares one with the literal null. The second
    // value has no key although it sits in an object, and the writer puts none in.
    const Calls compact = {"{", "\"", "k", "\"", ":", "\"", "a", "\\t", "b", "\"",
                           ",", "\"", "", "\"", ",", "\"", "n", "\"", ":null", "}"};
    // The line break and the indentation are calls of their own, and the closing bracket gets a
    // line break but no tab at depth 0.
    const Calls pretty = {"[", "\n", "\t", "1", ",", "\n", "\t", "true", "\n", "]"};
    for (std::size_t block_size : {0, 1, 79, 80}) {
        Recorder recorder;
        TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, block_size);
        TEMOpenObject(nullptr, doc);
        TEMString("k", "a\tb", 1, doc);
        TEMString(nullptr, "", 1, doc);
        TEMNull("n", doc);
        TEMCloseObject(doc);
        EXPECT_EQ(TEMCloseDocument(doc), 1);
        EXPECT_EQ(recorder.calls, compact) << block_size;

        // A fresh recorder at the same address. The first document is closed by now, so nothing of
        // it can land here.
        recorder = Recorder{};
        doc = _TEMOpenDocument(1, Recorder::callback, &recorder, block_size);
        TEMOpenArray(nullptr, doc);
        TEMInt32(nullptr, 1, doc);
        TEMBoolean(nullptr, 1, doc);
        TEMCloseArray(doc);
        EXPECT_EQ(TEMCloseDocument(doc), 1);
        EXPECT_EQ(recorder.calls, pretty) << block_size;
    }
}

// A refusal only fails the operation whose value write it hits; nothing is
// offered again and the document stays live.
TEST(Unbuffered, RefusalFailsOneOperation)
{
    Recorder recorder;
    // Call 1 is the "5". Its operation gives 0, but the value still counts as an item, so the next
    // one writes a comma first and the output is "[,6]".
    recorder.accept = refuse_call(1);
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMOpenArray(nullptr, doc), 1);
    EXPECT_EQ(TEMInt32(nullptr, 5, doc), 0);
    EXPECT_EQ(TEMInt32(nullptr, 6, doc), 1);
    EXPECT_EQ(TEMCloseArray(doc), 1);
    EXPECT_EQ(TEMCloseDocument(doc), 1);
    EXPECT_EQ(recorder.calls, (Calls{"[", "5", ",", "6", "]"}));
    EXPECT_EQ(recorder.output, "[,6]");

    // Separator and key refusals do not count; the value's does.
    recorder = Recorder{};
    // Call 0 is the opening quote of the key. It is lost, yet the operation gives 1 because
    // ":null" is taken whole.
    recorder.accept = [](std::size_t index, std::size_t length) {
        return index == 0 ? 0 : static_cast<int64_t>(length);
    };
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMNull("key", doc), 1);
    EXPECT_EQ(TEMCloseDocument(doc), 1);
    recorder = Recorder{};
    // Of the four pieces written here only ":null" is five bytes long, so the callback cuts short
    // the value and nothing else. Without a buffer a part taken is a failure.
    recorder.accept = [](std::size_t, std::size_t length) {
        return static_cast<int64_t>(length == 5 ? 4 : length);
    };
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMNull("key", doc), 0) << "\":null\" taken in part";
    EXPECT_EQ(TEMCloseDocument(doc), 1);
}

// The lists hold the bytes offered in each call, not the bytes taken, so a rest that is offered
// again shows up again. A null `accept` takes everything.
struct BufferedCase {
    const char *name;
    std::size_t block_size;
    std::function<int64_t(std::size_t, std::size_t)> accept;
    std::function<void(TEMDocument *)> body;
    Calls calls;         // made by the body
    Calls close_calls;   // made by TEMCloseDocument
};

// Exactly the capacity of a 180-byte block.
const std::string hundred(100, 'a');
// The letter changes at offset 100, the capacity of a 180-byte block, so a call that starts at the
// wrong place is easy to see.
const std::string two_fifty = std::string(100, 'b') + std::string(150, 'c');

TEST(Buffered, ExactCallSequences)
{
    const std::vector<BufferedCase> cases = {
        {"one-byte buffer", 81, nullptr,
         [](TEMDocument *doc) {
             // The bracket fills the one byte of buffer. With no room left it is flushed, and
             // "true", longer than the buffer, goes to the callback directly. The closing bracket
             // fits and waits for the close.
             TEMOpenArray(nullptr, doc);
             TEMBoolean(nullptr, 1, doc);
             TEMCloseArray(doc);
         },
         {"[", "true"}, {"]"}},
        {"one-byte buffer, one byte per call", 81, take_at_most(1),
         [](TEMDocument *doc) {
             // "true" is offered directly and loses its "t". Of the rest, "r" fills the buffer and
             // is flushed, "ue" is again too long and goes direct, and the "e" left over fits and
             // waits for the close.
             TEMOpenArray(nullptr, doc);
             TEMBoolean(nullptr, 1, doc);
         },
         {"[", "true", "r", "ue"}, {"e"}},
        {"fits, then one byte more", 180, nullptr,
         [](TEMDocument *doc) {
             // A value that fills the buffer exactly causes no call. The flush comes with the next
             // byte.
             TEMRawValue(nullptr, hundred.c_str(), 0, doc);
             TEMRawValue(nullptr, "x", 1, doc);
         },
         {hundred}, {"x"}},
        {"larger than the buffer, empty buffer", 180, nullptr,
         [](TEMDocument *doc) { TEMRawValue(nullptr, two_fifty.c_str(), 1, doc); },
         {two_fifty.substr(0, 100), two_fifty.substr(100)}, {}},
        {"larger than the buffer, bytes pending", 180, nullptr,
         [](TEMDocument *doc) {
             // The bracket and the first 99 bytes fill the buffer and are flushed together. The
             // other 151 are still more than the capacity and go direct.
             TEMOpenArray(nullptr, doc);
             TEMRawValue(nullptr, two_fifty.c_str(), 1, doc);
         },
         {std::string("[").append(two_fifty, 0, 99), two_fifty.substr(99)}, {}},
        {"a few bytes per call: the rest moves to the front", 180, take_at_most(60),
         [](TEMDocument *doc) {
             // The "x" finds the buffer full. The flush gets rid of 60 bytes, the remaining 40
             // move to the front and the "x" follows them, so the close offers 41 bytes in one
             // call.
             TEMRawValue(nullptr, hundred.c_str(), 0, doc);
             TEMRawValue(nullptr, "x", 1, doc);
         },
         {hundred}, {hundred.substr(60).append("x")}},
        {"a few bytes per call, larger than the buffer", 180, take_at_most(120),
         [](TEMDocument *doc) { TEMRawValue(nullptr, two_fifty.c_str(), 1, doc); },
         // 100 from the buffer; 120 of the rest direct; the last 30 fit.
         {two_fifty.substr(0, 100), two_fifty.substr(100)}, {two_fifty.substr(220)}},
        {"close keeps offering until all is taken", 180, take_at_most(3),
         [](TEMDocument *doc) { TEMRawValue(nullptr, "abcdefgh", 1, doc); },
         {}, {"abcdefgh", "defgh", "gh"}},
        {"a refused bypass is no failure", 81, refuse_call(1),
         [](TEMDocument *doc) {
             // Call 1 is the direct offer of "true". A refusal there counts as zero bytes taken:
             // "t" goes through the buffer, "rue" is offered directly again, and no byte is lost.
             TEMOpenArray(nullptr, doc);
             TEMBoolean(nullptr, 1, doc);
             TEMCloseArray(doc);
         },
         {"[", "true", "t", "rue"}, {"]"}},
    };
    for (const BufferedCase &c : cases) {
        Recorder recorder;
        recorder.accept = c.accept;
        TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, c.block_size);
        ASSERT_NE(doc, nullptr);
        c.body(doc);
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
        // Marks where the calls of the body end, so that the calls made by the close can be
        // compared separately.
        std::size_t before_close = recorder.calls.size();
        EXPECT_EQ(TEMCloseDocument(doc), 1) << c.name;
        Calls at_close(recorder.calls.begin() + static_cast<std::ptrdiff_t>(before_close),
                       recorder.calls.end());
        EXPECT_EQ(at_close, c.close_calls) << c.name;
    }
}

// A refused flush kills the document: the rest of that operation is
// dropped, later operations give 0 and write nothing, close gives 0 and
// still runs the hook.
TEST(Buffered, RefusedFlushKillsTheDocument)
{
    Recorder recorder;
    // Call 0 is the flush of the bracket, which the boolean forces because the buffer holds one
    // byte. The bracket itself is only buffered, so opening the array succeeds.
    recorder.accept = refuse_call(0);
    Hook hook;
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 81);
    TEMSetCloseHook(Hook::run, &hook, doc);
    EXPECT_EQ(TEMOpenArray(nullptr, doc), 1);
    EXPECT_EQ(TEMBoolean(nullptr, 1, doc), 1) << "live on entry";
    EXPECT_EQ(doc->pending, 1u) << "the refused byte stays pending, never written";
    EXPECT_EQ(TEMNull(nullptr, doc), 0);
    EXPECT_EQ(TEMOpenObject("k", doc), 0);
    EXPECT_EQ(TEMCloseArray(doc), 0);
    EXPECT_EQ(TEMInt64(nullptr, 1, doc), 0);
    EXPECT_EQ(TEMDouble(nullptr, 1, doc), 0);
    EXPECT_EQ(TEMString(nullptr, "s", 1, doc), 0);
    EXPECT_EQ(TEMRawValue(nullptr, "1", 1, doc), 0);
    EXPECT_EQ(TEMSetRadix(16, doc), 1) << "settings are still taken";
    // The item flag and the depth still stand as the array and the boolean left them: neither the
    // open nor the close tried on the dead document has moved the depth from 1.
    EXPECT_EQ(doc->first_item, 0);
    EXPECT_EQ(doc->depth, 1);
    EXPECT_EQ(TEMCloseDocument(doc), 0);
    EXPECT_EQ(hook.runs, 1);
    EXPECT_EQ(recorder.calls, Calls{"["});
    EXPECT_EQ(recorder.output, "");

    // Refused at close: close gives 0 after the one refused call.
    recorder = Recorder{};
    recorder.accept = refuse_call(0);
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 4096);
    // The digit fits into the buffer, so this succeeds and the refusal shows only in the result of
    // the close.
    EXPECT_EQ(TEMInt32(nullptr, 7, doc), 1);
    EXPECT_EQ(TEMCloseDocument(doc), 0);
    EXPECT_EQ(recorder.calls, Calls{"7"});
}

// Callback results outside 0..length: negative is a refusal, more than
// offered counts as all of it.
TEST(Buffered, OutOfRangeCallbackResults)
{
    Recorder recorder;
    recorder.accept = [](std::size_t, std::size_t length) {
        return static_cast<int64_t>(length) + 1000;
    };
    // Ten bytes of buffer against 69 bytes of output, so flushes fall in the middle of values. If
    // the extra 1000 were believed, the count of pending bytes would go wrong and text would be
    // lost or repeated.
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 90);
    for (int i = 0; i < 10; ++i)
        TEMRawValue(nullptr, "abcdef", 1, doc);
    EXPECT_EQ(TEMCloseDocument(doc), 1);
    std::string joined;
    for (const std::string &call : recorder.calls)
        joined += call;
    EXPECT_EQ(joined, "abcdef,abcdef,abcdef,abcdef,abcdef,abcdef,abcdef,abcdef,abcdef,abcdef");

    recorder = Recorder{};
    recorder.accept = [](std::size_t, std::size_t) { return int64_t{-1}; };
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 81);
    TEMOpenArray(nullptr, doc);
    // The second bracket forces the flush of the first, which is refused. This call was live on
    // entry, so the next one is the first to give 0.
    TEMOpenArray(nullptr, doc);
    EXPECT_EQ(TEMOpenArray(nullptr, doc), 0) << "dead after the first flush";
    EXPECT_EQ(TEMCloseDocument(doc), 0);
    EXPECT_EQ(recorder.calls, Calls{"["});
}

TEST(Buffered, PendingTextStaysTerminated)
{
    Recorder recorder;
    recorder.accept = take_at_most(7);
    TEMDocument *doc = _TEMOpenDocument(1, Recorder::callback, &recorder, 100);
    const char *buffer = tarn::emit::buffer_of(doc);
    for (int i = 0; i < 40; ++i) {
        if (i % 5 == 0)
            TEMOpenObject("object", doc);
        TEMString("key", std::string(static_cast<std::size_t>(i), 'q').c_str(), 1, doc);
        TEMInt32("n", i, doc);
        ASSERT_LE(doc->pending, doc->capacity);
        ASSERT_EQ(buffer[doc->pending], '\0') << i;
        ASSERT_EQ(std::strlen(buffer), doc->pending) << "no NUL inside the pending text";
    }
    TEMCloseDocument(doc);
}

// A document exercising every emitter with pieces shorter and longer than
// the buffers below, one call a step.
using Step = std::function<void(TEMDocument *)>;

// The steps must write the same bytes on each run, because the test measures them once without a
// buffer and holds the buffered runs to those sizes. Their order matters too: later steps close
// what earlier ones open.
std::vector<Step> sample_steps()
{
    // Static, so the lambdas can use it without a capture and it outlives this function.
    static const std::string long_text(300, 'L');
    // Some values span several steps: the string that begins with an embedded NUL takes three
    // calls, and so does the raw array in "deeper". The state of an unfinished value therefore has
    // to survive the flushes between them.
    return {
        [](TEMDocument *d) { TEMOpenObject(nullptr, d); },
        [](TEMDocument *d) {
            TEMString("name", "probe \"quoted\"\t\x01 caf\xC3\xA9 \xE2\x82\xAC \xFF", 1, d);
        },
        [](TEMDocument *d) { TEMInt32("i32", INT32_MIN, d); },
        [](TEMDocument *d) { TEMUInt64("u64", UINT64_MAX, d); },
        [](TEMDocument *d) { TEMDouble("d", -1.25e-300, d); },
        [](TEMDocument *d) { TEMDoubleShortest("s", -1.25e-300, d); },
        [](TEMDocument *d) { TEMNumberText("num", 1, "12.5e3", 6, d); },
        [](TEMDocument *d) { TEMNull("esc\"aped", d); },
        [](TEMDocument *d) { TEMBoolean("flag", 0, d); },
        [](TEMDocument *d) { TEMStringN("k\\", "v\xC3\xA9", 3, 1, d); },
        [](TEMDocument *d) { TEMOpenArray("list", d); },
        [](TEMDocument *d) {
            // Ninety small values in a single step, so that separators and short literals meet the
            // end of the buffer at many different offsets.
            for (int i = 0; i < 30; ++i) {
                TEMInt64(nullptr, i * 1000003LL, d);
                TEMBoolean(nullptr, i & 1, d);
                TEMNull(nullptr, d);
            }
        },
        [](TEMDocument *d) { TEMString(nullptr, long_text.c_str(), 1, d); },
        [](TEMDocument *d) { TEMStringN(nullptr, "a\0b", 3, 0, d); },
        [](TEMDocument *d) { TEMString(nullptr, long_text.c_str(), 0, d); },
        [](TEMDocument *d) { TEMString(nullptr, "\n", 1, d); },
        [](TEMDocument *d) { TEMCloseArray(d); },
        [](TEMDocument *d) { TEMOpenObject("nested", d); },
        [](TEMDocument *d) { TEMOpenObject("deeper", d); },
        [](TEMDocument *d) { TEMRawValue("raw", "[1,", 0, d); },
        [](TEMDocument *d) { TEMRawValue(nullptr, long_text.c_str(), 0, d); },
        [](TEMDocument *d) { TEMRawValue(nullptr, "]", 1, d); },
        [](TEMDocument *d) { TEMCloseObject(d); },
        [](TEMDocument *d) { TEMOpenArray("empty", d); },
        [](TEMDocument *d) { TEMCloseArray(d); },
        [](TEMDocument *d) { TEMCloseObject(d); },
        [](TEMDocument *d) { TEMSetRadix(16, d); },
        [](TEMDocument *d) { TEMUInt32("hex", 0xBEEF, d); },
        [](TEMDocument *d) { TEMCloseObject(d); },
        [](TEMDocument *d) { TEMString(nullptr, "second top-level value", 1, d); },
    };
}

// A sink that tells calls from the document's buffer from bypasses, and
// checks on each call what must hold then.
struct Probe {
    std::function<int64_t(std::size_t, std::size_t)> accept;
    // Set after the open returns. That is early enough because opening a document calls nothing.
    TEMDocument *doc = nullptr;
    std::string output;
    std::size_t calls = 0;
    bool refused_flush = false;
    bool call_after_death = false;
    bool bad_call = false; // a flush over capacity, or a bypass not over it or with bytes pending

    static int64_t callback(const char *data, std::size_t length, void *self)
    {
        auto *probe = static_cast<Probe *>(self);
        TEMDocument *doc = probe->doc;
        const char *buffer = tarn::emit::buffer_of(doc);
        bool from_buffer = data >= buffer && data < buffer + doc->capacity;
        if (probe->refused_flush)
            probe->call_after_death = true;
        if (length == 0 || (from_buffer && length > doc->capacity) ||
            (!from_buffer && (length <= doc->capacity || doc->pending != 0)))
            probe->bad_call = true;
        int64_t taken = probe->accept ? probe->accept(probe->calls, length)
                                      : static_cast<int64_t>(length);
        ++probe->calls;
        if (taken <= 0) {
            probe->refused_flush = probe->refused_flush || from_buffer;
            return taken;
        }
        probe->output.append(data, std::min(length, static_cast<std::size_t>(taken)));
        return taken;
    }
};

// The buffer's promises, for every block size and callback: the output is
// the unbuffered output, whole (or a prefix of it once a flush is refused,
// after which nothing is called); a step whose bytes fit into the free room
// calls nothing; no call is empty; a call from the buffer offers at most
// the capacity, and one that bypasses it offers more, from an empty buffer.
TEST(Buffered, EveryBlockSizeAndCallbackKeepsThePromises)
{
    const std::vector<Step> steps = sample_steps();
    for (int pretty : {0, 1}) {
        Recorder unbuffered;
        TEMDocument *doc = _TEMOpenDocument(pretty, Recorder::callback, &unbuffered, 0);
        std::vector<std::size_t> step_bytes;
        for (const Step &step : steps) {
            // The growth of the unbuffered output is the exact number of bytes the step needs,
            // separators and indentation included.
            std::size_t before = unbuffered.output.size();
            step(doc);
            step_bytes.push_back(unbuffered.output.size() - before);
        }
        ASSERT_EQ(TEMCloseDocument(doc), 1);
        const std::string &reference = unbuffered.output;

        const std::vector<std::pair<const char *, std::function<int64_t(std::size_t, std::size_t)>>>
            callbacks = {
                {"all", nullptr},
                {"1 byte", take_at_most(1)},
                {"3 bytes", take_at_most(3)},
                {"64 bytes", take_at_most(64)},
                {"alternating", [](std::size_t index, std::size_t length) {
                     // Odd calls take half, rounded up: 3 of 5, and 1 of 1. The result is never 0,
                     // so this callback does not refuse.
                     return static_cast<int64_t>(index % 2 == 0 ? length : (length + 1) / 2);
                 }},
                {"refuses call 0", refuse_call(0)},
                {"refuses call 3", refuse_call(3)},
                {"refuses call 40", refuse_call(40)},
            };
        // The capacities are 1, 2, 3, 7, 16, 20, 63, 100, 120, 301, 1024 and 4096, from less than
        // a literal to more than any single piece.
        for (std::size_t block_size : {81, 82, 83, 87, 96, 100, 143, 180, 200, 381, 1104, 4176}) {
            for (const auto &[name, accept] : callbacks) {
                SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block_size) +
                             ", pretty " + std::to_string(pretty));
                Probe probe;
                probe.accept = accept;
                doc = _TEMOpenDocument(pretty, Probe::callback, &probe, block_size);
                probe.doc = doc;
                for (std::size_t i = 0; i < steps.size(); ++i) {
                    // Must be read before the step runs, since the step changes the pending count.
                    std::size_t free_room = doc->capacity - doc->pending;
                    std::size_t calls = probe.calls;
                    steps[i](doc);
                    if (step_bytes[i] <= free_room && !probe.refused_flush) {
                        ASSERT_EQ(probe.calls, calls) << "step " << i << " fits and calls nothing";
                    }
                }
                int closed = TEMCloseDocument(doc);
                // Taken from the probe and not from the callback's name: the refused call may be a
                // bypass, which the document survives, or its number may never be reached with a
                // large buffer.
                bool dead = probe.refused_flush;
                EXPECT_EQ(closed, dead ? 0 : 1);
                EXPECT_FALSE(probe.bad_call);
                EXPECT_FALSE(probe.call_after_death);
                // A dead document may stop anywhere, so only the start of the reference is
                // compared. Empty output, as after a refused call 0, passes.
                if (dead)
                    EXPECT_EQ(reference.compare(0, probe.output.size(), probe.output), 0);
                else
                    EXPECT_EQ(probe.output, reference);
            }
        }
    }
}

// Each emitter right at the edge of the free room, with the room one to a
// few bytes short of what the value needs, just enough, and more: the
// bytes are the unbuffered ones, a value that fits calls nothing, and one
// that does not flushes before it (the short path and the general path
// agree on where that edge is). A raw value fills the buffer to the place.
TEST(Buffered, EveryEmitterAtTheEdgeOfTheRoom)
{
    const std::vector<std::pair<const char *, Step>> values = {
        {"open with key", [](TEMDocument *d) { TEMOpenObject("key", d); }},
        {"open", [](TEMDocument *d) { TEMOpenArray(nullptr, d); }},
        {"close", [](TEMDocument *d) { TEMCloseArray(d); }},
        {"null with key", [](TEMDocument *d) { TEMNull("k", d); }},
        {"true", [](TEMDocument *d) { TEMBoolean(nullptr, 1, d); }},
        {"false with key", [](TEMDocument *d) { TEMBoolean("flag", 0, d); }},
        {"negative number", [](TEMDocument *d) { TEMNumberText("n", 1, "12.5e3", 6, d); }},
        {"number", [](TEMDocument *d) { TEMNumberText(nullptr, 0, "7", 1, d); }},
        {"string", [](TEMDocument *d) { TEMString("s", "a\"b\xC3\xA9", 1, d); }},
        {"escaped key", [](TEMDocument *d) { TEMString("q\"", "v", 1, d); }},
    };
    constexpr std::size_t block = 200;  // 120 bytes of buffer
    for (int pretty : {0, 1}) {
        for (const auto &entry : values) {
            const auto &name = entry.first;
            const auto &value = entry.second;  // not a binding: clang 14 lambdas cannot capture one
            for (std::size_t fill = 60; fill <= 118; ++fill) {
                SCOPED_TRACE(std::string(name) + ", fill " + std::to_string(fill) + ", pretty " +
                             std::to_string(pretty));
                const std::string raw(fill, 'r');
                std::size_t before = 0, free_room = 0;
                auto steps = [&](TEMDocument *d, Recorder &recorder) {
                    TEMOpenArray(nullptr, d);
                    TEMOpenObject(nullptr, d);  // a member's key is then in place
                    TEMRawValue(nullptr, raw.c_str(), 1, d);
                    before = recorder.calls.size();
                    free_room = d->capacity - d->pending;
                    value(d);
                };
                Recorder unbuffered;
                TEMDocument *doc = _TEMOpenDocument(pretty, Recorder::callback, &unbuffered, 0);
                steps(doc, unbuffered);
                std::size_t value_bytes = 0;
                for (std::size_t i = before; i < unbuffered.calls.size(); ++i)
                    value_bytes += unbuffered.calls[i].size();
                TEMCloseDocument(doc);

                Recorder buffered;
                doc = _TEMOpenDocument(pretty, Recorder::callback, &buffered, block);
                steps(doc, buffered);
                bool called = buffered.calls.size() != before;
                EXPECT_EQ(called, value_bytes > free_room) << value_bytes << " bytes, room " << free_room;
                ASSERT_EQ(tarn::emit::buffer_of(doc)[doc->pending], '\0');
                TEMCloseDocument(doc);
                EXPECT_EQ(buffered.output, unbuffered.output);
            }
        }
    }
}

TEST(FileCallback, WritesToTheStreamAndRefusesNull)
{
    EXPECT_EQ(TEMFileCallback("abc", 3, nullptr), 0);

    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // One byte of buffer, so the stream gets its text through both flushes and direct calls.
    TEMDocument *doc = _TEMOpenDocument(0, TEMFileCallback, file, 81);
    TEMOpenArray(nullptr, doc);
    TEMString(nullptr, "text", 1, doc);
    TEMCloseArray(doc);
    EXPECT_EQ(TEMCloseDocument(doc), 1);
    // The document does not close the stream. Going back to the start is also what C requires
    // between writing to a stream and reading from it.
    std::rewind(file);
    char text[32] = {};
    // One byte less than the array, so the zeroed last byte ends the text for the comparison
    // below.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 8u);
    EXPECT_STREQ(text, "[\"text\"]");
    std::fclose(file);

    // A null stream refuses the first flush.
    doc = _TEMOpenDocument(0, TEMFileCallback, nullptr, 4096);
    // The four bytes only go into the buffer, so the missing stream is noticed at the close.
    EXPECT_EQ(TEMNull(nullptr, doc), 1);
    EXPECT_EQ(TEMCloseDocument(doc), 0);
}

} // namespace
