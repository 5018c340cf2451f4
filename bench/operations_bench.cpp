/// @file operations_bench.cpp
/// @brief Micro-benchmarks of the hot operations: the sieve, factorization,
///        the direct and the structured element sets, the printer, and the
///        analysis of a range of orders.

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>
#include <abelian/report.hpp>

#include "driver/order_text.hpp"
#include "group/engine.hpp"
#include "kernels/kernel_path.hpp"
#include "report/text.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace abelian {
namespace {

/// A stream buffer that accepts and drops everything, so that the printer's
/// own cost is what is measured.
class NullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

/// A type with everything the element-set operations need.
struct TypeCase {
    Factorization factorization;
    AbelianType type;
    CyclicOrders orders;
    PlaceValues values;
    IntListList selectors;
};

TypeCase make_case(const Factorization& factorization, const AbelianType& type) {
    TypeCase c{factorization, type, {}, {}, {}};
    cyclic_orders(c.factorization, c.type, c.orders);
    place_values(c.orders, c.values);
    enumerate_selectors(c.type, c.selectors);
    return c;
}

// Types of a few shapes: several primes with several blocks each, one prime
// with many blocks, many primes with one factor each, and an elementary
// abelian group; then, for the structured sets only, rows that go through
// many windows: densely, and sparsely in an order near 2^31.
const std::vector<TypeCase>& type_cases() {
    static const std::vector<TypeCase> cases = {
        make_case({2, 5, 3, 3, 5, 2}, {{3, 2}, {2, 1}, {1, 1}}),                     // 21,600
        make_case({2, 10, 3, 4}, {{4, 3, 2, 1}, {2, 2}}),                            // 82,944
        make_case({2, 4, 3, 2, 5, 1, 7, 1, 11, 1}, {{4}, {2}, {1}, {1}, {1}}),       // 55,440
        make_case({3, 8}, {{2, 2, 1, 1, 1, 1}}),                                     // 6,561
        make_case({2, 1, 3, 12}, {{1}, {6, 4, 2}}),                                  // 1,062,882
        make_case({2, 4, 5, 2, 173, 1, 31033, 1}, {{1, 1, 1, 1}, {1, 1}, {1}, {1}}), // 2,147,483,600
    };
    return cases;
}

void set_type_label(benchmark::State& state, const TypeCase& c) {
    state.SetLabel("n = " + std::to_string(c.values.back()));
}

void BM_Sieve(benchmark::State& state) {
    const auto limit = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        PrimeTable table;
        extend_prime_table(limit, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sieve)->Arg(100'000)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_Factorize(benchmark::State& state) {
    const auto first = static_cast<std::int32_t>(state.range(0));
    PrimeTable table;
    extend_prime_table(first + 10'000, table);
    Factorization factorization;
    for (auto _ : state) {
        for (std::int32_t n = first; n < first + 10'000; ++n) {
            factorize(n, table, factorization);
            benchmark::DoNotOptimize(factorization.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Factorize)->Arg(100'000)->Arg(100'000'000);

void BM_ReferenceElementSets(benchmark::State& state) {
    const TypeCase& c = type_cases()[static_cast<std::size_t>(state.range(0))];
    CoorderTable coorders;
    ElementSet set;
    std::int64_t elements = 0;
    for (auto _ : state) {
        coorder_table(c.orders, c.values, coorders);
        for (const SelectorVector& selector : c.selectors) {
            matching_elements(c.orders, c.values, coorders, selector, set);
            elements += static_cast<std::int64_t>(set.size());
        }
    }
    state.SetItemsProcessed(elements);
    set_type_label(state, c);
}
BENCHMARK(BM_ReferenceElementSets)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_StructuredElementSets(benchmark::State& state) {
    const TypeCase& c = type_cases()[static_cast<std::size_t>(state.range(0))];
    ElementSetWorkspace workspace;
    ElementSet set;
    std::int64_t elements = 0;
    for (auto _ : state) {
        for (const SelectorVector& selector : c.selectors) {
            selector_elements(c.factorization, c.type, c.values, selector, set, workspace);
            elements += static_cast<std::int64_t>(set.size());
        }
    }
    state.SetItemsProcessed(elements);
    set_type_label(state, c);
}
BENCHMARK(BM_StructuredElementSets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

/// Counts the codes of the pieces and reads the first of each.
struct CountCodes {
    std::int64_t codes = 0;
    std::int64_t first_sum = 0;

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) {
        codes += static_cast<std::int64_t>(count);
        first_sum += offset + lower_codes[0];
    }
};

void BM_VisitStructuredElementSets(benchmark::State& state) {
    const TypeCase& c = type_cases()[static_cast<std::size_t>(state.range(0))];
    ElementSetWorkspace workspace;
    CountCodes counter;
    for (auto _ : state) {
        for (const SelectorVector& selector : c.selectors) {
            visit_selector_elements(c.factorization, c.type, c.values, selector, workspace, counter);
        }
    }
    benchmark::DoNotOptimize(counter.first_sum);
    state.SetItemsProcessed(counter.codes);
    set_type_label(state, c);
}
BENCHMARK(BM_VisitStructuredElementSets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_VisitOrderRange(benchmark::State& state) {
    // Every selector of every type of a thousand consecutive orders, as the
    // report walks them: the tables of each order made anew, and mostly small
    // sets, so that what a call costs besides its codes shows.
    const auto first = static_cast<std::int32_t>(state.range(0));
    PrimeTable table;
    std::vector<TypeCase> cases;
    for (std::int32_t n = first; n < first + 1000; ++n) {
        Factorization factorization;
        factorize(n, table, factorization);
        AbelianTypeList types;
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            cases.push_back(make_case(factorization, type));
        }
    }
    ElementSetWorkspace workspace;
    CountCodes counter;
    std::int64_t selectors = 0;
    for (auto _ : state) {
        for (const TypeCase& c : cases) {
            for (const SelectorVector& selector : c.selectors) {
                visit_selector_elements(c.factorization, c.type, c.values, selector, workspace, counter);
                ++selectors;
            }
        }
    }
    benchmark::DoNotOptimize(counter.first_sum);
    state.SetItemsProcessed(selectors);
    state.counters["codes per selector"] =
        static_cast<double>(counter.codes) / static_cast<double>(std::max<std::int64_t>(selectors, 1));
}
BENCHMARK(BM_VisitOrderRange)->Arg(2)->Arg(99'001)->Arg(999'001)->Unit(benchmark::kMillisecond);

void BM_SelectorElementCount(benchmark::State& state) {
    // Every selector of every one of the 5,604 types of the order 2^30.
    const Factorization factorization = {2, 30};
    AbelianTypeList types;
    enumerate_types(factorization, types);
    std::vector<TypeCase> cases;
    cases.reserve(types.size());
    for (const AbelianType& type : types) {
        cases.push_back(make_case(factorization, type));
    }
    ElementSetWorkspace workspace;
    std::int64_t selectors = 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        for (const TypeCase& c : cases) {
            for (const SelectorVector& selector : c.selectors) {
                total += selector_element_count(c.factorization, c.type, c.values, selector, workspace);
                ++selectors;
            }
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(selectors);
    state.SetLabel("n = 2^30, " + std::to_string(types.size()) + " types");
}
BENCHMARK(BM_SelectorElementCount)->Unit(benchmark::kMillisecond);

void BM_PrintSets(benchmark::State& state) {
    const TypeCase& c = type_cases()[static_cast<std::size_t>(state.range(0))];
    ElementSetWorkspace workspace;
    IntListList sets(c.selectors.size());
    std::int64_t elements = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        selector_elements(c.factorization, c.type, c.values, c.selectors[i], sets[i], workspace);
        elements += static_cast<std::int64_t>(sets[i].size());
    }
    NullBuffer buffer;
    std::ostream out(&buffer);
    ReportPrinter printer{out};
    for (auto _ : state) {
        printer.print_list_list(sets);
    }
    state.SetItemsProcessed(state.iterations() * elements);
    set_type_label(state, c);
}
BENCHMARK(BM_PrintSets)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_AnalyseOrders(benchmark::State& state) {
    const auto first = static_cast<std::int32_t>(state.range(0));
    const std::int32_t last = first + 999;
    PrimeTable table;
    extend_prime_table(last, table);
    NullBuffer buffer;
    std::ostream out(&buffer);
    ReportPrinter printer{out};
    OrderWorkspace workspace;
    for (auto _ : state) {
        for (std::int32_t n = first; n <= last; ++n) {
            analyse_order(n, table, printer, workspace);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AnalyseOrders)->Arg(2)->Arg(99'001)->Unit(benchmark::kMillisecond);

/// A text sink that counts what it is given and keeps none of it, so that
/// only the making of the text is measured.
struct CountingSink {
    std::vector<char> window = std::vector<char>(std::size_t{1} << 16);
    std::uint64_t bytes = 0;
    TextSink sink;

    CountingSink() {
        sink.owner = this;
        sink.refill = [](void* owner, TextSink& s, std::size_t) {
            auto& self = *static_cast<CountingSink*>(owner);
            self.bytes += static_cast<std::uint64_t>(s.cursor - self.window.data());
            s.cursor = self.window.data();
            s.line_start = s.cursor;
        };
        sink.line_ended = [](void*, TextSink&) {
        };
        sink.cursor = window.data();
        sink.limit = window.data() + window.size();
        sink.line_start = sink.cursor;
    }

    std::uint64_t total() const { return bytes + static_cast<std::uint64_t>(sink.cursor - window.data()); }
};

/// The kernel path `all_kernel_paths[index]` in use while it lives, or, where
/// this processor cannot run it, the benchmark skipped with the reason.
class BenchmarkedPath {
public:
    BenchmarkedPath(benchmark::State& state, std::int64_t index)
        : path_(all_kernel_paths.at(static_cast<std::size_t>(index))) {
        const std::string name(kernel_path_name(path_));
        if (!kernel_path_supported(path_)) {
            state.SkipWithError(("this processor cannot run the " + name + " kernels").c_str());
            return;
        }
        before_ = use_kernel_path(path_);
        restore_ = true;
        state.SetLabel(name);
    }
    BenchmarkedPath(const BenchmarkedPath&) = delete;
    BenchmarkedPath& operator=(const BenchmarkedPath&) = delete;
    BenchmarkedPath(BenchmarkedPath&&) = delete;
    BenchmarkedPath& operator=(BenchmarkedPath&&) = delete;
    ~BenchmarkedPath() {
        if (restore_) {
            use_kernel_path(before_);
        }
    }

private:
    KernelPath path_;
    KernelPath before_ = KernelPath::portable;
    bool restore_ = false;
};

/// Every kernel path as the last argument of a benchmark, by its index.
std::vector<std::int64_t> path_indices() {
    std::vector<std::int64_t> indices;
    for (std::size_t i = 0; i < all_kernel_paths.size(); ++i) {
        indices.push_back(static_cast<std::int64_t>(i));
    }
    return indices;
}

// The report's text of a range of orders on one processor: the engine and
// the formatter together, into memory. Bytes per second is the figure: the
// rate at which one core makes report text. The ranges: 100 orders just
// below 1,000,000, and the single order 524,288 = 2^19 (490 types, 2% of the
// report up to 1,000,000).
void BM_ReportText(benchmark::State& state) {
    const auto first = static_cast<std::int32_t>(state.range(0));
    const auto last = static_cast<std::int32_t>(state.range(1));
    const BenchmarkedPath path(state, state.range(2));
    PrimeTable table;
    extend_prime_table(2000, table);
    OrderWorkspace workspace;
    CountingSink out;
    for (auto _ : state) {
        for (std::int32_t n = first; n <= last; ++n) {
            write_order_report(n, table, workspace, ReportOptions{}, out.sink);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(out.total()));
}
BENCHMARK(BM_ReportText)
    ->ArgsProduct({{999'900}, {999'999}, path_indices()})
    ->ArgsProduct({{524'288}, {524'288}, path_indices()})
    ->Unit(benchmark::kMillisecond);

// The formatter alone: ascending codes on row offsets, as the engine hands
// them over: `range(0)` codes a row (four, or one as most rows of the
// report, 16 as the pieces longer than four but held in a batch, or 64 as
// the rows that are formatted where they stand).
void BM_FormatCodes(benchmark::State& state) {
    const auto per_row = static_cast<std::size_t>(state.range(0));
    std::vector<std::int32_t> codes;
    for (std::size_t k = 0; k < per_row; ++k) {
        codes.push_back(static_cast<std::int32_t>(k * 3 / 2 + k % 2));
    }
    const auto row_size = static_cast<std::int64_t>(2 * per_row);
    const std::int64_t rows = 400'000 / static_cast<std::int64_t>(per_row);
    CountingSink out;
    std::uint64_t entries = 0;
    for (auto _ : state) {
        ListText list(out.sink, Separator::spaced);
        for (std::int64_t row = 0; row < rows; ++row) {
            list.add(500'000 + row * row_size % 400'000, codes.data(), codes.size());
        }
        list.finish();
        entries += static_cast<std::uint64_t>(rows) * per_row;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(out.total()));
    state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}
BENCHMARK(BM_FormatCodes)->Arg(4)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The batch kernels alone: 248 entries (a batch of ListText) of 6 digits, or
// of 9, on every kernel path (the last argument, by its index in
// `all_kernel_paths`).
void BM_WriteEntries(benchmark::State& state) {
    const auto base = static_cast<std::uint32_t>(state.range(0));
    const BenchmarkedPath path(state, state.range(1));
    std::vector<std::uint32_t> values;
    for (std::uint32_t k = 0; k < 248; ++k) {
        values.push_back(k * 1'613 % 400'000);
    }
    std::sort(values.begin(), values.end());
    std::vector<char> out(values.size() * entry_room + batch_slack);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        char* const end = write_entries(out.data(), base, values.data(), values.size(), Separator::spaced);
        benchmark::DoNotOptimize(out.data());
        bytes += static_cast<std::uint64_t>(end - out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_WriteEntries)->ArgsProduct({{500'000, 100'000'000}, path_indices()});

} // namespace
} // namespace abelian
