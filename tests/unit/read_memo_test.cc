#include "core/read_memo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brontel {
namespace {

TEST(ReadMemoTest, ReadsOncePerKeyOnlyWhileAMemoLives) {
  int reads = 0;
  const auto read = [&] { return Json(++reads); };
  EXPECT_EQ(remembered("k", read), Json(1));
  EXPECT_EQ(remembered("k", read), Json(2));  // no memo: every call reads
  {
    const ReadMemo memo;
    EXPECT_EQ(remembered("k", read), Json(3));
    {
      const ReadMemo inner;
      EXPECT_EQ(remembered("k", read), Json(3));
    }
    EXPECT_EQ(remembered("k", read), Json(3));  // the outer memo still remembers
    EXPECT_EQ(remembered("other", read), Json(4));
    EXPECT_THROW(remembered("failing", []() -> Json { throw std::runtime_error("down"); }), std::runtime_error);
    EXPECT_EQ(remembered("failing", read), Json(5));  // a failed read was not remembered
  }
  EXPECT_EQ(remembered("k", read), Json(6));  // forgotten with the last memo
}

}  // namespace
}  // namespace brontel
