#pragma once

#include "image_runtime/TexturePool.h"
#include "image_runtime/internal/pool/ClientStoragePool.h"
#include "image_runtime/internal/pool/PixelBufferQueue.h"
#include "image_runtime/internal/pool/TextureFreeList.h"
#include "image_runtime/internal/pool/TextureKinds.h"

namespace VLK {

// The free lists of a texture pool, one per kind, with the client-storage
// textures and the pixel-buffer queue. Kept out of the public header, which
// installs without the internal ones.
struct TexturePool::Lists {
    TextureFreeList<Texture1DKind> oFreeList1D_;
    TextureFreeList<Texture2DKind> oFreeList2D_;
    TextureFreeList<Texture3DKind> oFreeList3D_;
    TextureFreeList<TextureRECTKind> oFreeListRECT_;
    ClientStoragePool vpTransferClientStorage_;
    PixelBufferQueue oPBOQueue_;

    // Calls `visit` on each list in the order of eviction, which is also the
    // order of purges and of clearAll(): 1D, 2D, 3D, rectangle, client storage.
    template <class Visit> void forEach(Visit&& visit) { forEachOf(*this, visit); }
    template <class Visit> void forEach(Visit&& visit) const { forEachOf(*this, visit); }
    bool empty() const
    {
        bool empty = true;
        forEach([&](const auto& list) { empty = empty && list.empty(); });
        return empty;
    }

private:
    template <class Self, class Visit> static void forEachOf(Self& self, Visit& visit)
    {
        visit(self.oFreeList1D_);
        visit(self.oFreeList2D_);
        visit(self.oFreeList3D_);
        visit(self.oFreeListRECT_);
        visit(self.vpTransferClientStorage_.freeList());
    }
};

} // namespace VLK
