// Inference sessions opened from model files with the runtime's default options, and runs with
// named input tensors whose outputs are copied out as 32-bit floats.
#include <limits>
#include <optional>

#include "onnx/runtime.h"
#include "onnx/runtime_internal.h"
#include "util/text.h"

namespace quip::onnx {
namespace {

// Owns one runtime value and releases it.
struct ValueHolder {
  // The destructor calls through api, so it must be set whenever value is. A default-made holder
  // has both null and releases nothing.
  const ort::Api* api = nullptr;
  ort::Value* value = nullptr;
  ValueHolder() = default;
  ValueHolder(const ValueHolder&) = delete;
  ValueHolder& operator=(const ValueHolder&) = delete;
  // Moving clears the source's value, so exactly one holder releases it; copying is deleted for
  // the same reason.
  ValueHolder(ValueHolder&& o) noexcept : api(o.api), value(o.value) { o.value = nullptr; }
  ~ValueHolder() {
    if (value) api->ReleaseValue(value);
  }
};

// The number of elements a shape describes, or nothing for a negative dimension or overflow.
std::optional<size_t> element_count(const std::vector<int64_t>& shape) {
  // Starting at 1 gives an empty shape (a scalar) one element. {2, 3, 4} gives 24, and a zero
  // dimension makes the whole count 0.
  size_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return std::nullopt;
    auto u = static_cast<size_t>(d);
    // Dividing the limit tests the product before it is made, so n * u cannot wrap. A zero
    // dimension skips the test because it cannot be a divisor.
    if (u != 0 && n > std::numeric_limits<size_t>::max() / u) return std::nullopt;
    n *= u;
  }
  return n;
}

// Reads the input or output names in the runtime's index order. The runtime allocates each name,
// which is copied into a std::string and then handed back to the same allocator.
quip::Result<std::vector<std::string>> read_names(const StartedRuntime& rt, ort::Session* s, bool inputs) {
  const ort::Api& api = rt.api;
  size_t count = 0;
  auto counted = inputs ? api.SessionGetInputCount(s, &count) : api.SessionGetOutputCount(s, &count);
  if (auto err = status_text(api, counted)) return quip::error(*err);
  ort::Allocator* alloc = nullptr;
  if (auto err = status_text(api, api.GetAllocatorWithDefaultOptions(&alloc))) return quip::error(*err);
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    auto got = inputs ? api.SessionGetInputName(s, i, alloc, &name) : api.SessionGetOutputName(s, i, alloc, &name);
    if (auto err = status_text(api, got)) return quip::error(*err);
    // A null name is kept as an empty string, so positions in the list still match the runtime's
    // indices.
    names.emplace_back(name ? name : "");
    // The name is already copied, so a failed free is ignored; status_text is called because it
    // also releases the status.
    if (name) (void)status_text(api, api.AllocatorFree(alloc, name));
  }
  return names;
}

// Copies one output into a FloatTensor that no longer depends on value, which stays owned by the
// caller. The element type is checked before the data is touched, because the cast to float below
// holds for float tensors only.
quip::Result<FloatTensor> read_float_output(const ort::Api& api, ort::Value* value, const std::string& name) {
  int is_tensor = 0;
  if (auto err = status_text(api, api.IsTensor(value, &is_tensor))) return quip::error(*err);
  if (!is_tensor) return quip::error("output " + name + " is not a tensor");
  ort::TensorTypeAndShapeInfo* info = nullptr;
  if (auto err = status_text(api, api.GetTensorTypeAndShape(value, &info))) return quip::error(*err);
  // Releases the shape information on every return path below, including the error returns.
  struct InfoHolder {
    const ort::Api& api;
    ort::TensorTypeAndShapeInfo* info;
    ~InfoHolder() { api.ReleaseTensorTypeAndShapeInfo(info); }
  } holder{api, info};
  int type = 0;
  if (auto err = status_text(api, api.GetTensorElementType(info, &type))) return quip::error(*err);
  if (type != ort::kElementFloat) return quip::error("output " + name + " is not a float tensor");
  size_t dims = 0;
  if (auto err = status_text(api, api.GetDimensionsCount(info, &dims))) return quip::error(*err);
  FloatTensor out;
  out.shape.resize(dims);
  // A scalar has no dimensions: its shape stays empty, while its element count is 1, so its one
  // number is still copied.
  if (dims)
    if (auto err = status_text(api, api.GetDimensions(info, out.shape.data(), dims))) return quip::error(*err);
  size_t count = 0;
  if (auto err = status_text(api, api.GetTensorShapeElementCount(info, &count))) return quip::error(*err);
  // A tensor with a zero dimension holds no elements; its data stays empty and the buffer is not
  // asked for.
  if (count) {
    void* data = nullptr;
    if (auto err = status_text(api, api.GetTensorMutableData(value, &data))) return quip::error(*err);
    const float* f = static_cast<const float*>(data);
    out.data.assign(f, f + count);
  }
  return out;
}

// Takes ownership of the session and releases it on destruction, while the runtime is only
// referenced, as it lives until the process ends. read_signature has to succeed before run, which
// requests the outputs by the names stored there.
class OrtModelSession final : public ModelSession {
 public:
  OrtModelSession(const StartedRuntime& rt, ort::Session* session) : rt_(rt), session_(session) {}
  ~OrtModelSession() override { rt_.api.ReleaseSession(session_); }

  quip::Status read_signature() {
    QUIP_TRY(inputs_, read_names(rt_, session_, true));
    QUIP_TRY(outputs_, read_names(rt_, session_, false));
    return quip::ok_status();
  }

  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }

  // Returns one tensor per model output, in the order of output_names, or the first error met.
  quip::Result<std::vector<FloatTensor>> run(std::span<const InputTensor> inputs) override {
    const ort::Api& api = rt_.api;
    std::vector<ValueHolder> values;
    values.reserve(inputs.size());
    std::vector<const char*> in_names;
    std::vector<const ort::Value*> in_values;
    for (const InputTensor& in : inputs) {
      auto needed = element_count(in.shape);
      if (!needed) return quip::error("input " + in.name + " has an invalid shape");
      size_t have = 0, bytes = 0;
      void* data = nullptr;
      int type = 0;
      if (auto* f = std::get_if<std::span<const float>>(&in.data)) {
        have = f->size();
        bytes = have * sizeof(float);
        data = const_cast<float*>(f->data());  // the runtime only reads inputs
        type = ort::kElementFloat;
      } else {
        auto& i = std::get<std::span<const int64_t>>(in.data);
        have = i.size();
        bytes = have * sizeof(int64_t);
        data = const_cast<int64_t*>(i.data());
        type = ort::kElementInt64;
      }
      // A shape of {2, 3} needs 6 values, so 5 or 7 are refused here, before the runtime gets a
      // pointer and a byte count.
      if (have != *needed)
        return quip::error("input " + in.name + " holds " + std::to_string(have) + " values but its shape needs " +
                           std::to_string(*needed));
      ValueHolder v;
      v.api = &api;
      // The tensor wraps the caller's memory without copying it, so the input spans must stay
      // valid until Run returns.
      if (auto err = status_text(api, api.CreateTensorWithDataAsOrtValue(rt_.cpu, data, bytes, in.shape.data(),
                                                                          in.shape.size(), type, &v.value)))
        return quip::error(*err);
      in_names.push_back(in.name.c_str());
      // The raw pointer stays valid after the holder is moved into values, since the move passes
      // on ownership and not the runtime's object.
      in_values.push_back(v.value);
      values.push_back(std::move(v));
    }
    std::vector<const char*> out_names;
    for (const std::string& n : outputs_) out_names.push_back(n.c_str());
    // Null entries ask the runtime to allocate the outputs itself.
    std::vector<ort::Value*> outs(outputs_.size(), nullptr);
    auto ran = api.Run(session_, nullptr, in_names.data(), in_values.data(), in_values.size(), out_names.data(),
                       out_names.size(), outs.data());
    // The outputs get their owners before the status is looked at, so whatever a failed run left
    // behind is released too.
    std::vector<ValueHolder> out_holders(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      out_holders[i].api = &api;
      out_holders[i].value = outs[i];
    }
    if (auto err = status_text(api, ran)) return quip::error(*err);
    std::vector<FloatTensor> result;
    result.reserve(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      if (!outs[i]) return quip::error("output " + outputs_[i] + " is missing");
      QUIP_TRY(FloatTensor t, read_float_output(api, outs[i], outputs_[i]));
      result.push_back(std::move(t));
    }
    return result;
  }

 private:
  const StartedRuntime& rt_;
  ort::Session* session_;
  std::vector<std::string> inputs_;
  std::vector<std::string> outputs_;
};

}  // namespace

quip::Result<std::unique_ptr<ModelSession>> load_model_session(const std::filesystem::path& path) {
  // Every error carries the file name alone, without its folder, made valid UTF-8 so it can be
  // shown as text.
  const std::string prefix = "Couldn't load " + to_valid_utf8(path.filename().string()) + ": ";
  const StartedRuntime* rt = started_runtime();
  if (!rt) return quip::error(prefix + "the on-device models are not started");
  const ort::Api& api = rt->api;
  ort::SessionOptions* options = nullptr;
  if (auto err = status_text(api, api.CreateSessionOptions(&options))) return quip::error(prefix + *err);
  ort::Session* session = nullptr;
  auto opened = api.CreateSession(rt->env, path.c_str(), options, &session);
  // The options are needed only while the session is created, so they are released before the
  // status check and on both outcomes.
  api.ReleaseSessionOptions(options);
  if (auto err = status_text(api, opened)) return quip::error(prefix + *err);
  // From here the object owns the session, so a failure while reading the names releases it as
  // well.
  auto s = std::make_unique<OrtModelSession>(*rt, session);
  if (auto read = s->read_signature(); !read.ok()) return quip::error(prefix + read.error());
  return std::unique_ptr<ModelSession>(std::move(s));
}

}  // namespace quip::onnx
