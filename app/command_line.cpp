/// @file command_line.cpp
/// @brief The options, their parsing with CLI11, the usage text, and the run
///        they ask for.

#include "command_line.hpp"

#include <abelian/version.hpp>

#include "kernels/kernel_path.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace abelian {
namespace {

constexpr const char* usage_text = R"(Usage: abelian-sets
       abelian-sets [OPTIONS] [FIRST] LAST

For every order n from FIRST (default 2) to LAST, list the isomorphism types
of abelian groups of order n and, for each type, its cyclic orders and the
element set of every block selector. Without arguments, ask for the bound on
standard error and read it from standard input: the orders 2 to the bound.

Options:
  -f, --format FORMAT  text: the classic report, three lines per type
                       (default); json: JSON Lines, one object per type
  -a, --all-types      also the types that the classic report leaves out:
                       a cyclic group of prime-power order, the type of an
                       order p*q
  -c, --count          the size of each element set instead of its elements
  -p, --progress       show progress on standard error
  -j, --threads N      threads that analyse orders, a whole number from 1 to
                       1024 (default: one for each processor this process
                       may use)
      --line-buffered  write the report line by line, each line on its own
  -h, --help           show this help and exit
  -V, --version        show the version and exit

Output: without arguments, with --line-buffered, or when standard output is
a terminal, every line goes out in a write of its own, at the latest when a
later line ends 5 ms after it or 64 KiB later; otherwise the report goes out
in large blocks of whole lines. The bytes are the same either way and for
every number of threads, and the reports of adjacent ranges, joined, are the
report of their union.

Stopping: SIGINT (Ctrl-C), SIGTERM or SIGHUP ends the report at the end of
an order, and a line on standard error gives the command that writes the
rest; a second signal ends the program at once.

Exit status: 0 on success; 1 when the report cannot be written or the run
fails; 2 for a usage error; killed by the signal after a stop.

Examples:
  abelian-sets 8 8
      the two reported types of the order 8, in six lines
  abelian-sets -f json 1000 2000 > report.jsonl
      JSON Lines of the orders 1000 to 2000 (662 kB)
  abelian-sets -p 1000000 > report.txt
      the orders 2 to 1,000,000 (7.3 GB), with progress on the terminal

More in the manual page: man abelian-sets
)";

constexpr unsigned max_threads = 1024;

/// Writes `text` to `out` and flushes it. A failed write is one line on
/// `err` naming `what`, and status 1.
int show(std::ostream& out, std::ostream& err, std::string_view text, const char* what) {
    errno = 0;
    out << text << std::flush;
    if (out) {
        return 0;
    }
    const int error = errno;
    err << program_name << ": cannot write " << what << " to standard output: "
        << (error != 0 ? std::generic_category().message(error) : std::string("write error")) << '\n'
        << std::flush;
    return 1;
}

/// The options of `command` that a command writing the rest of its report
/// repeats: those that shape the bytes, and those that shape the run.
std::vector<std::string> same_options(const CommandLine& command) {
    std::vector<std::string> options;
    if (command.report.format == ReportFormat::json) {
        options.insert(options.end(), {"-f", "json"});
    }
    if (command.report.all_types) {
        options.emplace_back("-a");
    }
    if (command.report.set_sizes) {
        options.emplace_back("-c");
    }
    if (command.progress) {
        options.emplace_back("-p");
    }
    if (command.threads) {
        options.insert(options.end(), {"-j", std::to_string(*command.threads)});
    }
    if (command.line_buffered) {
        options.emplace_back("--line-buffered");
    }
    return options;
}

/// One line for a usage error, with the way to the help.
int usage_error(std::ostream& err, const std::string& what) {
    err << program_name << ": " << what << " (run 'abelian-sets --help' for usage)\n" << std::flush;
    return 2;
}

/// Whether `digits` is one or more decimal digits and nothing else.
bool is_decimal(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

/// A flag given a value (`--count=no`, `-c=1`) or an option given an empty
/// one (`--threads=`), as the usage error it is. CLI11 would read the first
/// as true or false and give the second the next argument.
std::optional<std::string> attached_value_error(CLI::App& app, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            break;
        }
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            const std::string name(argument.substr(0, equals));
            const CLI::Option* option = app.get_option_no_throw(name);
            // Unknown options are CLI11's to name.
            if (equals == std::string_view::npos || option == nullptr) {
                continue;
            }
            if (option->get_items_expected_max() == 0) {
                return name + " takes no value";
            }
            if (equals + 1 == argument.size()) {
                return name + " needs a value";
            }
        } else if (argument.starts_with('-')) {
            // Short flags together; the first option that takes a value takes
            // the rest, and anything else is CLI11's to judge.
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const std::string name{'-', argument[k]};
                const CLI::Option* option = app.get_option_no_throw(name);
                if (option == nullptr || option->get_items_expected_max() != 0) {
                    break;
                }
                if (k + 1 < argument.size() && argument[k + 1] == '=') {
                    return name + " takes no value";
                }
            }
        }
    }
    return std::nullopt;
}

/// A CLI11 parse error in the words of the program's other messages: lower
/// case, the first unknown option alone, a missing value said plainly.
std::string parse_error_text(const CLI::App& app, const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app.remaining().empty()) {
        return "unknown option " + app.remaining().front();
    }
    std::string what = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && what.starts_with('-')) {
        // An option without its value: CLI11 names it first.
        return what.substr(0, what.find(':')) + " needs a value";
    }
    if (!what.empty()) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    return what;
}

/// The usage error of a bad number of threads.
std::string threads_error(const std::string& text, const char* what) {
    std::string message = "'" + text + "' ";
    message += what;
    message += ": expected a whole number from 1 to ";
    message += std::to_string(max_threads);
    return message;
}

/// Checks every value given to --format and --threads, not only the last
/// one, which counts.
std::optional<std::string> option_value_error(const CLI::Option& format, const CLI::Option& threads) {
    const auto bad_format = std::ranges::find_if(
        format.results(), [](const std::string& text) { return text != "text" && text != "json"; });
    if (bad_format != format.results().end()) {
        return "'" + *bad_format + "' is not a format: expected text or json";
    }
    for (const std::string& text : threads.results()) {
        if (!is_decimal(text)) {
            return threads_error(text, "is not a number of threads");
        }
        if (!parse_threads(text)) {
            return threads_error(text, "is out of range for --threads");
        }
    }
    return std::nullopt;
}

/// The orders of the command line, or the usage error they make.
std::variant<std::vector<std::int32_t>, std::string> order_values(const std::vector<std::string>& orders) {
    if (orders.empty()) {
        return "missing LAST, the largest order to report";
    }
    if (orders.size() > 2) {
        return "too many arguments: expected [FIRST] LAST";
    }
    std::vector<std::int32_t> values;
    for (const std::string& text : orders) {
        const std::optional<std::int32_t> value = parse_order(text);
        if (!value) {
            return "'" + text + "' is not an order: expected a whole number from -2147483648 to 2147483647";
        }
        values.push_back(*value);
    }
    return values;
}

/// The kernel path in use and the ones this processor runs, which
/// ABELIAN_ISA may choose among.
std::string kernels_line() {
    const KernelPath path = kernel_path();
    std::string line = "kernels: " + std::string(kernel_path_name(path)) + " (" +
                       std::string(kernel_path_instructions(path)) + "); this processor runs:";
    for (const KernelPath supported : supported_kernel_paths()) {
        line += " " + std::string(kernel_path_name(supported));
    }
    return line + "\n";
}

} // namespace

std::optional<std::int32_t> parse_order(std::string_view text) {
    if (!is_decimal(text.starts_with('-') ? text.substr(1) : text)) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned> parse_threads(std::string_view text) {
    if (!is_decimal(text)) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > max_threads) {
        return std::nullopt;
    }
    return value;
}

std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                  std::ostream& err) {
    CommandLine command;
    CLI::App app{"", program_name};
    app.set_help_flag();
    bool help = false;
    bool version = false;
    std::vector<std::string> orders;
    std::string format = "text";
    std::string threads;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    // As with most tools, an option given twice takes its last value.
    const CLI::Option* const format_option =
        app.add_option("-f,--format", format)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-a,--all-types", command.report.all_types);
    app.add_flag("-c,--count", command.report.set_sizes);
    app.add_flag("-p,--progress", command.progress);
    const CLI::Option* const threads_option =
        app.add_option("-j,--threads", threads)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--line-buffered", command.line_buffered);
    app.add_option("orders", orders);
    if (const std::optional<std::string> error = attached_value_error(app, argc, argv)) {
        return usage_error(err, *error);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return usage_error(err, parse_error_text(app, error));
    }
    if (const std::optional<std::string> error = option_value_error(*format_option, *threads_option)) {
        return usage_error(err, *error);
    }
    if (help) {
        return show(out, err, usage_text, "the help");
    }
    if (version) {
        return show(out, err, std::string(program_name) + ' ' + version_string + '\n' + kernels_line(),
                    "the version");
    }
    const auto checked_orders = order_values(orders);
    if (const std::string* error = std::get_if<std::string>(&checked_orders)) {
        return usage_error(err, *error);
    }
    const auto& values = std::get<std::vector<std::int32_t>>(checked_orders);
    command.first = values.size() == 2 ? values[0] : 2;
    command.last = values.back();
    command.report.format = format == "json" ? ReportFormat::json : ReportFormat::text;
    if (threads_option->count() > 0) {
        command.threads = parse_threads(threads);
    }
    return command;
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const ReportWriter& writer, Terminals terminals, StopSource stop) {
    const std::variant<CommandLine, int> parsed = parse_command_line(argc, argv, out, err);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const CommandLine& command = std::get<CommandLine>(parsed);
    RunSettings settings;
    settings.first = command.first;
    settings.last = command.last;
    settings.report = command.report;
    // Lines as they come where someone may be watching or asked for them;
    // large blocks of whole lines otherwise, as other filters do.
    const unsigned processors = usable_processors();
    // On one processor the workers would only take turns with the writer.
    const unsigned workers = processors > 1 ? command.threads.value_or(processors) : 0;
    settings.pipeline = range_settings(command.line_buffered || terminals.output, workers);
    settings.same_options = same_options(command);
    settings.stop = stop;
    std::optional<Progress> progress;
    if (command.progress) {
        settings.progress = &progress.emplace(err, terminals.diagnostics, command.first, command.last);
    }
    return write_orders(settings, err, writer);
}

} // namespace abelian
