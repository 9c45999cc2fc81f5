// A callback that records every call it gets, for the writer's tests.
#ifndef TARNEMIT_TESTS_RECORDER_H
#define TARNEMIT_TESTS_RECORDER_H

#include <tarnemit.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace emit_test {

struct Recorder {
    // How much of call `index` (0-based) with `length` bytes to take.
    // Unset: everything.
    std::function<int64_t(std::size_t index, std::size_t length)> accept;
    std::vector<std::string> calls;  // what each call offered
    std::string output;              // what the calls took, in order

    static int64_t callback(const char *data, std::size_t length, void *self)
    {
        auto *recorder = static_cast<Recorder *>(self);
        std::size_t index = recorder->calls.size();
        recorder->calls.emplace_back(data, length);
        int64_t taken = recorder->accept ? recorder->accept(index, length)
                                         : static_cast<int64_t>(length);
        if (taken > 0)  // what the writer counts as taken: at most what it offered
            recorder->output.append(data, std::min(length, static_cast<std::size_t>(taken)));
        return taken;
    }
};

// Takes at most `limit` bytes per call.
inline std::function<int64_t(std::size_t, std::size_t)> take_at_most(std::size_t limit)
{
    return [limit](std::size_t, std::size_t length) {
        return static_cast<int64_t>(length < limit ? length : limit);
    };
}

// Takes everything, except that call `failing` (0-based) is refused.
inline std::function<int64_t(std::size_t, std::size_t)> refuse_call(std::size_t failing)
{
    return [failing](std::size_t index, std::size_t length) {
        return index == failing ? 0 : static_cast<int64_t>(length);
    };
}

// Runs `body` on a fresh document and returns everything written.
inline std::string written(const std::function<void(TEMDocument *)> &body, int pretty = 0,
                           std::size_t block_size = 4096)
{
    Recorder recorder;
    TEMDocument *doc = _TEMOpenDocument(pretty, Recorder::callback, &recorder, block_size);
    if (doc == nullptr)
        return "<open failed>";
    body(doc);
    TEMCloseDocument(doc);
    return recorder.output;
}

} // namespace emit_test

#endif // TARNEMIT_TESTS_RECORDER_H
