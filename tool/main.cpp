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

namespace tool {
namespace {

// Printed by fputs, so a percent sign needs no doubling. The limits and options are plain text
// here, not built from the constants, so a change to max_depth or to parse_options needs the same
// change in this text.
const char help_text[] =
    "Usage: tarn [OPTION]... [FILE]...\n"
    "Reformat JSON text, check it, or print the values at a path; as a stream,\n"
    "in constant memory. With no FILE, or when FILE is -, read standard input.\n"
    "Several files are read in a row; every top-level value is written on a\n"
    "line of its own.\n"
    "\n"
    "  -c, --compact      write without white space (default: one value or member\n"
    "                     per line, indented with tabs)\n"
    "  -o, --output FILE  write to FILE instead of standard output\n"
    "      --check        write nothing; check that the input is strict JSON\n"
    "                     (RFC 8259); with --get, check while printing\n"
    "      --lenient      reformat what the reader makes of text that is not\n"
    "                     strict JSON (comments, stray commas, any closing bracket)\n"
    "                     instead of refusing it\n"
    "      --lines        JSON Lines: one value per line in, one per line out\n"
    "                     (always compact); errors name their line\n"
    "      --get PATH     print only the values at PATH, such as .a.b[3].c or\n"
    "                     .items[].id (\"[]\" takes every element or member value;\n"
    "                     .\"a.b\" quotes a name), passing over everything else;\n"
    "                     checks strictly only with --check\n"
    "      --progress     show bytes read and throughput on standard error\n"
    "                     (default: when it is a terminal and the input a regular\n"
    "                     file of 64 MiB or more)\n"
    "      --no-progress  never show progress\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Numbers keep their exact text; strings and names keep their bytes. By\n"
    "default invalid input is refused: the output stops where the error is, and\n"
    "one line names the file, line, column, byte offset and reason.\n"
    "Limits: nesting of 4096 levels, member names of 64 KiB (less when many long\n"
    "names are open at once: all of them share a 256 KiB window), numbers of\n"
    "about 250 KB; beyond them tarn stops with an error, never cuts silently.\n"
    "Where the reader drops something (a lone surrogate escape such as \\ud800, a\n"
    "member name cut at \\u0000) tarn says so and exits 1.\n"
    "\n"
    "Exit status: 0 success, 1 invalid input, 2 usage or input/output error.\n";

// State shared by the whole run. The three buffers are allocated once in main and used again by
// each input, which works because run_all finishes one input before it starts the next.
struct Run {
    Options options;
    // The steps that path_parse stores point into this object's own names array, so it is filled
    // in place and passed by reference; a copy would still point into the original.
    Path path;
    Sink sink;
    char *block = nullptr;      // the reader's block, one for every input
    char *line_space = nullptr; // the splitter's buffer
    char *ring = nullptr;       // the checking thread's blocks
    // Set by finish_input after a failed write. It ends the loop in run_all, since further inputs
    // would have nowhere to go.
    bool write_failed = false;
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
        // A lone "-" is a file name, standing for standard input, so it must not reach the option
        // tests.
        if (only_files || arg[0] != '-' || arg[1] == '\0') {
            // The slot written is never past the one being read, so no unread argument is lost.
            // For "-c a -o out b", "a" goes to argv[1] and "b" to argv[2]; o.output still points
            // at the text "out", whichever slot held it.
            argv[1 + files++] = argv[i];
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            only_files = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            fputs(help_text, stdout);
            // Parsing ends here, so a wrong option after --help goes unreported, while one before
            // it has already returned a usage error.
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
            // 8 and 2 are the lengths of "--output" and "-o", where option_value starts to look
            // for the value.
            o.output = option_value(argc, argv, i, arg, arg[1] == '-' ? 8 : 2);
            if (o.output == nullptr || o.output[0] == '\0')
                return usage("option '%s' needs a file name", arg);
        } else if (is_option(arg, "--get")) {
            // An empty path passes here and is refused later by path_parse, which wants "." or "["
            // at the start.
            o.get = option_value(argc, argv, i, arg, 5);
            if (o.get == nullptr)
                return usage("option '%s' needs a path", arg);
        } else {
            return usage("unknown option '%s'", arg);
        }
    }
    // Conflicts are tested after the loop, so the order in which the options were given does not
    // matter.
    if (o.check && o.lenient)
        return usage("%s", "--check and --lenient exclude each other");
    // With --get, --check still prints the values found, so -o stays allowed there.
    if (o.check && o.get == nullptr && o.output != nullptr)
        return usage("%s", "--check writes nothing, so -o has nothing to write");
    return ok;
}


// ---- One input -----------------------------------------------------------

// The checker above the source, when the input is to be strict JSON: on a
// thread of its own, or in line (TSCCheckCallback) where no thread starts.
// Its record is read once the thread is joined (finish).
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
void report_check(const Source &s, const Strict &strict)
{
    const TSCCheck &k = strict.check;
    // The casts make the arguments match %llu on platforms where uint64_t is unsigned long.
    fprintf(stderr, "tarn: %s: line %llu, column %llu, byte %llu: %s\n", s.name,
            static_cast<unsigned long long>(k.line), static_cast<unsigned long long>(k.column),
            static_cast<unsigned long long>(k.offset), k.message);
}

// What the reformatted output could not keep, though the text is valid.
Status report_losses(const Source &s, const Strict &strict)
{
    const TSCCheck &k = strict.check;
    // Only the first kind of loss found is reported: with both present, the surrogates are named
    // and the names are not. The exit status is the same either way.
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
    // --lines forces compact output, because line feeds inside a value would break the rule of one
    // value per line.
    bool pretty = !run.options.compact && !run.options.lines;
    if (run.options.get != nullptr) {
        bool whole = get_values(c, run.path, pretty);
        // Counts the document, not the matches. A path that selects nothing is therefore a success
        // with no output, and reformat_whole does not report "no value in the input".
        values += 1;
        return whole;
    }
    while (const char *top = TSCNext(nullptr, 0, c.in)) {
        values += 1;
        if (!copy_top_value(c, top, pretty))
            return false;
    }
    // The reader running out of values does not show that all was copied, so the copier is asked
    // whether it was stopped.
    return !stopped(c);
}

// The verdict on a document the reader has finished, before any check
// error (those are reported by the caller, which knows more).
Status document_status(Copier &c, const Source &s, uint64_t line, int32_t balance, int32_t depth)
{
    // Every sign of trouble must be absent for ok. Otherwise the tests below run in order and the
    // first that applies gives the one message; depth and balance are the figures taken before the
    // document was closed.
    if (c.fault.status == ok && depth <= 0 && c.replaced == 0 && s.nul_at == UINT64_MAX && balance == 0)
        return ok;
    // Room enough: 7 characters of ": line ", at most 20 digits and the final NUL make 28.
    char where[32] = "";  // ": line N" with --lines
    // reformat_whole passes 0, for no line; lines_next counts up before each document.
    if (line > 0)
        snprintf(where, sizeof where, ": line %llu", static_cast<unsigned long long>(line));
    if (c.fault.status != ok) {
        fprintf(stderr, "tarn: %s%s: %s\n", s.name, where, c.fault.message);
        return c.fault.status;
    }
    if (depth > 0) {
        fprintf(stderr, "tarn: %s%s: the reader had to stop: nesting deeper than %u levels, or a name or number "
                "longer than its window\n", s.name, where, max_depth);
        return invalid;
    }
    if (c.replaced > 0) {
        fprintf(stderr, "tarn: %s%s: %llu byte(s) that are not UTF-8 written as U+FFFD\n", s.name, where,
                static_cast<unsigned long long>(c.replaced));
        return invalid;
    }
    // source_read looks for NUL bytes only when watch_nul is set, that is, when no strict check
    // runs; otherwise nul_at keeps its "none" value, UINT64_MAX.
    if (s.nul_at != UINT64_MAX) {
        fprintf(stderr, "tarn: %s%s: a NUL byte at byte %llu ends the text there\n", s.name, where,
                static_cast<unsigned long long>(s.nul_at));
        return invalid;
    }
    if (balance != 0) {
        fprintf(stderr, "tarn: %s%s: %s\n", s.name, where,
                balance < 0 ? "text follows the value" : "the text ends inside a value");
        return invalid;
    }
    return ok;
}

TSCDocument *open_reader(Run &run, TSCInputCallback callback, void *data)
{
    // Every document uses the same block, so one must be closed before the next is opened, as the
    // loop in reformat_lines does.
    return _TSCOpenDocument(callback, data, run.block, read_block, stack_reserve);
}

// Ends a document. Early, the source delivers nothing more, so closing does
// not read the rest of a large input for nothing; the checker's verdict is
// then void.
void close_reader(TSCDocument *doc, Source &s, Strict &strict, bool early)
{
    // The checking thread reads through s, so it is joined before s.fd is changed. With fd at -1,
    // source_read returns 0 at once; the descriptor itself stays open for run_file to close.
    if (early) {
        strict.finish();
        s.fd = -1;
    }
    TSCCloseDocument(doc);
}

// Picks the one result to report, the deepest cause first: write error, read error, checker error,
// the caller's status, then losses.
Status finish_input(Run &run, Source &s, const Strict &strict, Status status, bool checker_failed,
                    bool written = true)
{
    // No message here: close_output prints the write error, once for the whole run.
    if (run.sink.error != 0) {
        run.write_failed = true;
        return failure;
    }
    // source_read reports a failed read as the end of input, so a verdict such as "the text ends
    // inside a value" would only be a consequence. The read error takes its place.
    if (s.error != 0) {
        fprintf(stderr, "tarn: %s: read error: %s\n", s.name, std::strerror(s.error));
        return failure;
    }
    if (checker_failed) {
        report_check(s, strict);
        return invalid;
    }
    if (status != ok)
        return status;
    // Losses matter only if output was written; check_only passes false, since a lone surrogate
    // escape is no loss when nothing is copied.
    return strict.on && written ? report_losses(s, strict) : ok;
}

// Reads the input as one document through the callback chain that run_source built, then judges it
// once the checker has finished.
Status reformat_whole(Run &run, Source &s, Strict &strict, TSCInputCallback callback, void *data)
{
    Copier c;
    c.sink = &run.sink;
    c.check_error = strict.error();
    c.in = open_reader(run, callback, data);
    uint64_t values = 0;
    bool whole = walk_document(run, c, values);
    // Early means that the copier gave up through a write error or a fault of its own. A stop
    // caused by the checker's error is not early, and its verdict still counts.
    bool early = !whole && (run.sink.error != 0 || c.fault.status != ok);
    if (!early)
        TSCNext(nullptr, 0, c.in);  // ends the root, so that balance is final
    // Taken now because closing the document releases it.
    int32_t balance = c.in->balance, depth = c.in->depth;
    close_reader(c.in, s, strict, early);
    // close_reader joins the checker only after an early end; this covers the normal end, before
    // the checker's record is read.
    strict.finish();
    if (run.sink.error != 0 || s.error != 0)
        return finish_input(run, s, strict, ok, false);
    const int32_t *check_error = strict.error();
    // The checker's error goes before document_status, as it has the exact line, column and
    // reason.
    if (check_error != nullptr && *check_error != 0 && !early)
        return finish_input(run, s, strict, ok, true);
    Status status = document_status(c, s, 0, balance, depth);
    // Input without any value, such as an empty file under --lenient, passes all the tests above
    // and would otherwise count as success.
    if (status == ok && values == 0) {
        fprintf(stderr, "tarn: %s: no value in the input\n", s.name);
        status = invalid;
    }
    return finish_input(run, s, strict, status, false);
}

Status reformat_lines(Run &run, Source &s, Strict &strict, TSCInputCallback callback, void *data)
{
    // The splitter sits between the source or checker and the reader: lines_read hands out one
    // line and then reports the end, so each line becomes a document with its own balance and
    // depth.
    Lines lines;
    lines.below = callback;
    lines.below_data = data;
    lines.buffer = run.line_space;
    // One copier serves all lines. Its fault and replaced count are not reset, which works because
    // the loop ends at the first line whose status is not ok.
    Copier c;
    c.sink = &run.sink;
    c.check_error = strict.error();
    Status status = ok;
    bool checker_failed = false;
    // lines_next comes last in the test, as it may wait for input that is no longer wanted.
    while (status == ok && !stopped(c) && lines_next(lines)) {
        c.in = open_reader(run, lines_read, &lines);
        // Not tested afterwards, unlike in reformat_whole: a line without a value is not reported
        // for that reason.
        uint64_t values = 0;
        bool whole = walk_document(run, c, values);
        bool early = !whole && (run.sink.error != 0 || c.fault.status != ok);
        if (!early)
            TSCNext(nullptr, 0, c.in);
        int32_t balance = c.in->balance, depth = c.in->depth;
        close_reader(c.in, s, strict, early);
        if (run.sink.error != 0)
            break;
        // Stopped early, the checker saw the input end: its verdict is void.
        checker_failed = !early && c.check_error != nullptr && *c.check_error != 0;
        if (checker_failed)
            break;
        status = document_status(c, s, lines.line, balance, depth);
    }
    strict.finish();
    return finish_input(run, s, strict, status, checker_failed);
}

// Needs neither reader nor thread: blocks from source_read are fed straight to the checker, with
// no callback given to TSCCheckInit.
Status check_only(Run &run, Source &s, Strict &strict)
{
    TSCCheck &k = strict.check;
    uint32_t flags = run.options.lines ? TSC_CHECK_LINES : 0;
    TSCCheckInit(nullptr, nullptr, max_depth, flags, &k);
    for (;;) {
        int64_t n = source_read(run.block, read_block, 0, &s);
        // Stops at the end of input, at a read error, or as soon as the checker refuses the text,
        // so the rest of a bad file is not read.
        if (n <= 0 || !TSCCheckFeed(run.block, uint64_t(n), &k))
            break;
    }
    // Text cut off inside a value shows only when the checker is told that no more will come.
    // After a read error this verdict is of no account, since finish_input looks at s.error first.
    if (k.error == 0)
        TSCCheckEnd(&k);
    return finish_input(run, s, strict, ok, k.error != 0, false);
}

Status run_source(Run &run, Source &s)
{
    Strict strict;
    // On by default, off with --lenient, and off with --get unless --check is given too.
    strict.on = !run.options.lenient && (run.options.get == nullptr || run.options.check);
    if (run.options.check && run.options.get == nullptr)
        return check_only(run, s, strict);
    TSCInputCallback callback = source_read;
    void *data = &s;
    // Without a checker, source_read itself drops a leading byte order mark and notes the first
    // NUL byte. With one, the bytes reach the checker unchanged.
    s.watch_nul = s.drop_bom = !strict.on;  // before a checking thread reads s
    if (strict.on) {
        uint32_t flags = run.options.lines ? TSC_CHECK_LINES : 0;
        strict.checked.blocks = run.ring;
        strict.threaded = checked_start(strict.checked, s, flags);
        if (strict.threaded) {
            callback = checked_read;
            data = &strict.checked;
        } else {
            // Without a thread the calls are nested: the reader calls TSCCheckCallback, which
            // draws its input from source_read.
            TSCCheckInit(source_read, &s, max_depth, TSC_CHECK_STOP | flags, &strict.check);
            callback = TSCCheckCallback;
            data = &strict.check;
        }
    }
    if (run.options.lines)
        return reformat_lines(run, s, strict, callback, data);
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
    // A directory can be opened for reading and fails only at the first read, so it is refused
    // here, before any work is set up.
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "tarn: %s: %s\n", s.name, std::strerror(EISDIR));
        status = failure;
    } else {
        s.fd = fd;
        // 0 means unknown, as for a pipe; progress_show then leaves out the percentage.
        s.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        setup_progress(run.options, s, st);
        status = run_source(run, s);
        progress_end(s);
    }
    // Uses the local fd because source_read sets s.fd to -1 at the end of input. Standard input is
    // not ours to close.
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
    // The first error is kept; a later failure of fflush or fclose does not replace it.
    int error = run.sink.error;
    // Cleared so that a failure that sets no errno is reported as EIO and not with a stale reason.
    errno = 0;
    if (fflush(run.sink.file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (fclose(run.sink.file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    run.sink.file = nullptr;
    if (error == 0)
        return ok;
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

} // namespace
} // namespace tool

int main(int argc, char **argv)
{
    using namespace tool;
    // A closed pipe is a write error like any other: reported, exit 2.
    signal(SIGPIPE, SIG_IGN);
    Run run;
    int files = 0;
    int parsed = parse_options(argc, argv, run.options, files);
    if (parsed > 0)
        return parsed;
    if (parsed < 0) {  // --help or --version: their text must have been written
        if (fflush(stdout) == 0 && ferror(stdout) == 0)
            return ok;
        fprintf(stderr, "tarn: standard output: write error: %s\n", std::strerror(errno));
        return failure;
    }
    const char *error = nullptr;
    // Parsed before any file is opened, so a bad path leaves an existing output file untouched.
    if (run.options.get != nullptr && !path_parse(run.options.get, run.path, &error))
        return usage("bad path (%s)", error);
    run.block = static_cast<char *>(std::malloc(read_block));
    run.line_space = static_cast<char *>(std::malloc(line_buffer));
    // The checker's blocks lie end to end in one allocation, made even if no thread is started
    // later.
    run.ring = static_cast<char *>(std::malloc(checked_blocks * checked_block));
    if (run.block == nullptr || run.line_space == nullptr || run.ring == nullptr) {
        fprintf(stderr, "tarn: out of memory\n");
        return failure;
    }
    // parse_options gathered the file names at argv[1] and up, so this passes just those.
    int status = run_all(run, argv + 1, files);
    std::free(run.block);
    std::free(run.line_space);
    std::free(run.ring);
    return status;
}
