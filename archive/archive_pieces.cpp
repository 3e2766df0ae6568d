// Pieces deflated on worker threads. Only zlib and the checksum routines run
// on the workers: they touch no archive object and no ArchiveError.
#include "archive_pieces.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <zlib.h>

#include "archive_internal.h"

// Only a piece with `deflate` set gets results; any other keeps adler 1 and an empty `deflated`.
// The content's Adler-32 is taken before deflating, seeded with 1. The deflater is raw (window
// bits -15, so no zlib header or trailer) at the best level, so the pieces can be joined behind
// one zlib header.
void EncodePiece(ContentPiece* piece) {
    if (!piece->deflate) return;
    const unsigned char* bytes = piece->content.data();
    size_t size = piece->content.size();
    piece->adler = UpdateAdler(1, bytes, size);
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece->failed = true;
        return;
    }
    // An empty dictionary means the entry's first piece, which refers to nothing before it.
    if (!piece->dictionary.empty()) {
        deflateSetDictionary(&stream, piece->dictionary.data(), static_cast<uInt>(piece->dictionary.size()));
    }
    try {
        // The bound holds for a finished stream; a sync flush adds at most an empty stored block.
        std::vector<unsigned char>& out = piece->deflated;
        out.resize(deflateBound(&stream, static_cast<uLong>(size)) + 16);
        stream.next_in = const_cast<unsigned char*>(bytes);
        stream.avail_in = static_cast<uInt>(size);
        // A sync flush ends a middle piece on a byte boundary, so the next piece's data can follow
        // it directly; only the last piece ends the stream.
        const int flush = piece->last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
            int result = deflate(&stream, flush);
            // For a sync flush, zlib has delivered all pending output once the input is used up
            // and room is left over. A full buffer may still hide output, so it loops again.
            bool complete = piece->last ? result == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
            if (complete) break;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                piece->failed = true;
                break;
            }
            // Writing resumes at `total_out`, so output already produced stays in place while the
            // buffer doubles; Z_BUF_ERROR only means no progress was possible in a full buffer.
            out.resize(out.size() * 2);
        }
        out.resize(stream.total_out);
        out.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        piece->failed = true;
    }
    deflateEnd(&stream);
}

// A thread that fails to start ends the loop, and `threads_` may end up empty, in which case
// Submit encodes inline.
PieceWorkers::PieceWorkers(unsigned threads) {
    for (unsigned i = 0; i < threads; i++) {
        try {
            threads_.emplace_back(&PieceWorkers::Run, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

// `stopping_` is set under the lock, so a worker cannot check it and then miss the notify. Queued
// pieces stay QUEUED and are never encoded.
PieceWorkers::~PieceWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// With no threads nothing else touches the piece, so its state is set without the lock.
void PieceWorkers::Submit(ContentPiece* piece) {
    if (threads_.empty()) {
        EncodePiece(piece);
        piece->state = ContentPiece::DONE;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(piece);
    }
    work_.notify_one();
}

void PieceWorkers::Wait(ContentPiece* piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (piece->state == ContentPiece::QUEUED) {
        // No worker has taken it: encoding it here beats waiting for one.
        queue_.erase(std::find(queue_.begin(), queue_.end(), piece));
        // Marking it RUNNING before unlocking makes a Cancel in between return without touching
        // it.
        piece->state = ContentPiece::RUNNING;
        lock.unlock();
        EncodePiece(piece);
        lock.lock();
        piece->state = ContentPiece::DONE;
        return;
    }
    // The piece is RUNNING on a worker or already DONE; every finishing worker wakes all waiters,
    // and the predicate filters for this piece.
    done_.wait(lock, [piece] { return piece->state == ContentPiece::DONE; });
}

// A RUNNING or DONE piece is left as it is; a queued one leaves with no results, so `deflated`
// stays empty and adler stays 1.
void PieceWorkers::Cancel(ContentPiece* piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece->state != ContentPiece::QUEUED) return;
    queue_.erase(std::find(queue_.begin(), queue_.end(), piece));
    piece->state = ContentPiece::DONE;
}

void PieceWorkers::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // `stopping_` is checked before the queue, so queued pieces are dropped once stopping.
        if (stopping_) return;
        ContentPiece* piece = queue_.front();
        queue_.pop_front();
        piece->state = ContentPiece::RUNNING;
        lock.unlock();
        EncodePiece(piece);
        lock.lock();
        piece->state = ContentPiece::DONE;
        // It wakes all waiters, because they may be waiting on different pieces through the same
        // condition variable.
        done_.notify_all();
    }
}
