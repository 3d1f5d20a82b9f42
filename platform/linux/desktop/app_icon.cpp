// Rendering of the application mark.
#include "linux/desktop/app_icon.h"

namespace quip::shell {

// Holds the application mark as SVG text and renders it to a pixbuf of a chosen size, with a plain
// square when the SVG cannot be rendered.
std::string_view app_icon_svg() {
  // Even-odd filling cuts the hole of the ring: radii 310 and 170 share the centre (500, 460),
  // since 150 + 310 = 290 + 170.
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
<rect width="1024" height="1024" rx="168" fill="#0d0d0c"/>
<path fill="#ff4419" fill-rule="evenodd" d="M500 150a310 310 0 1 0 0.1 0zM500 290a170 170 0 1 1-0.1 0z"/>
<path fill="#ff4419" d="M610 640l110-70 190 230-120 80z"/>
<path fill="#f3f1ea" d="M392 372h84v84q0 84-84 112v-52q28-14 28-60h-28zM524 372h84v84q0 84-84 112v-52q28-14 28-60h-28z"/>
</svg>
)";
}

GdkPixbuf* app_icon_pixbuf(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
  GdkPixbuf* result = nullptr;
  if (loader) {
    gdk_pixbuf_loader_set_size(loader, size, size);
    auto svg = app_icon_svg();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr);
    // Close runs even after a failed write, because a loader must be closed before its last
    // reference goes.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The loader owns this pixbuf, so the extra reference keeps it alive past the unref below.
    if (ok && gdk_pixbuf_loader_get_pixbuf(loader)) result = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    g_object_unref(loader);
  }
  if (!result) {
    result = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(result, 0x0d0d0cff);
  }
  return result;
}

}  // namespace quip::shell
