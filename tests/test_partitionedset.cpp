// The hash set in parts under the sequence table and the table of distinct
// sequences: how many parts, which part a hash goes to, and lookups that
// take the hash to place an entry but its key to tell it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "circlepack/base/partitionedset.h"

namespace circlepack {
namespace {

struct Item {
  std::uint64_t hash;
  int value;
};

struct ItemEq {
  using is_transparent = void;
  bool operator()(const Item* a, const Item* b) const { return a == b; }
  bool operator()(const Item* item, const Item& key) const { return item->value == key.value; }
};

using Items = PartitionedSet<const Item, ItemEq>;

TEST(PartitionedSetTest, PartsAreRoundedDownToAPowerOfTwo) {
  struct Case {
    std::size_t asked, parts;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 4}, Case{7, 4}, Case{8, 8}, Case{60, 32}}) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(Items(c.asked).parts(), c.parts);
  }
}

// The high bits of a hash choose its part, as the parts place entries by the low ones.
TEST(PartitionedSetTest, TheHighBitsOfAHashChooseItsPart) {
  struct Case {
    std::size_t parts;
    std::uint64_t hash;
    std::size_t part;
  };
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  for (Case c :
       {Case{1, ~std::uint64_t{0}, 0}, Case{2, kTop - 1, 0}, Case{2, kTop, 1}, Case{3, kTop, 1}, Case{4, kTop >> 1, 1},
        Case{4, kTop | (kTop >> 1), 3}, Case{4, (kTop >> 2) - 1, 0}, Case{8, ~std::uint64_t{0}, 7}}) {
    SCOPED_TRACE(testing::Message() << c.parts << " parts, hash " << std::hex << c.hash);
    EXPECT_EQ(Items(c.parts).partof(c.hash), c.part);
  }
}

// Entries of one hash are told apart by their keys, in their part alone.
TEST(PartitionedSetTest, KeysTellEntriesOfOneHashApart) {
  Items items(4);
  const std::vector<Item> held = {{7, 1}, {7, 2}, {std::uint64_t{3} << 62, 3}};
  for (const Item& item : held) items.part(items.partof(item.hash)).insert(&item);
  for (const Item& item : held) {
    SCOPED_TRACE(item.value);
    const auto& part = items.part(items.partof(item.hash));
    auto found = part.find(Item{item.hash, item.value});
    ASSERT_NE(found, part.end());
    EXPECT_EQ(*found, &item);
  }
  EXPECT_EQ(items.part(0).size(), 2u);
  EXPECT_EQ(items.part(3).size(), 1u);
  EXPECT_FALSE(items.part(0).contains(Item{7, 3}));
  EXPECT_FALSE(items.part(0).contains(Item{std::uint64_t{3} << 62, 3}));  // in part 3, not 0
}

// A part makes room only while it is empty: the room that its first fill
// asks for, not what each later chunk guesses.
TEST(PartitionedSetTest, APartMakesRoomOnlyWhileEmpty) {
  Items items(2);
  items.reserve(1, 1000);
  EXPECT_GE(items.part(1).capacity(), 1000u);
  EXPECT_LT(items.part(0).capacity(), 1000u);
  const Item item{0, 1};
  items.part(0).insert(&item);
  const std::size_t capacity = items.part(0).capacity();
  items.reserve(0, 100000);
  EXPECT_EQ(items.part(0).capacity(), capacity);
}

}  // namespace
}  // namespace circlepack
