// The member map of a JSON object: members stay in the order in which they were put in, and a
// hash index over the names makes lookups constant time once an object is wide enough for a
// linear search to cost more than hashing. A name that is put in again keeps its first
// position (operator[] and emplace find the member that is there), which is what makes the
// parser give a repeated name its first position and its last value.
//
// It is the `ObjectType` of `Json` and offers what nlohmann::basic_json needs of one: the
// members of nlohmann::ordered_map, and a vector's iterators like it. Unlike it, the name in
// a member is not const, so that growing the vector moves members instead of copying them
// (a copy of a document's member is a copy of the whole document); nothing may change a name
// through an iterator, or the index goes stale.
//
// Threading: none of its own; like a std::vector.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::json::detail {

// Names that a lookup can take without building a key: the key type itself, std::string_view,
// string literals and C strings.
template <class K>
concept KeyLike = std::is_constructible_v<std::string_view, const K&>;

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using Container =
      std::vector<value_type,
                  typename std::allocator_traits<Allocator>::template rebind_alloc<value_type>>;
  using allocator_type = typename Container::allocator_type;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = typename Container::pointer;
  using const_pointer = typename Container::const_pointer;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  // Transparent, so that basic_json looks members up by any string-like name.
  using key_compare = std::equal_to<>;

  // Up to this many members a lookup compares names one by one and no index is kept: most
  // objects are small, and hashing would cost them more than it saves.
  static constexpr size_type kLinearLimit = 8;

  IndexedMap() = default;
  explicit IndexedMap(const allocator_type& allocator) : items_(allocator) {}
  template <class It>
  IndexedMap(It first, It last, const allocator_type& allocator = allocator_type())
      : items_(allocator) {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init,
             const allocator_type& allocator = allocator_type())
      : items_(allocator) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return items_.begin(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cend() const noexcept { return items_.cend(); }

  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }
  size_type max_size() const noexcept {
    return std::min<size_type>(items_.max_size(), std::numeric_limits<std::uint32_t>::max() - 1);
  }
  allocator_type get_allocator() const { return items_.get_allocator(); }

  void clear() noexcept {
    items_.clear();
    drop_index();
  }
  void reserve(size_type count) { items_.reserve(count); }
  void swap(IndexedMap& other) noexcept {
    items_.swap(other.items_);
    index_.swap(other.index_);
  }

  // Puts in a member unless one of that name is there; either way the member of that name.
  template <KeyLike K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view name(std::as_const(key));
    const std::uint32_t hash = indexed() ? hash_of(name) : 0;
    if (const size_type at = position(name, hash); at != kNone) return {begin() + at, false};
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    note_added(hash);
    return {std::prev(end()), true};
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    return emplace(value.first, std::move(value.second));
  }
  std::pair<iterator, bool> insert(const value_type& value) {
    return emplace(value.first, value.second);
  }
  template <class It>
  requires std::is_convertible_v<typename std::iterator_traits<It>::iterator_category,
                                 std::input_iterator_tag>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  template <KeyLike K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <KeyLike K>
  const T& operator[](const K& key) const {
    return at(key);
  }

  template <KeyLike K>
  T& at(const K& key) {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <KeyLike K>
  const T& at(const K& key) const {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <KeyLike K>
  iterator find(const K& key) {
    const size_type at = position_of(key);
    return at == kNone ? end() : begin() + static_cast<difference_type>(at);
  }
  template <KeyLike K>
  const_iterator find(const K& key) const {
    const size_type at = position_of(key);
    return at == kNone ? end() : begin() + static_cast<difference_type>(at);
  }
  template <KeyLike K>
  size_type count(const K& key) const {
    return position_of(key) == kNone ? 0 : 1;
  }
  template <KeyLike K>
  bool contains(const K& key) const {
    return position_of(key) != kNone;
  }

  template <KeyLike K>
  size_type erase(const K& key) {
    const iterator it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const difference_type offset = std::distance(begin(), first);
    items_.erase(first, last);
    // Positions after the gap moved; an erase is rare enough to pay for a fresh index.
    rebuild_index();
    return begin() + offset;
  }

  // Same members in the same order; the index plays no part.
  friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.items_ == b.items_; }
  friend auto operator<=>(const IndexedMap& a, const IndexedMap& b) {
    return a.items_ <=> b.items_;
  }
  friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.items_ < b.items_; }

 private:
  static constexpr size_type kNone = std::numeric_limits<size_type>::max();

  // One place of the open-addressing table: the member's position plus one (0 for an empty
  // place) and 32 bits of the name's hash, which spare most name comparisons.
  struct Slot {
    std::uint32_t position;
    std::uint32_t hash;
  };

  static std::uint32_t hash_of(std::string_view name) {
    const std::size_t h = std::hash<std::string_view>{}(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  bool indexed() const { return !index_.empty(); }

  template <class K>
  size_type position_of(const K& key) const {
    const std::string_view name(key);
    return position(name, indexed() ? hash_of(name) : 0);
  }

  // `hash` only matters when there is an index.
  size_type position(std::string_view name, std::uint32_t hash) const {
    if (!indexed()) {
      for (size_type i = 0; i < items_.size(); ++i) {
        if (std::string_view(items_[i].first) == name) return i;
      }
      return kNone;
    }
    const size_type mask = index_.size() - 1;
    for (size_type i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = index_[i];
      if (slot.position == 0) return kNone;
      if (slot.hash == hash && std::string_view(items_[slot.position - 1].first) == name) {
        return slot.position - 1;
      }
    }
  }

  // After the last member was appended with the hash of its name.
  void note_added(std::uint32_t hash) {
    if (items_.size() <= kLinearLimit || items_.size() >= max_size()) {
      if (indexed() && items_.size() >= max_size()) drop_index();
      return;
    }
    if (!indexed()) {
      rebuild_index();
      return;
    }
    if (items_.size() * 2 > index_.size()) grow();
    place(static_cast<std::uint32_t>(items_.size()), hash);
  }

  // Twice the places, filled from the hashes kept in the old ones.
  void grow() {
    std::vector<Slot> old(index_.size() * 2, Slot{0, 0});
    old.swap(index_);
    for (const Slot slot : old) {
      if (slot.position != 0) place(slot.position, slot.hash);
    }
  }

  void place(std::uint32_t position_plus_one, std::uint32_t hash) {
    const size_type mask = index_.size() - 1;
    size_type i = hash & mask;
    while (index_[i].position != 0) i = (i + 1) & mask;
    index_[i] = Slot{position_plus_one, hash};
  }

  // At most half full after this, so probes stay short.
  void rebuild_index() {
    if (items_.size() <= kLinearLimit || items_.size() >= max_size()) {
      drop_index();
      return;
    }
    size_type capacity = 32;
    while (capacity < items_.size() * 4) capacity *= 2;
    index_.assign(capacity, Slot{0, 0});
    for (size_type i = 0; i < items_.size(); ++i) {
      place(static_cast<std::uint32_t>(i + 1), hash_of(items_[i].first));
    }
  }

  void drop_index() { std::vector<Slot>().swap(index_); }

  Container items_;
  std::vector<Slot> index_;  // empty while the object is small
};

}  // namespace quorvel::json::detail
