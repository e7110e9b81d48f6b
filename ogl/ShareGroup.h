#pragma once

#include "core/Memory.h"
#include "ogl/GL.h"
#include "ogl/OGLExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VLK {
namespace OGL {

// The set of live contexts that share GL objects with each other. Every
// context made by the wrapper belongs to exactly one group; every GL object
// remembers the group it was made in and is deleted in one of its contexts.
// A context the wrapper did not make forms a group of its own. Objects and
// contexts hold their group; the layers above use the registry below for what
// outlives a context: removal listeners, context ids and per-context deletion.
class VLK_OGL_API ShareGroup {
public:
    ShareGroup() = default;
    ShareGroup(const ShareGroup&) = delete;
    ShareGroup& operator=(const ShareGroup&) = delete;

    // Native handles of the group's live contexts (a snapshot).
    std::vector<void*, VLKAllocator<void*>> members() const;
    bool contains(void* nativeContext) const;
    bool empty() const;
    // True when the calling thread's current context belongs to the group
    // (false when none is current). This is the check in front of GL calls on
    // objects that may belong to another group: each thread remembers the
    // group of its current context, so while no context is made or destroyed
    // anywhere it costs one read of the current context and two comparisons,
    // without a lock.
    bool isCurrent() const;

private:
    friend class ShareGroupRegistry;
    std::vector<void*, VLKAllocator<void*>> vpMembers_;
};

using ShareGroupPtr = std::shared_ptr<ShareGroup>;

// Book-keeping of contexts, share groups and per-context object names, and the
// object counters behind Library::objectCounts().
class VLK_OGL_API ShareGroupRegistry {
public:
    enum Kind { KIND_TEXTURE, KIND_BUFFER, KIND_PROGRAM, KIND_QUERY, KIND_FRAMEBUFFER, KIND_CONTEXT, KIND_COUNT };

    // A new context joins the group of `shareWith` (null: a new group).
    static ShareGroupPtr addContext(void* nativeContext, void* shareWith);
    // The context is gone: it leaves its group, and the query and framebuffer
    // names it held (which GL does not share) die with it.
    static void removeContext(void* nativeContext);

    // The group of the calling thread's current context. Throws
    // InternalException "No GL context is current" when there is none.
    static ShareGroupPtr currentGroup();
    // The group of a context (null when the wrapper does not know it).
    static ShareGroupPtr groupOf(void* nativeContext);

    // Calls deleter(name) with a context of `group` current: the current one
    // when it belongs to the group, otherwise another one of the group made
    // current for the call, the caller's context being restored afterwards.
    // Returns false, calling nothing, when no context of the group can be made
    // current (GL has then freed the name with the group's last context).
    static bool runInGroup(const ShareGroupPtr& group, void (*deleter)(GLuint), GLuint name);

    // Query and framebuffer names are per context: they are recorded against
    // the current context so that deleting or destroying it balances the counts.
    static void addContextNames(Kind kind, GLsizei n, const GLuint* names);
    static void removeContextNames(Kind kind, GLsizei n, const GLuint* names);

    // Per-context names (queries, frame buffers, and any other kind GL does
    // not share between contexts) must be deleted in the context that made
    // them: in any other context the same number names nothing, or another
    // object. An owner of such names remembers the context that made them:
    //
    //     ContextId owner = ShareGroupRegistry::currentContextId();
    //     gl.glGenQueries(n, names);                 // recorded against the current context
    //     ...
    //     ShareGroupRegistry::deleteContextNames(KIND_QUERY, owner, n, names);
    //
    // A ContextId names one context for its whole life: a native handle may be
    // reused by a later context, an id never is. 0 stands for the current
    // context at the time of deletion; it is what currentContextId() gives for
    // a context the wrapper did not make, and what the wrapper cannot track.
    using ContextId = std::uint64_t;
    static ContextId currentContextId();
    // True while the context of `id` exists (always false for 0).
    static bool isAlive(ContextId id);

    // Deletes `names` of `kind` in the context `owner` and drops them from its
    // records (and from Library::objectCounts()), whatever context is current:
    // - owner current, or owner 0: deleted in the current context;
    // - owner alive and not current: made current for the call, the caller's
    //   context (with its surfaces) current again afterwards;
    // - owner gone: no GL call at all; GL freed the names with the context,
    //   and the counts went down when it was removed;
    // - owner alive but cannot be made current here (current on another
    //   thread): nothing happens, and the names go with the owner.
    // Returns true when the names were deleted or were already gone with
    // their context. Never throws.
    // KIND_QUERY and KIND_FRAMEBUFFER use glDeleteQueries and
    // glDeleteFramebuffers; another kind passes its own GL delete entry point.
    using NamesDeleter = void (*)(GLsizei n, const GLuint* names);
    static bool deleteContextNames(Kind kind, ContextId owner, GLsizei n, const GLuint* names) noexcept;
    static bool deleteContextNames(
        Kind kind, ContextId owner, GLsizei n, const GLuint* names, NamesDeleter glDelete) noexcept;

    // Objects of the kinds GL shares (textures, buffers, programs) count
    // themselves here; contexts and per-context names are counted by the
    // registry as it records them. A kind outside the enumeration (KIND_COUNT
    // included) throws ParameterException here and in the two functions that
    // record names; deleteContextNames returns false for it.
    static void count(Kind kind, int delta);
    static std::size_t counted(Kind kind);

    // Per-context state kept outside the wrapper goes with its context (see
    // PerContext, which serves it): removeContext calls every listener with
    // the removed context's id and handle, after the context's records are
    // gone. Adding a listener twice has no effect.
    using RemovalListener = void (*)(ContextId id, void* nativeContext);
    static void addRemovalListener(RemovalListener listener);

    // With debug checks (VLK_DEBUG_CHECKS) asserts the registry's invariants:
    // every live context is a member of its own group exactly once and every
    // member of such a group is a live context of it, ids are unique and
    // never above the last one given, a record kept only for names holds
    // some, no name is 0, the counts of contexts and of per-context names
    // equal the records, and the listeners fill the front of their table
    // once each. Every operation that changes the registry ends with it;
    // without debug checks it does nothing.
    static void validate();

private:
    class ValidateOnExit;
    static void validateLocked();
};

} // namespace OGL
} // namespace VLK
