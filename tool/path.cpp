// --get: the values at a path in jq's syntax, on the subset it takes:
// .name, ."any name", .["any name"], .[N] and .[] in any sequence (.a.b[0],
// .items[].id), or "." for the whole value. A name selects an object's
// first member of that name; a missing member or index gives null, as in
// jq, and so does any further member or index step on null. A step through
// the wrong type is an error naming the step. Everything off the path is
// passed over by the reader without being decoded; member names are kept
// only as long as the longest name in the path needs, and a name the reader
// cut (to that limit, or at an escaped NUL) never matches.
#include "tool.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarn::tool {
namespace {

// ---- Parsing -------------------------------------------------------------

const char takes[] = "tarn takes '.' or steps such as .name, .\"any name\", .[\"any name\"], .[N] and .[] "
                     "(.a.b[0], .items[].id)";

struct Parser {
    const char *text;
    const char *p;
    Path &path;
    size_t used = 0;
    char *error;
    size_t room;

    bool refuse(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char what[160];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(what, sizeof what, format, arguments);
        va_end(arguments);
        snprintf(error, room, "'%s': %s at character %d; %s", text, what, int(p - text) + 1, takes);
        return false;
    }

    bool add(Step::Kind kind, const char *name, uint64_t number, const char *from)
    {
        if (path.count == int(sizeof path.steps / sizeof path.steps[0]))
            return refuse("more than %d steps", path.count);
        path.steps[path.count++] = Step{kind, name, number, from, int(p - from)};
        return true;
    }

    bool put(char byte)
    {
        if (used + 1 >= sizeof path.names)
            return refuse("member names longer than %zu bytes in all", sizeof path.names - 1);
        path.names[used++] = byte;
        return true;
    }

    bool put_utf8(uint32_t code)
    {
        char bytes[4];
        int n;
        if (code < 0x80) {
            bytes[0] = char(code);
            n = 1;
        } else if (code < 0x800) {
            bytes[0] = char(0xC0 | code >> 6);
            bytes[1] = char(0x80 | (code & 0x3F));
            n = 2;
        } else if (code < 0x10000) {
            bytes[0] = char(0xE0 | code >> 12);
            bytes[1] = char(0x80 | (code >> 6 & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | code >> 18);
            bytes[1] = char(0x80 | (code >> 12 & 0x3F));
            bytes[2] = char(0x80 | (code >> 6 & 0x3F));
            bytes[3] = char(0x80 | (code & 0x3F));
            n = 4;
        }
        for (int i = 0; i < n; ++i)
            if (!put(bytes[i]))
                return false;
        return true;
    }

    bool hex4(uint32_t &code)
    {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            char h = p[i];
            int v = h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
            if (v < 0)
                return refuse("expected four hex digits after \\u");
            code = code << 4 | uint32_t(v);
        }
        p += 4;
        return true;
    }

    // One escape after its backslash, as in JSON strings.
    bool escape()
    {
        static const char from[] = "\"\\/bfnrt", to[] = "\"\\/\b\f\n\r\t";
        if (*p != 'u') {
            const char *at = *p != '\0' ? std::strchr(from, *p) : nullptr;
            if (at == nullptr)
                return refuse("an escape that JSON does not have");
            ++p;
            return put(to[at - from]);
        }
        ++p;
        uint32_t code;
        if (!hex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return refuse("a lone surrogate escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (p[0] != '\\' || p[1] != 'u')
                return refuse("a lone surrogate escape");
            p += 2;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return refuse("a lone surrogate escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code == 0)
            return refuse("\\u0000, which no member name the reader keeps can hold");
        return put_utf8(code);
    }

    // A member name: quoted ("..." with JSON's escapes) or plain (letters,
    // digits and '_', not starting with a digit: jq's identifiers).
    bool name(const char *from)
    {
        const char *start = path.names + used;
        if (*p == '"') {
            ++p;
            while (*p != '"') {
                if (*p == '\0')
                    return refuse("a quoted name without its closing quote");
                if (static_cast<unsigned char>(*p) < 0x20)
                    return refuse("a control character in a quoted name");
                if (*p == '\\') {
                    ++p;
                    if (!escape())
                        return false;
                } else if (!put(*p++)) {
                    return false;
                }
            }
            ++p;
        } else {
            auto plain = [](char b, bool first) {
                return b == '_' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (!first && b >= '0' && b <= '9');
            };
            if (!plain(*p, true))
                return refuse(*p == '\0'   ? "a '.' with no name after it"
                              : *p == '.'  ? "'..'"
                              : *p >= '0' && *p <= '9' ? "a name starting with a digit (quote it: .\"1a\")"
                                                        : "a name that needs quotes (.\"a-b\")");
            while (plain(*p, false))
                if (!put(*p++))
                    return false;
        }
        size_t length = size_t(path.names + used - start);
        if (!put('\0'))
            return false;
        if (length > path.longest)
            path.longest = length;
        return add(Step::member, start, 0, from);
    }

    // After '[': "]", "N]" or "\"name\"]".
    bool bracket(const char *from)
    {
        ++p;
        if (*p == ']') {
            ++p;
            return add(Step::every, nullptr, 0, from);
        }
        if (*p == '"') {
            const char *start = path.names + used;
            if (!name(from))
                return false;
            path.count -= 1;  // re-added below with the bracket in its text
            if (*p != ']')
                return refuse("expected ']' after the quoted name");
            ++p;
            return add(Step::member, start, 0, from);
        }
        if (*p == '-')
            return refuse("a negative index");
        if (*p < '0' || *p > '9')
            return refuse("expected a number, a quoted name or ']' after '['");
        uint64_t number = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (number > (UINT64_MAX - 9) / 10)
                return refuse("an index too large");
            number = number * 10 + uint64_t(*p - '0');
        }
        if (*p != ']')
            return refuse("expected ']' after the index");
        ++p;
        return add(Step::index, nullptr, number, from);
    }

    bool parse()
    {
        if (std::strcmp(text, ".") == 0)
            return true;
        if (*p != '.')
            return refuse("a path that does not start with '.'");
        while (*p != '\0') {
            const char *from = p;
            if (*p == '[') {
                if (!bracket(from))
                    return false;
            } else if (*p == '.') {
                ++p;
                if (*p == '[' ? !bracket(from) : !name(from))
                    return false;
            } else {
                const char *what = *p == '|' ? "'|'" : *p == '?' ? "'?'" : *p == ',' ? "','"
                                   : *p == ' ' || *p == '\t' ? "a space" : nullptr;
                return what != nullptr ? refuse("%s", what) : refuse("'%c'", *p);
            }
        }
        return true;
    }
};

// ---- Walking -------------------------------------------------------------

const char *type_name(char type)
{
    switch (type) {
    case 'O': return "an object";
    case 'A': return "an array";
    case 'S': return "a string";
    case 'N': return "a number";
    case '0': return "null";
    default: return "a boolean";
    }
}

[[gnu::cold, gnu::noinline]] bool step_error(Copier &c, const Step &step, char type)
{
    const char *wants = step.kind == Step::member ? "an object" : step.kind == Step::index ? "an array"
                                                                                           : "an array or object";
    fail(c, invalid, "path step %.*s meets %s, not %s", step.text_length, step.text, type_name(type), wants);
    return false;
}

// The rest of the path, from `at`, on null: null again, but "[]".
[[gnu::noinline]] bool rest_on_null(Copier &c, const Path &path, int at)
{
    for (int i = at; i < path.count; ++i)
        if (path.steps[i].kind == Step::every)
            return step_error(c, path.steps[i], '0');
    return write_top_null(c);
}

bool walk(Copier &c, const char *entry, const Path &path, int at);
bool select_end(Copier &c, const Path &path, int at, int32_t depth, int32_t balance);

// The children of `container` that the step selects, each walked further;
// null when the container ends without the one it asks for.
bool select(Copier &c, const char *container, const Path &path, int at)
{
    const Step &step = path.steps[at];
    bool object = container[0] == 'O';
    uint64_t limit = object && step.kind == Step::member ? path.longest + 1 : 0;
    int32_t depth = c.in->depth;
    int32_t balance = c.in->balance;
    uint64_t position = 0;
    while (const char *child = TSCNext(container, limit, c.in)) {
        bool chosen = step.kind == Step::every || (step.kind == Step::index && position == step.number) ||
                      (step.kind == Step::member && std::strcmp(child + 1, step.name) == 0 &&
                       !name_cut(c.in));
        position += 1;
        if (chosen) {
            if (!walk(c, child, path, at + 1))
                return false;
            // An index, and a name (its first member), select one child: the
            // rest is passed over, faster, by the walk of the container above.
            if (step.kind != Step::every)
                return true;
        }
    }
    return select_end(c, path, at, depth, balance);
}

// The container ended without the child the step asks for: null, but
// where the container was cut.
[[gnu::noinline]] bool select_end(Copier &c, const Path &path, int at, int32_t depth, int32_t balance)
{
    const Step &step = path.steps[at];
    if (stopped(c))
        return false;
    if (reader_cut(c, depth)) {
        fail(c, invalid, "the reader had to stop: nesting deeper than %u levels, or a name or number "
             "longer than its window", max_depth);
        return false;
    }
    if (c.feed->ended) {  // the text ended inside: what is missing may have come
        fail_at_end(c, invalid, "the text ends inside a value");
        return false;
    }
    if (c.in->balance != balance - 1) {  // ended by text the reader cannot read, not by its bracket
        fail(c, invalid, "text that the reader cannot read as a value");
        return false;
    }
    return step.kind == Step::every || rest_on_null(c, path, at + 1);
}

bool walk(Copier &c, const char *entry, const Path &path, int at)
{
    if (at == path.count)
        return copy_top_value(c, entry);
    const Step &step = path.steps[at];
    char type = entry[0];
    if (type == '0' && step.kind != Step::every) {
        TSCBoolean(c.in);
        return rest_on_null(c, path, at);
    }
    bool fits = step.kind == Step::every ? type == 'O' || type == 'A'
                : step.kind == Step::member ? type == 'O'
                                            : type == 'A';
    if (!fits)
        return step_error(c, step, type);
    return select(c, entry, path, at);
}

} // namespace

bool path_parse(const char *text, Path &path, char *error, size_t room)
{
    path = Path{};
    Parser parser{text, text, path, 0, error, room};
    return parser.parse();
}

// Every top-level value is matched against the path.
bool get_values(Copier &c, const Path &path)
{
    while (const char *top = TSCNext(nullptr, 0, c.in))
        if (!walk(c, top, path, 0))
            return false;
    return !stopped(c);
}

} // namespace tarn::tool
