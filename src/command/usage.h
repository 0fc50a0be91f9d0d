// The help of --help and the short usage after a usage error. The options part of --help is
// made from the option table and the settings table, so that every option is listed.
#ifndef BRAXLE_COMMAND_USAGE_H_
#define BRAXLE_COMMAND_USAGE_H_

#include <string>

/// The text of --help.
std::string usage_text();

/// The short usage printed after a usage error, on standard error.
std::string short_usage();

#endif  // BRAXLE_COMMAND_USAGE_H_
