#pragma once
// Helpers of the fault-injection tests: a piece of work run in a child
// process that may die at any moment, as a killed program does.

#include <functional>

namespace zelmora::test {

// Runs `work` in a forked child and waits for it. The child must end with
// _exit(); the result is its exit code, or 128 + the signal that killed it.
int runChild(const std::function<void()>& work);

}  // namespace zelmora::test
