/*
 * Checks the files and turns them into file URIs, then starts a GTK copy drag from a hidden widget
 * kept for the whole process. GTK asks for the data later, through the widget's signal, so the
 * URIs are kept in static state shared by the starting function and the handler. That state has no
 * lock.
 */
#include "linux/window/drag_out.h"

#include <gtk/gtk.h>

#include <string>

namespace quip::shell {
namespace {

constexpr int kIconSide = 96;

// The one hidden drag source of the process and the files of the drag in progress. A new drag
// replaces the files of the previous one, whose data can no longer be asked for.
struct DragSource {
  GtkWidget* widget = nullptr;
  std::vector<std::string> uris;
};

DragSource& source() {
  static DragSource s;
  return s;
}

// Answers a drop target's request from the stored URIs. The array borrows their buffers and ends
// in the null pointer that GTK needs to find its end.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  auto& uris = source().uris;
  std::vector<gchar*> list;
  list.reserve(uris.size() + 1);
  for (auto& u : uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

// Creates the widget on first use, so its handler is connected just once.
GtkWidget* source_widget() {
  DragSource& s = source();
  if (!s.widget) {
    s.widget = gtk_invisible_new();
    gtk_widget_realize(s.widget);
    g_signal_connect(s.widget, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  }
  return s.widget;
}

bool first_button_held(GdkDevice* pointer) {
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// Fits the picture inside the square with its proportions kept: 200x100 becomes 96x48, with the
// pointer at (48, 24). An empty path or unreadable picture gives the default icon.
void set_icon(GdkDragContext* context, const std::filesystem::path& icon) {
  GdkPixbuf* pixbuf = nullptr;
  if (!icon.empty()) {
    pixbuf = gdk_pixbuf_new_from_file_at_scale(icon.c_str(), kIconSide, kIconSide, TRUE, nullptr);
  }
  if (pixbuf) {
    gtk_drag_set_icon_pixbuf(context, pixbuf, gdk_pixbuf_get_width(pixbuf) / 2, gdk_pixbuf_get_height(pixbuf) / 2);
    g_object_unref(pixbuf);
  } else {
    gtk_drag_set_icon_default(context);
  }
}

}  // namespace

quip::Result<bool> start_drag_out(const DragOut& drag) {
  if (drag.files.empty()) return quip::error("There is nothing to drag.");
  std::vector<std::string> uris;
  for (const auto& file : drag.files) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as no file instead of throwing.
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, ec)) {
      return quip::error("Couldn't drag " + file.filename().string() + ": it isn't a file.");
    }
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!uri) return quip::error("Couldn't drag " + file.filename().string() + ": its name can't be written as a link.");
    uris.emplace_back(uri);
    g_free(uri);
  }

  GdkDisplay* display = gdk_display_get_default();
  if (!display) return quip::error("Dragging needs a desktop to drag to.");
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer || !first_button_held(pointer)) return false;

  GtkWidget* widget = source_widget();
  // Stored only after every check has passed, so a refused call leaves the previous list intact.
  source().uris = std::move(uris);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) return quip::error("Couldn't start dragging.");
  set_icon(context, drag.icon);
  return true;
}

}  // namespace quip::shell
