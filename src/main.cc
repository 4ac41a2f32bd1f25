/*
 * Hands the command line on to cmd::Execute, which does the work.
 */
#include "cmd/root.h"

int main(int argc, char** argv) { cmd::Execute(argc, argv); }
