// Seeded random sequences of local edits, pushes and pulled own-library pages, checked after
// every step against a plain in-memory model of the merge rules. A failure prints the seed and
// the steps so far; seeds that once failed are pinned in kPinnedSeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "store/text_forms.h"
#include "sync/own_apply.h"
#include "sync/own_outbox.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::TempLibrary;

// One meme as the rules see it. template_ and found_text are optional because null and empty text
// are different states: templates are compared when looking for duplicates, and a null text must
// not read back as an empty one.
struct ModelMeme {
  std::string sha;
  std::optional<std::string> template_;
  std::string title;
  std::string slug;
  bool favorite = false;
  std::optional<std::string> found_text;
  std::set<std::string> tags;
  std::set<std::string> binders;
  // Above zero while local changes wait to be pushed. Pulled updates and deletions then pass the
  // meme by.
  int64_t lib_dirty = 0;
  int64_t seq = 0;  // insertion order: the row order the duplicate lookup meets
};

// The expected state. Steps change it alongside the real library, and expect_same compares the two
// after each step.
struct Model {
  std::map<std::string, ModelMeme> memes;
  std::set<std::string> removals;  // lib_removals of kind meme
  std::set<std::string> present;   // digests whose file is in the media folder
  std::string cursor = "";
  int64_t next_seq = 0;

  // The shared binder "sh" is left out, so a pulled meme that names it gains no membership there.
  const std::set<std::string> private_binders{"p1", "p2", "p3"};

  std::set<std::string> own_binders(const std::vector<std::string>& ids) const {
    std::set<std::string> out;
    for (const auto& id : ids)
      if (private_binders.count(id)) out.insert(id);
    return out;
  }
  // Uses the library's own normalize_tag, so the model checks which tags are kept, not how they
  // are spelled. Tags that normalise to nothing are dropped, and equal ones collapse in the set.
  static std::set<std::string> norm_tags(const std::vector<std::string>& tags) {
    std::set<std::string> out;
    for (const auto& t : tags) {
      std::string n = normalize_tag(t);
      if (!n.empty()) out.insert(n);
    }
    return out;
  }
  bool referenced(const std::string& sha) const {
    for (const auto& [id, m] : memes)
      if (m.sha == sha) return true;
    return false;
  }

  // Applies the records in page order, so a later one sees what earlier ones did. Returns how many
  // took effect: a skipped record adds nothing, a merge adds one.
  uint64_t apply(const std::vector<InMeme>& page, int64_t cur) {
    uint64_t count = 0;
    // Digests that lost a meme. Their files are judged only after the last record, because a later
    // record may use the same digest again.
    std::set<std::string> touched;
    for (const InMeme& in : page) {
      auto it = memes.find(in.id);
      if (in.deleted) {
        // Local changes win over a pulled deletion. A deletion that does apply is not added to
        // removals, since it came from the feed.
        if (it != memes.end() && it->second.lib_dirty == 0) {
          touched.insert(it->second.sha);
          memes.erase(it);
          ++count;
        }
        continue;
      }
      const bool blob = present.count(in.file.sha256) > 0;
      const Data& d = in.data;
      if (it != memes.end()) {
        // A known id never reaches the duplicate search below, so an update may leave two memes
        // with the same digest and template.
        if (!blob || it->second.lib_dirty > 0) continue;
        ModelMeme& m = it->second;
        if (m.sha != in.file.sha256) touched.insert(m.sha);
        m.sha = in.file.sha256;
        m.title = d.title;
        m.slug = d.slug;
        m.template_ = d.template_;
        m.favorite = d.favorite;
        m.found_text = d.found_text;
        m.tags = norm_tags(d.tags);
        m.binders = own_binders(d.binders);
        m.lib_dirty = 0;
        ++count;
        continue;
      }
      // Of several memes with this digest and template, the one inserted first is the twin. Two
      // null templates count as equal.
      const std::string* twin = nullptr;
      int64_t best = INT64_MAX;
      for (const auto& [id, m] : memes) {
        if (m.sha == in.file.sha256 && m.template_ == d.template_ && id != in.id && m.seq < best) {
          best = m.seq;
          twin = &id;
        }
      }
      // This comes before the check for the file, so a duplicate merges even when its file is
      // absent.
      if (twin) {
        std::string survivor = *twin;
        // The smaller id survives, whichever side it came from, and the other is queued as a
        // removal. With twin "c", an incoming "a" takes over the row and "c" is queued; an
        // incoming "e" is itself queued and "c" stays.
        if (in.id < *twin) {
          // The copy must be taken before the erase, which also destroys the key twin points to.
          // It carries seq along, so the re-keyed meme keeps its place in the duplicate search.
          ModelMeme moved = memes[*twin];
          removals.insert(*twin);
          memes.erase(*twin);
          memes[in.id] = moved;
          survivor = in.id;
        } else {
          removals.insert(in.id);
        }
        ModelMeme& s = memes[survivor];
        // Incoming text only fills gaps, while favorite, tags and binders are united. A title
        // "One" stays against an incoming "Two"; an empty one becomes "Two".
        if (s.title.empty()) s.title = d.title;
        if (s.slug.empty()) s.slug = d.slug;
        if (!s.found_text || s.found_text->empty()) s.found_text = d.found_text;
        s.favorite = s.favorite || d.favorite;
        for (const auto& t : norm_tags(d.tags)) s.tags.insert(t);
        for (const auto& b : own_binders(d.binders)) s.binders.insert(b);
        // The merged meme may differ from what either side had, so it has to be pushed. An earlier
        // mark is kept: 2 becomes 3.
        s.lib_dirty += 1;
        ++count;
        continue;
      }
      // A new meme without its file is passed by, yet the cursor still moves on.
      if (!blob) continue;
      ModelMeme m;
      m.sha = in.file.sha256;
      m.template_ = d.template_;
      m.title = d.title;
      m.slug = d.slug;
      m.favorite = d.favorite;
      m.found_text = d.found_text;
      m.tags = norm_tags(d.tags);
      m.binders = own_binders(d.binders);
      m.seq = next_seq++;
      memes[in.id] = m;
      ++count;
    }
    cursor = std::to_string(cur);
    // A file goes only when no meme uses its digest after the whole page.
    for (const auto& sha : touched)
      if (!referenced(sha)) present.erase(sha);
    return count;
  }
};

// The database's state in the model's shape.
Model read_back(TempLibrary& lib, const Model& like) {
  // Leaves seq, next_seq and present at their defaults, because expect_same compares files against
  // the media folder and the order not at all.
  Model out;
  for (const auto& id : lib.texts("SELECT id FROM memes ORDER BY id")) {
    const std::string q = "FROM memes WHERE id = '" + id + "'";
    ModelMeme m;
    m.sha = *lib.text("SELECT sha256 " + q);
    m.template_ = lib.text("SELECT template " + q);
    m.title = *lib.text("SELECT title " + q);
    m.slug = *lib.text("SELECT slug " + q);
    m.favorite = lib.count("SELECT favorite " + q) != 0;
    m.found_text = lib.text("SELECT found_text " + q);
    m.lib_dirty = lib.count("SELECT lib_dirty " + q);
    for (auto& t : lib.texts("SELECT tag FROM tags WHERE meme_id = '" + id + "'")) m.tags.insert(t);
    for (auto& b : lib.texts("SELECT binder_id FROM binder_memes WHERE meme_id = '" + id + "'")) m.binders.insert(b);
    out.memes[id] = m;
  }
  for (auto& r : lib.texts("SELECT id FROM lib_removals WHERE kind = 'meme'")) out.removals.insert(r);
  // No row yet reads as empty text, which is the model's cursor before the first page.
  out.cursor = lib.text("SELECT value FROM settings WHERE key = 'libraryCursor'").value_or("");
  return out;
}

// Both sides are compared through this text, so a field left out here would go unchecked. Null
// prints as <null> to stay apart from empty text.
std::string describe(const ModelMeme& m) {
  std::ostringstream s;
  s << "sha=" << m.sha.substr(0, 6) << " tpl=" << m.template_.value_or("<null>") << " title=" << m.title
    << " slug=" << m.slug << " fav=" << m.favorite << " found=" << m.found_text.value_or("<null>")
    << " dirty=" << m.lib_dirty << " tags=";
  for (auto& t : m.tags) s << t << ",";
  s << " binders=";
  for (auto& b : m.binders) s << b << ",";
  return s.str();
}

void expect_same(TempLibrary& lib, const Model& model, const std::vector<std::string>& blobs) {
  const Model got = read_back(lib, model);
  // Ids from both sides, so that a meme missing from the library and one it should not have both
  // show up.
  std::set<std::string> ids;
  for (auto& [id, m] : got.memes) ids.insert(id);
  for (auto& [id, m] : model.memes) ids.insert(id);
  for (const auto& id : ids) {
    auto g = got.memes.find(id);
    auto w = model.memes.find(id);
    const std::string gs = g == got.memes.end() ? "<absent>" : describe(g->second);
    const std::string ws = w == model.memes.end() ? "<absent>" : describe(w->second);
    EXPECT_EQ(gs, ws) << "meme " << id;
  }
  EXPECT_EQ(got.removals, model.removals);
  EXPECT_EQ(got.cursor, model.cursor);
  for (const auto& sha : blobs) EXPECT_EQ(lib.blob_exists(sha), model.present.count(sha) > 0) << sha;
}

void run_sequence(uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  // Plain modulo on the engine's output, which the C++ standard fixes for mt19937. The standard
  // distributions may differ between libraries, and a pinned seed would then replay other steps.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  TempLibrary lib;
  Model model;
  for (const char* b : {"p1", "p2", "p3"}) add_binder(lib, {.id = b, .name = b, .shared = false,
                                                            .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "sh", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});

  // Few ids and digests on purpose: updates, deletions and duplicates meet the same memes often
  // within 60 steps.
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::vector<std::string> blobs;
  for (int i = 0; i < 4; ++i) {
    if (i < 3) {
      blobs.push_back(lib.add_blob("blob " + std::to_string(i)));
      model.present.insert(blobs.back());
    } else {
      // The fourth digest never gets a file, so records naming it take the paths for an absent
      // file.
      blobs.push_back(sha256_hex("absent blob"));
    }
  }
  // Null stands twice, so two draws in three have no template and duplicates are frequent.
  const std::vector<std::optional<std::string>> templates = {std::nullopt, std::nullopt, "T"};
  const std::vector<std::string> titles = {"", "One", "Two"};
  const std::vector<std::string> tags = {"x", "Y", "#z", " "};
  std::vector<std::string> log;
  int64_t cursor = 0;

  for (int step = 0; step < steps; ++step) {
    std::ostringstream op;
    // 0 and 1 edit, 2 joins a binder, 3 deletes, 4 pushes and 5 to 9 pull a page. While there are
    // no memes, 0 to 3 pull a page too.
    const int kind = pick(10);
    std::vector<std::string> own;
    for (auto& [id, m] : model.memes) own.push_back(id);
    if (kind < 2 && !own.empty()) {
      // A local edit of the title.
      const std::string id = own[pick(static_cast<int>(own.size()))];
      const std::string title = titles[pick(3)];
      op << "edit " << id << " title=" << title;
      lib.exec("UPDATE memes SET title = '" + title + "' WHERE id = '" + id + "'");
      // The statement above never sets lib_dirty; the library has to raise it by itself, and only
      // for a real change. The comparison must come before the model takes the new title.
      if (model.memes[id].title != title) model.memes[id].lib_dirty += 1;
      model.memes[id].title = title;
    } else if (kind == 2 && !own.empty()) {
      const std::string id = own[pick(static_cast<int>(own.size()))];
      const std::string b = "p" + std::to_string(1 + pick(3));
      op << "join " << id << " " << b;
      lib.exec("INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES ('" + b +
               "', '" + id + "', 1, 1)");
      // Joining a binder twice changes nothing and raises no mark.
      if (model.memes[id].binders.insert(b).second) model.memes[id].lib_dirty += 1;
    } else if (kind == 3 && !own.empty()) {
      const std::string id = own[pick(static_cast<int>(own.size()))];
      op << "delete " << id;
      lib.exec("DELETE FROM memes WHERE id = '" + id + "'");
      model.memes.erase(id);
      // A local deletion is queued for the next push. The file stays in present, so a later page
      // can still use it.
      model.removals.insert(id);
    } else if (kind == 4) {
      op << "push";
      auto out = read_library_outbox(lib.state(), 50);
      ASSERT_THAT(out, IsOk());
      Sent sent;
      for (const auto& m : out->memes) sent.memes.emplace_back(m.id, m.seen);
      sent.removed_memes = out->removed_memes;
      ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
      // With eight ids at most eight memes and eight removals can wait, and one push is expected
      // to clear them all.
      for (auto& [id, m] : model.memes) m.lib_dirty = 0;
      model.removals.clear();
    } else {
      std::vector<InMeme> page;
      const int n = 1 + pick(4);
      op << "page";
      for (int i = 0; i < n; ++i) {
        InMeme m;
        // Ids are drawn with repeats, so one page can hold several records for the same meme.
        m.id = ids[pick(static_cast<int>(ids.size()))];
        m.file = {.sha256 = blobs[pick(static_cast<int>(blobs.size()))], .kind = MemeKind::Image,
            .mime = "image/png", .ext = "png", .bytes = 1};
        m.created_at = step;
        m.deleted = pick(5) == 0;
        m.data.title = titles[pick(3)];
        m.data.slug = titles[pick(3)];
        m.data.template_ = templates[pick(3)];
        m.data.favorite = pick(2) == 0;
        // Null half the time and otherwise possibly empty, to cover both kinds of missing text.
        if (pick(2)) m.data.found_text = titles[pick(3)];
        for (int t = pick(3); t > 0; --t) m.data.tags.push_back(tags[pick(4)]);
        for (int b = pick(3); b > 0; --b) m.data.binders.push_back(pick(4) ? "p" + std::to_string(1 + pick(3)) : "sh");
        op << " [" << m.id << (m.deleted ? " deleted" : "") << " sha=" << m.file.sha256.substr(0, 6)
           << " tpl=" << m.data.template_.value_or("-") << " title=" << m.data.title << "]";
        page.push_back(m);
      }
      // Grows with each page, so a cursor that was not stored shows up as a difference.
      ++cursor;
      auto got = apply_library_page(lib.state(), {}, page, cursor);
      ASSERT_THAT(got, IsOk());
      const uint64_t want = model.apply(page, cursor);
      log.push_back(op.str());
      EXPECT_EQ(*got, want) << "count";
    }
    if (log.empty() || log.back() != op.str()) log.push_back(op.str());
    std::ostringstream trace;
    trace << "seed " << seed << ", steps:\n";
    for (const auto& l : log) trace << "  " << l << "\n";
    SCOPED_TRACE(trace.str());
    expect_same(lib, model, blobs);
    // Stops at the first step that differs, since later ones would only repeat the damage.
    // HasFailure covers the whole test, so after a failing seed the next ones end after one step.
    if (::testing::Test::HasFailure()) return;
  }
}

// Seeds that once exposed a fault stay here.
const uint32_t kPinnedSeeds[] = {1, 2, 3};

TEST(MergeModel, PinnedSeeds) {
  for (uint32_t seed : kPinnedSeeds) run_sequence(seed, 60);
}

// The seeds are fixed at 100 to 105, so a failure here comes back on the next run.
TEST(MergeModel, RandomSeeds) {
  for (uint32_t seed = 100; seed < 106; ++seed) run_sequence(seed, 60);
}

}  // namespace
}  // namespace quip::sync
