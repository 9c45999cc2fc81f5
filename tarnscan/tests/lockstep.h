// The reader's usual steps against its general path.
//
// Two documents in lockstep: one reader taking its usual steps (and the
// straight path for numbers), one always taking the general path (the testing
// build's switches), driven through the
// same calls by a seeded generator. After every call both must have returned
// the same (pointers as offsets in their block) and both blocks must be equal
// byte for byte: the record, its pointers as offsets and the source's own
// pointer left out, and everything after it, the stack's stale bytes and the
// window's consumed ones included. The calls: enter a container or pass over
// it, leave one early, read a value with its accessor, in part, with an
// accessor of another type, or not at all. Shared by the reader's tests and
// its fuzz target.
#ifndef TARN_TESTS_LOCKSTEP_H
#define TARN_TESTS_LOCKSTEP_H

#include "tarnscan.h"
#include "switches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>


namespace tarn_test {

// The testing build's switches: the usual steps of TSCNext and the straight
// path of TSCDouble's numbers, both on or both off.
inline void take_usual_paths(bool on)
{
    tarn::scan::usual_steps = on;
    tarn::scan::straight_path = on;
}

struct Feed {
    const std::string *text;
    size_t at = 0;
    size_t piece;

    static int64_t call(char *buffer, uint64_t room, int64_t, void *self)
    {
        auto *f = static_cast<Feed *>(self);
        size_t n = std::min<size_t>({size_t(room), f->piece, f->text->size() - f->at});
        std::memcpy(buffer, f->text->data() + f->at, n);
        f->at += n;
        return int64_t(n);
    }
};

struct Reading {
    uint64_t block;
    uint32_t reserve;
    size_t piece;
    uint64_t name_limit;
};

// One of the two documents.
struct Twin {
    bool usual;
    Feed feed;
    std::vector<char> block;
    TSCDocument *doc;

    Twin(bool usual_steps, const std::string &text, const Reading &r)
        : usual(usual_steps), feed{&text, 0, r.piece}, block(r.block)
    {
        take_usual_paths(usual);
        doc = _TSCOpenDocument(Feed::call, &feed, block.data(), block.size(), r.reserve);
        take_usual_paths(true);
    }
    ~Twin() { TSCCloseDocument(doc); }

    int64_t offset(const void *p) const
    {
        return p ? static_cast<const char *>(p) - block.data() : -1;
    }
    const char *at(int64_t off) const { return off < 0 ? nullptr : block.data() + off; }

    // The record with its pointers made offsets (the source's left out).
    std::vector<char> record() const
    {
        TSCDocument r;
        std::memcpy(&r, doc, sizeof r);
        int64_t fields[] = {offset(r.top), offset(r.name_end), offset(r.cursor), offset(r.data_end)};
        r.top = r.name_end = r.cursor = r.data_end = nullptr;
        r.user_data = nullptr;
        std::vector<char> b(sizeof r + sizeof fields);
        std::memcpy(b.data(), &r, sizeof r);
        std::memcpy(b.data() + sizeof r, fields, sizeof fields);
        return b;
    }
};

// Where two documents' blocks differ, for the message; empty when they agree.
std::string difference(const Twin &a, const Twin &b)
{
    const size_t head = sizeof(TSCDocument);
    std::vector<char> ra = a.record(), rb = b.record();
    auto first = [](const char *x, const char *y, size_t n) -> size_t {
        if (std::memcmp(x, y, n) == 0)
            return SIZE_MAX;
        size_t i = 0;
        while (x[i] == y[i])
            ++i;
        return i;
    };
    std::ostringstream out;
    size_t i = first(ra.data(), rb.data(), ra.size());
    if (i != SIZE_MAX) {
        out << "record byte " << i << (i >= head ? " (a pointer's offset)" : "");
    } else {
        i = first(a.block.data() + head, b.block.data() + head, a.block.size() - head);
        if (i == SIZE_MAX)
            return "";
        out << "block byte " << head + i << ": usual "
            << int(static_cast<unsigned char>(a.block[head + i])) << ", general "
            << int(static_cast<unsigned char>(b.block[head + i]));
    }
    return out.str();
}

struct Random {
    uint64_t state;
    uint32_t next()
    {
        state += 0x9E3779B97F4A7C15u;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    bool chance(uint32_t percent) { return next() % 100 < percent; }
};

enum class Call { next, string, double_value, number_text, int64, boolean, negative };

// Makes the same call on both twins and compares what follows.
struct Lockstep {
    Twin usual;
    Twin general;
    const Reading &reading;
    std::string where;
    bool diverged = false;
    std::string failure;  // what differed first
    // The share of scalars (percent) left for the next TSCNext to pass over,
    // where it is above the 12 that every walk leaves.
    uint32_t leave_share = 0;

    Lockstep(const std::string &text, const Reading &r, std::string name)
        : usual(true, text, r), general(false, text, r), reading(r), where(std::move(name))
    {
        compare("open", -1, -1);
    }

    void compare(const char *call, int64_t a, int64_t b)
    {
        if (diverged)
            return;
        std::string diff = difference(usual, general);
        if (a != b || !diff.empty()) {
            diverged = true;
            std::ostringstream out;
            out << where << ": after " << call << ", results " << a << " / " << b << " " << diff;
            failure = out.str();
        }
    }

    // Returns the result's offset (the same in both blocks once compared).
    int64_t make(Call call, int64_t parent = -1)
    {
        int64_t r[2];
        Twin *twins[2] = {&usual, &general};
        for (int i = 0; i < 2; ++i) {
            Twin &t = *twins[i];
            take_usual_paths(t.usual);
            TSCDocument *d = t.doc;
            switch (call) {
            case Call::next:
                r[i] = t.offset(TSCNext(t.at(parent), reading.name_limit, d));
                break;
            case Call::string: {
                int complete = -1;
                uint64_t length = 99;
                const char *p = TSCStringEx(&complete, &length, d);
                r[i] = t.offset(p) * 4 + complete + (p ? int64_t(length) << 40 : 0);
                break;
            }
            case Call::double_value: {
                double v = TSCDouble(d);
                std::memcpy(&r[i], &v, sizeof v);
                break;
            }
            case Call::number_text: {
                uint64_t length = 99;
                r[i] = t.offset(TSCNumberText(&length, d)) + int64_t(length << 40);
                break;
            }
            case Call::int64: r[i] = TSCInt64(d); break;
            case Call::boolean: r[i] = TSCBoolean(d); break;
            case Call::negative: r[i] = TSCNegative(d); break;
            }
        }
        take_usual_paths(true);
        static const char *const names[] = {"TSCNext",   "TSCStringEx", "TSCDouble", "TSCNumberText",
                                            "TSCInt64", "TSCBoolean",  "TSCNegative"};
        compare(names[int(call)], r[0], r[1]);
        return r[0];
    }

    void read_value(char type, Random &rnd)
    {
        uint32_t pick = rnd.next() % 100;
        if (pick < 12 || pick < leave_share)
            return;  // left for the next TSCNext to pass over
        if (pick < 18) {
            make(type == 'S' ? Call::boolean : Call::string);  // another type's accessor
            return;
        }
        switch (type) {
        case 'S':
            if (pick < 30) {
                make(Call::string);  // one piece only
                return;
            }
            for (int pieces = 0; pieces < 1 << 20 && !diverged; ++pieces) {
                int64_t r = make(Call::string);
                if ((r & 3) != 0)
                    return;  // complete (1), or no string
            }
            return;
        case 'N':
            make(Call::negative);
            make(pick < 60 ? Call::double_value : pick < 80 ? Call::number_text : Call::int64);
            return;
        default:
            make(Call::boolean);
            return;
        }
    }

    // Walks the document to its end, or as far as the calls allow.
    void walk(uint64_t seed, size_t most_calls)
    {
        Random rnd{seed};
        std::vector<int64_t> open;  // entries of the containers entered, innermost last
        for (size_t calls = 0; calls < most_calls && !diverged; ++calls) {
            size_t level = open.size();
            if (level > 1 && rnd.chance(3))
                level = rnd.next() % level;  // go on with an outer container
            int64_t parent = level ? open[level - 1] : -1;
            int64_t child = make(Call::next, parent);
            if (child < 0) {
                if (level == 0)
                    return;  // the document has ended
                open.resize(level - 1);
                continue;
            }
            open.resize(level);
            char type = usual.block[size_t(child)];
            if (type == 'A' || type == 'O') {
                if (rnd.chance(85))
                    open.push_back(child);
            } else {
                read_value(type, rnd);
            }
        }
    }
};

} // namespace tarn_test

#endif
