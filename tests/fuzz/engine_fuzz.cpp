// Fuzz target: the structured element sets against the direct definition,
// their count, and the same sets in pieces under limits so tight that every
// large-set path of the engine runs, windows of rows and lower codes too.
//
// The input picks a bound on the order (2^8 to 2^20, most of them small so
// that they check quickly), a factorization over the primes 2 to 13 with exponents up
// to 8 within it, one of its types and one of that type's selectors. The
// workspace is kept from one input to the next, as the program keeps it from
// one order to the next.

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>

#include "group/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int32_t primes[] = {2, 3, 5, 7, 11, 13};

/// Collects the codes of the pieces.
struct CollectCodes {
    std::vector<std::int32_t>* codes;

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) const {
        for (std::size_t k = 0; k < count; ++k) {
            codes->push_back(static_cast<std::int32_t>(offset + lower_codes[k]));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace abelian;
    static ElementSetWorkspace workspace;
    constexpr std::size_t prime_bytes = sizeof primes / sizeof primes[0];
    if (size < prime_bytes + 4) {
        return 0;
    }
    // Mostly orders up to 2^13, which check quickly; one input in eight may
    // go up to 2^20.
    const int bits = data[0] < 224 ? 8 + data[0] % 6 : 8 + data[0] % 13;
    const std::int64_t largest_order = std::int64_t{1} << bits;
    ++data;

    Factorization factorization;
    std::int64_t n = 1;
    for (std::size_t i = 0; i < prime_bytes; ++i) {
        const std::int32_t exponent = data[i] % 9;
        std::int64_t power = 1;
        for (std::int32_t k = 0; k < exponent; ++k) {
            power *= primes[i];
        }
        if (exponent == 0 || n * power > largest_order) {
            continue;
        }
        n *= power;
        factorization.push_back(primes[i]);
        factorization.push_back(exponent);
    }
    if (factorization.empty()) {
        return 0;
    }

    AbelianTypeList types;
    enumerate_types(factorization, types);
    const std::size_t type_pick = static_cast<std::size_t>(data[prime_bytes]) << 8 | data[prime_bytes + 1];
    const AbelianType& type = types[type_pick % types.size()];
    IntListList selectors;
    enumerate_selectors(type, selectors);
    const SelectorVector& selector = selectors[data[prime_bytes + 2] % selectors.size()];

    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(factorization, type, orders);
    place_values(orders, values);
    CoorderTable coorders;
    coorder_table(orders, values, coorders);
    ElementSet expected;
    matching_elements(orders, values, coorders, selector, expected);

    ElementSet set(size % 7, -1); // stale content of varying length
    selector_elements(factorization, type, values, selector, set, workspace);
    if (set != expected || selector_element_count(factorization, type, values, selector, workspace) !=
                               static_cast<std::int64_t>(expected.size())) {
        std::abort();
    }
    // Lists of a few codes, merged boxes past a budget read from the bitmap,
    // rows and lower codes in windows of 1 to 136 positions. An optional
    // byte picks them; without it, the tightest. A second one says up to
    // how many rows of a set wider than a window are sorted rather than
    // walked through the windows (up to 1,020); without it, none. A third
    // says up to which group order the codes of a narrow lower part are
    // marked whole (up to 16,320); without it, none.
    const unsigned limit_pick = size > prime_bytes + 4 ? data[prime_bytes + 3] : 0U;
    const std::size_t sorted_rows = size > prime_bytes + 5 ? std::size_t{data[prime_bytes + 4]} * 4U : 0U;
    const std::size_t code_window = size > prime_bytes + 6 ? std::size_t{data[prime_bytes + 5]} * 64U : 0U;
    const EngineLimits limits{1U + limit_pick % 16U,        limit_pick % 64U, 64,
                              1U + (limit_pick >> 4U) * 9U, sorted_rows,      code_window};
    std::vector<std::int32_t> pieces;
    visit_selector_elements(factorization, type, values, selector, workspace, CollectCodes{&pieces}, limits);
    if (pieces != expected) {
        std::abort();
    }
    return 0;
}
