// Every GoogleTest executable that carries the simulated kernel fails a test
// during which the simulated GPU stopped a batch (an unknown command, an
// access outside the batch's objects, something it does not model): a draw
// whose probes happen to match must not pass with a batch that never ran to
// its end. A test that submits such a batch on purpose names the stop for a
// scope:
//
//     ExpectedBatchStop stop("the exact fault line");
//     ... submit ...
//
// Stops with exactly that fault line inside the scope are the test's; the
// scope fails the test when none happened. Any other stop still fails it.
// A test of the stop lines themselves, which checks each line on its own,
// may name a part of the line instead (ExpectedBatchStop::Part).
#pragma once

#include <cstddef>
#include <string>

class ExpectedBatchStop {
  public:
    explicit ExpectedBatchStop(std::string fault);
    // Stops whose line contains `text`.
    struct Part {
        std::string text;
    };
    explicit ExpectedBatchStop(Part part);
    ~ExpectedBatchStop();
    ExpectedBatchStop(const ExpectedBatchStop&) = delete;
    ExpectedBatchStop& operator=(const ExpectedBatchStop&) = delete;

    // Stops with the named fault so far in the scope.
    size_t Count() const;

  private:
    std::string fault_;
    bool part_ = false;
    size_t first_;  // the process's stop count when the scope began
};
