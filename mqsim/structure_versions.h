// How long each version of the MQI structures is, as MQ lays them out
// (64-bit). An application that passes an older version owns only that many
// bytes: MQ neither reads nor writes a field of a later version, so the
// stand-in copies in and out by the length of the version it was given.
#pragma once

#include <cstddef>
#include <cstring>

#include "async_status.h"
#include "mq/mq_structs.h"

namespace mqsim {

template <typename T>
struct VersionLengths;

template <>
struct VersionLengths<MQMD> {
  static constexpr std::size_t kLengths[] = {324, 364};
};
template <>
struct VersionLengths<MQPMO> {
  static constexpr std::size_t kLengths[] = {128, 160, 184};
};
template <>
struct VersionLengths<MQGMO> {
  static constexpr std::size_t kLengths[] = {72, 80, 100, 112};
};
template <>
struct VersionLengths<MQOD> {
  static constexpr std::size_t kLengths[] = {168, 208, 344, 424};
};
template <>
struct VersionLengths<MQCBC> {
  static constexpr std::size_t kLengths[] = {56, 64};
};
template <>
struct VersionLengths<MQSTS> {
  static constexpr std::size_t kLengths[] = {224, 280};
};

// Each later version begins where the one before it ends.
static_assert(offsetof(MQMD, GroupId) == VersionLengths<MQMD>::kLengths[0]);
static_assert(offsetof(MQPMO, RecsPresent) == VersionLengths<MQPMO>::kLengths[0]);
static_assert(offsetof(MQPMO, OriginalMsgHandle) == VersionLengths<MQPMO>::kLengths[1]);
static_assert(offsetof(MQGMO, MatchOptions) == VersionLengths<MQGMO>::kLengths[0]);
static_assert(offsetof(MQGMO, MsgToken) == VersionLengths<MQGMO>::kLengths[1]);
static_assert(offsetof(MQGMO, Reserved2) == VersionLengths<MQGMO>::kLengths[2]);
static_assert(offsetof(MQOD, RecsPresent) == VersionLengths<MQOD>::kLengths[0]);
static_assert(offsetof(MQOD, AlternateSecurityId) == VersionLengths<MQOD>::kLengths[1]);
static_assert(offsetof(MQOD, ObjectString) == VersionLengths<MQOD>::kLengths[2]);
static_assert(offsetof(MQCBC, ReconnectDelay) == VersionLengths<MQCBC>::kLengths[0]);
static_assert(offsetof(MQSTS, ObjectString) == VersionLengths<MQSTS>::kLengths[0]);

// The bytes a structure of this version holds: the first version's for a
// version below 1, the whole structure for one above the last MQ defines.
template <typename T>
constexpr std::size_t version_length(MQLONG version) {
  constexpr auto& lengths = VersionLengths<T>::kLengths;
  constexpr std::size_t count = sizeof lengths / sizeof lengths[0];
  static_assert(lengths[count - 1] == sizeof(T), "the last version is the whole structure");
  if (version < 1) return lengths[0];
  if (static_cast<std::size_t>(version) > count) return sizeof(T);
  return lengths[version - 1];
}

// What the caller gave, whole: the fields of later versions zero, the
// Version as given, so that the version checks that follow still hold.
template <typename T>
T whole_copy(const T& given) {
  T whole{};
  std::memcpy(&whole, &given, version_length<T>(given.Version));
  return whole;
}

// Hands a whole structure back in the caller's, as far as the caller's
// version reaches; the caller's Version stays.
template <typename T>
void copy_out_by_version(const T& whole, T& caller) {
  const MQLONG version = caller.Version;
  std::memcpy(&caller, &whole, version_length<T>(version));
  caller.Version = version;
}

}  // namespace mqsim
