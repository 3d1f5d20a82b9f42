// GTK drop handling on the web views: the drop's data is asked for before the engine sees the
// drop, and the engine's own handling of it is stopped.
#include "linux/window/drop_in.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace quip::shell {

namespace {

// A picture bigger than this is not handed to the page as data (it travels as text in a script).
constexpr size_t kMaxImageBytes = 64u << 20;

struct DropSite {
  std::function<void(DesktopDrop)> on_drop;
  GdkDragContext* pending = nullptr;  // the drop whose data was asked for
  GdkAtom target = GDK_NONE;
  int x = 0, y = 0;
};

bool offers(GdkDragContext* ctx, GdkAtom target) {
  for (GList* it = gdk_drag_context_list_targets(ctx); it; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == target) return true;
  }
  return false;
}

// The one kind of data asked for: files and links first, then a picture, then text.
GdkAtom choose_target(GdkDragContext* ctx) {
  for (const char* name : {"text/uri-list", "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"}) {
    GdkAtom a = gdk_atom_intern_static_string(name);
    if (offers(ctx, a)) return a;
  }
  for (GList* it = gdk_drag_context_list_targets(ctx); it; it = it->next) {
    GdkAtom a = GDK_POINTER_TO_ATOM(it->data);
    gchar* name = gdk_atom_name(a);
    bool image = name && std::strncmp(name, "image/", 6) == 0;
    g_free(name);
    if (image) return a;
  }
  for (const char* name : {"text/html", "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"}) {
    GdkAtom a = gdk_atom_intern_static_string(name);
    if (offers(ctx, a)) return a;
  }
  return GDK_NONE;
}

std::string selection_bytes(GtkSelectionData* sel) {
  gint len = 0;
  const guchar* data = gtk_selection_data_get_data_with_length(sel, &len);
  if (!data || len <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
}

void finish(DropSite* site) {
  if (site->pending) g_object_unref(site->pending);
  site->pending = nullptr;
  site->target = GDK_NONE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  GtkWidget* source = gtk_drag_get_source_widget(ctx);
  if (source == widget) return FALSE;  // a drag inside the page: the engine's
  if (source) {
    // The application's own drag-out (its hidden drag source) came back onto the window.
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    DesktopDrop drop;
    drop.own = true;
    drop.x = x;
    drop.y = y;
    site->on_drop(std::move(drop));
    return TRUE;
  }
  GdkAtom target = choose_target(ctx);
  if (target == GDK_NONE) {
    gtk_drag_finish(ctx, FALSE, FALSE, time);
    DesktopDrop drop;
    drop.x = x;
    drop.y = y;
    site->on_drop(std::move(drop));  // the page says what it takes
    return TRUE;
  }
  finish(site);
  site->pending = GDK_DRAG_CONTEXT(g_object_ref(ctx));
  site->target = target;
  site->x = x;
  site->y = y;
  gtk_drag_get_data(widget, ctx, target, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint,
                           guint time, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  if (ctx != site->pending || gtk_selection_data_get_target(sel) != site->target) return;  // the engine's own
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  DesktopDrop drop;
  GdkAtom target = site->target;
  gchar* name = gdk_atom_name(target);
  std::string type = name ? name : "";
  g_free(name);
  std::string bytes = selection_bytes(sel);
  if (type == "text/uri-list") {
    drop = split_uri_list(bytes);
  } else if (type.rfind("image/", 0) == 0) {
    if (bytes.size() <= kMaxImageBytes) {
      drop.image_type = type;
      drop.image = std::move(bytes);
    }
  } else if (type == "text/html") {
    // Some browsers send HTML as UTF-16 with a byte-order mark.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff && static_cast<unsigned char>(bytes[1]) == 0xfe) {
      gsize written = 0;
      if (gchar* utf8 = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE",
                                  nullptr, &written, nullptr)) {
        bytes.assign(utf8, written);
        g_free(utf8);
      }
    }
    drop.html = std::move(bytes);
  } else {
    guchar* text = gtk_selection_data_get_text(sel);
    drop.text = text ? reinterpret_cast<const char*>(text) : bytes;
    g_free(text);
  }
  drop.x = site->x;
  drop.y = site->y;
  finish(site);
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  site->on_drop(std::move(drop));
}

}  // namespace

DesktopDrop split_uri_list(std::string_view list) {
  DesktopDrop out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string line(list.substr(start, end - start));
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.pop_back();
    size_t lead = line.find_first_not_of(' ');
    line = lead == std::string::npos ? std::string() : line.substr(lead);
    if (line.empty() || line[0] == '#') continue;
    if (g_ascii_strncasecmp(line.c_str(), "file:", 5) == 0) {
      // Only a file of this machine has a path (file://host/... of another host has none).
      if (gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr)) {
        out.paths.emplace_back(path);
        g_free(path);
      }
      continue;
    }
    out.uri_list += line + "\n";
  }
  return out;
}

nlohmann::json desktop_drop_json(const DesktopDrop& d) {
  nlohmann::json j = {{"x", d.x}, {"y", d.y}, {"own", d.own}};
  if (!d.paths.empty()) j["paths"] = d.paths;
  if (!d.uri_list.empty()) j["uriList"] = d.uri_list;
  if (!d.text.empty()) j["text"] = d.text;
  if (!d.html.empty()) j["html"] = d.html;
  if (!d.image.empty()) {
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(d.image.data()), d.image.size());
    j["image"] = {{"type", d.image_type}, {"base64", b64}};
    g_free(b64);
  }
  return j;
}

void take_desktop_drops(GtkWidget* view, std::function<void(DesktopDrop)> on_drop) {
  auto* site = new DropSite{std::move(on_drop)};
  g_object_set_data_full(G_OBJECT(view), "quip-drop-site", site, [](gpointer p) {
    auto* s = static_cast<DropSite*>(p);
    finish(s);
    delete s;
  });
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), site);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), site);
}

}  // namespace quip::shell
