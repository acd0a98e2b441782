#include "main/app_host.hpp"

#include "app/app.hpp"

namespace tav {

AppHost::AppHost(ShellContext ctx) : app_(create_app(std::move(ctx))) {}

AppHost::~AppHost() {
    if (app_) destroy_app(app_);
}

void AppHost::update() {
    app_update(*app_);
}

}  // namespace tav
