/*
 * Gives each new configuration a shared listener whose callbacks do nothing, so notifying through
 * the stored pointer needs no null check.
 */
#include "image_runtime/VideoMemory.h"

namespace VLK {
namespace VideoMemory {

VideoMemoryListener::~VideoMemoryListener() = default;
void VideoMemoryListener::impendingMemoryAllcation(std::uint64_t)
{
}
void VideoMemoryListener::memoryFreed(std::uint64_t)
{
}
void VideoMemoryListener::memoryAllocated(std::uint64_t)
{
}

VideoMemoryListener Configuration::goDefaultVideoMemoryListener_;

// The pool cap starts at 0x8000000 bytes, which is 128 MiB.
Configuration::Configuration()
    : nMaximumTexturePoolSize_(0x8000000)
    , pVideoMemoryListener_(&goDefaultVideoMemoryListener_)
    , bProhibitReuseLargerTextures_(false)
    , dMaximumFreeTextureAge_(0.0)
    , dHugeTextureFraction_(0.0)
{
}

Configuration::~Configuration() = default;

void Configuration::setVideoMemoryListener(VideoMemoryListener* listener)
{
    // Only the pointer is kept and copies of the configuration share it, so the listener must
    // outlive them all.
    pVideoMemoryListener_ = listener != nullptr ? listener : &goDefaultVideoMemoryListener_;
}

VideoMemoryListener* Configuration::GlobalDefaultListener()
{
    return &goDefaultVideoMemoryListener_;
}

} // namespace VideoMemory
} // namespace VLK
