/// @file workspace.hpp
/// @brief What an `ElementSetWorkspace` holds: the tables made once per
///        factorization and the scratch lists of one call.
#pragma once

#include <abelian/group.hpp>

#include "group/engine/bitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {

/// A digit that takes `count` values spaced `stride` apart in the code (or
/// in the row).
struct Progression {
    std::int64_t stride;
    std::int64_t count;
};

/// Where a walk through increasing positions stands, so that it can stop at
/// the end of a window and go on from there in the next: the position of its
/// innermost run's first entry (`walk_done` once it is spent), the index of
/// its next entry in that run, and where the indexes of its outer
/// progressions are kept.
struct Walk {
    std::int64_t start;
    std::int64_t inner;
    std::size_t first_index;
};

/// A sorted set of lower codes. Either a list, `block_count` codes from
/// `first_code` of the lower codes, repeated at every offset of its outer
/// progressions (none for a short list), which all lie above the list; or,
/// when `member_count` is not 0, the union of several such boxes, each moved
/// by its own marked digit, read from the lower bitmap.
struct LowerBox {
    std::size_t first_code;
    std::size_t block_count;
    std::size_t first_outer;
    std::size_t outer_count;
    std::size_t first_member;
    std::size_t member_count;
};

/// One box of a merged lower box: the box of one exponent of the smallest
/// prime, moved by that box's marked digit.
struct MergedMember {
    std::size_t box;
    std::int64_t digit;
};

/// A box of rows that all carry the same lower codes: `lower_base` plus each
/// code of the lower box `lower_box`. When that box is a plain list, its
/// `code_count` codes from `first_code` of the lower codes are named here
/// too, so that a row needs nothing else; otherwise `code_count` is 0.
struct RowGroup {
    std::int64_t row_base;
    std::size_t first_progression;
    std::size_t progression_count;
    std::int64_t lower_base;
    std::size_t lower_box;
    std::size_t first_code;
    std::size_t code_count;
};

/// A row of a set whose row boxes are all single rows, when every lower box
/// is a plain list: the code offset of the row and its lower box.
struct SingleRow {
    std::int64_t offset;
    std::size_t lower_box;
};

struct ElementSetWorkspace::Storage {
    /// The factorization that the tables below belong to; the powers come
    /// first, the rest only when a set is built (`units_ready`), since
    /// counting needs the powers alone.
    Factorization factorization;
    bool units_ready = false;
    bool single_rows_ready = false;
    /// The last factorization whose primes passed the checks of a call.
    Factorization checked_factorization;
    /// p_i^t for the i-th prime and t = 0 ... e_i.
    std::vector<std::int64_t> powers;
    /// For every vector m of exponents (m_i <= e_i, the first prime's
    /// turning fastest) and every prime i: the inverse of the product of
    /// q^m_q over the other primes, modulo p_i^m_i; 0 where m_i is 0.
    std::vector<std::int32_t> units;
    /// Scratch of the units: the product of q^r_q for every vector r of
    /// exponents, in the same order, which is every divisor of the order.
    std::vector<std::int32_t> divisors;
    /// For every vector m of exponents, the row of its box in every type
    /// whose other primes have one cyclic factor each: then every such
    /// prime's marked part is its exponent and its place value in rows is
    /// the product of the prime powers between it and the smallest prime,
    /// whatever the selector, so that the row depends on the order alone.
    /// Made with the units when the first set of single rows needs it.
    std::vector<std::int32_t> single_row_bases;

    /// The lower boxes: first one per exponent of the smallest prime, from
    /// 0 up to its marked part, then the merged ones.
    std::vector<LowerBox> lower_boxes;
    std::vector<std::int32_t> lower_codes;
    /// The entries of `lower_codes` in use, and how many more merged lower
    /// boxes may still take as lists in this call.
    std::size_t lower_used = 0;
    std::size_t merged_room = 0;
    std::vector<Progression> outer_progressions;
    std::vector<MergedMember> members;
    std::vector<RowGroup> groups;
    std::vector<Progression> row_progressions;
    /// Where every code of a narrow lower part is marked: the code offsets
    /// of the rows that each other prime's free digits add at each of its
    /// exponents, and those of the rows of one box.
    std::vector<std::int32_t> prime_offsets;
    std::vector<std::int32_t> box_offsets;
    /// The rows of a set whose row boxes are single rows, without groups.
    std::vector<SingleRow> single_rows;
    /// A bitmap over a window of lower codes, for merging lower boxes, one
    /// over a window of rows, and one over the codes of a whole small group
    /// whose lower part is narrow; all clear between calls.
    Bitmap lower_bitmap;
    Bitmap row_bitmap;
    ByteSummaryBitmap code_bitmap;
    /// Set while a call may leave marks behind, so that a call cut short by
    /// an exception is cleaned up by the next one.
    bool bitmaps_in_use = false;
    /// For every row marked in the window, the group that it belongs to.
    std::vector<std::uint16_t> owners;
    /// Rows as keys (row, index of their group or single row) in increasing
    /// order: the rows of single rows, or the few rows of a set wider than
    /// a window; or a heap of the groups by their next rows, keyed the same
    /// way, while the rows go through windows.
    std::vector<std::uint64_t> row_keys;
    /// Room for merging sorted runs of row keys, and where the runs start.
    std::vector<std::uint64_t> merge_buffer;
    std::vector<std::size_t> run_bounds;
    /// The walk of every group through its rows, and the indexes of their
    /// outer progressions.
    std::vector<Walk> row_walks;
    std::vector<std::int64_t> row_indexes;
    /// The walks of the members of the merged lower box being merged, and
    /// the indexes of the outer progressions of every lower box.
    std::vector<Walk> member_walks;
    std::vector<std::int64_t> outer_indexes;
    /// Room for one piece of codes read from the lower bitmap.
    std::vector<std::int32_t> piece;
    /// Room for merging lower boxes as lists: at most as long as the
    /// merged lists that the limits allow.
    std::vector<std::int32_t> merge_codes;
};

using ElementSetStorage = ElementSetWorkspace::Storage;

} // namespace abelian
