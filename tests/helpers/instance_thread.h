// Test support: a thread of the test process that owns one instance of a station catalog file
// and runs the engine calls given to it one at a time, holding the run token as a procedure
// thread does; several of them put several threads' instances on one file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/helpers/station_catalog.h"
#include "tps/entry/driver_entry.h"

namespace testing_support {

class InstanceThread {
  public:
    explicit InstanceThread(const std::string& path) : catalog_(path), thread_([this] { run(); }) {}
    ~InstanceThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    InstanceThread(const InstanceThread&) = delete;
    InstanceThread& operator=(const InstanceThread&) = delete;

    // Runs `task` on the instance's thread; the future answers the error code it leaves (or
    // the exception it ends with, such as a trapped fatal report).
    std::future<int> post(std::function<void(StationCatalog&)> task) {
        std::packaged_task<int()> job([this, task = std::move(task)] {
            task(catalog_);
            return rt::ErrorCode();
        });
        std::future<int> done = job.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
        return done;
    }

    // post, then the answer; a task that does not end in time fails the test (-1).
    int run(std::function<void(StationCatalog&)> task) {
        std::future<int> done = post(std::move(task));
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "an engine call did not end";
            return -1;
        }
        return done.get();
    }

  private:
    void run() {
        for (;;) {
            std::packaged_task<int()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            rt::AcquireRunToken();
            job();
            rt::ReleaseRunToken();
        }
        // The thread's instance goes with the thread.
        rt::AcquireRunToken();
        tps::DiscardOpenFile(catalog_.declaration);
        rt::ReleaseRunToken();
    }

    StationCatalog catalog_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<int()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace testing_support
