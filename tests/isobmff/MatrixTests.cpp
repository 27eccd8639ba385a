/*
 * Checks that a matrix keeps its nine values in the order a, b, u, c, d, v, x, y, w, through its
 * getters, its property list and its one-line description.
 */
#include <ISOBMFF/Matrix.hpp>

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;

namespace {
// One is 65536 (16 fraction bits) for a and d, but 1073741824 (30 fraction bits) for w.
const Matrix identity(65536, 0, 0, 0, 65536, 0, 0, 0, 1073741824);
}

TEST(Matrix, DescribesItselfOnOneLine) {
    EXPECT_EQ(identity.DescriptionText(),
              "{ a = 65536, b = 0, u = 0, c = 0, d = 65536, v = 0, x = 0, y = 0, w = 1073741824 }");
    std::ostringstream os;
    // Nine different values expose swapped fields, and 4294967295 shows that w is printed
    // unsigned. Indent level 1 puts four spaces in front.
    Matrix(1, 2, 3, 4, 5, 6, 7, 8, 4294967295u).Describe(os, 1);
    EXPECT_EQ(os.str(), "    { a = 1, b = 2, u = 3, c = 4, d = 5, v = 6, x = 7, y = 8, w = 4294967295 }");
}

TEST(Matrix, PropertyListNamesTheNineValues) {
    const DisplayableObject::Properties expected = {{"a", "65536"}, {"b", "0"},     {"u", "0"},
                                                    {"c", "0"},     {"d", "65536"}, {"v", "0"},
                                                    {"x", "0"},     {"y", "0"},     {"w", "1073741824"}};
    EXPECT_EQ(identity.PropertyList(), expected);
    EXPECT_EQ(identity.GetName(), "Matrix");
}

TEST(Matrix, StartsAsZeroAndCopiesItsValues) {
    Matrix matrix;
    EXPECT_EQ(matrix.GetA(), 0u);
    EXPECT_EQ(matrix.GetW(), 0u);
    matrix = identity;
    EXPECT_EQ(matrix.GetA(), 65536u);
    EXPECT_EQ(matrix.GetW(), 1073741824u);
    const Matrix copy(matrix);
    EXPECT_EQ(copy.GetD(), 65536u);
}
