// Streaming queues (STREAMQ): every message put to a queue is also put to
// its stream queue, the copy as the original but for what only the
// original may answer for.
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

namespace {

// The copy keeps the original's descriptor, ids, context, data and
// properties, but not its expiry (the stream queue's own caps it, and the
// stand-in has none) nor the reports only the original's fate may cause.
StoredMessage streamed_copy(const StoredMessage& original) {
  constexpr MQLONG kNotCopied = MQRO_COA_WITH_FULL_DATA | MQRO_COD_WITH_FULL_DATA |
                                MQRO_EXPIRATION_WITH_FULL_DATA | MQRO_EXCEPTION_WITH_FULL_DATA |
                                MQRO_ACTIVITY;
  StoredMessage copy = original;
  copy.md.Expiry = MQEI_UNLIMITED;
  copy.expires_at_millis = 0;
  copy.md.Report &= ~kNotCopied;
  return copy;
}

}  // namespace

void Connection::stream(const std::shared_ptr<Queue>& queue, const StoredMessage& message,
                        bool syncpoint) {
  const std::string& stream_queue = queue->attributes.stream_queue;
  if (stream_queue.empty()) return;
  // A copy that cannot be put is dropped: with STRMQOS(MUSTDUP) the put
  // was refused before it came here (refusal_with_stream), with BESTEF the
  // original goes alone. The copy goes in the original's unit of work, if
  // any.
  const auto copy_to = qmgr_.queues_.find(stream_queue);
  if (copy_to == nullptr || refusal(copy_to) != MQRC_NONE) return;
  put_or_hold(copy_to, streamed_copy(message), syncpoint);
}

}  // namespace mqsim
