#pragma once

// Everything of the core layer: invariant assertions, value types, rectangles,
// exceptions, tagged memory and the base of the objects kept in it, logging
// filter and the library switch.
#include "core/Assert.h"
#include "core/BoundingRect.h"
#include "core/BoundingRegion.h"
#include "core/Clock.h"
#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "core/Half.h"
#include "core/IntegerRect.h"
#include "core/Logging.h"
#include "core/MathUtils.h"
#include "core/Memory.h"
#include "core/String.h"
#include "core/TaggedHeapObject.h"
#include "core/ThreadAnnotations.h"
#include "core/VectorTypes.h"
