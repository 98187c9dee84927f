// The run driver: defaults, arguments, banner, tests, overall indexes.
#pragma once

// The whole run. Returns the exit status of a complete run (0); fatal
// errors end the process elsewhere with status 1, the usage text with 0.
int run_benchmark(int argc, char** argv);

// The start-of-run state of every setting, record and table.
void set_run_defaults();

// Geometric means of the group products with their fixed exponents
// (0.142857 for seven integer tests, 0.33333 for three floating-point ones).
double integer_index(double integer_product);
double float_index(double float_product);
