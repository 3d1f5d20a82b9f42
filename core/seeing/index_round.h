// One index round of the seeing thread: up to six pictures without a `seen` entry of the
// current version get their CLIP embedding and their words stored, and the front end hears how
// far indexing has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/model_tables.h"
#include "models/seen_counts.h"
#include "onnx/runtime.h"
#include "image/rgb.h"
#include "seeing/seeing_state.h"
#include "store/db.h"
#include "store/meme_kind.h"
#include "util/result.h"

namespace quip::seeing {

// The index version every `seen` row written here carries (the one the counts and visual
// search compare).
inline constexpr int64_t kSeenVersion = models::kSeenVersion;
// Candidates taken per round.
inline constexpr int kRoundSize = 6;
// Longer side of a frame before embedding and reading.
inline constexpr uint32_t kMaxFrameSide = 1600;
// The picture encoder's input side.
inline constexpr uint32_t kClipSide = 224;
// Decoded pictures above this many bytes (RGBA) are not read.
inline constexpr uint64_t kMaxDecodedBytes = 536'870'912;

// The picture model files in the models folder.
inline constexpr const char* kVisionModelFile = models::kClipVisionFile;
inline constexpr const char* kDetectorModelFile = models::kTextDetectFile;
inline constexpr const char* kReaderModelFile = models::kTextReadFile;
inline constexpr const char* kCharacterListFile = models::kTextReadDictFile;

// How the thread reaches the application: the counts after each stored picture, and the
// library's change once after a round that stored one. Either may be empty.
struct SeeingEvents {
  std::function<void(int64_t seen, int64_t total)> seen;
  std::function<void()> library_changed;
};

// Digests that failed in this process and that later rounds pass over, so that a few bad
// entries sorting first cannot keep the rest of the library out of the index. A picture whose
// model run failed (or threw, or gave a number that is not finite) is tried again on the next
// start; a video without a readable thumbnail as soon as its thumbnail file changes.
class IndexSkips {
 public:
  // The thumbnail file as it was when a video was passed over: missing, or its size and time.
  struct ThumbStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const ThumbStamp&) const = default;
  };
  static ThumbStamp stamp_of(const std::filesystem::path& thumb);

  void skip_until_restart(const std::string& sha256);
  void skip_until_thumbnail_changes(const std::string& sha256, ThumbStamp stamp);
  // True when the digest is still passed over; a video whose thumbnail changed is let go.
  bool skipped(const std::string& sha256, const std::filesystem::path& thumbs_dir);
  size_t size() const { return entries_.size(); }

 private:
  // No stamp: until the next start.
  std::unordered_map<std::string, std::optional<ThumbStamp>> entries_;
};

// What the thread owns: the shared connection, the library's folders, the models folder and
// the shared state of visual search.
struct SeeingContext {
  std::shared_ptr<Db> db;
  std::filesystem::path media_dir;
  std::filesystem::path thumbs_dir;
  std::filesystem::path work_dir;
  std::filesystem::path models_dir;
  std::shared_ptr<Seeing> seeing;
  SeeingEvents events;
  // Pause after each indexed picture, so indexing leaves the machine responsive.
  std::chrono::milliseconds picture_pause{40};
  // Failed digests of this process.
  IndexSkips skips;
};

// One digest without a current `seen` row, with the smallest extension and kind of its memes.
struct IndexCandidate {
  std::string sha256;
  std::string ext;
  MemeKind kind;
};

// Up to `limit` candidates in digest order. Holds the database lock only while reading them.
quip::Result<std::vector<IndexCandidate>> index_candidates(Db& db, size_t limit = kRoundSize);

// The candidate's picture as an RGB frame with a longer side of at most 1600: its media file
// (a video's thumbnail), else its thumbnail; none when neither can be read.
std::optional<image::RgbImage> load_index_frame(const IndexCandidate& candidate,
                                      const std::filesystem::path& media_dir,
                                      const std::filesystem::path& thumbs_dir);

// The decoded picture in `path` as RGB, by the decoder its extension names; none on failure.
std::optional<image::RgbImage> decode_frame_file(const std::filesystem::path& path);

// The size a frame is fitted to: the longer side 1600, when it is longer.
std::pair<uint32_t, uint32_t> fitted_frame_size(uint32_t width, uint32_t height);

// The encoder input: the frame fitted into 224 x 224 (centred on zeros), planes red, green,
// blue normalised with the CLIP means and deviations.
std::vector<float> clip_input_tensor(const image::RgbImage& frame);

// The unit-length CLIP embedding of the frame; the runtime's error text on failure, and a
// failure too when the encoder gives a number that is not finite (it could never be scored).
quip::Result<std::vector<float>> embed_frame(onnx::ModelSession& vision, const image::RgbImage& frame);

// Writes the digest's `seen` row (embedding as little-endian floats, or NULL) and gives the
// words to every meme of the digest whose found text is empty, in one transaction.
quip::Status store_seen_entry(Db& db, std::string_view sha256,
                              const std::vector<float>* embedding, std::string_view words);

// Loads the picture models from the models folder: runtime, character list, then the vision,
// detector and reader sessions; the first failure's text.
quip::Result<std::unique_ptr<PictureModels>> load_picture_models(const std::filesystem::path& models_dir);

// One round: true when at least one picture was indexed.
quip::Result<bool> index_round(SeeingContext& ctx);

}  // namespace quip::seeing
