// A huge, tiny PNG (11,500 x 11,500 at one bit a pixel, about 20 KB) as the index reads it:
// decoded at reduced size and fitted to 1600 pixels, against a bare libpng read of the whole
// picture into RGBA in the same run. Prints the time of each and how far each raised the
// process's peak memory (the reduced read runs first, so its peak is its own).
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seeing/index_round.h"

namespace {

constexpr uint32_t kSide = 11'500;

std::string huge_png() {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, kSide, kSide, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
  png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  for (uint32_t y = 0; y < kSide; ++y) {
    // A caption band across the middle, so the picture is not all one colour.
    std::fill(row.begin(), row.end(), (y / 500) % 7 == 3 ? 0x0f : 0x00);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double since_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string bytes = huge_png();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quip-big-" + std::to_string(::getpid()) + ".png");
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const long base = peak_kb();
  auto start = std::chrono::steady_clock::now();
  auto frame = quip::seeing::decode_frame_file(file);
  const double reduced_ms = since_ms(start);
  const long reduced_peak = peak_kb() - base;

  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  start = std::chrono::steady_clock::now();
  png_image_begin_read_from_memory(&img, bytes.data(), bytes.size());
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> whole(PNG_IMAGE_SIZE(img));
  png_image_finish_read(&img, nullptr, whole.data(), 0, nullptr);
  const double bare_ms = since_ms(start);
  const long bare_peak = peak_kb() - base;
  std::filesystem::remove(file);

  std::printf("PNG of %u x %u, %zu bytes; index frame %u x %u\n", kSide, kSide, bytes.size(),
              frame ? frame->width : 0, frame ? frame->height : 0);
  std::printf("%-36s %9.1f ms %9ld KB peak\n", "index decode (reduced, fitted)", reduced_ms, reduced_peak);
  std::printf("%-36s %9.1f ms %9ld KB peak\n", "bare libpng read (whole, RGBA)", bare_ms, bare_peak);
  std::printf("ratio: time %.2f, memory %.3f\n", reduced_ms / bare_ms,
              static_cast<double>(reduced_peak) / static_cast<double>(bare_peak > 0 ? bare_peak : 1));
  return frame ? 0 : 1;
}
