// Desktop notifications through org.freedesktop.Notifications on the session bus, sent
// asynchronously; a missing notification service or a failed call is ignored.
#pragma once

#include <string>

namespace quip::shell {

void send_notification(const std::string& title, const std::string& body);

// True when a notification service owns its name on the session bus.
bool notification_service_present();

}  // namespace quip::shell
