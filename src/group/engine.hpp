/// @file engine.hpp
/// @brief The steps of the structured element-set engine, each one function
///        that a test can run on its own: plan the primes, build the lower
///        boxes, collect the row groups, emit the rows in order.
///
/// A code is a lower part, the digits of the smallest prime, plus the lower
/// group order times a row, the digits of the other primes. The last step
/// hands the set to a visitor in pieces, `visit(offset, lower_codes, count)`
/// standing for the codes offset + lower_codes[k], k < count; the pieces
/// come in increasing order. No step needs memory that grows with the set or
/// with the group order: the lists are bounded by `EngineLimits`, and rows
/// and merged lower boxes are put in order through bitmaps over a window of
/// positions that moves along the range, or, where the rows are few, by
/// sorting them as keys; the codes of a lower part of at most a word go
/// through one bitmap over a group of at most 2^20 codes.
#pragma once

#include <abelian/group.hpp>

#include "group/bitmap.hpp"
#include "group/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace abelian {

using ElementSetStorage = ElementSetWorkspace::Storage;

// n < 2^31 has at most 9 distinct primes (2 * 3 * ... * 23 * 29 > 2^31), at
// most 30 cyclic factors, and every exponent is at most 30.
inline constexpr std::size_t max_primes = 9;
inline constexpr std::size_t max_factors = 31;
inline constexpr std::size_t exponent_slots = 32;
// A prime whose marked part is a and which has t parts contributes at most
// a * (t - 1) progressions over all m; with a + t - 1 <= 30 that is 225.
inline constexpr std::size_t max_plan_progressions = 256;
// Row groups are numbered in 16 bits. There is at most one group per vector
// of exponents, so at most as many as n < 2^31 has divisors: 1,600.
inline constexpr std::size_t max_row_groups = std::size_t{1} << 16;
// Keys of rows sorted by insertion up to this many; more by std::sort.
inline constexpr std::size_t max_single_rows = 64;
// Up to this many they go straight to their ranks.
inline constexpr std::size_t max_ranked_rows = 16;
// The positions (rows, or lower codes) of one window through which rows and
// merged lower boxes are put in order: a bitmap of 16 KiB and an owner of two
// bytes per row, 256 KiB, per workspace, whatever the group order. Large
// enough that the rows of most orders below 10^6 fit in one window, where
// each group is marked whole instead of walked, and that a dense set fills a
// window with many rows for each pass over the groups; small enough to stay
// in the second-level cache.
inline constexpr std::size_t window_positions = std::size_t{1} << 17;
static_assert(window_positions % 4096 == 0, "a window is whole summary words of its bitmap");

/// What one call may keep as lists, whatever the size of its set.
struct EngineLimits {
    /// The longest list of a lower box; a larger box keeps its outer digits
    /// as progressions and is handed out one list at a time.
    std::size_t block_codes = std::size_t{1} << 14;
    /// The most codes of merged lower boxes kept as lists; merged boxes
    /// beyond that are read from the lower bitmap whenever a row needs them.
    std::size_t merged_codes = std::size_t{1} << 20;
    /// The most codes in one piece read from the lower bitmap (at least 64).
    std::size_t piece_codes = std::size_t{1} << 12;
    /// The positions of one window of rows or lower codes, from 1 up to
    /// `window_positions`; smaller only to make small orders cross windows.
    std::size_t window = window_positions;
    /// The most rows of a set too wide for one window that are put in order
    /// by sorting them rather than through windows: few rows scattered over
    /// a wide range cost a sort less than the walks of the windows.
    std::size_t sorted_rows = 512;
    /// The largest group order whose sets are marked code by code in one
    /// bitmap over the whole group, where the lower part is at most a word
    /// of 64 codes, instead of going out row by row; 0 for none. Rows of so
    /// few codes each cost more as pieces than as marks.
    std::size_t code_window = std::size_t{1} << 20;
};

/// Read access to the per-factorization tables of a workspace.
class PrimeTables {
public:
    explicit PrimeTables(const ElementSetStorage& storage) : powers_(storage.powers.data()) {}

    [[nodiscard]] std::int64_t power(std::size_t i, std::int32_t t) const { return powers_[slot(i, t)]; }

    /// The powers of prime i from p^0 on.
    [[nodiscard]] const std::int64_t* powers_of(std::size_t i) const { return powers_ + slot(i, 0); }

    static std::size_t slot(std::size_t i, std::int32_t t) {
        assert(i < max_primes && t >= 0 && static_cast<std::size_t>(t) < exponent_slots);
        return i * exponent_slots + static_cast<std::size_t>(t);
    }

private:
    const std::int64_t* powers_;
};

/// What prime i contributes to the box of a vector with m_i = m >= 1.
struct ExponentPlan {
    std::int64_t marked_scale; // p^(a - m) times the marked factor's place value
    std::int64_t row_scale;    // the same in rows, for every prime but the smallest
    std::int64_t size;         // product of the progression counts
    std::size_t first;         // its progressions, in ascending digit order
    std::size_t count;
};

/// A prime of the type and the factor that the selector marks on it.
struct PrimePlan {
    std::int32_t marked_part;   // a_p, or 0 when no factor of p is marked
    std::size_t first_exponent; // plan of m = 1; m = 2 follows, and so on
};

/// Everything that the set of one selector is built from, made from the
/// type and the selector alone. Only the entries below the counts are set.
struct SelectorPlan {
    std::size_t prime_count;
    std::int64_t lower_prime; // the smallest prime
    std::int64_t lower_size;  // its part of the group order: codes per row
    std::int64_t row_count;
    /// Index steps of the exponent vectors in the units table: the
    /// exponents of the factorization, the first prime's turning fastest.
    std::array<std::size_t, max_primes> vector_strides;
    std::array<PrimePlan, max_primes> primes;
    std::array<ExponentPlan, max_factors> exponents;
    std::array<Progression, max_plan_progressions> progressions;
    std::size_t exponent_count;
    std::size_t progression_count;
    /// The progressions of the smallest prime, which come first.
    std::size_t lower_progression_count;

    /// Whether every box of rows is a single row: no other prime has a
    /// free digit.
    [[nodiscard]] bool single_rows() const { return progression_count == lower_progression_count; }

    [[nodiscard]] const ExponentPlan& exponent(std::size_t i, std::int32_t m) const {
        assert(m >= 1 && m <= primes[i].marked_part);
        return exponents[primes[i].first_exponent + static_cast<std::size_t>(m - 1)];
    }
};

/// Makes the powers of a factorization, unless the workspace already holds
/// them: all that a plan needs.
void prepare_powers(const Factorization& factorization, ElementSetStorage& storage);

/// Makes the powers, inverses and units of a factorization, unless the
/// workspace already holds them: all that the set of a plan needs.
void prepare_tables(const Factorization& factorization, ElementSetStorage& storage);

/// Step 1, plan the primes: per prime the marked factor, and for every m
/// from 1 to its marked part the marked digit's scale and the progressions
/// of the free digits. Needs the tables of the factorization.
void plan_selector(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                   const SelectorVector& selector, const ElementSetStorage& storage, SelectorPlan& plan);

/// The size of the planned set: a box per vector of exponents, the boxes
/// disjoint, so the sum over vectors of products of progression counts.
[[nodiscard]] std::int64_t planned_set_size(const SelectorPlan& plan);

/// Step 2, the lower boxes: for every m_0 from 0 to the smallest prime's
/// marked part, the sorted combinations of its free digits (m_0 = 0: the
/// code 0), as lower box m_0. Clears the lists of an earlier call.
void build_lower_boxes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage);

/// Step 3, the row groups: for every vector of the other primes' exponents,
/// the distinct row boxes of the different m_0, each with the lower box
/// that its rows carry; several m_0 with one row box share a merged lower
/// box. Needs the lower boxes.
void collect_row_groups(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage);

/// Puts keys that differ in increasing order: where the processor has the
/// vector instructions and they are at most `max_single_rows`, by
/// `rank_keys_vector`, otherwise as `sort_keys_portable` does.
void sort_keys(std::uint64_t* keys, std::size_t count);

/// Ranks for a few keys that differ, insertion for some more, std::sort
/// beyond.
void sort_keys_portable(std::uint64_t* keys, std::size_t count);

#if ABELIAN_VECTOR_KERNELS
/// Up to `max_single_rows` keys that differ, each straight to its rank, the
/// number of keys below it, counted for eight keys at a time against every
/// key in turn: no branch that follows the keys, and so few keys that the
/// count of comparisons does not matter.
ABELIAN_VECTOR_TARGET void rank_keys_vector(std::uint64_t* keys, std::size_t count);
#endif

/// What `sort_single_rows` returns when it leaves the rows to the groups.
inline constexpr std::size_t rows_left_to_groups = std::numeric_limits<std::size_t>::max();

/// Steps 3 and 4 in one when the plan's rows are single, without groups:
/// the row of every vector of exponents into the single rows, with its code
/// offset and lower box, and the keys (row, index) of those rows into the
/// row keys, in increasing order. Several boxes may share a row; then their
/// lower boxes are merged as the row goes out. Returns the number of rows,
/// or `rows_left_to_groups` when a lower box is not a plain list, or when
/// rows are shared and the lower part is wider than a window or than the
/// merged codes that the limits allow. Needs the lower boxes.
std::size_t sort_single_rows(const SelectorPlan& plan, const EngineLimits& limits,
                             ElementSetStorage& storage);

/// Merges the lower boxes of the `count` sorted rows from `keys`, which
/// share one row, into a list that starts at the end of the lower codes in
/// use; returns its length.
std::size_t merge_shared_row(const SelectorPlan& plan, const std::uint64_t* keys, std::size_t count,
                             ElementSetStorage& storage);

/// Hands out the rows that `sort_single_rows` put in order; false, with
/// nothing handed out, when it left them to the groups.
template <typename Visit>
bool emit_sorted_single_rows(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                             Visit& visit) {
    const std::size_t count = sort_single_rows(plan, limits, storage);
    if (count == rows_left_to_groups) {
        return false;
    }
    const std::uint64_t* const keys = storage.row_keys.data();
    const SingleRow* const rows = storage.single_rows.data();
    const LowerBox* const boxes = storage.lower_boxes.data();
    for (std::size_t k = 0; k < count;) {
        const std::uint64_t row = keys[k] >> 16;
        std::size_t shared = 1;
        while (k + shared < count && keys[k + shared] >> 16 == row) {
            ++shared;
        }
        if (shared == 1) {
            const SingleRow& single = rows[keys[k] & 0xFFFF];
            const LowerBox& box = boxes[single.lower_box];
            visit(single.offset, storage.lower_codes.data() + box.first_code, box.block_count);
        } else {
            const std::size_t length = merge_shared_row(plan, keys + k, shared, storage);
            visit(static_cast<std::int64_t>(row) * plan.lower_size,
                  storage.lower_codes.data() + storage.lower_used, length);
        }
        k += shared;
    }
    return true;
}

/// The positions of a window over `positions` rows or lower codes: the
/// limits' window, or the whole range when that is shorter.
inline std::int64_t window_over(std::int64_t positions, const EngineLimits& limits) {
    assert(limits.window >= 1 && limits.window <= window_positions);
    return std::min(positions, static_cast<std::int64_t>(limits.window));
}

/// What a walk returns when it has no position left.
inline constexpr std::int64_t walk_done = std::numeric_limits<std::int64_t>::max();

/// Moves `start` one step of an odometer over `count` progressions, the
/// first turning fastest; false, with every index back at 0, after the last
/// step.
inline bool step_odometer(const Progression* digits, std::int64_t* index, std::size_t count,
                          std::int64_t& start) {
    for (std::size_t d = 0; d < count; ++d) {
        start += digits[d].stride;
        if (++index[d] < digits[d].count) {
            return true;
        }
        start -= digits[d].stride * digits[d].count;
        index[d] = 0;
    }
    return false;
}

/// Visits the positions of `walk` from where it stands while they lie below
/// `end`, and returns the first position at or past `end`, where the walk
/// then stands, or `walk_done` once it has none left. The positions are
/// start + inner_offset(k) for k below `inner_count`, at every step of the
/// odometer over the `outer` progressions, whose indexes are `outer_index`.
/// They come in increasing order when the inner offsets increase and each
/// outer stride lies above everything that the faster digits add, as when
/// the progressions are digits in ascending order.
template <typename InnerOffset, typename Visit>
std::int64_t resume_walk(Walk& walk, std::int64_t inner_count, InnerOffset inner_offset,
                         const Progression* outer, std::int64_t* outer_index, std::size_t outer_count,
                         std::int64_t end, Visit&& visit) {
    assert(inner_count >= 1);
    if (walk.start == walk_done) {
        return walk_done;
    }
    // In locals while the walk runs: the visitor's stores might otherwise
    // make the compiler read them again after every position.
    std::int64_t start = walk.start;
    std::int64_t k = walk.inner;
    while (true) {
        if (start + inner_offset(inner_count - 1) < end) {
            // The rest of the run lies below the end: no test per position.
            for (; k < inner_count; ++k) {
                visit(start + inner_offset(k));
            }
        } else {
            for (; k < inner_count; ++k) {
                const std::int64_t position = start + inner_offset(k);
                if (position >= end) {
                    walk.start = start;
                    walk.inner = k;
                    return position;
                }
                visit(position);
            }
        }
        k = 0;
        if (!step_odometer(outer, outer_index, outer_count, start)) {
            walk.start = walk_done;
            return walk_done;
        }
    }
}

/// Starts the walks of the members of the merged lower box `box` at their
/// first codes; returns the smallest of those.
std::int64_t start_member_walks(const LowerBox& box, ElementSetStorage& storage);

/// Marks the members' codes from `first` to below first + window in the
/// lower bitmap, at their distance from `first`, and moves the walks past
/// them; returns the smallest code left, or `walk_done`.
std::int64_t mark_member_window(const LowerBox& box, std::int64_t first, std::int64_t window,
                                ElementSetStorage& storage);

/// Marks every code of the members of the merged lower box `box` in the
/// lower bitmap, which covers the whole lower part.
void mark_merged_box(const LowerBox& box, ElementSetStorage& storage);

/// Merges the members of `box` in windows of `window` codes, in increasing
/// order: each window starts at the smallest code not yet marked, so that
/// none is empty, and once it is marked in the lower bitmap, `take(first)`
/// reads it, `first` being its first code, and must leave the bitmap clear.
template <typename Take>
void merge_members(const LowerBox& box, std::int64_t window, ElementSetStorage& storage, Take&& take) {
    std::int64_t first = start_member_walks(box, storage);
    while (first != walk_done) {
        const std::int64_t next = mark_member_window(box, first, window, storage);
        take(first);
        first = next;
    }
}

/// Writes the keys (row base, group index) of groups that are each a single
/// row to `keys` in increasing order, by ranks, insertion or std::sort.
void sort_row_keys(const std::vector<RowGroup>& groups, std::vector<std::uint64_t>& keys);

/// Marks the rows of every group in the row bitmap, which covers every row,
/// and records each row's group; returns the summary words to read.
std::size_t mark_all_rows(const SelectorPlan& plan, ElementSetStorage& storage);

/// Starts a walk through the rows of every group, at its row base, and a
/// heap of the groups by their next rows in `row_keys`; sizes the row
/// bitmap and the owners for windows of `window` rows and returns the
/// bitmap's summary words.
std::size_t start_row_walks(std::int64_t window, ElementSetStorage& storage);

/// The first row of the next window: the smallest row not yet marked.
inline std::int64_t next_window_row(const ElementSetStorage& storage) {
    assert(!storage.row_keys.empty());
    return static_cast<std::int64_t>(storage.row_keys.front() >> 16);
}

/// Puts the rows of every group, as keys (row, group), into the row keys in
/// increasing order, when they are at most `limit`; false otherwise.
bool sort_group_rows(std::size_t limit, ElementSetStorage& storage);

/// Marks the rows from `first` to below first + window of every group whose
/// walk has reached them, at their distance from `first`, with the group as
/// the owner of each; moves those walks on, and drops the ones that are
/// done from the heap.
void mark_row_window(std::int64_t first, std::int64_t window, ElementSetStorage& storage);

/// Calls `visit` for every code base + sum of k_d * digits[d].stride with
/// 0 <= k_d < digits[d].count, digits[0] turning fastest. When the strides
/// belong to ascending digit positions, the codes come in increasing order.
template <typename Visit>
void for_each_code(std::int64_t base, const Progression* digits, std::size_t count, Visit&& visit) {
    assert(count <= max_factors);
    if (count == 0) {
        visit(base);
        return;
    }
    const Progression inner = digits[0];
    std::array<std::int64_t, max_factors> index;
    std::fill_n(index.begin(), count, 0);
    std::int64_t start = base;
    while (true) {
        std::int64_t code = start;
        for (std::int64_t k = 0; k < inner.count; ++k, code += inner.stride) {
            visit(code);
        }
        // Odometer over the outer digits.
        std::size_t d = 1;
        for (; d < count; ++d) {
            start += digits[d].stride;
            if (++index[d] < digits[d].count) {
                break;
            }
            start -= digits[d].stride * digits[d].count;
            index[d] = 0;
        }
        if (d == count) {
            return;
        }
    }
}

/// Room for one piece of up to `capacity` codes read from a bitmap, with
/// the spare entry that `write_word_codes` needs.
inline std::int32_t* piece_room(ElementSetStorage& storage, std::size_t capacity) {
    if (storage.piece.size() < capacity + 1) {
        storage.piece.resize(capacity + 1);
    }
    return storage.piece.data();
}

/// Hands the codes of lower boxes, moved by an offset, to a visitor. A
/// merged box that is not a list is merged again, window by window, for
/// every row that needs it; when the whole lower part fits in one window it
/// is merged once and stays marked while the following rows need it too.
class LowerBoxReader {
public:
    LowerBoxReader(ElementSetStorage& storage, const SelectorPlan& plan, const EngineLimits& limits)
        : storage_(storage),
          lower_size_(plan.lower_size),
          window_(window_over(plan.lower_size, limits)),
          piece_capacity_(limits.piece_codes) {
        assert(piece_capacity_ >= word_bits);
    }

    /// The lower codes of one row of `group`, the row's code offset being
    /// `offset`; a plain list goes out at once.
    template <typename Visit>
    void emit_row(const RowGroup& group, std::int64_t offset, Visit& visit) {
        if (group.code_count != 0) {
            visit(offset, storage_.lower_codes.data() + group.first_code, group.code_count);
            return;
        }
        emit(group.lower_box, offset, visit);
    }

    template <typename Visit>
    void emit(std::size_t box_index, std::int64_t offset, Visit& visit) {
        const LowerBox& box = storage_.lower_boxes[box_index];
        if (box.member_count != 0) {
            emit_merged(box_index, offset, visit);
            return;
        }
        const std::int32_t* const block = storage_.lower_codes.data() + box.first_code;
        if (box.outer_count == 0) {
            visit(offset, block, box.block_count);
            return;
        }
        for_each_code(offset, storage_.outer_progressions.data() + box.first_outer, box.outer_count,
                      [&](std::int64_t start) { visit(start, block, box.block_count); });
    }

    /// Leaves the lower bitmap clear.
    void release() {
        if (held_ != no_box) {
            clear_marked(storage_.lower_bitmap, summary_words_);
            held_ = no_box;
        }
    }

private:
    static constexpr std::size_t no_box = ~std::size_t{0};

    template <typename Visit>
    void emit_merged(std::size_t box_index, std::int64_t offset, Visit& visit) {
        auto to_visit = [&](const std::int32_t* codes, std::size_t count) {
            visit(offset, codes, count);
        };
        PieceReader pieces(piece_room(storage_, piece_capacity_), piece_capacity_, to_visit);
        const LowerBox& box = storage_.lower_boxes[box_index];
        if (lower_size_ <= window_) [[likely]] {
            if (held_ != box_index) {
                release();
                summary_words_ = reserve_bits(storage_.lower_bitmap, window_);
                mark_merged_box(box, storage_);
                held_ = box_index;
            }
            pieces.read(storage_.lower_bitmap, summary_words_, 0);
        } else {
            const std::size_t summary_words = reserve_bits(storage_.lower_bitmap, window_);
            merge_members(box, window_, storage_, [&](std::int64_t first) {
                pieces.take(storage_.lower_bitmap, summary_words, static_cast<std::int32_t>(first));
            });
        }
        pieces.finish();
    }

    ElementSetStorage& storage_;
    std::int64_t lower_size_;
    std::int64_t window_;
    std::size_t piece_capacity_;
    std::size_t summary_words_ = 0;
    std::size_t held_ = no_box;
};

/// Hands out the rows of groups that all carry plain lists: then the loops
/// over rows hold nothing but the visitor.
struct PlainListReader {
    const std::int32_t* lower_codes;

    template <typename Visit>
    void emit_row(const RowGroup& group, std::int64_t offset, Visit& visit) const {
        visit(offset, lower_codes + group.first_code, group.code_count);
    }
};

/// Step 4 when every group is a single row, as when each other prime has a
/// single cyclic factor: sorts the rows directly.
template <typename Reader, typename Visit>
void emit_single_rows(const SelectorPlan& plan, ElementSetStorage& storage, Reader& reader, Visit& visit) {
    const std::vector<RowGroup>& groups = storage.groups;
    sort_row_keys(groups, storage.row_keys);
    const std::uint64_t* const keys = storage.row_keys.data();
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const RowGroup& group = groups[keys[k] & 0xFFFF];
        reader.emit_row(group, group.row_base * plan.lower_size + group.lower_base, visit);
    }
}

/// Step 4 otherwise: marks the rows of every group in a window of rows,
/// remembering which group each row is in, then reads them in increasing
/// order. When one window holds every row, each group is marked whole;
/// otherwise a few rows are sorted, and more walk in increasing order,
/// group by group, window by window, where a window starts at the smallest
/// row left, so that the empty stretches of a sparse set cost nothing.
template <typename Reader, typename Visit>
void emit_marked_rows(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                      Reader& reader, Visit& visit) {
    const std::int64_t window = window_over(plan.row_count, limits);
    const RowGroup* const groups = storage.groups.data();
    const std::int64_t lower_size = plan.lower_size;
    // One window holds every row at the bounds that matter; the hint keeps
    // the compiler from making that path pay for the windows' code.
    if (plan.row_count <= window) [[likely]] {
        const std::size_t summary_words = mark_all_rows(plan, storage);
        const std::uint16_t* const owners = storage.owners.data();
        take_marked(storage.row_bitmap, summary_words, [&](std::int64_t row) {
            const RowGroup& group = groups[owners[row]];
            reader.emit_row(group, row * lower_size + group.lower_base, visit);
        });
        return;
    }
    if (sort_group_rows(limits.sorted_rows, storage)) {
        for (const std::uint64_t key : storage.row_keys) {
            const RowGroup& group = groups[key & 0xFFFF];
            reader.emit_row(group, static_cast<std::int64_t>(key >> 16) * lower_size + group.lower_base,
                            visit);
        }
        return;
    }
    const std::size_t summary_words = start_row_walks(window, storage);
    const std::uint16_t* const owners = storage.owners.data();
    while (!storage.row_keys.empty()) {
        const std::int64_t first = next_window_row(storage);
        mark_row_window(first, window, storage);
        take_marked(storage.row_bitmap, summary_words, [&](std::int64_t position) {
            const RowGroup& group = groups[owners[position]];
            reader.emit_row(group, (first + position) * lower_size + group.lower_base, visit);
        });
    }
}

/// Step 4 with one kind of reader.
template <typename Reader, typename Visit>
void emit_rows_through(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                       bool single_rows, Reader& reader, Visit& visit) {
    if (single_rows) {
        emit_single_rows(plan, storage, reader, visit);
    } else {
        emit_marked_rows(plan, limits, storage, reader, visit);
    }
}

/// Whether a set goes out through `emit_marked_codes`: the lower part fits
/// a word, the group order the code window, and the set has rows of more
/// than one box (single rows are few and cheaper sorted). Needs the lower
/// boxes.
bool marks_whole_codes(const SelectorPlan& plan, const EngineLimits& limits,
                       const ElementSetStorage& storage);

/// Steps 3 and 4 in one for a narrow lower part: marks every code of every
/// box in the code bitmap, over the codes of the whole group, a row's lower
/// codes at once as a mask of bits; returns the blocks of 64 words to read.
std::size_t mark_all_codes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage);

/// Hands out the codes that `mark_all_codes` marked, in increasing order,
/// in pieces of at most the limits' piece codes, each with the offset 0.
template <typename Visit>
void emit_marked_codes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                       Visit& visit) {
    const std::size_t blocks = mark_all_codes(plan, limits, storage);
    auto to_visit = [&visit](const std::int32_t* codes, std::size_t count) {
        visit(0, codes, count);
    };
    PieceReader pieces(piece_room(storage, limits.piece_codes), limits.piece_codes, to_visit);
    pieces.take(storage.code_bitmap, blocks, 0);
    pieces.finish();
}

/// Step 4, emit the rows in increasing order, each with its lower codes.
template <typename Visit>
void emit_rows(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
               Visit& visit) {
    bool single_rows = true;
    bool plain_lists = true;
    for (const RowGroup& group : storage.groups) {
        single_rows = single_rows && group.progression_count == 0;
        plain_lists = plain_lists && group.code_count != 0;
    }
    if (plain_lists) {
        PlainListReader reader{storage.lower_codes.data()};
        emit_rows_through(plan, limits, storage, single_rows, reader, visit);
        return;
    }
    LowerBoxReader reader(storage, plan, limits);
    emit_rows_through(plan, limits, storage, single_rows, reader, visit);
    reader.release();
}

/// Steps 2 to 4 for a planned set. A call that an exception cut short may
/// have left marks in the bitmaps; this one clears them first.
template <typename Visit>
void emit_planned_set(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                      Visit& visit) {
    if (storage.bitmaps_in_use) {
        clear_all(storage.lower_bitmap);
        clear_all(storage.row_bitmap);
        clear_all(storage.code_bitmap);
    }
    storage.bitmaps_in_use = true;
    build_lower_boxes(plan, limits, storage);
    if (plan.single_rows() && emit_sorted_single_rows(plan, limits, storage, visit)) {
        storage.bitmaps_in_use = false;
        return;
    }
    if (marks_whole_codes(plan, limits, storage)) {
        emit_marked_codes(plan, limits, storage, visit);
        storage.bitmaps_in_use = false;
        return;
    }
    collect_row_groups(plan, limits, storage);
    emit_rows(plan, limits, storage, visit);
    storage.bitmaps_in_use = false;
}

/// Hands the set of `selector_elements` to `visit` in increasing order, in
/// pieces `visit(offset, lower_codes, count)`, without building it.
template <typename Visit>
void visit_selector_elements(const Factorization& factorization, const AbelianType& type,
                             const PlaceValues& values, const SelectorVector& selector,
                             ElementSetWorkspace& workspace, Visit&& visit, const EngineLimits& limits = {}) {
    if (values.back() <= 1) {
        return;
    }
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(factorization, storage);
    SelectorPlan plan;
    plan_selector(factorization, type, values, selector, storage, plan);
    emit_planned_set(plan, limits, storage, visit);
}

/// out[k] = offset + codes[k] for k below count: the hot loop of the whole
/// engine, written so that the compiler can do it four or eight at a time.
inline void add_to_each(const std::int32_t* __restrict codes, std::size_t count, std::int32_t offset,
                        std::int32_t* __restrict out) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        out[k] = offset + codes[k];
        out[k + 1] = offset + codes[k + 1];
        out[k + 2] = offset + codes[k + 2];
        out[k + 3] = offset + codes[k + 3];
    }
    for (; k < count; ++k) {
        out[k] = offset + codes[k];
    }
}

/// A visitor that writes the pieces one after another into a list sized
/// beforehand.
struct AppendCodes {
    std::int32_t* out;

    void operator()(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
        add_to_each(codes, count, static_cast<std::int32_t>(offset), out);
        out += count;
    }
};

} // namespace abelian
