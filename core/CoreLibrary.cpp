#include "core/CoreLibrary.h"

#include <atomic>

namespace VLK {
namespace Core {

namespace {
std::atomic<bool> gInitialized{false};
}

void Library::initialize() { gInitialized.store(true); }

void Library::terminate() { gInitialized.store(false); }

bool Library::isInitialized() { return gInitialized.load(); }

} // namespace Core
} // namespace VLK
