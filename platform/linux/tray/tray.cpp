// StatusNotifierItem and dbusmenu over GDBus, with a GtkStatusIcon fallback.
#include "linux/tray/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "linux/config/app_config.h"
#include "linux/desktop/app_icon.h"

namespace quip::shell {

namespace {

// Puts the application in the desktop's tray by exporting two D-Bus objects, the item and its
// menu, and falls back to a GtkStatusIcon when no StatusNotifierWatcher accepts the item.
// Tray::build exports the objects, claims a bus name and watches for the watcher; when that
// appears the item is registered, and the reply decides whether the fallback is shown. Both kinds
// of icon draw their menu from tray_menu_items and end in the same two handlers. Callbacks receive
// a raw Impl pointer, so the destructor takes the bus registrations down before the Impl goes.
const char kItemPath[] = "/StatusNotifierItem";
// Sent to the host as the item's Menu property, so it has to be the path under which the menu
// object is registered.
const char kMenuPath[] = "/MenuBar";

// GDBus checks incoming calls against this description before item_method or item_property runs.
// The types given here must match the variants those functions build.
const char kItemXml[] = R"XML(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)XML";

// Because calls with other argument types are turned away by GDBus, menu_method can unpack its
// parameters with fixed format strings that follow these signatures.
const char kMenuXml[] = R"XML(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)XML";

// A dbusmenu item id is a number: items are numbered from 1 in menu order; 0 is the root.
GVariant* item_properties(int index) {
  // The caller must have checked that index lies between 0 and the number of items. With the
  // present menu, 3 reads items[2], "save".
  const auto& items = tray_menu_items();
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // The root has no entry in the list; this property tells the host to show its children as a
  // menu.
  if (index == 0) {
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const auto& it = items[static_cast<size_t>(index - 1)];
    // An empty id marks a separator, which needs no label and cannot be clicked.
    if (it.id.empty()) {
      g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(it.label.c_str()));
      g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
      // The menu protocol addresses items by number only; this extra property carries the text id
      // along for whoever reads the menu over the bus.
      g_variant_builder_add(&b, "{sv}", "x-quipstack-id", g_variant_new_string(it.id.c_str()));
    }
  }
  // The variant is floating, so the container it is put into takes it over. A caller that does not
  // pass it on has to sink and release it.
  return g_variant_builder_end(&b);
}

// Only the root has children, so the recursion goes one level deep: layout(0) holds items 1 to 5,
// each with an empty child list.
GVariant* layout(int index) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (index == 0) {
    for (size_t i = 0; i < tray_menu_items().size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<int>(i + 1)));
    }
  }
  // "@a{sv}" takes a finished variant, while plain "av" takes the builder and ends it, so children
  // must not be used afterwards.
  return g_variant_new("(i@a{sv}av)", index, item_properties(index), &children);
}

// Sends several sizes so that the host can pick the one closest to its panel. A size without a
// pixbuf is skipped, and with none at all the array is empty but still valid.
GVariant* icon_pixmaps() {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (int size : {22, 32, 48, 64}) {
    GdkPixbuf* pb = app_icon_pixbuf(size);
    if (!pb) continue;
    // The loop below steps four bytes a pixel, so an image without alpha gets an opaque channel.
    // Both branches yield a reference of their own, which makes the unref at the end right in
    // either case.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba), stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* px = gdk_pixbuf_read_pixels(rgba);
    GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(w * h * 4));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are found through the stride, since a pixbuf may pad them beyond w * 4 bytes.
        const guchar* p = px + y * stride + x * 4;
        // An opaque red pixel, stored as 255, 0, 0, 255, goes out as 255, 255, 0, 0.
        guint8 q[4] = {p[3], p[0], p[1], p[2]};  // ARGB, network byte order
        g_byte_array_append(argb, q, 4);
      }
    }
    // The bytes are copied into the variant, so the array can be released right after.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data, argb->len, 1);
    g_variant_builder_add(&b, "(ii@ay)", w, h, bytes);
    g_byte_array_unref(argb);
    g_object_unref(rgba);
    g_object_unref(pb);
  }
  return g_variant_builder_end(&b);
}

}  // namespace

const std::vector<TrayMenuItem>& tray_menu_items() {
  // The order is part of the menu's numbering: "open" is 1, the separator 4 and "quit" 5.
  // Inserting an entry shifts the numbers of those after it on both the sending and the clicking
  // side, which stay in step because both read this list.
  static const std::vector<TrayMenuItem> items = {
      {"open", "Open Quipstack"},
      {"drop", "Drop a meme\u2026"},
      {"save", "Save what's on the clipboard"},
      {"", ""},
      {"quit", "Quit"},
  };
  return items;
}

// Lives on the heap behind impl_, so its address stays fixed while GDBus and GTK hold it as
// callback data.
struct Tray::Impl {
  std::string tooltip;
  MenuHandler on_menu;
  ActivateHandler on_activate;
  GDBusConnection* bus = nullptr;
  std::string name;
  // Zero means not registered, which is how the destructor knows what a partly built tray has to
  // undo.
  guint owner_id = 0, watch_id = 0, item_reg = 0, menu_reg = 0;
  GDBusNodeInfo* item_info = nullptr;
  GDBusNodeInfo* menu_info = nullptr;
  bool registered = false;
  GtkStatusIcon* fallback = nullptr;
  GtkWidget* fallback_menu = nullptr;

  // The number comes from another process, so it is checked before use. The root (0), the
  // separator (4) and anything beyond the list are ignored.
  void menu_event(int index) {
    const auto& items = tray_menu_items();
    if (index < 1 || static_cast<size_t>(index) > items.size()) return;
    const auto& it = items[static_cast<size_t>(index - 1)];
    if (!it.id.empty() && on_menu) on_menu(it.id);
  }

  // The fallback icon is made on the first request to show it and then kept, only hidden, so a
  // watcher that comes and goes reuses it. Hiding before it was ever made does nothing.
  void set_fallback_visible(bool visible) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (visible && !fallback) make_fallback();
    if (fallback) gtk_status_icon_set_visible(fallback, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void make_fallback();
};

namespace {

// Every call is answered, also those that do nothing here such as Scroll, because a host left
// without a reply would wait until its timeout.
void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* inv, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  if (g_str_equal(method, "Activate") && impl->on_activate) impl->on_activate();
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
                        gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  std::string p = prop;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("main");
  if (p == "Title") return g_variant_new_string(std::string(kProductName).c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  // The icon is offered both by theme name and as pixels in IconPixmap, so a host that cannot find
  // the name in its theme still has something to draw.
  if (p == "IconName") return g_variant_new_string(std::string(kIdentifier).c_str());
  if (p == "IconThemePath") return g_variant_new_string("");
  if (p == "IconPixmap") return icon_pixmaps();
  if (p == "AttentionIconName") return g_variant_new_string("");
  // False tells the host that a primary click means Activate, with the menu kept for the context
  // click.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  if (p == "ToolTip") {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    // The fields are icon name, icon pixels, title and text. The pixel list stays empty as the
    // name is given, and the tooltip goes in as the title.
    return g_variant_new("(sa(iiay)ss)", std::string(kIdentifier).c_str(), &empty, impl->tooltip.c_str(), "");
  }
  // Each property in kItemXml has a branch above; one added there needs a branch here too.
  return nullptr;
}

// Each branch must complete `inv` exactly once, as completing it also gives up this function's
// hold on it. Clicks reach the handler only after the reply.
void menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* inv, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
    // A parent outside the list is treated as the root, so 9 gets the whole menu, while 3 gets
    // just that item with no children.
    int index = parent >= 0 && static_cast<size_t>(parent) <= tray_menu_items().size() ? parent : 0;
    // The revision can stay at 1 because the menu never changes while the program runs.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", 1u, layout(index)));
  } else if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id;
    while (g_variant_iter_next(ids, "i", &id)) {
      // Unknown ids are left out of the answer instead of failing the whole request; 0 is valid
      // and gives the root's properties.
      if (id >= 0 && static_cast<size_t>(id) <= tray_menu_items().size()) {
        g_variant_builder_add(&b, "(i@a{sv})", id, item_properties(id));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* props = id >= 0 && static_cast<size_t>(id) <= tray_menu_items().size() ? item_properties(id) : nullptr;
    // The lookup returns a reference of its own, so the value outlives the dictionary released on
    // the next line.
    GVariant* v = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    // The dictionary is still floating because no container took it; sinking it first turns that
    // into a normal reference, which is then dropped.
    if (props) g_variant_unref(g_variant_ref_sink(props));
    // An unknown id and an unknown property name both end here with the same error.
    if (!v) {
      g_dbus_method_invocation_return_dbus_error(inv, "com.canonical.dbusmenu.Error", "No such property");
      return;
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
    // The tuple took its own reference, as `v` is not floating, so the one from the lookup is
    // released here.
    g_variant_unref(v);
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // `event` points into the call's parameters, which may be freed once the reply is sent, so the
    // comparison is done before it.
    bool clicked = g_str_equal(event, "clicked");
    // Replying first keeps the host from waiting on the handler, whatever the chosen item does and
    // however long it takes.
    g_dbus_method_invocation_return_value(inv, nullptr);
    if (clicked) impl->menu_event(id);
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    // Clicks are gathered first and run after the reply, in the order they came, for the same
    // reason as in Event.
    std::vector<int> clicked;
    gint32 id;
    const gchar* event;
    GVariant* payload;
    guint32 ts;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &ts)) {
      if (g_str_equal(event, "clicked")) clicked.push_back(id);
      // The "v" format hands out a new reference on every round, while the text from "&s" is only
      // borrowed and must not be freed.
      g_variant_unref(payload);
    }
    g_variant_iter_free(events);
    GVariantBuilder errs;
    g_variant_builder_init(&errs, G_VARIANT_TYPE("ai"));
    // The empty list reports no failed ids; ids that menu_event ignores are not reported either.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errs));
    for (int c : clicked) impl->menu_event(c);
  } else if (m == "AboutToShow") {
    // Nothing to refresh before showing, since the layout is fixed.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    GVariantBuilder a, b;
    g_variant_builder_init(&a, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&b, G_VARIANT_TYPE("ai"));
    g_dbus_method_invocation_return_value(inv, g_variant_new("(aiai)", &a, &b));
  } else {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
  }
}

GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
                        gpointer) {
  std::string p = prop;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

const GDBusInterfaceVTable kItemVTable = {item_method, item_property, nullptr, {}};
// The null third entry is the property setter: all properties are declared read-only, so none is
// needed.
const GDBusInterfaceVTable kMenuVTable = {menu_method, menu_property, nullptr, {}};

// Runs when the watcher has answered or the call has failed or timed out. A null result means
// failure, and then the fallback takes over; on success a fallback shown earlier is hidden.
void on_registered(GObject* source, GAsyncResult* res, gpointer data) {
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->registered = r != nullptr;
  if (r) g_variant_unref(r);
  impl->set_fallback_visible(!impl->registered);
}

// Called each time the watcher gets an owner, not just at the start, so the item registers again
// after the desktop's panel has been restarted. The reply type is left unchecked, and after 5000
// ms without an answer on_registered gets a failure.
void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", impl->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_registered, impl);
}

// GDBus also calls this right after the watch begins if nobody owns the name, which is how a
// desktop without a watcher gets the fallback icon.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->registered = false;
  impl->set_fallback_visible(true);
}

void on_fallback_activate(GtkStatusIcon*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  if (impl->on_activate) impl->on_activate();
}

void on_fallback_item(GtkMenuItem* item, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  // The text belongs to the menu item, which keeps the copy set in make_fallback.
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quipstack-id"));
  if (id && impl->on_menu) impl->on_menu(id);
}

void on_fallback_popup(GtkStatusIcon*, guint, guint, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  gtk_menu_popup_at_pointer(GTK_MENU(impl->fallback_menu), nullptr);
}

}  // namespace

void Tray::Impl::make_fallback() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkPixbuf* pb = app_icon_pixbuf(32);
  fallback = gtk_status_icon_new_from_pixbuf(pb);
  // The status icon holds its own reference to the image, so this one is no longer needed.
  g_object_unref(pb);
  // The tooltip is read once, here, so build has to store it before anything can show the
  // fallback.
  gtk_status_icon_set_tooltip_text(fallback, tooltip.c_str());
  gtk_status_icon_set_title(fallback, tooltip.c_str());
  fallback_menu = gtk_menu_new();
  // Takes a reference that belongs to the tray and is dropped in its destructor; no other code
  // here keeps the menu alive.
  g_object_ref_sink(fallback_menu);
  for (const auto& it : tray_menu_items()) {
    GtkWidget* mi = it.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(it.label.c_str());
    if (!it.id.empty()) {
      // The copy is freed together with the item, so the handler can read it for as long as the
      // item can be activated. Separators get neither id nor handler.
      g_object_set_data_full(G_OBJECT(mi), "quipstack-id", g_strdup(it.id.c_str()), g_free);
      g_signal_connect(mi, "activate", G_CALLBACK(on_fallback_item), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu), mi);
  }
  // GTK 3 widgets start hidden, so without this the popup would come up empty.
  gtk_widget_show_all(fallback_menu);
  g_signal_connect(fallback, "activate", G_CALLBACK(on_fallback_activate), this);
  g_signal_connect(fallback, "popup-menu", G_CALLBACK(on_fallback_popup), this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Fails only if the D-Bus objects cannot be described or exported. On those early returns the
// half-built tray is destroyed, and its destructor releases just what was set up.
quip::Result<std::unique_ptr<Tray>> Tray::build(std::string tooltip, MenuHandler on_menu, ActivateHandler on_activate) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->impl_ = std::make_unique<Impl>();
  Impl* impl = tray->impl_.get();
  impl->tooltip = std::move(tooltip);
  impl->on_menu = std::move(on_menu);
  impl->on_activate = std::move(on_activate);
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus there is no watcher to wait for, so the fallback is shown at once and
  // this counts as success; name stays empty.
  if (!impl->bus) {
    impl->set_fallback_visible(true);
    return tray;
  }
  GError* err = nullptr;
  impl->item_info = g_dbus_node_info_new_for_xml(kItemXml, &err);
  if (!impl->item_info) {
    std::string msg = err ? err->message : "invalid interface";
    g_clear_error(&err);
    return quip::error("The tray icon could not be described: " + msg);
  }
  impl->menu_info = g_dbus_node_info_new_for_xml(kMenuXml, &err);
  if (!impl->menu_info) {
    std::string msg = err ? err->message : "invalid interface";
    g_clear_error(&err);
    return quip::error("The tray menu could not be described: " + msg);
  }
  impl->item_reg = g_dbus_connection_register_object(impl->bus, kItemPath, impl->item_info->interfaces[0],
                                                     &kItemVTable, impl, nullptr, &err);
  // The menu is tried only after the item succeeded, so `err` still holds the first failure and is
  // not set twice.
  if (impl->item_reg)
    impl->menu_reg = g_dbus_connection_register_object(impl->bus, kMenuPath, impl->menu_info->interfaces[0],
                                                       &kMenuVTable, impl, nullptr, &err);
  if (!impl->item_reg || !impl->menu_reg) {
    std::string msg = err ? err->message : "unknown error";
    g_clear_error(&err);
    return quip::error("The tray icon could not be published: " + msg);
  }
  // Follows the naming custom for such items, process id and then a counter: process 4321 owns
  // "org.kde.StatusNotifierItem-4321-1". A second tray in the same process would need another
  // counter.
  impl->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  impl->owner_id = g_bus_own_name_on_connection(impl->bus, impl->name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                nullptr, nullptr, nullptr);
  // Comes last because its callback sends the name to the watcher, and a host may then read the
  // item at once; both objects have to be in place by then.
  impl->watch_id = g_bus_watch_name_on_connection(impl->bus, "org.kde.StatusNotifierWatcher",
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                                  on_watcher_vanished, impl, nullptr);
  return tray;
}

Tray::~Tray() {
  if (!impl_) return;
  // The watch goes first, so that no new registration starts while the rest is taken down. The
  // objects are unregistered before the connection they sit on is released.
  if (impl_->watch_id) g_bus_unwatch_name(impl_->watch_id);
  if (impl_->owner_id) g_bus_unown_name(impl_->owner_id);
  if (impl_->bus) {
    if (impl_->item_reg) g_dbus_connection_unregister_object(impl_->bus, impl_->item_reg);
    if (impl_->menu_reg) g_dbus_connection_unregister_object(impl_->bus, impl_->menu_reg);
    g_object_unref(impl_->bus);
  }
  if (impl_->item_info) g_dbus_node_info_unref(impl_->item_info);
  if (impl_->menu_info) g_dbus_node_info_unref(impl_->menu_info);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (impl_->fallback) g_object_unref(impl_->fallback);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (impl_->fallback_menu) g_object_unref(impl_->fallback_menu);
}

// Empty when there was no session bus, since the name is formed only after both objects are
// exported.
std::string Tray::bus_name() const { return impl_ ? impl_->name : ""; }
bool Tray::registered_with_watcher() const { return impl_ && impl_->registered; }
// Asks the icon itself, because a fallback made earlier stays allocated while hidden.
bool Tray::using_fallback_icon() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return impl_ && impl_->fallback && gtk_status_icon_get_visible(impl_->fallback);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace quip::shell
