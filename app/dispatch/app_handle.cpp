// The application handle's refusal text for missing managed state.
#include "dispatch/app_handle.h"

namespace quip::app {

std::string AppHandle::missing_state_text(std::string_view command) {
  return "state not managed for command " + std::string(command) +
         ". The application must register it before serving commands.";
}

}  // namespace quip::app
