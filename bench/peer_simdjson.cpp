// simdjson On Demand as a contender, over the whole document in memory.
// Built for the machine it runs on (On Demand takes its kernel from the
// compiler's target, not from the CPU at run time).

#include "contenders.h"

#include <simdjson.h>

namespace bench {

namespace od = simdjson::ondemand;

struct SimdjsonDoc {
    simdjson::padded_string text;
    od::parser parser;
};

namespace {

void walk(od::value value, Checksum &sum)
{
    sum.values++;
    switch (value.type()) {
    case od::json_type::object:
        for (auto field : value.get_object()) {
            std::string_view key = field.unescaped_key();
            sum.names++;
            sum.name_bytes += key.size();
            walk(field.value(), sum);
        }
        break;
    case od::json_type::array:
        for (auto element : value.get_array())
            walk(element.value(), sum);
        break;
    case od::json_type::string:
        sum.string_bytes += std::string_view(value.get_string()).size();
        break;
    case od::json_type::number:
        sum.number_sum += double(value.get_double());
        break;
    case od::json_type::boolean:
        (void)bool(value.get_bool());
        break;
    case od::json_type::null:
        (void)bool(value.is_null());
        break;
    }
}

} // namespace

SimdjsonDoc *simdjson_prepare(const std::string &text)
{
    auto *doc = new SimdjsonDoc{simdjson::padded_string(text), od::parser()};
    // The parser's buffers are sized here, once, not in the measured walks.
    if (doc->parser.allocate(text.size()) != simdjson::SUCCESS) {
        delete doc;
        return nullptr;
    }
    return doc;
}

void simdjson_release(SimdjsonDoc *doc) { delete doc; }

Checksum simdjson_full(SimdjsonDoc *doc)
{
    Checksum sum;
    if (!doc)
        return Checksum{.ok = false};
    try {
        od::document document = doc->parser.iterate(doc->text);
        walk(document.get_value(), sum);
        sum.ok = true;
    } catch (const simdjson::simdjson_error &) {
        sum.ok = false;
    }
    return sum;
}

int64_t simdjson_pass_over(SimdjsonDoc *doc)
{
    if (!doc)
        return -1;
    try {
        od::document document = doc->parser.iterate(doc->text);
        int64_t children = 0;
        od::value root = document.get_value();
        if (root.type() == od::json_type::object) {
            for (auto field : root.get_object()) {
                (void)field;
                children++;
            }
        } else {
            for (auto element : root.get_array()) {
                (void)element;
                children++;
            }
        }
        return children;
    } catch (const simdjson::simdjson_error &) {
        return -1;
    }
}

// The kernel compiled in here, which need not be the one the library itself
// would pick at run time.
const char *simdjson_kernel() { return SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION); }

} // namespace bench
