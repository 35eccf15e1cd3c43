#include "circlepack/cluster/workers.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace circlepack::cluster {

void runworkers(unsigned threads, const std::function<void(unsigned worker)>& work) {
  std::mutex mutex;
  std::exception_ptr failure;
  auto run = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::jthread> helpers;  // joined however this returns
  for (unsigned worker = 1; worker < threads; ++worker) helpers.emplace_back(run, worker);
  run(0);
  for (std::jthread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace circlepack::cluster
