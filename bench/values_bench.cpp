/// @file values_bench.cpp
/// @brief Benchmarks of the types as values: `describe_order`, the yardstick
///        of the Python package's `types()`, and the stream of types that
///        its `iter_types()` reads, drained by a reader that takes every
///        type over as the package does.

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include "pipeline/range_report.hpp"
#include "values/type_stream.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace abelian {
namespace {

void BM_DescribeOrder(benchmark::State& state) {
    // Every type of the order with its sets, on the calling thread; the
    // table is made once, as a caller that analyses many orders keeps it.
    const auto n = static_cast<std::int32_t>(state.range(0));
    PrimeTable table = prime_table_for(n);
    std::size_t codes = 0;
    for (auto _ : state) {
        const std::vector<TypeAnalysis> types = describe_order(n, table);
        codes = 0;
        for (const TypeAnalysis& type : types) {
            for (const IntList& set : type.sets) {
                codes += set.size();
            }
        }
        benchmark::DoNotOptimize(codes);
    }
    state.counters["codes"] = static_cast<double>(codes);
}
BENCHMARK(BM_DescribeOrder)->Arg(1'000'000)->Arg(720'720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TypeStream(benchmark::State& state) {
    // The reported types of the orders first to last with their sets, from
    // `workers` threads; the reader copies each type's small numbers, takes
    // its block of codes over and gives the blocks back a batch later, as
    // the Python package's objects do.
    TypeStreamSettings settings;
    const auto first = static_cast<std::int32_t>(state.range(0));
    const auto last = static_cast<std::int32_t>(state.range(1));
    settings.workers = static_cast<unsigned>(state.range(2));
    settings.records.sets = state.range(3) != 0;
    std::size_t types = 0;
    for (auto _ : state) {
        TypeStream stream(first, last, settings);
        TypeBatch batch;
        std::vector<std::int32_t*> taken;
        types = 0;
        while (stream.next(batch, std::chrono::milliseconds(20)) != TypeStream::Next::end) {
            stream.give_back(taken);
            taken.clear();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const TypeView type = batch.type(i);
                const auto values = std::make_unique_for_overwrite<std::int32_t[]>(type.values().size());
                std::memcpy(values.get(), type.values().data(), type.values().size_bytes());
                benchmark::DoNotOptimize(values.get());
                if (std::int32_t* const codes = batch.take_codes(i)) {
                    benchmark::DoNotOptimize(codes);
                    taken.push_back(codes);
                }
                ++types;
            }
        }
        stream.give_back(taken);
    }
    state.counters["types"] = static_cast<double>(types);
}
BENCHMARK(BM_TypeStream)
    ->ArgNames({"first", "last", "workers", "sets"})
    ->Args({2, 100'000, 8, 1})
    ->Args({2, 100'000, 8, 0})
    ->Args({2, 100'000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace abelian
