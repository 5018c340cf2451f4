// The types of ranges of orders as records from worker threads: in the
// report's order and equal to `describe_order` for every way of cutting the
// range, within the bound on the work ahead of a consumer that takes
// nothing, and stopped at once however much is left.

#include "values/type_stream.hpp"
#include "values/type_batch.hpp"

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace abelian {
namespace {

using namespace std::chrono_literals;

/// A type copied out of its batch.
struct Copied {
    IntList values;
    IntList codes;
    [[nodiscard]] TypeView view() const { return {values, codes.data()}; }
};

IntListList partitions_of(const TypeView& type) {
    IntListList partitions;
    std::size_t next = 0;
    for (const std::int32_t count : type.part_counts()) {
        const auto parts = type.parts().subspan(next, static_cast<std::size_t>(count));
        partitions.emplace_back(parts.begin(), parts.end());
        next += static_cast<std::size_t>(count);
    }
    return partitions;
}

/// The type against the analysis of the same type, field by field.
void expect_same_type(const TypeView& type, const TypeAnalysis& analysis, std::int32_t n, bool sets) {
    const std::string where = "order " + std::to_string(n);
    EXPECT_EQ(type.order(), n) << where;
    EXPECT_EQ(type.reported(), analysis.reported) << where;
    EXPECT_EQ(IntList(type.primes().begin(), type.primes().end()), analysis.primes) << where;
    EXPECT_EQ(partitions_of(type), analysis.type) << where;
    EXPECT_EQ(IntList(type.cyclic_orders().begin(), type.cyclic_orders().end()), analysis.orders) << where;
    ASSERT_EQ(type.selector_count(), analysis.selectors.size()) << where;
    ASSERT_EQ(type.has_sets(), sets) << where;
    std::size_t offset = 0;
    for (std::size_t s = 0; s < type.selector_count(); ++s) {
        EXPECT_EQ(IntList(type.selector(s).begin(), type.selector(s).end()), analysis.selectors[s]) << where;
        const auto size = static_cast<std::size_t>(type.set_sizes()[s]);
        EXPECT_EQ(size, analysis.sets[s].size()) << where << ", selector " << s;
        if (sets) {
            const auto codes = type.codes().subspan(offset, size);
            EXPECT_EQ(IntList(codes.begin(), codes.end()), analysis.sets[s]) << where << ", selector " << s;
        }
        offset += size;
    }
}

/// Every type of the stream, copied out of its batch as soon as it comes.
/// The codes of every other type are taken over, as the Python package
/// takes them, and given back at the next call; the others go back with
/// their batch.
std::vector<Copied> drain(TypeStream& stream) {
    std::vector<Copied> types;
    TypeBatch batch;
    std::vector<std::int32_t*> taken;
    while (true) {
        stream.give_back(taken);
        taken.clear();
        const TypeStream::Next next = stream.next(batch, 10ms);
        if (next == TypeStream::Next::end) {
            return types;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const TypeView type = batch.type(i);
            types.push_back({IntList(type.values().begin(), type.values().end()),
                             IntList(type.codes().begin(), type.codes().end())});
            if (i % 2 == 1) {
                if (std::int32_t* const codes = batch.take_codes(i)) {
                    taken.push_back(codes);
                }
            }
        }
    }
}

/// The analysis of every order of the range, in order, with only the
/// reported types unless all are asked for.
void expect_describes_range(const std::vector<Copied>& types, std::int32_t first, std::int32_t last,
                            const RecordOptions& options) {
    PrimeTable table;
    std::size_t next = 0;
    for (std::int32_t n = first; n <= last; ++n) {
        for (const TypeAnalysis& analysis : describe_order(n, table)) {
            if (!analysis.reported && !options.all_types) {
                continue;
            }
            ASSERT_LT(next, types.size()) << "the stream ends before order " << n;
            expect_same_type(types[next].view(), analysis, n, options.sets);
            ++next;
        }
    }
    EXPECT_EQ(next, types.size()) << "the stream goes on after order " << last;
}

struct Cutting {
    const char* name;
    unsigned workers;
    std::size_t weight_ahead;
    std::size_t batch_types;
    std::size_t batch_weight;
    double job_weight;
    std::size_t head_batches;
};

// From the defaults down to a type per batch and a weight ahead that any
// one record exceeds, where only the job waited for can go on.
const TypeStreamSettings defaults;
const Cutting cuttings[] = {
    {"defaults, one worker", 1, defaults.weight_ahead, defaults.batch_types, defaults.batch_weight,
     defaults.job_weight, defaults.head_batches},
    {"defaults, five workers", 5, defaults.weight_ahead, defaults.batch_types, defaults.batch_weight,
     defaults.job_weight, defaults.head_batches},
    {"small jobs and batches", 4, 4096, 3, 512, 300, 2},
    {"a type per batch, nothing ahead", 8, 1, 1, 1, 1, 1},
};

void PrintTo(const Cutting& cutting, std::ostream* out) {
    *out << cutting.name;
}

class Cuttings : public testing::TestWithParam<Cutting> {};

TEST_P(Cuttings, RecordsEveryTypeInTheReportsOrder) {
    const Cutting& cutting = GetParam();
    struct Range {
        std::int32_t first;
        std::int32_t last;
    };
    // Small orders, a range with orders of many types (2^10, 2^6 3^3 ...),
    // and single orders whose types are cut into parts.
    const Range ranges[] = {{1, 300}, {1000, 1100}, {5184, 5184}, {65536, 65536}, {3, 2}};
    for (const bool all_types : {false, true}) {
        for (const bool sets : {true, false}) {
            for (const Range& range : ranges) {
                SCOPED_TRACE(testing::Message()
                             << range.first << " to " << range.last << (all_types ? ", all" : "")
                             << (sets ? ", sets" : ", sizes"));
                TypeStreamSettings settings;
                settings.records = {all_types, sets};
                settings.workers = cutting.workers;
                settings.weight_ahead = cutting.weight_ahead;
                settings.batch_types = cutting.batch_types;
                settings.batch_weight = cutting.batch_weight;
                settings.job_weight = cutting.job_weight;
                settings.head_batches = cutting.head_batches;
                TypeStream stream(range.first, range.last, settings);
                expect_describes_range(drain(stream), range.first, range.last, settings.records);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TypeStream, Cuttings, testing::ValuesIn(cuttings),
                         [](const testing::TestParamInfo<Cutting>& cutting) {
                             std::string name = cutting.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

TEST(TypeStream, HoldsNoMoreThanTheBoundForAConsumerThatWaits) {
    // The orders near 10^6 with the most codes: 995,328 = 2^12 3^5 alone
    // holds 17.9 million codes in its 539 types.
    TypeStreamSettings settings;
    settings.records.all_types = true;
    settings.workers = 4;
    settings.weight_ahead = std::size_t{1} << 20;
    TypeStream stream(995000, 996000, settings);
    // Beyond the bound, each worker may hold one batch and one type more,
    // and the job waited for its own batches: none of these types holds
    // more than 2^18 codes.
    const std::size_t largest_type = std::size_t{1} << 18;
    const std::size_t bound = settings.weight_ahead +
                              settings.workers * (settings.batch_weight + largest_type) +
                              settings.head_batches * (settings.batch_weight + largest_type);
    TypeBatch batch;
    for (int taken = 0; taken < 20; ++taken) {
        // The consumer takes nothing until every worker waits for it (or
        // has finished, which the range cannot be without the bound broken).
        TypeStream::Holding holding = stream.holding();
        while (holding.idle_workers < settings.workers) {
            std::this_thread::yield();
            holding = stream.holding();
        }
        ASSERT_LE(holding.weight, bound) << "after " << taken << " batches";
        if (stream.next(batch, 1s) == TypeStream::Next::end) {
            break;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            ASSERT_LE(batch.type(i).code_count(), largest_type);
        }
    }
}

TEST(TypeStream, StopsAtOnceWhateverIsLeft) {
    // Every order below 2^31, and one order whose sets take seconds: the
    // stream ends between two types or two sets, so that both are left at
    // once (a hang fails by the test's timeout).
    struct Case {
        std::int32_t first;
        std::int32_t last;
    };
    for (const Case c : {Case{2, 2147483647}, Case{1 << 26, 1 << 26}}) {
        TypeStreamSettings settings;
        settings.records.all_types = true;
        TypeStream stream(c.first, c.last, settings);
        TypeBatch batch;
        ASSERT_EQ(stream.next(batch, 60s), TypeStream::Next::batch);
        EXPECT_FALSE(batch.empty());
    }
}

TEST(TypeStream, TakesBackBlocksOfItsOwnAndFreesOthers) {
    // Blocks taken from one stream and given to another, or given back
    // after their own stream ended: freed, neither lost nor kept (the
    // sanitizer builds see either).
    TypeStreamSettings settings;
    settings.workers = 2;
    TypeStream first(2, 3000, settings);
    std::vector<std::int32_t*> taken;
    TypeBatch batch;
    while (first.next(batch, 10ms) != TypeStream::Next::end) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            taken.push_back(batch.take_codes(i));
        }
    }
    ASSERT_GT(taken.size(), 100U);
    TypeStream second(2, 100, settings);
    second.give_back(std::span(taken).first(taken.size() / 2));
    first.give_back(std::span(taken).subspan(taken.size() / 2));
}

TEST(TypeStream, AnEmptyRangeEndsAtOnce) {
    for (const auto& [first, last] : {std::pair{10, 9}, std::pair{1, 1}, std::pair{2147483647, 1}}) {
        TypeStream stream(first, last, TypeStreamSettings{});
        TypeBatch batch;
        EXPECT_EQ(stream.next(batch, 60s), TypeStream::Next::end) << first << " to " << last;
    }
}

} // namespace
} // namespace abelian
