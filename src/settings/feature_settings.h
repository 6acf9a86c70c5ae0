#pragma once

// TFeatureSettings and TReachabilitySettings live beside their keys, which give their defaults.
#include "settings/settings_keys.h"
