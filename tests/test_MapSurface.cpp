// placeholder until the tests are written
#include <gtest/gtest.h>
