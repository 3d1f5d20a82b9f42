// The index round: candidates from the database, one frame per candidate, the CLIP embedding
// and the words under the picture-models lock, then the `seen` row, the emptied search cache
// and the progress event. The database lock and the locks of `Seeing` are never held together.
#include "seeing/index_round.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <thread>

#include "image/image.h"
#include "media/media_path.h"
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
    "                 WHERE s.sha256 IS NULL GROUP BY m.sha256 LIMIT 6";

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

quip::Result<std::vector<IndexCandidate>> index_candidates(Db& db) {
  auto lock = db.lock();
  QUIP_TRY(auto st, db.prepare(kCandidateSql));
  st.bind(1, kSeenVersion);
  return collect_rows<IndexCandidate>(st, [](Stmt& row) -> quip::Result<IndexCandidate> {
    QUIP_TRY(std::string sha256, row.text(0));
    QUIP_TRY(std::string ext, row.text(1));
    QUIP_TRY(std::string kind, row.text(2));
    return IndexCandidate{std::move(sha256), std::move(ext), std::move(kind)};
  });
}

std::pair<uint32_t, uint32_t> fitted_frame_size(uint32_t width, uint32_t height) {
  if (std::max(width, height) <= kMaxFrameSide) return {width, height};
  const double r = std::min(static_cast<double>(kMaxFrameSide) / width,
                            static_cast<double>(kMaxFrameSide) / height);
  return {round_side(width * r), round_side(height * r)};
}

std::optional<Frame> decode_frame_file(const std::filesystem::path& path) {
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
  Frame frame = steal::rgb_from_rgba(image.width, image.height, image.pixels);
  // Converting before resizing gives the same colours (alpha is dropped, never blended) and
  // resamples a quarter fewer samples.
  const auto [w, h] = fitted_frame_size(reduced->source_width, reduced->source_height);
  if (w != frame.width || h != frame.height) frame = resize_triangle(frame, w, h);
  return frame;
}

std::optional<Frame> load_index_frame(const IndexCandidate& candidate,
                                      const std::filesystem::path& media_dir,
                                      const std::filesystem::path& thumbs_dir) {
  const bool video = candidate.kind == "video";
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

std::vector<float> clip_input_tensor(const Frame& frame) {
  const float s = static_cast<float>(kClipSide) / static_cast<float>(std::max(frame.width, frame.height));
  const auto fit = [](float v) {
    return std::clamp<uint32_t>(to_pixel_count(std::round(v)), 1, kClipSide);
  };
  const uint32_t fw = fit(static_cast<float>(frame.width) * s);
  const uint32_t fh = fit(static_cast<float>(frame.height) * s);
  const Frame fitted = resize_catmull_rom(frame, fw, fh);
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

quip::Result<std::vector<float>> embed_frame(onnx::ModelSession& vision, const Frame& frame) {
  const std::vector<float> input = clip_input_tensor(frame);
  const std::array<onnx::InputTensor, 1> inputs{onnx::InputTensor{
      "pixel_values", {1, 3, kClipSide, kClipSide}, std::span<const float>(input)}};
  QUIP_TRY(auto outputs, vision.run(inputs));
  if (outputs.empty()) return quip::error("The picture encoder gave no output.");
  std::vector<float> embedding = std::move(outputs.front().data);
  float sum = 0.0f;
  for (float v : embedding) sum += v * v;
  float n = std::sqrt(sum);
  if (n < 0.000001f) n = 0.000001f;
  for (float& v : embedding) v /= n;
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

quip::Result<bool> index_round(SeeingContext& ctx) {
  QUIP_TRY(auto candidates, index_candidates(*ctx.db));
  bool indexed = false;
  for (const IndexCandidate& candidate : candidates) {
    std::optional<Frame> frame = load_index_frame(candidate, ctx.media_dir, ctx.thumbs_dir);
    if (!frame) {
      // An unreadable picture is marked so it is not tried again; a video may still get its
      // thumbnail, so it stays a candidate.
      if (candidate.kind != "video") QUIP_CHECK(store_seen_entry(*ctx.db, candidate.sha256, nullptr, ""));
      continue;
    }

    std::vector<float> embedding;
    std::string words;
    {
      std::lock_guard lock(ctx.seeing->picture_models_mu);
      if (!ctx.seeing->picture_models) {
        QUIP_TRY(ctx.seeing->picture_models, load_picture_models(ctx.models_dir));
      }
      PictureModels& models = *ctx.seeing->picture_models;
      QUIP_TRY(embedding, embed_frame(*models.vision, *frame));
      words = read_picture_words(*frame, *models.detector, *models.reader, models.characters);
    }

    QUIP_CHECK(store_seen_entry(*ctx.db, candidate.sha256, &embedding, words));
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
