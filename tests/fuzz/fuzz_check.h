// The fuzz targets' assertion: on failure, prints the condition and what the target says about
// the run (for the removal targets, the in-memory platform's call log), then aborts so libFuzzer
// keeps the input. Each target defines FuzzFailureContext().
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

std::string FuzzFailureContext();

#define CHECK(condition)                                                                      \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "CHECK failed: %s\n%s", #condition, FuzzFailureContext().c_str()); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
