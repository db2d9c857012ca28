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

// Copies text (null stays null) to the free part of [at, end); false when
// it does not fit.
bool keep_text(const char* text, const char*& kept, char*& at, const char* end) {
  if (text == nullptr) {
    kept = nullptr;
    return true;
  }
  const std::size_t size = std::strlen(text) + 1;
  if (size > static_cast<std::size_t>(end - at)) return false;
  std::memcpy(at, text, size);
  kept = at;
  at += size;
  return true;
}

}  // namespace

bool hold_delivery(ExitUserArea& area, const SpanRequest& request, const char* document) {
  if (area.heldDelivery == nullptr) {
    area.heldDelivery = new (std::nothrow) HeldDelivery;
    if (area.heldDelivery == nullptr) return false;
  }
  HeldDelivery& held = *area.heldDelivery;
  // One whose function's return was never seen goes first.
  if (held.held) hand_over_delivery(area, 0);
  held.request = request;
  char* at = held.name;
  bool fits = keep_text(request.name, held.request.name, at, held.name + sizeof held.name);
  at = held.endpoint_id;
  fits = fits && keep_text(request.endpointId, held.request.endpointId, at,
                           held.endpoint_id + sizeof held.endpoint_id);
  at = held.ids;
  const char* const ids_end = held.ids + sizeof held.ids;
  fits = fits && keep_text(request.traceId, held.request.traceId, at, ids_end) &&
         keep_text(request.parentSpanId, held.request.parentSpanId, at, ids_end) &&
         keep_text(request.spanId, held.request.spanId, at, ids_end) &&
         keep_text(request.sampled, held.request.sampled, at, ids_end);
  at = held.document;
  fits = fits && keep_text(document, held.request.tags, at, held.document + sizeof held.document);
  held.held = fits;
  return fits;
}

void hand_over_delivery(ExitUserArea& area, int64_t function_returned) {
  HeldDelivery* held = area.heldDelivery;
  if (held == nullptr || !held->held) return;
  held->held = false;
  // A clock set back while the function ran gives no moment.
  held->request.processEndTime = function_returned >= held->request.endTime ? function_returned : 0;
  report_finished_span(area, held->request, held->request.tags, kDeliveryTexts);
}

}  // namespace corvane
