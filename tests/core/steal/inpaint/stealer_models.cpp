// The stealer's models folder for tests; see stealer_models.h.
#include "stealer_models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "models/model_tables.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::steal::test {
namespace {

namespace fs = std::filesystem;

uint64_t lama_table_size() {
  for (const auto& e : models::steal_model_files()) {
    if (e.name == models::kLamaFile) return e.size;
  }
  return 0;
}

std::string padding_source(uint64_t size);

// The stand-in: out = (0 * image + 0 * mask + 0.5) * scale, then padded with an unknown
// length-delimited field (number 1000) whose zero bytes are left as a hole in the file.
std::string lama_source(LamaRange range, std::optional<uint64_t> pad_to) {
  const char* scale = range == LamaRange::Unit ? "1.0" : "255.0";
  return std::string(R"(
    image = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 512, 512])
    mask = helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, 1, 512, 512])
    out = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3, 512, 512])
    zero = numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero")
    half = numpy_helper.from_array(np.array([0.5], dtype=np.float32), "half")
    scale = numpy_helper.from_array(np.array([)") +
         scale + R"(], dtype=np.float32), "scale")
    nodes = [
        helper.make_node("Mul", ["image", "zero"], ["i0"]),
        helper.make_node("Mul", ["mask", "zero"], ["m0"]),
        helper.make_node("Add", ["i0", "m0"], ["z"]),
        helper.make_node("Add", ["z", "half"], ["grey"]),
        helper.make_node("Mul", ["grey", "scale"], ["output"]),
    ]
    save(helper.make_graph(nodes, "lama", [image, mask], [out], [zero, half, scale]))
  )" + (pad_to ? padding_source(*pad_to) : std::string());
}

std::string padding_source(uint64_t size) {
  return R"(
    data = open(OUT, "rb").read()
    target = )" + std::to_string(size) + R"(
    def varint(n):
        b = bytearray()
        while True:
            low = n & 0x7F
            n >>= 7
            if n:
                b.append(low | 0x80)
            else:
                b.append(low)
                return bytes(b)
    for width in range(1, 10):
        length = target - len(data) - 2 - width
        if len(varint(length)) == width:
            break
    with open(OUT, "wb") as f:
        f.write(data + b"\xc2\x3e" + varint(length))
        f.truncate(target)
  )";
}

void link(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_symlink(from, to, ec);
  ASSERT_FALSE(ec) << ec.message();
}

}  // namespace

void make_stealer_models(const fs::path& models_dir, LamaRange range) {
  ASSERT_NO_FATAL_FAILURE(quip::test::link_runtime_into(models_dir));
  const fs::path detector = quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx";
  ASSERT_TRUE(fs::exists(detector)) << detector;
  ASSERT_NO_FATAL_FAILURE(link(detector, models_dir / models::kTextDetectFile));
  const uint64_t size = lama_table_size();
  ASSERT_GT(size, 0u);
  auto made = quip::test::make_onnx_model(lama_source(range, size), models_dir / models::kLamaFile);
  ASSERT_THAT(made, IsOk());
  ASSERT_EQ(fs::file_size(models_dir / models::kLamaFile), size);
}

void make_lama_stand_in(const fs::path& path, LamaRange range) {
  auto made = quip::test::make_onnx_model(lama_source(range, std::nullopt), path);
  ASSERT_THAT(made, IsOk());
}

void write_unreadable_lama(const fs::path& models_dir) {
  std::ofstream f(models_dir / models::kLamaFile, std::ios::binary | std::ios::trunc);
  f << "not a model";
  f.close();
  fs::resize_file(models_dir / models::kLamaFile, lama_table_size());
}

}  // namespace quip::steal::test
