#include "ogl/ShareGroup.h"

#include "core/Assert.h"
#include "core/Exceptions.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ScopedContextWrapper.h"
#include "ogl/internal/WindowSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/ShareGroup";

using NameSet = std::set<GLuint, std::less<GLuint>, VLKAllocator<GLuint>>;

struct ContextRecord {
    ShareGroupPtr spGroup_;
    // Per-context names by kind; only the kinds GL does not share are used.
    NameSet aNames_[ShareGroupRegistry::KIND_COUNT];
    // 0 for a context the wrapper did not make.
    ShareGroupRegistry::ContextId nId_ = 0;

    bool holdsNames() const
    {
        return std::any_of(std::begin(aNames_), std::end(aNames_), [](const NameSet& set) { return !set.empty(); });
    }
};

using RecordMap = std::map<void*, ContextRecord, std::less<void*>, VLKAllocator<std::pair<void* const, ContextRecord>>>;

// Node-based containers only: when the last context is gone they hold no
// memory, so the memory accounting of a test comes back to its start.
std::mutex gRegistryMutex;
RecordMap gRecords;
std::atomic<std::int64_t> gCounts[ShareGroupRegistry::KIND_COUNT];
ShareGroupRegistry::ContextId gLastContextId = 0; // guarded by gRegistryMutex

// Changes whenever a context joins or leaves the registry, so that a thread's
// remembered group of its current context (below) is looked up again: a
// native handle may name a new context after the old one was destroyed.
std::atomic<std::uint64_t> gMembershipEpoch { 1 };

// The group of the calling thread's current context as last looked up. A
// raw pointer, compared and never followed: the group it named cannot have
// been freed without a context leaving it first, which changes the epoch.
struct CurrentGroupOfThread {
    void* pvContext_ = nullptr;
    const ShareGroup* pGroup_ = nullptr;
    std::uint64_t nEpoch_ = 0;
};
thread_local CurrentGroupOfThread tCurrentGroup;

// A fixed table, so listeners take no heap memory.
constexpr std::size_t kMaxRemovalListeners = 8;
ShareGroupRegistry::RemovalListener gRemovalListeners[kMaxRemovalListeners] = {};

ShareGroupPtr newGroup()
{
    return std::allocate_shared<ShareGroup>(VLKAllocator<ShareGroup>());
}

// The record of a live context made by the wrapper; call with gRegistryMutex held.
RecordMap::iterator recordOf(ShareGroupRegistry::ContextId id)
{
    return std::find_if(
        gRecords.begin(), gRecords.end(), [id](const RecordMap::value_type& entry) { return entry.second.nId_ == id; });
}

// Drops names from a record and from the counts; call with gRegistryMutex held.
void forgetNames(RecordMap::iterator it, ShareGroupRegistry::Kind kind, GLsizei n, const GLuint* names)
{
    NameSet& set = it->second.aNames_[kind];
    for (GLsizei i = 0; i < n; ++i)
        if (set.erase(names[i]) != 0)
            gCounts[kind].fetch_sub(1);
    if (!it->second.spGroup_ && !it->second.holdsNames())
        gRecords.erase(it);
}

bool isKind(ShareGroupRegistry::Kind kind)
{
    return static_cast<int>(kind) >= 0 && static_cast<int>(kind) < ShareGroupRegistry::KIND_COUNT;
}

// Every entry point that indexes by kind refuses a value outside the enumeration.
void requireKind(ShareGroupRegistry::Kind kind, const char* function)
{
    if (isKind(kind))
        return;
    std::ostringstream message;
    message << "ShareGroupRegistry::" << function << ": kind " << static_cast<int>(kind) << " is not below KIND_COUNT ("
            << static_cast<int>(ShareGroupRegistry::KIND_COUNT) << ")";
    raise<ParameterException>(kUnit, __LINE__, message.str());
}

bool isPerContextKind(int kind)
{
    return kind == ShareGroupRegistry::KIND_QUERY || kind == ShareGroupRegistry::KIND_FRAMEBUFFER;
}

void deleteQueryNames(GLsizei n, const GLuint* names)
{
    ::glDeleteQueries(n, names);
}
void deleteFramebufferNames(GLsizei n, const GLuint* names)
{
    ::glDeleteFramebuffers(n, names);
}

} // namespace

// Validates the registry when a changing operation ends, however it ends.
// Declared after the operation's lock, so it runs before the unlock.
class ShareGroupRegistry::ValidateOnExit {
public:
    ValidateOnExit() = default;
    ~ValidateOnExit() { validateLocked(); }
    ValidateOnExit(const ValidateOnExit&) = delete;
    ValidateOnExit& operator=(const ValidateOnExit&) = delete;
};

// Called with gRegistryMutex held.
void ShareGroupRegistry::validateLocked()
{
    if constexpr (!kDebugChecks)
        return;
    std::int64_t contexts = 0;
    std::int64_t names[KIND_COUNT] = {};
    for (const auto& [context, record] : gRecords) {
        VLK_ASSERT((record.spGroup_ != nullptr) == (record.nId_ != 0));
        VLK_ASSERT(record.nId_ <= gLastContextId);
        if (record.spGroup_) {
            ++contexts;
            const auto& members = record.spGroup_->vpMembers_;
            VLK_ASSERT(std::count(members.begin(), members.end(), context) == 1);
            for (void* member : members) {
                auto other = gRecords.find(member);
                VLK_ASSERT(other != gRecords.end() && other->second.spGroup_ == record.spGroup_);
            }
            const ContextId id = record.nId_;
            const auto sameId = std::count_if(gRecords.begin(), gRecords.end(),
                [id](const RecordMap::value_type& entry) { return entry.second.nId_ == id; });
            VLK_ASSERT(sameId == 1);
        } else {
            VLK_ASSERT(record.holdsNames());
        }
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            VLK_ASSERT(record.aNames_[kind].empty() || isPerContextKind(kind));
            VLK_ASSERT(record.aNames_[kind].count(0) == 0);
            names[kind] += static_cast<std::int64_t>(record.aNames_[kind].size());
        }
    }
    VLK_ASSERT(gCounts[KIND_CONTEXT].load() == contexts);
    VLK_ASSERT(gCounts[KIND_QUERY].load() == names[KIND_QUERY]);
    VLK_ASSERT(gCounts[KIND_FRAMEBUFFER].load() == names[KIND_FRAMEBUFFER]);
    // Listeners fill the front of their table, each once.
    const auto firstFree = std::find(std::begin(gRemovalListeners), std::end(gRemovalListeners), nullptr);
    const bool packed = std::find_if(firstFree, std::end(gRemovalListeners), [](RemovalListener listener) {
        return listener != nullptr;
    }) == std::end(gRemovalListeners);
    VLK_ASSERT(packed);
    for (auto slot = std::begin(gRemovalListeners); slot != firstFree; ++slot)
        VLK_ASSERT(std::find(std::begin(gRemovalListeners), slot, *slot) == slot);
}

void ShareGroupRegistry::validate()
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    validateLocked();
}

std::vector<void*, VLKAllocator<void*>> ShareGroup::members() const
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return vpMembers_;
}

bool ShareGroup::contains(void* nativeContext) const
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return nativeContext != nullptr
        && std::find(vpMembers_.begin(), vpMembers_.end(), nativeContext) != vpMembers_.end();
}

bool ShareGroup::empty() const
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return vpMembers_.empty();
}

bool ShareGroup::isCurrent() const
{
    void* current = WindowSystem::currentContext();
    if (current == nullptr)
        return false;
    const std::uint64_t epoch = gMembershipEpoch.load(std::memory_order_acquire);
    CurrentGroupOfThread& remembered = tCurrentGroup;
    if (remembered.pvContext_ != current || remembered.nEpoch_ != epoch)
        remembered = CurrentGroupOfThread { current, ShareGroupRegistry::groupOf(current).get(), epoch };
    if (remembered.pGroup_ != nullptr)
        return remembered.pGroup_ == this;
    // A context made elsewhere: objects made while it was current name it in their group.
    return contains(current);
}

ShareGroupPtr ShareGroupRegistry::addContext(void* nativeContext, void* shareWith)
{
    ShareGroupPtr group;
    if (shareWith != nullptr)
        group = groupOf(shareWith);
    if (!group)
        group = newGroup();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    const ValidateOnExit validateOnExit;
    auto inserted = gRecords.emplace(nativeContext, ContextRecord());
    try {
        group->vpMembers_.push_back(nativeContext);
    } catch (...) {
        gRecords.erase(inserted.first);
        throw;
    }
    inserted.first->second.spGroup_ = group;
    inserted.first->second.nId_ = ++gLastContextId;
    gCounts[KIND_CONTEXT].fetch_add(1);
    gMembershipEpoch.fetch_add(1, std::memory_order_acq_rel);
    return group;
}

void ShareGroupRegistry::removeContext(void* nativeContext)
{
    RemovalListener listeners[kMaxRemovalListeners];
    ContextId id = 0;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        const ValidateOnExit validateOnExit;
        auto it = gRecords.find(nativeContext);
        if (it == gRecords.end())
            return;
        ContextRecord& record = it->second;
        for (int kind = 0; kind < KIND_COUNT; ++kind)
            gCounts[kind].fetch_sub(static_cast<std::int64_t>(record.aNames_[kind].size()));
        if (record.spGroup_) {
            auto& members = record.spGroup_->vpMembers_;
            members.erase(std::remove(members.begin(), members.end(), nativeContext), members.end());
            if (members.empty())
                members.shrink_to_fit();
            gCounts[KIND_CONTEXT].fetch_sub(1);
        }
        id = record.nId_;
        gRecords.erase(it);
        gMembershipEpoch.fetch_add(1, std::memory_order_acq_rel);
        std::copy(std::begin(gRemovalListeners), std::end(gRemovalListeners), listeners);
    }
    // Unlocked: listeners call into the registry (and may remove contexts).
    for (RemovalListener listener : listeners)
        if (listener != nullptr)
            listener(id, nativeContext);
}

void ShareGroupRegistry::addRemovalListener(RemovalListener listener)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    const ValidateOnExit validateOnExit;
    for (RemovalListener& slot : gRemovalListeners) {
        if (slot == listener)
            return;
        if (slot == nullptr) {
            slot = listener;
            return;
        }
    }
    raise<InternalException>(kUnit, __LINE__, "Too many context removal listeners");
}

ShareGroupPtr ShareGroupRegistry::groupOf(void* nativeContext)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRecords.find(nativeContext);
    return it == gRecords.end() ? ShareGroupPtr() : it->second.spGroup_;
}

ShareGroupPtr ShareGroupRegistry::currentGroup()
{
    void* current = WindowSystem::currentContext();
    if (current == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No GL context is current");
    if (ShareGroupPtr group = groupOf(current))
        return group;
    // A context made elsewhere shares only with itself.
    ShareGroupPtr group = newGroup();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    group->vpMembers_.push_back(current);
    return group;
}

bool ShareGroupRegistry::runInGroup(const ShareGroupPtr& group, void (*deleter)(GLuint), GLuint name)
{
    if (!group)
        return false;
    void* current = WindowSystem::currentContext();
    if (group->contains(current)) {
        deleter(name);
        return true;
    }
    void* display = Library::display();
    if (display == nullptr)
        return false;
    ScopedContextWrapper restore;
    for (void* member : group->members()) {
        if (WindowSystem::makeCurrent(display, member)) {
            deleter(name);
            return true;
        }
    }
    return false;
}

void ShareGroupRegistry::addContextNames(Kind kind, GLsizei n, const GLuint* names)
{
    requireKind(kind, "addContextNames");
    void* current = WindowSystem::currentContext();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    const ValidateOnExit validateOnExit;
    auto it = gRecords.try_emplace(current).first;
    NameSet& set = it->second.aNames_[kind];
    for (GLsizei i = 0; i < n; ++i)
        if (names[i] != 0 && set.insert(names[i]).second)
            gCounts[kind].fetch_add(1);
    // A record made here for a context the wrapper did not make exists only for its names.
    if (!it->second.spGroup_ && !it->second.holdsNames())
        gRecords.erase(it);
}

void ShareGroupRegistry::removeContextNames(Kind kind, GLsizei n, const GLuint* names)
{
    requireKind(kind, "removeContextNames");
    void* current = WindowSystem::currentContext();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    const ValidateOnExit validateOnExit;
    auto it = gRecords.find(current);
    if (it == gRecords.end())
        return;
    forgetNames(it, kind, n, names);
}

ShareGroupRegistry::ContextId ShareGroupRegistry::currentContextId()
{
    void* current = WindowSystem::currentContext();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRecords.find(current);
    return it == gRecords.end() ? 0 : it->second.nId_;
}

bool ShareGroupRegistry::isAlive(ContextId id)
{
    if (id == 0)
        return false;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return recordOf(id) != gRecords.end();
}

bool ShareGroupRegistry::deleteContextNames(Kind kind, ContextId owner, GLsizei n, const GLuint* names) noexcept
{
    return deleteContextNames(
        kind, owner, n, names, kind == KIND_FRAMEBUFFER ? deleteFramebufferNames : deleteQueryNames);
}

bool ShareGroupRegistry::deleteContextNames(
    Kind kind, ContextId owner, GLsizei n, const GLuint* names, NamesDeleter glDelete) noexcept
{
    if (!isKind(kind))
        return false;
    if (n <= 0)
        return true;
    void* current = WindowSystem::currentContext();
    void* ownerContext = current;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        if (owner != 0) {
            auto it = recordOf(owner);
            if (it == gRecords.end())
                return true; // gone: GL freed the names with it, removeContext balanced the counts
            ownerContext = it->first;
        }
    }
    auto deleteHere = [&] {
        if (ownerContext == nullptr)
            return;
        glDelete(n, names);
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        const ValidateOnExit validateOnExit;
        auto it = gRecords.find(ownerContext);
        if (it != gRecords.end())
            forgetNames(it, kind, n, names);
    };
    if (ownerContext == current) {
        deleteHere();
        return ownerContext != nullptr;
    }
    void* display = Library::display();
    if (display == nullptr)
        return false;
    ScopedContextWrapper restore;
    if (!WindowSystem::makeCurrent(display, ownerContext))
        return false;
    deleteHere();
    return true;
}

void ShareGroupRegistry::count(Kind kind, int delta)
{
    requireKind(kind, "count");
    gCounts[kind].fetch_add(delta);
}

std::size_t ShareGroupRegistry::counted(Kind kind)
{
    requireKind(kind, "counted");
    return static_cast<std::size_t>(gCounts[kind].load());
}

} // namespace OGL
} // namespace VLK
