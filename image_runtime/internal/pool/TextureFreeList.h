#pragma once

#include "core/Memory.h"

#include <algorithm>
#include <cstdint>
#include <list>

namespace VLK {

// The free textures of one kind of the texture pool, in the order of their
// return: appended at the back, searched and destroyed from the front, so the
// front holds the oldest returns. `Kind` is one of the kinds of
// internal/pool/TextureKinds.h (or the client-storage kind): it names the
// texture class, the owner that destroys one (`Kind::Owner`) and what a
// texture taken for reuse is given back first (`Kind::prepareForReuse`).
//
// The list owns its textures: unlinking an entry destroys its texture. It
// counts no bytes; the pool keeps one total over all its lists, and every
// operation here that removes a texture returns that texture's bytes for it.
template <class Kind> class TextureFreeList {
public:
    using TextureKind = Kind;
    using Texture = typename Kind::Texture;
    using Owner = typename Kind::Owner;

    // A free texture and the clock seconds of its return.
    struct Entry {
        Owner upTexture_;
        double dReturned_;
    };
    using Entries = std::list<Entry, VLKAllocator<Entry>>;

    TextureFreeList() = default;
    TextureFreeList(const TextureFreeList&) = delete;
    TextureFreeList& operator=(const TextureFreeList&) = delete;

    bool empty() const { return oEntries_.empty(); }
    const Entry& front() const { return oEntries_.front(); }
    typename Entries::const_iterator begin() const { return oEntries_.begin(); }
    typename Entries::const_iterator end() const { return oEntries_.end(); }

    // Unlinks the first (oldest) texture for which `match(texture)` holds and
    // hands it over, or returns null. The texture is prepared for reuse while
    // it is still listed, so that a failure there leaves it free.
    template <class Match> Texture* take(Match&& match)
    {
        auto found = std::find_if(
            oEntries_.begin(), oEntries_.end(), [&](const Entry& entry) { return match(*entry.upTexture_); });
        if (found == oEntries_.end())
            return nullptr;
        Kind::prepareForReuse(*found->upTexture_);
        Texture* texture = found->upTexture_.release();
        oEntries_.erase(found);
        return texture;
    }

    // Takes `texture` over at the back. The entry is linked before it takes
    // the texture: when the list cannot grow, the texture stays the caller's.
    void append(Texture* texture, double returned)
    {
        oEntries_.push_back(Entry { nullptr, returned });
        oEntries_.back().upTexture_.reset(texture);
    }

    // Destroys the front (oldest) texture, or all of them; returns the bytes.
    std::uint64_t destroyFront()
    {
        const std::uint64_t bytes = oEntries_.front().upTexture_->sizeInBytes();
        // Unlinking the entry destroys its texture.
        oEntries_.pop_front();
        return bytes;
    }
    std::uint64_t destroyAll()
    {
        std::uint64_t bytes = 0;
        while (!oEntries_.empty())
            bytes += destroyFront();
        return bytes;
    }

    // The bytes of every texture listed, counted one by one.
    std::uint64_t bytes() const
    {
        std::uint64_t total = 0;
        for (const Entry& entry : oEntries_)
            total += entry.upTexture_->sizeInBytes();
        return total;
    }

private:
    Entries oEntries_;
};

} // namespace VLK
