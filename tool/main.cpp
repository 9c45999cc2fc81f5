// tarn: reformats, checks and queries JSON text as a stream, in constant
// memory, with the tarnscan reader and the tarnemit writer.
#include "tool.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TARN_VERSION
// A build may define the version beforehand; without that, --version prints "tarn unknown".
#define TARN_VERSION "unknown"
#endif

namespace tarn::tool {
namespace {

const char help_text[] =
    "Usage: tarn [OPTION]... [FILE]...\n"
    "Reformat JSON text, check it, or print the values at a path; as a stream,\n"
    "in constant memory. With no FILE, or when FILE is -, read standard input.\n"
    "Several files are read in a row; every top-level value is written on a\n"
    "line of its own.\n"
    "\n"
    "  -c, --compact      write without white space (default: one value or member\n"
    "                     per line, indented with tabs)\n"
    "      --indent N     indent with N spaces (0 to 8) as jq does: \"name\": value,\n"
    "                     [] and {} when empty; 0 writes compact\n"
    "  -o, --output FILE  write to FILE instead of standard output\n"
    "      --check        write nothing; check that the input is strict JSON\n"
    "                     (RFC 8259)\n"
    "      --lenient      reformat what the reader makes of text that is not\n"
    "                     strict JSON (comments, stray commas, any closing bracket,\n"
    "                     numbers such as 01 or 0x1F, written as JSON numbers)\n"
    "                     instead of refusing it\n"
    "      --lines        JSON Lines: one value on each line (blank lines passed\n"
    "                     over), written one per line, compact; errors name their\n"
    "                     line\n"
    "      --get PATH     print only the values at PATH, passing over everything\n"
    "                     else; the input is checked all the same. PATH is jq's\n"
    "                     syntax for .name, .\"any name\", .[\"any name\"], .[N] and\n"
    "                     .[] in any sequence: .a.b[3].c, .items[].id, or . for\n"
    "                     the whole value. A missing member or index gives null;\n"
    "                     of duplicate names the first counts (jq takes the last)\n"
    "      --progress     show bytes read and throughput on standard error\n"
    "                     (default: when it is a terminal and the input a regular\n"
    "                     file of 64 MiB or more)\n"
    "      --no-progress  never show progress\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Numbers keep their exact text; strings and names keep their bytes. By\n"
    "default invalid input is refused: the output stops where the error is, with\n"
    "what is open left open and nothing cut written as if whole, and one line\n"
    "names the file, line, column, byte offset and reason.\n"
    "Limits: nesting of 4096 levels, member names of 64 KiB (less when many long\n"
    "names are open at once: all of them share a 256 KiB window), numbers of\n"
    "about 250 KB; beyond them tarn stops with an error, never cuts silently.\n"
    "Where the reader drops something (a lone surrogate escape such as \\ud800, a\n"
    "member name cut at \\u0000) tarn says so and exits 1.\n"
    "\n"
    "Exit status: 0 success, 1 invalid input, 2 usage or input/output error.\n";

const char usage_hint[] =
    "Usage: tarn [OPTION]... [FILE]...\n"
    "Reads JSON from FILE, or from standard input when it is not a terminal\n"
    "(give '-' to read the terminal); see 'tarn --help'.\n";

struct Run {
    Options options;
    Path path;
    Sink sink;
    char *block = nullptr;      // the reader's block, one for every input
    char *line_space = nullptr; // the splitter's buffer
    char *ring = nullptr;       // the checking thread's blocks
    bool write_failed = false;
    bool broken_pipe = false;   // the reader of the output has gone
};

// The format must hold exactly one %s for the argument. Callers with a fixed message pass "%s" as
// the format and the message as the argument.
Status usage(const char *format, const char *argument)
{
    fprintf(stderr, "tarn: ");
    fprintf(stderr, format, argument);
    fprintf(stderr, "; see 'tarn --help'\n");
    return failure;
}

// The argument of an option: "--get=X", "--get X", "-oX" or "-o X".
const char *option_value(int argc, char **argv, int &i, const char *arg, size_t prefix)
{
    // The equals sign counts as a separator for long options alone: "--get=.a" with prefix 5 gives
    // ".a", while "-o=x" falls to the next test and names the file "=x".
    if (arg[prefix] == '=' && arg[1] == '-')
        return arg + prefix + 1;
    if (arg[prefix] != '\0' && arg[1] != '-')
        return arg + prefix;
    if (arg[prefix] != '\0')
        return nullptr;
    // Moving the caller's index keeps the value from being parsed again as a file or an option.
    // The value is taken whatever it looks like, so "-o -c" names a file "-c". At the end of argv
    // the result is null, which callers turn into a usage error.
    return i + 1 < argc ? argv[++i] : nullptr;
}

bool is_option(const char *arg, const char *name)
{
    // After the name there must be the end, or "=" for a long option, or anything at all for a
    // two-character name. So "-oX" matches "-o", but "--getX" does not match "--get" and ends as
    // an unknown option.
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || (arg[n] == '=' && arg[1] == '-') ||
                                               (arg[1] != '-' && name[2] == '\0'));
}

// Parses the options; files stay in argv from `first` on, in order (the
// option arguments are moved out of the way). Returns -1 to exit 0, or the
// status of a usage error, or ok.
int parse_options(int argc, char **argv, Options &o, int &files)
{
    files = 0;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (only_files || arg[0] != '-' || arg[1] == '\0') {
            argv[1 + files++] = argv[i];
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            only_files = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            fputs(help_text, stdout);
            return -1;
        } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
            printf("tarn %s (tarnscan %s, tarnemit %s)\n", TARN_VERSION, TSCVersion(), TEMVersion());
            return -1;
        } else if (std::strcmp(arg, "-c") == 0 || std::strcmp(arg, "--compact") == 0) {
            o.compact = true;
        } else if (std::strcmp(arg, "--check") == 0) {
            o.check = true;
        } else if (std::strcmp(arg, "--lenient") == 0) {
            o.lenient = true;
        } else if (std::strcmp(arg, "--lines") == 0) {
            o.lines = true;
        } else if (std::strcmp(arg, "--progress") == 0) {
            o.progress = 1;
        } else if (std::strcmp(arg, "--no-progress") == 0) {
            o.progress = 0;
        } else if (is_option(arg, "-o") || is_option(arg, "--output")) {
            o.output = option_value(argc, argv, i, arg, arg[1] == '-' ? 8 : 2);
            if (o.output == nullptr || o.output[0] == '\0')
                return usage("option '%s' needs a file name", arg);
        } else if (is_option(arg, "--indent")) {
            const char *value = option_value(argc, argv, i, arg, 8);
            if (value == nullptr)
                return usage("option '%s' needs a number of spaces", arg);
            if (value[0] < '0' || value[0] > '0' + max_indent || value[1] != '\0')
                return usage("--indent takes 0 to 8 spaces, not '%s'", value);
            o.indent = value[0] - '0';
        } else if (is_option(arg, "--get")) {
            o.get = option_value(argc, argv, i, arg, 5);
            if (o.get == nullptr)
                return usage("option '%s' needs a path", arg);
        } else {
            return usage("unknown option '%s'", arg);
        }
    }
    if (o.check && o.lenient)
        return usage("%s", "--check and --lenient exclude each other");
    if (o.check && o.get == nullptr && o.output != nullptr)
        return usage("%s", "--check writes nothing, so -o has nothing to write");
    if (o.lines && o.indent >= 0)
        return usage("%s", "--lines writes one value a line, so --indent has no place");
    return ok;
}


// ---- One input -----------------------------------------------------------

// The checker below the reader, when the input is to be strict JSON: on a
// thread of its own, or in line (TSCCheckCallback) where no thread starts,
// and in line and anew for each line with --lines. Its record is read once
// the thread is joined (finish).
struct Strict {
    bool on = false;
    bool threaded = false;
    Checked checked;
    // Another name for the record inside checked, so the reports read the same place whether the
    // check ran on a thread or in line.
    TSCCheck &check = checked.check;
    // What the copier looks at while copying: the input ended at an error.
    const int32_t *error() const
    {
        // A pointer rather than a value, because the copier looks at it again and again while the
        // checker is still running. Null means that no check is made. With a thread, the copier
        // looks at input_refused and leaves the record alone until the join.
        return !on ? nullptr : threaded ? &checked.input_refused : &checked.check.error;
    }
    // Called without regard to whether a thread was started, and twice when a document ends early,
    // so checked_finish has to allow both.
    void finish() { checked_finish(checked); }
};

// Where the text is found to be wrong, in one line.
void report_check(const Source &s, const TSCCheck &k)
{
    report(s.name, Where{k.line, k.column, k.offset}, k.message);
}

// The checker's error on one line, placed in the whole input. An error at
// the line's end is put at its line feed.
void report_line_check(const Source &s, const Lines &lines, const TSCCheck &k)
{
    Where w{lines.line, k.column, lines.line_start + k.offset + s.dropped};
    if (k.line > 1 && k.offset > 0) {
        w.column = k.offset;
        w.byte -= 1;
    }
    report(s.name, w, k.message);
}

// What the reformatted output could not keep, though the text is valid.
Status report_losses(const Source &s, const TSCCheck &k)
{
    if (k.lone_surrogates > 0) {
        fprintf(stderr, "tarn: %s: %llu lone surrogate escape(s) (\\ud800 to \\udfff unpaired) dropped from the output\n",
                s.name, static_cast<unsigned long long>(k.lone_surrogates));
        return invalid;
    }
    if (k.name_nuls > 0) {
        fprintf(stderr, "tarn: %s: %llu member name(s) holding \\u0000 cut there in the output\n", s.name,
                static_cast<unsigned long long>(k.name_nuls));
        return invalid;
    }
    return ok;
}

// Values of one reader document: copied whole, or those at the path.
bool walk_document(Run &run, Copier &c, uint64_t &values)
{
    if (run.options.get != nullptr) {
        bool whole = get_values(c, run.path);
        values += 1;
        return whole;
    }
    while (const char *top = TSCNext(nullptr, 0, c.in)) {
        values += 1;
        if (!copy_top_value(c, top))
            return false;
    }
    return !stopped(c);
}

// The verdict on a document the reader has finished, before any check
// error (those are reported by the caller, which knows more).
Status document_status(Copier &c, const Source &s, int32_t balance, int32_t depth, const Where &place)
{
    if (c.fault.status == ok && depth <= 0 && c.replaced == 0 && s.nul_at == UINT64_MAX && balance == 0)
        return ok;
    if (c.fault.status != ok) {
        report(s.name, c.fault.where, c.fault.message);
        return c.fault.status;
    }
    if (depth > 0) {
        char message[160];
        snprintf(message, sizeof message, "the reader had to stop: nesting deeper than %u levels, or a name or "
                 "number longer than its window", max_depth);
        report(s.name, place, message);
        return invalid;
    }
    if (s.nul_at != UINT64_MAX) {
        report(s.name, where_of(c, s.nul_at), "a NUL byte ends the text here");
        return invalid;
    }
    if (balance != 0) {
        report(s.name, balance < 0 ? place : end_where(c),
               balance < 0 ? "text follows the value" : "the text ends inside a value");
        return invalid;
    }
    if (c.replaced > 0) {
        fprintf(stderr, "tarn: %s: %llu byte(s) that are not UTF-8 written as U+FFFD\n", s.name,
                static_cast<unsigned long long>(c.replaced));
        return invalid;
    }
    return ok;
}

TSCDocument *open_reader(Run &run, Feed &feed)
{
    feed.ended = false;
    return _TSCOpenDocument(feed_read, &feed, run.block, read_block, stack_reserve);
}

Copier make_copier(Run &run, Source &s, Feed &feed)
{
    Copier c;
    c.sink = &run.sink;
    c.feed = &feed;
    c.source = &s;
    c.lenient = run.options.lenient;
    c.indent = run.options.indent;
    c.pretty = !run.options.compact && !run.options.lines && run.options.indent != 0;
    return c;
}

// Lenient number forms written as JSON: said once, not a failure.
void report_changes(const Source &s, const Copier &c)
{
    if (c.numbers_changed > 0)
        fprintf(stderr, "tarn: %s: %llu number(s) that JSON does not allow written as the JSON number of their "
                "value\n", s.name, static_cast<unsigned long long>(c.numbers_changed));
}

// The sink's failure, a read error, or `status`.
Status finish_input(Run &run, Source &s, Status status)
{
    if (run.sink.error != 0) {
        run.write_failed = true;
        run.broken_pipe = run.sink.error == EPIPE;
        return failure;
    }
    if (s.error != 0) {
        fprintf(stderr, "tarn: %s: read error: %s\n", s.name, std::strerror(s.error));
        return failure;
    }
    return status;
}

// A fault found where the input had not ended stops the copy early: the
// rest is not read, and the checker's verdict is void.
bool stops_early(const Run &run, const Copier &c, bool whole)
{
    return !whole && (run.sink.error != 0 || (c.fault.status != ok && !c.fault.at_end));
}

// How the walk of one reader document ended.
struct Walked {
    bool early;
    int32_t balance, depth;
    Where place;  // the reader's, when a message may need it
};

Walked walk_to_end(Run &run, Copier &c, uint64_t &values)
{
    bool whole = walk_document(run, c, values);
    bool early = stops_early(run, c, whole);
    if (!early)
        TSCNext(nullptr, 0, c.in);  // ends the root, so that balance is final
    int32_t balance = c.in->balance, depth = c.in->depth;
    // Only for a message: placing the reader may read the file again.
    return {early, balance, depth, depth > 0 || balance < 0 ? reader_where(c) : Where{}};
}

Status reformat_whole(Run &run, Source &s, Strict &strict, TSCInputCallback callback, void *data)
{
    Feed feed;
    feed.below = callback;
    feed.below_data = data;
    feed.count = s.locate_fd < 0;
    Copier c = make_copier(run, s, feed);
    c.check_error = strict.error();
    c.in = open_reader(run, feed);
    uint64_t values = 0;
    auto [early, balance, depth, place] = walk_to_end(run, c, values);
    if (early) {
        strict.finish();
        s.fd = -1;  // closing reads nothing more
    }
    TSCCloseDocument(c.in);
    c.in = nullptr;
    strict.finish();
    if (run.sink.error != 0 || s.error != 0)
        return finish_input(run, s, ok);
    const int32_t *check_error = strict.error();
    if (check_error != nullptr && *check_error != 0 && !early) {
        report_check(s, strict.check);
        return finish_input(run, s, invalid);
    }
    Status status = document_status(c, s, balance, depth, place);
    if (status == ok && values == 0) {
        report(s.name, end_where(c), "no value in the input");
        status = invalid;
    }
    if (status == ok && strict.on)
        status = report_losses(s, strict.check);
    report_changes(s, c);
    return finish_input(run, s, status);
}

// One value a line, each line a document of its own, checked on its own
// when strict: the same rule for every mode. The first bad line ends it.
Status reformat_lines(Run &run, Source &s, bool strict)
{
    Lines lines;
    lines.below = source_read;
    lines.below_data = &s;
    lines.buffer = run.line_space;
    TSCCheck check{};
    Feed feed;
    feed.below = strict ? TSCCheckCallback : lines_read;
    feed.below_data = strict ? static_cast<void *>(&check) : &lines;
    Copier c = make_copier(run, s, feed);
    c.lines = &lines;
    Status status = ok;
    TSCCheck losses{};  // the counts of all lines
    while (status == ok && lines_next(lines)) {
        if (strict)
            TSCCheckInit(lines_read, &lines, max_depth, TSC_CHECK_STOP, &check);
        c.check_error = strict ? &check.error : nullptr;
        c.in = open_reader(run, feed);
        uint64_t values = 0;
        auto [early, balance, depth, place] = walk_to_end(run, c, values);
        if (early)
            s.fd = -1;
        TSCCloseDocument(c.in);
        c.in = nullptr;
        if (run.sink.error != 0)
            break;
        if (strict && check.error != 0 && !early) {
            if (lines.blank)  // no value is no error on a line of its own
                continue;
            report_line_check(s, lines, check);
            status = invalid;
            break;
        }
        status = document_status(c, s, balance, depth, place);
        losses.lone_surrogates += check.lone_surrogates;
        losses.name_nuls += check.name_nuls;
    }
    if (status == ok && strict)
        status = report_losses(s, losses);
    report_changes(s, c);
    return finish_input(run, s, status);
}

// Checks all that `read` delivers as one text, through the reader's block.
void check_all(Run &run, TSCInputCallback read, void *data, TSCCheck &k)
{
    TSCCheckInit(nullptr, nullptr, max_depth, 0, &k);
    for (;;) {
        int64_t n = read(run.block, read_block, 0, data);
        if (n <= 0 || !TSCCheckFeed(run.block, uint64_t(n), &k))
            break;
    }
    if (k.error == 0)
        TSCCheckEnd(&k);
}

Status check_only(Run &run, Source &s)
{
    TSCCheck k;
    check_all(run, source_read, &s, k);
    if (k.error != 0 && s.error == 0)
        report_check(s, k);
    return finish_input(run, s, k.error != 0 ? invalid : ok);
}

// --check --lines: each line checked on its own, as every mode does.
Status check_lines(Run &run, Source &s)
{
    Lines lines;
    lines.below = source_read;
    lines.below_data = &s;
    lines.buffer = run.line_space;
    TSCCheck k;
    while (lines_next(lines)) {
        check_all(run, lines_read, &lines, k);
        if (k.error != 0 && !lines.blank) {
            if (s.error == 0)
                report_line_check(s, lines, k);
            return finish_input(run, s, invalid);
        }
        while (lines_read(run.block, read_block, 0, &lines) > 0) {
            // the rest of a line the checker refused at its end
        }
    }
    return finish_input(run, s, ok);
}

Status run_source(Run &run, Source &s)
{
    Strict strict;
    strict.on = !run.options.lenient;
    s.watch_nul = s.drop_bom = !strict.on;  // before a checking thread reads s
    if (run.options.check && run.options.get == nullptr)
        return run.options.lines ? check_lines(run, s) : check_only(run, s);
    if (run.options.lines)
        return reformat_lines(run, s, strict.on);
    TSCInputCallback callback = source_read;
    void *data = &s;
    if (strict.on) {
        strict.checked.blocks = run.ring;
        strict.threaded = checked_start(strict.checked, s, 0);
        if (strict.threaded) {
            callback = checked_read;
            data = &strict.checked;
        } else {
            TSCCheckInit(source_read, &s, max_depth, TSC_CHECK_STOP, &strict.check);
            callback = TSCCheckCallback;
            data = &strict.check;
        }
    }
    return reformat_whole(run, s, strict, callback, data);
}

void setup_progress(const Options &o, Source &s, const struct stat &st)
{
    // Looked up even when progress was asked for, as it also decides how the line is drawn:
    // rewritten in place on a terminal, a new line each time elsewhere.
    s.progress.terminal = isatty(STDERR_FILENO) != 0;
    // asked makes progress_end print at least one line, even for a short input. Without the
    // option, a regular file must have at least 64 << 20 = 67108864 bytes.
    if (o.progress == 1)
        s.progress.on = s.progress.asked = true;
    else if (o.progress == -1)
        s.progress.on = s.progress.terminal && S_ISREG(st.st_mode) && st.st_size >= (64 << 20);
}

Status run_file(Run &run, const char *name)
{
    Source s;
    bool standard = std::strcmp(name, "-") == 0;
    s.name = standard ? "<stdin>" : name;
    int fd = standard ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "tarn: %s: %s\n", s.name, std::strerror(errno));
        return failure;
    }
    Status status;
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "tarn: %s: %s\n", s.name, std::strerror(EISDIR));
        status = failure;
    } else {
        s.fd = fd;
        s.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        if (S_ISREG(st.st_mode)) {  // read again only to place an error
            s.base = lseek(fd, 0, SEEK_CUR);
            s.locate_fd = s.base >= 0 ? fd : -1;
        }
        setup_progress(run.options, s, st);
        status = run_source(run, s);
        progress_end(s);
    }
    if (!standard)
        close(fd);
    return status;
}

// ---- Output --------------------------------------------------------------

// Refuses an output file that is also an input: opening it would empty it.
bool output_is_input(const char *output, char **files, int count)
{
    struct stat out{};
    // An output that does not exist yet cannot be an input; other failures are left for fopen to
    // report.
    if (stat(output, &out) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        struct stat in{};
        const char *name = files[i];
        int got = std::strcmp(name, "-") == 0 ? fstat(STDIN_FILENO, &in) : stat(name, &in);
        // Device and inode identify the file itself, so "a.json" and "./a.json", links, and "tarn
        // -o a < a" are all caught. Only regular files count: a terminal may well be both input
        // and output.
        if (got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino && S_ISREG(in.st_mode))
            return true;
    }
    return false;
}

Status open_output(Run &run, char **files, int count)
{
    const Options &o = run.options;
    run.sink.name = "standard output";
    // Nothing will be written, so no stream is set; close_output returns at once for a null file.
    if (o.check && o.get == nullptr)
        return ok;
    if (o.output == nullptr) {
        // Fails when the caller closed standard output. Going on, the first input opened could be
        // given that free descriptor number.
        if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
            fprintf(stderr, "tarn: standard output: %s\n", std::strerror(errno));
            return failure;
        }
        run.sink.file = stdout;
    } else {
        run.sink.name = o.output;
        if (output_is_input(o.output, files, count)) {
            fprintf(stderr, "tarn: %s: is also an input; not overwritten\n", o.output);
            return failure;
        }
        run.sink.file = fopen(o.output, "wb");
        if (run.sink.file == nullptr) {
            fprintf(stderr, "tarn: %s: %s\n", o.output, std::strerror(errno));
            return failure;
        }
    }
    // Must come before the first write to the stream. Pieces of 16 KiB or more pass by this buffer
    // in sink_write, which flushes it first to keep the order.
    setvbuf(run.sink.file, nullptr, _IOFBF, 64 * 1024);
    return ok;
}

// Everything written must have reached the file: the last bytes leave only
// at fflush, and a full disk or closed pipe may show only at fclose.
Status close_output(Run &run)
{
    if (run.sink.file == nullptr)
        return ok;
    int error = run.sink.error;
    errno = 0;
    if (fflush(run.sink.file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (fclose(run.sink.file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    run.sink.file = nullptr;
    if (error == 0)
        return ok;
    if (error == EPIPE) {  // the reader has gone: quietly, as cat and jq
        run.broken_pipe = true;
        return failure;
    }
    fprintf(stderr, "tarn: %s: write error: %s\n", run.sink.name, std::strerror(error));
    return failure;
}

int run_all(Run &run, char **files, int count)
{
    static char stdin_name[] = "-";
    char *standard[] = {stdin_name};
    if (count == 0) {
        // Lets an empty list take the same way as "tarn -"; the array lives until the loop is
        // done.
        files = standard;
        count = 1;
    }
    if (open_output(run, files, count) != ok)
        return failure;
    int worst = ok;
    // An input that is invalid or cannot be read does not keep the next ones from being processed;
    // a failed write does.
    for (int i = 0; i < count && !run.write_failed; ++i) {
        int status = run_file(run, files[i]);
        // Relies on the order ok, invalid, failure: inputs ending with 0, 2 and 1 give an exit
        // status of 2.
        if (status > worst)
            worst = status;
    }
    // Runs after a failed write too, because it is what prints the error.
    int closed = close_output(run);
    return closed > worst ? closed : worst;
}

// The reader of the output has gone: the tool ends as the signal would
// have ended it, quietly, with the status that shells report as 141.
void end_by_broken_pipe()
{
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
}

} // namespace
} // namespace tarn::tool

int main(int argc, char **argv)
{
    using namespace tarn::tool;
    // A write to a closed pipe fails with EPIPE, so that what was written is
    // flushed in order; then the tool ends by the signal after all (below).
    signal(SIGPIPE, SIG_IGN);
    Run run;
    int files = 0;
    int parsed = parse_options(argc, argv, run.options, files);
    if (parsed > 0)
        return parsed;
    if (parsed < 0) {  // --help or --version: their text must have been written
        if (fflush(stdout) == 0 && ferror(stdout) == 0)
            return ok;
        if (errno == EPIPE)
            end_by_broken_pipe();
        fprintf(stderr, "tarn: standard output: write error: %s\n", std::strerror(errno));
        return failure;
    }
    char error[600];
    if (run.options.get != nullptr && !path_parse(run.options.get, run.path, error, sizeof error))
        return usage("bad path %s", error);
    if (files == 0 && isatty(STDIN_FILENO)) {
        fputs(usage_hint, stderr);
        return failure;
    }
    run.block = static_cast<char *>(std::malloc(read_block));
    run.line_space = static_cast<char *>(std::malloc(line_buffer));
    run.ring = static_cast<char *>(std::malloc(checked_blocks * checked_block));
    if (run.block == nullptr || run.line_space == nullptr || run.ring == nullptr) {
        fprintf(stderr, "tarn: out of memory\n");
        return failure;
    }
    int status = run_all(run, argv + 1, files);
    std::free(run.block);
    std::free(run.line_space);
    std::free(run.ring);
    if (run.broken_pipe)
        end_by_broken_pipe();
    return status;
}
