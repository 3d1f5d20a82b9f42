// The index round: candidates from the database, one frame per candidate, the CLIP embedding
// and the words under the picture-models lock, then the `seen` row, the emptied search cache
// and the progress event. The database lock and the locks of `Seeing` are never held together.
#include "seeing/index_round.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <new>
#include <thread>

#include <sys/stat.h>

#include "image/image.h"
#include "store/media_path.h"
#include "models/seen_counts.h"
#include "seeing/picture_words.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/sha256.h"
#include "util/text.h"

namespace quip::seeing {
namespace {

constexpr const char* kCandidateSql =
    "SELECT m.sha256, MIN(m.ext), MIN(m.kind) FROM memes m\n"
    "                 LEFT JOIN seen s ON s.sha256 = m.sha256 AND s.version = ?1\n"
    "                 WHERE s.sha256 IS NULL GROUP BY m.sha256 ORDER BY m.sha256 LIMIT ?2";

constexpr const char* kInsertSeenSql =
    "INSERT OR REPLACE INTO seen (sha256, version, embedding, words, seen_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr const char* kFillFoundTextSql =
    "UPDATE memes SET found_text = ?2 WHERE sha256 = ?1 AND (found_text IS NULL OR found_text = '')";

constexpr std::array<float, 3> kClipMean = {0.48145466f, 0.4578275f, 0.40821073f};
constexpr std::array<float, 3> kClipStd = {0.26862954f, 0.26130258f, 0.27577711f};

bool has_still_decoder(std::string ext) {
  ext = to_lower(ext);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp" ||
         ext == "bmp";
}

std::string embedding_bytes(const std::vector<float>& embedding) {
  std::string bytes;
  bytes.reserve(embedding.size() * 4);
  for (float v : embedding) {
    const auto bits = std::bit_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xff);
  }
  return bytes;
}

uint32_t round_side(double value) {
  const double r = std::round(value);  // half away from zero
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(r);
}

}  // namespace

IndexSkips::ThumbStamp IndexSkips::stamp_of(const std::filesystem::path& thumb) {
  struct stat info {};
  if (::stat(thumb.c_str(), &info) != 0) return {};
  return ThumbStamp{true, static_cast<uint64_t>(info.st_size),
                    int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void IndexSkips::skip_until_restart(const std::string& sha256) { entries_[sha256] = std::nullopt; }

void IndexSkips::skip_until_thumbnail_changes(const std::string& sha256, ThumbStamp stamp) {
  entries_[sha256] = stamp;
}

bool IndexSkips::skipped(const std::string& sha256, const std::filesystem::path& thumbs_dir) {
  auto it = entries_.find(sha256);
  if (it == entries_.end()) return false;
  if (!it->second) return true;
  if (is_sha256_hex(sha256) && stamp_of(thumb_path(thumbs_dir, sha256)) == *it->second) return true;
  entries_.erase(it);
  return false;
}

quip::Result<std::vector<IndexCandidate>> index_candidates(Db& db, size_t limit) {
  auto lock = db.lock();
  QUIP_TRY(auto st, db.prepare(kCandidateSql));
  st.bind(1, kSeenVersion).bind(2, static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
  return collect_rows<IndexCandidate>(st, [](Stmt& row) -> quip::Result<IndexCandidate> {
    QUIP_TRY(std::string sha256, row.text(0));
    QUIP_TRY(std::string ext, row.text(1));
    QUIP_TRY(std::string_view kind, row.text_view(2));
    return IndexCandidate{std::move(sha256), std::move(ext), MemeKind::parse(kind)};
  });
}

std::pair<uint32_t, uint32_t> fitted_frame_size(uint32_t width, uint32_t height) {
  if (std::max(width, height) <= kMaxFrameSide) return {width, height};
  const double r = std::min(static_cast<double>(kMaxFrameSide) / width,
                            static_cast<double>(kMaxFrameSide) / height);
  return {round_side(width * r), round_side(height * r)};
}

std::optional<image::RgbImage> decode_frame_file(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (!has_still_decoder(ext)) return std::nullopt;
  // A picture file larger than its largest allowed decoding is not even read into memory.
  auto bytes = read_file(path, kMaxDecodedBytes);
  if (!bytes.ok()) return std::nullopt;
  // Decoded at reduced size where the format allows, so a huge picture never occupies its full
  // size in this background thread; the frame is then fitted from the source's own size.
  auto reduced = image::decode_still_reduced(*bytes, kMaxFrameSide, kMaxDecodedBytes / 4);
  if (!reduced.ok() || reduced->image.width == 0 || reduced->image.height == 0) return std::nullopt;
  const image::RgbaImage& image = reduced->image;
  image::RgbImage frame = image::rgb_from_rgba(image.width, image.height, image.pixels);
  // Converting before resizing gives the same colours (alpha is dropped, never blended) and
  // resamples a quarter fewer samples.
  const auto [w, h] = fitted_frame_size(reduced->source_width, reduced->source_height);
  if (w != frame.width || h != frame.height) frame = image::resize_triangle(frame, w, h);
  return frame;
}

std::optional<image::RgbImage> load_index_frame(const IndexCandidate& candidate,
                                      const std::filesystem::path& media_dir,
                                      const std::filesystem::path& thumbs_dir) {
  const bool video = candidate.kind == MemeKind::Video;
  // Digests come from the library's own rows; a malformed one names no file of ours.
  if (!is_sha256_hex(candidate.sha256)) return std::nullopt;
  if (video) return decode_frame_file(thumb_path(thumbs_dir, candidate.sha256));
  if (is_safe_ext(candidate.ext)) {
    if (auto frame = decode_frame_file(media_path(media_dir, candidate.sha256, candidate.ext))) {
      return frame;
    }
  }
  return decode_frame_file(thumb_path(thumbs_dir, candidate.sha256));
}

std::vector<float> clip_input_tensor(const image::RgbImage& frame) {
  const float s = static_cast<float>(kClipSide) / static_cast<float>(std::max(frame.width, frame.height));
  const auto fit = [](float v) {
    return std::clamp<uint32_t>(image::to_pixel_count(std::round(v)), 1, kClipSide);
  };
  const uint32_t fw = fit(static_cast<float>(frame.width) * s);
  const uint32_t fh = fit(static_cast<float>(frame.height) * s);
  const image::RgbImage fitted = image::resize_catmull_rom(frame, fw, fh);
  const uint32_t ox = (kClipSide - fw) / 2;
  const uint32_t oy = (kClipSide - fh) / 2;
  constexpr size_t plane = size_t{kClipSide} * kClipSide;
  std::vector<float> out(plane * 3, 0.0f);
  for (uint32_t y = 0; y < fh; ++y) {
    for (uint32_t x = 0; x < fw; ++x) {
      const uint8_t* px = &fitted.pixels[(static_cast<size_t>(y) * fw + x) * 3];
      const size_t at = static_cast<size_t>(y + oy) * kClipSide + (x + ox);
      for (size_t c = 0; c < 3; ++c) {
        out[c * plane + at] = (static_cast<float>(px[c]) / 255.0f - kClipMean[c]) / kClipStd[c];
      }
    }
  }
  return out;
}

quip::Result<std::vector<float>> embed_frame(onnx::ModelSession& vision, const image::RgbImage& frame) {
  const std::vector<float> input = clip_input_tensor(frame);
  const std::array<onnx::InputTensor, 1> inputs{onnx::InputTensor{
      "pixel_values", {1, 3, kClipSide, kClipSide}, std::span<const float>(input)}};
  QUIP_TRY(auto outputs, vision.run(inputs));
  if (outputs.empty()) return quip::error("The picture encoder gave no output.");
  std::vector<float> embedding = std::move(outputs.front().data);
  if (!std::all_of(embedding.begin(), embedding.end(), [](float v) { return std::isfinite(v); })) {
    return quip::error("The picture encoder gave a number that is not finite.");
  }
  float sum = 0.0f;
  for (float v : embedding) sum += v * v;
  float n = std::sqrt(sum);
  if (n < 0.000001f) n = 0.000001f;
  for (float& v : embedding) v /= n;
  // Finite values can still overflow in the sum of squares.
  if (!std::isfinite(sum)) return quip::error("The picture encoder gave a number that is not finite.");
  return embedding;
}

quip::Status store_seen_entry(Db& db, std::string_view sha256, const std::vector<float>* embedding,
                              std::string_view words) {
  auto lock = db.lock();
  // The row and the found text change together or not at all.
  QUIP_TRY(auto tx, Transaction::begin(db));
  {
    QUIP_TRY(auto insert, db.prepare(kInsertSeenSql));
    insert.bind(1, sha256).bind(2, kSeenVersion).bind(4, words).bind(5, now_ms());
    if (embedding) {
      insert.bind_blob(3, embedding_bytes(*embedding));
    } else {
      insert.bind_null(3);
    }
    QUIP_CHECK(insert.run());
  }
  if (!words.empty()) {
    QUIP_TRY(auto update, db.prepare(kFillFoundTextSql));
    update.bind(1, sha256).bind(2, words);
    QUIP_CHECK(update.run());
  }
  return tx.commit();
}

quip::Result<std::unique_ptr<PictureModels>> load_picture_models(const std::filesystem::path& models_dir) {
  QUIP_CHECK(onnx::ensure_onnx_runtime(models_dir));
  auto models = std::make_unique<PictureModels>();
  QUIP_TRY(std::string list, read_file(models_dir / kCharacterListFile));
  if (!is_valid_utf8(list)) return quip::error("The text reader's character list is not UTF-8 text.");
  models->characters = split_character_list(list);
  QUIP_TRY(models->vision, onnx::load_model_session(models_dir / kVisionModelFile));
  QUIP_TRY(models->detector, onnx::load_model_session(models_dir / kDetectorModelFile));
  QUIP_TRY(models->reader, onnx::load_model_session(models_dir / kReaderModelFile));
  return models;
}

namespace {

// The embedding and the words of one frame under the picture-models lock, first loading the
// models. A load failure is the round's (nothing about this picture is known); a failure of
// the picture's own runs, thrown or returned, is the picture's.
struct PictureRun {
  quip::Status load = quip::ok_status();
  quip::Result<std::vector<float>> embedding = std::vector<float>{};
  std::string words;
};

PictureRun run_picture_models(SeeingContext& ctx, const image::RgbImage& frame) {
  PictureRun run;
  std::lock_guard lock(ctx.seeing->picture_models_mu);
  if (!ctx.seeing->picture_models) {
    auto loaded = load_picture_models(ctx.models_dir);
    if (!loaded.ok()) {
      run.load = std::move(loaded).take_error();
      return run;
    }
    ctx.seeing->picture_models = std::move(*loaded);
  }
  PictureModels& models = *ctx.seeing->picture_models;
  try {
    run.embedding = embed_frame(*models.vision, frame);
    if (run.embedding.ok()) run.words = read_picture_words(frame, *models.detector, *models.reader, models.characters);
  } catch (const std::exception& e) {
    run.embedding = quip::error(e.what());
  }
  return run;
}

}  // namespace

quip::Result<bool> index_round(SeeingContext& ctx) {
  // Rows of digests passed over in this process come back from the query too; asking for that
  // many more keeps six real candidates in every round.
  QUIP_TRY(auto rows, index_candidates(*ctx.db, kRoundSize + ctx.skips.size()));
  std::vector<IndexCandidate> candidates;
  for (IndexCandidate& row : rows) {
    if (candidates.size() == kRoundSize) break;
    if (!ctx.skips.skipped(row.sha256, ctx.thumbs_dir)) candidates.push_back(std::move(row));
  }
  bool indexed = false;
  for (const IndexCandidate& candidate : candidates) {
    std::optional<image::RgbImage> frame;
    try {
      frame = load_index_frame(candidate, ctx.media_dir, ctx.thumbs_dir);
    } catch (const std::bad_alloc&) {
      frame.reset();  // a picture too big for this machine is as unreadable as a damaged one
    }
    if (!frame) {
      // An unreadable picture is marked so it is not tried again; a video may still get its
      // thumbnail, so it is passed over until its thumbnail file changes.
      if (candidate.kind != MemeKind::Video) {
        QUIP_CHECK(store_seen_entry(*ctx.db, candidate.sha256, nullptr, ""));
      } else if (is_sha256_hex(candidate.sha256)) {
        ctx.skips.skip_until_thumbnail_changes(
            candidate.sha256, IndexSkips::stamp_of(thumb_path(ctx.thumbs_dir, candidate.sha256)));
      } else {
        ctx.skips.skip_until_restart(candidate.sha256);
      }
      continue;
    }

    PictureRun run = run_picture_models(ctx, *frame);
    QUIP_CHECK(std::move(run.load));
    if (!run.embedding.ok()) {
      // This picture is not stored, and not taken again until the next start, so it cannot
      // hold up the pictures after it; the round ends with its text like any failed run.
      ctx.skips.skip_until_restart(candidate.sha256);
      return std::move(run.embedding).take_error();
    }

    QUIP_CHECK(store_seen_entry(*ctx.db, candidate.sha256, &*run.embedding, run.words));
    {
      std::lock_guard lock(ctx.seeing->stored_vectors_mu);
      ctx.seeing->stored_vectors.reset();
    }
    if (ctx.events.seen) {
      const models::SeenCounts counts = models::count_seen(*ctx.db);
      ctx.events.seen(counts.seen, counts.total);
    }
    if (ctx.picture_pause.count() > 0) std::this_thread::sleep_for(ctx.picture_pause);
    indexed = true;
  }
  if (indexed && ctx.events.library_changed) ctx.events.library_changed();
  return indexed;
}

}  // namespace quip::seeing
