/// @file command_line.cpp
/// @brief The options, their parsing with CLI11, the usage text, and the run
///        they ask for.

#include "command_line.hpp"

#include <abelian/version.hpp>

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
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
  -j, --threads N      threads that analyse orders (default: one for each
                       processor this process may use)
      --line-buffered  write the report line by line, each line on its own
  -h, --help           show this help and exit
  -V, --version        show the version and exit

Output: without arguments, with --line-buffered, or when standard output is
a terminal, every line goes out in a write of its own, at the latest when a
later line ends 5 ms after it or 64 KiB later; otherwise the report goes out
in large blocks of whole lines. The bytes are the same either way and for
every number of threads, and the reports of adjacent ranges, joined, are the
report of their union.

Exit status: 0 on success; 1 when the report cannot be written or the run
fails; 2 for a usage error.
)";

/// One line for a usage error, with the way to the help.
int usage_error(std::ostream& err, const std::string& what) {
    err << program_name << ": " << what << " (run 'abelian-sets --help' for usage)\n" << std::flush;
    return 2;
}

} // namespace

std::optional<std::int32_t> parse_order(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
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
    unsigned threads = 0;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    // As with most tools, an option given twice takes its last value.
    app.add_option("-f,--format", format)
        ->check(CLI::IsMember({"text", "json"}))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-a,--all-types", command.report.all_types);
    app.add_flag("-c,--count", command.report.set_sizes);
    app.add_flag("-p,--progress", command.progress);
    CLI::Option* const threads_option = app.add_option("-j,--threads", threads)
                                            ->check(CLI::Range(1U, 1024U))
                                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--line-buffered", command.line_buffered);
    app.add_option("orders", orders);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& error) {
        // CLI11 lists what it did not expect after a colon.
        const std::string what = error.what();
        const std::size_t colon = what.find(": ");
        return usage_error(err,
                           "unknown option " + (colon == std::string::npos ? what : what.substr(colon + 2)));
    } catch (const CLI::ArgumentMismatch& error) {
        // An option given without its value: CLI11 names it first.
        const std::string what = error.what();
        return usage_error(err, what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    if (help) {
        out << usage_text << std::flush;
        return 0;
    }
    if (version) {
        out << program_name << ' ' << version_string << '\n' << std::flush;
        return 0;
    }
    if (orders.empty()) {
        return usage_error(err, "missing LAST, the largest order to report");
    }
    if (orders.size() > 2) {
        return usage_error(err, "too many arguments: expected [FIRST] LAST");
    }
    std::vector<std::int32_t> values;
    for (const std::string& text : orders) {
        const std::optional<std::int32_t> value = parse_order(text);
        if (!value) {
            return usage_error(err, "'" + text + "' is not an order: expected a whole number from " +
                                        "-2147483648 to 2147483647");
        }
        values.push_back(*value);
    }
    command.first = values.size() == 2 ? values[0] : 2;
    command.last = values.back();
    command.report.format = format == "json" ? ReportFormat::json : ReportFormat::text;
    if (threads_option->count() > 0) {
        command.threads = threads;
    }
    return command;
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const ReportWriter& writer, Terminals terminals) {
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
    std::optional<Progress> progress;
    if (command.progress) {
        settings.progress = &progress.emplace(err, terminals.diagnostics, command.first, command.last);
    }
    return write_orders(settings, err, writer);
}

} // namespace abelian
