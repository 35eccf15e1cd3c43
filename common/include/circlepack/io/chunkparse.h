// Parses files chunk by chunk on several threads at once, each thread reading
// the chunks it parses. Memory stays bounded: each thread holds one chunk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "circlepack/base/cores.h"
#include "circlepack/base/textscan.h"
#include "circlepack/base/workers.h"
#include "circlepack/io/chunkcutter.h"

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

// The lines of TEXT: as RESULT tells them when its parser counted them while
// it read (in a member LINES), else counted here.
template <typename Result>
std::size_t linesof(const Result& result, std::string_view text) {
  if constexpr (requires { result.lines; }) {
    return result.lines;
  } else {
    return countlines(text);
  }
}

// The parsing of the rest of SOURCE in chunks, by whichever threads call
// parsenext(): SOURCE.beginchunks(size) and SOURCE.nextchunk(TextChunk&) cut
// them (see ChunkCutter), the first on the line after SOURCE.linenumber(), the
// lines it has read; and PARSE(text, firstline, offset, worker) -> Result
// parses the text of one, that begins at OFFSET in the file, on the thread
// numbered WORKER (for state of its own); a Result may tell how many lines
// the text holds (see linesof). A chunk's first line is known only
// once the chunks before it are counted: so a chunk is parsed as if it began
// at line 1, and when that fails, parsed again by results() from its true
// first line, so that the error names the right line.
template <typename Result, typename Source, typename Parse>
class ChunkParsing {
 public:
  ChunkParsing(Source& source, std::size_t chunksize, Parse parse) : source_(source), parse_(std::move(parse)) {
    source_.beginchunks(chunksize);
    firstline_ = source_.linenumber() + 1;
  }

  // Reads the next chunk into CHUNK (the calling thread's, whose buffer serves
  // again) and parses it as thread WORKER. False once no chunk is left, or
  // one has failed: chunks are taken in file order, so those before a failed
  // one are all taken.
  bool parsenext(TextChunk& chunk, std::size_t worker) {
    if (failed_) return false;
    try {
      if (!source_.nextchunk(chunk)) return false;
    } catch (...) {
      fail(chunk, false);
      return false;
    }
    try {
      Result result = parse_(chunk.text(), std::size_t{1}, chunk.offset, worker);
      std::size_t count = linesof(result, chunk.text());
      std::lock_guard lock(mutex_);
      if (results_.size() <= chunk.index) {
        results_.resize(chunk.index + 1);
        lines_.resize(chunk.index + 1);
      }
      results_[chunk.index].emplace(std::move(result));
      lines_[chunk.index] = count;
      return true;
    } catch (...) {
      fail(chunk, true);
      return false;
    }
  }

  // Once no thread parses any more: the results in file order, or the first
  // error in the file thrown, found again by parsing its chunk as thread
  // WORKER (the caller's: other threads may be parsing other files as theirs).
  std::vector<Result> results(std::size_t worker) {
    if (failure_) {
      if (failure_->parsing) {
        std::size_t line = firstline_;
        for (std::size_t index = 0; index < failure_->index; ++index) line += lines_[index];
        parse_(failure_->chunk.text(), line, failure_->chunk.offset, worker);  // throws with its true line
      }
      std::rethrow_exception(failure_->error);
    }
    std::vector<Result> inorder;
    inorder.reserve(results_.size());
    for (std::optional<Result>& result : results_) inorder.push_back(std::move(*result));
    return inorder;
  }

 private:
  struct Failure {
    std::size_t index;
    std::exception_ptr error;
    TextChunk chunk;  // to parse again from its true first line
    bool parsing;     // else reading failed
  };

  void fail(TextChunk& chunk, bool parsing) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    if (!failure_ || chunk.index < failure_->index) {
      failure_ = Failure{chunk.index, std::current_exception(), std::move(chunk), parsing};
    }
    chunk = TextChunk{};
  }

  Source& source_;
  std::size_t firstline_ = 1;  // of the first chunk
  Parse parse_;
  std::mutex mutex_;
  std::vector<std::optional<Result>> results_;
  std::vector<std::size_t> lines_;  // of each chunk
  std::optional<Failure> failure_;  // the first in the file
  std::atomic<bool> failed_ = false;
};

// Parses the rest of SOURCE in chunks on PLAN.workers threads at once (see
// ChunkParsing) and returns the results in file order. The first error in
// the file is the one thrown.
template <typename Result, typename Source, typename Parse>
std::vector<Result> parsechunks(const ChunkPlan& plan, Source& source, Parse parse) {
  ChunkParsing<Result, Source, Parse> parsing(source, plan.chunksize, std::move(parse));
  runworkers(plan.workers, [&](std::size_t worker) {
    TextChunk chunk;
    while (parsing.parsenext(chunk, worker)) {
    }
  });
  return parsing.results(0);
}

// Runs two parsings at once on WORKERS threads: FIRSTTHREADS of them begin
// with FIRST, the others with SECOND, and a thread that finds no chunk left of
// its parsing goes on with the other's. So both end about together whatever
// their shares of the work, on two cores as on many.
template <typename First, typename Second>
void parsetogether(std::size_t workers, std::size_t firstthreads, First& first, Second& second) {
  runworkers(workers, [&](std::size_t worker) {
    TextChunk chunk;
    auto drain = [&](auto& parsing) {
      while (parsing.parsenext(chunk, worker)) {
      }
    };
    if (worker < firstthreads) {
      drain(first);
      drain(second);
    } else {
      drain(second);
      drain(first);
    }
  });
}

}  // namespace circlepack
