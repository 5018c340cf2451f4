/// @file partitions.cpp
/// @brief One step through the partitions of an integer, in reverse
///        lexicographic order.

#include <abelian/enumerate.hpp>

#include <cstddef>
#include <cstdint>

namespace abelian {

bool next_partition(Partition& partition) {
    // The rightmost part above 1 is the one to lower; the 1s after it are
    // spread out again together with the unit taken from it.
    std::size_t end = partition.size();
    while (end > 0 && partition[end - 1] == 1) {
        --end;
    }
    if (end == 0) {
        return true;
    }
    const std::size_t j = end - 1;
    const std::int32_t part = partition[j] - 1;
    auto remainder = static_cast<std::int32_t>(partition.size() - j);
    partition[j] = part;
    partition.resize(j + 1);
    // Parts no larger than the lowered one keep the list non-increasing.
    while (remainder > part) {
        partition.push_back(part);
        remainder -= part;
    }
    partition.push_back(remainder);
    return false;
}

} // namespace abelian
