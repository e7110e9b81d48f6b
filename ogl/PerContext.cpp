#include "ogl/PerContext.h"

#include <mutex>
#include <new>

namespace VLK {
namespace OGL {

namespace {

// A walk over the instances for one removed context. Walks nest when a
// value's destructor destroys another context; an instance that leaves the
// list moves every walk past itself.
struct Walk {
    PerContextBase* pNext_;
    Walk* pOuter_;
};

struct Instances {
    // Recursive: a walk reaches nested walks and instances that come or go on
    // its own thread.
    std::recursive_mutex oMutex_;
    PerContextBase* pFirst_ = nullptr;
    PerContextBase* pLast_ = nullptr;
    Walk* pInnermostWalk_ = nullptr;
    bool bListening_ = false;
};

Instances& instances()
{
    // Never destroyed: instances of static storage leave the list while the
    // process exits, in an order no translation unit controls.
    alignas(Instances) static unsigned char storage[sizeof(Instances)];
    static Instances* list = ::new (static_cast<void*>(storage)) Instances();
    return *list;
}

} // namespace

PerContextBase::PerContextBase()
{
    Instances& list = instances();
    std::lock_guard<std::recursive_mutex> lock(list.oMutex_);
    if (!list.bListening_) {
        ShareGroupRegistry::addRemovalListener(&PerContextBase::onContextRemoved);
        list.bListening_ = true;
    }
    pPrevious_ = list.pLast_;
    (pPrevious_ != nullptr ? pPrevious_->pNext_ : list.pFirst_) = this;
    list.pLast_ = this;
    bListed_ = true;
}

PerContextBase::~PerContextBase()
{
    leave();
}

void PerContextBase::leave() noexcept
{
    Instances& list = instances();
    std::lock_guard<std::recursive_mutex> lock(list.oMutex_);
    if (!bListed_)
        return;
    for (Walk* walk = list.pInnermostWalk_; walk != nullptr; walk = walk->pOuter_)
        if (walk->pNext_ == this)
            walk->pNext_ = pNext_;
    (pPrevious_ != nullptr ? pPrevious_->pNext_ : list.pFirst_) = pNext_;
    (pNext_ != nullptr ? pNext_->pPrevious_ : list.pLast_) = pPrevious_;
    pPrevious_ = pNext_ = nullptr;
    bListed_ = false;
}

void PerContextBase::onContextRemoved(ShareGroupRegistry::ContextId id, void*)
{
    if (id == 0)
        return;
    Instances& list = instances();
    std::lock_guard<std::recursive_mutex> lock(list.oMutex_);
    Walk walk { list.pFirst_, list.pInnermostWalk_ };
    list.pInnermostWalk_ = &walk;
    while (PerContextBase* instance = walk.pNext_) {
        walk.pNext_ = instance->pNext_;
        instance->contextRemoved(id);
    }
    list.pInnermostWalk_ = walk.pOuter_;
}

} // namespace OGL
} // namespace VLK
