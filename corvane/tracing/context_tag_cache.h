// A connection's context tags as last written. The context of a connection
// (its user, security id, connection name, application, process, thread
// and channel) is the same from call to call, and writing its eight tags
// costs far more than comparing what they are made of: the tags are
// written again from the text kept, when what they are made of is the same
// and they fit whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exit/exit_user_area.h"
#include "mq/mq_structs.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"

namespace corvane {

class ContextTagCache {
 public:
  // Writes the context tags and the closing, as context_tags does.
  void write(TagWriter& w, const MQAXC* context, const char* appl_name, int32_t span_format);

 private:
  // Tags longer than this (connection names of hundreds of escaped bytes)
  // are written each time.
  static constexpr std::size_t kMaxTags = 1024;

  bool made_of(const MQAXC& context, const char* appl_name, std::size_t appl_name_length,
               int32_t span_format) const;
  void remember(const MQAXC& context, const char* appl_name, std::size_t appl_name_length,
                int32_t span_format, const char* tags, std::size_t size);

  bool kept_ = false;
  int32_t span_format_ = 0;
  MQLONG version_ = 0;
  MQCHAR user_id_[sizeof MQAXC::UserId] = {};
  MQBYTE security_id_[sizeof MQAXC::SecurityId] = {};
  MQCHAR connection_name_[sizeof MQAXC::ConnectionName] = {};
  MQLONG appl_type_ = 0;
  MQPID process_id_ = 0;
  MQTID thread_id_ = 0;
  MQCHAR channel_name_[sizeof MQAXC::ChannelName] = {};
  char appl_name_[kApplNameSize] = {};
  std::size_t appl_name_length_ = 0;
  char tags_[kMaxTags] = {};
  std::size_t tags_size_ = 0;
};

// The context tags and the closing of a span of the area's connection,
// from its cache (made on first use; without one, written in full).
void write_context_tags(ExitUserArea& area, TagWriter& w, const MQAXC* context,
                        const char* appl_name);

}  // namespace corvane
