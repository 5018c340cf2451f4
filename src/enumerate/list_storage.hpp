/// @file list_storage.hpp
/// @brief Lists of lists that change their length from one use to the next
///        without giving up the storage of the inner lists.
#pragma once

#include <abelian/common.hpp>

#include <cstddef>
#include <utility>

namespace abelian {

/// Gives `lists` exactly `count` entries. Entries beyond `count` move to
/// `spare` instead of being destroyed, and new entries are taken from
/// `spare` first. `spare` is a stack filled from the last position down and
/// emptied from the lowest position up, so every position always gets back
/// the same list, with the room it was given there before. The contents of
/// the entries are left to the caller.
inline void resize_keeping_storage(IntListList& lists, IntListList& spare, std::size_t count) {
    while (lists.size() > count) {
        spare.push_back(std::move(lists.back()));
        lists.pop_back();
    }
    while (lists.size() < count) {
        if (spare.empty()) {
            lists.emplace_back();
        } else {
            lists.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
}

} // namespace abelian
