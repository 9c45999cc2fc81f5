// RapidJSON's SAX reader as a contender: in memory and through a 64 KiB
// FileReadStream.

#include "contenders.h"

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <sys/types.h>

namespace bench {

namespace {

// Tallies RapidJSON's SAX events into a Checksum. The reader calls Handler once per event; numbers
// pass through number() and then, like the other counted values, through value(). parse runs the
// reader and sets ok from its result. The two entry points differ in the stream they pass: the
// string in place, or a FILE that pulls from a Source.
struct Handler {
    Checksum sum;

    bool value()
    {
        sum.values++;
        return true;
    }
    bool number(double d)
    {
        sum.number_sum += d;
        return value();
    }
    bool Null() { return value(); }
    bool Bool(bool) { return value(); }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    bool Int64(int64_t i) { return number(double(i)); }
    bool Uint64(uint64_t u) { return number(double(u)); }
    bool Double(double d) { return number(d); }
    // The reader calls this only when told to deliver numbers as strings, which parse does not ask
    // for; false would stop the parse.
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; }
    bool String(const char *, rapidjson::SizeType length, bool)
    {
        sum.string_bytes += length;
        return value();
    }
    bool StartObject() { return value(); }
    // A name is not a value, so it skips value(); the member's own value arrives as a separate
    // event.
    bool Key(const char *, rapidjson::SizeType length, bool)
    {
        sum.names++;
        sum.name_bytes += length;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return true; }
    bool StartArray() { return value(); }
    bool EndArray(rapidjson::SizeType) { return true; }
};

template <typename Stream>
Checksum parse(Stream &stream)
{
    rapidjson::Reader reader;
    Handler handler;
    rapidjson::ParseResult result = reader.Parse(stream, handler);
    handler.sum.ok = !result.IsError();
    return handler.sum;
}

ssize_t read_source(void *source, char *buffer, size_t size)
{
    return ssize_t(static_cast<Source *>(source)->read(buffer, size));
}

} // namespace

Checksum rapidjson_memory(const std::string &text)
{
    rapidjson::StringStream stream(text.c_str());
    return parse(stream);
}

Checksum rapidjson_file(Source &source)
{
    source.rewind();
    // Only reading is supplied. With no close function, fclose frees the FILE but leaves the
    // caller's Source alone.
    cookie_io_functions_t io{read_source, nullptr, nullptr, nullptr};
    FILE *file = fopencookie(&source, "r", io);
    if (!file)
        return Checksum{.ok = false};
    static thread_local char buffer[kPeerChunk];
    rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
    Checksum sum = parse(stream);
    std::fclose(file);
    return sum;
}

} // namespace bench
