// Dragging files out: under a private X display, a drag started while the first button is held
// hands the files as file:// links to a drop target in another window; a drag whose button was
// already let go starts nothing; paths that are no files are refused.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "linux/window/drag_out.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "linux/tools/x_session/x_session.h"

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

class DragOutX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    input_ = XOpenDisplay(nullptr);
    ASSERT_NE(input_, nullptr);

    // The drop target: a plain window that accepts links, as a file manager would.
    target_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(target_), 300, 100);
    gtk_window_set_default_size(GTK_WINDOW(target_), 200, 200);
    gtk_drag_dest_set(target_, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(target_);
    g_signal_connect(target_, "drag-data-received", G_CALLBACK(on_received), &received_);
    gtk_widget_show_all(target_);
    ASSERT_TRUE(test::wait_for([&] { return gtk_widget_get_mapped(target_); }, 5s));
    settle(200ms);
  }
  void TearDown() override {
    if (input_) {
      XTestFakeButtonEvent(input_, 1, False, 0);
      XCloseDisplay(input_);
    }
    if (target_) gtk_widget_destroy(target_);
  }

  static void on_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                          gpointer user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u; ++u) out->push_back(*u);
      g_strfreev(uris);
    }
  }

  // Lets the main loop run for a while, so that GTK sees the pointer's events.
  void settle(std::chrono::milliseconds how_long) {
    test::wait_for([] { return false; }, how_long);
  }
  void move(int x, int y) {
    XTestFakeMotionEvent(input_, -1, x, y, 0);
    XFlush(input_);
    settle(40ms);
  }
  void button(bool down) {
    XTestFakeButtonEvent(input_, 1, down ? True : False, 0);
    XFlush(input_);
    settle(60ms);
  }

  test::XSession x_{test::XSession::Options{false, false}};
  Display* input_ = nullptr;
  GtkWidget* target_ = nullptr;
  std::vector<std::string> received_;
  test::TempDir dir_;
};

TEST_F(DragOutX, FilesReachTheDropTargetAsLinks) {
  auto file = dir_.path() / "funny cat.png";
  test::write_file(file, "not really a picture");
  move(40, 40);
  button(true);
  auto started = start_drag_out(DragOut{{file}, {}});
  ASSERT_THAT(started, IsOk());
  EXPECT_TRUE(*started);
  for (int step = 1; step <= 12; ++step) move(40 + step * 30, 40 + step * 15);  // ends at (400, 220)
  move(402, 222);
  button(false);
  ASSERT_TRUE(test::wait_for([&] { return !received_.empty(); }, 5s));
  gchar* expected = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], expected);
  g_free(expected);
}

TEST_F(DragOutX, NothingStartsOnceTheButtonIsUp) {
  auto file = dir_.path() / "meme.gif";
  test::write_file(file, "GIF89a");
  move(40, 40);
  auto started = start_drag_out(DragOut{{file}, {}});
  ASSERT_THAT(started, IsOk());
  EXPECT_FALSE(*started);
  move(400, 200);
  settle(200ms);
  EXPECT_TRUE(received_.empty());
}

TEST_F(DragOutX, OnlyExistingFilesAreDragged) {
  struct Case {
    std::filesystem::path path;
  } cases[] = {{"relative.png"}, {dir_.path() / "missing.png"}, {dir_.path()}};
  button(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto started = start_drag_out(DragOut{{c.path}, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("it isn't a file"), std::string::npos) << started.error();
  }
  auto none = start_drag_out(DragOut{});
  ASSERT_THAT(none, ErrorIs("There is nothing to drag."));
}

}  // namespace
}  // namespace quip::shell
