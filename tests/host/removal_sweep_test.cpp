// Fault-injection sweep: the k-th registry or file call fails, for every k and every code that
// matters, and after each run the removal's promises still hold: nothing outside the derived
// paths deleted, every key and search closed, the error mode untouched outside guarded calls,
// and the process ended with 255 exactly when a guarded search or deletion hit a fatal code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fake_platform.h"
#include "sweep.h"
#include "removal.h"

namespace {

using fake::Effect;
using fake::Fake;
using fake::Op;

using fake::InstallVersion;
using fake::kGuardMode;

constexpr std::uint32_t kCallerMode = 0x0002;  // the mode in force before the run

// A machine to run on, the run itself, and the files the run may delete there.
struct Scenario {
  const char* name;
  std::function<void()> setUp;
  std::function<void()> run;  // returns normally, or throws fake::ExitRequested
  bool closesForm;            // a normal end of the run closes the form with 1
  std::vector<std::string> deletable;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// All five versions: distinct folders, one shared by rows 3 and 4, a read-only target, a hidden
// target, and the look-alike files a wrong derivation would hit.
Scenario FiveVersions() {
  Scenario scenario;
  scenario.name = "FiveVersions";
  scenario.setUp = [] {
    InstallVersion(1, "C:\\Corel9\\Config");
    InstallVersion(2, "C:\\Corel12\\Config");
    InstallVersion(3, "D:\\Shared\\Config");
    InstallVersion(4, "D:\\Shared\\Config");
    InstallVersion(5, "C:\\Corel15\\Config\\");  // six bytes off: "C:\Corel15\C" + "Draw\..."
    Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
    Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll.bak");
    Fake().AddFile("C:\\Corel9\\Programs\\other.dll");
    Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
    Fake().AddFile("D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
    Fake().AddFile("D:\\Shared\\Config\\CorelDRAWZentrova.cpg");
    Fake().AddFile("C:\\Corel15\\CDraw\\Plugins\\CorelDRAWZentrova.cpg", fake::kAttrHidden);
    Fake().AddFile("C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  };
  scenario.run = [] { EXPECT_EQ(0, RemovePluginFiles(nullptr, nullptr)); };
  scenario.closesForm = true;
  scenario.deletable = {"C:\\Corel9\\Programs\\crlweb91.dll",
                        "C:\\Corel12\\Programs\\CRLCMNRES.dll",
                        "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg",
                        "C:\\Corel15\\CDraw\\Plugins\\CorelDRAWZentrova.cpg"};
  return scenario;
}

// One folder pattern over several plain, read-only, hidden and system files and a sub-folder.
Scenario SeveralFiles() {
  Scenario scenario;
  scenario.name = "SeveralFiles";
  scenario.setUp = [] {
    Fake().AddFile("C:\\P\\a.cpg");
    Fake().AddFile("C:\\P\\b.cpg");
    Fake().AddFile("C:\\P\\h.cpg", fake::kAttrHidden);
    Fake().AddFile("C:\\P\\r.cpg", fake::kAttrReadOnly);
    Fake().AddFile("C:\\P\\s.cpg", fake::kAttrSystem);
    Fake().AddFile("C:\\P\\t.cpg");
    Fake().AddFile("C:\\P\\Sub\\x.cpg");
    Fake().AddFile("C:\\Q\\y.cpg");
  };
  scenario.run = [] { DeleteFilesByPattern("C:\\P\\"); };
  scenario.closesForm = false;
  scenario.deletable = {"C:\\P\\a.cpg", "C:\\P\\b.cpg", "C:\\P\\r.cpg", "C:\\P\\t.cpg"};
  return scenario;
}

struct Outcome {
  std::optional<std::uint32_t> exitCode;
  const fake::Call* injected = nullptr;
};

Outcome RunScenario(const Scenario& scenario, std::optional<fake::Injection> injection) {
  Fake().Reset();
  scenario.setUp();
  Fake().errorMode = kCallerMode;
  if (injection) Fake().Inject(*injection);
  Outcome outcome;
  try {
    scenario.run();
  } catch (const fake::ExitRequested& exit) {
    outcome.exitCode = exit.code;
  }
  for (const fake::Call& call : Fake().log) {
    if (call.injected) outcome.injected = &call;
  }
  return outcome;
}

void ExpectInvariants(const Scenario& scenario, const Outcome& outcome) {
  std::set<std::string> deletable;
  for (const std::string& path : scenario.deletable) deletable.insert(*Fake().CanonicalPath(path));
  for (const std::string& path : Fake().deletedCanonical) {
    EXPECT_TRUE(deletable.count(path)) << "deleted " << path;
  }

  EXPECT_EQ(0u, Fake().openKeys.size()) << "keys left open";
  EXPECT_EQ(0u, Fake().openSearches.size()) << "searches left open";
  EXPECT_EQ(kCallerMode, Fake().errorMode);
  for (const fake::Call& call : Fake().log) {
    if (!fake::CanFail(call.op)) continue;
    EXPECT_EQ(fake::IsFileOp(call.op) ? kGuardMode : kCallerMode, call.errorMode)
        << fake::Describe(call);
  }
  EXPECT_EQ(0u, Fake().overlongPathArguments);

  // Fatal: a guarded search or deletion left one of the fatal codes for the removal to read.
  const bool fatal =
      outcome.injected != nullptr && IsFatalFileError(outcome.injected->lastError) &&
      (outcome.injected->op == Op::FindFirstFileA || outcome.injected->op == Op::DeleteFileA ||
       outcome.injected->op == Op::FindNextFileA);
  EXPECT_EQ(fatal ? std::optional<std::uint32_t>(255) : std::nullopt, outcome.exitCode);
  if (fatal) {
    EXPECT_EQ(0u, Fake().openSearchesAtExit) << "search still open at the exit";
    EXPECT_EQ(0u, Fake().openKeysAtExit) << "key still open at the exit";
    EXPECT_EQ(Op::ExitProcess, Fake().log.back().op) << "calls after the exit";
    EXPECT_TRUE(Fake().closedForms.empty());
  } else if (scenario.closesForm) {
    EXPECT_EQ((std::vector<std::pair<FormHandle, std::int32_t>>{{nullptr, 1}}), Fake().closedForms);
  }
}

class FaultSweep : public testing::TestWithParam<std::tuple<Scenario, std::uint32_t>> {};

TEST_P(FaultSweep, EveryCallFailingKeepsTheRemovalsPromises) {
  const Scenario& scenario = std::get<0>(GetParam());
  Outcome outcome;
  fake::SweepEveryCall(
      std::get<1>(GetParam()), 10,
      [&](const fake::Injection& injection) {
        outcome = RunScenario(scenario, injection);
        return outcome.injected;
      },
      [&](Effect) { ExpectInvariants(scenario, outcome); }, [] { return std::string(); });
}

INSTANTIATE_TEST_SUITE_P(AllCodes, FaultSweep,
                         testing::Combine(testing::Values(FiveVersions(), SeveralFiles()),
                                          testing::Values(2u, 3u, 5u, 18u, 32u, 206u, 7u, 9u, 10u)),
                         [](const testing::TestParamInfo<FaultSweep::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_code" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The unbroken runs the sweep starts from: what each scenario deletes when nothing fails.
TEST(FaultSweepBaseline, UnbrokenRunsDeleteWhatTheyShould) {
  struct Row {
    Scenario scenario;
    std::vector<std::string> deleted;
  };
  const Row rows[] = {
      {FiveVersions(),
       {"C:\\Corel9\\Programs\\crlweb91.dll", "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg"}},
      {SeveralFiles(), {"C:\\P\\a.cpg", "C:\\P\\b.cpg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario.name);
    const Outcome outcome = RunScenario(row.scenario, std::nullopt);
    EXPECT_EQ(row.deleted, Fake().deleted);
    ExpectInvariants(row.scenario, outcome);
  }
}

}  // namespace
