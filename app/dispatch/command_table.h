// The table of every command the front end may call: its exact name, its arguments, whether it
// runs on the main thread or as a task, and whether it announces `library-changed`. The table is
// fixed; bodies are bound to names separately (Dispatcher::bind), and a name in the table
// without a body yet is answered as an unknown command.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "dispatch/args.h"

namespace quip::app {

enum class RunsOn { Main, Task };

enum class BodyForm {
  JsonArgs,  // the body is a JSON object of arguments (possibly none)
  Raw,       // the body is raw bytes; other inputs come from x- headers
};

struct CommandInfo {
  std::string_view name;
  BodyForm form;
  std::vector<ArgSpec> args;  // JsonArgs only, in the order they are taken
  RunsOn runs;
  bool emits_library_changed;  // documented behaviour; the body decides when it actually emits
};

// All 75 commands.
std::span<const CommandInfo> command_table();

// Exact, case-sensitive lookup; nullptr for a name that no command bears.
const CommandInfo* find_command(std::string_view name);

}  // namespace quip::app
