#pragma once

#include "image_runtime/images/TextureUpload.h"

#include <tbb/task_group.h>

#include <atomic>
#include <cstddef>

namespace VLK {

// Copies the rows of the successive chunks of one upload with oneTBB workers
// that stay with the upload from its first chunk to its last. A parallel loop
// per chunk let the workers fall asleep during each sub-image, and waking them
// again for every 4 MiB chunk cost about as long as the copy itself (see
// bench/README.md, texture upload). The caller publishes a chunk, copies
// blocks of its rows along with the helpers and returns once every row is
// copied; rows are claimed block by block, so helpers that have not started
// yet (the workers are busy elsewhere, or parallelism is limited) leave their
// share to the caller, which never waits for a helper that has claimed
// nothing. Between chunks the helpers spin, then yield their cores, until the
// next chunk or the end. Helpers make no GL call. Construct and destroy on one
// thread, inside the task arena whose workers should help (`helpers` at most
// its concurrency less one); not copyable.
class RowCopyCrew {
public:
    explicit RowCopyCrew(int helpers);
    // Tells the helpers to stop and waits until they have.
    ~RowCopyCrew();
    RowCopyCrew(const RowCopyCrew&) = delete;
    RowCopyCrew& operator=(const RowCopyCrew&) = delete;

    // Copies rows [0, rows) of `copy` and returns when all are copied.
    void copy(const ArrayMemCopy& copy, std::size_t rows);

private:
    void help();
    void copyBlocks();

    const int nHelpers_;
    tbb::task_group oGroup_;
    std::atomic<unsigned> nGeneration_ { 0 };
    std::atomic<int> nBusy_ { 0 };
    std::atomic<std::size_t> nNextRow_ { 0 };
    std::atomic<std::size_t> nRowsDone_ { 0 };
    std::atomic<bool> bStop_ { false };
    const ArrayMemCopy* pCopy_ = nullptr;
    std::size_t nRows_ = 0;
    std::size_t nBlock_ = 1;
};

} // namespace VLK
