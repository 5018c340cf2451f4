/// @file abelian.hpp
/// @brief Everything the abelian-sets library offers, in one header.
///
/// The subsystems, from the bottom up: the shared list types, the prime table
/// and factorization, the enumerators of types and selectors, the group
/// arithmetic and element sets, the report printer, and the analysis of one
/// order.
#pragma once

#include <abelian/analysis.hpp>
#include <abelian/common.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>
#include <abelian/report.hpp>
#include <abelian/version.hpp>
