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
// the same time.
using FiguresQueue = Handoff<std::vector<CircleFigures>>;

// Takes each circle's figures off the queue, in order.
class FiguresReader {
 public:
  explicit FiguresReader(FiguresQueue& queue) : queue_(queue) {}
  std::optional<CircleFigures> next() {
    while (next_ == batch_.size()) {
      std::optional<std::vector<CircleFigures>> batch = queue_.pop();
      if (!batch) return std::nullopt;
      batch_ = std::move(*batch);
      next_ = 0;
    }
    ++taken_;
    return batch_[next_++];
  }
  std::size_t taken() const { return taken_; }

 private:
  FiguresQueue& queue_;
  std::vector<CircleFigures> batch_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

void countcircles(ClusteredReader& reader, std::int32_t ignorelimit, FiguresQueue& queue) {
  constexpr std::size_t kBatch = 4096;
  try {
    std::vector<CircleFigures> batch;
    CircleFigures circle;
    bool incircle = false;
    ClusteredRecord record;
    while (reader.next(record)) {
      if (!record.circle) {
        if (!circlequalifies(circle.members, ignorelimit)) ++circle.members;
        circle.total += record.number;
        continue;
      }
      if (incircle) batch.push_back(circle);
      if (batch.size() == kBatch) {
        if (!queue.push(std::move(batch))) return;
        batch.clear();
      }
      circle = CircleFigures{};
      incircle = true;
    }
    if (incircle) batch.push_back(circle);
    queue.push(std::move(batch));
    queue.finish();
  } catch (...) {
    queue.finish(std::current_exception());
  }
}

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
  FiguresQueue queue(64);
  // Worker 1 counts; worker 0, the calling thread, writes.
  runworkers(2, [&](std::size_t worker) {
    if (worker == 1) return countcircles(counted, ignorelimit, queue);
    try {
      FiguresReader figures(queue);
      writedocument(reader, figures, ignorelimit, out);
      // Past the last circle: rethrows an Error that the counting met after it.
      if (figures.next()) throw fileerror(path, "file changed while it was being converted");
      printcirclecount(figures.taken());
      out.commit();
    } catch (...) {
      queue.cancel();
      throw;
    }
  });
}

void printcirclecount(std::size_t circles) { print("no. of circles = " + std::to_string(circles) + "\n"); }

}  // namespace circlepack
