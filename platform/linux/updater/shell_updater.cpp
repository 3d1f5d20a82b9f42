/*
 * Answers the page's update calls by running the network and disk work as blocking jobs and
 * handing each job's result to the main thread. A check stores the release it found in `offer_`,
 * and an install takes its release from there, so a check must have found one first. `mu_` guards
 * that offer and the two busy flags; it is held to test and set them, then released while a job
 * downloads.
 */
#include "linux/updater/shell_updater.h"

#include <memory>

#include "linux/config/app_config.h"
#include "linux/desktop/desktop_files.h"
#include "linux/shell/gtk_main_thread.h"
#include "net/base_addresses.h"
#include "net/http_client.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "util/environment.h"

namespace quip::shell {

using nlohmann::json;

namespace {

std::string service_base() { return net::service_base_url(); }

net::HttpClient update_client() {
  net::ClientOptions o;
  o.user_agent = std::string(kProductName) + "/" + std::string(kVersion);
  o.connect_timeout_ms = 15000;
  o.stall_seconds = 60;
  return net::HttpClient(o);
}

// A key that does not parse comes back as an error here, which fails an install but not a check,
// since only installing asks for the key.
Result<update::PublicKey> update_key() {
  if (const auto k = env::value(env::kTestUpdatePubkey)) return update::parse_public_key(*k);
  return update::parse_public_key(kUpdaterPublicKey);
}

json offer_json(const update::Release& r) {
  return json{{"version", r.version}, {"currentVersion", std::string(kVersion)}, {"date", r.date},
              {"body", r.notes}, {"rawJson", r.raw}};
}

// Moves the reply out of the call, so a call can be answered through here only once. The shared
// pointers keep the posted lambda copyable and let it move the result out.
void reply_on_main(ShellCall& call, Result<json> r) {
  auto reply = std::make_shared<std::function<void(Result<json>)>>(std::move(call.reply));
  auto value = std::make_shared<Result<json>>(std::move(r));
  post_to_main([reply, value] { (*reply)(std::move(*value)); });
}

}  // namespace

ShellUpdater::ShellUpdater(app::EventBus& events, app::TaskRuntime& runtime) : events_(events), runtime_(runtime) {}

// The call is moved from only when its operation matches; on false it is untouched and another
// handler can still take it.
bool ShellUpdater::handle(ShellCall& call) {
  if (call.op == "updater.check") check(std::move(call));
  else if (call.op == "updater.download_and_install") install(std::move(call));
  else return false;
  return true;
}

void ShellUpdater::check(ShellCall call) {
  {
    std::lock_guard lock(mu_);
    if (installing_) return call.reply(quip::error("An update is being installed."));
    if (checking_) return call.reply(quip::error("Quipstack is already checking for updates."));
    checking_ = true;
  }
  auto shared = std::make_shared<ShellCall>(std::move(call));
  // The job keeps a plain `this`, so the updater must outlive it.
  runtime_.blocking().post([this, shared] {
    auto found = update::check_for_update(update_client(), service_base(), kVersion);
    std::lock_guard lock(mu_);
    checking_ = false;
    if (!found.ok()) return reply_on_main(*shared, quip::error(found.error()));
    // Finding nothing newer clears an earlier offer; a failed check returned above and leaves it
    // in place.
    offer_ = *found;
    reply_on_main(*shared, *found ? offer_json(**found) : json(nullptr));
  });
}

void ShellUpdater::install(ShellCall call) {
  update::Release release;
  {
    std::lock_guard lock(mu_);
    if (installing_) return call.reply(quip::error("An update is being installed."));
    if (!offer_) return call.reply(quip::error("There's no update to install — check for updates first."));
    installing_ = true;
    // Copied under the lock, so the job works on its own release whatever happens to `offer_`
    // meanwhile.
    release = *offer_;
  }
  auto shared = std::make_shared<ShellCall>(std::move(call));
  runtime_.blocking().post([this, shared, release = std::move(release)] {
    // The inner lambda catches the early return of QUIP_TRY: a bad key still reaches the lines
    // below that clear `installing_` and reply.
    Status done = [&]() -> Status {
      QUIP_TRY(update::PublicKey key, update_key());
      return update::download_and_install(
          update_client(), release, kVersion, key, app_install_root(), [this](const update::InstallEvent& e) {
            json p;
            if (e.kind == update::InstallEvent::Started) p = {{"event", "Started"}, {"contentLength", e.value}};
            else if (e.kind == update::InstallEvent::Progress) p = {{"event", "Progress"}, {"chunkLength", e.value}};
            else p = {{"event", "Finished"}};
            (void)events_.emit("updater-progress", p);
          });
    }();
    std::lock_guard lock(mu_);
    installing_ = false;
    // After a failure the offer stays, so the install can be tried again without another check.
    if (done.ok()) offer_.reset();
    reply_on_main(*shared, done.ok() ? Result<json>(json(nullptr)) : Result<json>(quip::error(done.error())));
  });
}

std::filesystem::path app_install_root() { return app_data_dir() / "app"; }

std::string launch_executable() {
  if (auto p = update::installed_program(app_install_root())) return p->string();
  return current_executable();
}

}  // namespace quip::shell
