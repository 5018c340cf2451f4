// A guard against hangs for tests of threads that could miss each other's
// news: the case runs on a thread of its own, and a case that has not ended
// long after any correct run would have ends the test binary with a message
// naming it, as ctest's timeout would, only sooner and by name. Time decides
// nothing else: a case that ends passes or fails by its own checks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace abelian::testing {

/// Far beyond any correct run of a case, also under a sanitizer or an
/// emulator on a busy machine.
inline constexpr std::chrono::seconds hang_bound{120};

/// Runs `body`, and ends the process if it has not returned within
/// `hang_bound`: a thread that hangs cannot be stopped or joined.
inline void run_without_hanging(const std::string& name, const std::function<void()>& body) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        try {
            body();
            ended.set_value();
        } catch (...) {
            ended.set_exception(std::current_exception());
        }
    });
    if (done.wait_for(hang_bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s has not ended after %lld s: it hangs\n", name.c_str(),
                     static_cast<long long>(hang_bound.count()));
        std::fflush(stderr);
        std::abort();
    }
    runner.join();
    done.get();
}

} // namespace abelian::testing
