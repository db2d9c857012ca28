#include "exit/topic_buffer.h"

#include "exit/exit_user_area.h"
#include "mq/object_string.h"

namespace corvane {

void lend_topic_buffer(ExitUserArea& area, MQCHARV& field) {
  area.topicBufferLent = 0;
  if (field.VSPtr != nullptr || field.VSOffset != 0 || field.VSBufSize != 0) return;
  field.VSPtr = area.topicBuffer;
  field.VSBufSize = static_cast<MQLONG>(sizeof area.topicBuffer);
  area.topicBufferLent = 1;
}

void take_topic_back(ExitUserArea& area, MQCHARV& field, const void* owner, char* out,
                     std::size_t size) {
  copy_charv_text(owner, field, true, out, size);
  if (area.topicBufferLent == 1 && field.VSPtr == area.topicBuffer) {
    field.VSPtr = nullptr;
    field.VSBufSize = 0;
  }
  area.topicBufferLent = 0;
}

}  // namespace corvane
