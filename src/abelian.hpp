/// @file abelian.hpp
/// @brief Everything the abelian-sets library offers, in one header.
///
/// The subsystems, from the bottom up: the shared list types, the prime table
/// and factorization, the enumerators of types and selectors, the group
/// arithmetic and element sets, the report printer, and the program's own
/// analysis of one order and its order loop.
#pragma once

#include "common.hpp"     // IWYU pragma: export
#include "driver.hpp"     // IWYU pragma: export
#include "enumerate.hpp"  // IWYU pragma: export
#include "group.hpp"      // IWYU pragma: export
#include "primes.hpp"     // IWYU pragma: export
#include "report.hpp"     // IWYU pragma: export
