// The few entries of ONNX Runtime's C function table that this binding calls, declared here at
// their positions in the table (the table only ever grows at its end, so positions are stable
// across releases). Every handle type is opaque to us.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quip::onnx::ort {

struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct Value;
struct MemoryInfo;
struct TensorTypeAndShapeInfo;
struct Allocator;
struct RunOptions;

// The version of the function table this binding asks for.
inline constexpr uint32_t kApiVersion = 22;

// Enum values of the C interface used here.
inline constexpr int kLoggingWarning = 2;
inline constexpr int kArenaAllocator = 1;
inline constexpr int kMemTypeDefault = 0;
inline constexpr int kElementFloat = 1;
inline constexpr int kElementInt64 = 7;
inline constexpr int kTypeTensor = 1;

using GenericFn = void (*)();

// What OrtGetApiBase() answers.
struct ApiBase {
  const GenericFn* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};
using GetApiBaseFn = const ApiBase* (*)();

// Typed pointers to the entries above, filled from the table by position.
struct Api {
  int (*GetErrorCode)(const Status*);
  const char* (*GetErrorMessage)(const Status*);
  Status* (*CreateEnv)(int level, const char* log_id, Env** out);
  Status* (*CreateSession)(const Env*, const char* model_path, const SessionOptions*, Session** out);
  Status* (*Run)(Session*, const RunOptions*, const char* const* input_names, const Value* const* inputs,
                 size_t input_count, const char* const* output_names, size_t output_count, Value** outputs);
  Status* (*CreateSessionOptions)(SessionOptions** out);
  Status* (*SessionGetInputCount)(const Session*, size_t* out);
  Status* (*SessionGetOutputCount)(const Session*, size_t* out);
  Status* (*SessionGetInputName)(const Session*, size_t index, Allocator*, char** out);
  Status* (*SessionGetOutputName)(const Session*, size_t index, Allocator*, char** out);
  Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void* data, size_t data_bytes, const int64_t* shape,
                                            size_t shape_len, int element_type, Value** out);
  Status* (*IsTensor)(const Value*, int* out);
  Status* (*GetTensorMutableData)(Value*, void** out);
  Status* (*GetTensorElementType)(const TensorTypeAndShapeInfo*, int* out);
  Status* (*GetDimensionsCount)(const TensorTypeAndShapeInfo*, size_t* out);
  Status* (*GetDimensions)(const TensorTypeAndShapeInfo*, int64_t* dims, size_t dims_len);
  Status* (*GetTensorShapeElementCount)(const TensorTypeAndShapeInfo*, size_t* out);
  Status* (*GetTensorTypeAndShape)(const Value*, TensorTypeAndShapeInfo** out);
  Status* (*GetValueType)(const Value*, int* out);
  Status* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, MemoryInfo** out);
  Status* (*AllocatorFree)(Allocator*, void* p);
  Status* (*GetAllocatorWithDefaultOptions)(Allocator** out);
  void (*ReleaseEnv)(Env*);
  void (*ReleaseStatus)(Status*);
  void (*ReleaseMemoryInfo)(MemoryInfo*);
  void (*ReleaseSession)(Session*);
  void (*ReleaseValue)(Value*);
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);
  void (*ReleaseSessionOptions)(SessionOptions*);
};

// Fills `api` from the table's entries.
void bind_api(const GenericFn* table, Api& api);

}  // namespace quip::onnx::ort
