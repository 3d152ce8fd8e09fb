// The process entry lives in its own object so that programs with their own
// `main` (test runners, tools) can link the engine library without it.
#include "korvo/korvo.h"

int main(int argc, char** argv) { return korvo_run_process(argc, argv); }
