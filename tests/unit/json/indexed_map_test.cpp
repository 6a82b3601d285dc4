// The member map of JSON objects: insertion order, the repeated-name rule, erase, lookups on
// both sides of the size where the hash index takes over, and agreement with the library's
// own insertion-ordered map on random edits.
#include "json/indexed_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace quorvel {
namespace {

using Map = Json::object_t;
constexpr std::size_t kIndexed = Map::kLinearLimit + 1;

std::vector<std::string> names_of(const Map& map) {
  std::vector<std::string> names;
  for (const auto& [name, value] : map) names.push_back(name);
  return names;
}

std::string name(int i) {
  return "m" + std::to_string(i);
}

// Small maps search linearly, wide ones through the index: every test runs on both.
class IndexedMapSizes : public ::testing::TestWithParam<int> {};

TEST_P(IndexedMapSizes, KeepsInsertionOrderAndFindsEveryMember) {
  const int count = GetParam();
  Map map;
  std::vector<std::string> want;
  // Descending names, so that any sorting would show.
  for (int i = count - 1; i >= 0; --i) {
    const auto [it, added] = map.emplace(name(i), Json(i));
    EXPECT_TRUE(added);
    EXPECT_EQ(it->first, name(i));
    want.push_back(name(i));
  }
  EXPECT_EQ(names_of(map), want);
  EXPECT_EQ(map.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(name(i));
    ASSERT_NE(map.find(name(i)), map.end());
    EXPECT_EQ(map.find(name(i))->second, i);
    EXPECT_EQ(map.find(std::string_view(name(i)))->second, i);
    EXPECT_EQ(map.at(name(i)), i);
    EXPECT_EQ(map.count(name(i)), 1u);
    EXPECT_TRUE(map.contains(name(i).c_str()));
  }
  EXPECT_EQ(map.find("absent"), map.end());
  EXPECT_EQ(map.count("absent"), 0u);
  EXPECT_THROW((void)map.at("absent"), std::out_of_range);
  // A name that differs from a member only after a common prefix, or by length.
  EXPECT_EQ(map.find("m"), map.end());
  EXPECT_EQ(map.find(name(0) + "0" + "x"), map.end());
}

TEST_P(IndexedMapSizes, ARepeatedNameKeepsItsPlaceAndTheFirstValueUnlessAssigned) {
  const int count = GetParam() + 1;
  Map map;
  for (int i = 0; i < count; ++i) map[name(i)] = i;
  const auto [it, added] = map.emplace(name(0), Json("again"));
  EXPECT_FALSE(added);
  EXPECT_EQ(it, map.begin());
  EXPECT_EQ(it->second, 0);
  map[name(count - 1)] = "assigned";
  EXPECT_EQ(map.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(std::prev(map.end())->second, "assigned");
  EXPECT_FALSE(map.insert({name(0), Json(5)}).second);
  EXPECT_EQ(map.begin()->second, 0);
}

TEST_P(IndexedMapSizes, EraseClosesTheGapAndLookupsFollow) {
  const int count = GetParam() + 2;
  Map map;
  for (int i = 0; i < count; ++i) map[name(i)] = i;
  EXPECT_EQ(map.erase(name(0)), 1u);
  EXPECT_EQ(map.erase(name(0)), 0u);
  const auto next = map.erase(map.find(name(count / 2)));
  ASSERT_NE(next, map.end());
  EXPECT_EQ(next->first, name(count / 2 + 1));
  std::vector<std::string> want;
  for (int i = 1; i < count; ++i) {
    if (i != count / 2) want.push_back(name(i));
  }
  EXPECT_EQ(names_of(map), want);
  for (const std::string& n : want) EXPECT_EQ(map.at(n), std::stoi(n.substr(1))) << n;
  EXPECT_EQ(map.find(name(0)), map.end());
  EXPECT_EQ(map.find(name(count / 2)), map.end());
  // Added again after an erase, a name goes to the end.
  map[name(0)] = -1;
  EXPECT_EQ(std::prev(map.end())->first, name(0));
  EXPECT_EQ(map.at(name(0)), -1);
  map.erase(map.begin(), map.end());
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(name(1)), map.end());
  map[name(3)] = 3;
  EXPECT_EQ(map.at(name(3)), 3);
}

TEST_P(IndexedMapSizes, CopiesAndMovesKeepMembersAndLookups) {
  const int count = GetParam();
  Map map;
  for (int i = 0; i < count; ++i) map[name(i)] = i;
  Map copy = map;
  EXPECT_EQ(copy, map);
  copy[name(count)] = count;
  EXPECT_NE(copy, map);
  EXPECT_EQ(map.find(name(count)), map.end());
  Map moved = std::move(copy);
  EXPECT_EQ(moved.at(name(count)), count);
  EXPECT_EQ(moved.at(name(0)), 0);
  Map assigned;
  assigned = moved;
  EXPECT_EQ(assigned.at(name(count / 2)), count / 2);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(name(0)), map.end());
}

INSTANTIATE_TEST_SUITE_P(SmallAndWide, IndexedMapSizes,
                         ::testing::Values(1, 2, static_cast<int>(Map::kLinearLimit),
                                           static_cast<int>(kIndexed), 100, 5000));

TEST(IndexedMap, OrderMattersForEquality) {
  Map ab;
  ab["a"] = 1;
  ab["b"] = 2;
  Map ba;
  ba["b"] = 2;
  ba["a"] = 1;
  EXPECT_NE(ab, ba);
  EXPECT_TRUE(ab < ba);
}

// Random inserts, assignments and erases against nlohmann::ordered_map, the map this one
// replaces: the same members in the same order after every step.
TEST(IndexedMap, AgreesWithTheLibrarysOrderedMapOnRandomEdits) {
  std::mt19937 random(3);
  Map map;
  nlohmann::ordered_map<std::string, int> reference;
  for (int step = 0; step < 20000; ++step) {
    const std::string key = "k" + std::to_string(random() % 300);
    switch (random() % 4) {
      case 0:
      case 1:
        map[key] = step;
        reference[key] = step;
        break;
      case 2:
        map.emplace(key, Json(step));
        reference.emplace(key, int{step});
        break;
      case 3:
        EXPECT_EQ(map.erase(key), reference.erase(key));
        break;
    }
    if (step % 500 == 0 || step > 19900) {
      ASSERT_EQ(map.size(), reference.size()) << "step " << step;
      auto it = map.begin();
      for (const auto& [k, v] : reference) {
        ASSERT_EQ(it->first, k) << "step " << step;
        ASSERT_EQ(it->second, v) << "step " << step;
        ++it;
      }
    }
    const std::string probe = "k" + std::to_string(random() % 300);
    ASSERT_EQ(map.count(probe), reference.count(probe));
  }
}

// The parser goes through operator[]: a repeated name keeps its first position and takes its
// last value, in a wide object as in a small one.
TEST(IndexedMap, ParsedRepeatedNamesKeepFirstPositionAndLastValue) {
  for (const int width : {3, 50, 3000}) {
    SCOPED_TRACE(width);
    std::string text = "{\"dup\":0";
    std::string want = "{\"dup\":\"last\"";
    for (int i = 0; i < width; ++i) {
      text += ",\"" + name(i) + "\":" + std::to_string(i);
      want += ",\"" + name(i) + "\":" + std::to_string(i);
    }
    text += ",\"dup\":\"middle\",\"" + name(0) + "\":-5,\"dup\":\"last\"}";
    want += "}";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->size(), static_cast<std::size_t>(width + 1));
    EXPECT_EQ((*parsed)[name(0)], -5);
    (*parsed)[name(0)] = 0;
    EXPECT_EQ(json::write_compact(*parsed), want);
  }
}

TEST(IndexedMap, WideObjectsThroughTheJsonInterface) {
  Json object = Json::object();
  for (int i = 0; i < 1000; ++i) object[name(i)] = i;
  EXPECT_TRUE(object.contains("m999"));
  EXPECT_EQ(object.value("m500", -1), 500);
  EXPECT_EQ(object.erase("m500"), 1u);
  EXPECT_FALSE(object.contains("m500"));
  EXPECT_EQ(object.size(), 999u);
  object.erase(object.find("m0"));
  EXPECT_EQ(object.begin().key(), "m1");
  Json copy = object;
  EXPECT_EQ(copy, object);
  copy.update(Json{{"m1", "updated"}, {"new", true}});
  EXPECT_EQ(copy["m1"], "updated");
  EXPECT_EQ(std::prev(copy.end()).key(), "new");
  EXPECT_EQ(copy.size(), 999u);
}

}  // namespace
}  // namespace quorvel
