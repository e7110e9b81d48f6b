#pragma once

// Deliberately broken tree for the include-structure check: the core layer
// reaches up into the GL wrapper.
#include "ogl/Context.h"
