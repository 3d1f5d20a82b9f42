// Positions of the entries in ONNX Runtime's C function table (0-based).
#include "onnx/ort_api_internal.h"

namespace quip::onnx::ort {
namespace {

// F is deduced from the Api field passed as out, so the field's declaration alone sets the
// signature; the compiler cannot check that index matches it.
template <class F>
void take(const GenericFn* table, size_t index, F& out) {
  out = reinterpret_cast<F>(table[index]);
}

}  // namespace

// Needs a non-null table, which start_from_library checks first, with at least 101 entries, as the
// highest position read is 100. Must run before status_text, which calls through the filled Api.
void bind_api(const GenericFn* t, Api& a) {
  take(t, 1, a.GetErrorCode);
  take(t, 2, a.GetErrorMessage);
  take(t, 3, a.CreateEnv);
  take(t, 7, a.CreateSession);
  take(t, 9, a.Run);
  take(t, 10, a.CreateSessionOptions);
  take(t, 30, a.SessionGetInputCount);
  take(t, 31, a.SessionGetOutputCount);
  take(t, 36, a.SessionGetInputName);
  take(t, 37, a.SessionGetOutputName);
  take(t, 49, a.CreateTensorWithDataAsOrtValue);
  take(t, 50, a.IsTensor);
  take(t, 51, a.GetTensorMutableData);
  take(t, 60, a.GetTensorElementType);
  take(t, 61, a.GetDimensionsCount);
  take(t, 62, a.GetDimensions);
  take(t, 64, a.GetTensorShapeElementCount);
  take(t, 65, a.GetTensorTypeAndShape);
  take(t, 67, a.GetValueType);
  take(t, 69, a.CreateCpuMemoryInfo);
  take(t, 76, a.AllocatorFree);
  take(t, 78, a.GetAllocatorWithDefaultOptions);
  // Release entries return void, so their calls yield no Status to pass to status_text.
  take(t, 92, a.ReleaseEnv);
  take(t, 93, a.ReleaseStatus);
  take(t, 94, a.ReleaseMemoryInfo);
  take(t, 95, a.ReleaseSession);
  take(t, 96, a.ReleaseValue);
  take(t, 99, a.ReleaseTensorTypeAndShapeInfo);
  take(t, 100, a.ReleaseSessionOptions);
}

}  // namespace quip::onnx::ort
