#pragma once
// The probe moved down to the widgets every subsystem shares.
#include "gui/ui_probe.hpp"
