// Running independent files on several threads: the module keeps nothing
// between calls, so each thread takes the next file until none are left.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "host.h"

void runParallel(int32_t count, int32_t jobs, const std::function<void(int32_t)>& work) {
    std::atomic<int32_t> next{0};
    auto worker = [&]() {
        for (int32_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    int32_t threads = std::max(1, std::min(jobs, count));
    std::vector<std::thread> pool;
    for (int32_t i = 1; i < threads; ++i) {
        try {
            pool.emplace_back(worker);
        } catch (const std::exception&) {
            break;  // fewer threads than asked for: the ones running take the rest
        }
    }
    worker();
    for (std::thread& thread : pool) {
        thread.join();
    }
}
