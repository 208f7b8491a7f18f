/*
 * Passes the arguments unchanged to cli::main, whose result becomes the exit status.
 */
#include "lumintrope_embed/cli.hpp"

int main(int argc, char** argv) { return lumintrope_embed::cli::main(argc, argv); }
