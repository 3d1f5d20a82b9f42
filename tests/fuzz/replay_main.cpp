// The replay driver: without libFuzzer, runs a target over a fixed count of inputs made from
// its seeds (cut short, bytes flipped, runs repeated, two seeds spliced) and random bytes, in a
// fixed order so that a failure repeats. Files named on the command line are run as they are
// (to replay a crash libFuzzer found).
//
//   fuzz_<name> [--runs N] [--seed S] [file ...]
//   fuzz_<name> --write-seeds FOLDER   (the seeds as files: a first corpus for libFuzzer)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "fuzz.h"

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string mutate(std::mt19937_64& rng, const std::vector<std::string>& seeds) {
  std::string s = seeds.empty() ? std::string() : seeds[rng() % seeds.size()];
  switch (rng() % 6) {
    case 0: {  // random bytes
      s.resize(rng() % 256);
      for (char& c : s) c = static_cast<char>(rng());
      return s;
    }
    case 1:  // cut short
      s.resize(s.empty() ? 0 : rng() % s.size());
      return s;
    case 2: {  // a run repeated
      if (s.empty()) return s;
      size_t at = rng() % s.size(), len = 1 + rng() % std::min<size_t>(16, s.size() - at);
      std::string run = s.substr(at, len);
      for (int k = static_cast<int>(rng() % 64); k > 0; --k) s.insert(at, run);
      return s;
    }
    case 3: {  // two seeds spliced
      const std::string& t = seeds[rng() % seeds.size()];
      size_t a = s.empty() ? 0 : rng() % s.size(), b = t.empty() ? 0 : rng() % t.size();
      return s.substr(0, a) + t.substr(b);
    }
    default: {  // bytes flipped
      for (int k = 1 + static_cast<int>(rng() % 8); k > 0 && !s.empty(); --k) {
        char& c = s[rng() % s.size()];
        c = (rng() % 2) ? static_cast<char>(rng()) : static_cast<char>(c ^ (1 << (rng() % 8)));
      }
      return s;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  unsigned long seed = 20261216;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc) {
      const std::string folder = argv[++i];
      const std::vector<std::string> seeds = fuzz_seeds();
      for (size_t k = 0; k < seeds.size(); ++k) {
        std::ofstream out(folder + "/seed-" + std::to_string(k), std::ios::binary | std::ios::trunc);
        out.write(seeds[k].data(), static_cast<std::streamsize>(seeds[k].size()));
        if (!out) {
          std::fprintf(stderr, "couldn't write the seeds into %s\n", folder.c_str());
          return 1;
        }
      }
      std::printf("%zu seeds written\n", seeds.size());
      return 0;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (!files.empty()) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      run(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return 0;
  }
  const std::vector<std::string> seeds = fuzz_seeds();
  for (const auto& s : seeds) run(s);
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) run(mutate(rng, seeds));
  std::printf("%ld inputs\n", runs + static_cast<long>(seeds.size()));
  return 0;
}
