// Text detection: finds the lines of printed text in a picture with the PP-OCRv4 text detector
// and describes each as a `DetectedRegion`. Used by the template stealer's detection and by the
// seeing thread's word reading; each caller owns its detector session and picks the maximum
// working side. Keeps no state between calls and takes no lock: the caller holds whatever
// guards the session for the whole call.
#pragma once

#include <cstdint>
#include <vector>

#include "onnx/runtime.h"
#include "image/rgb.h"
#include "util/result.h"

namespace quip::text_detect {

// One text line, in the picture's own pixels.
struct DetectedRegion {
  float x0 = 0;         // left edge of the upright box, >= 0
  float y0 = 0;         // top edge, >= 0
  float x1 = 0;         // right edge (exclusive), <= width
  float y1 = 0;         // bottom edge (exclusive), <= height
  float angle = 0;      // slant in degrees, -90..90, positive when descending to the right; 0 below 4
  float length = 0;     // extent along the slant (horizontal scale)
  float thickness = 0;  // extent across the slant (vertical scale)
  float score = 0;      // mean text probability over the line's map pixels, >= 0.5
  bool light = false;   // the text is lighter than its surround
  bool flat = false;    // the surround is one flat colour
};

// Runs the detector session (input "x", [1, 3, H, W]) on `picture` scaled so that its longer
// side comes to `max_side` (rounded to multiples of 32), and answers the text lines in the order
// their first map pixels are met row by row. No text gives an empty list; a failure of the
// runtime gives its own text.
quip::Result<std::vector<DetectedRegion>> detect_text_regions(onnx::ModelSession& session,
                                                              const image::RgbImage& picture,
                                                              float max_side);

// The maximum sides the stealer and the word reading pass, from the picture's longer side.
float stealer_max_side(uint32_t width, uint32_t height);  // min(1920, max(1280, 1.6 * longer))
float reader_max_side(uint32_t width, uint32_t height);   // min(1600, max(960, 1.2 * longer))

}  // namespace quip::text_detect
