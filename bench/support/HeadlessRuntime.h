#pragma once

#include "core/Memory.h"
#include "ogl/ContextOffscreen.h"

namespace VLK::Bench {

// What a GPU benchmark program runs on: the core, the GL wrapper, one headless
// context (current from construction on) and the runtime on it, brought up in
// that order and taken down in the reverse one. Make it first and destroy it
// last: everything else a benchmark holds lives in its context.
class HeadlessRuntime {
public:
    HeadlessRuntime();
    ~HeadlessRuntime();
    HeadlessRuntime(const HeadlessRuntime&) = delete;
    HeadlessRuntime& operator=(const HeadlessRuntime&) = delete;

    OGL::ContextOffscreen& context() { return *upContext_; }

private:
    TaggedPtr<OGL::ContextOffscreen> upContext_;
};

} // namespace VLK::Bench
