// The name a table's case gives its test in a parameterised suite: INSTANTIATE_TEST_SUITE_P(...,
// testing::ValuesIn(Cases), CaseName<Case>) for any case with a `name`.
#pragma once

#include <string>

#include <gtest/gtest.h>

template <class Case> std::string CaseName(const testing::TestParamInfo<Case>& tested) {
    return std::string(tested.param.name);
}
