// quorvex-compare --run: the paired comparison's command line.
#pragma once

// Whether the arguments ask for a paired comparison (--run before any --).
bool paired_requested(int argc, char** argv);

// Parses the options, runs the comparison and writes its outputs; returns
// the exit status.
int paired_main(int argc, char** argv);
