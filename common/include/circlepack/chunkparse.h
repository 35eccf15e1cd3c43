// Parses a file chunk by chunk on several threads at once, each thread reading
// the chunks it parses. Memory stays bounded: each thread holds one chunk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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
  // Small enough that the chunk each thread holds takes little memory (and
  // stays in its cache while it is parsed), large enough that taking the next
  // one costs little.
  std::size_t chunksize = std::size_t{256} << 10;  // bytes
  std::size_t workers = defaultworkers();

  // The cores this process may run on, and no more than a file's chunks keep busy.
  static std::size_t defaultworkers() { return std::min<std::size_t>(availablecores(), 16); }
};

// Parses the rest of SOURCE in chunks on PLAN.workers threads at once:
// SOURCE.beginchunks(size) and SOURCE.nextchunk(TextChunk&) cut them (see
// InputFile), and PARSE(text, firstline, offset, worker) -> Result parses the
// text of one, that begins at OFFSET in the file, on the thread numbered WORKER
// (below PLAN.workers, for state of its own). Returns the results in file
// order, the first chunk's first line being FIRSTLINE. A chunk's first line is
// known only once the chunks before it are counted: so a chunk is parsed as if
// it began at line 1, and when that fails, parsed again (once the other threads
// are done, as worker 0) from its true first line, so that the error names the
// right line. The first error in the file is the one thrown.
template <typename Result, typename Source, typename Parse>
std::vector<Result> parsechunks(const ChunkPlan& plan, std::size_t firstline, Source& source, Parse parse) {
  const std::size_t workers = std::max<std::size_t>(plan.workers, 1);
  struct Failure {
    std::size_t index;
    std::exception_ptr error;
    TextChunk chunk;  // to parse again from its true first line
    bool parsing;     // else reading failed
  };
  std::mutex mutex;
  std::vector<std::optional<Result>> results;
  std::vector<std::size_t> lines;  // of each chunk
  std::optional<Failure> failure;  // the first in the file
  std::atomic<bool> failed = false;

  auto fail = [&](TextChunk& chunk, bool parsing) {
    std::lock_guard lock(mutex);
    failed = true;
    if (!failure || chunk.index < failure->index) {
      failure = Failure{chunk.index, std::current_exception(), std::move(chunk), parsing};
    }
    chunk = TextChunk{};
  };
  auto working = [&](std::size_t worker) {
    TextChunk chunk;
    // Chunks are taken in file order: those before a failed one are all taken.
    while (!failed) {
      try {
        if (!source.nextchunk(chunk)) return;
      } catch (...) {
        fail(chunk, false);
        return;
      }
      try {
        Result result = parse(chunk.text(), std::size_t{1}, chunk.offset, worker);
        std::size_t count = countlines(chunk.text());
        std::lock_guard lock(mutex);
        if (results.size() <= chunk.index) {
          results.resize(chunk.index + 1);
          lines.resize(chunk.index + 1);
        }
        results[chunk.index].emplace(std::move(result));
        lines[chunk.index] = count;
      } catch (...) {
        fail(chunk, true);
      }
    }
  };

  source.beginchunks(plan.chunksize);
  {
    std::vector<std::jthread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(working, worker);
    working(0);
  }
  if (failure) {
    if (failure->parsing) {
      std::size_t line = firstline;
      for (std::size_t index = 0; index < failure->index; ++index) line += lines[index];
      parse(failure->chunk.text(), line, failure->chunk.offset, std::size_t{0});  // throws with its true line
    }
    std::rethrow_exception(failure->error);
  }
  std::vector<Result> inorder;
  inorder.reserve(results.size());
  for (std::optional<Result>& result : results) inorder.push_back(std::move(*result));
  return inorder;
}

}  // namespace circlepack
