#pragma once

#include <optional>
#include <string_view>

// What a member is in its meet; fixed by the role it joined with.
enum class Group : unsigned { guest = 1, interpreter = 2, admin = 4, display = 8 };

inline const char* groupName(Group group) {
  switch (group) {
    case Group::interpreter: return "interpreter";
    case Group::admin: return "admin";
    case Group::display: return "display";
    case Group::guest: break;
  }
  return "guest";
}

inline std::optional<Group> groupOfRole(std::string_view role) {
  if (role.empty() || role == "guest") return Group::guest;
  if (role == "interpreter") return Group::interpreter;
  if (role == "admin") return Group::admin;
  if (role == "display") return Group::display;
  return std::nullopt;
}

// A set of groups, for the role table.
constexpr unsigned groups(std::initializer_list<Group> list) {
  unsigned bits = 0;
  for (Group g : list) bits |= static_cast<unsigned>(g);
  return bits;
}

constexpr bool inGroups(unsigned set, Group group) { return (set & static_cast<unsigned>(group)) != 0; }
