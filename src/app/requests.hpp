#pragma once

namespace tav {

class App;
struct CentralRequests;

// The central area's requests of this frame: close a pane, split, reconnect.
void apply_central_requests(App& app, CentralRequests& requests);
// The deferred tab actions, each carried out once: connect, then reconnect, then close.
void run_pending_tab_actions(App& app);

}  // namespace tav
