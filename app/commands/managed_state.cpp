/*
 * Creates the shared state objects and registers them one by one, returning at the first step that
 * fails.
 */
#include "commands/managed_state.h"

#include "commands/memes/bootstrap_answer.h"
#include "commands/seeing/seeing_start.h"
#include "dispatch/model_files.h"
#include "seeing/seeing_state.h"
#include "steal/steal_state.h"
#include "zephora/session.h"

namespace quip::app {

quip::Status register_managed_state(AppHandle& app, std::shared_ptr<quip::AppState> state) {
  app.manage<zephora::ZephoraSession>(std::make_shared<zephora::ZephoraSession>());
  app.manage<steal::Steal>(std::make_shared<steal::Steal>());

  auto seeing = std::make_shared<seeing::Seeing>();
  QUIP_TRY(auto models, models_dir(app));
  // Must succeed before Seeing is registered; on failure neither it nor the library becomes
  // available through the app.
  QUIP_CHECK(start_seeing(app, state->db, *state, std::move(models), seeing));
  app.manage<seeing::Seeing>(std::move(seeing));

  app.manage<BootstrapAhead>(std::make_shared<BootstrapAhead>());
  // Moved last because the steps above still read the database and the state through this pointer.
  app.manage<quip::AppState>(std::move(state));
  return quip::ok_status();
}

}  // namespace quip::app
