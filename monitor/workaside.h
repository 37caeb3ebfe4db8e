#pragma once
// Work the window should not stop for (thousands of hosts written to the store, a list file
// read from a slow disk), done on a thread of its own while the window goes on: it paints,
// pings and answers the tray meanwhile. The user's input waits until the work is done and is
// delivered then, as it would have been had the window waited for the work itself; the window
// manager's close is refused meanwhile, as while a modal dialog is open.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of its own and returns once it is done, running this thread's events
// meanwhile (as above). What `work` throws is thrown here. If the program quits meanwhile,
// this still waits for the work.
void waitAside(const std::function<void()> &work);

// The same for work that gives a result, which is returned.
template <typename Work> std::invoke_result_t<Work &> doAside(Work &&work) {
    std::optional<std::invoke_result_t<Work &>> result;
    waitAside([&] { result.emplace(work()); });
    return std::move(*result);
}
