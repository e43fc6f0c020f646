/*
 * Passes the arguments to cli_main, whose result is the exit status.
 */
#include <span>

#include "cli/src/cli_main.h"

int main(int argc, char** argv) {
  return gridlark::cli_main(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
