// Shared fixtures of the unit tests.
#pragma once

#include "state/state.h"

#include <gtest/gtest.h>
#include <string>

using namespace kelm;

// Each test runs in a scratch directory of its own, with a clean assembly state.
class Scratch : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;  // the scratch directory
    std::string old;  // the directory to return to
};

// Writes text to the file name, raw bytes.
void writefile(const std::string &name, const std::string &text);
// The whole content of the file name; empty when it does not exist.
std::string readfile(const std::string &name);
// Puts text into the current line and points lp and ep at its start.
void setline(const char *text);
// Every entry of p as "MNEMO code data form" in hexadecimal, joined by "|".
std::string profiletables(const Profile &p = aspro);
