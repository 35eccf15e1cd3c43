#include "circlepack/jsonconvert.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/handoff.h"
#include "circlepack/base/workers.h"
#include "circlepack/formats/clusteredfile.h"
#include "circlepack/formats/jsondocument.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/program/program.h"

namespace circlepack {

namespace {

struct CircleFigures {
  std::int64_t total = 0;    // sum of all member abundances
  std::int32_t members = 0;  // member count, capped at the ignore limit
};

// The counting pass runs ahead in a thread of its own and hands the figures of
// each circle to the writing pass, which trails it through the same open file
// (each reading at its own place): so the two passes (and the writes) run at
// the same time. When the system starts no thread for it, the writing pass
// counts each batch itself as it needs it.
using FiguresQueue = Handoff<std::vector<CircleFigures>>;

// The counting pass: the figures of the circles of a clustered file, a batch
// at a time.
class CircleCounter {
 public:
  CircleCounter(ClusteredReader& reader, std::int32_t ignorelimit) : reader_(reader), ignorelimit_(ignorelimit) {}

  // The figures of the next circles into BATCH; false once the file is done.
  bool next(std::vector<CircleFigures>& batch) {
    constexpr std::size_t kBatch = 4096;
    batch.clear();
    if (done_) return false;
    ClusteredRecord record;
    while (reader_.next(record)) {
      if (!record.circle) {
        if (!circlequalifies(circle_.members, ignorelimit_)) ++circle_.members;
        circle_.total += record.number;
        continue;
      }
      if (incircle_) batch.push_back(circle_);
      circle_ = CircleFigures{};
      incircle_ = true;
      if (batch.size() == kBatch) return true;
    }
    if (incircle_) batch.push_back(circle_);
    done_ = true;
    return true;
  }

 private:
  ClusteredReader& reader_;
  std::int32_t ignorelimit_;
  CircleFigures circle_;  // the one being counted
  bool incircle_ = false;
  bool done_ = false;
};

// Counts ahead on a thread of its own, handing each batch over.
void countahead(CircleCounter& counter, FiguresQueue& queue) {
  try {
    std::vector<CircleFigures> batch;
    while (counter.next(batch)) {
      if (!queue.push(std::move(batch))) return;
    }
    queue.finish();
  } catch (...) {
    queue.finish(std::current_exception());
  }
}

// Gives each circle's figures in order: from the queue, or counted here when
// no thread counts ahead.
class FiguresReader {
 public:
  explicit FiguresReader(FiguresQueue& queue) : queue_(&queue) {}
  explicit FiguresReader(CircleCounter& counter) : counter_(&counter) {}
  std::optional<CircleFigures> next() {
    while (next_ == batch_.size()) {
      if (!nextbatch()) return std::nullopt;
      next_ = 0;
    }
    ++taken_;
    return batch_[next_++];
  }
  std::size_t taken() const { return taken_; }

 private:
  // Rethrows an Error of the counting, after the batches before it.
  bool nextbatch() {
    if (counter_ != nullptr) return counter_->next(batch_);
    std::optional<std::vector<CircleFigures>> batch = queue_->pop();
    if (!batch) return false;
    batch_ = std::move(*batch);
    return true;
  }

  FiguresQueue* queue_ = nullptr;
  CircleCounter* counter_ = nullptr;
  std::vector<CircleFigures> batch_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

void writedocument(ClusteredReader& reader, FiguresReader& figures, std::int32_t ignorelimit, OutputFile& out) {
  JsonDocument document(out);
  bool qualifies = false;
  ClusteredRecord record;
  while (reader.next(record)) {
    if (record.circle) {
      std::optional<CircleFigures> circle = figures.next();
      if (!circle) throw lineerror(reader.path(), reader.linenumber(), "file changed while it was being converted");
      qualifies = circlequalifies(circle->members, ignorelimit);
      if (qualifies) document.circle(record.number, circle->total);
    } else if (qualifies) {
      document.member(record.token, record.number);
    }
  }
  document.finish();
}

}  // namespace

void jsonconvert(const std::string& path, std::int32_t ignorelimit) {
  auto file = std::make_unique<FileSource>(path);
  OutputFile out(path + ".json");  // before a pipe is read: a document that cannot be made fails at once
  // The file is opened once, and read by both passes (what a pipe brings is
  // kept for them). A compressed file is decompressed by each pass on its
  // own, at the same time (on a disk it would take what it holds decompressed).
  KeptInput input(path, std::move(file));
  ClusteredReader reader(input.open());
  ClusteredReader counted(input.open());
  CircleCounter counter(counted, ignorelimit);
  auto write = [&](FiguresReader figures) {
    writedocument(reader, figures, ignorelimit, out);
    // Past the last circle: rethrows an Error that the counting met after it.
    if (figures.next()) throw fileerror(path, "file changed while it was being converted");
    printcirclecount(figures.taken());
    out.commit();
  };
  // Worker 1 counts; worker 0, the calling thread, writes.
  Workers workers(2);
  if (workers.count() == 1) return write(FiguresReader(counter));
  FiguresQueue queue(64);
  workers.run([&](std::size_t worker) {
    if (worker == 1) return countahead(counter, queue);
    try {
      write(FiguresReader(queue));
    } catch (...) {
      queue.cancel();
      throw;
    }
  });
}

void printcirclecount(std::size_t circles) { print("no. of circles = " + std::to_string(circles) + "\n"); }

}  // namespace circlepack
