#include "circlepack/base/workers.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace circlepack {

namespace {

// Tries before sleeping: about a hundred microseconds of pauses, longer than
// the clusterer's threads hold their mutex, shorter than a task.
constexpr int kSpins = 4000;

// Address space kept from the threads while they start, under a limit of it
// (ulimit -v): half of what is left, so that their stacks (8 MB each, as a
// rule) never take the room that the work's own memory needs. Given back
// once they have started.
class AddressReserve {
 public:
  AddressReserve() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    if (pages == 0 || used >= limit.rlim_cur) return;
    size_ = static_cast<std::size_t>((limit.rlim_cur - used) / 2);
    data_ = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data_ == MAP_FAILED) data_ = nullptr;
  }
  ~AddressReserve() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  AddressReserve(const AddressReserve&) = delete;
  AddressReserve& operator=(const AddressReserve&) = delete;

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Where the warning goes, until it is given.
std::atomic<void (*)(const std::string&)> threadwarning = nullptr;

void warnthreads(const std::string& message) {
  if (auto warn = threadwarning.exchange(nullptr)) warn(message);
}

}  // namespace

// The thread sleeps until it is given work, runs it, and sleeps again, until
// it is retired. Kept asleep, it lives to the program's end.
class Helper {
 public:
  // A new thread; a std::system_error when the system will not start it.
  static Helper* start() {
    auto* helper = new Helper;
    try {
      helper->thread_ = std::thread([helper] { helper->serve(); });
    } catch (...) {
      delete helper;
      throw;
    }
    return helper;
  }

  // Wakes the thread to run WORK; finish() returns once WORK has returned.
  void give(std::function<void()> work) {
    work_ = std::move(work);
    given_.fetch_add(1, std::memory_order_release);
    given_.notify_one();
  }

  void finish() {
    const std::uint32_t given = given_.load(std::memory_order_relaxed);
    for (std::uint32_t done = 0; (done = done_.load(std::memory_order_acquire)) != given;) {
      done_.wait(done, std::memory_order_acquire);
    }
  }

  // Ends the thread, once it has joined, and the Helper.
  void retire() noexcept {
    give(nullptr);
    thread_.join();
    delete this;
  }

 private:
  Helper() = default;

  // No work: the thread is retired.
  void serve() {
    for (std::uint32_t served = 0;; ++served) {
      given_.wait(served, std::memory_order_acquire);
      if (!work_) return;
      work_();
      work_ = nullptr;
      done_.store(served + 1, std::memory_order_release);
      done_.notify_one();
    }
  }

  std::thread thread_;
  std::function<void()> work_;
  std::atomic<std::uint32_t> given_ = 0;  // the pieces of work given to the thread
  std::atomic<std::uint32_t> done_ = 0;   // and those it has done
};

namespace {

// The helpers asleep, for the next Workers to take. Never freed: the
// helpers' threads sleep on to the program's end.
struct Asleep {
  std::mutex mutex;
  std::vector<Helper*> helpers;
  std::size_t started = 0;  // the helpers there are, or about to be: room for each
};

Asleep& asleep() {
  static auto* own = new Asleep;
  return *own;
}

// A new helper, for which the helpers asleep have room already: so that
// giving it back never fails.
Helper* starthelper() {
  {
    std::lock_guard lock(asleep().mutex);
    asleep().helpers.reserve(++asleep().started);
  }
  return Helper::start();
}

}  // namespace

Error threaderror(const std::system_error& failure) {
  return Error("cannot start a thread: " + failure.code().message());
}

void setthreadwarning(void (*warn)(const std::string& message)) { threadwarning = warn; }

void warnnothread(const std::system_error& failure) {
  warnthreads("could not start a thread (" + failure.code().message() + "): going on without it");
}

Workers::Workers(std::size_t threads) {
  const std::size_t wanted = std::max<std::size_t>(threads, 1) - 1;
  {
    std::lock_guard lock(asleep().mutex);
    std::vector<Helper*>& helpers = asleep().helpers;
    while (helpers_.size() < wanted && !helpers.empty()) {
      helpers_.push_back(helpers.back());
      helpers.pop_back();
    }
  }
  if (helpers_.size() == wanted) return;
  // The threads wait for run(): the work is laid out for those there (its
  // parts, a window sized by their count) before any of it begins.
  AddressReserve reserve;
  try {
    helpers_.reserve(wanted);
    while (helpers_.size() < wanted) helpers_.push_back(starthelper());
  } catch (const std::system_error& failure) {
    // The system is short of what threads take (address space under a
    // limit, say): those started go on, and more would not start either.
    warnthreads("could start only " + std::to_string(count()) + " of " + std::to_string(wanted + 1) + " threads (" +
                failure.code().message() + "): going on with " + std::to_string(count()));
  } catch (...) {
    keepasleep();
    throw;
  }
}

Workers::~Workers() { keepasleep(); }

// Under a limit of the address space, each thread's stack is given back as
// it ends, as if it were never kept, so that the room is there for the work.
void Workers::keepasleep() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    for (Helper* helper : std::exchange(helpers_, {})) helper->retire();
    return;
  }
  std::lock_guard lock(asleep().mutex);
  asleep().helpers.insert(asleep().helpers.end(), helpers_.begin(), helpers_.end());
  helpers_.clear();
}

void Workers::runworker(std::size_t worker) {
  try {
    (*work_)(worker);
  } catch (...) {
    failures_[worker] = std::current_exception();
  }
}

void Workers::run(const std::function<void(std::size_t worker)>& work) {
  failures_.assign(count(), nullptr);
  work_ = &work;
  for (std::size_t worker = 1; worker < count(); ++worker) {
    helpers_[worker - 1]->give([this, worker] { runworker(worker); });
  }
  runworker(0);
  for (Helper* helper : helpers_) helper->finish();
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
}

void runworkers(std::size_t threads, const std::function<void(std::size_t worker)>& work) {
  Workers(threads).run(work);
}

void runtasks(std::size_t tasks, std::size_t threads, const std::function<void(std::size_t task)>& task) {
  std::vector<std::exception_ptr> failures(tasks);
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  runworkers(std::min(tasks, threads), [&](std::size_t) {
    for (std::size_t at; !failed.load(std::memory_order_relaxed) && (at = next++) < tasks;) {
      try {
        task(at);
      } catch (...) {
        failures[at] = std::current_exception();
        failed = true;
      }
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void spinpause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SpinningMutex::lock() {
  for (int tries = 0; tries < kSpins; ++tries) {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    if (state == 0 && state_.compare_exchange_weak(state, 1, std::memory_order_acquire)) return;
    spinpause();
  }
  while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
}

void SpinningMutex::unlock() {
  if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
}

}  // namespace circlepack
