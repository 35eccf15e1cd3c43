// Parses a file chunk by chunk on several threads: one thread reads chunks of
// whole records, worker threads parse them, and the caller takes the results
// in file order. Memory stays bounded: only a few chunks are on their way at once.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "circlepack/cores.h"
#include "circlepack/inputfile.h"
#include "circlepack/textscan.h"

namespace circlepack {

// How a file is parsed in chunks.
struct ChunkPlan {
  // Small enough that the chunks on their way take little memory, large
  // enough that handing them over costs little.
  std::size_t chunksize = std::size_t{256} << 10;  // bytes
  std::size_t workers = defaultworkers();

  // The cores this process may run on, and no more than a file's chunks keep busy.
  static std::size_t defaultworkers() { return std::min<std::size_t>(availablecores(), 16); }
};

namespace chunkparse {

template <typename Result>
struct Slot {
  TextChunk chunk;  // kept after a failed parse, for the second one
  std::optional<Result> result;
  std::exception_ptr error;
  std::size_t lines = 0;
  bool done = false;
};

}  // namespace chunkparse

// Reads chunks with SOURCE.readchunk(TextChunk&, size) (false at the end),
// parses each on a worker thread with PARSE(text, firstline) -> Result, and
// calls CONSUME(Result&) for each in file order, the first chunk's first line
// being FIRSTLINE. A chunk's first line is known only once the chunks before
// it are counted: so a chunk is parsed as if it began at line 1, and when that
// fails, parsed again in the caller's thread from its true first line, so that
// the error names the right line. Errors come in file order: the first one
// ends the run.
template <typename Result, typename Source, typename Parse, typename Consume>
void parsechunks(const ChunkPlan& plan, std::size_t firstline, Source& source, Parse parse, Consume consume) {
  using Slot = chunkparse::Slot<Result>;
  const std::size_t workers = std::max<std::size_t>(plan.workers, 1);
  const std::size_t inflight = workers + 2;  // chunks read and not yet consumed
  std::mutex mutex;
  std::condition_variable roomfreed;   // for the reading thread
  std::condition_variable chunkread;   // for the workers
  std::condition_variable chunkdone;   // for the caller
  std::deque<Slot> slots;          // from the next one to consume on
  std::size_t unclaimed = 0;       // slots not yet taken by a worker: the last ones
  std::vector<TextChunk> spare;    // chunk buffers for reuse
  bool finished = false;           // every chunk has been read, or reading failed
  std::exception_ptr readerror;    // comes after the chunks read before it
  bool cancelled = false;

  auto reading = [&] {
    for (;;) {
      TextChunk chunk;
      {
        std::unique_lock lock(mutex);
        roomfreed.wait(lock, [&] { return slots.size() < inflight || cancelled; });
        if (cancelled) return;
        if (!spare.empty()) {
          chunk = std::move(spare.back());
          spare.pop_back();
        }
      }
      bool more = false;
      std::exception_ptr error;
      try {
        more = source.readchunk(chunk, plan.chunksize);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex);
      if (more) {
        slots.emplace_back().chunk = std::move(chunk);
        ++unclaimed;
        chunkread.notify_one();
      } else {
        finished = true;
        readerror = error;
        chunkread.notify_all();
        chunkdone.notify_one();
      }
      if (!more) return;
    }
  };

  auto working = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      chunkread.wait(lock, [&] { return unclaimed > 0 || finished || cancelled; });
      if (cancelled || unclaimed == 0) return;
      Slot& slot = slots[slots.size() - unclaimed--];
      TextChunk chunk = std::move(slot.chunk);
      lock.unlock();
      std::optional<Result> result;
      std::exception_ptr error;
      std::size_t lines = countlines(chunk.text());
      try {
        result.emplace(parse(chunk.text(), std::size_t{1}));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      slot.result = std::move(result);
      slot.error = error;
      slot.lines = lines;
      slot.done = true;
      if (error) {
        slot.chunk = std::move(chunk);
      } else {
        spare.push_back(std::move(chunk));
      }
      if (&slot == &slots.front()) chunkdone.notify_one();
    }
  };

  auto cancel = [&] {
    std::lock_guard lock(mutex);
    cancelled = true;
    roomfreed.notify_all();
    chunkread.notify_all();
  };

  std::vector<std::jthread> threads;
  try {
    threads.emplace_back(reading);
    for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(working);
    std::size_t line = firstline;
    for (;;) {
      Slot slot;
      {
        std::unique_lock lock(mutex);
        chunkdone.wait(lock, [&] { return (!slots.empty() && slots.front().done) || (finished && slots.empty()); });
        if (slots.empty()) {
          if (readerror) std::rethrow_exception(readerror);
          break;
        }
        slot = std::move(slots.front());
        slots.pop_front();
        roomfreed.notify_one();
      }
      if (slot.error) {
        parse(slot.chunk.text(), line);  // throws the error with its true line
        std::rethrow_exception(slot.error);
      }
      consume(*slot.result);
      line += slot.lines;
    }
  } catch (...) {
    cancel();
    throw;
  }
}

}  // namespace circlepack
