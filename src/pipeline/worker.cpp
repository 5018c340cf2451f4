/// @file worker.cpp
/// @brief A worker's text sink, whose window is the chunk being filled, and
///        the worker's loop over its jobs.

#include "pipeline/worker.hpp"

#include "pipeline/chunk.hpp"
#include "pipeline/hold_timer.hpp"
#include "report/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

namespace abelian {
namespace {

/// A worker's text sink: the window is the chunk being filled.
class WorkerText {
public:
    WorkerText(ChunkQueue& queue, unsigned worker, const PipelineSettings& settings)
        : queue_(queue), worker_(worker), settings_(settings), chunk_started_(settings.hold_clock) {
        sink_.owner = this;
        sink_.refill = &WorkerText::refill;
        sink_.line_ended = &WorkerText::line_ended;
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    void begin_job(const Job& job) {
        blame(job);
        start_chunk(queue_.acquire(worker_, job, std::move(spare_)), 0);
    }

    /// Makes `job` the one to blame for a failure before it begins.
    void blame(const Job& job) {
        job_ = job;
        has_job_ = true;
    }

    /// Whether `job()` is a job this worker took.
    [[nodiscard]] bool has_job() const { return has_job_; }

    /// Queues the job's last chunk and, when there is a next job, starts
    /// it in the same hand-over: most jobs fill less than one chunk.
    void end_job(std::int64_t last_order, std::uint64_t types, const Job* next) {
        chunk_->size = used();
        chunk_->ends_job = true;
        chunk_->last_order = last_order;
        chunk_->types = types;
        last_ = outgoing(chunk_);
        if (next == nullptr) {
            queue_.push(last_);
            return;
        }
        ChunkPointer chunk;
        try {
            chunk = queue_.acquire(worker_, *next, std::move(spare_), 0, &last_);
        } catch (...) {
            if (!last_) {
                job_ = *next; // the last chunk went: this job is done
            }
            throw;
        }
        job_ = *next;
        start_chunk(std::move(chunk), 0);
    }

    /// The job that this worker is making: the one to blame for a failure.
    [[nodiscard]] std::uint64_t job() const { return job_.number; }

    /// Queues the complete lines of the job that failed; the rest of it is
    /// lost. Its chunks never end the job, which failed.
    void give_up() {
        if (last_) {
            // Its complete lines: up to its last newline.
            const char* const text = text_of(*last_);
            std::size_t size = last_->size;
            while (size > 0 && text[size - 1] != '\n') {
                --size;
            }
            last_->size = size;
            last_->ends_job = false;
            queue_.push(last_);
        }
        if (chunk_) {
            chunk_->size = static_cast<std::size_t>(sink_.line_start - chunk_->data.get());
            chunk_->ends_job = false;
            queue_.push(chunk_);
        }
    }

private:
    /// Queues a filled chunk.
    void queue(ChunkPointer& chunk) {
        last_ = outgoing(chunk);
        queue_.push(last_);
    }

    /// What goes to the queue for a filled chunk, taken from `chunk`: the
    /// chunk, or for little text a copy, and then the buffer stays with
    /// this worker for its next chunk. Should the copy fail, `chunk` stays.
    ChunkPointer outgoing(ChunkPointer& chunk) {
        if (chunk->size > settings_.chunk_size / 4) {
            return std::move(chunk);
        }
        auto copy = std::make_unique<Chunk>();
        copy->copy.assign(chunk->data.get(), chunk->data.get() + chunk->size);
        copy->size = chunk->size;
        copy->line_ends.swap(chunk->line_ends);
        copy->job = chunk->job;
        copy->reaches_order = chunk->reaches_order;
        copy->ends_job = chunk->ends_job;
        copy->worker = chunk->worker;
        copy->last_order = chunk->last_order;
        copy->types = chunk->types;
        spare_ = std::move(chunk);
        return copy;
    }

    [[nodiscard]] std::size_t used() const {
        return static_cast<std::size_t>(sink_.cursor - chunk_->data.get());
    }

    /// Makes `chunk` the window, holding `carried` bytes already.
    void start_chunk(ChunkPointer chunk, std::size_t carried) {
        chunk_ = std::move(chunk);
        if (settings_.line_buffered) {
            chunk_started_.start();
        }
        char* const begin = chunk_->data.get();
        sink_.cursor = begin + carried;
        sink_.limit = begin + chunk_->capacity;
        sink_.line_start = begin;
    }

    static void refill(void* owner, TextSink& sink, std::size_t needed) {
        auto& self = *static_cast<WorkerText*>(owner);
        const PipelineSettings& settings = self.settings_;
        char* const begin = self.chunk_->data.get();
        // A line moves whole to the next chunk when it fits there, so that
        // chunks end at the end of a line: a line that began in this chunk,
        // or one that fills it alone and fits a larger chunk. Only a line
        // longer than a block is cut.
        const auto partial = static_cast<std::size_t>(sink.cursor - sink.line_start);
        const std::size_t line = partial + needed;
        const std::size_t largest_line = std::max(settings.chunk_size, block_size);
        const bool began_here = sink.line_start > begin;
        if (line <= largest_line && (began_here || self.chunk_->capacity < line)) {
            const std::size_t capacity = line <= settings.chunk_size ? settings.chunk_size : largest_line;
            ChunkPointer spare = capacity == settings.chunk_size ? std::move(self.spare_) : nullptr;
            ChunkPointer next = self.queue_.acquire(self.worker_, self.job_, std::move(spare), capacity);
            std::memcpy(next->data.get(), sink.line_start, partial);
            if (began_here) {
                self.chunk_->size = static_cast<std::size_t>(sink.line_start - begin);
                self.queue(self.chunk_);
            } else if (self.chunk_->capacity == settings.chunk_size && !self.spare_) {
                // It held only this line, which now lives in the next chunk.
                self.spare_ = std::move(self.chunk_);
            }
            self.start_chunk(std::move(next), partial);
            return;
        }
        ChunkPointer next = self.queue_.acquire(self.worker_, self.job_, std::move(self.spare_));
        self.chunk_->size = self.used();
        self.queue(self.chunk_);
        self.start_chunk(std::move(next), 0);
    }

    static void line_ended(void* owner, TextSink& /*sink*/) {
        auto& self = *static_cast<WorkerText*>(owner);
        if (!self.settings_.line_buffered) {
            return;
        }
        self.chunk_->line_ends.push_back(static_cast<std::uint32_t>(self.used()));
        // While the writer waits, the lines so far go to it once they are
        // worth a hand-over, or once they have waited long enough for a
        // reader to notice; one line at a time would make every line a
        // round trip between the threads.
        if (self.queue_.writer_waits_for(self.job_.number) &&
            (self.used() >= hand_over_bytes || self.chunk_started_.expired())) {
            self.chunk_->size = self.used();
            ChunkPointer next = self.queue_.acquire(self.worker_, self.job_, std::move(self.spare_));
            self.queue(self.chunk_);
            self.start_chunk(std::move(next), 0);
        }
    }

    ChunkQueue& queue_;
    unsigned worker_;
    const PipelineSettings& settings_;
    TextSink sink_;
    ChunkPointer chunk_;
    /// A filled chunk, between its making and its queueing.
    ChunkPointer last_;
    /// A buffer whose text went to the queue as a copy, for the next chunk.
    ChunkPointer spare_;
    Job job_;
    bool has_job_ = false;
    HoldTimer chunk_started_;
};

} // namespace

void run_worker(JobPlanner& planner, ChunkQueue& queue, unsigned worker, const OrderTextMaker& make_text,
                const PipelineSettings& settings) {
    WorkerText text(queue, worker, settings);
    Job job;
    try {
        if (!planner.take_job(job, queue)) {
            return;
        }
        const OrderText write_order = make_text();
        text.begin_job(job);
        while (true) {
            std::uint64_t types = 0;
            for (std::int64_t n = job.first; n <= job.last; ++n) {
                types +=
                    write_order({static_cast<std::int32_t>(n), job.first_type, job.end_type}, text.sink());
            }
            Job next;
            const bool more = planner.take_job(next, queue);
            text.end_job(job.completes, types, more ? &next : nullptr);
            if (!more) {
                break;
            }
            job = next;
        }
    } catch (const Stopped&) {
    } catch (...) {
        // A failure before the first job begins (planning it, making the
        // worker's text) belongs to that job, whose number is set even when
        // planning it fails.
        if (!text.has_job()) {
            text.blame(job);
        }
        try {
            text.give_up();
        } catch (...) {
            // Nothing more is wanted, or there is no memory for it: the
            // lines are lost, and the failure is still told.
        }
        queue.fail(text.job(), std::current_exception());
    }
}

} // namespace abelian
