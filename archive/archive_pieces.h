// Encoding content in pieces on worker threads, for the package writer; not
// part of the library's interface. An entry's content is cut into pieces at
// fixed offsets; each piece is deflated on its own (raw deflate, the previous
// piece's last 32 KiB as preset dictionary, ending byte-aligned with a sync
// flush unless it is the entry's last), so that the pieces put together,
// behind a zlib header and before the Adler-32 of the whole content, are one
// ordinary zlib stream. The bytes depend only on the content, never on the
// number of threads or on which thread encoded which piece.
#ifndef ARCHIVE_ARCHIVE_PIECES_H
#define ARCHIVE_ARCHIVE_PIECES_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Content bytes of every piece but an entry's last.
constexpr size_t kPieceSize = 1 << 20;
// The deflate window: how much of the previous piece a piece may refer to.
constexpr size_t kDictionarySize = 32 * 1024;

struct ContentPiece {
    std::vector<unsigned char> content;
    std::vector<unsigned char> dictionary;  // the previous piece's last kDictionarySize bytes, or empty
    bool last = false;                      // the entry's last piece: the deflate data ends the stream
    bool deflate = false;                   // deflate it; otherwise there is nothing to do
    // Results, valid once the piece is done:
    std::vector<unsigned char> deflated;    // raw deflate data; empty when not deflated
    uint32_t adler = 1;                     // Adler-32 of `content` (combine with adler32_combine)
    bool failed = false;                    // no memory for the deflater or its output
    enum State { QUEUED, RUNNING, DONE } state = QUEUED;  // guarded by the workers' lock
};

// Fills the results of `piece` on the calling thread.
void EncodePiece(ContentPiece* piece);

// Threads that encode submitted pieces in the order submitted. A caller that
// waits for a piece no thread has begun encodes it itself. Pieces must stay
// alive until waited for or until the workers are destroyed.
class PieceWorkers {
public:
    // Starts up to `threads` threads (fewer when the system refuses more);
    // with none, Submit encodes at once on the caller's thread.
    explicit PieceWorkers(unsigned threads);
    ~PieceWorkers();  // lets running pieces finish; drops queued ones
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    void Submit(ContentPiece* piece);
    void Wait(ContentPiece* piece);
    // Takes back a piece that no thread has begun: it is done, without results.
    void Cancel(ContentPiece* piece);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<ContentPiece*> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

#endif
