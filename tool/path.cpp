// --get: the values at a member path such as .statuses[3].user.name or
// .statuses[].id (a name selects an object's first member of that name).
// Everything off the path is passed over by the reader
// without being decoded; member names are kept only as long as the
// longest name in the path needs (one byte more tells a longer name).
#include "tool.h"

#include <cstring>

namespace tool {
namespace {

bool add_step(Path &path, Step step, const char **error)
{
    if (path.count == int(sizeof path.steps / sizeof path.steps[0])) {
        *error = "too many steps";
        return false;
    }
    path.steps[path.count++] = step;
    return true;
}

// A member name after ".": plain up to the next "." or "[", or quoted
// ("a.b", with \" and \\ for a quote and a backslash).
const char *parse_name(const char *p, Path &path, size_t &used, const char **error)
{
    char *name = path.names + used;
    size_t room = sizeof path.names - used - 1;
    size_t n = 0;
    bool quoted = *p == '"';
    if (quoted)
        ++p;
    for (; *p != '\0'; ++p) {
        if (quoted && *p == '"')
            break;
        if (!quoted && (*p == '.' || *p == '['))
            break;
        if (quoted && *p == '\\' && (p[1] == '"' || p[1] == '\\'))
            ++p;
        if (n == room) {
            *error = "member names too long";
            return nullptr;
        }
        name[n++] = *p;
    }
    if (quoted && *p++ != '"') {
        *error = "unterminated quoted name";
        return nullptr;
    }
    if (n == 0 && !quoted) {
        *error = "empty member name";
        return nullptr;
    }
    name[n] = '\0';
    used += n + 1;
    if (n > path.longest)
        path.longest = n;
    return add_step(path, Step{Step::member, name, 0}, error) ? p : nullptr;
}

// "[]" or "[N]".
const char *parse_index(const char *p, Path &path, const char **error)
{
    ++p;
    if (*p == ']')
        return add_step(path, Step{Step::every, nullptr, 0}, error) ? p + 1 : nullptr;
    uint64_t number = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (number > (UINT64_MAX - 9) / 10) {
            *error = "index too large";
            return nullptr;
        }
        number = number * 10 + uint64_t(*p - '0');
    }
    if (p == digits || *p != ']') {
        *error = "expected a number or ']' after '['";
        return nullptr;
    }
    return add_step(path, Step{Step::index, nullptr, number}, error) ? p + 1 : nullptr;
}

bool walk(Copier &c, const char *entry, const Path &path, int at, bool pretty);

// The children of `container` that the step selects, each walked further.
bool select(Copier &c, const char *container, const Path &path, int at, bool pretty)
{
    const Step &step = path.steps[at];
    bool object = container[0] == 'O';
    if (step.kind == Step::member && !object)
        return true;
    if (step.kind == Step::index && object)
        return true;
    uint64_t limit = object && step.kind == Step::member ? path.longest + 1 : 0;
    uint64_t position = 0;
    while (const char *child = TSCNext(container, limit, c.in)) {
        bool chosen = step.kind == Step::every || (step.kind == Step::index && position == step.number) ||
                      (step.kind == Step::member && std::strcmp(child + 1, step.name) == 0);
        position += 1;
        if (chosen && !walk(c, child, path, at + 1, pretty))
            return false;
        // An index, and a name (its first member), select one child: the rest
        // is passed over, faster, by the walk of the container above.
        if ((step.kind == Step::index && position > step.number) || (step.kind == Step::member && chosen))
            break;
    }
    return !stopped(c);
}

bool walk(Copier &c, const char *entry, const Path &path, int at, bool pretty)
{
    if (at == path.count)
        return copy_top_value(c, entry, pretty);
    if (entry[0] != 'O' && entry[0] != 'A')
        return true;
    return select(c, entry, path, at, pretty);
}

} // namespace

bool path_parse(const char *text, Path &path, const char **error)
{
    path = Path{};
    size_t used = 0;
    const char *p = text;
    if (std::strcmp(p, ".") == 0)
        return true;
    if (*p != '.' && *p != '[') {
        *error = "a path starts with '.' or '['";
        return false;
    }
    while (*p != '\0') {
        if (*p == '.')
            p = parse_name(p + 1, path, used, error);
        else if (*p == '[')
            p = parse_index(p, path, error);
        else {
            *error = "expected '.' or '['";
            return false;
        }
        if (p == nullptr)
            return false;
    }
    return true;
}

// Every top-level value is matched against the path.
bool get_values(Copier &c, const Path &path, bool pretty)
{
    while (const char *top = TSCNext(nullptr, 0, c.in))
        if (!walk(c, top, path, 0, pretty))
            return false;
    return !stopped(c);
}

} // namespace tool
