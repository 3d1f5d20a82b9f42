// The JSON reader over wide objects: an object of 10,000, 100,000 and 700,000 keys (the last
// about 11 MB, inside the bridge's 16 MiB body limit) against an array of as many key strings
// and values, a text of the same size, the two alternating in the same run (min and median of
// each, and the time ratio). A reader that looks each key up by a scan would grow with the
// square of the keys; the goal is the array's time within a small factor at every size.
// Usage: bench_store_json [largest key count]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/readers.h"
#include "support/timing.h"

using namespace quip;

namespace {

// Keys of about the length of stored ids and settings names.
std::string key_of(size_t i) { return "member-" + std::to_string(i * 7919 % 10000019); }

std::string wide_object(size_t n) {
  std::string out = "{";
  for (size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + key_of(i) + "\":1";
  return out + "}";
}

std::string same_size_array(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + key_of(i) + "\",1";
  return out + "]";
}

void parse_or_die(const std::string& text) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 700000;
  for (size_t keys : {size_t{10000}, size_t{100000}, largest}) {
    if (keys > largest) continue;
    const std::string object = wide_object(keys);
    const std::string array = same_size_array(keys);
    const int rounds = keys >= 500000 ? 3 : 5;
    bench::report("parse_json of an object of " + bench::grouped(static_cast<long long>(keys)) + " keys (" +
                      bench::grouped(static_cast<long long>(object.size())) + " bytes)",
                  bench::alternate(rounds, {[&] { parse_or_die(object); }}, {[&] { parse_or_die(array); }}),
                  "an array of as many keys and values", bench::Goal::time_at_most(3));
    if (keys == largest) break;
  }
  return 0;
}
