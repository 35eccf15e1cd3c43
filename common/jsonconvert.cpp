#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "circlepack/circlepack.h"
#include "circlepack/clusteredfile.h"
#include "circlepack/error.h"
#include "circlepack/jsontext.h"
#include "circlepack/outputfile.h"
#include "circlepack/program.h"

namespace circlepack {

namespace {

// The document's fixed pieces, byte for byte.
constexpr std::string_view kOpening = "{\n \"name\": \"k-mer\",\n\"children\": [ ";
constexpr std::string_view kCircleClose = "\n]\n}";
constexpr std::string_view kFirstCircle = "{\n";
constexpr std::string_view kNextCircle = ",\n{\n";
constexpr std::string_view kCircleName = "\"name\": \"";
constexpr std::string_view kCircleSize = "\",\"size\": \"";
constexpr std::string_view kCircleChildren = "\",\n\"children\": [\n";
constexpr std::string_view kFirstMember = "{\"name\": \"";
constexpr std::string_view kNextMember = ",\n{\"name\": \"";
constexpr std::string_view kMemberSize = "\", \"size\": ";
constexpr std::string_view kMemberChildren = ",\n\"children\": [\n ";
constexpr std::string_view kLeafEnd = "}\n]\n}";
constexpr std::string_view kClosing = "\n ]\n}]}";
// Closes the root's list when no circle was written, so the document stays well-formed.
constexpr std::string_view kEmptyClosing = "\n]}";

struct CircleFigures {
  std::int64_t total = 0;    // sum of all member abundances
  std::int32_t members = 0;  // member count, capped at the ignore limit
};

// Hands each circle's figures from the counting pass to the writing pass, in
// circle order. The writing pass trails the counting pass through the same
// file, so the two passes (and the writes) run at the same time.
class FiguresQueue {
 public:
  // False once the writing pass has stopped and wants no more.
  bool push(std::vector<CircleFigures>& batch) {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), batch.begin(), batch.end());
    batch.clear();
    ready_.notify_one();
    return !cancelled_;
  }
  void finish(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = error;
    ready_.notify_one();
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  // The next circle's figures; rethrows the counting pass's Error.
  std::optional<CircleFigures> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return next_ < queued_.size() || finished_; });
    if (next_ < queued_.size()) return queued_[next_++];
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }
  std::size_t circles() {
    std::lock_guard lock(mutex_);
    return queued_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<CircleFigures> queued_;
  std::size_t next_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
};

void countcircles(const std::string& path, std::int32_t ignorelimit, FiguresQueue& queue) {
  constexpr std::size_t kBatch = 4096;
  try {
    ClusteredReader reader(path);
    std::vector<CircleFigures> batch;
    CircleFigures circle;
    bool incircle = false;
    ClusteredRecord record;
    while (reader.next(record)) {
      if (!record.circle) {
        if (circle.members < ignorelimit) ++circle.members;
        circle.total += record.number;
        continue;
      }
      if (incircle) batch.push_back(circle);
      if (batch.size() == kBatch && !queue.push(batch)) return;
      circle = CircleFigures{};
      incircle = true;
    }
    if (incircle) batch.push_back(circle);
    queue.push(batch);
    queue.finish(nullptr);
  } catch (...) {
    queue.finish(std::current_exception());
  }
}

class DocumentWriter {
 public:
  explicit DocumentWriter(OutputFile& out) : out_(out) { out_.write(kOpening); }

  void circle(std::int32_t number, std::int64_t total) {
    if (circleopen_) out_.write(kCircleClose);
    out_.write(circleopen_ ? kNextCircle : kFirstCircle);
    out_.write(kCircleName);
    out_.writenumber(number);
    out_.write(kCircleSize);
    out_.writenumber(total);
    out_.write(kCircleChildren);
    circleopen_ = true;
    firstmember_ = true;
  }

  void member(std::string_view sequence, std::int32_t abundance) {
    std::string_view name = jsonstringbody(sequence, scratch_);
    char digits[12];
    std::string_view size(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, abundance).ptr - digits));
    std::string_view opening = firstmember_ ? kFirstMember : kNextMember;
    // The member and its leaf in one go: this runs once per line of the input.
    std::size_t length = opening.size() + kMemberSize.size() + kMemberChildren.size() + kFirstMember.size() +
                         kMemberSize.size() + kLeafEnd.size() + 2 * (name.size() + size.size());
    char* start = out_.room(length);
    char* at = start;
    for (std::string_view piece : {opening, name, kMemberSize, size, kMemberChildren, kFirstMember, name, kMemberSize,
                                   size, kLeafEnd}) {
      at = std::copy(piece.begin(), piece.end(), at);
    }
    out_.advance(static_cast<std::size_t>(at - start));
    firstmember_ = false;
  }

  void finish() { out_.write(circleopen_ ? kClosing : kEmptyClosing); }

 private:
  OutputFile& out_;
  bool circleopen_ = false;
  bool firstmember_ = true;
  std::string scratch_;
};

void writedocument(ClusteredReader& reader, FiguresQueue& queue, std::int32_t ignorelimit, OutputFile& out) {
  DocumentWriter document(out);
  bool qualifies = false;
  ClusteredRecord record;
  while (reader.next(record)) {
    if (record.circle) {
      std::optional<CircleFigures> circle = queue.pop();
      if (!circle) throw lineerror(reader.path(), reader.linenumber(), "file changed while it was being converted");
      qualifies = circle->members >= ignorelimit;
      if (qualifies) document.circle(record.number, circle->total);
    } else if (qualifies) {
      document.member(record.token, record.number);
    }
  }
  document.finish();
}

// Converts the clustered file at PATH into the file that OPENDOCUMENT gives,
// which is asked for once the counting pass runs; commits nothing.
template <typename OpenDocument>
void convert(const std::string& path, std::int32_t ignorelimit, OpenDocument opendocument) {
  FiguresQueue queue;
  ClusteredReader reader(path);
  std::jthread counting([&] { countcircles(path, ignorelimit, queue); });
  try {
    OutputFile& out = opendocument();
    writedocument(reader, queue, ignorelimit, out);
    // Past the last circle: rethrows an Error that the counting met after it.
    if (queue.pop()) throw fileerror(path, "file changed while it was being converted");
    print("no. of circles = " + std::to_string(queue.circles()) + "\n");
  } catch (...) {
    queue.cancel();
    throw;
  }
}

}  // namespace

void jsonconvert(const std::string& path, std::int32_t ignorelimit) {
  std::optional<OutputFile> document;
  convert(path, ignorelimit, [&]() -> OutputFile& { return document.emplace(path + ".json"); });
  document->commit();
}

void jsonconvert(const std::string& path, std::int32_t ignorelimit, OutputFile& document) {
  convert(path, ignorelimit, [&]() -> OutputFile& { return document; });
}

}  // namespace circlepack
