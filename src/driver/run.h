// The whole run of the tool: banner, argument check, re-indenting the source into a temporary
// file and putting that file in the source's place, or an error exit.
#ifndef BRAXLE_DRIVER_RUN_H_
#define BRAXLE_DRIVER_RUN_H_

/// Runs the tool on the command line `argv` (`argc` entries, the program's name first) and
/// gives the exit status: 0 after a completed run, 1 after an error exit.
int run_braxle(int argc, char** argv);

#endif  // BRAXLE_DRIVER_RUN_H_
