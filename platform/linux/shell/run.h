// The body of the program's entry point.
#pragma once

namespace quip::shell {

int run(int argc, char** argv);

}  // namespace quip::shell
