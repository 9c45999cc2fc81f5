// Constant memory: a generated document of more than 1 GiB streams through
// `tarn -c` (strict), `tarn --get`, `tarn --lenient` (pretty) and
// `tarn --check` from a pipe, and each run's peak resident
// memory, as getrusage reports it for the child (wait4), stays under 8 MiB.
// The child is forked before this program grows, so the figure is tarn's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t gib = uint64_t(1) << 30;
constexpr long limit_kib = 8 * 1024;

std::string record(long i)
{
    char text[256];
    snprintf(text, sizeof text,
             "{\"id\":%ld,\"name\":\"r\\u00e9cord \\\"%ld\\\" \xc3\xa9\xf0\x9f\x98\x80\",\"tags\":[\"a\",\"b\\n\"],"
             "\"vals\":[1.5,-2e10,0,12345678901234567890],\"deep\":{\"x\":[true,false,null,{}]}}",
             i, i);
    return text;
}

struct Result {
    // Stays -1 when the pipes can't be made, which main counts as a fault.
    int status = -1;
    uint64_t out = 0;
    long peak_kib = 0;
};

// A pipe may take only part of a write, so this loops until everything is sent.
bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Runs tarn with `args` on "[" + first + body * repeats + "]".
Result run(const char *tarn, std::vector<const char *> args, const std::string &body, uint64_t repeats)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return {};
    args.insert(args.begin(), tarn);
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must drop its own copy of in[1], or its standard input would never reach the
        // end.
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        execv(tarn, const_cast<char *const *>(args.data()));
        _exit(127);
    }
    close(in[0]);
    // With this end still open here, the drain thread would never see the end of the output.
    close(out[1]);
    Result result;
    // Output is read while input is still being written; otherwise both pipes could fill and each
    // process would wait for the other.
    std::thread drain([&] {
        static char buffer[1 << 16];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            result.out += uint64_t(n);
    });
    // This record has no comma before it, while those in the body each start with one, so any
    // number of repeats forms a valid array.
    std::string first = "[";
    first += record(-1);
    bool sent = write_all(in[1], first.data(), first.size());
    for (uint64_t i = 0; sent && i < repeats; ++i)
        sent = write_all(in[1], body.data(), body.size());
    sent = sent && write_all(in[1], "]", 1);
    // Ends tarn's input; it has to come before the join, which waits for tarn to close its output.
    close(in[1]);
    drain.join();
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // Death by a signal becomes 128 plus its number, so signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_kib = usage.ru_maxrss;
    if (!sent)
        result.status = -1;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: memory_test TARN\n");
        return 2;
    }
    enum Output { copy, values, none };  // the whole text, one number per record, nothing
    struct Mode {
        std::vector<const char *> args;
        Output output;
    };
    const Mode modes[] = {{{"-c"}, copy}, {{"-c", "--get", ".[].vals[3]"}, values}, {{"--lenient"}, copy},
                          {{"--check"}, none}};
    std::string body;
    long records = 0;
    while (body.size() < (1u << 20))
    {
        body += ',';
        body += record(records++);
    }
    uint64_t repeats = gib / body.size() + 16;
    uint64_t total = body.size() * repeats;
    int faults = 0;
    for (const Mode &mode : modes) {
        Result r = run(argv[1], mode.args, body, repeats);
        std::string shown;
        for (const char *a : mode.args) {
            shown += ' ';
            shown += a;
        }
        printf("tarn%s: %.2f GiB in, %llu bytes out, peak %ld KiB\n", shown.c_str(), double(total) / double(gib),
               static_cast<unsigned long long>(r.out), r.peak_kib);
        uint64_t values = (uint64_t(records) * repeats + 1) * std::strlen("12345678901234567890\n");
        bool size_ok = mode.output == Output::values ? r.out == values
                       : mode.output == Output::none ? r.out == 0
                                                     : r.out > total - total / 10;
        if (r.status != 0 || r.peak_kib >= limit_kib || !size_ok) {
            printf("  FAULT: exit %d, peak %ld KiB (limit %ld), output size %s\n", r.status, r.peak_kib, limit_kib,
                   size_ok ? "right" : "wrong");
            ++faults;
        }
    }
    return faults == 0 ? 0 : 1;
}
