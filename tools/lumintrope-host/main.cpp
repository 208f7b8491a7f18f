/*
 * Hands the arguments to cli::main and exits with its status.
 */
#include "lumintrope_host/cli.hpp"

int main(int argc, char** argv) { return lumintrope_host::cli::main(argc, argv); }
