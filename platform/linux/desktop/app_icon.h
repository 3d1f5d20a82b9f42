// The application mark (drawn here as SVG: a dark rounded square with an orange ring-and-tail
// "Q" and a cream quotation mark) and its rendering to pixbufs for windows and the tray.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace quip::shell {

std::string_view app_icon_svg();

// A new reference to the mark rendered at size x size, or nullptr when no SVG loader exists
// (a plain drawn square then stands in).
GdkPixbuf* app_icon_pixbuf(int size);

}  // namespace quip::shell
