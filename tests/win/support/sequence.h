// Readable names for handles and messages in test output, and the one helper that compares a
// recorded sequence with the expected one.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Gives a handle (window, brush, heap block...) a name that test output uses in place of its
// value. Names last until ForgetHandleNames().
void NameHandle(const void* handle, const std::string& name);
void ForgetHandleNames();
// The handle's name, or its value in hex.
std::string DescribeHandle(std::uintptr_t value);
// "WM_CLOSE" for the messages the tests know by name, otherwise the number.
std::string DescribeMessage(UINT message);

// Fails the test when the sequences differ, printing the first difference and then both
// sequences whole. Row needs == and <<.
template <typename Row>
void ExpectSequence(const std::vector<Row>& actual, const std::vector<Row>& expected,
                    const char* file, int line) {
  std::size_t first = 0;
  while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) {
    ++first;
  }
  if (first == actual.size() && first == expected.size()) return;

  std::ostringstream report;
  report << "sequences differ at row " << first << ": ";
  if (first < actual.size()) {
    report << "got " << actual[first];
  } else {
    report << "got nothing";
  }
  report << ", expected ";
  if (first < expected.size()) {
    report << expected[first];
  } else {
    report << "nothing";
  }
  report << "\n  recorded:\n";
  for (const Row& row : actual) report << "    " << row << "\n";
  report << "  expected:\n";
  for (const Row& row : expected) report << "    " << row << "\n";
  ADD_FAILURE_AT(file, line) << report.str();
}

#define EXPECT_SEQUENCE(actual, expected) ExpectSequence((actual), (expected), __FILE__, __LINE__)
