/// @file abelian.hpp
/// @brief Everything the abelian-sets library offers, in one header.
///
/// The subsystems, from the bottom up: the shared list types, the prime table
/// and factorization, the enumerators of types and selectors, the group
/// arithmetic and element sets, the report printer, and the program's own
/// analysis of one order and its order loop.
#pragma once

#include "common.hpp"
#include "driver.hpp"
#include "enumerate.hpp"
#include "group.hpp"
#include "primes.hpp"
#include "report.hpp"
