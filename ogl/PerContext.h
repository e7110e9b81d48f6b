#pragma once

#include "core/Memory.h"
#include "ogl/OGLExport.h"
#include "ogl/ShareGroup.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace VLK {
namespace OGL {

// The half of PerContext<T> that does not depend on T: every live PerContext
// is listed here and told, through one removal listener of the share-group
// registry, when the wrapper removes a context. A value's destructor may
// itself destroy contexts or PerContext objects (the removal is then told to
// every instance still listed, on the same thread).
class VLK_OGL_API PerContextBase {
public:
    PerContextBase(const PerContextBase&) = delete;
    PerContextBase& operator=(const PerContextBase&) = delete;

protected:
    PerContextBase();
    virtual ~PerContextBase();

    // Takes the instance off the list; the derived destructor calls it before
    // its values go, so that no removal reaches a half-destroyed instance.
    void leave() noexcept;

    virtual void contextRemoved(ShareGroupRegistry::ContextId id) noexcept = 0;

private:
    static void onContextRemoved(ShareGroupRegistry::ContextId id, void* nativeContext);

    PerContextBase* pPrevious_ = nullptr;
    PerContextBase* pNext_ = nullptr;
    bool bListed_ = false;
};

// One value of T per GL context made by the wrapper, keyed by the registry's
// context id (ShareGroupRegistry::ContextId), never by the native handle,
// which a later context may reuse. A context's value is made on first use
// there and destroyed when the wrapper removes the context; the rest go with
// the PerContext. The values of the first kInlineValues contexts live inside
// the PerContext itself, so that keeping them allocates nothing (a cache
// asked in a context that outlives a test's memory figures stays out of
// them); any further ones take a node of tagged memory each.
//
// Values that hold per-context GL names (frame buffers, queries) delete them
// through ShareGroupRegistry::deleteContextNames, as OGL::FrameBuffer does:
// destroyed with their context, they make no GL call (GL freed the names with
// it); destroyed before it, their context is made current for the deletion.
//
// Thread-safe: threads with their own contexts may use one PerContext at the
// same time. No lock is held while a value is made or destroyed, so either
// may call into the wrapper; T's move constructor runs locked and must not.
// A pointer to a value stays valid until its context is removed, or the
// PerContext is cleared or destroyed.
//
// A context the wrapper did not make (currentContextId() 0) has no value:
// find() and findOrMake() return null there, as with no context current.
template <class T, std::size_t kInlineValues = 0> class PerContext final : public PerContextBase {
public:
    using ContextId = ShareGroupRegistry::ContextId;

    PerContext() = default;
    ~PerContext() override
    {
        leave();
        clear();
    }

    // The value of the current context, null when it has none yet.
    T* find() { return find(ShareGroupRegistry::currentContextId()); }
    T* find(ContextId id)
    {
        std::lock_guard<std::mutex> lock(oMutex_);
        return findLocked(id);
    }

    // The value of the current context, made by make() (returning a T) on
    // the first call in that context. Null, without calling make(), when no
    // context of the wrapper is current. A throw from make() or from the
    // allocation keeps nothing.
    template <class Make> T* findOrMake(Make&& make)
    {
        const ContextId id = ShareGroupRegistry::currentContextId();
        if (id == 0)
            return nullptr;
        if (T* value = find(id))
            return value;
        // Made unlocked; declared before the lock, so that what is left of it
        // (all of it, should another call have come first) is destroyed unlocked.
        std::optional<T> made(std::forward<Make>(make)());
        std::lock_guard<std::mutex> lock(oMutex_);
        if (T* value = findLocked(id))
            return value;
        for (Slot& slot : aSlots_) {
            if (slot.nId_ == 0) {
                slot.oValue_.emplace(std::move(*made));
                slot.nId_ = id;
                return &*slot.oValue_;
            }
        }
        return &oValues_.emplace(id, std::move(*made)).first->second;
    }

    // Destroys the value of one context (if any) or of every context.
    void erase(ContextId id) noexcept
    {
        // Moved out under the lock, destroyed after it.
        std::optional<T> value;
        typename Map::node_type node;
        std::lock_guard<std::mutex> lock(oMutex_);
        for (Slot& slot : aSlots_) {
            if (slot.nId_ == id && id != 0) {
                value.emplace(std::move(*slot.oValue_));
                slot.oValue_.reset();
                slot.nId_ = 0;
                return;
            }
        }
        node = oValues_.extract(id);
    }
    void clear() noexcept
    {
        std::array<std::optional<T>, kInlineValues> values;
        Map nodes;
        std::lock_guard<std::mutex> lock(oMutex_);
        for (std::size_t i = 0; i < kInlineValues; ++i) {
            if (aSlots_[i].nId_ != 0) {
                values[i].emplace(std::move(*aSlots_[i].oValue_));
                aSlots_[i].oValue_.reset();
                aSlots_[i].nId_ = 0;
            }
        }
        nodes.swap(oValues_);
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(oMutex_);
        std::size_t count = oValues_.size();
        for (const Slot& slot : aSlots_)
            count += slot.nId_ != 0 ? 1 : 0;
        return count;
    }

private:
    using Map = std::map<ContextId, T, std::less<ContextId>, VLKAllocator<std::pair<const ContextId, T>>>;
    // An inline value; nId_ 0 while free.
    struct Slot {
        ContextId nId_ = 0;
        std::optional<T> oValue_;
    };

    T* findLocked(ContextId id)
    {
        if (id == 0)
            return nullptr;
        for (Slot& slot : aSlots_)
            if (slot.nId_ == id)
                return &*slot.oValue_;
        auto it = oValues_.find(id);
        return it == oValues_.end() ? nullptr : &it->second;
    }

    void contextRemoved(ContextId id) noexcept override { erase(id); }

    mutable std::mutex oMutex_;
    std::array<Slot, kInlineValues> aSlots_;
    Map oValues_;
};

} // namespace OGL
} // namespace VLK
