#pragma once

namespace tav {

class App;

// The toolbar's row of buttons and the quick connect field.
void toolbar(App& app);

}  // namespace tav
