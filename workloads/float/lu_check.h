// LU validation: solves the workload's fixed system once and compares the
// solution with the expected values built into the program and with the
// system's exact solution, within tolerances derived from its conditioning.
#pragma once

#include <cstddef>
#include <vector>

#include "workloads/check_support.h"
#include "workloads/float/lu.h"

struct LuCheckOutput {
  std::vector<double> solution;  // lu_order values from the timed pass
  std::vector<double> exact;     // the solution the system was built around
};

// One timed pass of one copy of the generated system (the generator is reset
// as in a run); the generator, the parameter records and row_scale_factors
// are left as found.
void check_lu_compute(LuCheckOutput& output);
// The exact solution: the system starts as a diagonal matrix and a
// right-hand side of integers, and the row operations that follow are exact,
// so x[i] = rhs[i] / a[i][i] of the start (rounded once).
void check_lu_exact_solution(double* exact);
// Against the expected values; indices are the components.
WorstDeviation check_lu_deviation(const LuCheckOutput& output);
// Against the expected values, then the exact solution in the infinity norm.
bool check_lu_judge(const LuCheckOutput& output, char* detail, std::size_t detail_size);
bool check_lu(char* detail, std::size_t detail_size);

// The expected values, in the generated lu_expected.cpp beside this file.
extern const double lu_expected_solution[lu_order];
// The system's condition number in the infinity norm, ||A|| ||A^-1||.
extern const double lu_condition_number;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues lu_check_values;
