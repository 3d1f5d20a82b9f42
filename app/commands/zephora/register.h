// Registration of the Zephora sign-in and fetch commands: zephora_request_code, zephora_verify,
// zephora_adopt, zephora_forget and zephora_get. They reach the managed ZephoraSession
// (core/zephora/session.h), never the library.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_zephora_commands(Dispatcher& dispatcher);

}  // namespace quip::app
