// Entry point of the application: the shell's start-up takes over.
#include "linux/shell/run.h"

int main(int argc, char** argv) { return quip::shell::run(argc, argv); }
