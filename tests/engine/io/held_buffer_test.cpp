#include "engine/io/held_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kura {
namespace {

struct Item {
  int number = 0;
};

// Records every use given back.
struct Owner {
  void Put(Item* item) { given_back.push_back(item->number); }
  std::vector<int> given_back;
};

using THeldItem = THeldBuffer<Owner, Item, &Owner::Put>;

TEST(HeldBufferTest, GivesTheUseBackOnceOnEveryPath) {
  Owner owner;
  Item one{1}, two{2}, three{3};
  try {
    THeldItem held(&owner, &one);
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(owner.given_back, (std::vector<int>{1}));

  {
    THeldItem first(&owner, &two);
    THeldItem second(std::move(first));  // the use moves; only one give-back
    EXPECT_FALSE(first);
    EXPECT_EQ(second->number, 2);
  }
  EXPECT_EQ(owner.given_back, (std::vector<int>{1, 2}));

  {
    THeldItem held(&owner, &three);
    *held.Receive() = &one;  // receiving gives the item held before back first
    EXPECT_EQ(owner.given_back, (std::vector<int>{1, 2, 3}));
    Item* taken = held.Take();  // a taken use is the caller's to give back
    EXPECT_EQ(taken, &one);
  }
  EXPECT_EQ(owner.given_back, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace kura
