#include "tracing/held_delivery.h"

#include <cstring>
#include <new>

#include "exit/exit_user_area.h"
#include "tracing/span_report.h"

namespace corvane {

namespace {

constexpr FinishedSpanTexts kDeliveryTexts = {
    "   GetAfterTraceFunction: Failed to finish a get span.",
    "   GetAfterTraceFunction: mqget_json = ", "   GetAfterTraceFunction: mq_i_alloc_span : ", ""};

// Keeps text where it is when the holder holds it (its buffers), else
// copies it (null stays null) to the free part of [at, end); false when it
// does not fit.
[[gnu::always_inline]] inline bool keep_text(const HeldDelivery& holder, const char* text,
                                             const char*& kept, char*& at, const char* end) {
  kept = text;
  const char* const first = reinterpret_cast<const char*>(&holder);
  if (text == nullptr || (text >= first && text < first + sizeof holder)) return true;
  const std::size_t size = std::strlen(text) + 1;
  if (size > static_cast<std::size_t>(end - at)) return false;
  std::memcpy(at, text, size);
  kept = at;
  at += size;
  return true;
}

}  // namespace

HeldDelivery* delivery_holder(ExitUserArea& area) {
  if (area.heldDelivery == nullptr) {
    area.heldDelivery = new (std::nothrow) HeldDelivery;
  } else if (area.heldDelivery->held) {
    hand_over_delivery(area, 0);
  }
  return area.heldDelivery;
}

bool hold_delivery(ExitUserArea& area, const SpanRequest& request, const char* kept) {
  HeldDelivery* holder = area.heldDelivery;
  if (holder == nullptr) return false;
  // (delivery_holder handed over any held one before this was made in it.)
  if (holder->held && &request != &holder->request) hand_over_delivery(area, 0);
  HeldDelivery& held = *holder;
  if (&request != &held.request) held.request = request;
  char* at = held.ids;
  const char* const ids_end = held.ids + sizeof held.ids;
  bool fits = keep_text(held, request.name, held.request.name, at, ids_end) &&
              keep_text(held, request.endpointId, held.request.endpointId, at, ids_end) &&
              keep_text(held, request.traceId, held.request.traceId, at, ids_end) &&
              keep_text(held, request.parentSpanId, held.request.parentSpanId, at, ids_end) &&
              keep_text(held, request.spanId, held.request.spanId, at, ids_end) &&
              keep_text(held, request.sampled, held.request.sampled, at, ids_end);
  if (fits && request.tags != kept) {
    at = held.document;
    fits =
        keep_text(held, request.tags, held.request.tags, at, held.document + sizeof held.document);
  }
  held.held = fits;
  return fits;
}

void copy_held_document(HeldDelivery& held) {
  // Both are kTagDocumentSize: it fits.
  std::memcpy(held.document, held.request.tags, std::strlen(held.request.tags) + 1);
  held.request.tags = held.document;
}

void hand_over_delivery(ExitUserArea& area, int64_t function_returned) {
  HeldDelivery* held = area.heldDelivery;
  if (held == nullptr || !held->held) return;
  held->held = false;
  // A clock set back while the function ran gives no moment.
  held->request.processEndTime = function_returned >= held->request.endTime ? function_returned : 0;
  report_finished_span(area, held->request, held->request.tags, held->request.tagsLength,
                       kDeliveryTexts);
}

}  // namespace corvane
