// fuzz_check: the first four input bytes choose the mode (one value or
// JSON Lines), the depth bound and the seed of the piece sizes; the rest is
// the text. Every run checks that
//  - the checker's verdict, first-error offset and counts agree with the
//    independent validator of strict_reference.h;
//  - every scanning path and every cut of the text into pieces gives the
//    very same result (code, offset, line, column, counts);
//  - line and column agree with the offset;
//  - a text the checker accepts reads as regular through the reader
//    (balance 0), and reads the same through the checking source;
//  - with STOP the reader reads exactly the text before the first error.

#include "fuzz_support.h"
#include "strict_reference.h"

#include "check/check_tables.h"

#include <tarnscan.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    int32_t error;
    uint64_t offset, line, column, lone, nuls;
    bool operator==(const Outcome &) const = default;
};

Outcome outcome(const TSCCheck &c)
{
    return {c.error, c.offset, c.line, c.column, c.lone_surrogates, c.name_nuls};
}

Outcome check_in_pieces(std::string_view text, uint32_t depth, uint32_t flags, uint8_t path,
                        fuzz::Choices *pieces)
{
    TSCCheck c;
    FUZZ_CHECK(TSCCheckInit(nullptr, nullptr, depth, flags, &c) == 1);
    c.path = path;
    size_t at = 0;
    while (at < text.size()) {
        size_t n = pieces ? 1 + pieces->below(pieces->below(2) ? 8 : 300) : text.size();
        n = std::min(n, text.size() - at);
        const int fed = TSCCheckFeed(text.data() + at, n, &c);
        FUZZ_CHECK(fed == (c.error == 0));
        if (!fed)
            break;
        at += n;
    }
    FUZZ_CHECK(TSCCheckEnd(&c) == (c.error == 0));
    FUZZ_CHECK(std::strcmp(c.message, TSCCheckMessage(c.error)) == 0);
    return outcome(c);
}

std::vector<uint8_t> paths()
{
    const unsigned best = tarn::scan::check::best_offered_path();
    std::vector<uint8_t> p;
    for (unsigned path = tarn::scan::check::PATH_PORTABLE; path <= best; ++path)
        p.push_back(uint8_t(path));
    return p;
}

// A source over the text, 1 to 64 bytes a call.
struct Source {
    std::string_view text;
    fuzz::Choices choices;

    static int64_t read(char *buffer, uint64_t room, int64_t offset, void *self)
    {
        auto *s = static_cast<Source *>(self);
        if (offset < 0 || uint64_t(offset) >= s->text.size())
            return 0;
        uint64_t n = std::min<uint64_t>({room, s->text.size() - uint64_t(offset),
                                         1 + s->choices.below(64)});
        std::memcpy(buffer, s->text.data() + offset, n);
        return int64_t(n);
    }
};

void walk(const char *parent, TSCDocument *doc, std::string &trace)
{
    while (const char *entry = TSCNext(parent, 1 << 16, doc)) {
        trace += entry;
        trace += '|';
        switch (entry[0]) {
        case 'A':
        case 'O':
            walk(entry, doc, trace);
            trace += ')';
            break;
        case 'S': {
            int complete = 0;
            uint64_t length = 0;
            do {
                const char *piece = TSCStringEx(&complete, &length, doc);
                if (piece)
                    trace.append(piece, length);
            } while (!complete);
            break;
        }
        case 'N': {
            uint64_t length = 0;
            const char *text = TSCNumberText(&length, doc);
            if (text)
                trace.append(text, length);
            break;
        }
        default:
            TSCBoolean(doc);
            break;
        }
    }
}

struct Read {
    std::string trace;
    int32_t balance;
};

// Reads `text` with a 1 MiB block, through a checker when `check` is given.
Read read_text(std::string_view text, uint64_t seed, uint32_t reserve, TSCCheck *check,
               uint32_t depth, uint32_t flags)
{
    Source source{text, fuzz::Choices(seed)};
    TSCInputCallback callback = &Source::read;
    void *data = &source;
    if (check) {
        FUZZ_CHECK(TSCCheckInit(callback, data, depth, flags, check) == 1);
        callback = &TSCCheckCallback;
        data = check;
    }
    TSCDocument *doc = _TSCOpenDocument(callback, data, nullptr, 1 << 20, reserve);
    FUZZ_CHECK(doc != nullptr);
    Read r;
    walk(nullptr, doc, r.trace);
    r.balance = doc->balance;
    TSCCloseDocument(doc);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t mode = input.byte();
    const uint8_t depth_choice = input.byte();
    const uint64_t seed = input.byte() | uint64_t(input.byte()) << 8;
    const std::string_view text(reinterpret_cast<const char *>(input.rest()), input.remaining());
    const uint32_t flags = (mode & 1) ? TSC_CHECK_LINES : 0;
    const uint32_t depth = depth_choice < 128 ? depth_choice % 8 : 0;   // 0: the default
    const uint32_t bound = depth == 0 ? TSC_CHECK_DEFAULT_DEPTH : depth;

    const Outcome whole = check_in_pieces(text, depth, flags, tarn::scan::check::PATH_PORTABLE, nullptr);
    const reference::Verdict expected = reference::validate(text, bound, flags & TSC_CHECK_LINES);
    FUZZ_CHECK((whole.error == 0) == expected.valid);
    if (!expected.valid)
        FUZZ_CHECK(whole.offset == expected.offset);
    if (expected.valid) {
        FUZZ_CHECK(whole.lone == expected.lone_surrogates);
        FUZZ_CHECK(whole.nuls == expected.name_nuls);
    } else {
        const std::string_view before = text.substr(0, whole.offset);
        const size_t feed = before.rfind('\n');
        const uint64_t lines = uint64_t(std::count(before.begin(), before.end(), '\n'));
        FUZZ_CHECK(whole.line == lines + 1);
        FUZZ_CHECK(whole.column == whole.offset - (feed == std::string_view::npos ? 0 : feed + 1) + 1);
    }

    fuzz::Choices pieces(seed);
    for (uint8_t path : paths()) {
        FUZZ_CHECK(check_in_pieces(text, depth, flags, path, nullptr) == whole);
        FUZZ_CHECK(check_in_pieces(text, depth, flags, path, &pieces) == whole);
    }

    if (flags & TSC_CHECK_LINES)
        return 0;
    const uint32_t reserve = 2 * bound + 8;
    if (whole.error == 0) {
        const Read plain = read_text(text, seed, reserve, nullptr, depth, 0);
        FUZZ_CHECK(plain.balance == 0);
        TSCCheck check;
        const Read checked = read_text(text, seed, reserve, &check, depth, 0);
        FUZZ_CHECK(checked.trace == plain.trace && checked.balance == 0);
        FUZZ_CHECK(check.error == 0 && check.finished);
    } else if (mode & 2) {
        TSCCheck check;
        const Read stopped = read_text(text, seed, reserve, &check, depth, TSC_CHECK_STOP);
        const Read prefix = read_text(text.substr(0, whole.offset), seed, reserve, nullptr, depth, 0);
        FUZZ_CHECK(stopped.trace == prefix.trace && stopped.balance == prefix.balance);
        FUZZ_CHECK(outcome(check).error == whole.error && check.offset == whole.offset);
    }
    return 0;
}
