// The embedded front end: exact-key lookup, request paths, content types and the configuration.
#include <gtest/gtest.h>

#include "linux/config/app_config.h"
#include "linux/config/asset_table.h"

namespace quip::shell {
namespace {

// Checks the embedded page files and the fixed configuration without starting a window. A request
// path goes through asset_lookup, which drops the query and fragment and turns an empty path or
// "/" into the index page, while asset_get takes the stored key as it is. The later tests pin the
// content type chosen from a key's extension, the two window descriptions, and which shell
// operations and link schemes are let through.
TEST(AssetTable, ServesIndexForPagesAndExactKeysOnly) {
  auto index = asset_get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>Quipstack</title>"), std::string::npos);
  EXPECT_EQ(index->find("<script>"), std::string::npos);  // no inline script
  for (const char* req : {"/", "", "/index.html", "/index.html?window=picker", "/?window=picker", "/#x"}) {
    SCOPED_TRACE(req);
    auto f = asset_lookup(req);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes, *index);
    EXPECT_EQ(f->content_type, "text/html; charset=utf-8");
  }
  EXPECT_FALSE(asset_lookup("/INDEX.HTML"));
  EXPECT_FALSE(asset_lookup("/index.html/"));
  EXPECT_FALSE(asset_lookup("/../index.html"));
  // Request paths are matched without percent-decoding, so an escaped 'i' (%69) finds nothing.
  EXPECT_FALSE(asset_lookup("/%69ndex.html"));
  EXPECT_FALSE(asset_get("index.html"));
  auto keys = asset_keys();
  // Stops here on an empty list, because the loop below would then pass without checking a key.
  ASSERT_FALSE(keys.empty());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const auto& k : keys) {
    SCOPED_TRACE(k);
    EXPECT_EQ(k[0], '/');
    EXPECT_TRUE(asset_get(k));
  }
}

TEST(AssetTable, ContentTypesByExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.CSS", "text/css; charset=utf-8"},
      {"/logo.svg", "image/svg+xml"},
      {"/assets/anton-latin-400-normal-x.woff2", "font/woff2"},
      {"/assets/anton-latin-400-normal-x.woff", "font/woff"},
      {"/assets/x.wasm", "application/wasm"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  // The extension is matched without regard to case (.CSS) and taken from the last path segment
  // only: the dot in /assets.d/noext belongs to a folder, so that key gets the fallback type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(content_type_for(c.key), c.type);
  }
}

TEST(AppConfig, WindowsAndPolicy) {
  // Must be an ASSERT, since the references below index both entries.
  ASSERT_EQ(window_descs().size(), 2u);
  const WindowDesc& main = window_descs()[0];
  const WindowDesc& picker = window_descs()[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.width, 1240);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.min_width, 760);
  EXPECT_EQ(main.min_height, 520);
  EXPECT_TRUE(main.visible && main.decorated && main.resizable);
  EXPECT_EQ(picker.label, "picker");
  EXPECT_EQ(picker.page, "/index.html?window=picker");
  EXPECT_EQ(picker.title, "Quipstack \u2014 Drop a meme");
  EXPECT_EQ(picker.width, 680);
  EXPECT_EQ(picker.height, 520);
  EXPECT_FALSE(picker.visible || picker.decorated || picker.resizable);
  EXPECT_TRUE(picker.always_on_top && picker.skip_taskbar && picker.centered);
  EXPECT_TRUE(shell_operation_allowed("window.hide"));
  EXPECT_TRUE(shell_operation_allowed("process.restart"));
  EXPECT_FALSE(shell_operation_allowed("fs.read_file"));
  EXPECT_FALSE(shell_operation_allowed("shell.execute"));
  // The scheme is compared without regard to case, unlike the asset keys above.
  EXPECT_TRUE(opener_url_allowed("HTTPS://example.com"));
  EXPECT_TRUE(opener_url_allowed("mailto:a@b.c"));
  EXPECT_FALSE(opener_url_allowed("file:///etc/passwd"));
  EXPECT_FALSE(opener_url_allowed("javascript:alert(1)"));
}

}  // namespace
}  // namespace quip::shell
