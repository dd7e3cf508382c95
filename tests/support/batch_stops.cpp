#include "tests/support/batch_stops.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/kernel/sim_kernel.h"

namespace {

// Stops (indices into the simulated kernel's stop log) that a scope claimed.
std::set<size_t>& Claimed() {
    static std::set<size_t> claimed;
    return claimed;
}

// Fails the current test (or suite) with the unclaimed stops in [first, end).
void ReportStops(size_t first, size_t end, const char* when) {
    std::string lines;
    size_t count = 0;
    for (size_t i = first; i < end; ++i) {
        if (Claimed().count(i) != 0) continue;
        const char* fault = simk_stop_fault(i);
        if (++count <= 5) lines += std::string("\n  ") + (fault != nullptr ? fault : "?");
    }
    if (count == 0) return;
    ADD_FAILURE() << "the simulated GPU stopped " << count << " batch" << (count == 1 ? "" : "es")
                  << " " << when << ":" << lines << (count > 5 ? "\n  ..." : "");
}

class BatchStopListener : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override { Check("before the test began"); }
    void OnTestEnd(const ::testing::TestInfo&) override { Check("during the test"); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override {
        Check("in the suite's set-up or tear-down");
    }

  private:
    void Check(const char* when) {
        const size_t end = simk_stop_count();
        ReportStops(checked_, end, when);
        checked_ = end;
    }
    size_t checked_ = 0;
};

// Installed when the tests start, after the framework's own printer: the
// framework tells listeners of a test's end in reverse order, so this one
// adds its failure before the printer reports the result.
class BatchStopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ::testing::UnitTest::GetInstance()->listeners().Append(new BatchStopListener);
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BatchStopEnvironment);

}  // namespace

ExpectedBatchStop::ExpectedBatchStop(std::string fault)
    : fault_(std::move(fault)), first_(simk_stop_count()) {}

ExpectedBatchStop::ExpectedBatchStop(Part part)
    : fault_(std::move(part.text)), part_(true), first_(simk_stop_count()) {}

ExpectedBatchStop::~ExpectedBatchStop() {
    if (Count() == 0) {
        ADD_FAILURE() << "expected the simulated GPU to stop a batch with "
                      << (part_ ? "a line containing " : "") << "\"" << fault_ << "\"; it did not";
    }
}

size_t ExpectedBatchStop::Count() const {
    size_t matched = 0;
    for (size_t i = first_, end = simk_stop_count(); i < end; ++i) {
        const char* fault = simk_stop_fault(i);
        if (fault != nullptr &&
            (part_ ? std::string(fault).find(fault_) != std::string::npos : fault_ == fault)) {
            Claimed().insert(i);
            ++matched;
        }
    }
    return matched;
}
