// JSON text through parse_json and every record reader, and the text readers of regions and
// the pointer file: nothing may crash, however deep or odd the input.
#include "fuzz.h"
#include "steal/region_list.h"
#include "store/library.h"
#include "store/readers.h"
#include "sync/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quip::steal::read_regions_text(text);
  (void)quip::read_pointer_text(text);
  // The two text readers above take the raw input, so they run even when it isn't JSON; the
  // readers below need a parsed value.
  auto v = quip::parse_json(text);
  if (!v.ok()) return 0;
  // Each reader gets the same value whatever its shape, so most calls meet fields that are missing
  // or of the wrong type.
  const quip::Json& j = *v;
  (void)quip::without_duplicate_markers(j);
  (void)quip::read_meme_patch(j);
  (void)quip::read_binder_upsert(j);
  (void)quip::read_in_meme(j);
  (void)quip::read_in_memes(j);
  (void)quip::read_data(j);
  (void)quip::read_layers(j);
  (void)quip::read_in_binder(j);
  (void)quip::read_in_binders(j);
  (void)quip::read_remote_meme(j);
  (void)quip::read_remote_memes(j);
  (void)quip::read_sent(j);
  (void)quip::steal::read_region(j);
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  // Among the odd cases are a repeated "members" key, -1e309, which is beyond the range of a
  // double, and arrays nested 600 deep.
  return {
      R"({"id":"b1","name":"Deep","members":[{"memeId":"m","addedAt":1}],"members":[]})",
      R"({"title":"t","tags":["a","b"],"favorite":true,"template":{"v":2,"places":[{"x":0.1}]}})",
      R"([{"x":1,"y":2,"w":3,"h":4},{"x":-1e309}])",
      R"({"path":"/home/u/lib"})",
      std::string(600, '[') + std::string(600, ']'),
      R"({"sha256":"0000000000000000000000000000000000000000000000000000000000000000","kind":"gif"})",
  };
}
