// Writer benchmarks over the standard corpus, compact output through a
// 4 KB block into a callback that only counts; each reports output bytes
// per second:
//   writer/reemit/<file>        read with the reader and write each value
//                               as it comes (numbers keep their exact text)
//   writer/replay/<file>        the same calls from a list recorded
//                               beforehand, so that no reading is timed
//   writer/replay_double/<file> the same, numbers written with TEMDouble
//   writer/replay_shortest/<file> the same, numbers with TEMDoubleShortest
//   rapidjson/replay_double/<file> the same calls through RapidJSON's
//                               Writer<StringBuffer>, numbers as Double
//   doubles/tarn/<file>         only the document's numbers, as one array
//                               written with TEMDoubleShortest
//   doubles/rapidjson/<file>    the same array through RapidJSON's Double
// Before timing, each checks its output: read back by the reference parser
// it must hold the same values as the input (for replay_double, the same
// counts), and the replay must write the very bytes of the re-emit. Run
// with --benchmark_enable_random_interleaving=true to set tarn beside its
// peer in one run. The RapidJSON contenders are left out when its header
// is not found at build time.

#include "corpus.h"

#include <benchmark/benchmark.h>
#include <tarnemit.h>
#include <tarnscan.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(TARN_BENCH_RAPIDJSON)
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

// Measures how fast tarn's writer turns a run of calls into JSON text, with RapidJSON's writer as
// an optional peer. The calls come straight from the reader (reemit) or from a Recording that
// record builds once and replay walks through, which keeps parsing out of the timed loop. Each
// benchmark function first makes a pass that keeps its output, checks it, and only then starts
// timing. Tarn's timed passes send their text to a counting callback, while RapidJSON's refill one
// StringBuffer. The benchmarks are added at run time, so register_all must come before the library
// runs them.
constexpr uint32_t kStackReserve = 32;
constexpr uint64_t kNameLimit = 1024;
constexpr size_t kWriterBlock = 4096;

// The timed sink looks at none of the bytes, so it adds almost nothing to the writer's own cost.
// `total` must point to a uint64_t, which keeps growing over all iterations.
int64_t count_output(const char *, size_t length, void *total)
{
    *static_cast<uint64_t *>(total) += length;
    return int64_t(length);
}

int64_t keep_output(const char *data, size_t length, void *text)
{
    static_cast<std::string *>(text)->append(data, length);
    return int64_t(length);
}

// Reads the container `parent` and writes each of its values.
void reemit_values(const char *parent, TSCDocument *in, TEMDocument *out)
{
    // An entry's first byte is its type and the rest its name, so children have names only under
    // an 'O'. At the top `parent` is null and the root gets no key.
    bool in_object = parent && parent[0] == 'O';
    // Sized from the limit given to TSCNext, so the two must change together. Each nesting level
    // has its own buffers, about 1.5 KB of stack, and so an inner name cannot overwrite an outer
    // one.
    char key[kNameLimit + 1];
    char number[512];
    while (const char *entry = TSCNext(parent, kNameLimit, in)) {
        // The entry's name lives in the reader's block: keep a copy while
        // the value is read.
        const char *k = nullptr;
        if (in_object) {
            std::strcpy(key, entry + 1);
            k = key;
        }
        switch (entry[0]) {
        case 'O':
            TEMOpenObject(k, out);
            reemit_values(entry, in, out);
            TEMCloseObject(out);
            break;
        case 'A':
            TEMOpenArray(k, out);
            reemit_values(entry, in, out);
            TEMCloseArray(out);
            break;
        case 'S': {
            // A long string comes in pieces, each passed on at once with the reader's own
            // `complete` flag, so the writer ends the string only on the last.
            int complete = 0;
            do {
                uint64_t length = 0;
                const char *piece = TSCStringEx(&complete, &length, in);
                TEMStringN(k, piece, length, complete, out);
            } while (!complete);
            break;
        }
        case 'N': {
            uint64_t length = 0;
            const char *text = TSCNumberText(&length, in);
            // The number text comes without its minus sign, which is put back here. For -1.5 the
            // text is "1.5", length 3 and sign 1: '-' goes to index 0, the digits to 1 to 3 and
            // the NUL to 4.
            size_t sign = TSCNegative(in) ? 1 : 0;
            // Leaves room for sign and NUL: a negative number keeps at most 512 - 1 - 1 = 510
            // bytes of text.
            if (length + sign >= sizeof number)
                length = sizeof number - 1 - sign;
            number[0] = '-';
            std::memcpy(number + sign, text, length);
            number[sign + length] = 0;
            TEMRawValue(k, number, 1, out);
            break;
        }
        case '0':
            TSCBoolean(in);
            TEMNull(k, out);
            break;
        default:
            TEMBoolean(k, TSCBoolean(in), out);
            break;
        }
    }
}

// One complete pass; opening and closing both documents belongs to the time measured.
void reemit(const std::string &text, TEMOutputCallback callback, void *sink)
{
    TSCSpan span{text.data(), text.size()};
    TSCDocument *in = _TSCOpenDocument(TSCSpanCallback, &span, nullptr, 0, kStackReserve);
    TEMDocument *out = _TEMOpenDocument(0, callback, sink, kWriterBlock);
    reemit_values(nullptr, in, out);
    TEMCloseDocument(out);
    TSCCloseDocument(in);
}

// A recorded sequence of writer calls; texts live in one arena, each
// NUL-terminated.
struct Recording {
    enum Kind : uint8_t { open_object, open_array, close_object, close_array, string, raw, real,
                          boolean, null };
    // `kind` decides which fields count: strings use `text` and `length`, numbers `text` and
    // `value`, booleans `flag`, closing calls none. Offsets stand in for pointers because the
    // arena may move as it grows; having 32 bits, they need it to stay below 4 GiB.
    struct Call {
        Kind kind;
        uint8_t flag;
        uint32_t key;      // arena offset, or kNoKey
        uint32_t text;     // arena offset of a string or number text
        uint32_t length;
        double value;
    };
    // Tells a missing name from an empty one, which has an ordinary offset. 0 could not serve,
    // being the offset of the first text kept.
    static constexpr uint32_t kNoKey = UINT32_MAX;

    std::vector<Call> calls;
    std::string arena;

    uint32_t keep(const char *data, size_t length)
    {
        // Taken before the append: with only "id" kept, the arena holds 3 bytes, NUL included, and
        // the next text starts at 3.
        uint32_t at = uint32_t(arena.size());
        arena.append(data, length);
        arena.push_back(0);
        return at;
    }
};

// Walks the document as reemit_values does, but stores the calls. {"a":1} gives open_object
// without a key, raw with key offset 0 and text offset 2, then close_object.
void record_values(const char *parent, TSCDocument *in, Recording &rec)
{
    bool in_object = parent && parent[0] == 'O';
    while (const char *entry = TSCNext(parent, kNameLimit, in)) {
        Recording::Call call{};
        call.key = in_object ? rec.keep(entry + 1, std::strlen(entry + 1)) : Recording::kNoKey;
        switch (entry[0]) {
        case 'O':
        case 'A': {
            bool object = entry[0] == 'O';
            call.kind = object ? Recording::open_object : Recording::open_array;
            // Pushed ahead of the children to keep the list in writing order; the `continue` below
            // then skips the common push at the end of the loop.
            rec.calls.push_back(call);
            record_values(entry, in, rec);
            rec.calls.push_back({object ? Recording::close_object : Recording::close_array, 0,
                                 Recording::kNoKey, 0, 0, 0});
            continue;
        }
        case 'S': {
            // The pieces are joined, so replay writes a string with one call where reemit may need
            // several. The byte comparison in writer_replay therefore also covers the splitting of
            // strings.
            std::string value;
            int complete = 0;
            do {
                uint64_t length = 0;
                const char *piece = TSCStringEx(&complete, &length, in);
                value.append(piece, length);
            } while (!complete);
            call.kind = Recording::string;
            call.text = rec.keep(value.data(), value.size());
            call.length = uint32_t(value.size());
            break;
        }
        case 'N': {
            uint64_t length = 0;
            const char *text = TSCNumberText(&length, in);
            std::string number(TSCNegative(in) ? "-" : "");
            number.append(text, length);
            call.kind = Recording::raw;
            call.text = rec.keep(number.data(), number.size());
            // Parsed once here, sign included, so that replays with doubles do not time strtod.
            // `length` stays 0 for numbers, whose text is passed on by its NUL alone.
            call.value = std::strtod(number.c_str(), nullptr);
            break;
        }
        case '0':
            TSCBoolean(in);
            call.kind = Recording::null;
            break;
        default:
            call.kind = Recording::boolean;
            call.flag = uint8_t(TSCBoolean(in));
            break;
        }
        rec.calls.push_back(call);
    }
}

Recording record(const std::string &text)
{
    TSCSpan span{text.data(), text.size()};
    TSCDocument *in = _TSCOpenDocument(TSCSpanCallback, &span, nullptr, 0, kStackReserve);
    Recording rec;
    record_values(nullptr, in, rec);
    TSCCloseDocument(in);
    return rec;
}

// How replay writes a number: the recorded text as it stands, or the parsed double through one of
// two functions. The choice also decides which check writer_replay makes.
enum class Numbers { raw, printf_e, shortest };

void replay(const Recording &rec, Numbers numbers, TEMOutputCallback callback, void *sink)
{
    TEMDocument *out = _TEMOpenDocument(0, callback, sink, kWriterBlock);
    const char *arena = rec.arena.data();
    for (const Recording::Call &c : rec.calls) {
        const char *key = c.key == Recording::kNoKey ? nullptr : arena + c.key;
        switch (c.kind) {
        case Recording::open_object: TEMOpenObject(key, out); break;
        case Recording::open_array: TEMOpenArray(key, out); break;
        case Recording::close_object: TEMCloseObject(out); break;
        case Recording::close_array: TEMCloseArray(out); break;
        case Recording::string: TEMStringN(key, arena + c.text, c.length, 1, out); break;
        case Recording::raw:
        case Recording::real:
            if (numbers == Numbers::printf_e)
                TEMDouble(key, c.value, out);
            else if (numbers == Numbers::shortest)
                TEMDoubleShortest(key, c.value, out);
            else
                TEMRawValue(key, arena + c.text, 1, out);
            break;
        case Recording::boolean: TEMBoolean(key, c.flag, out); break;
        case Recording::null: TEMNull(key, out); break;
        }
    }
    TEMCloseDocument(out);
}

bool same_counts(const bench::Stats &a, const bench::Stats &b)
{
    // Clearing the sum in copies lets == compare all the other fields. The sum is left out because
    // TEMDouble's text is not required to read back to the exact double.
    bench::Stats x = a, y = b;
    x.number_sum = y.number_sum = 0;
    return x == y;
}

void writer_reemit(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    std::string output;
    reemit(text, keep_output, &output);
    bench::Stats expected = bench::reference_stats(text), got = bench::reference_stats(output);
    // Returning before the loop makes a wrong output show up as an error instead of a time.
    if (!(got == expected)) {
        state.SkipWithError(("re-emitted text holds " + bench::describe(got)).c_str());
        return;
    }
    uint64_t total = 0;
    for (auto _ : state)
        reemit(text, count_output, &total);
    // Each timed pass must write as much as the checked one: 1,000 bytes over 50 iterations must
    // total 50,000. Testing after the loop keeps this out of the time.
    if (total != output.size() * state.iterations())
        state.SkipWithError("re-emit wrote a different length on a later run");
    state.SetBytesProcessed(int64_t(state.iterations() * output.size()));
    state.counters["output_ratio"] = double(output.size()) / double(text.size());
}

void writer_replay(benchmark::State &state, const std::string &name, Numbers numbers)
{
    const std::string &text = bench::corpus_text(name);
    Recording rec = record(text);
    std::string output, reemitted;
    replay(rec, numbers, keep_output, &output);
    reemit(text, keep_output, &reemitted);
    bench::Stats expected = bench::reference_stats(text), got = bench::reference_stats(output);
    // As strict as the mode allows: equal bytes where number text is copied, equal values
    // including the sum for the shortest form, counts alone for TEMDouble.
    bool ok = numbers == Numbers::printf_e ? same_counts(got, expected)
              : numbers == Numbers::shortest ? got == expected
                                             : output == reemitted;
    if (!ok) {
        state.SkipWithError(("replayed text holds " + bench::describe(got)).c_str());
        return;
    }
    uint64_t total = 0;
    for (auto _ : state)
        replay(rec, numbers, count_output, &total);
    if (total != output.size() * state.iterations())
        state.SkipWithError("replay wrote a different length on a later run");
    state.SetBytesProcessed(int64_t(state.iterations() * output.size()));
}

// Every number of a document, in order.
std::vector<double> numbers_of(const std::string &name)
{
    std::vector<double> values;
    // The loop binds to a member of the temporary Recording, which keeps the whole Recording alive
    // until the loop ends.
    for (const Recording::Call &c : record(bench::corpus_text(name)).calls) {
        if (c.kind == Recording::raw)
            values.push_back(c.value);
    }
    return values;
}

void write_numbers(const std::vector<double> &values, TEMOutputCallback callback, void *sink)
{
    TEMDocument *out = _TEMOpenDocument(0, callback, sink, kWriterBlock);
    TEMOpenArray(nullptr, out);
    for (double value : values)
        TEMDoubleShortest(nullptr, value, out);
    TEMCloseArray(out);
    TEMCloseDocument(out);
}

// The array must read back to the very numbers: same count, same sum.
bool same_numbers(const std::vector<double> &values, const std::string &output)
{
    bench::Stats got = bench::reference_stats(output);
    // Added in document order, because the exact comparison below depends on it: 1e16, 1, -1e16
    // sum to 0 as doubles, but to 1 when the 1 comes last.
    double sum = 0;
    for (double value : values)
        sum += value;
    return got.numbers == values.size() && got.number_sum == sum;
}

void doubles_tarn(benchmark::State &state, const std::string &name)
{
    std::vector<double> values = numbers_of(name);
    std::string output;
    write_numbers(values, keep_output, &output);
    if (!same_numbers(values, output)) {
        state.SkipWithError("the numbers did not read back the same");
        return;
    }
    uint64_t total = 0;
    for (auto _ : state)
        write_numbers(values, count_output, &total);
    state.SetBytesProcessed(int64_t(state.iterations() * output.size()));
    // Items are numbers, so this rate can be set beside RapidJSON's even if the two write texts of
    // different length.
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}

#if defined(TARN_BENCH_RAPIDJSON)
using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void rapid_numbers(const std::vector<double> &values, rapidjson::StringBuffer &buffer)
{
    // Clear drops the text but keeps the memory, so the checking pass has already grown the buffer
    // for the timed ones.
    buffer.Clear();
    RapidWriter writer(buffer);
    writer.StartArray();
    for (double value : values)
        writer.Double(value);
    writer.EndArray();
}

void doubles_rapidjson(benchmark::State &state, const std::string &name)
{
    std::vector<double> values = numbers_of(name);
    rapidjson::StringBuffer buffer;
    rapid_numbers(values, buffer);
    std::string output(buffer.GetString(), buffer.GetSize());
    if (!same_numbers(values, output)) {
        state.SkipWithError("the numbers did not read back the same");
        return;
    }
    for (auto _ : state) {
        rapid_numbers(values, buffer);
        // Keeps the compiler from dropping work whose result is not otherwise read.
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * output.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}

void rapid_replay(const Recording &rec, rapidjson::StringBuffer &buffer)
{
    buffer.Clear();
    RapidWriter writer(buffer);
    const char *arena = rec.arena.data();
    for (const Recording::Call &c : rec.calls) {
        // RapidJSON takes a member's name in a call of its own before the value, where tarn's
        // functions take both together. Closing calls carry kNoKey and so write no name. Name
        // lengths are not recorded, so each pass measures them again.
        if (c.key != Recording::kNoKey)
            writer.Key(arena + c.key, rapidjson::SizeType(std::strlen(arena + c.key)));
        switch (c.kind) {
        case Recording::open_object: writer.StartObject(); break;
        case Recording::open_array: writer.StartArray(); break;
        case Recording::close_object: writer.EndObject(); break;
        case Recording::close_array: writer.EndArray(); break;
        case Recording::string: writer.String(arena + c.text, c.length); break;
        case Recording::raw:
        case Recording::real: writer.Double(c.value); break;
        case Recording::boolean: writer.Bool(c.flag != 0); break;
        case Recording::null: writer.Null(); break;
        }
    }
}

void rapidjson_replay(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    Recording rec = record(text);
    rapidjson::StringBuffer buffer;
    rapid_replay(rec, buffer);
    std::string output(buffer.GetString(), buffer.GetSize());
    // Compares the number sum too, unlike the check of writer/replay_double, which looks at counts
    // alone.
    if (!(bench::reference_stats(output) == bench::reference_stats(text))) {
        state.SkipWithError("RapidJSON's text holds other values");
        return;
    }
    for (auto _ : state) {
        rapid_replay(rec, buffer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * output.size()));
}
#endif

void register_all()
{
    // The names end in the document's name, so a filter on it picks out all contenders for one
    // file.
    for (const std::string &name : bench::corpus_names()) {
        benchmark::RegisterBenchmark(("writer/reemit/" + name).c_str(), writer_reemit, name);
        benchmark::RegisterBenchmark(("writer/replay/" + name).c_str(), writer_replay, name,
                                     Numbers::raw);
        benchmark::RegisterBenchmark(("writer/replay_double/" + name).c_str(), writer_replay, name,
                                     Numbers::printf_e);
        benchmark::RegisterBenchmark(("writer/replay_shortest/" + name).c_str(), writer_replay,
                                     name, Numbers::shortest);
        benchmark::RegisterBenchmark(("doubles/tarn/" + name).c_str(), doubles_tarn, name);
#if defined(TARN_BENCH_RAPIDJSON)
        benchmark::RegisterBenchmark(("rapidjson/replay_double/" + name).c_str(), rapidjson_replay,
                                     name);
        benchmark::RegisterBenchmark(("doubles/rapidjson/" + name).c_str(), doubles_rapidjson,
                                     name);
#endif
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
